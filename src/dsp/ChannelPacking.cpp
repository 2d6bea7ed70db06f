#include "dsp/ChannelPacking.h"

namespace frame
{
void packChannels (const float* left, const float* right, StereoFrame* frames, int n) noexcept
{
    int i = 0;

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
