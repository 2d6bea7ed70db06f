#include "core/AudioThreadFifo.h"
#include "support/AllocationCounter.h"
#include "support/BuilderPasses.h"
#include "support/LockCounter.h"
#include "support/MessageLoopStep.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace audio_thread_fifo_test
{

// Entries come out in the order they went in, across the end of the storage, in at most
// two runs; what finds the queue full is dropped and counted, never waited for.
TEST (AudioThreadFifo, EntriesComeOutInOrderAndAFullQueueDropsTheRest)
{
    AudioThreadFifo<int> fifo (8);
    EXPECT_EQ (fifo.getCapacity(), 8);

    int next = 0, expected = 0;

    // Rounds of 5 in and 5 out wrap around the storage of 8 (plus the free slot).
    for (int round = 0; round < 7; ++round)
    {
        EXPECT_EQ (fifo.pushRun (5, [&] (int* to, int first, int count)
        {
            for (int i = 0; i < count; ++i)
                to[i] = next + first + i;
        }), 5);
        next += 5;

        int runs = 0;
        EXPECT_EQ (fifo.drain ([&] (const int* from, int count)
        {
            ++runs;

            for (int i = 0; i < count; ++i)
                EXPECT_EQ (from[i], expected++);
        }), 5);
        EXPECT_LE (runs, 2);
    }

    // Full: eight fit, the rest is dropped.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (fifo.push (100 + i), i < 8) << i;

    EXPECT_EQ (fifo.getNumReady(), 8);
    EXPECT_EQ (fifo.getNumDropped(), 2);
    EXPECT_EQ (fifo.pushRun (3, [] (int*, int, int) {}), 0);
    EXPECT_EQ (fifo.getNumDropped(), 5);

    int value = -1;
    ASSERT_TRUE (fifo.pop (value));
    EXPECT_EQ (value, 100);
    EXPECT_EQ (fifo.drain ([] (const int*, int) {}, 3), 3);
    ASSERT_TRUE (fifo.pop (value));
    EXPECT_EQ (value, 104);

    fifo.discard();
    EXPECT_EQ (fifo.getNumReady(), 0);
    EXPECT_FALSE (fifo.pop (value));
}

// One thread pushes, another takes, at once: every entry arrives once and in order, and
// the pushing thread takes no lock, allocates nothing and posts nothing.
TEST (AudioThreadFifo, AProducerAndAConsumerOnTwoThreadsLoseNothingAndTheProducerNeverWaits)
{
    constexpr int total = 200000;
    AudioThreadFifo<int> fifo (64);
    std::atomic<int> locks { -1 }, posts { -1 }, allocations { -1 };
    std::atomic<bool> done { false };

    std::thread producer ([&]
    {
        const testsupport::LockCounter lockCounter;
        const testsupport::AllocationCounter allocationCounter;
        int sent = 0;

        while (sent < total)
        {
            // Pushed again where the queue was full: the consumer catches up.
            if (fifo.push (sent))
                ++sent;
            else
                std::this_thread::yield();
        }

        locks = lockCounter.count() + lockCounter.tries();
        posts = lockCounter.posts();
        allocations = allocationCounter.count();
        done = true;
    });

    int expected = 0;
    bool inOrder = true;

    while (! done.load() || fifo.getNumReady() > 0)
        fifo.drain ([&] (const int* from, int count)
        {
            for (int i = 0; i < count; ++i)
                inOrder = inOrder && from[i] == expected++;
        });

    producer.join();
    EXPECT_TRUE (inOrder);
    EXPECT_EQ (expected, total);
    EXPECT_EQ (posts.load(), 0);
    EXPECT_EQ (allocations.load(), 0);

    if (testsupport::LockCounter::counts())
    {
        EXPECT_EQ (locks.load(), 0);
    }
}

// With a handler, the message thread is told of entries at the builder's next pass: the
// producer itself posts nothing and makes no system call (it does not even wake the
// builder), and the handler finds every entry pushed before it ran.
TEST (AudioThreadFifo, TheHandlerRunsOnTheMessageThreadAfterTheBuildersNextPass)
{
    std::vector<int> received;
    std::atomic<bool> handlerOffMessageThread { false };
    AudioThreadFifo<int>* queue = nullptr;

    AudioThreadFifo<int> fifo (16, [&]
    {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            handlerOffMessageThread = true;

        queue->drain ([&] (const int* from, int count) { received.insert (received.end(), from, from + count); });
    });
    queue = &fifo;

    std::atomic<int> posts { -1 }, builderPosts { -1 }, locks { -1 };

    std::thread producer ([&]
    {
        const testsupport::LockCounter counter;

        for (int i = 0; i < 3; ++i)
            fifo.push (i);

        posts = counter.posts();
        builderPosts = BackgroundBuilder::getPostsFromThisThread();
        locks = counter.count() + counter.tries();
    });
    producer.join();

    EXPECT_EQ (posts.load(), 0);
    EXPECT_EQ (builderPosts.load(), 0) << "the producer woke the builder";

    if (testsupport::LockCounter::counts())
    {
        EXPECT_EQ (locks.load(), 0);
    }

    {
        const testsupport::BuilderPasses passes;
        const auto until = juce::Time::getMillisecondCounter() + 5000;

        while (received.size() < 3 && juce::Time::getMillisecondCounter() < until)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    EXPECT_EQ (received, (std::vector<int> { 0, 1, 2 }));
    EXPECT_FALSE (handlerOffMessageThread.load());

    // Once the queue is gone, a message its last pass posted runs nothing.
    {
        int calls = 0;
        auto gone = std::make_unique<AudioThreadFifo<int>> (4, [&calls] { ++calls; });
        gone->push (1);
        gone->askForLook();
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        gone.reset();

        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }

        EXPECT_EQ (calls, 0);
    }
}

} // namespace audio_thread_fifo_test
