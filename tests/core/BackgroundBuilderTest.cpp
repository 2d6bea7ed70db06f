#include "core/BackgroundBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace background_builder_test
{

namespace
{
using Clock = std::chrono::steady_clock;

/** Records when the builder called it; asks again after `every` ms from its own call
    while `every` is positive. */
struct TimedClient : BackgroundBuilder::Client
{
    TimedClient() { BackgroundBuilder::join (*this); }
    ~TimedClient() override { BackgroundBuilder::leave (*this); }

    void build() override
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            calls.push_back (Clock::now());
        }

        if (every > 0)
            askIn (every);
    }

    std::vector<double> msAfter (Clock::time_point start)
    {
        const std::lock_guard<std::mutex> l (lock);
        std::vector<double> ms;

        for (auto t : calls)
            ms.push_back (std::chrono::duration<double, std::milli> (t - start).count());

        return ms;
    }

    std::mutex lock;
    std::vector<Clock::time_point> calls;
    std::atomic<int> every { 0 };
};

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }
} // namespace

// A call asked for after a delay comes once, not before the delay; a sooner one replaces
// a later one; a cancelled one never comes; a call asked for now does not take the
// place of one due later. Bounds above are generous for a loaded machine.
TEST (BackgroundBuilder, TimedCallsComeOnceWhenDue)
{
    struct Case
    {
        const char* name;
        std::function<void (TimedClient&)> ask;
        std::vector<std::pair<double, double>> expected; // each call's window, ms after the asks
    };

    const Case cases[] = {
        { "after 60 ms", [] (TimedClient& c) { c.askIn (60); }, { { 59.0, 400.0 } } },
        { "60 ms, then a sooner 20 ms", [] (TimedClient& c) { c.askIn (60); c.askIn (20); }, { { 19.0, 55.0 } } },
        { "20 ms, then a later 300 ms", [] (TimedClient& c) { c.askIn (20); c.askIn (300); }, { { 19.0, 250.0 } } },
        { "cancelled", [] (TimedClient& c) { c.askIn (30); c.cancelTimedCall(); }, {} },
        { "now and after 150 ms", [] (TimedClient& c) { c.askIn (150); c.ask(); }, { { 0.0, 100.0 }, { 149.0, 600.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TimedClient client;
        const auto start = Clock::now();
        c.ask (client);
        sleepMs (700);

        const auto calls = client.msAfter (start);
        ASSERT_EQ (calls.size(), c.expected.size());

        for (size_t i = 0; i < calls.size(); ++i)
        {
            EXPECT_GE (calls[i], c.expected[i].first) << "call " << i;
            EXPECT_LE (calls[i], c.expected[i].second) << "call " << i;
        }

        EXPECT_FALSE (client.hasTimedCall());
    }
}

// A client that asks for its next call from its call is called at that pace, beside
// another that asks for nothing (which is never called), and no more once it leaves.
TEST (BackgroundBuilder, AClientAskingFromItsCallIsCalledAtItsPaceUntilItLeaves)
{
    TimedClient quiet;
    std::vector<double> calls;
    double stoppedAfterMs = 0.0;

    {
        TimedClient paced;
        paced.every = 50;
        const auto start = Clock::now();
        paced.askIn (50);
        sleepMs (560);
        paced.every = 0;
        stoppedAfterMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        calls = paced.msAfter (start);
    }

    // Ten in 560 ms at 50 ms each: fewer only where the machine held the builder up, and
    // no more than the pace allows in the time the test really slept (a busy machine may
    // wake it late), with one asked for before the pace was stopped.
    EXPECT_GE (calls.size(), 5u);
    EXPECT_LE ((double) calls.size(), std::floor (stoppedAfterMs / 50.0) + 1.0)
        << "the client was called more often than every 50 ms";

    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_GE (calls[i] - calls[i - 1], 49.0) << "call " << i;

    EXPECT_TRUE (quiet.msAfter (Clock::now()).empty());
}

namespace
{
/** Its build waits for a lock of its owner's (a scene's, say). */
struct LockingClient : BackgroundBuilder::Client
{
    explicit LockingClient (std::mutex& ownersLock) : lock (ownersLock) { BackgroundBuilder::join (*this); }
    ~LockingClient() override { BackgroundBuilder::leave (*this); }

    void build() override
    {
        building = true;
        const std::lock_guard<std::mutex> l (lock);
    }

    std::mutex& lock;
    std::atomic<bool> building { false };
};

bool waitFor (const std::atomic<bool>& flag)
{
    for (int i = 0; i < 10000 && ! flag.load(); ++i)
        sleepMs (1);

    return flag.load();
}
} // namespace

// A build waits for a lock that a thread holds while it makes a new client (a band made
// under its scene's lock), and meanwhile another thread deletes a client (an instance
// deleted on a host's thread): the new client joins, the build ends, the old one leaves.
TEST (BackgroundBuilder, AClientJoinsUnderALockABuildWaitsForWhileAnotherLeaves)
{
    std::mutex ownersLock;
    LockingClient locking (ownersLock);
    auto leaving = std::make_unique<TimedClient>();
    std::atomic<bool> locked { false }, joined { false }, left { false }, release { false };

    std::thread owner ([&]
    {
        std::unique_lock<std::mutex> l (ownersLock);
        locked = true;

        while (! release.load())
            sleepMs (1);

        {
            TimedClient joining;
            joined = true;
            l.unlock();
        }
    });

    ASSERT_TRUE (waitFor (locked));
    locking.ask();
    ASSERT_TRUE (waitFor (locking.building));

    std::thread host ([&] { leaving.reset(); left = true; });
    sleepMs (100); // the host's thread waits for the build to end
    release = true;

    if (! waitFor (joined) || ! waitFor (left))
    {
        // The threads wait for one another for good: nothing can end them.
        std::fprintf (stderr, "the join, the build and the leave wait for one another\n");
        std::fflush (stderr);
        std::_Exit (EXIT_FAILURE);
    }

    owner.join();
    host.join();
}

} // namespace background_builder_test
