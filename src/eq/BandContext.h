#pragma once

#include <juce_core/juce_core.h>

class EQSceneBand;
class SSE2Buffer;
class ParameterListener;
class VexoHistory;
class BandSideChainSource;

/** What a scene band asks of the scene that owns it. The scene implements it; a band
    holds it weakly (a band outlives nothing: the scene parks removed bands in its
    spare pool and deletes them only with itself).

    Threads and locks, per operation:
    - "any thread": a plain read of parameter values or constants, no lock taken, no
      allocation; the audio thread calls these while it processes a block (it holds
      the element lock and the scene lock then).
    - "message thread": the thread that changes the model (the message thread, or a
      host thread setting a parameter); may allocate and take locks.
    - "scene lock": getLock(), the lock of the scene's band list that the scene's
      process holds for a whole block. It is re-entrant. A band takes it around every
      change that the audio path would otherwise see half-done (its design values,
      delays, type design, detector band, sample-rate preparation), and never calls
      back into the element's latency listeners while holding it. */
class BandScene
{
public:
    virtual ~BandScene() = default;

    /** The two channel switch sets a band consults. */
    enum class SwitchSet
    {
        proc, // "proc": the band takes part in processing
        view  // "view": the band is shown on the graph
    };

    //==============================================================================
    // Scene-wide values (any thread, no lock).

    /** The value of "scale" in dB (0 .. 48): the maximum gain of every band, also the
        graph's dB half-range. 0 makes every band inaudible. */
    virtual double getRange() = 0;

    /** The value of "scaleQ" (-1 .. 1): every band's Q is multiplied by 0.1^scaleQ. */
    virtual double getScaleQ() = 0;

    /** Whether the power switch "bypass" is on (its value is not 0). */
    virtual bool isPowerOn() = 0;

    /** Whether "bypassEq" is on (its value is not 0). */
    virtual bool isEqBypassed() = 0;

    /** Whether the switch of one channel of the "proc" or "view" set is on. channel is
        a band's channel target: 0 "all", 1 "left", 2 "right", 3 "mid", 4 "side"; the
        switch of that name answers. Values outside 0 .. 4 answer the "all" switch. */
    virtual bool isChannelSwitchOn (SwitchSet set, int channel) = 0;

    /** The lowest band frequency (`EQScene::getMinFrequency`, 10.0 Hz). */
    virtual double getMinFrequency() = 0;

    /** The highest band frequency (`EQScene::getNyquistFrequency`, 22000.0 Hz). */
    virtual double getNyquistFrequency() = 0;

    /** The graph's axis conversions (`EQScene::xToFrequency`, `EQScene::dbToY`):
        x in 0 .. 1 to Hz (22000 r^(x - 1), r the frequency axis ratio), and dB to y in
        0 .. 1 (0.5 - dB / (2 scale); 0.5 when "scale" is 0). Message thread. */
    virtual double xToFrequency (double x) = 0;
    virtual double dbToY (double db) = 0;

    /** True while the scene reads its state from XML (its load flags are not 7). */
    virtual bool isLoading() = 0;

    /** True while the scene changes many bands at once (a restore, a preparation): a
        band's recalculation then leaves its transformer, the grouping and the active
        array alone, and the scene brings them up to date once at the end
        (`EQSceneBand::settleAfterBulkChange`). Message thread. */
    virtual bool defersBandUpdates() { return false; }

    //==============================================================================
    // Membership.

    /** The scene lock: the lock of the scene's band list, which the threads that change
        the model take (the audio thread takes none: it runs the scene's newest plan). */
    virtual juce::CriticalSection& getLock() = 0;

    /** A band's design, audibility or the objects its audio path uses changed: the scene
        publishes its plan again (or once at the end of a bulk change). Any thread that
        changes the model. */
    virtual void bandPlanChanged() {}

    /** Whether the band is an item of the scene's band list now (not the spare pool,
        not the monitor band, not a detector band). Any thread; the answer must not take
        another lock or allocate (a comparison of the band's list with the band list
        will do). */
    virtual bool isInBandList (const EQSceneBand& band) = 0;

    /** Whether the pointer is one of the scene's bands in its band list, told without
        touching the band (it may have been deleted since the caller took the pointer).
        Message thread, outside the locks the audio thread waits for. */
    virtual bool holdsBand (const EQSceneBand* band) = 0;

    /** Whether the band is in the active band array that the scene's process walks.
        Message thread, under the scene lock or not. */
    virtual bool isInActiveBands (const EQSceneBand& band) = 0;

    /** Takes the band out of the active band array at once (the array keeps its
        order and storage: no allocation). Message thread; the band calls it while it
        holds the scene lock. */
    virtual void removeFromActiveBands (EQSceneBand& band) = 0;

    /** `EQScene::rebuildActiveBands`: refreshes the active band array. Message thread;
        the scene takes its own lock. Every band it adds must have been prepared
        (`EQSceneBand::setSampleRate` through the band's prepareToPlay) before it enters
        the array; bands are made pass-through at 44.1 kHz, so an unprepared band is
        silent-safe, but it filters at the wrong rate until prepared. */
    virtual void rebuildActiveBands() = 0;

    /** The band's move into the spare pool: `ListItem::moveTo` into the spare-band list
        at index 0, with the history (undoable when one is given). Message thread; the
        band calls it while holding the scene lock, after its pre-removal step. */
    virtual void moveToSparePool (EQSceneBand& band, VexoHistory* history) = 0;

    /** The monitor band (owned by the scene, never in the band list), or null while it
        is not built yet. Message thread. */
    virtual EQSceneBand* getMonitorBand() = 0;

    /** The scene's `ParameterListener`, which a band adds to every parameter of its
        parameter list when it joins the scene and removes when it leaves (setScene).
        Message thread. */
    virtual ParameterListener* getBandParameterListener() = 0;

    //==============================================================================
    // Linear phase.

    /** `EQScene::assignSpectralTransformers`: regroups the linear-phase bands (which
        band's transformer serves which run, enabling and disabling the transformers of
        static linear-phase bands and calling their setSource). Message thread; a band
        calls it after each recalculation, without holding the scene lock (the scene
        decides what it locks). */
    virtual void assignSpectralTransformers() = 0;

    /** The FFT order every band transformer takes: the EQ element's transformer
        "order" (10 .. 16) plus one per doubling of the processing rate above 44.1 kHz
        (host rate and oversampling), so a band's FFT spans the same time at every rate,
        up to SpectralTransformer::maxRunOrder. Message thread. */
    virtual int getBandTransformerOrder() = 0;

    /** The longest block a band is handed, in processing-rate frames: the host block
        size of the EQ element's transformer times the active oversampler's ratio (0
        while unknown). Bands give it to their transformers (it sets their latency) and
        reserve their buffers for it. Message thread. */
    virtual int getBandHostBlockSize() = 0;

    /** How many times the processing state was cleared (a host reset): a band whose
        last seen count differs forgets its rings before its next block. Any thread. */
    virtual juce::uint32 getClearCount() { return 0; }

    /** `MultiFXChainElement::notifyLatencyListeners` of the owning EQ element: the
        product reads the latency again. Message thread; the band calls it without
        holding the scene lock (the listeners may take the frame lock, which comes
        before the scene lock in the lock order). */
    virtual void notifyLatencyChanged() = 0;

    /** The lock every band parameter takes for its writes (Parameter::setWriteLock): the
        owning element's lock, so that a write and the recalculation it runs (which takes
        the scene lock) keep the order element lock, then scene lock, like every other
        model change. Null (the parameter's own lock) without an owner. */
    virtual juce::CriticalSection* getParameterWriteLock() { return nullptr; }

    /** While deferring (calls nest), notifyLatencyChanged does not report at once: the
        owner reports from the message loop instead. A band defers while one of its
        parameters is written, as the write holds the element lock. Any thread. */
    virtual void deferLatencyReports (bool /*deferring*/) {}

    /** Enter and leave a model change of the owning element: its oversamplers' locks and
        its own, taken before the scene lock, with any latency report held until the
        outermost change ends. Without an owner they do nothing. Message thread. */
    virtual void beginElementChange() {}
    virtual void endElementChange() {}

    //==============================================================================
    // Side chain.

    /** The owning EQ element as the source of the host side chain (its second stereo
        input pair), or null without an owner. Any thread; the pointer stays valid for
        the scene's lifetime. */
    virtual BandSideChainSource* getOwnSideChainSource() = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (BandScene)
};

//==============================================================================
/** What a band needs of an EQ element for its detector signal: the element's own host
    side chain, and the newest input block of an instance named as side-chain source.

    The EQ element implements it next to `EQInstance`, so that a band resolves a source
    by name through an `EQInstanceList::NameBinding` (message thread), reads it on the
    audio thread through a `NameBinding::Reader` (which holds the instance registered
    for the block) and reaches this interface with a dynamic_cast from the `EQInstance`.
    The audio thread never walks the registry, never allocates and never waits for
    longer than a try-lock.

    Another instance's audio is best effort: hosts may run instances in any order, on
    other threads or in other processes; a band falls back to its own input whenever
    no block of its length and rate is available. */
class BandSideChainSource
{
public:
    virtual ~BandSideChainSource() = default;

    /** The element's second stereo input pair (the host's side-chain bus) for the
        block being processed now, at the processing rate, or null when the element has
        no second input pair (for instance the stand-alone build, which disables the
        bus) or it was not filled for this block. Audio thread, inside this element's
        own process step (element lock and scene lock held); no lock, no allocation. The
        band reads only the frames that exist: min (its size, the band's block). */
    virtual const SSE2Buffer* getHostSideChainPair() = 0;

    /** Copies the newest block this element offered for other instances into the
        first numFrames frames of destination, and answers true, when that block has
        exactly numFrames frames and was offered at exactly processingRate. Answers
        false and leaves destination alone otherwise: nothing offered since the last
        preparation, another length or rate, or the block being replaced right now.

        Called on the audio thread of another instance (holding that instance's element
        and scene locks, none of this element's). Never blocks: at most a try-lock of
        the element's queue lock, never its element lock; never allocates (the caller
        has sized destination to numFrames).

        What the element offers: once per block, on its audio thread, the block its
        scene is about to process (its first pair buffer after upsampling, at the
        processing rate), copied into a preallocated slot without blocking (dropped
        when the slot is busy or too small); preparation empties it. */
    virtual bool copyNewestBlock (SSE2Buffer& destination, int numFrames, double processingRate) noexcept = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (BandSideChainSource)
};
