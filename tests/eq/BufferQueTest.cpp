// The queue that offers the processed blocks to the analysers' readers.

#include "eq/BufferQue.h"
#include "../dsp/NoiseFill.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace buffer_que_test
{

TEST (BufferQue, CopiesBlocksOnlyWhileSomeoneReads)
{
    BufferQue queue;
    queue.prepare (64);
    SSE2Buffer first (32), second (32), read (64);
    fillNoise (first, 1);
    fillNoise (second, 2);

    const auto sameAs = [&] (const SSE2Buffer& block) {
        return read.size == block.size && std::memcmp (read.frames, block.frames, sizeof (StereoFrame) * (size_t) block.size) == 0;
    };

    // Nobody has read: nothing is copied, and the first read finds nothing...
    queue.push (first, 44100.0);
    EXPECT_FALSE (queue.hasBlocks());
    EXPECT_FALSE (queue.copyNewest (read, 32, 44100.0));

    // ...but starts the copies for the blocks that follow.
    queue.push (first, 44100.0);
    ASSERT_TRUE (queue.copyNewest (read, 32, 44100.0));
    EXPECT_TRUE (sameAs (first));

    // A reader that stops reading: copies go on for a while, then stop.
    for (int i = 0; i < BufferQue::readerBlocks; ++i)
        queue.push (first, 44100.0);

    queue.push (second, 44100.0);
    ASSERT_TRUE (queue.copyNewest (read, 32, 44100.0));
    EXPECT_TRUE (sameAs (first));

    queue.push (second, 44100.0);
    ASSERT_TRUE (queue.copyNewest (read, 32, 44100.0));
    EXPECT_TRUE (sameAs (second));
}

// One thread offers blocks whose every frame holds the block's number, two others copy
// the newest one as fast as they can, and a fourth replaces the storage now and then:
// every copy is one whole block, and each reader's blocks come in order.
TEST (BufferQue, ReadersOnOtherThreadsCopyWholeBlocksWhileTheWriterPushesAndTheStorageIsReplaced)
{
    constexpr int frames = 64;
    BufferQue queue;
    queue.prepare (frames);
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 }, backwards { 0 }, copies { 0 };

    std::thread writer ([&]
    {
        SSE2Buffer block (frames);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        // At least 20000 blocks, and on until the readers (which a busy machine may start
        // late) have copied a few hundred.
        for (int k = 1; k <= 20000 || (copies.load() < 300 && std::chrono::steady_clock::now() < until); ++k)
        {
            for (int i = 0; i < frames; ++i)
                block.frames[i] = frame::splat ((double) k);

            queue.push (block, 44100.0);

            if (k % 64 == 0)
                std::this_thread::yield();
        }

        done = true;
    });

    const auto reader = [&]
    {
        SSE2Buffer read (frames);
        double last = 0.0;

        while (! done)
        {
            if (! queue.copyNewest (read, frames, 44100.0))
                continue;

            ++copies;
            const double k = frame::left (read.frames[0]);

            for (int i = 0; i < frames; ++i)
                if (frame::left (read.frames[i]) != k || frame::right (read.frames[i]) != k)
                {
                    ++torn;
                    break;
                }

            if (k < last)
                ++backwards;

            last = k;
        }
    };

    std::thread firstReader (reader), secondReader (reader);

    std::thread preparer ([&]
    {
        for (int i = 0; ! done && i < 200; ++i)
        {
            queue.prepare (frames);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    writer.join();
    firstReader.join();
    secondReader.join();
    preparer.join();

    EXPECT_GE (copies.load(), 300);
    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (backwards.load(), 0);
}

} // namespace buffer_que_test
