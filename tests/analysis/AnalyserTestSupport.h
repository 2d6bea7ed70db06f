#pragma once

#include "analysis/StereoAnalyzer.h"

#include <cmath>
#include <vector>

namespace analysertest
{
/** Stereo frames in a vector (each in a slot of its own, so that the vector keeps the
    frame type's alignment). */
class Frames
{
public:
    Frames() = default;
    explicit Frames (size_t n, StereoFrame value = frame::zero()) : slots (n, Slot { value }) {}

    StereoFrame& operator[] (size_t i) { return slots[i].value; }
    const StereoFrame& operator[] (size_t i) const { return slots[i].value; }
    StereoFrame* data() { return slots.empty() ? nullptr : &slots.front().value; }
    const StereoFrame* data() const { return slots.empty() ? nullptr : &slots.front().value; }
    size_t size() const { return slots.size(); }
    StereoFrame front() const { return slots.front().value; }
    StereoFrame back() const { return slots.back().value; }

private:
    struct Slot
    {
        StereoFrame value;
    };

    std::vector<Slot> slots;
};

/** Frames of a sine of the amplitude at the frequency (in cycles per frame) and start
    phase, the same on both sides unless sideSign flips the right one. */
inline Frames sineFrames (int n, double amplitude, double cyclesPerFrame, double phase,
                                            double rightSign = 1.0)
{
    Frames frames ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        const double v = amplitude * std::sin (juce::MathConstants<double>::twoPi * cyclesPerFrame * i + phase);
        frames[(size_t) i] = frame::make (v, rightSign * v);
    }

    return frames;
}

inline Frames constantFrames (int n, double left, double right)
{
    return Frames ((size_t) n, frame::make (left, right));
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
