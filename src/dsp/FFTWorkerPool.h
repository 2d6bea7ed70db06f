#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "dsp/LinearPhaseEngine.h"

/** The process's "fft" worker threads, shared by every linear-phase engine: they design
    the kernels the engines' blocks ask for, give back the room of those no block will
    read again, and compute the jobs of the engines too large for the audio thread. One
    per core but one (at least one, at most eight). Made with the first engine enlisted
    and gone with the last (SharedResourcePointer); the workers are stopped at exit too,
    whatever engines remain enlisted.

    The audio thread only marks a job queued or a kernel's design asked for (atomic
    stores): it wakes nobody and makes no system call. One worker watches the enlisted
    engines instead, looking every 2 ms while jobs come, at least every sixteenth of a
    hop while engines run blocks (1 to 10 ms), and waking another worker from its own
    thread for each job or engine with designs it finds (each woken worker wakes one more
    while work remains), so that one engine's designs never wait behind another's while a
    worker is free; a second after the last job and the last block it looks every
    100 ms, and while no engine is enlisted it sleeps until one is. The kernels asked for
    are designed before the jobs that wait. A job no worker has taken when it is due,
    the audio thread computes itself. A worker holds a share of the engine it works for,
    so an engine is never deleted under it. */
class FFTWorkerPool
{
public:
    FFTWorkerPool();
    ~FFTWorkerPool();

    /** Not on the audio thread. */
    void enlist (std::shared_ptr<LinearPhaseEngine> engine);

    /** Afterwards no worker takes a job of the engine (one in hand is finished). */
    void withdraw (const LinearPhaseEngine* engine);

    /** The workers of the pool alive (0 once they are stopped at exit, or while the
        process exits). */
    static int getThreadCount() noexcept;

    /** Bytes of the scratch of a size the workers keep between jobs (one a job of the size
        that ran at once with others of it, whichever worker computed it), for tests. */
    size_t getScratchBytes (int order);

    /** Test seam: every worker sleeps this long before it takes a job, or holds a job it
        has taken this much longer (0: none). */
    static void setWorkerDelayForTesting (int milliseconds) noexcept;
    static void setWorkerStallForTesting (int milliseconds) noexcept;

    /** Test seam: while held, no worker designs a kernel or gives room back (a design
        under way ends), as when the designers are late. */
    static void holdDesignsForTesting (bool held) noexcept;

    /** Test seam: while held, no worker takes a job (one in hand is finished), so that
        every job falling due meanwhile is the audio thread's, as when the workers are
        late, whatever the machine's pace. */
    static void holdJobsForTesting (bool held) noexcept;

    /** Test seam: while held, a worker that has taken a job keeps it in hand before it
        computes it (designing what is asked for meanwhile), as when the machine holds a
        worker up mid-job: the audio thread computes that job beside it, and the next
        job of its slot as soon as it is handed over, a hop or more before its frames
        come out. */
    static void holdTakenJobsForTesting (bool held) noexcept;

    static constexpr int maxThreads = 8;

private:
    class Worker;
    struct ExitStop;

    /** Ends the workers once each has finished the job in hand (under the live pool's lock). */
    void stopWorkers();

    /** Whether an engine has a job queued or designs asked for. */
    bool anyWork();

    /** Whether the engine has designs a worker may take now, or room to give back. */
    static bool hasDesignWork (const LinearPhaseEngine& engine) noexcept;

    /** A scratch of the size for one job, spare or made now; given back after the job. */
    std::unique_ptr<LinearPhaseEngine::Scratch> takeScratch (int order);
    void giveBack (std::unique_ptr<LinearPhaseEngine::Scratch> scratch);

    /** Spare scratch of sizes no engine enlisted runs goes. */
    void dropUnusedScratch();

    /** The engine of a queued job, held while the worker computes it, or null. */
    std::shared_ptr<LinearPhaseEngine> nextWithQueuedJob();

    /** An engine with design work, held while the worker does it. */
    std::shared_ptr<LinearPhaseEngine> nextWithDesignWork();

    std::mutex lock; // the lists of engines and spare scratch: workers and configuration threads only
    std::vector<std::shared_ptr<LinearPhaseEngine>> engines;
    std::vector<std::unique_ptr<LinearPhaseEngine::Scratch>> spareScratch;
    size_t nextEngine = 0, nextDesigns = 0;
    std::atomic<bool> exiting { false }, watching { false };
    juce::WaitableEvent wakeOne, engineEnlisted;
    int workerCount = 0; // set before the workers start, read by them
    std::vector<std::unique_ptr<Worker>> threads;
};
