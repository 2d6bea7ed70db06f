#pragma once

#include "dsp/LinearPhaseKernel.h"
#include "dsp/SSE2Buffer.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

class FFTWorkerPool;

/** One running configuration of a linear-phase filter: overlap-save jobs of N = 2^order
    frames each (hop = N/2 new frames a job), and the responses the stream is filtered
    with, on a timeline of the frames each takes over at.

    Time is counted in the engine's own frames: frame t is the t-th frame it was fed. The
    filtered frame m is the input around frame m through the kernel in force at m (the
    kernel is zero-phase); it comes out `latency` frames later, as does the input itself
    (the dry output). A new response takes over at the frame it was asked for,
    crossfaded from the one before over `crossfadeFrames`; frames before a change are
    filtered with the kernel before it, so the filter is exact wherever changes leave it
    alone. What is heard depends on the input, the responses and their frames alone:
    never on which thread computed a job or designed a kernel, or when.

    Job j holds the filtered frames j hop - hop/2 .. j hop + hop/2 - 1, from the input
    frames (j - 1) hop .. (j + 1) hop - 1. A small engine (computesOnCaller) computes each
    job on the audio thread when its first frame is due to come out, latency 1.5 hop; a
    larger one hands each job to the shared worker pool at its hop boundary, latency
    3 hop - min (host block, hop), and computes a job itself when no worker has delivered
    it in time.

    Kernels are a cache: the "fft" workers design the responses the blocks asked for
    ahead of their jobs (FFTWorkerPool). Offline (setRendersOffline) a job on the audio
    thread designs a kernel that is not there itself, so a render never depends on the
    designers' pace. In real time the audio thread designs nothing: an entry whose
    kernel is not there yet is heard late, from the first job that finds it, the kernel
    before it going on meanwhile (see computeJob); a job on a worker designs what it
    lacks. The cache holds only kernels a block may still read: an entry's room is made
    by a thread that may allocate (a worker) when it designs into it, and given back by
    a worker once the entry's response is older than every response the timeline, the
    jobs in flight and the design asked for ahead still name (the audio thread publishes
    the oldest), unless the audio thread holds it as the kernel it heard last. Offline,
    the audio thread designs into an entry that has room, else into its own scratch,
    which keeps the last kernel it designed.

    Built whole off the audio thread; used by one audio thread and, for its jobs, by the
    pool's workers. Allocates nothing and takes no lock once built. */
class LinearPhaseEngine : public std::enable_shared_from_this<LinearPhaseEngine>
{
public:
    struct Setup
    {
        int order = 13;
        int hostBlockSize = 0;  // the longest block at the engine's rate (0: unknown)
        double sampleRate = 44100.0;
        int bandCapacity = 16;  // the most band responses one kernel is made from

        bool operator== (const Setup& o) const noexcept
        {
            return order == o.order && hostBlockSize == o.hostBlockSize && sampleRate == o.sampleRate && bandCapacity == o.bandCapacity;
        }

        bool operator!= (const Setup& o) const noexcept { return ! operator== (o); }
    };

    explicit LinearPhaseEngine (const Setup& setup);
    ~LinearPhaseEngine();

    /** Enlists the engine with the worker pool where its jobs run there (once it is
        owned by a shared pointer); withdraw before it is let go. */
    void enlist();
    void withdraw();

    static int latencyFor (int order, int hostBlockSize) noexcept;

    /** The frames the input ring keeps: what the dry output (latency frames back, a piece
        of up to a hop at a time) and the latest job computed (its 2 hop of input, reached
        up to 3 hop back on the caller) need, as a power of two: 4 hop either way. */
    static int ringSizeFor (int order, int hostBlockSize) noexcept;
    static bool computesOnCaller (int order, int hostBlockSize) noexcept;
    static constexpr int largestCallerOrder = 14;
    static constexpr int maxCallerFFTPerBlock = 64;

    const Setup setup;
    const int order, n, hop, latency;
    const bool jobsOnCaller;
    const int crossfadeFrames;

    //==============================================================================
    // Audio thread

    /** The frames fed so far (the engine's clock). */
    juce::int64 getFramesFed() const noexcept { return framesFed; }

    /** Whether the output from now on is the filtered stream: enough input has come
        since the engine started, and the frames of every job that missed a change's
        kernel, and of the job after it, have come out (an engine about to take over
        waits for its kernels, and for the fade into the first of them to have passed).
        Counted by the frames that come out, not by the order the jobs were computed in:
        the audio thread may compute a job more than a hop ahead of its frames (its slot
        still held by a worker it was late for). */
    bool isWarm() const noexcept { return framesFed >= warmFrames + outputDelay.size && framesFed >= settledFrom; }

    /** The response in force from frame `at` on (not before any earlier change), unless
        it is the one in force already. A change close after one no job has taken yet
        replaces it. False when it cannot be held (more bands than the engine's room). */
    bool changeResponse (const ResponseSpec& response, juce::int64 at) noexcept;

    /** Whether the unity kernel alone is in force from the frame that comes out next on:
        the output is the input delayed, exactly. */
    bool isSettledAtUnity() const noexcept;

    /** Asks for the design of a response the blocks are about to take (a stage that is
        about to run with it), ahead of its change: a change to that very response then
        finds its kernel designed. */
    void designAhead (const ResponseSpec& response) noexcept;

    /** A stage starts to hear its bands through the engine: true where the response last
        asked for ahead (designAhead) needs no kernel (the unity one, or the one in
        force), or its kernel is designed (offline: designed here where it is not). That
        response is then in force from the next frame on, and stays until a later change
        finds its own kernel (a change right after it is added after it rather than taking
        its place). False, and nothing changed, where no response was asked for ahead, or
        in real time while its kernel is not there (the stage goes on with its bands in
        minimum phase). */
    bool startFromAhead() noexcept;

    /** Offline (true) a job on the audio thread designs a kernel it needs that no other
        thread has designed yet, so that what is heard never depends on the designers'
        pace. In real time (false, the default) the audio thread designs nothing: a change
        whose kernel is missing when its job runs is heard from the first job after it
        that finds the kernel, through a crossfade from that job's first frame; the kernel
        before it is heard meanwhile. Set by the audio thread before each block. */
    void setRendersOffline (bool offline) noexcept { rendersOffline = offline; }

    /** Feeds numFrames (not past the next hop boundary) and writes the frames that come
        out for them: wet the filtered stream (when wanted), dry the input (when given),
        each `latency` frames late. wet may be in itself (the frames filtered in place);
        dry is another array. */
    void process (const StereoFrame* in, StereoFrame* wet, StereoFrame* dry, int numFrames) noexcept;

    /** Forgets the stream: what was fed counts as silence from here on. */
    void clear() noexcept;

    //==============================================================================
    // Lining up with the engine before it (see SpectralTransformer)

    /** Set by the owner before the engine is offered (allocates): the engine's output,
        wet and dry, comes out `frames` later than `latency` besides, so that it lines up
        with a longer-delayed engine it takes over from. The rings start silent. */
    void setOutputDelay (int frames);
    int getOutputDelay() const noexcept { return outputDelay.size; }

    /** How late the frames come out: latency and the output delay. */
    int getDelayedLatency() const noexcept { return latency + outputDelay.size; }

    /** Set by the owner before the engine is offered (allocates): the rings through which
        the owner delays the output of the shorter-delayed engine this one takes over from
        (frames at this engine's rate), so that the two line up while they run side by
        side. The owner runs them (audio thread); they start silent. */
    void setPredecessorDelay (int frames);
    DelaySS2E& getPredecessorWetDelay() noexcept { return predecessorWet; }
    DelaySS2E& getPredecessorDryDelay() noexcept { return predecessorDry; }

    //==============================================================================
    // The workers

    /** What a thread computes jobs and designs kernels with, for one order (allocates).
        The audio thread's is the engine's own, with a designer of its own (it may not
        wait for one), whose work area holds the job's product and filtered spectra
        between designs; each worker keeps one per order, sharing the process's designer
        of the order. */
    struct Scratch
    {
        explicit Scratch (int order, std::shared_ptr<SharedKernelDesigner> shared = nullptr);
        size_t getBytes() const noexcept;

        /** The kernel of spec at the rate into kernel, with the scratch's designer. */
        void design (const ResponseSpec& spec, double sampleRate, LinearPhaseKernel& kernel) noexcept;

        /** A thread that shares the process's designer may wait and allocate: it makes
            room in the cache for a kernel it designs. */
        bool mayAllocate() const noexcept { return sharedDesigner != nullptr; }

        std::complex<double>* getProduct() noexcept { return product; }
        std::complex<double>* getFiltered() noexcept { return filtered; }

        KernelDesigner designer; // prepared when not shared
        std::shared_ptr<SharedKernelDesigner> sharedDesigner;
        LinearPhaseKernel kernel;
        ComplexBuffer spectrum;

        // What kernel holds: the response keyed `kernelKey` of the engine numbered
        // `kernelEngine` (engines are numbered in the order built, from 1).
        juce::int64 kernelEngine = 0, kernelKey = 0;

    private:
        ComplexBuffer ownProduct; // with a shared designer: the product and filtered spectra
        std::complex<double>* product = nullptr;
        std::complex<double>* filtered = nullptr;
    };

    /** A worker (or a test): designs the responses the blocks asked for into the kernel
        cache, with a designer of the process for the engine's order that no other thread
        is using, except those changed again since. Answers how many. One thread reads
        the requests at a time: another that asks meanwhile designs nothing. */
    int designRequested();

    /** Whether the blocks asked for designs not made yet (any thread). */
    bool hasRequestedDesigns() const noexcept;

    /** The same, no thread is reading them, and they are not just one change that a
        change of the next blocks may still take the place of (it waits until then). */
    bool hasRequestsToTake() const noexcept;

    /** Whether a designer has requests to take or is designing some (any thread): false
        once every change a designer may design now has its kernel. */
    bool hasDesignsDue() const noexcept { return readingRequests.load (std::memory_order_acquire) || hasRequestsToTake(); }

    /** A worker (or a test): gives back the room of the cache entries no block will read
        again (their responses older than any in use, or empty), unless another thread
        reads the requests now (it does so after its designs). Answers how many. */
    int letGoUnreachableKernels() noexcept;

    /** Whether some cache entry holds room no block will read again (any thread). */
    bool hasUnreachableKernels() const noexcept;

    /** Whether a designer has something to do now: requests to take, or room to give
        back, and no other thread reads the requests (any thread). */
    bool hasWorkForDesigner() const noexcept
    {
        return ! readingRequests.load (std::memory_order_acquire) && (hasRequestsToTake() || hasUnreachableKernels());
    }

    /** The workers' watcher: whether blocks were fed since its last look, and how often
        it looks while they come (a sixteenth of a hop, 1 to 10 ms). */
    bool ranSinceLastLook() noexcept;
    int designLookMs() const noexcept;

    /** Kernels the cache holds room for. */
    int getKernelsHeld() const noexcept { return kernelsHeld.load(); }

    /** A worker: computes a queued job with its scratch (of this engine's order); false
        when none is queued. */
    bool computeQueuedJob (Scratch& scratch) noexcept;

    /** The same in two steps, so that a worker takes a scratch only for a job it has:
        claims a queued job (its slot, or -1 when none is queued), then computes it. */
    int claimQueuedJob() noexcept;
    void computeClaimedJob (int slot, Scratch& scratch) noexcept;
    bool hasQueuedJob() const noexcept;

    size_t getBytes() const noexcept;
    juce::int64 getJobsComputedByCaller() const noexcept { return jobsComputedByCaller.load(); }

    /** Kernels the audio threads of the process's engines designed so far offline, the
        kernels they designed in real time (none: they never do), and the changes they
        heard late in real time because no kernel was there when their jobs ran (for
        tests and benchmarks). */
    static juce::int64 getKernelsDesignedByCallers() noexcept;
    static juce::int64 getKernelsDesignedInRealTime() noexcept;
    static juce::int64 getChangesHeardLate() noexcept;

    /** Engines built by the process so far. */
    static juce::int64 getBuildCount() noexcept;

    /** Test seam: every engine built takes this much longer (0: none), so that a test can
        tell work done beside the audio thread from work it would wait for. */
    static void setBuildDelayForTesting (int milliseconds) noexcept;

private:
    static constexpr int maxEntries = 16;  // the timeline
    static constexpr int jobEntries = 8;   // the entries one job's frames can meet
    // The most kernels held at once: on the audio thread the timeline names up to seven
    // (the base of the next job, and a change a quarter of a hop apart over the hop and a
    // half until its end), so a design for the newest always finds room.
    static constexpr int cacheSize = 8;
    static constexpr int numRequests = 8;
    // Job j is handed over at frame (j + 1) hop and its first frame comes out at
    // (j + 2.5) hop - min (host block, hop) at the latest: two are in flight at once.
    static constexpr int numJobSlots = 2;

    /** A response in force from a frame on; key 0 (spec -1): the unity kernel. */
    struct Entry
    {
        juce::int64 at = 0;
        juce::int64 key = 0;
        int spec = -1;
    };

    /** The responses of the entries a job meets, and where they are: the timeline's
        spec pool (on the caller) or the job's own copies (on the workers). */
    struct EntryList
    {
        const Entry* entries;
        int count;
        const ResponseSpec* specs;
    };

    enum CacheState : int
    {
        cacheEmpty,
        cacheDesigning,
        cacheReady
    };

    /** The kernel and `held` change only while the entry is claimed (cacheDesigning). */
    struct CachedKernel
    {
        LinearPhaseKernel kernel; // room only while held
        std::atomic<juce::int64> key { 0 };
        std::atomic<int> state { cacheEmpty };
        std::atomic<int> pins { 0 };
        std::atomic<bool> held { false };
    };

    /** A kernel a job uses: a pinned cache entry, or the scratch's. */
    struct KernelUse
    {
        const LinearPhaseKernel* kernel = nullptr;
        int pinned = -1;
    };

    /** The spec is read only by the one thread reading the requests, and written only
        once it has read past it; key and frame are read by any thread that asks whether
        there are requests to take (atomics, as the audio thread may write them meanwhile). */
    struct Request
    {
        std::atomic<juce::int64> key { 0 };
        std::atomic<juce::int64> at { -1 };   // the change's frame (-1: a design asked for ahead)
        std::atomic<juce::int64> replaces { 0 }; // the key of the change this one took the place of
        ResponseSpec spec;
    };

    enum JobState : int
    {
        jobFree,
        jobQueued,
        jobRunning,
        jobDone,
        jobAbandoned // a worker still runs it; the audio thread computed it itself
    };

    struct Job
    {
        ComplexBuffer input;  // N frames
        ComplexBuffer output; // hop frames
        std::array<Entry, jobEntries> entries;
        std::array<ResponseSpec, jobEntries> specs;
        int numEntries = 0;
        juce::int64 id = -1;
        std::atomic<int> state { jobFree };
    };

    /** Filtered frames of job `id` into out from input (N frames, oldest first). Where
        the thread may not design (the audio thread in real time), an entry whose kernel
        is not there is not heard: the one before it goes on (for the first entry, the
        kernel the audio thread heard last, or the unity one before any). Answers those
        entries (bit e for entry e). */
    juce::uint32 computeJob (juce::int64 id, const std::complex<double>* input, EntryList entries,
                             std::complex<double>* out, Scratch& scratch, bool mayDesign) noexcept;

    /** The kernel of a response: cached, or designed now where the thread may (into a
        cache entry this thread claims, else into the scratch); no kernel otherwise. */
    KernelUse acquireKernel (juce::int64 key, const ResponseSpec& spec, Scratch& scratch, bool mayDesign) noexcept;

    /** Whether the cache holds the key's kernel, designed (any thread). */
    bool isDesigned (juce::int64 key) noexcept;
    void releaseKernel (const KernelUse& use) noexcept;

    /** Audio thread: the kernel it heard last, held (pinned) so that a job that lacks
        its first kernel goes on with it; no kernel for the unity one. */
    void holdHeard (juce::int64 key) noexcept;
    KernelUse heardKernel() const noexcept;

    /** Audio thread: job id, heard (the entries it missed in missed), ended with the
        kernel of its last entry heard. */
    void hearJob (juce::int64 id, const Entry* entries, int count, juce::uint32 missed) noexcept;

    /** Audio thread: the entries a job on it could not hear give way. One that a later
        entry of the job took over from goes; the last, unless an entry takes over at the
        job's end, takes over at the next job's first frame instead (asked for again). */
    void deferMissed (juce::int64 id, int base, int count, juce::uint32 missed) noexcept;
    void removeEntry (int index) noexcept;
    bool pin (int index, juce::int64 key) noexcept;

    /** An entry claimed for the key's design: an empty one with room (or without, given
        room here where the thread may allocate), else one no block will read again. */
    int claimForDesign (juce::int64 key, bool mayAllocate) noexcept;

    /** Whether entry `index`, in that state with that key, is room no block will read
        again: empty, older than the oldest key in use, or a kernel an entry before it
        holds too (two threads designed it at once). */
    bool isUnreachable (int index, int state, juce::int64 key, juce::int64 oldest) const noexcept;
    int letGoUnreachable() noexcept;

    /** Audio thread: the oldest key the timeline and the jobs in flight name. */
    void publishOldestKeyInUse() noexcept;

    /** The entries job `id` meets: the newest fully in force at its first frame, then
        those that take over within it (at most jobEntries). base: the timeline's index
        of the first. */
    int entriesForJob (juce::int64 id, Entry* into, int* base = nullptr) const noexcept;
    juce::int64 jobStart (juce::int64 id) const noexcept { return id * hop - hop / 2; }

    /** A change within this many frames of the last one, which no job has taken yet,
        takes its place (see changeResponse). */
    juce::int64 changeSpacing() const noexcept { return hop / 4; }

    int takeSpec() noexcept;
    void releaseEntriesBefore (juce::int64 frame) noexcept;
    /** Asks for a design, where the requests have room; else it is asked for again at
        a later block (unasked). */
    void request (juce::int64 key, const ResponseSpec& spec, juce::int64 at, juce::int64 replaces = 0) noexcept;
    void askAgainIfUnasked() noexcept;

    /** Whether the request (its key and frame) is of a change that a change of the next
        blocks may still take the place of. */
    bool mayBeReplaced (juce::int64 key, juce::int64 at) const noexcept;
    bool responseIs (const Entry& entry, const ResponseSpec& response) const noexcept;

    void copyInput (juce::int64 id, std::complex<double>* into) const noexcept;

    /** Audio thread: job id's input (N frames, oldest first), for a job it computes now. */
    const std::complex<double>* inputOnCaller (juce::int64 id) noexcept;
    void handOver (juce::int64 id) noexcept;
    void computeOnCaller (juce::int64 id, std::complex<double>* into) noexcept;
    void collect (juce::int64 id) noexcept;
    void finishClaimed (Job& job) noexcept;

    const juce::int64 serial; // the engine's number, from 1 in the order built
    const int ringSize;
    const juce::int64 warmFrames;
    ComplexBuffer inputRing;  // frames by number, modulo its size (ringSizeFor)
    ComplexBuffer outputRing; // two hops: job j's frames in hop j mod 2
    ComplexBuffer callerInput;
    Scratch callerScratch;
    DelaySS2E outputDelay, outputDryDelay, predecessorWet, predecessorDry;
    ComplexFFT fft;

    // The timeline (the audio thread's).
    std::array<Entry, maxEntries> timeline;
    int numEntries = 0;
    std::array<ResponseSpec, maxEntries + 1> specPool;
    std::array<bool, maxEntries + 1> specUsed {};
    juce::int64 nextKey = 1;
    juce::int64 lockedUpTo = 0; // filtered frames before this are in computed or handed-over jobs
    juce::int64 unasked = 0;    // a key whose design the requests had no room for
    bool rendersOffline = false; // a job on the audio thread designs what it lacks
    ResponseSpec aheadSpec;     // the design asked for ahead of its change (key aheadKey)
    juce::int64 aheadKey = 0;
    bool aheadInForce = false;  // the response last asked for ahead needs no kernel
    int heardPin = -1;          // the cache entry pinned as the kernel heard last (key heardKey)
    juce::int64 heardKey = 0;
    juce::int64 settledFrom = 0; // the frame fed from which no job that missed a kernel, nor the one after it, comes out

    std::array<CachedKernel, cacheSize> cache;
    std::atomic<int> kernelsHeld { 0 };
    std::atomic<juce::int64> oldestKeyInUse { 1 }; // no block reads a kernel of an older key again
    std::array<Request, numRequests> requests;
    std::atomic<int> requestsWritten { 0 }, requestsRead { 0 };
    std::atomic<bool> readingRequests { false };
    std::atomic<juce::int64> framesFedShared { 0 }; // framesFed, for the designers
    std::atomic<juce::int64> framesSeenByLook { 0 }; // framesFedShared at the watcher's last look
    std::shared_ptr<SharedKernelDesigner> requestsDesigner; // of the thread reading the requests

    std::array<Job, numJobSlots> jobs;
    std::array<ComplexBuffer, numJobSlots> computedHere; // jobs computed at once beside a held slot
    std::array<juce::int64, numJobSlots> computedHereId;
    std::unique_ptr<juce::SharedResourcePointer<FFTWorkerPool>> pool; // while enlisted

    juce::int64 framesFed = 0;
    juce::int64 jobsHandedOver = 0; // workers: the next job to hand over
    juce::int64 jobsCollected = 0;  // the next job whose frames go to the output ring
    std::atomic<juce::int64> jobsComputedByCaller { 0 };

    JUCE_DECLARE_NON_COPYABLE (LinearPhaseEngine)
};
