#include "core/BackgroundBuilder.h"

#include <algorithm>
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
    std::atomic<juce::int64> builds { 0 };
};

Shared& shared()
{
    static Shared s;
    return s;
}

void post (Shared& s) noexcept
{
    sem_post (&s.wake);
}
} // namespace

void BackgroundBuilder::Client::ask() noexcept
{
    auto& s = shared();
    asked.store (true);
    s.anyAsked.store (true);

    if (s.sleeping.exchange (false))
        post (s);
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

            while (sem_wait (&s.wake) != 0) {}
            continue;
        }

        s.sleeping.store (false);

        std::unique_lock<std::mutex> registry (s.registry);
        const std::lock_guard<std::mutex> building (s.building);
        const auto clients = s.clients;
        registry.unlock();

        // A client leaves only once this pass is over, so every one listed is alive.
        for (auto* c : clients)
        {
            if (c->asked.exchange (false))
            {
                c->build();
                s.builds.fetch_add (1);
            }
        }
    }
}

void BackgroundBuilder::join (Client& client)
{
    auto& s = shared();
    const std::lock_guard<std::mutex> lifetime (s.lifetime);
    const std::lock_guard<std::mutex> registry (s.registry);
    s.clients.push_back (&client);

    if (! s.thread.joinable())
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
    const std::lock_guard<std::mutex> lifetime (s.lifetime);
    std::thread finished;

    {
        const std::lock_guard<std::mutex> registry (s.registry);
        s.clients.erase (std::remove (s.clients.begin(), s.clients.end(), &client), s.clients.end());

        if (s.clients.empty() && s.thread.joinable())
        {
            s.stopping.store (true);
            finished = std::move (s.thread);
            post (s);
        }
    }

    // A pass that listed the client ends first.
    {
        const std::lock_guard<std::mutex> building (s.building);
    }

    if (finished.joinable())
        finished.join();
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
