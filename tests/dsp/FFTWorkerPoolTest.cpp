// The "fft" workers' spare scratch: a job takes the spare of its size given back last, so
// a spare beyond what the jobs running at once need lies unused, and goes once it has
// for a while; the last given back stays while an engine of the size runs; a size no
// engine runs goes at once.

#include "dsp/FFTWorkerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace fft_worker_pool_test
{

namespace
{
using Spares = FFTWorkerPool::Spares;
using Clock = Spares::Clock;

std::unique_ptr<Spares::Scratch> scratchOf (int order)
{
    return std::make_unique<Spares::Scratch> (order, SharedKernelDesigner::forOrder (order));
}

Clock::duration seconds (double s)
{
    return std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (s));
}
} // namespace

TEST (FFTWorkerPool, ASpareNoJobNeededForAWhileGoesAndTheLastGivenBackStays)
{
    const auto t0 = Clock::now();
    const auto keep = seconds (10.0);
    const auto runs = [] (int order) { return order == 13 || order == 14; };
    Spares spares;
    std::vector<std::unique_ptr<Spares::Scratch>> dropped;

    // Two jobs of 2^13 ran at once (two spares), one of 2^14.
    auto a = scratchOf (13), b = scratchOf (13);
    const auto* first = a.get();
    const auto* second = b.get();
    spares.giveBack (std::move (a), t0);
    spares.giveBack (scratchOf (14), t0 + seconds (0.5));
    spares.giveBack (std::move (b), t0 + seconds (1.0));
    const size_t one = spares.getBytes (13) / 2, other = spares.getBytes (14);
    ASSERT_GT (one, 0u);

    // From then one job of 2^13 at a time, each a second after the one before: each takes
    // the spare given back last, and the other goes once it has lain unused for longer
    // than it is kept. The one of 2^14 is the last given back of its size: it stays.
    for (int s = 2; s <= 14; ++s)
    {
        SCOPED_TRACE (s);
        auto taken = spares.take (13);
        ASSERT_EQ (taken.get(), second);
        spares.giveBack (std::move (taken), t0 + seconds (s));
        spares.dropIdle (t0 + seconds (s), keep, runs, dropped);
        EXPECT_EQ (spares.getBytes (13), s <= 10 ? 2 * one : one);
        EXPECT_EQ (spares.getBytes (14), other);
    }

    ASSERT_EQ (dropped.size(), 1u);
    EXPECT_EQ (dropped[0].get(), first);

    // Two jobs at once again, and then every 5 s: both spares serve, both stay.
    dropped.clear();
    spares.giveBack (scratchOf (13), t0 + seconds (15.0));

    for (int s = 20; s <= 60; s += 5)
    {
        auto x = spares.take (13), y = spares.take (13);
        ASSERT_NE (x, nullptr);
        ASSERT_NE (y, nullptr);
        spares.giveBack (std::move (x), t0 + seconds (s));
        spares.giveBack (std::move (y), t0 + seconds (s));
        spares.dropIdle (t0 + seconds (s + 4.0), keep, runs, dropped);
        EXPECT_EQ (spares.getBytes (13), 2 * one) << s;
    }

    EXPECT_TRUE (dropped.empty());

    // Hours without a job: the last given back of each size stays while it is run; a
    // size no engine runs any more goes whole.
    spares.dropIdle (t0 + seconds (7200.0), keep, runs, dropped);
    EXPECT_EQ (spares.getBytes (13), one);
    EXPECT_EQ (spares.getBytes (14), other);

    spares.dropIdle (t0 + seconds (7200.0), keep, [] (int order) { return order == 14; }, dropped);
    EXPECT_EQ (spares.getBytes (13), 0u);
    EXPECT_EQ (spares.take (13), nullptr);
    EXPECT_EQ (spares.getBytes (14), other);
}

} // namespace fft_worker_pool_test
