#pragma once

// Measuring filters by their output: a sine is run through the filter until its
// transient has died away, then the steady output is fitted with a sine of the same
// frequency (least squares over sine and cosine, exact for any window length).

#include "dsp/StereoBiquad.h"

#include <cmath>
#include <algorithm>

namespace measure
{
/** The largest pole radius of a section (|z| of the roots of z^2 + a1 z + a2). */
inline double maxPoleRadius (const BiquadCoefficients& c)
{
    const double disc = c.a1 * c.a1 - 4.0 * c.a2;

    if (disc < 0.0)
        return std::sqrt (std::abs (c.a2));

    const double root = std::sqrt (disc);
    return std::max (std::abs (-c.a1 + root), std::abs (-c.a1 - root)) * 0.5;
}

/** Frames for a transient of a filter with that pole radius to fall below 1e-9. */
inline int settleFrames (double poleRadius, int atLeast = 2048)
{
    if (poleRadius <= 0.0)
        return atLeast;

    const double n = std::log (1e-9) / std::log (poleRadius);
    return std::max (atLeast, (int) std::min (n + 1.0, 4.0e6));
}

/** Gains of the left and right lane for sines of the same frequency (the right one a
    quarter period later), relative to the input amplitude. */
struct LaneGains
{
    double left, right;
};

template <typename BlockFilter> // callable (StereoFrame* frames, int numFrames), filtering in place
LaneGains sineGains (BlockFilter&& filter, double normalisedFrequency, int settle, int window = 8192)
{
    const double w = 2.0 * 3.14159265358979323846 * normalisedFrequency;
    constexpr int block = 4096;
    SSE2Buffer buffer (block);
    double sums[2][5] = {}; // per lane: ss, sc, cc, ys, yc
    window = std::max (window, (int) std::ceil (4.0 / normalisedFrequency)); // at least four periods
    const int total = settle + window;

    for (int start = 0; start < total; start += block)
    {
        const int n = std::min (block, total - start);

        for (int i = 0; i < n; ++i)
        {
            const double phase = w * (start + i);
            buffer.frames[i] = frame::make (std::sin (phase), std::cos (phase));
        }

        filter (buffer.frames, n);

        for (int i = 0; i < n; ++i)
        {
            const int index = start + i;

            if (index < settle)
                continue;

            const double s = std::sin (w * index), c = std::cos (w * index);

            for (int lane = 0; lane < 2; ++lane)
            {
                const double y = lane == 0 ? frame::left (buffer.frames[i]) : frame::right (buffer.frames[i]);
                auto* m = sums[lane];
                m[0] += s * s;
                m[1] += s * c;
                m[2] += c * c;
                m[3] += y * s;
                m[4] += y * c;
            }
        }
    }

    double gains[2];

    for (int lane = 0; lane < 2; ++lane)
    {
        const auto* m = sums[lane];
        const double det = m[0] * m[2] - m[1] * m[1];
        const double a = (m[3] * m[2] - m[4] * m[1]) / det;
        const double b = (m[4] * m[0] - m[3] * m[1]) / det;
        gains[lane] = std::sqrt (a * a + b * b);
    }

    return { gains[0], gains[1] };
}

inline double toDb (double gain)
{
    return 20.0 * std::log10 (gain);
}
} // namespace measure
