#pragma once

#include "dsp/RecursiveState.h"

#include <complex>

/** The five coefficients of one second-order section, already divided by a0, in the
    order the band designs keep them. A first-order section has a2 = b2 = 0. */
struct BiquadCoefficients
{
    double a1 = 0.0, a2 = 0.0, b0 = 1.0, b1 = 0.0, b2 = 0.0;

    /** The section's complex response at a frequency given as a fraction of the
        sample rate (0 .. 0.5). */
    std::complex<double> responseAt (double normalisedFrequency) const noexcept;
};

/** The direct-form-I history of one section for both lanes of a stereo frame: the
    last two inputs and outputs, each lane with its own values. */
struct StereoBiquadState
{
    StereoFrame x1 = frame::zero(), x2 = frame::zero(), y1 = frame::zero(), y2 = frame::zero();

    void reset() noexcept { x1 = x2 = y1 = y2 = frame::zero(); }

    /** Once after a block: a history that is no longer finite (a NaN or an infinity
        came in) starts again from silence; subnormal values are flushed. */
    void recover() noexcept
    {
        StereoFrame h[] = { x1, x2, y1, y2 };
        recursivestate::recover (h, 4);
        x1 = h[0];
        x2 = h[1];
        y1 = h[2];
        y2 = h[3];
    }
};

/** One frame through a section in direct form I, both lanes at once:
    out = b0 v + b1 x1 + b2 x2 - (a1 y1 + a2 y2). */
inline StereoFrame processBiquadFrame (const BiquadCoefficients& c, StereoBiquadState& s, StereoFrame v) noexcept
{
    using namespace frame;
    const StereoFrame feedForward = add (add (mul (splat (c.b0), v), mul (splat (c.b1), s.x1)), mul (splat (c.b2), s.x2));
    const StereoFrame feedBack = add (mul (splat (c.a1), s.y1), mul (splat (c.a2), s.y2));
    const StereoFrame out = sub (feedForward, feedBack);
    s.x2 = s.x1;
    s.x1 = v;
    s.y2 = s.y1;
    s.y1 = out;
    return out;
}

/** Filters a block of frames in place through one section with fixed coefficients,
    then recovers the history (StereoBiquadState::recover). */
void processStereoBiquad (StereoFrame* frames, int numFrames, const BiquadCoefficients& c, StereoBiquadState& s) noexcept;
