/*
 * Provides the filters that raise and lower the sample rate on stereo frames: a recursive halfband
 * stage that works by two, and a FIR resampler for any whole factor, with a Kaiser-windowed sinc
 * design for its taps. The halfband stage keeps one set of memories for both directions, so an
 * instance serves either interpolation or decimation. The FIR keeps a separate history for each
 * direction and can do both. It needs configure first, then reserve, so that later blocks within
 * the reserved size do not allocate. Successive calls continue one signal through the kept
 * memories.
 */
#include "dsp/OversamplingFilters.h"

#include "dsp/RecursiveState.h"
#include "dsp/VectorPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if ORBALINDE_AVX2_KERNELS
 #include <immintrin.h>
#endif

const double HalfbandAllpass::coefficientsA[numSections] = { 0.0514576, 0.359787, 0.672548, 0.859088, 0.954021 };
const double HalfbandAllpass::coefficientsB[numSections] = { 0.186219, 0.529951, 0.781026, 0.914182, 0.985475 };

namespace
{
/** The coefficients of one chain, each splatted into both lanes once. */
struct ChainCoefficients
{
    explicit ChainCoefficients (const double* c) noexcept
    {
        for (int k = 0; k < HalfbandAllpass::numSections; ++k)
            a[k] = frame::splat (c[k]);
    }

    StereoFrame a[HalfbandAllpass::numSections];
};

/** Advances one chain with input s: each section computes y = a (s - y1) + s1.
    state[k] is the previous input of section k (= previous output of section
    k - 1), state[k + 1] its previous output. */
inline StereoFrame advance (StereoFrame* state, const ChainCoefficients& c, StereoFrame s) noexcept
{
    for (int k = 0; k < HalfbandAllpass::numSections; ++k)
    {
        // Both memories used here must still be the old ones: state[k] is overwritten only
        // afterwards, and state[k + 1] only by the next section or after the loop. Sharing them
        // lets five sections run on six memories.
        const StereoFrame y = frame::add (frame::mul (c.a[k], frame::sub (s, state[k + 1])), state[k]);
        state[k] = s;
        s = y;
    }

    // The last output has no following section to store it, so it is kept here. It is the next y1
    // of the last section, and decimate reads it as chain B's previous output.
    state[HalfbandAllpass::numSections] = s;
    return s;
}

#if ORBALINDE_AVX2_KERNELS
ORBALINDE_BEGIN_AVX2_FUNCTIONS

/*  Both chains of a stage in one 256-bit vector: chain A in the low half, chain B in
    the high half, each half one stereo frame. A section computes
    y = (a s + s1) - a y1 with two fused multiply-adds; the newest output feeds back
    through one of them only. */
namespace fmapath
{
// Works on a local copy of both chains' memories, so a block must end with store or the chains
// fall back to where they began.
struct Stage
{
    Stage (const StereoFrame* chainA, const StereoFrame* chainB) noexcept
    {
        for (int k = 0; k < HalfbandAllpass::numSections; ++k)
            c[k] = _mm256_set_m128d (_mm_set1_pd (HalfbandAllpass::coefficientsB[k]), _mm_set1_pd (HalfbandAllpass::coefficientsA[k]));

        for (int k = 0; k <= HalfbandAllpass::numSections; ++k)
            state[k] = _mm256_set_m128d (chainB[k], chainA[k]);
    }

    void store (StereoFrame* chainA, StereoFrame* chainB) const noexcept
    {
        for (int k = 0; k <= HalfbandAllpass::numSections; ++k)
        {
            chainA[k] = _mm256_castpd256_pd128 (state[k]);
            chainB[k] = _mm256_extractf128_pd (state[k], 1);
        }
    }

    /** Advances A with the low half of s and B with the high half. */
    inline __m256d advance (__m256d s) noexcept
    {
 #pragma GCC unroll 5
        for (int k = 0; k < HalfbandAllpass::numSections; ++k)
        {
            // The fused operations round once where the plain path rounds twice, so the two paths
            // can differ in the last bits; do not expect identical output from them.
            const __m256d y = _mm256_fnmadd_pd (c[k], state[k + 1], _mm256_fmadd_pd (c[k], s, state[k]));
            state[k] = s;
            s = y;
        }

        state[HalfbandAllpass::numSections] = s;
        return s;
    }

    __m256d c[HalfbandAllpass::numSections];
    __m256d state[HalfbandAllpass::numSections + 1];
};

void interpolate (StereoFrame* chainA, StereoFrame* chainB, const StereoFrame* in, int numIn, StereoFrame* out) noexcept
{
    Stage stage (chainA, chainB);

    // Both chains take the same input; their outputs are the two frames out[2i], out[2i + 1].
    for (int i = 0; i < numIn; ++i)
        _mm256_storeu_pd (reinterpret_cast<double*> (out + 2 * i), stage.advance (_mm256_broadcast_pd (in + i)));

    stage.store (chainA, chainB);
}

void decimate (StereoFrame* chainA, StereoFrame* chainB, const StereoFrame* in, StereoFrame* out, int numOut) noexcept
{
    Stage stage (chainA, chainB);
    const __m128d half = _mm_set1_pd (0.5);

    // A takes in[2i] and B in[2i + 1], one load for both; out[i] joins A's new output
    // with B's output from the frame before.
    for (int i = 0; i < numOut; ++i)
    {
        // Has to be read before advance, which overwrites it with the output for in[2i + 1].
        const __m128d previousB = _mm256_extractf128_pd (stage.state[HalfbandAllpass::numSections], 1);
        const __m256d y = stage.advance (_mm256_loadu_pd (reinterpret_cast<const double*> (in + 2 * i)));
        out[i] = _mm_mul_pd (half, _mm_add_pd (_mm256_castpd256_pd128 (y), previousB));
    }

    stage.store (chainA, chainB);
}
} // namespace fmapath

ORBALINDE_END_AVX2_FUNCTIONS
#endif

/** Sum of taps[k] x x[k] for k = 0 .. count - 1, four accumulators. */
inline StereoFrame dot (const StereoFrame* taps, const StereoFrame* x, int count) noexcept
{
    StereoFrame s0 = frame::zero(), s1 = frame::zero(), s2 = frame::zero(), s3 = frame::zero();
    int k = 0;

    for (; k + 4 <= count; k += 4)
    {
        s0 = frame::add (s0, frame::mul (taps[k], x[k]));
        s1 = frame::add (s1, frame::mul (taps[k + 1], x[k + 1]));
        s2 = frame::add (s2, frame::mul (taps[k + 2], x[k + 2]));
        s3 = frame::add (s3, frame::mul (taps[k + 3], x[k + 3]));
    }

    for (; k < count; ++k)
        s0 = frame::add (s0, frame::mul (taps[k], x[k]));

    return frame::add (frame::add (s0, s1), frame::add (s2, s3));
}

/** Symmetric convolution: taps[k] = taps[N - 1 - k], N odd, so pairs of input frames
    share one multiply. */
inline StereoFrame symmetricDot (const StereoFrame* taps, const StereoFrame* x, int numTaps) noexcept
{
    // The centre tap has no partner and starts the sum alone. With 7 taps the pairs are 0 and 6, 1
    // and 5, 2 and 4, so four multiplies do the work of seven.
    const int centre = numTaps / 2;
    const StereoFrame* back = x + numTaps - 1;
    StereoFrame s0 = frame::mul (taps[centre], x[centre]), s1 = frame::zero();
    int k = 0;

    for (; k + 2 <= centre; k += 2)
    {
        s0 = frame::add (s0, frame::mul (taps[k], frame::add (x[k], back[-k])));
        s1 = frame::add (s1, frame::mul (taps[k + 1], frame::add (x[k + 1], back[-k - 1])));
    }

    for (; k < centre; ++k)
        s0 = frame::add (s0, frame::mul (taps[k], frame::add (x[k], back[-k])));

    return frame::add (s0, s1);
}

/** I0 by its power series, to a relative precision of 1e-6. */
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0, d = 0.0;

    do
    {
        d += 2.0;
        // With d = 2n this builds (x/2)^2n / (n!)^2 from the term before: x = 2 gives 1, 1, 0.25,
        // 0.0278 and so on. For x = 0 the first new term is 0 and the sum stays 1.
        term *= x * x / (d * d);
        sum += term;
    } while (term > sum * 0.000001);

    return sum;
}
} // namespace

//==============================================================================
void HalfbandAllpass::clear() noexcept
{
    for (int k = 0; k <= numSections; ++k)
        chainA[k] = chainB[k] = frame::zero();
}

// Each input frame gives two outputs, so out needs room for 2 numIn frames and must not overlap
// in: writing out[1] would destroy in[1] before it is read.
void HalfbandAllpass::interpolate (const StereoFrame* in, int numIn, StereoFrame* out) noexcept
{
#if ORBALINDE_AVX2_KERNELS
    if (vectorpath::getPath() == vectorpath::Path::avx2Fma)
    {
        fmapath::interpolate (chainA, chainB, in, numIn, out);
        recoverMemories();
        return;
    }
#endif

    // Splatted once per call rather than once per frame.
    const ChainCoefficients a (coefficientsA), b (coefficientsB);

    for (int i = 0; i < numIn; ++i)
    {
        const StereoFrame x = in[i];
        out[2 * i] = advance (chainA, a, x);
        out[2 * i + 1] = advance (chainB, b, x);
    }

    recoverMemories();
}

void HalfbandAllpass::decimate (const StereoFrame* in, StereoFrame* out, int numOut) noexcept
{
#if ORBALINDE_AVX2_KERNELS
    if (vectorpath::getPath() == vectorpath::Path::avx2Fma)
    {
        fmapath::decimate (chainA, chainB, in, out, numOut);
        recoverMemories();
        return;
    }
#endif

    const ChainCoefficients a (coefficientsA), b (coefficientsB);
    const StereoFrame half = frame::splat (0.5);

    for (int i = 0; i < numOut; ++i)
    {
        const StereoFrame even = advance (chainA, a, in[2 * i]);
        // chainB[numSections] still holds B's output from the previous pair, which is the
        // one-sample delay between the two branches. Advancing B before this line would remove
        // that delay and spoil the halfband response.
        out[i] = frame::mul (half, frame::add (even, chainB[numSections]));
        advance (chainB, b, in[2 * i + 1]);
    }

    recoverMemories();
}

// Runs at the end of each block on both paths. It covers numSections + 1 memories per chain, so
// the last output is included.
void HalfbandAllpass::recoverMemories() noexcept
{
    recursivestate::recover (chainA, numSections + 1);
    recursivestate::recover (chainB, numSections + 1);
}

void HalfbandAllpass::interpolate (const SSE2Buffer& in, SSE2Buffer& out) noexcept
{
    // The shorter side decides: 100 input frames with room for 150 outputs process 75 inputs, and
    // the rest are not consumed.
    interpolate (in.frames, std::min (in.size, out.size / 2), out.frames);
}

void HalfbandAllpass::decimate (const SSE2Buffer& in, SSE2Buffer& out) noexcept
{
    decimate (in.frames, out.frames, std::min (out.size, in.size / 2));
}

//==============================================================================
void ResamplingFir::History::reset (int historyLength)
{
    length = historyLength;
    block.setSize (historyLength + 1);
    block.clear();
}

// Only the first length frames are carried over, since the callers write the new input behind them
// straight afterwards. It never shrinks, and it allocates when it grows, which is what reserve is
// there to do ahead of time.
void ResamplingFir::History::ensureCapacity (int numFrames)
{
    if (block.capacity >= numFrames)
        return;

    SSE2Buffer grown (numFrames);
    if (length > 0 && block.frames != nullptr)
        std::memcpy (grown.frames, block.frames, sizeof (StereoFrame) * (size_t) length);

    std::swap (grown.frames, block.frames);
    std::swap (grown.capacity, block.capacity);
    block.size = std::min (block.size, block.capacity);
}

void ResamplingFir::configure (int newNumTaps, int newFactor, const double* designed, double gain)
{
    if (newNumTaps < 1 || newFactor < 1 || designed == nullptr)
    {
        // A factor of 0 marks the filter as unconfigured: interpolate and decimate then return at
        // once and leave their output untouched.
        numTaps = factor = 0;
        interpolation.reset (0);
        decimation.reset (0);
        return;
    }

    numTaps = newNumTaps;
    factor = newFactor;

    kernel.setSize (numTaps);
    for (int k = 0; k < numTaps; ++k)
        kernel.frames[k] = frame::splat (designed[k] * gain);

    // The folded convolution needs an odd length and exactly equal pairs; a single differing tap
    // selects the plain one.
    symmetric = numTaps % 2 == 1;
    for (int k = 0; k < numTaps / 2 && symmetric; ++k)
        symmetric = designed[k] == designed[numTaps - 1 - k];

    const int phaseLength = numTaps / factor + 1;
    phaseKernel.setSize (factor * phaseLength);

    for (int r = 0; r < factor; ++r)
        for (int k = 0; k < phaseLength; ++k)
        {
            // Deals the taps out to the phases. With 7 taps and factor 2, phase 0 gets taps 0, 2,
            // 4, 6 and phase 1 gets a zero, then 1, 3, 5. The extra factor in the tap makes up for
            // the factor - 1 empty positions between input frames, so the level is kept.
            const int p = k * factor - r;
            const double tap = p >= 0 && p < numTaps ? designed[p] * gain * factor : 0.0;
            phaseKernel.frames[r * phaseLength + k] = frame::splat (tap);
        }

    // The interpolator looks back over host-rate frames and the decimator over frames at the high
    // rate, hence the different lengths.
    interpolation.reset (numTaps / factor);
    decimation.reset (numTaps - 1);
}

void ResamplingFir::reserve (int maxHostFrames)
{
    if (factor < 1 || maxHostFrames < 1)
        return;

    // The decimator's input runs at the high rate: 512 host frames at factor 4 need 2048 frames
    // behind its history. Call it after configure, as both lengths and the factor come from there.
    interpolation.ensureCapacity (interpolation.length + maxHostFrames);
    decimation.ensureCapacity (decimation.length + factor * maxHostFrames);
}

void ResamplingFir::clear() noexcept
{
    for (auto* h : { &interpolation, &decimation })
        for (int i = 0; i < h->length; ++i)
            h->block.frames[i] = frame::zero();
}

void ResamplingFir::primeInterpolation (const StereoFrame* frames, int count) noexcept
{
    const int P = interpolation.length;

    // The last of the given frames becomes the newest. With P = 3 and two frames, the history
    // reads zero, frames[0], frames[1].
    for (int k = 1; k <= P; ++k)
        interpolation.block.frames[P - k] = k <= count ? frames[count - k] : frame::zero();
}

StereoFrame ResamplingFir::decimationHistoryBack (int k) const noexcept
{
    // k counts back from the newest kept frame, which is k = 1; anything outside the history reads
    // as silence.
    return k >= 1 && k <= decimation.length ? decimation.block.frames[decimation.length - k] : frame::zero();
}

double ResamplingFir::getTap (int k) const noexcept
{
    // Both lanes hold the same tap, so either would do. The value includes the gain but not the
    // interpolator's extra factor.
    return k >= 0 && k < numTaps ? frame::right (kernel.frames[k]) : 0.0;
}

void ResamplingFir::interpolate (const StereoFrame* in, int numIn, StereoFrame* out)
{
    if (factor < 1 || numIn <= 0)
        return;

    const int P = interpolation.length;
    const int phaseLength = P + 1;
    interpolation.ensureCapacity (P + numIn);
    interpolation.block.size = P + numIn;
    StereoFrame* x = interpolation.block.frames;
    // The input is copied behind the history before any output is written, so out may overlap in.
    std::memcpy (x + P, in, sizeof (StereoFrame) * (size_t) numIn);

    const StereoFrame* phases = phaseKernel.frames;

    for (int m = 0; m < numIn; ++m)
    {
        // Phase 0 uses taps k = 0 .. P, the others k = 1 .. P (their tap 0 is zero).
        out[m * factor] = dot (phases, x + m, phaseLength);

        for (int r = 1; r < factor; ++r)
            out[m * factor + r] = dot (phases + r * phaseLength + 1, x + m + 1, P);
    }

    // The last P frames become the next call's history. For blocks shorter than P the two ranges
    // overlap, which memmove allows and memcpy does not.
    std::memmove (x, x + numIn, sizeof (StereoFrame) * (size_t) P);
}

void ResamplingFir::decimate (const StereoFrame* in, StereoFrame* out, int numOut)
{
    if (factor < 1 || numOut <= 0)
        return;

    const int H = decimation.length;
    const int numIn = numOut * factor;
    decimation.ensureCapacity (H + numIn);
    decimation.block.size = H + numIn;
    StereoFrame* v = decimation.block.frames;
    std::memcpy (v + H, in, sizeof (StereoFrame) * (size_t) numIn);

    if (symmetric)
        for (int i = 0; i < numOut; ++i)
            out[i] = symmetricDot (kernel.frames, v + i * factor, numTaps);
    else
        for (int i = 0; i < numOut; ++i)
            out[i] = dot (kernel.frames, v + i * factor, numTaps);

    std::memmove (v, v + numIn, sizeof (StereoFrame) * (size_t) H);
}

//==============================================================================
void applyKaiserWindow (double* values, int count, double beta)
{
    if (values == nullptr || count < 2)
        return;

    const double i0Beta = besselI0 (beta);
    const int c = (count - 1) / 2;

    for (int i = 0; i < count; ++i)
    {
        // d runs from -1 to 1 around the centre: five values give -1, -0.5, 0, 0.5, 1. The centre
        // keeps its full value and the ends are scaled by 1 / I0 (beta).
        const double d = double (i - c) / double (c);
        const double t = beta * std::sqrt (std::max (0.0, 1.0 - d * d));
        values[i] *= besselI0 (t) / i0Beta;
    }
}

void designWindowedSinc (double* kernel, int numTaps, double frequency, double sampleRate, double beta)
{
    if (kernel == nullptr || numTaps < 1)
        return;

    constexpr double pi = 3.141592653589793;
    std::vector<double> window ((size_t) numTaps, 1.0);
    applyKaiserWindow (window.data(), numTaps, beta);

    const int half = (numTaps + 1) / 2;
    const double q = sampleRate > 0.0 ? frequency / sampleRate : 0.0;
    std::vector<double> g ((size_t) half);
    // The limit of the formula below at k = 0, where it would divide by zero. The passband ends at
    // frequency / 2: 48000 at a rate of 96000 gives q = 0.5, an edge at 24000 Hz and a zero at
    // each even k.
    g[0] = q;

    for (int k = 1; k < half; ++k)
        g[(size_t) k] = std::sin (pi * k * q) / (pi * k);

    // One half of the sinc serves both sides: with five taps the index runs 2, 1, 0, 1, 2. The
    // mirrored values are equal bit for bit, which the symmetry test in configure relies on.
    for (int i = 0; i < numTaps; ++i)
        kernel[i] = g[(size_t) std::abs (i - (half - 1))] * window[(size_t) i];
}
