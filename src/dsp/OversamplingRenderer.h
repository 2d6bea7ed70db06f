#pragma once

#include <limits>

#include "dsp/MultiOverSampler.h"
#include "dsp/OversamplingFilters.h"

#include <atomic>
#include <vector>

/** The sample-rate conversion of one channel pair: a polyphase cascade of 2x half-band
    stages or one linear-phase FIR (Kaiser beta 10, cut-off 0.975 x host rate), rebuilt
    at every announcement of its oversampler; at factor 1 the blocks are exchanged, not
    copied. A rebuild (announcing thread, oversampler's lock held) fills the spare of two
    filter sets and hands it over by one atomic state, picked up at the next upsample so
    a block's two directions run the same set; the audio thread never waits for it and
    allocates only for a block larger than any announced. A set taking over goes on from
    what the set before heard (the host frames last taken in, and what that set was
    bringing down, at the new factor), rather than from silence. Where the filters' own
    delay changes with the new set (linear phase to or from factor 1), each direction
    crossfades from the stream as late as before to the one as late as now, over eight
    times the difference, so that the frames skipped or heard again make no step; upwards
    from a polyphase set to a linear-phase one, the stream as late as before is the one
    the polyphase cascade goes on making through the fade. */
class MultiOverSampler::Renderer : public MultiOverSampler::Listener
{
public:
    explicit Renderer (MultiOverSampler& oversampler);
    ~Renderer() override;

    /** Follows oversampler (its sync master while that one's "sync" is on and the
        master is alive): leaves the previous oversampler's listeners and joins the
        new one's. Does not rebuild: the caller announces afterwards. */
    void attach (MultiOverSampler* oversampler);

    /** Designs fresh filters from the followed oversampler; the rate is not used. */
    void rebuild (double processingRate);

    /** rebuild, unless the last set designed (handed over or waiting) is already for the
        followed oversampler's settings now. Same thread and lock as rebuild. */
    void rebuildIfChanged();
    void processingRateChanged (double processingRate) override { rebuild (processingRate); }

    /** in: n host-rate frames; out: the processing-rate frames (L x n linear,
        2^stages x n polyphase; at factor 1 the blocks are exchanged). in is left
        unchanged unless exchanged. */
    void upsample (SSE2Buffer& in, SSE2Buffer& out);

    /** in: the processing-rate block of the same channel pair; out: host-rate frames.
        Linear phase fills out's current count (reading L frames per output frame);
        polyphase sizes out to in's count / 2^stages. At factor 1 the blocks are
        exchanged. */
    void downsample (SSE2Buffer& in, SSE2Buffer& out);

    /** Tells the renderer the largest host block to expect, so that rebuilds size
        everything for it and processing never allocates. */
    void setMaximumBlockSize (int hostFrames);

    /** The host's preparation: what the blocks heard before is forgotten, and the next set
        starts from silence. While no block runs. */
    void forgetHeard() noexcept;

    MultiOverSampler* getFollowedOverSampler() const { return followed.get(); }

    /** Lets the blocks take a filter set only of the factor given (0: of any factor, as
        at the start): a processor whose storage and processing are prepared for one
        factor at a time admits a new one once it is prepared for it, so that no block
        runs a factor before what it feeds is ready. Any thread. */
    void admitFactor (int factor) noexcept { admittedFactor.store (factor, std::memory_order_release); }

    /** Audio thread, after a host's reset: the frames held for a set that takes over later
        are forgotten (it starts from silence). */
    void forgetHeldFrames() noexcept { heldInputCount = heldOutputCount = 0; }

    /** The factor of the filter set the followed oversampler announces now: what a
        rebuild makes, and what a processor prepared for it admits. */
    int getAnnouncedFactor() const;

    /** At the start of a block, as upsample does: takes a new filter set that waits, then
        answers whether both directions only exchange the blocks (factor 1). Audio
        thread. */
    bool isIdleAtBlockStart() noexcept;

    /** upsample for a caller whose out cannot grow on this thread: a new filter set that
        waits is taken only once its output fits out's capacity (the set in use runs on
        until then). False, and nothing done, when even the set in use does not fit.
        Audio thread. */
    bool upsampleWithin (SSE2Buffer& in, SSE2Buffer& out);

    /** What processing runs now (audio-thread view): factor, stages and type of the
        filter set in use. */
    int getProcessingFactor() const noexcept { return sets[front].factor; }
    int getProcessingStageCount() const noexcept { return sets[front].stages; }
    int getProcessingFilterType() const noexcept { return sets[front].type; }

    /** The linear-phase FIR in use (for inspection). */
    const ResamplingFir& getFir() const noexcept { return sets[front].fir; }

private:
    /** One complete set of filters with the settings it was built for. */
    struct Filters
    {
        int stages = 0, type = 1, factor = 1;
        ResamplingFir fir;
        std::vector<HalfbandAllpass> interpolation, decimation; // never shrink
        SSE2Buffer scratch[2];
    };

    enum Handover : int { empty, writing, ready, taking };

    Filters& beginWriting();
    /** Takes a filter set that waits, if its factor is at most largestFactor and is the
        factor admitted (see admitFactor). */
    void takeNewFilters (int largestFactor = std::numeric_limits<int>::max()) noexcept;

    /** upsample's and downsample's work with the set in use. */
    void upsampleWithFiltersInUse (SSE2Buffer& in, SSE2Buffer& out);
    void downsampleWithFiltersInUse (SSE2Buffer& in, SSE2Buffer& out);

    /** The frames brought up by a set of filters that do more than exchange the blocks. */
    static void convertUp (SSE2Buffer& in, SSE2Buffer& out, Filters& set);

    /** Audio thread: the set taking over (sets[front]) goes on from the one before it. */
    void continueFrom (Filters& next, const Filters& before) noexcept;

    /** Audio thread: a polyphase set taking over goes on from the frames held: the
        interpolation stages hear the host frames taken in, the decimation stages the
        frames put out, drawn at the set's factor. */
    void primeCascade (Filters& next) noexcept;

    /** The frame k back (k from 1) of the frames put out, drawn at factor: between two host
        frames on the line joining them; zero before the first held. */
    StereoFrame heldOutputBack (int k, int factor) const noexcept;

    /** Audio thread: keeps the last frames of a host-rate block. */
    static void keepLast (StereoFrame* held, int& heldCount, const StereoFrame* frames, int count) noexcept;

    /** The host frames one direction of a filter set delays by. */
    static int delayOf (const Filters& set) noexcept;

    /** A crossfade from the stream as late as the filters before made it to the stream as
        late as the filters in use make it, in host frames. */
    struct DelayFade
    {
        int before = 0, now = 0; // each direction's delay
        int done = 0, length = 0;
        int cascadeStages = 0; // upwards from a polyphase set: the stages of its cascade run on through the fade

        bool runs() const noexcept { return done < length; }

        /** The share of the stream as late as now at the fade's frame k. */
        double shareAt (int k) const noexcept { return (k + 1.0) / (length + 1.0); }
    };

    /** Audio thread: the fades of a block, after its frames are made. input: the host
        frames the block took in (as they came). */
    void fadeUpward (const StereoFrame* input, int hostFrames, StereoFrame* out, int factor) noexcept;
    void fadeDownward (const SSE2Buffer& in, SSE2Buffer& out, int factor) noexcept;

    Filters sets[2];
    int front = 0;

    // The audio thread's: the last host frames taken in, and the stream being brought down
    // at the last host frames' times (at factor 1 the frames put out), for a set that takes
    // over.
    static constexpr int heldFrames = 256;
    StereoFrame heldInput[heldFrames] {}, heldOutput[heldFrames] {};
    int heldInputCount = 0, heldOutputCount = 0;
    DelayFade upward, downward;

    // The stream being brought down before the block of a change, at the host rate and as
    // late as it came (the filters' own delay not added), taken from the set before: what
    // a fade to a shorter delay starts from.
    StereoFrame broughtDown[heldFrames] {};
    int broughtDownCount = 0;
    std::atomic<int> handover { empty };
    std::atomic<int> largestBlock { 0 };
    std::atomic<int> admittedFactor { 0 };

    /** What the last rebuild designed for (the rebuilding thread's own record). */
    struct Design
    {
        int stages = -1, factor = 0, type = -1, maxBlock = 0;
        double hostRate = 0.0;

        bool operator== (const Design& o) const noexcept
        {
            return stages == o.stages && factor == o.factor && type == o.type && maxBlock == o.maxBlock && hostRate == o.hostRate;
        }
    };

    Design wantedDesign() const;
    Design lastDesign;
    juce::WeakReference<MultiOverSampler> followed;

    JUCE_DECLARE_NON_COPYABLE (Renderer)
};
