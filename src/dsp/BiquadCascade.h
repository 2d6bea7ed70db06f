#pragma once

#include "dsp/StereoBiquad.h"
#include "dsp/VectorPath.h"
#include "params/ParameterKinds.h"

/*  Second-order sections run frame by frame through the whole chain, so their feedback
    chains overlap instead of each waiting for a block; each section filters its channel
    target, and the result equals running them one after the other. */

/** A frame as the filter of a channel target sees it: for "mid" and "side" the left
    lane becomes L + R and the right lane R - L (unscaled); other targets take the
    frame as it is. */
inline StereoFrame encodeForChannelTarget (int target, StereoFrame x) noexcept
{
    if (target != TargetChannelParameter::mid && target != TargetChannelParameter::side)
        return x;

    const double l = frame::left (x), r = frame::right (x);
    return frame::make (l + r, r - l);
}

/** The output from the filtered y and the input x: the target's lane of y, the other of
    x; "mid"/"side" rebuild left and right; unknown targets take y. */
inline StereoFrame decodeForChannelTarget (int target, StereoFrame y, StereoFrame x) noexcept
{
    switch (target)
    {
        case TargetChannelParameter::left:
            return frame::make (frame::left (y), frame::right (x));

        case TargetChannelParameter::right:
            return frame::make (frame::left (x), frame::right (y));

        case TargetChannelParameter::mid:
        {
            const double m = frame::left (y), d = frame::right (x) - frame::left (x);
            return frame::make (0.5 * (m - d), 0.5 * (m + d));
        }

        case TargetChannelParameter::side:
        {
            const double s = frame::right (y), sum = frame::left (x) + frame::right (x);
            return frame::make (0.5 * (sum - s), 0.5 * (sum + s));
        }

        default:
            return y;
    }
}

/** One section of a cascade: its coefficients, its history (read before and written
    back after the block) and its channel target (TargetChannelParameter::Channel). */
struct CascadeSection
{
    BiquadCoefficients coefficients;
    StereoBiquadState* state = nullptr;
    int target = TargetChannelParameter::all;

    /** For a section whose design moves: what is added to each coefficient after every
        frame (the coefficients are a straight line through the block); null for fixed
        coefficients. */
    const BiquadCoefficients* ramp = nullptr;
};

namespace biquadcascade
{
// The cascade takes the kernels' common choice of instruction set.
using vectorpath::Path;
using vectorpath::machineHasAvx2Fma;
using vectorpath::getPath;
using vectorpath::forceSse2;

/** Filters the frames in place through the sections in order, then recovers every
    section's history (StereoBiquadState::recover). No allocation; any number of
    sections (they are taken in groups that fit the registers). */
void process (StereoFrame* frames, int numFrames, const CascadeSection* sections, int numSections) noexcept;

/** Two independent sections over two equal-length blocks in one pass, so their feedback
    overlaps; in place allowed, otherwise the blocks must not overlap. */
void processPair (const StereoFrame* aIn, StereoFrame* aOut, const StereoFrame* bIn, StereoFrame* bOut, int numFrames,
                  const CascadeSection& first, const CascadeSection& second) noexcept;
} // namespace biquadcascade
