#pragma once

#include "dsp/FFTWrapper.h"
#include "dsp/SSE2Buffer.h"
#include "params/SimpleParameter.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class SpectralTransformer;

/** One worker of a SpectralTransformer: a thread named "fft" that transforms the blocks
    handed to it (forward FFT, the owner's gains, inverse FFT, rescale).

    Hand-over and collection are exact: a job is identified by its number; the audio
    thread hands job j over only while the worker is idle, and collects it only once the
    worker has marked job j finished, waiting at most a given time. The worker runs with
    denormals flushed to zero.
*/
class FFTRenderer : public juce::Thread
{
public:
    explicit FFTRenderer (SpectralTransformer& owner);

    /** Stops the thread (waits for it). */
    ~FFTRenderer() override;

    /** Tells the thread to exit and waits, without a time-out, until it has. The caller
        must not hold the owner's filter lock, which a running job needs to finish. */
    void stop();

    /** With the thread stopped: sizes the buffers for 2^order frames (and the FFT for that
        size), clears them and forgets every job. */
    void prepare (int order);

    /** Starts the thread at the highest priority the system grants (realtime priority 10
        when allowed, else the highest normal one). */
    void start();

    /** Audio thread: copies the newest N frames of the ring (oldest first) and hands them
        over as job number jobId. False, and nothing handed over, while the worker is
        still busy with an earlier job. */
    bool handOver (const DelaySS2E& ring, juce::int64 jobId) noexcept;

    /** Audio thread: waits at most timeoutMs for job jobId. True when its result is in
        getOutput(); false when the job was never handed over or is not done in time. */
    bool collect (juce::int64 jobId, int timeoutMs) noexcept;

    const SSE2Buffer& getOutput() const noexcept { return timeOut; }

    /** The job itself, run on the calling thread: timeIn -> timeOut through the owner's
        gains. The worker calls it; it is public so that its cost can be measured. */
    void render() noexcept;

    SSE2Buffer& getInput() noexcept { return timeIn; }

    void run() override;

private:
    SpectralTransformer& owner;

    std::mutex lock;
    std::condition_variable wake, done;
    juce::int64 assignedJob = -1, finishedJob = -1;
    bool exitRequested = false;

    FFTWrapper fft;
    SSE2Buffer timeIn, spectrum, timeOut;
    int order = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTRenderer)
};

//==============================================================================
/** Linear-phase filtering of a stream of stereo frames by a mid/side and a left/right
    gain spectrum.

    The stream is cut into blocks of N = 2^order frames overlapping by half (hop = N/2);
    every hop a block goes to one of two worker threads, which transforms it, multiplies
    entry i of the spectrum first by the mid/side gains and then by the left/right gains,
    and transforms it back. The blocks are joined with a linear crossfade over their first
    hop (no other window). Real gains add no phase: the output is the filtered input
    delayed by getLatency() frames, for any pattern of block lengths.

    Latency: a block is collected one hop after it is handed over, so that the worker has
    a hop of time, minus the host block length B announced with setHostBlockSize:
    3 * hop - B. B is counted up to one hop (longer blocks give 2 * hop, the shortest delay
    the overlap allows); 0 (unknown) gives 3 * hop.

    Threads: process() on the audio thread; configuration (setEnabled, setHostBlockSize,
    rebuild, setSource, changes of "order") on any other thread. Lock order: processLock,
    then filterLock, then a worker's own lock. A rebuild holds processLock, stops the
    workers for certain (they never take processLock), then rebuilds under filterLock.
*/
class SpectralTransformer : public ParamaterRecalculator,
                            public DelaySS2E::ConstantBlockListener
{
public:
    /** What fills the gain spectra: the transformer calls fill from setSource, with both
        spectra holding N entries of (1, 1). Entry i multiplies entry i of the FFT output
        (entries 0 .. N/2 real parts of bins 0 .. N/2, N/2 + k the negated imaginary part
        of bin k): a zero-phase response gives both entries of a bin the same gain.
        lr: left lane the left gain, right lane the right gain; ms: left lane the mid
        gain, right lane the side gain. */
    class Source
    {
    public:
        virtual ~Source() = default;
        virtual void fill (SSE2Buffer& lr, SSE2Buffer& ms) = 0;
    };

    static constexpr int minOrder = 10;
    static constexpr int maxOrder = 16;
    static constexpr int numRenderers = 2;
    static constexpr int defaultWorkerTimeoutMs = 100;

    explicit SpectralTransformer (int defaultOrder = 13);
    ~SpectralTransformer() override;

    //==============================================================================
    /** Filters the block in place; leaves it untouched while disabled. */
    void process (SSE2Buffer& block) noexcept { process (block.frames, block.size); }
    void process (StereoFrame* frames, int numFrames) noexcept;

    /** The FFT size's log2 from "order": truncated and clamped to 10 .. 16 on every read
        (a stored value may lie outside), so a size beyond the FFT service is never asked. */
    int getOrder();

    /** N and hop of the running configuration (set by the last rebuild). */
    int getFFTSize() const noexcept { return preparedSize.load(); }
    int getBlockSize() override { return preparedSize.load() / 2; }

    /** 3 * hop - min (host block size, hop); 3 * hop while the block size is unknown. */
    int getLatency() const noexcept;

    void setEnabled (bool shouldBeEnabled);
    bool isEnabled() const noexcept { return enabled.load(); }

    /** The maximum number of frames per process call. */
    void setHostBlockSize (int numFrames);
    int getHostBlockSize() const noexcept { return hostBlockSize.load(); }

    /** Restarts from silence: rings, workers and hand-over reset; the gains stay. */
    void rebuild();

    /** Resets the gains to 1 and lets the source fill them; the source is not kept. */
    void setSource (Source& source);

    /** A change of "order": gains back to 1 (until the next setSource), then a rebuild. */
    void recalculate (Parameter* changed) override;

    /** Hand-over of the ring's newest N frames at a hop boundary (from the ring writer). */
    void processBlock (const DelaySS2E& ring) override;

    SimpleParameter& getOrderParameter() noexcept { return order; }
    juce::CriticalSection& getFilterLock() noexcept { return filterLock; }

    /** How long the audio thread waits for a worker before it falls back to the delayed
        unfiltered block; and how many blocks fell back so far. */
    void setWorkerTimeout (int milliseconds) noexcept { workerTimeoutMs.store (juce::jmax (0, milliseconds)); }
    int getWorkerTimeout() const noexcept { return workerTimeoutMs.load(); }
    int getMissedBlocks() const noexcept { return missedBlocks.load(); }

    FFTRenderer& getRenderer (int index) noexcept { return *renderers[(size_t) index]; }

    /** Worker side: multiplies the spectrum by the gains, under filterLock. */
    void applyGains (SSE2Buffer& spectrum) noexcept;

private:
    void reconfigure (bool resetGains);
    void resetGains (int numEntries);
    void collectNextJob() noexcept;
    int computeLatency (int hop) const noexcept;

    SimpleParameter order;
    juce::CriticalSection processLock;
    juce::CriticalSection filterLock;
    std::atomic<int> hostBlockSize { 0 };
    std::atomic<bool> enabled { false };
    SSE2Buffer msSpectrum, lrSpectrum;
    DelaySS2E inputRing;  // 2 N frames of input, indexed by frame number
    DelaySS2E outputRing; // N frames of filtered output, indexed by frame number
    std::array<std::unique_ptr<FFTRenderer>, numRenderers> renderers;

    // The running configuration and the stream's counters (all reset by a rebuild).
    std::atomic<int> preparedSize { 0 };
    int hopShift = 0;
    int latency = 0;
    juce::int64 framesProcessed = 0;
    juce::int64 jobsHandedOver = 0;
    juce::int64 jobsCollected = 0;

    std::atomic<int> workerTimeoutMs { defaultWorkerTimeoutMs };
    std::atomic<int> missedBlocks { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectralTransformer)
};
