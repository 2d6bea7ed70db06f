#pragma once

#include <limits>

#include "dsp/MultiOverSampler.h"
#include "dsp/OversamplingFilters.h"

#include <atomic>
#include <vector>

/** The sample-rate conversion of one channel pair of an effect element.

    upsample turns a block of host-rate frames into the block at the processing
    rate; downsample turns the processed block back. The renderer follows one
    oversampler as its listener and rebuilds its filters from it at every
    announcement: a polyphase cascade of 2x half-band stages, or one linear-phase
    FIR for the whole factor (N = L x taps per phase + 1, Kaiser beta 10, cut-off at
    0.975 x host rate, taps per phase / 2 host frames of delay each way). At factor 1
    both directions exchange the two blocks' descriptors: no filtering, no copy.

    Rebuilds and processing never share data. A rebuild (on the announcing thread,
    under the oversampler's lock) writes a complete filter set into the spare of two
    sets, clears its memories and hands it over; the audio thread picks it up at the
    start of its next upsample, so that the upsample and the downsample of one block
    always run the same set. The handover is one atomic state: the audio thread
    never waits and never allocates for it; a rebuild waits at most for the few
    instructions of a pick-up in progress. Every announcement at a factor above 1
    therefore starts the filters from silence at the next block.

    Allocation on the audio thread happens only when a block is larger than any
    seen before (or than setMaximumBlockSize promised): rebuilds size the histories
    and scratch blocks for the largest block known.
*/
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

    MultiOverSampler* getFollowedOverSampler() const { return followed.get(); }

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
    /** Takes a filter set that waits, if its factor is at most largestFactor. */
    void takeNewFilters (int largestFactor = std::numeric_limits<int>::max()) noexcept;

    /** upsample's work with the set in use. */
    void upsampleWithFiltersInUse (SSE2Buffer& in, SSE2Buffer& out);

    Filters sets[2];
    int front = 0;
    std::atomic<int> handover { empty };
    std::atomic<int> largestBlock { 0 };
    juce::WeakReference<MultiOverSampler> followed;

    JUCE_DECLARE_NON_COPYABLE (Renderer)
};
