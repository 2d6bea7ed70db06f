#pragma once

#include "dsp/SSE2Buffer.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

/** One real FFT of a fixed size N on stereo frames: the two lanes are two independent
    transforms done by one call.

    Spectrum layout, per lane, for a block x of N frames and X[k] = sum x[n] e^(-2 pi i k n / N):
    entries 0 .. N/2 hold Re X[0] .. Re X[N/2]; entry N/2 + k (k = 1 .. N/2 - 1) holds
    -Im X[k]. The inverse is unscaled (N times the block); rescale multiplies by 1/N.
*/
class FFTRealFixLenInterface
{
public:
    virtual void do_fft (StereoFrame* spectrum, const StereoFrame* time) noexcept = 0;
    virtual void do_ifft (const StereoFrame* spectrum, StereoFrame* time) noexcept = 0;
    virtual void rescale (StereoFrame* data) noexcept = 0;
    virtual ~FFTRealFixLenInterface() = default;
};

/** Real FFTs of 2^1 .. 2^20 stereo frames on FFTW (double): a frame is one complex
    number, so one complex FFT transforms both channels. They run on the process's plans
    (FFTPlans, made once per size under the process's one planner lock) with the new-array
    interface, so a call allocates nothing; real-time callers prepare their size
    beforehand. An instance has its own work buffers and serves one thread at a time
    (getInstance serves the message thread). */
class FFTWrapper
{
public:
    static constexpr int minLog2Size = 1;
    static constexpr int maxLog2Size = 20;

    FFTWrapper();
    ~FFTWrapper();

    /** The process-wide instance, created on first use (from any thread) and deleted when
        the framework shuts down. */
    static FFTWrapper* getInstance();

    /** True for log2 N in 1 .. 20: every other size is refused by the operations below. */
    static bool isSupportedLog2Size (int log2Size) noexcept { return log2Size >= minLog2Size && log2Size <= maxLog2Size; }

    /** Builds the transform of the size (allocates, and takes the planner lock where the
        process has no plans of the size yet: microseconds to milliseconds, never a
        measurement). False for an unsupported size. */
    bool prepare (int log2Size);

    bool isPrepared (int log2Size) const noexcept;

    /** N frames in, N spectrum entries out (the arrays may be the same). False, and
        nothing written, for an unsupported size. */
    bool forward (StereoFrame* spectrum, const StereoFrame* time, int log2Size) noexcept;

    /** N spectrum entries in, N frames out, N times the block (the arrays may be the
        same; the spectrum is left as it was when they differ). */
    bool inverse (const StereoFrame* spectrum, StereoFrame* time, int log2Size) noexcept;

    /** Multiplies all N entries, both lanes, by 1/N. */
    bool rescale (StereoFrame* data, int log2Size) noexcept;

    /** Buffer forms: the buffers must hold exactly N = 2^log2Size frames, else false. */
    bool forward (SSE2Buffer& spectrum, const SSE2Buffer& time, int log2Size) noexcept;
    bool inverse (const SSE2Buffer& spectrum, SSE2Buffer& time, int log2Size) noexcept;
    bool rescale (SSE2Buffer& data, int log2Size) noexcept;

private:
    FFTRealFixLenInterface* getTransform (int log2Size) noexcept;

    std::array<std::unique_ptr<FFTRealFixLenInterface>, maxLog2Size> transforms;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTWrapper)
};
