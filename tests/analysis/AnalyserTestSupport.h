#pragma once

#include "analysis/StereoAnalyzer.h"

#include <cmath>
#include <vector>

namespace analysertest
{
/** Frames of a sine of the amplitude at the frequency (in cycles per frame) and start
    phase, the same on both sides unless sideSign flips the right one. */
inline std::vector<StereoFrame> sineFrames (int n, double amplitude, double cyclesPerFrame, double phase,
                                            double rightSign = 1.0)
{
    std::vector<StereoFrame> frames ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        const double v = amplitude * std::sin (juce::MathConstants<double>::twoPi * cyclesPerFrame * i + phase);
        frames[(size_t) i] = frame::make (v, rightSign * v);
    }

    return frames;
}

inline std::vector<StereoFrame> constantFrames (int n, double left, double right)
{
    return std::vector<StereoFrame> ((size_t) n, frame::make (left, right));
}

inline double toDb (double v) { return 20.0 * std::log10 (v); }

/** Settings at a sample rate, order and slope, with no smoothing. */
inline void configure (AnalyserSettings& s, double rate, int order, double slope = 0.0)
{
    s.setSampleRate (rate);
    s.order.setValue (nullptr, {}, true, order);
    s.slope.setValue (nullptr, {}, true, slope);
    s.smooth.setValue (nullptr, {}, true, 0.0);
}
} // namespace analysertest
