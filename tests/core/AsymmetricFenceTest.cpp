#include "core/AsymmetricFence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The store-buffering test: each thread stores its own flag, passes its half of the
// fence and loads the other's. Without a fence between the store and the load, both
// threads find the other's flag unset now and then (each store still waits in its
// core's buffer); with the two halves, never. The rounds start together, so that the
// two stores meet often.
TEST (AsymmetricFence, OfTwoThreadsThatStoreThenLoadOneSeesTheOthersStore)
{
    constexpr int rounds = 20000;
    std::atomic<int> light { 0 }, heavy { 0 }, started { 0 }, finished { 0 };
    int lightSaw[rounds] = {}, heavySaw[rounds] = {};

    const auto waitFor = [] (const std::atomic<int>& counter, int value) {
        while (counter.load (std::memory_order_acquire) < value)
        {
        }
    };

    const auto delay = [] (int steps) {
        for (volatile int d = steps; d > 0; d = d - 1)
        {
        }
    };

    std::thread frequent ([&]
    {
        for (int r = 0; r < rounds; ++r)
        {
            started.fetch_add (1, std::memory_order_acq_rel);
            waitFor (started, 2 * r + 2);
            delay ((r * 7919) % 8);
            light.store (r + 1, std::memory_order_relaxed);
            AsymmetricFence::light();
            lightSaw[r] = heavy.load (std::memory_order_relaxed);
            finished.fetch_add (1, std::memory_order_acq_rel);
            waitFor (finished, 2 * r + 2);
        }
    });

    for (int r = 0; r < rounds; ++r)
    {
        started.fetch_add (1, std::memory_order_acq_rel);
        waitFor (started, 2 * r + 2);
        delay ((r * 104729) % 8);
        heavy.store (r + 1, std::memory_order_relaxed);
        AsymmetricFence::heavy();
        heavySaw[r] = light.load (std::memory_order_relaxed);
        finished.fetch_add (1, std::memory_order_acq_rel);
        waitFor (finished, 2 * r + 2);
    }

    frequent.join();

    int bothMissed = 0;

    for (int r = 0; r < rounds; ++r)
        if (lightSaw[r] < r + 1 && heavySaw[r] < r + 1)
            ++bothMissed;

    EXPECT_EQ (bothMissed, 0);
}
