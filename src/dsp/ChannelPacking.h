#pragma once

#include "dsp/SSE2Buffer.h"

namespace frame
{
/** Float channel samples into frames: frame i = (left[i], right[i]). The two pointers
    may be the same channel. */
void packChannels (const float* left, const float* right, StereoFrame* frames, int n) noexcept;

/** Frames back into float channels; when both are the same channel, the right lane is
    what stays, as when each sample is written left first. */
void unpackChannels (const StereoFrame* frames, float* left, float* right, int n) noexcept;
} // namespace frame
