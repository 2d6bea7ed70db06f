#include "dsp/BufferGrowth.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

// Storage made ahead reaches its buffers only at apply(), which allocates nothing; the
// buffers keep the number of frames or values in use, a buffer with the room already is
// left alone, and one reserved twice gets the larger room.
TEST (BufferGrowth, GrowsOnlyWhatLacksRoomAndHandsItOverWithoutAllocating)
{
    SSE2Buffer small (16), roomy (256);
    small.setSize (8);
    ModulationBuffer values;
    values.resize (32);
    values.resize (10);

    const auto* const roomyFrames = roomy.frames;
    const auto* const smallFrames = small.frames;

    BufferGrowth growth;
    growth.reserve (small, 64);
    growth.reserve (small, 128);
    growth.reserve (small, 32);
    growth.reserve (roomy, 128);
    growth.reserve (values, 512);

    EXPECT_EQ (small.frames, smallFrames); // nothing handed over yet
    EXPECT_EQ (small.capacity, 16);
    EXPECT_EQ (values.allocated, 32);

    {
        const testsupport::AllocationCounter counter;
        growth.apply();
        EXPECT_EQ (counter.count(), 0);
    }

    EXPECT_EQ (small.capacity, 128);
    EXPECT_EQ (small.size, 8);
    EXPECT_NE (small.frames, smallFrames);
    EXPECT_EQ (roomy.frames, roomyFrames);
    EXPECT_EQ (roomy.capacity, 256);
    EXPECT_EQ (values.allocated, 512);
    EXPECT_EQ (values.size, 10);
    EXPECT_EQ (values.data, values.storage.get());

    // The grown storage is usable to its end, and setSize within it allocates nothing.
    const testsupport::AllocationCounter counter;
    small.setSize (128);
    small.clear();
    values.resize (512);
    values.clear();
    EXPECT_EQ (counter.count(), 0);
}
