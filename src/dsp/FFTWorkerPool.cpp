#include "dsp/FFTWorkerPool.h"
#include "dsp/LinearPhaseEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace
{
std::atomic<int> poolThreads { 0 };
std::atomic<int> workerDelayMs { 0 }, workerStallMs { 0 };

/** How often the watching worker looks for jobs while they come, and while none came for
    a second: a job waits up to half a hop for a worker (at least some 5 ms at the largest
    rates and the smallest size the workers take). */
constexpr int busyLookMs = 2;
constexpr int quietLookMs = 100;
constexpr std::chrono::seconds busyTime { 1 };
} // namespace

/** A worker keeps its own scratch for each size of engine it has computed jobs of: made
    on its own thread, as the first job of a size comes. */
class FFTWorkerPool::Worker : public juce::Thread
{
public:
    explicit Worker (FFTWorkerPool& p) : juce::Thread ("fft"), pool (p) {}
    ~Worker() override { stopThread (-1); }

    void start()
    {
        // Realtime, so that the message thread and the editor never hold a hop up, but
        // at the lowest realtime priority: a worker must never take the audio thread's
        // core from it. Realtime scheduling needs a privilege the process may not have.
        juce::Thread::RealtimeOptions options;
        options.priority = 0;

        if (! startRealtimeThread (options))
            startThread (juce::Thread::Priority::highest);
    }

    void run() override
    {
        const juce::ScopedNoDenormals noDenormals;

        while (! pool.exiting.load())
        {
            if (! pool.watching.exchange (true))
            {
                watch();
                continue;
            }

            pool.wakeOne.wait (quietLookMs);

            if (! pool.exiting.load())
                computeQueued();
        }
    }

private:
    /** Looks for jobs; wakes another worker for those it finds (a pool of one thread
        computes them itself). Sleeps while no engine is enlisted. */
    void watch()
    {
        using Clock = std::chrono::steady_clock;
        auto lastFound = Clock::now() - busyTime;

        while (! pool.exiting.load())
        {
            bool enlisted = false;

            {
                const std::lock_guard<std::mutex> guard (pool.lock);
                enlisted = ! pool.engines.empty();
            }

            if (! enlisted)
            {
                pool.engineEnlisted.wait (-1);
                continue;
            }

            const bool busy = Clock::now() - lastFound < busyTime;
            juce::Thread::sleep (busy ? busyLookMs : quietLookMs);

            if (! pool.anyQueued())
                continue;

            lastFound = Clock::now();

            if (pool.threads.size() > 1)
                pool.wakeOne.signal();
            else
                computeQueued();
        }

        pool.watching.store (false);
    }

    void computeQueued()
    {
        if (const int delay = workerDelayMs.load(); delay > 0)
            juce::Thread::sleep (delay);

        for (;;)
        {
            const auto engine = pool.nextWithQueuedJob();

            if (engine == nullptr)
            {
                dropUnusedScratch();
                return;
            }

            if (pool.anyQueued())
                pool.wakeOne.signal();

            if (const int stall = workerStallMs.load(); stall > 0)
                juce::Thread::sleep (stall);

            engine->computeQueuedJob (scratchFor (engine->order));
        }
    }

    /** The scratch of sizes no engine enlisted runs goes (at 2^19 frames it is over
        a hundred megabytes a worker). */
    void dropUnusedScratch()
    {
        if (scratch.empty())
            return;

        std::vector<int> running;

        {
            const std::lock_guard<std::mutex> guard (pool.lock);

            for (const auto& e : pool.engines)
                running.push_back (e->order);
        }

        for (auto it = scratch.begin(); it != scratch.end();)
            it = std::find (running.begin(), running.end(), it->first) == running.end() ? scratch.erase (it) : std::next (it);
    }

    LinearPhaseEngine::Scratch& scratchFor (int order)
    {
        auto& s = scratch[order];

        if (s == nullptr)
            s = std::make_unique<LinearPhaseEngine::Scratch> (order, SharedKernelDesigner::forOrder (order));

        return *s;
    }

    FFTWorkerPool& pool;
    std::map<int, std::unique_ptr<LinearPhaseEngine::Scratch>> scratch;
};

//==============================================================================
FFTWorkerPool::FFTWorkerPool()
{
    const int count = juce::jlimit (1, maxThreads, juce::SystemStats::getNumCpus() - 1);

    for (int i = 0; i < count; ++i)
        threads.push_back (std::make_unique<Worker> (*this));

    for (auto& t : threads)
        t->start();

    poolThreads.store (count);
}

FFTWorkerPool::~FFTWorkerPool()
{
    exiting.store (true);
    engineEnlisted.signal();

    for (size_t i = 0; i < threads.size(); ++i)
        wakeOne.signal();

    for (auto& t : threads)
        t->signalThreadShouldExit();

    threads.clear();
    poolThreads.store (0);
}

void FFTWorkerPool::enlist (std::shared_ptr<LinearPhaseEngine> engine)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        engines.push_back (std::move (engine));
    }

    engineEnlisted.signal();
}

void FFTWorkerPool::withdraw (const LinearPhaseEngine* engine)
{
    const std::lock_guard<std::mutex> guard (lock);
    engines.erase (std::remove_if (engines.begin(), engines.end(), [engine] (auto& e) { return e.get() == engine; }), engines.end());
}

bool FFTWorkerPool::anyQueued()
{
    const std::lock_guard<std::mutex> guard (lock);

    return std::any_of (engines.begin(), engines.end(), [] (const auto& e) { return e->hasQueuedJob(); });
}

std::shared_ptr<LinearPhaseEngine> FFTWorkerPool::nextWithQueuedJob()
{
    const std::lock_guard<std::mutex> guard (lock);

    for (size_t i = 0; i < engines.size(); ++i)
    {
        const size_t at = (nextEngine + i) % engines.size();

        if (engines[at]->hasQueuedJob())
        {
            nextEngine = at + 1;
            return engines[at];
        }
    }

    return nullptr;
}

int FFTWorkerPool::getThreadCount() noexcept
{
    return poolThreads.load();
}

void FFTWorkerPool::setWorkerDelayForTesting (int milliseconds) noexcept
{
    workerDelayMs.store (juce::jmax (0, milliseconds));
}

void FFTWorkerPool::setWorkerStallForTesting (int milliseconds) noexcept
{
    workerStallMs.store (juce::jmax (0, milliseconds));
}
