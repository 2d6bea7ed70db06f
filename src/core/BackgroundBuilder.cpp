#include "core/BackgroundBuilder.h"

#include "core/ProcessWide.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include <semaphore.h>

namespace
{
struct Shared
{
    Shared() { sem_init (&wake, 0, 0); }
    ~Shared() { sem_destroy (&wake); }

    std::mutex lifetime;                      // a join waits for a stopping thread's end
    std::mutex registry;                      // the clients and the thread
    std::mutex building;                      // held through a pass of builds
    std::vector<BackgroundBuilder::Client*> clients;
    std::thread thread;
    sem_t wake;
    std::atomic<bool> anyAsked { false }, sleeping { false }, stopping { false };
    std::atomic<juce::int64> builds { 0 }, passesBegun { 0 }, passesEnded { 0 };
    bool exiting = false; // under registry: the process is exiting, no thread starts again
};

void stopThread (Shared& s, bool forGood);

/** Stops the builder's thread when the process exits (the static objects are destroyed),
    whatever clients remain: a host may exit with instances alive, and the thread must
    neither outlive the objects a build reaches nor be left joinable. */
struct ExitStop
{
    explicit ExitStop (Shared& s) : shared (s) {}
    ~ExitStop() { stopThread (shared, true); }
    Shared& shared;
};

Shared& shared()
{
    // Never destroyed: clients alive at exit (instances a host did not delete) still
    // name it. Made before the exit stop, so the stop runs before anything it was made
    // after is destroyed.
    static Shared& s = makeProcessWide<Shared>();
    static ExitStop exitStop (s);
    return s;
}


thread_local int postsFromThisThread = 0;

void post (Shared& s) noexcept
{
    ++postsFromThisThread;
    sem_post (&s.wake);
}

/** Ends the thread once a build under way has ended; forGood keeps it from starting
    again. Takes the lifetime lock. */
void stopThread (Shared& s, bool forGood)
{
    // A pass that listed a client that left ends first. It is waited for before the
    // lifetime lock is taken: the pass may build a client that waits for a lock held by
    // a thread that is joining another client, and a join waits for the lifetime lock.
    {
        const std::lock_guard<std::mutex> building (s.building);
    }

    const std::lock_guard<std::mutex> lifetime (s.lifetime);
    std::thread finished;

    {
        const std::lock_guard<std::mutex> registry (s.registry);
        s.exiting = s.exiting || forGood;

        if (s.thread.joinable() && (forGood || s.clients.empty()))
        {
            s.stopping.store (true);
            finished = std::move (s.thread);
            post (s);
        }
    }

    // A thread stops only without clients (or at exit), so its last passes build nothing.
    if (finished.joinable())
        finished.join();
}

/** The steady clock (CLOCK_MONOTONIC) in nanoseconds: the time base of timed calls. */
juce::int64 nowNs() noexcept
{
    return (juce::int64) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** Sleeps until a post or the steady clock's time at (nanoseconds). */
void waitUntil (Shared& s, juce::int64 at) noexcept
{
    timespec until {};
    until.tv_sec = (time_t) (at / 1000000000);
    until.tv_nsec = (long) (at % 1000000000);
    sem_clockwait (&s.wake, CLOCK_MONOTONIC, &until);
}
} // namespace

void BackgroundBuilder::Client::askAtNextPass() noexcept
{
    asked.store (true);
    shared().anyAsked.store (true);
}

void BackgroundBuilder::Client::ask() noexcept
{
    askAtNextPass();

    if (auto& s = shared(); s.sleeping.exchange (false))
        post (s);
}

void BackgroundBuilder::Client::askIn (int ms) noexcept
{
    const auto at = nowNs() + (juce::int64) juce::jmax (0, ms) * 1000000;
    auto current = due.load();

    while ((current == 0 || at < current) && ! due.compare_exchange_weak (current, at)) {}

    // A sleeping builder may wait for a later call, or for none.
    if (auto& s = shared(); s.sleeping.exchange (false))
        post (s);
}

bool BackgroundBuilder::Client::takeDueCall (juce::int64 now) noexcept
{
    auto d = due.load();
    return d != 0 && d <= now && due.compare_exchange_strong (d, 0);
}

void BackgroundBuilder::run()
{
    juce::Thread::setCurrentThreadName ("builder");
    auto& s = shared();

    for (;;)
    {
        // Sleeping is announced before the last look, so an ask after it posts.
        s.sleeping.store (true);

        if (! s.anyAsked.exchange (false))
        {
            if (s.stopping.load())
                return;

            // Asleep until asked, or until the earliest timed call.
            juce::int64 at = 0;

            {
                const std::lock_guard<std::mutex> registry (s.registry);

                for (auto* c : s.clients)
                    if (const auto d = c->due.load(); d != 0 && (at == 0 || d < at))
                        at = d;
            }

            if (at == 0)
            {
                while (sem_wait (&s.wake) != 0) {}
                continue;
            }

            if (at > nowNs())
            {
                waitUntil (s, at);
                continue;
            }
        }

        s.sleeping.store (false);
        s.passesBegun.fetch_add (1);

        // The pass's lock first, with no other held: a build under it may take a lock
        // under which another thread joins a client, which takes the registry's.
        const std::lock_guard<std::mutex> building (s.building);
        std::unique_lock<std::mutex> registry (s.registry);
        const auto clients = s.clients;
        registry.unlock();

        // A client leaves only once this pass is over, so every one listed is alive.
        const auto now = nowNs();

        for (auto* c : clients)
        {
            // Both taken: a call asked for now also serves one that is due.
            const bool asked = c->asked.exchange (false);

            if (c->takeDueCall (now) || asked)
            {
                c->build();
                s.builds.fetch_add (1);
            }
        }

        s.passesEnded.fetch_add (1);
    }
}

void BackgroundBuilder::join (Client& client)
{
    auto& s = shared();
    const std::lock_guard<std::mutex> lifetime (s.lifetime);
    const std::lock_guard<std::mutex> registry (s.registry);
    s.clients.push_back (&client);

    if (! s.thread.joinable() && ! s.exiting)
    {
        s.stopping.store (false);
        s.thread = std::thread (run);
    }

    // Asked before it joined: the builder looks once it is listed.
    if (client.asked.load())
        client.ask();
}

void BackgroundBuilder::leave (Client& client)
{
    auto& s = shared();

    {
        const std::lock_guard<std::mutex> registry (s.registry);
        s.clients.erase (std::remove (s.clients.begin(), s.clients.end(), &client), s.clients.end());
    }

    // The last client stops the thread.
    stopThread (s, false);
}

bool BackgroundBuilder::isRunning()
{
    auto& s = shared();
    const std::lock_guard<std::mutex> registry (s.registry);
    return s.thread.joinable();
}

juce::int64 BackgroundBuilder::getBuildCount() noexcept
{
    return shared().builds.load();
}

int BackgroundBuilder::getPostsFromThisThread() noexcept
{
    return postsFromThisThread;
}

void BackgroundBuilder::waitForAskedBuilds()
{
    auto& s = shared();
    const auto begun = s.passesBegun.load();

    // A pass under way may have looked at the asks before the last one came: one more.
    s.anyAsked.store (true);

    if (s.sleeping.exchange (false))
        post (s);

    while (isRunning() && s.passesEnded.load() <= begun)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}
