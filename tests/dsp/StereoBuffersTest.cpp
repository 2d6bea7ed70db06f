/*
 * Pins down the stereo frame's memory layout, the storage rules of the aligned buffer, the block
 * ring with its listener, the planar delay line and the parameter smoother's coefficient. Each
 * test builds its own objects and shares nothing with the others. The ring and delay tests feed
 * counted ramps rather than noise, so a wrong output value tells at once which input frame arrived
 * in its place. Both keep state between calls, so the order of the writes and blocks within a test
 * is part of what it checks.
 */
#include "params/DeZipper.h"
#include "dsp/SSE2Buffer.h"
#include "dsp/StereoDelayLine.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace stereo_buffers_test
{

TEST (StereoFrame, LeftIsInBytesEightToFifteen)
{
    const StereoFrame f = frame::make (1.0, 0.0);
    double bytes[2];
    // Copying the raw bytes checks the order in memory without going through the accessors, which
    // could otherwise agree with each other on a swapped layout.
    std::memcpy (bytes, &f, sizeof (f));
    EXPECT_EQ (bytes[0], 0.0); // lane 0: right
    EXPECT_EQ (bytes[1], 1.0); // lane 1: left
    EXPECT_EQ (frame::left (f), 1.0);
    EXPECT_EQ (frame::right (frame::swap (f)), 1.0);
}

TEST (SSE2Buffer, StorageOnlyGrowsAndIsAligned)
{
    SSE2Buffer empty (0);
    EXPECT_EQ (empty.size, 0);
    EXPECT_EQ (empty.capacity, 0);
    EXPECT_EQ (empty.frames, nullptr);

    empty.setSize (4);
    EXPECT_EQ (empty.capacity, 4);
    // Kept to compare after the shrink below: going from 4 frames to 2 must neither reallocate nor
    // lower the capacity, so pointers into the storage stay valid.
    const auto* storage = empty.frames;
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (storage) % 16, 0u);

    empty.setSize (2);
    EXPECT_EQ (empty.size, 2);
    EXPECT_EQ (empty.capacity, 4);
    EXPECT_EQ (empty.frames, storage);

    empty.frames[0] = frame::make (3.0, 4.0);
    empty.clear();
    EXPECT_EQ (frame::left (empty.frames[0]), 0.0);
}

TEST (DelaySS2E, ListenerIsCalledEveryBlockWhateverTheIncomingLengths)
{
    struct Listener : DelaySS2E::ConstantBlockListener
    {
        // The order is recorded during the call, since later writes overwrite the ring: its 8
        // frames hold just two blocks of 4.
        void processBlock (const DelaySS2E& ring) override
        {
            // The position is the index the next write goes to, which in a full circle is also the
            // oldest frame.
            positions.push_back (ring.position);
            juce::String order;

            // The last 8 frames, oldest first.
            for (int k = 0, i = ring.position; k < ring.size; ++k, i = (i + 1) % ring.size)
                order << juce::String ((int) frame::left (ring.frames[i]));

            oldestFirst.push_back (order);
        }
        int getBlockSize() override { return 4; }
        std::vector<int> positions;
        std::vector<juce::String> oldestFirst;
    } listener;

    DelaySS2E ring;
    ring.setSize (8);

    StereoFrame input[8];
    for (int i = 0; i < 8; ++i)
        input[i] = frame::make (i + 1, -(i + 1));

    // The running totals are 3, 6 and 8 frames. The second write crosses the boundary at 4, so the
    // listener must be called in the middle of it, before frames 5 and 6 go in; the third ends on
    // 8, where the position wraps to 0.
    ring.write (input, 3, &listener);
    ring.write (input + 3, 3, &listener);
    ring.write (input + 6, 2, &listener);

    ASSERT_EQ (listener.positions.size(), 2u);
    EXPECT_EQ (listener.positions[0], 4);
    EXPECT_EQ (listener.positions[1], 0);
    EXPECT_EQ (listener.oldestFirst[0], "00001234"); // read from index 4: 4,5,6,7,0,1,2,3
    EXPECT_EQ (listener.oldestFirst[1], "12345678");

    // A read ring hands the frames back in order; an empty ring changes nothing.
    StereoFrame out[3];
    ring.read (out, 3);
    EXPECT_EQ (frame::left (out[2]), 3.0);

    DelaySS2E none;
    // A marker value: it survives only if reading from a ring that was never sized leaves the
    // output alone.
    out[0] = frame::splat (9.0);
    none.read (out, 1);
    none.write (input, 8, &listener);
    EXPECT_EQ (frame::left (out[0]), 9.0);
    EXPECT_EQ (listener.positions.size(), 2u);
}

TEST (StereoDelayLine, DelaysByExactlyItsLength)
{
    StereoDelayLine line;
    line.setLength (3);

    juce::AudioBuffer<float> block (2, 5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5; ++i)
            block.setSample (c, i, (float) (i + 1));

    // The block is replaced in place: 1 2 3 4 5 becomes 0 0 0 1 2, and 3 4 5 stay in the line for
    // the next call.
    line.process (block);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (block.getSample (c, 0), 0.0f);
        EXPECT_EQ (block.getSample (c, 2), 0.0f);
        EXPECT_EQ (block.getSample (c, 3), 1.0f);
        EXPECT_EQ (block.getSample (c, 4), 2.0f);
    }

    juce::AudioBuffer<float> next (2, 2);
    next.setSample (0, 0, 6.0f);
    next.setSample (0, 1, 7.0f);
    next.setSample (1, 0, 6.0f);
    next.setSample (1, 1, 7.0f);
    line.process (next);
    EXPECT_EQ (next.getSample (1, 0), 3.0f);
    EXPECT_EQ (next.getSample (1, 1), 4.0f);

    // A mono block is delayed by the same length through one ring channel.
    StereoDelayLine mono;
    mono.setLength (2);
    juce::AudioBuffer<float> single (1, 4);
    for (int i = 0; i < 4; ++i)
        single.setSample (0, i, (float) (i + 1));
    mono.process (single);
    EXPECT_EQ (single.getSample (0, 1), 0.0f);
    EXPECT_EQ (single.getSample (0, 2), 1.0f);
    EXPECT_EQ (single.getSample (0, 3), 2.0f);

    // Length 0 is off.
    StereoDelayLine off;
    juce::AudioBuffer<float> untouched (2, 1);
    untouched.setSample (0, 0, 5.0f);
    off.process (untouched);
    EXPECT_EQ (untouched.getSample (0, 0), 5.0f);
}

TEST (StereoDelayLine, AStreamInBlocksOfAnyLengthComesOutDelayedByTheLength)
{
    // Blocks shorter and longer than the line, ending on and off its wrap.
    struct Case { int length; std::vector<int> blocks; };
    // 512 in blocks of 512 ends each block on the wrap; 6143 is one short of 12 blocks, so the
    // wrap drifts against the block edges; 64 frames go round a line of 7 several times in one
    // call.
    const Case cases[] = { { 512, { 512 } }, { 6143, { 512 } }, { 100, { 37, 512, 1, 99 } }, { 7, { 64, 3 } } };

    for (const auto& c : cases)
    {
        StereoDelayLine line;
        line.setLength (c.length);
        const int total = 3 * c.length + 1000;
        // Opposite signs expose exchanged channels. The values stay below 20000, which a float
        // holds exactly, so the comparison can be exact.
        const auto input = [] (int channel, int i) { return (float) (channel == 0 ? i + 1 : -(i + 1)); };

        for (int done = 0, b = 0; done < total; ++b)
        {
            // The last block is cut to what remains: at length 100 the total is 1300, two rounds
            // of 37 + 512 + 1 + 99 reach 1298, and the next 37 becomes 2.
            const int n = std::min (c.blocks[(size_t) b % c.blocks.size()], total - done);
            juce::AudioBuffer<float> block (2, n);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, input (ch, done + i));

            line.process (block);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (block.getSample (ch, i), done + i < c.length ? 0.0f : input (ch, done + i - c.length))
                        << "length " << c.length << ", sample " << done + i;

            done += n;
        }
    }
}

TEST (DeZipper, CoefficientFollowsSpeedAndRateAndStaysStable)
{
    DeZipper lag;
    EXPECT_EQ (lag.getCoefficient(), 0.0);
    EXPECT_EQ (lag.getComplement(), 1.0);

    lag.getSpeed().setValue (nullptr, {}, true, 0.5);
    EXPECT_DOUBLE_EQ (lag.getCoefficient(), 0.5);
    EXPECT_DOUBLE_EQ (lag.getComplement(), 0.5);

    lag.setSampleRate (96000.0);
    // The expected figure is 0.5 * 44100 / 96000.
    EXPECT_DOUBLE_EQ (lag.getCoefficient(), 0.2296875);

    // At full speed and low rates that same ratio would pass 1 (44100 / 8000 is about 5.5), so the
    // loop checks that the coefficient is held below it.
    lag.getSpeed().setValue (nullptr, {}, true, 1.0);
    for (double rate = 8000.0; rate <= 768000.0; rate *= 1.5)
    {
        lag.setSampleRate (rate);
        EXPECT_GE (lag.getCoefficient(), 0.0);
        EXPECT_LT (lag.getCoefficient(), 1.0) << rate;
    }

    // Values that are not numbers (from a host or a file) never make the lag hold
    // one: the speed keeps its value, and a rate that is not a number smooths nothing.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double before = lag.getCoefficient();
    lag.getSpeed().setValue (nullptr, {}, true, nan);
    EXPECT_EQ (lag.getCoefficient(), before);

    lag.setSampleRate (nan);
    EXPECT_EQ (lag.getCoefficient(), 0.0);
    EXPECT_EQ (lag.getComplement(), 1.0);
}

} // namespace stereo_buffers_test
