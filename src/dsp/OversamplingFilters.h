#pragma once

#include "dsp/SSE2Buffer.h"

/*  The two filter families of the oversampling renderer. Both run on stereo frames,
    the same coefficient in both lanes:

    - HalfbandAllpass: one 2x step of the polyphase cascade, two chains of five
      first-order allpass sections (the polyphase branches of one recursive
      half-band low-pass);
    - ResamplingFir: one Kaiser-windowed sinc FIR for the whole factor L, run as an
      L-phase interpolator upwards and as a decimator downwards.
*/

/** One 2x half-band stage: two chains of five allpass sections (twelve frames of
    state); a chain whose memory is not finite restarts from silence after its block. */
class HalfbandAllpass
{
public:
    static constexpr int numSections = 5;
    static const double coefficientsA[numSections];
    static const double coefficientsB[numSections];

    HalfbandAllpass() noexcept { clear(); }

    /** Sets every memory to zero. */
    void clear() noexcept;

    /** n input frames in, 2n out: out[2i] = A(in[i]), out[2i + 1] = B(in[i]). */
    void interpolate (const StereoFrame* in, int numIn, StereoFrame* out) noexcept;

    /** 2 x numOut input frames in, numOut out: out[i] = (A(in[2i]) + B's last output) / 2,
        then B advances with in[2i + 1]. */
    void decimate (const StereoFrame* in, StereoFrame* out, int numOut) noexcept;

    /** Block forms: the caller sizes the output (twice, or half, the input's count);
        decimation fills the output's count and ignores an odd last input frame. */
    void interpolate (const SSE2Buffer& in, SSE2Buffer& out) noexcept;
    void decimate (const SSE2Buffer& in, SSE2Buffer& out) noexcept;

private:
    /** Once per block: a chain whose memory is no longer finite starts from silence. */
    void recoverMemories() noexcept;

    StereoFrame chainA[numSections + 1];
    StereoFrame chainB[numSections + 1];
};

/** The linear-phase FIR of both directions for factor L and N = L x P + 1 taps: an
    L-phase interpolator upwards (gain L), a decimator downwards; each direction delays
    by P / 2 host frames. */
class ResamplingFir
{
public:
    ResamplingFir() = default;

    /** Takes the kernel (N values, times gain) and sets both histories to zeros:
        P = N / L frames of upward history and N - 1 frames of downward history. */
    void configure (int numTaps, int factor, const double* kernel, double gain);

    /** Makes room for blocks of up to maxHostFrames without reallocating later;
        the history content is kept. */
    void reserve (int maxHostFrames);

    /** Sets both histories to zeros. */
    void clear() noexcept;

    /** A filter taking over from another goes on from what that one heard: the upward
        history (P host frames) set to the last of count frames (oldest first; zeros
        where they fall short), the downward one (N - 1 processing frames) to back (k),
        the frame k back for k = 1 .. N - 1. */
    void primeInterpolation (const StereoFrame* frames, int count) noexcept;

    template <typename Back>
    void primeDecimation (Back back) noexcept
    {
        for (int k = 1; k <= decimation.length; ++k)
            decimation.block.frames[decimation.length - k] = back (k);
    }

    /** The frame k back in the downward history (k = 1 .. N - 1; zero beyond). */
    StereoFrame decimationHistoryBack (int k) const noexcept;

    /** n host frames in, L x n frames out. Allocates only when n exceeds the
        reserved size. */
    void interpolate (const StereoFrame* in, int numIn, StereoFrame* out);

    /** L x numOut frames in, numOut frames out. Allocates only when numOut exceeds
        the reserved size. */
    void decimate (const StereoFrame* in, StereoFrame* out, int numOut);

    int getFactor() const noexcept { return factor; }
    int getNumTaps() const noexcept { return numTaps; }
    int getTapsPerPhase() const noexcept { return factor > 0 ? numTaps / factor : 0; }

    /** Tap k of the designed kernel times the gain (for inspection). */
    double getTap (int k) const noexcept;

private:
    /** A block whose first `length` frames carry the tail of the previous calls. */
    struct History
    {
        SSE2Buffer block;
        int length = 0;

        void reset (int historyLength);
        void ensureCapacity (int numFrames);
    };

    History interpolation, decimation;
    int factor = 0, numTaps = 0;
    bool symmetric = false;

    /** L phases of P + 1 taps: phase r, tap k = L x h[k L - r] (0 where kL - r < 0). */
    SSE2Buffer phaseKernel;
    /** The N taps, same value in both lanes. */
    SSE2Buffer kernel;
};

/** Fills kernel[0 .. N - 1] (N odd) with the ideal low-pass of normalised cut-off
    F / R (the -6 dB point lies at F / 2), symmetric about its centre, times a
    Kaiser window of the given beta. Not normalised: the taps sum to about 1. */
void designWindowedSinc (double* kernel, int numTaps, double frequency, double sampleRate, double beta);

/** Multiplies values[0 .. M - 1] by the Kaiser window of the given beta, centred on
    (M - 1) / 2 in integer division. */
void applyKaiserWindow (double* values, int count, double beta);
