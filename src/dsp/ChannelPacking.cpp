#include "dsp/ChannelPacking.h"
#include "dsp/VectorPath.h"

#if ORBALINDE_AVX2_KERNELS
 #include <immintrin.h>
#endif

namespace
{
#if ORBALINDE_AVX2_KERNELS
ORBALINDE_BEGIN_AVX2_FUNCTIONS

namespace avx2path
{
/** Four frames at a time: the floats of both channels interleaved (right, left), then
    widened to doubles, which is exactly the frames' layout. Returns the frames done. */
int pack (const float* left, const float* right, StereoFrame* frames, int n) noexcept
{
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        const __m128 l = _mm_loadu_ps (left + i), r = _mm_loadu_ps (right + i);
        _mm256_storeu_pd (reinterpret_cast<double*> (frames + i), _mm256_cvtps_pd (_mm_unpacklo_ps (r, l)));
        _mm256_storeu_pd (reinterpret_cast<double*> (frames + i + 2), _mm256_cvtps_pd (_mm_unpackhi_ps (r, l)));
    }

    return i;
}

/** Four frames at a time: narrowed to floats (right, left interleaved), then the
    lanes gathered; the left channel is written first. Returns the frames done. */
int unpack (const StereoFrame* frames, float* left, float* right, int n) noexcept
{
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        const __m128 a = _mm256_cvtpd_ps (_mm256_loadu_pd (reinterpret_cast<const double*> (frames + i)));
        const __m128 b = _mm256_cvtpd_ps (_mm256_loadu_pd (reinterpret_cast<const double*> (frames + i + 2)));
        _mm_storeu_ps (left + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
        _mm_storeu_ps (right + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
    }

    return i;
}
} // namespace avx2path

ORBALINDE_END_AVX2_FUNCTIONS
#endif
} // namespace

namespace frame
{
void packChannels (const float* left, const float* right, StereoFrame* frames, int n) noexcept
{
    int i = 0;

#if ORBALINDE_AVX2_KERNELS
    if (vectorpath::getPath() == vectorpath::Path::avx2Fma)
        i = avx2path::pack (left, right, frames, n);
#endif

#if ORBALINDE_SSE2_FRAMES
    // Two frames at a time: two floats of each channel widened to doubles.
    for (; i + 2 <= n; i += 2)
    {
        const __m128d l = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (left + i))));
        const __m128d r = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (right + i))));
        frames[i] = _mm_unpacklo_pd (r, l);
        frames[i + 1] = _mm_unpackhi_pd (r, l);
    }
#endif

    for (; i < n; ++i)
        frames[i] = frame::make ((double) left[i], (double) right[i]);
}

void unpackChannels (const StereoFrame* frames, float* left, float* right, int n) noexcept
{
    int i = 0;

#if ORBALINDE_AVX2_KERNELS
    if (vectorpath::getPath() == vectorpath::Path::avx2Fma)
        i = avx2path::unpack (frames, left, right, n);
#endif

#if ORBALINDE_SSE2_FRAMES
    for (; i + 2 <= n; i += 2)
    {
        const __m128d l = _mm_unpackhi_pd (frames[i], frames[i + 1]);
        const __m128d r = _mm_unpacklo_pd (frames[i], frames[i + 1]);
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (left + i), _mm_castps_si128 (_mm_cvtpd_ps (l)));
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (right + i), _mm_castps_si128 (_mm_cvtpd_ps (r)));
    }
#endif

    for (; i < n; ++i)
    {
        left[i] = (float) frame::left (frames[i]);
        right[i] = (float) frame::right (frames[i]);
    }
}
} // namespace frame
