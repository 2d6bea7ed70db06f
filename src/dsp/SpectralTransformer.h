#pragma once

#include "core/HandOverSlot.h"
#include "dsp/FFTWrapper.h"
#include "dsp/SSE2Buffer.h"
#include "params/SimpleParameter.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

//==============================================================================
/** Linear-phase filtering of stereo frames by a mid/side and a left/right gain spectrum:
    a zero-phase FIR kernel of hop + 1 taps (hop = N/2, N = 2^order) run by overlap-save,
    so the filter is linear and time-invariant (no wrap-around, no block-rate
    modulation); both spectra combine into one 2x2 kernel matrix, one transform.
    A small transform (computesOnCaller) runs on the audio thread when the first frame
    of its hop is due to come out, latency 1.5 hop whatever the blocks' lengths (a hop
    that ends with a block is computed at the start of the next); a larger one runs on
    the workers, latency 3 hop - min (B, hop), B the announced host block length (0:
    unknown).

    Threads: configuration runs on the message thread, which builds a whole engine or
    kernel and hands it over by a pointer swap the audio thread picks up at its next
    block. Only an engine built during playback preparation has FFTW measure its plans
    (hundreds of ms); one built by an edit takes the plans the process has, so an edit
    stays quick. Each hop of a large transform queues a job for the shared "fft" worker
    pool; the audio thread never waits for a worker but computes a job itself when its
    result is not there in time, so the output is the filtered stream whatever the load. */
class SpectralTransformer : public ParamaterRecalculator
{
public:
    /** What fills the gain spectra: the transformer calls fill from setSource, with both
        spectra of one size M (a power of two) holding (1, 1); entry k (k = 0 .. M/2)
        is the gain at k fs / M, and the entries above M/2 mirror them. lr: left lane the
        left gain, right lane the right gain; ms: left lane the mid gain, right lane the
        side gain. */
    class Source
    {
    public:
        virtual ~Source() = default;
        virtual void fill (SSE2Buffer& lr, SSE2Buffer& ms) = 0;
    };

    /** The sizes a user chooses from ("order", at 44.1 kHz), and the largest a band's FFT
        grows to with the processing rate (x16 at 192 kHz from the default 8192). */
    static constexpr int minOrder = 10;
    static constexpr int maxOrder = 16;
    static constexpr int maxRunOrder = 19;
    static constexpr int maxPoolThreads = 8;

    /** largestOrder: the largest "order" this transformer runs (maxOrder for a size the
        user chooses, up to maxRunOrder for one derived from the processing rate). */
    explicit SpectralTransformer (int defaultOrder = 13, int largestOrder = maxOrder);
    ~SpectralTransformer() override;

    //==============================================================================
    /** Audio thread: filters the block in place and, when dry is given, delays dry by
        the same latency. Without an engine (disabled, or enabled a moment ago and not
        built yet) both stay as they are and the answer is false; while a deferred
        engine waits (see DeferredBuilds) both are silenced and the answer is true. */
    void process (SSE2Buffer& block) noexcept { process (block.frames, nullptr, block.size); }
    void process (StereoFrame* frames, int numFrames) noexcept { process (frames, nullptr, numFrames); }
    bool process (StereoFrame* frames, StereoFrame* dry, int numFrames) noexcept;

    /** Audio thread, between two process calls: forgets the stream (rings, queued
        jobs), so that the output starts again from silence. No allocation, no wait: a
        job a worker is computing is left to it and its result dropped. */
    void clearFromAudioThread() noexcept;

    /** The FFT size's log2 from "order": truncated and clamped to 10 .. the largest
        order given at construction. */
    int getOrder();

    /** The order an "order" value of v gives (as getOrder reads the parameter). */
    int orderFor (double v);

    /** N and hop of the configuration. */
    int getFFTSize() const noexcept { return 1 << configuredOrder.load(); }
    int getBlockSize() const noexcept { return getFFTSize() / 2; }

    /** 1.5 hop for jobs on the caller; else 3 hop - min (host block size, hop), and
        3 hop while the block size is unknown. */
    int getLatency() const noexcept { return latencyFor (configuredOrder.load(), hostBlockSize.load()); }
    static int latencyFor (int order, int hostBlockSize) noexcept;

    /** Whether the audio thread computes the jobs itself: for transforms of at most
        2^largestCallerOrder frames and at most maxCallerFFTPerBlock host blocks, where
        one job (two FFTs) takes a small share of the block's time and costs less than
        handing it to a worker and waking it. A block size not known yet: on the
        workers. */
    static bool computesOnCaller (int order, int hostBlockSize) noexcept;
    static constexpr int largestCallerOrder = 14;
    static constexpr int maxCallerFFTPerBlock = 64;

    void setEnabled (bool shouldBeEnabled);
    bool isEnabled() const noexcept { return enabled.load(); }

    /** A transformer that only records its settings (order, block size, enabled) and
        never processes audio builds no engine and no kernel. */
    void setRecordOnly (bool shouldOnlyRecord);

    /** The maximum number of frames per process call. */
    void setHostBlockSize (int numFrames);
    int getHostBlockSize() const noexcept { return hostBlockSize.load(); }

    /** Restarts from silence with empty rings (the kernel stays). */
    void rebuild();

    /** Enabled state, host block size and "order" at once: one engine is built for
        the three (none when nothing changes and rebuildAnyway is false). */
    void configure (bool shouldBeEnabled, int hostBlock, double orderValue, bool rebuildAnyway = false);

    /** Designs the kernel from the source's gains; the source is not kept. Designed in
        an offline block (before that block's process call), the kernel is taken from
        the call after that block's, as a builder's kernel ready by then is in real time. */
    void setSource (Source& source);

    /** A change of "order": a flat kernel until the next setSource, and a rebuild. */
    void recalculate (Parameter* changed) override;

    SimpleParameter& getOrderParameter() noexcept { return order; }

    //==============================================================================
    /** Bytes held by the running engine and the kernel (0 while disabled and flat). */
    size_t getAllocatedBytes() const;

    /** Whether an engine exists. */
    bool hasEngine() const noexcept { return engines.pin().get() != nullptr; }

    /** The threads of the process's worker pool (0 while no engine exists anywhere). */
    static int getPoolThreadCount() noexcept;

    /** The posts the audio threads of the process have made to wake a sleeping worker
        for a job (none while a worker watches for jobs), for tests. */
    static juce::int64 getWakePostsForTesting() noexcept;

    /** The magnitude a kernel of an FFT of 2^fftOrder frames really applies for a wanted
        zero-phase magnitude: designed as the kernels are (windowed to the FFT's taps,
        zeros deepened), then sampled on a grid four times as fine as the FFT. */
    class KernelResponse
    {
    public:
        /** The linear magnitude at a frequency given as a share of the rate (0 .. 1/2),
            read between the grid's points. */
        double magnitudeAt (double normalisedFrequency) const noexcept;
        int getOrder() const noexcept { return order; }

    private:
        friend class SpectralTransformer;
        int order = 0;
        std::vector<float> amplitudes; // 0 .. 1/2 of the rate, signed
    };

    /** gain (f) is the wanted magnitude at f, a share of the rate (0 .. 1/2). Allocates
        and transforms: message thread, not the audio thread. */
    static std::shared_ptr<const KernelResponse> designResponse (int fftOrder, const std::function<double (double)>& gain);

    /** Engines built, and kernels designed from a source's gains, by every transformer
        of the process so far. */
    struct BuildCounts
    {
        juce::int64 engines = 0, kernels = 0;
    };

    static BuildCounts getBuildCounts() noexcept;

    /** Jobs that the audio thread computed itself: found unstarted, found running on a
        worker (those also count as computed twice), or due in a slot a held-up worker
        still reads. */
    juce::int64 getJobsComputedByCaller() const noexcept { return jobsComputedByCaller.load(); }
    juce::int64 getJobsComputedTwice() const noexcept { return jobsComputedTwice.load(); }

    /** While one lives, the engines its thread builds measure their FFT plans: made
        where a thread prepares for playback, with no block waiting for it. Nests. */
    class PlaybackPreparation
    {
    public:
        PlaybackPreparation() noexcept;
        ~PlaybackPreparation();

        PlaybackPreparation (const PlaybackPreparation&) = delete;
        PlaybackPreparation& operator= (const PlaybackPreparation&) = delete;

    private:
        const bool outer;
    };

    /** While an active one lives, the engines and kernels its thread would build are
        built once it ends, each once, on that thread: meanwhile a transformer whose
        engine waits passes silence where it would filter (its new engine starts from
        silence anyway), with its dry frames silenced too. The engines and kernels the
        transformers drop meanwhile are freed once it ends too. A change of processing
        rate runs its exchange of the blocks' storage inside one, so that the blocks it
        keeps out wait for no engine or kernel to be made or freed. Nests: an inner one leaves the work to the
        outer. Not active: the work is done at once, as without it (an offline render,
        where the blocks wait for the exchange and must hear the same hops every time). */
    class DeferredBuilds
    {
    public:
        explicit DeferredBuilds (bool active);
        ~DeferredBuilds();

        DeferredBuilds (const DeferredBuilds&) = delete;
        DeferredBuilds& operator= (const DeferredBuilds&) = delete;

    private:
        friend class SpectralTransformer;

        struct Waiting
        {
            SpectralTransformer* transformer;
            Source* source;                 // the newest source given meanwhile, or none
            std::shared_ptr<const void> engineBefore, kernelBefore; // freed once the deferral ends
        };

        /** The thread's outermost active deferral, if any. */
        static DeferredBuilds* current() noexcept;

        /** Registers the transformer (once), with the source given, if any, and keeps
            what it runs now alive until the deferral ends: freeing an engine's storage
            is work too. */
        void add (SpectralTransformer& transformer, Source* source);
        void remove (SpectralTransformer& transformer) noexcept;

        bool owns = false;
        std::vector<Waiting> waiting;
    };

    /** Test seam: every worker of every transformer sleeps this long before it takes a
        job (0: none). */
    static void setWorkerDelayForTesting (int milliseconds) noexcept;
    static int getWorkerDelayForTesting() noexcept;

    /** Test seam: every worker holds every job it has taken this much longer (0: none),
        as a worker the system interrupts in the middle of a job. */
    static void setWorkerStallForTesting (int milliseconds) noexcept;

    /** Test seam: every kernel designed for a source and every engine built takes this
        much longer (0: none), so that a test can tell work done beside the audio thread
        from work it waits for, however busy the machine. */
    static void setBuildDelayForTesting (int milliseconds) noexcept;

private:
    struct Kernel;
    class KernelForCall;
    struct Job;
    struct Engine;
    class Executor;
    class WorkerPool;

    void publishEngine();

    /** A flat kernel until the next setSource (kept alive by a deferral of this thread). */
    void dropKernel();
    void retireEngine (std::shared_ptr<Engine> next, bool waitForReaders = false);
    std::shared_ptr<Engine> buildEngine();

    static thread_local bool preparingForPlayback;
    std::shared_ptr<Kernel> designKernel (Source* sourceOrNullForUnity);

    const int largestOrder;
    SimpleParameter order;
    juce::CriticalSection configLock;
    std::atomic<int> configuredOrder { 13 };
    std::atomic<int> hostBlockSize { 0 };
    std::atomic<bool> enabled { false };
    std::atomic<bool> engineDeferred { false };
    bool recordOnly = false;
    bool holdPublishing = false;
    HandOverSlot<Kernel> kernels;
    HandOverSlot<Kernel> heldKernels; // the kernel calls take while an offline block's newest waits
    HandOverSlot<Engine> engines;
    std::atomic<juce::int64> jobsComputedByCaller { 0 }, jobsComputedTwice { 0 };
    std::atomic<juce::int64> callsStarted { 0 }; // process calls, counted by the audio thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectralTransformer)
};
