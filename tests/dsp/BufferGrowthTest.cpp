#include "dsp/BufferGrowth.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace buffer_growth_test
{

// Storage made ahead reaches its buffers only at apply(), which allocates nothing; the
// buffers keep the number of frames or values in use. A stereo buffer gets the storage
// it is given, whatever room it had; values with the room already are left alone.
TEST (BufferGrowth, HandsStorageMadeAheadOverWithoutAllocating)
{
    SSE2Buffer small (16), roomy (256);
    small.setSize (8);
    ModulationBuffer values, roomyValues;
    values.resize (32);
    values.resize (10);
    roomyValues.resize (1024);

    const auto* const smallFrames = small.frames;
    const auto* const roomyValuesData = roomyValues.data;

    BufferGrowth growth;
    growth.replace (small, 128);
    growth.replace (roomy, 128);
    growth.reserve (values, 512);
    growth.reserve (roomyValues, 512);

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
    EXPECT_EQ (roomy.capacity, 128);
    EXPECT_EQ (roomy.size, 256);
    EXPECT_EQ (values.allocated, 512);
    EXPECT_EQ (values.size, 10);
    EXPECT_EQ (values.data, values.storage.get());
    EXPECT_EQ (roomyValues.data, roomyValuesData);

    // The new storage is usable to its end, and setSize within it allocates nothing.
    const testsupport::AllocationCounter counter;
    small.setSize (128);
    small.clear();
    values.resize (512);
    values.clear();
    EXPECT_EQ (counter.count(), 0);
}

} // namespace buffer_growth_test
