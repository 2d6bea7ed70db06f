#pragma once

#include "dsp/SSE2Buffer.h"

#include <vector>

/*  Stereo frames in a std::vector, for tests that build or keep signals frame by frame.
    As a template argument the SSE2 frame type loses its attributes (its vector mode and
    alignment), which GCC warns about; the standard allocator aligns to 16 bytes anyway
    and the elements are still frames, so the storage is the same. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
using StereoFrames = std::vector<StereoFrame>;
#pragma GCC diagnostic pop
