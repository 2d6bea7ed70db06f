#pragma once

#include "ThreadCost.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace testsupport
{
/** Threads that each run their work to the end while the message thread does its share.
    A watchdog ends the process with a report when they are not all done within the
    limit: a thread that waits for another forever cannot be joined, and the message
    thread may be one of them. */
class Workers
{
public:
    Workers() = default;
    Workers (const Workers&) = delete;
    Workers& operator= (const Workers&) = delete;

    ~Workers()
    {
        for (auto& t : threads)
            t.join();
    }

    void start (std::function<void()> work)
    {
        threads.emplace_back ([this, work = std::move (work)]
        {
            work();
            ++done;
        });
    }

    /** Runs onThisThread here and waits for the others. The limit catches a thread that
        waits for ever, not a slow one: it grows with the sanitizer's slowdown. */
    void finish (const std::function<void()>& onThisThread, std::chrono::seconds limit = std::chrono::seconds (240))
    {
        limit *= sanitizerSlowdown;
        std::atomic<bool> over { false };
        std::thread watchdog ([&]
        {
            const auto until = std::chrono::steady_clock::now() + limit;

            while (! over.load())
            {
                if (std::chrono::steady_clock::now() > until)
                {
                    std::fprintf (stderr, "threads still waiting after %d s: %d of %d workers done, message thread %s\n",
                                  (int) limit.count(), done.load(), (int) threads.size(), messageDone.load() ? "done" : "waiting");
                    std::fflush (stderr);
                    std::abort();
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        });

        onThisThread();
        messageDone = true;

        while (done.load() < (int) threads.size())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        over = true;
        watchdog.join();
    }

private:
    std::vector<std::thread> threads;
    std::atomic<int> done { 0 };
    std::atomic<bool> messageDone { false };
};
} // namespace testsupport
