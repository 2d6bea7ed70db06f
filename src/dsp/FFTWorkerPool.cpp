#include "dsp/FFTWorkerPool.h"
#include "dsp/LinearPhaseEngine.h"

#include "core/ProcessWide.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace
{
std::atomic<int> poolThreads { 0 };
std::atomic<int> workerDelayMs { 0 }, workerStallMs { 0 };
std::atomic<bool> designsHeld { false }, jobsHeld { false }, takenJobsHeld { false };

/** How often the watching worker looks for jobs while they come, and while none came for
    a second (and no engine ran blocks): a job waits up to half a hop for a worker (at
    least some 5 ms at the largest rates and the smallest size the workers take). While
    engines run blocks it looks at least every sixteenth of their hop, for the kernels
    their changes ask for (LinearPhaseEngine::designLookMs). */
constexpr int busyLookMs = 2;
constexpr int quietLookMs = 100;
constexpr std::chrono::seconds busyTime { 1 };

/** The pool alive (one at a time: the engines share it), for the exit stop. */
struct LivePool
{
    std::mutex lock;
    FFTWorkerPool* pool = nullptr;
    bool exiting = false; // the process is exiting: no worker starts again
};

LivePool& livePool()
{
    static auto& live = makeProcessWide<LivePool>();
    return live;
}
} // namespace

/** Stops the workers when the process exits (the statics are destroyed), whatever engines
    remain enlisted: a host may exit with instances alive, and a worker must neither run a
    job while what it uses goes nor be left joinable. Made with the first pool: what the
    workers use of the program's statics is made before it or never destroyed (the FFT
    plans, the designers' registry), so the stop runs first. A job in hand is finished;
    jobs queued later the audio thread computes itself, as it does any a worker is late
    with. */
struct FFTWorkerPool::ExitStop
{
    ~ExitStop()
    {
        auto& live = livePool();
        const std::lock_guard<std::mutex> guard (live.lock);
        live.exiting = true;

        if (live.pool != nullptr)
            live.pool->stopWorkers();
    }
};

/** A worker borrows a scratch of the job's size from the pool for each job it computes. */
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
        auto lastFound = Clock::now() - busyTime, lastRan = lastFound;
        int runningLookMs = quietLookMs;

        while (! pool.exiting.load())
        {
            bool enlisted = false;
            int lookMs = 0;

            {
                const std::lock_guard<std::mutex> guard (pool.lock);
                enlisted = ! pool.engines.empty();

                for (auto& e : pool.engines)
                    if (e->ranSinceLastLook())
                        lookMs = lookMs == 0 ? e->designLookMs() : juce::jmin (lookMs, e->designLookMs());
            }

            if (! enlisted)
            {
                pool.engineEnlisted.wait (-1);
                continue;
            }

            const auto now = Clock::now();

            if (lookMs > 0)
            {
                lastRan = now;
                runningLookMs = lookMs;
            }

            const bool busy = now - lastFound < busyTime, running = now - lastRan < busyTime;
            juce::Thread::sleep (busy ? busyLookMs : running ? runningLookMs : quietLookMs);

            if (! pool.anyWork())
                continue;

            lastFound = Clock::now();

            if (pool.workerCount > 1)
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
            // The kernels the blocks asked for first: the jobs that need them would
            // design them otherwise, and a job the audio thread computes itself (a worker
            // late, or a small engine's in real time) finds them designed. Another
            // worker takes another engine's meanwhile.
            if (const auto asking = pool.nextWithDesignWork())
            {
                if (pool.anyWork())
                    pool.wakeOne.signal();

                asking->designRequested();
                asking->letGoUnreachableKernels();
                continue;
            }

            const auto engine = pool.nextWithQueuedJob();

            if (engine == nullptr)
            {
                pool.dropUnusedScratch();
                return;
            }

            if (pool.anyWork())
                pool.wakeOne.signal();

            if (const int stall = workerStallMs.load(); stall > 0)
                juce::Thread::sleep (stall);

            // Several workers may look for one job: only the one that claims it takes a
            // scratch for it.
            const int slot = engine->claimQueuedJob();

            if (slot < 0)
                continue;

            while (takenJobsHeld.load() && ! juce::Thread::currentThreadShouldExit())
            {
                if (const auto asking = pool.nextWithDesignWork())
                {
                    asking->designRequested();
                    asking->letGoUnreachableKernels();
                    continue;
                }

                juce::Thread::sleep (1);
            }

            auto scratch = pool.takeScratch (engine->order);
            engine->computeClaimedJob (slot, *scratch);
            pool.giveBack (std::move (scratch));
        }
    }

    FFTWorkerPool& pool;
};

//==============================================================================
FFTWorkerPool::FFTWorkerPool()
{
    static ExitStop exitStop;
    auto& live = livePool();
    const std::lock_guard<std::mutex> guard (live.lock);

    // Made while the process exits (a builder pass that ends under the exit stop): no
    // workers, the audio thread computes the jobs.
    if (live.exiting)
        return;

    live.pool = this;
    const int count = juce::jlimit (1, maxThreads, juce::SystemStats::getNumCpus() - 1);
    workerCount = count;

    for (int i = 0; i < count; ++i)
        threads.push_back (std::make_unique<Worker> (*this));

    for (auto& t : threads)
        t->start();

    poolThreads.store (count);
}

FFTWorkerPool::~FFTWorkerPool()
{
    auto& live = livePool();
    const std::lock_guard<std::mutex> guard (live.lock);

    if (live.pool == this)
        live.pool = nullptr;

    stopWorkers();
}

void FFTWorkerPool::stopWorkers()
{
    exiting.store (true);
    engineEnlisted.signal();

    for (size_t i = 0; i < threads.size(); ++i)
        wakeOne.signal();

    for (auto& t : threads)
        t->signalThreadShouldExit();

    // Each worker ends once the job in hand is done.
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

std::unique_ptr<LinearPhaseEngine::Scratch> FFTWorkerPool::takeScratch (int order)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        auto it = std::find_if (spareScratch.begin(), spareScratch.end(), [order] (const auto& s) { return s->kernel.getOrder() == order; });

        if (it != spareScratch.end())
        {
            auto taken = std::move (*it);
            spareScratch.erase (it);
            return taken;
        }
    }

    // More jobs of the size at once than ever before: one more (allocates, on the worker).
    return std::make_unique<LinearPhaseEngine::Scratch> (order, SharedKernelDesigner::forOrder (order));
}

void FFTWorkerPool::giveBack (std::unique_ptr<LinearPhaseEngine::Scratch> scratch)
{
    const std::lock_guard<std::mutex> guard (lock);
    spareScratch.push_back (std::move (scratch));
}

void FFTWorkerPool::dropUnusedScratch()
{
    // Sizes no engine enlisted runs (at 2^19 frames a scratch is some thirty megabytes):
    // deleted here, outside the lock.
    std::vector<std::unique_ptr<LinearPhaseEngine::Scratch>> unused;

    {
        const std::lock_guard<std::mutex> guard (lock);

        for (auto it = spareScratch.begin(); it != spareScratch.end();)
        {
            const int order = (*it)->kernel.getOrder();

            if (std::none_of (engines.begin(), engines.end(), [order] (const auto& e) { return e->order == order; }))
            {
                unused.push_back (std::move (*it));
                it = spareScratch.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
}

size_t FFTWorkerPool::getScratchBytes (int order)
{
    const std::lock_guard<std::mutex> guard (lock);
    size_t total = 0;

    for (const auto& s : spareScratch)
        if (s->kernel.getOrder() == order)
            total += s->getBytes();

    return total;
}

bool FFTWorkerPool::hasDesignWork (const LinearPhaseEngine& e) noexcept
{
    return ! designsHeld.load() && e.hasWorkForDesigner();
}

bool FFTWorkerPool::anyWork()
{
    const std::lock_guard<std::mutex> guard (lock);

    const bool jobsTaken = ! jobsHeld.load();
    return std::any_of (engines.begin(), engines.end(), [jobsTaken] (const auto& e) { return (jobsTaken && e->hasQueuedJob()) || hasDesignWork (*e); });
}

std::shared_ptr<LinearPhaseEngine> FFTWorkerPool::nextWithDesignWork()
{
    const std::lock_guard<std::mutex> guard (lock);

    // From the engine after the last one served: no engine's designs wait for another's
    // while workers are free.
    for (size_t i = 0; i < engines.size(); ++i)
    {
        const size_t at = (nextDesigns + i) % engines.size();

        if (hasDesignWork (*engines[at]))
        {
            nextDesigns = at + 1;
            return engines[at];
        }
    }

    return nullptr;
}

void FFTWorkerPool::holdDesignsForTesting (bool held) noexcept
{
    designsHeld.store (held);
}

void FFTWorkerPool::holdJobsForTesting (bool held) noexcept
{
    jobsHeld.store (held);
}

void FFTWorkerPool::holdTakenJobsForTesting (bool held) noexcept
{
    takenJobsHeld.store (held);
}

std::shared_ptr<LinearPhaseEngine> FFTWorkerPool::nextWithQueuedJob()
{
    const std::lock_guard<std::mutex> guard (lock);

    if (jobsHeld.load())
        return nullptr;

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
