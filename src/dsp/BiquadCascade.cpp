#include "dsp/BiquadCascade.h"

#include <algorithm>
#include <cstring>

#if ORBALINDE_AVX2_KERNELS
 #include <immintrin.h>
#endif

namespace
{
/** A section's coefficients, each in both lanes of a frame. */
struct SplatCoefficients
{
    StereoFrame a1, a2, b0, b1, b2;

    SplatCoefficients() = default;

    explicit SplatCoefficients (const BiquadCoefficients& c) noexcept
        : a1 (frame::splat (c.a1)), a2 (frame::splat (c.a2)), b0 (frame::splat (c.b0)), b1 (frame::splat (c.b1)), b2 (frame::splat (c.b2))
    {
    }
};

namespace sse2path
{
/** The frame step every band uses on its own (processBiquadFrame), so that the SSE2
    cascade gives the same bits as the bands one after the other. */
template <bool shortChain>
inline StereoFrame step (const BiquadCoefficients& c, StereoBiquadState& s, StereoFrame v) noexcept
{
    return processBiquadFrame (c, s, v);
}

template <bool shortChain>
inline StereoFrame output (const SplatCoefficients& c, StereoFrame v, StereoFrame x1, StereoFrame x2, StereoFrame y1, StereoFrame y2) noexcept
{
    // processBiquadFrame's operations in its order.
    using namespace frame;
    const StereoFrame feedForward = add (add (mul (c.b0, v), mul (c.b1, x1)), mul (c.b2, x2));
    return sub (feedForward, add (mul (c.a1, y1), mul (c.a2, y2)));
}

#include "dsp/BiquadCascadeKernel.inl"
} // namespace sse2path

#if ORBALINDE_AVX2_KERNELS
ORBALINDE_BEGIN_AVX2_FUNCTIONS

namespace fmapath
{
/** The same direct form I with fused multiply-adds, in one of two orders.

    A long chain of sections is limited by how many frames are in flight at once: the
    frame enters last (b2 x2 - a2 y2 + b1 x1 - a1 y1 first, then + b0 v), so that it
    passes each section in one multiply-add, and the newest output feeds back through
    two.

    One or two sections on their own are limited by their feedback instead: the
    feedback enters last (b2 x2 + b1 x1 + b0 v, then - a2 y2, then - a1 y1), so that
    the newest output feeds back through one multiply-add, and the one before it
    through two over two frames. */
template <bool shortChain>
inline StereoFrame output (const SplatCoefficients& c, StereoFrame v, StereoFrame x1, StereoFrame x2, StereoFrame y1, StereoFrame y2) noexcept
{
    if constexpr (! shortChain)
    {
        __m128d r = _mm_fnmadd_pd (c.a2, y2, _mm_mul_pd (c.b2, x2));
        r = _mm_fmadd_pd (c.b1, x1, r);
        r = _mm_fnmadd_pd (c.a1, y1, r);
        return _mm_fmadd_pd (c.b0, v, r);
    }

    __m128d r = _mm_fmadd_pd (c.b1, x1, _mm_mul_pd (c.b2, x2));
    r = _mm_fmadd_pd (c.b0, v, r);
    r = _mm_fnmadd_pd (c.a2, y2, r);
    return _mm_fnmadd_pd (c.a1, y1, r);
}

template <bool shortChain>
inline StereoFrame step (const BiquadCoefficients& c, StereoBiquadState& s, StereoFrame v) noexcept
{
    const __m128d out = output<shortChain> (SplatCoefficients (c), v, s.x1, s.x2, s.y1, s.y2);
    s.x2 = s.x1;
    s.x1 = v;
    s.y2 = s.y1;
    s.y1 = out;
    return out;
}

 #include "dsp/BiquadCascadeKernel.inl"

/** Sections on "all" with fixed coefficients, two to a 256-bit register, in a skewed
    schedule: in step i, section k filters frame i - k. The first section of a pair then
    takes the frame the section before it finished in the previous step, and the second
    the frame the first finished then, so no section waits for another within a step and
    each register does the work of two sections. Each section computes exactly what
    output<false> computes for it (the same operations in the same order), so the result
    equals that of runChained's longer groups bit for bit. The first and last K - 1 steps, where
    some sections have no frame, run section by section in place; count <= 2 P sections,
    the rest of the pairs pass their input unchanged. */
inline __m256d pairOf (__m128d first, __m128d second) noexcept
{
    return _mm256_insertf128_pd (_mm256_castpd128_pd256 (first), second, 1);
}

inline __m128d halfOf (__m256d v, int lane) noexcept
{
    return lane == 0 ? _mm256_castpd256_pd128 (v) : _mm256_extractf128_pd (v, 1);
}

/** Step i of the skewed schedule in place: every one of the K sections with a frame in
    the block filters it (each frame holding the output of the last section that
    filtered it). */
template <int K>
inline void stepInPlace (StereoFrame* frames, int n, int i, const BiquadCoefficients* c, StereoBiquadState* h) noexcept
{
    for (int k = 0; k < K; ++k)
        if (const int f = i - k; f >= 0 && f < n)
            frames[f] = step<false> (c[k], h[k], frames[f]);
}

template <int P>
void runSkewed (StereoFrame* frames, int n, const CascadeSection* sections, int count) noexcept
{
    constexpr int K = 2 * P;
    BiquadCoefficients c[K];
    StereoBiquadState h[K];

    for (int k = 0; k < count; ++k)
    {
        c[k] = sections[k].coefficients;
        h[k] = *sections[k].state;
    }

    for (int k = count; k < K; ++k)
        c[k] = BiquadCoefficients { 0.0, 0.0, 1.0, 0.0, 0.0 }; // passes its input

    if (n < K)
    {
        for (int i = 0; i < n + K - 1; ++i)
            stepInPlace<K> (frames, n, i, c, h);
    }
    else
    {
        for (int i = 0; i < K - 1; ++i)
            stepInPlace<K> (frames, n, i, c, h);

        __m256d b0[P], b1[P], b2[P], a1[P], a2[P], x1[P], x2[P], y1[P], y2[P];

        for (int p = 0; p < P; ++p)
        {
            const auto& f = c[2 * p];
            const auto& g = c[2 * p + 1];
            b0[p] = _mm256_setr_pd (f.b0, f.b0, g.b0, g.b0);
            b1[p] = _mm256_setr_pd (f.b1, f.b1, g.b1, g.b1);
            b2[p] = _mm256_setr_pd (f.b2, f.b2, g.b2, g.b2);
            a1[p] = _mm256_setr_pd (f.a1, f.a1, g.a1, g.a1);
            a2[p] = _mm256_setr_pd (f.a2, f.a2, g.a2, g.a2);
            x1[p] = pairOf (h[2 * p].x1, h[2 * p + 1].x1);
            x2[p] = pairOf (h[2 * p].x2, h[2 * p + 1].x2);
            y2[p] = pairOf (h[2 * p].y2, h[2 * p + 1].y2);
            // The newest outputs: section k's of frame K - 2 - k, which the next section
            // takes in the first step below (the last section's is no one's input).
            y1[p] = pairOf (h[2 * p].y1, h[2 * p + 1].y1);
        }

        for (int i = K - 1; i < n; ++i)
        {
            __m256d v[P];

            // Section 2p takes the newest output of section 2p - 1 (or the block's
            // frame), section 2p + 1 that of section 2p.
#pragma GCC unroll 4
            for (int p = 0; p < P; ++p)
                v[p] = _mm256_permute2f128_pd (p == 0 ? _mm256_castpd128_pd256 (frames[i]) : y1[p - 1], y1[p], 0x21);

            v[0] = _mm256_insertf128_pd (v[0], frames[i], 0);

#pragma GCC unroll 4
            for (int p = 0; p < P; ++p)
            {
                __m256d r = _mm256_fnmadd_pd (a2[p], y2[p], _mm256_mul_pd (b2[p], x2[p]));
                r = _mm256_fmadd_pd (b1[p], x1[p], r);
                r = _mm256_fnmadd_pd (a1[p], y1[p], r);
                r = _mm256_fmadd_pd (b0[p], v[p], r);
                x2[p] = x1[p];
                x1[p] = v[p];
                y2[p] = y1[p];
                y1[p] = r;
            }

            frames[i - (K - 1)] = halfOf (y1[P - 1], 1);
        }

        // Back to one history per section, and each section's newest output into the
        // frame the next section takes next.
        for (int p = 0; p < P; ++p)
        {
            for (int lane = 0; lane < 2; ++lane)
            {
                auto& s = h[2 * p + lane];
                s.x1 = halfOf (x1[p], lane);
                s.x2 = halfOf (x2[p], lane);
                s.y1 = halfOf (y1[p], lane);
                s.y2 = halfOf (y2[p], lane);

                if (const int k = 2 * p + lane; k < K - 1)
                    frames[n - 1 - k] = s.y1;
            }
        }

        for (int i = n; i < n + K - 1; ++i)
            stepInPlace<K> (frames, n, i, c, h);
    }

    for (int k = 0; k < count; ++k)
    {
        h[k].recover();
        *sections[k].state = h[k];
    }
}

/** The size of the next skewed group of the remaining sections: at most six, whose
    histories stay in the sixteen registers (a group of eight stores and reloads them
    every frame, which lengthens each step's chain), and never leaving one or two
    sections to the frame-by-frame kernel, whose short chains round differently. */
int skewedGroupSize (int remaining) noexcept
{
    if (remaining <= 6)
        return remaining;

    return remaining <= 8 ? 4 : 6;
}

/** The cascade on the skewed schedule where it pays: fixed sections on "all", four or
    more at a time, in groups of four to six; three or fewer frame by frame. */
bool processSkewed (StereoFrame* frames, int n, const CascadeSection* sections, int count) noexcept
{
    for (int j = 0; j < count; ++j)
        if (sections[j].target != TargetChannelParameter::all || sections[j].ramp != nullptr)
            return false;

    for (int first = 0; first < count;)
    {
        const int size = skewedGroupSize (count - first);

        switch (size)
        {
            case 4: runSkewed<2> (frames, n, sections + first, size); break;
            case 5: case 6: runSkewed<3> (frames, n, sections + first, size); break;
            default: processGroups (frames, n, sections + first, size); break;
        }

        first += size;
    }

    return true;
}
} // namespace fmapath

ORBALINDE_END_AVX2_FUNCTIONS
#endif

} // namespace

namespace biquadcascade
{
void process (StereoFrame* frames, int numFrames, const CascadeSection* sections, int numSections) noexcept
{
    if (frames == nullptr || sections == nullptr || numSections <= 0 || numFrames < 0)
        return;

#if ORBALINDE_AVX2_KERNELS
    if (getPath() == Path::avx2Fma)
    {
        if (numSections < 4 || ! fmapath::processSkewed (frames, numFrames, sections, numSections))
            fmapath::processGroups (frames, numFrames, sections, numSections);

        return;
    }
#endif

    sse2path::processGroups (frames, numFrames, sections, numSections);
}

void processPair (const StereoFrame* aIn, StereoFrame* aOut, const StereoFrame* bIn, StereoFrame* bOut, int numFrames,
                  const CascadeSection& first, const CascadeSection& second) noexcept
{
    if (aIn == nullptr || aOut == nullptr || bIn == nullptr || bOut == nullptr || numFrames < 0 || first.state == nullptr
        || second.state == nullptr)
        return;

#if ORBALINDE_AVX2_KERNELS
    if (getPath() == Path::avx2Fma)
    {
        fmapath::runPair (aIn, aOut, bIn, bOut, numFrames, first, second);
        return;
    }
#endif

    sse2path::runPair (aIn, aOut, bIn, bOut, numFrames, first, second);
}
} // namespace biquadcascade
