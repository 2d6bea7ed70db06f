#pragma once

#include "dsp/SSE2Buffer.h"

#include <cfloat>
#include <cmath>

/*  A NaN or infinity in a recursive filter's memory stays there and silences it for
    good, so filters check their memory once after each block (never per sample) and
    restart from silence when it is not finite (a sum beyond the double range counts).
    The same pass flushes subnormals, which would slow the next block on a thread that
    does not flush them itself. */
namespace recursivestate
{
/** True when every lane of the frames is a finite number (one sum, one test). */
inline bool isFinite (const StereoFrame* frames, int numFrames) noexcept
{
    StereoFrame sum = frame::zero();

    for (int i = 0; i < numFrames; ++i)
        sum = frame::add (sum, frames[i]);

    return std::isfinite (frame::left (sum) + frame::right (sum));
}

/** True when every value is a finite number (one sum, one test). */
inline bool isFinite (const double* values, int count) noexcept
{
    double sum = 0.0;

    for (int i = 0; i < count; ++i)
        sum += values[i];

    return std::isfinite (sum);
}

/** The frame with subnormal lanes set to zero. */
inline StereoFrame flushSubnormal (StereoFrame v) noexcept
{
#if ORBALINDE_SSE2_FRAMES
    const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), v);
    return _mm_and_pd (v, _mm_cmpge_pd (magnitude, _mm_set1_pd (DBL_MIN)));
#else
    for (auto& x : v.lane)
        if (std::abs (x) < DBL_MIN)
            x = 0.0;

    return v;
#endif
}

inline double flushSubnormal (double v) noexcept
{
    return std::abs (v) < DBL_MIN ? 0.0 : v;
}

/** After a block: clears the memory when any value is not finite, otherwise flushes
    its subnormal values. Answers whether it had to clear. */
inline bool recover (StereoFrame* frames, int numFrames) noexcept
{
    const bool finite = isFinite (frames, numFrames);

    for (int i = 0; i < numFrames; ++i)
        frames[i] = finite ? flushSubnormal (frames[i]) : frame::zero();

    return ! finite;
}

inline bool recover (double* values, int count) noexcept
{
    const bool finite = isFinite (values, count);

    for (int i = 0; i < count; ++i)
        values[i] = finite ? flushSubnormal (values[i]) : 0.0;

    return ! finite;
}
} // namespace recursivestate
