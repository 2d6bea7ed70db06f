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
