#pragma once

#include "dsp/LinearPhaseEngine.h"
#include "dsp/RateBridge.h"
#include "params/SimpleParameter.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

//==============================================================================
/** A linear-phase filter stage that keeps running through every change of what it
    filters: a stream of stereo frames through a zero-phase kernel made from the
    responses of the bands it serves (LinearPhaseEngine), latency 1.5 hop on the audio
    thread or about 3 hop on the workers.

    The response is given with every block and heard from the block's first frame on,
    crossfaded from the one before: a host write, a band switched in or out, a restore of
    other bands, all change the kernel in place, never the stream, so the stage never
    starts again from silence. Only a new configuration (another FFT size, rate, block
    length or more bands than the engine holds) needs a new engine: it is built off the
    audio thread and runs beside the old one until it has heard enough input, then the
    output crossfades from the old to the new one. Where the processing rate changes under
    a stream that goes on (another oversampling), the old engine runs on at its own rate
    through a RateBridge meanwhile, with the response it had (the bands' responses are
    designed at the new rate). The two are lined up from the change on: the shorter-delayed
    one's output is delayed by the difference (the old engine's until the takeover, its
    ring primed with the stage's last output frames; the new engine's for good), so the
    crossfade mixes them at the same time of the input, and the stage's latency is the
    longer of the two from the change on, unmoved by the takeover.

    A stage passes its input undelayed until it is wanted and its engine has heard enough
    input (warm), then crossfades into the delayed, filtered stream; once it is no longer
    wanted and filters with the unity kernel only, it crossfades back and rests. The
    bands it serves are heard through it only while it runs fully (beginBlock answers
    true): meanwhile they keep their minimum-phase filters.

    Kernels are designed ahead of the jobs that need them, off the audio thread, by the
    "fft" workers. In real time the blocks design none: a change whose kernel is late is
    heard from the first job that finds it, the kernel before it going on meanwhile, and a
    stage starts hearing its bands only once the kernel of their response is there.
    Offline a job designs a kernel no worker delivered in time itself, so that a render
    never depends on the designers' pace.

    Threads: configure, release and freeUnused on the thread that changes the model;
    beginBlock, process and designAhead on one audio thread, which
    takes no lock, allocates nothing and wakes nobody; letGoUnreachableKernels on the
    builder's thread. */
class SpectralTransformer : public ParamaterRecalculator
{
public:
    using Setup = LinearPhaseEngine::Setup;

    /** The sizes a user chooses from ("order", at 44.1 kHz), and the largest a band's FFT
        grows to with the processing rate (x16 at 192 kHz from the default 8192). */
    static constexpr int minOrder = 10;
    static constexpr int maxOrder = 16;
    static constexpr int maxRunOrder = 19;

    explicit SpectralTransformer (int defaultOrder = 13, int largestOrder = maxOrder);
    ~SpectralTransformer() override;

    //==============================================================================
    // The "order" parameter ("DFT size eq")

    SimpleParameter& getOrderParameter() noexcept { return order; }

    /** The FFT size's log2 from "order": truncated and clamped to 10 .. the largest order
        given at construction (the default for a value that is not a number). */
    int getOrder();
    int orderFor (double v);

    /** log2 of the FFT size a band's stage runs at: the chosen size is the kernel's
        length at 44.1 kHz, so at a higher processing rate (the host's rate times the
        oversampling ratio) it grows by one doubling per doubling of the rate and the
        kernel spans the same time; never shorter than the chosen size, never fewer
        doublings than the oversampler's, never larger than maxRunOrder. */
    static int runOrderFor (int chosenOrder, double processingRate, int oversamplingStages) noexcept;
    void recalculate (Parameter*) override {}

    //==============================================================================
    // The thread that changes the model

    /** What the stream the blocks hand over does across a configuration. */
    enum class Stream
    {
        /** Goes on (the model changed under running blocks); at another rate it is
            another signal. */
        goesOn,
        /** Goes on at the new rate (another oversampling). */
        goesOnAtNewRate,
        /** Starts again (the host's preparation): nothing heard before counts. */
        startsAgain
    };

    /** Offers an engine for the setup, built here, unless the one offered has it. At
        another rate the new engine takes over at once (what the stage heard is another
        signal), unless the stream goes on at the new rate: then an engine the blocks hear
        runs on beside the new one until that one is warm. Where the stream starts again,
        an engine lined up with one heard before (later than its own latency) is replaced
        by one at its own latency, which takes over at once. */
    void configure (const Setup& setup, Stream stream = Stream::goesOn);

    /** Whether configure for the setup would build an engine here: the one offered has
        another setup (or the stream starts again where it is lined up later than its own
        latency), and none was built ahead for it. */
    bool needsEngineFor (const Setup& setup, Stream stream = Stream::goesOn) const noexcept;

    /** The frames the blocks hand over go on at rate from their next block, with the
        engine offered kept (a stage that retires): it runs on at its own rate. */
    void continueStreamAt (double rate);

    /** Builds an engine for the setup now, unless the one offered has it: the next
        configure for that setup offers it rather than build one, so that a change which
        keeps the blocks out meanwhile (a new processing rate) makes no engine then. */
    void buildAhead (const Setup& setup);

    /** Offers no engine: the blocks pass their input from their next block on. */
    void release();

    bool isConfigured() const noexcept { return offered.load() != nullptr; }
    Setup getSetup() const;

    /** The latency the blocks hear from the engines offered (0 without one), in frames of
        the stream: across a change of the processing rate, the longer of the engine run on
        at its own rate and the new one, from the change on. Any thread. */
    int getLatency() const noexcept;

    /** Whether getLatency is, for now, that of an engine run on at its old rate lined up
        with the new one (which may move it only where a later offer is later still). Any
        thread. */
    bool isLatencyBridged() const noexcept { return bridgedLatency.load() > 0; }

    /** The latency the stage's output has now: getLatency from the block where it starts
        to delay (crossfading into the delayed stream, or delayed at once after a clear),
        0 while it passes its input undelayed. Any thread. */
    int getLatencyHeard() const noexcept { return delaying.load() ? getLatency() : 0; }

    /** The same where what the stage puts out is delayed by `later` frames more before it
        is heard (the stages after it): 0 until the frame where it started to delay comes
        out there. Any thread. */
    int getLatencyHeardAfter (int later) const noexcept { return framesDelayed.load() > later ? getLatency() : 0; }

    /** The frames the stage has put out since it last started to delay (0: passing). Any
        thread. */
    juce::int64 getFramesDelayed() const noexcept { return framesDelayed.load(); }

    /** The longest latency, in frames of a stream going on at rate, of the engines the
        blocks may hear now (0 without one): what getLatency may answer after a configure
        at rate with the stream continuing, until the new engine takes over. The model's
        thread, as configure. */
    int longestLatencyHeardAt (double rate) const noexcept;
    static int latencyFor (int o, int hostBlockSize) noexcept { return LinearPhaseEngine::latencyFor (o, hostBlockSize); }
    static bool computesOnCaller (int o, int hostBlockSize) noexcept { return LinearPhaseEngine::computesOnCaller (o, hostBlockSize); }

    /** Deletes the engines the blocks no longer run. */
    void freeUnused();

    /** Once released and out of every block's reach (no plan a block may run names the
        stage): the engines the last block held go too, and a later block starts from
        rest. */
    void forgetBlocks();

    /** Bytes held by the engines kept (the designers they share with the process apart). */
    size_t getAllocatedBytes() const;

    //==============================================================================
    // The audio thread

    /** The start of a block: takes an engine newly offered and decides the block's state
        (wanted: some band may be heard through the stage). Answers whether the stage runs
        delayed and filtered through the whole block with its bands' response: in real
        time, from the block where the kernel asked for ahead (designAhead) is there.
        blockRate: the rate of the block's frames where the caller knows it (0: the rate
        the model told): an engine offered for another rate is taken only by a block at
        that rate, and the running one is bridged to the block's rate. */
    bool beginBlock (bool wanted, double blockRate = 0.0) noexcept;

    /** The block in place, with the response from its first frame on; dry (when given)
        gets the input as the stage delays it. Without an engine both pass unchanged. */
    void process (StereoFrame* io, StereoFrame* dry, int numFrames, const ResponseSpec& response) noexcept;

    /** After beginBlock, whether the stage joins the stream in the block: it has not run
        delayed since it last rested, and passes its input undelayed or crosses from there
        into the delayed stream (crossesIn), its bands not yet heard through it. Audio
        thread. */
    bool isJoining() const noexcept { return ! hearing && run < 1.0 && (run == 0.0 || runTarget == 1.0); }
    bool crossesIn() const noexcept { return runTarget == 1.0 && run < 1.0; }

    /** A block's response that the stage is about to run with (wanted, not yet running
        fully): its kernel is asked for ahead, so that it is there when the stage runs. */
    void designAhead (const ResponseSpec& response) noexcept;

    /** After a host reset or a new preparation: what the stage heard before counts as
        silence, and a stage wanted in the next block runs delayed from its first frame
        (the host compensates the latency it was told; there is nothing to fade from). */
    void clearFromAudioThread() noexcept;

    /** Whether the stage passes its input undelayed and nothing wants it (any thread). */
    bool isResting() const noexcept { return resting.load(); }

    /** Whether the last block ran delayed (fully or in a crossfade), any thread. */
    bool isDelaying() const noexcept { return ! resting.load() || delaying.load(); }

    /** Whether the last block's output was delayed, fully or in a crossfade into or out
        of it (not: a stage wanted that still passes undelayed until warm). Any thread. */
    bool runsDelayed() const noexcept { return delaying.load(); }

    //==============================================================================
    // The builder and the designers

    /** Designs the kernels the blocks asked for on the calling thread, as the workers
        do (for tests and benchmarks that design between blocks). Answers how many. */
    int designRequestedKernels();
    bool hasRequestedDesigns() const;

    /** Whether some engine has designs a designer may take now or is designing (a host
        that plays faster than real time waits for none before its next block). */
    bool hasDesignsDue() const;

    /** Gives back the room of the kernels no block will read again. Answers how many. */
    int letGoUnreachableKernels();

    /** Audio thread: whether the engines it runs hold kernels no block will read again
        (the owner then asks the builder to let them go). */
    bool hasUnreachableKernels() const noexcept;

    /** Kernels the engines kept hold room for, for tests. */
    int getKernelsHeld() const;

    /** Jobs the audio thread computed itself (the workers' engines), for tests. */
    juce::int64 getJobsComputedByCaller() const;

    /** Engines kept: offered, run by the blocks, or not yet freed, for tests. */
    int getEnginesKept() const;

    /** Test seam: the two places where the blocks' take of an offered engine and the
        model's look at what the blocks hold can interleave, called there. */
    struct Interleaving
    {
        virtual ~Interleaving() = default;

        /** The audio thread, between its look at the engine offered and its holds'
            publication. */
        virtual void offerTaken() noexcept {}

        /** freeUnused, between its reads of the two holds. */
        virtual void firstHoldRead() noexcept {}
    };

    void setInterleavingForTesting (Interleaving* steps) noexcept { interleaving.store (steps); }

private:
    static LinearPhaseEngine* busy() noexcept;

    /** Whether the engine offered serves the setup as it is (configure then keeps it). */
    bool offersFor (const Setup& setup, Stream stream) const noexcept;

    /** Audio thread: takes the engine offered, as the running one or as its successor. */
    void adoptOffered() noexcept;
    void publishHolds() noexcept;

    /** Audio thread: the running engine bridged to the stream's rate where it has another
        (see RateBridge), and the latency the blocks hear told. */
    void followStreamRate() noexcept;

    /** Audio thread: the running engine on count frames, through the bridge where one runs. */
    void runCurrent (const StereoFrame* in, StereoFrame* wet, StereoFrame* dry, int count) noexcept;

    /** The model's side: the latency a continued stream will hear until the new engine
        takes over, from the engine the blocks hear now (0 where they hear none); answers
        it. */
    int expectBridgeTo (double rate) noexcept;

    /** Audio thread: the stage's last output frames kept, and a successor's ring for the
        current engine's output primed with them. */
    void keepOutput (const StereoFrame* frames, int count) noexcept;
    void primePredecessorDelay (LinearPhaseEngine& next) noexcept;

    const int largestOrder;
    SimpleParameter order;

    // The model's side: the engines that may be running, and the one offered.
    mutable std::mutex engineLock; // the engines list: the model's thread and the builder
    std::vector<std::shared_ptr<LinearPhaseEngine>> engines;
    std::atomic<LinearPhaseEngine*> offered { nullptr };
    std::shared_ptr<LinearPhaseEngine> ahead; // built by buildAhead, not offered yet
    int bridgedFrom = 0; // the latency heard across the last change of rate, in the stream's frames

    // What the blocks hold, for the model (busy while they take the offered one). The
    // blocks mark heldSuccessor busy first and publish heldCurrent before heldSuccessor.
    std::atomic<LinearPhaseEngine*> heldCurrent { nullptr }, heldSuccessor { nullptr };
    std::atomic<Interleaving*> interleaving { nullptr };

    // The audio thread's own.
    LinearPhaseEngine* current = nullptr;
    LinearPhaseEngine* successor = nullptr;
    double run = 0.0;        // 0: passing undelayed, 1: delayed and filtered
    double runTarget = 0.0;
    bool startDelayed = false; // cleared: the next wanted block starts delayed at once
    double swap = 0.0;       // the crossfade from current to successor
    bool swapping = false;
    bool hearing = false;    // the bands are heard through the stage (beginBlock)
    std::atomic<bool> resting { true }, delaying { false }, replaceAtOnce { false };
    std::atomic<juce::int64> framesDelayed { 0 }; // since the stage last started to delay (0: passing)

    // The rate of the frames the blocks hand over (the engine offered's, or the one a
    // retiring stage was told), and, while an engine at another rate is heard through the
    // bridge, its latency in the stream's frames (0 otherwise).
    std::atomic<double> streamRate { 0.0 };
    std::atomic<int> bridgedLatency { 0 };
    RateBridge bridge; // the audio thread's
    double blockStreamRate = 0.0; // the audio thread's: the rate of its block's frames (0: not told)

    static constexpr int chunk = 256;
    StereoFrame input[chunk], wetA[chunk], dryA[chunk], wetB[chunk], dryB[chunk];

    // The audio thread's: the stage's last output frames, at outputRate.
    static constexpr int outputFrames = 2048;
    StereoFrame output[outputFrames] {};
    int outputPosition = 0, outputKept = 0;
    double outputRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectralTransformer)
};
