// The designer thread of drawn kernel responses: a band's newer job takes the place of
// one not started (values superseded before their design are never designed), one key's
// jobs start a minimum interval apart, and nothing is queued while no view holds it.

#include "eq/DrawnResponseDesigner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace drawn_response_designer_test
{
namespace
{
using Clock = std::chrono::steady_clock;

/** Waits until the designer has nothing queued or in hand (a minute at most). */
bool waitUntilIdle()
{
    const auto giveUp = Clock::now() + std::chrono::minutes (1);

    while (DrawnResponseDesigner::isBusy())
    {
        if (Clock::now() > giveUp)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

/** What the jobs ran: which job of which key, and when. */
struct Runs
{
    struct Run
    {
        int key, job;
        Clock::time_point at;
    };

    std::function<void()> job (int key, int index)
    {
        return [this, key, index]
        {
            const std::lock_guard<std::mutex> guard (lock);
            runs.push_back ({ key, index, Clock::now() });
        };
    }

    std::vector<Run> of (int key)
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::vector<Run> found;

        for (const auto& r : runs)
            if (r.key == key)
                found.push_back (r);

        return found;
    }

    std::mutex lock;
    std::vector<Run> runs;
};
} // namespace

TEST (DrawnResponseDesigner, ABandsNewerJobTakesThePlaceOfOneNotStartedAndNothingIsQueuedWithoutAHolder)
{
    int keys[2] {};
    Runs runs;

    EXPECT_EQ (DrawnResponseDesigner::submit (&keys[0], runs.job (0, 0)), 0u)
        << "with no view holding the designer a job was queued that no thread would run";

    const auto designer = DrawnResponseDesigner::hold();
    ASSERT_NE (designer, nullptr);
    EXPECT_EQ (DrawnResponseDesigner::hold(), designer) << "the views of one process share one designer";

    {
        const DrawnResponseDesigner::ScopedPause held;

        for (int i = 0; i < 10; ++i)
            EXPECT_NE (DrawnResponseDesigner::submit (&keys[0], runs.job (0, i)), 0u);

        DrawnResponseDesigner::submit (&keys[1], runs.job (1, 0));
    }

    ASSERT_TRUE (waitUntilIdle()) << "the designer never ran its jobs";
    const auto first = runs.of (0), second = runs.of (1);
    ASSERT_EQ (first.size(), 1u) << "a band written ten times before its design started was designed " << first.size() << " times";
    EXPECT_EQ (first[0].job, 9) << "the band's graph was designed from values a newer write had replaced";
    EXPECT_EQ (second.size(), 1u) << "another band's job was dropped with the first band's superseded ones";
}

TEST (DrawnResponseDesigner, OneBandsDesignsStartAFrameOrMoreApart)
{
    int key = 0;
    Runs runs;
    const auto designer = DrawnResponseDesigner::hold();

    DrawnResponseDesigner::submit (&key, runs.job (0, 0));
    ASSERT_TRUE (waitUntilIdle());
    DrawnResponseDesigner::submit (&key, runs.job (0, 1));
    ASSERT_TRUE (waitUntilIdle());

    const auto done = runs.of (0);
    ASSERT_EQ (done.size(), 2u);
    const auto apart = std::chrono::duration<double, std::milli> (done[1].at - done[0].at).count();
    EXPECT_GE (apart, DrawnResponseDesigner::minimumIntervalMs - 1.0)
        << "a band a host moves every block would be designed every few milliseconds: its designs started " << apart << " ms apart";
}
} // namespace drawn_response_designer_test
