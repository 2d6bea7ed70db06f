#pragma once

#include "dsp/SpectralTransformer.h"

#include <juce_core/juce_core.h>

#include <cmath>

class EQSceneBand;
class SSE2Buffer;
class ParameterListener;
class VexoHistory;
class BandSideChainSource;

/** A graph's axes as values, to be read on any thread: x in 0 .. 1 to Hz along a
    logarithmic axis, dB to y in 0 .. 1 along a linear one. */
struct GraphAxes
{
    double lowHz = 10.0, highHz = 22000.0; // at x = 0 and x = 1
    double zeroDbY = 0.5, yPerDb = 0.0;

    double xToFrequency (double x) const { return lowHz * std::pow (highHz / lowHz, x); }
    double dbToY (double db) const { return zeroDbY + db * yPerDb; }
};

/** What a scene band asks of the scene that owns it. A band holds it weakly; the scene
    parks removed bands in its spare pool and deletes them only with itself.

    Threads: "any thread" calls read values without a lock or allocation (the audio
    thread makes them during a block). "Message thread" calls come from the thread
    changing the model (the message thread or a host's parameter thread) and may lock
    and allocate. The scene lock (getLock, re-entrant) guards the band list and every
    band change the published plan is built from; the audio thread never takes it. */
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

    /** "scale" in dB (0 .. 48): every band's maximum gain and the graph's dB half-range. */
    virtual double getRange() = 0;

    /** "scaleQ" (-1 .. 1): every band's Q is multiplied by 0.1^scaleQ. */
    virtual double getScaleQ() = 0;

    virtual bool isPowerOn() = 0;
    virtual bool isEqBypassed() = 0;

    /** channel is a band's target: 0 "all", 1 "left", 2 "right", 3 "mid", 4 "side";
        anything else answers the "all" switch. */
    virtual bool isChannelSwitchOn (SwitchSet set, int channel) = 0;

    /** Band frequency limits in Hz. */
    virtual double getMinFrequency() = 0;
    virtual double getNyquistFrequency() = 0;

    /** The graph's axis conversions: x in 0 .. 1 to Hz, dB to y in 0 .. 1. Message thread. */
    virtual double xToFrequency (double x) = 0;
    virtual double dbToY (double db) = 0;

    /** The same conversions as values, for a curve traced on another thread. Message thread. */
    GraphAxes getGraphAxes()
    {
        const double zero = dbToY (0.0);
        return { xToFrequency (0.0), xToFrequency (1.0), zero, dbToY (1.0) - zero };
    }

    /** True while the scene reads its state from XML. */
    virtual bool isLoading() = 0;

    /** True during a bulk change (a restore, a preparation): a band's recalculation leaves
        its transformer, the grouping and the active array to the scene, which settles
        them once at the end (`EQSceneBand::settleAfterBulkChange`). Message thread. */
    virtual bool defersBandUpdates() { return false; }

    /** True while a band's own stage waits for the scene to settle it (within a bulk
        change, or an undo or redo, whose end settles every band once). Message thread. */
    virtual bool defersOwnStages() { return defersBandUpdates(); }

    //==============================================================================
    // Membership.

    virtual juce::CriticalSection& getLock() = 0;

    /** Something the band plan is built from changed: the scene publishes its plan again
        (or once at the end of a bulk change). Thread changing the model. */
    virtual void bandPlanChanged() {}

    /** What the graph draws of a band changed without a change of its values (its
        drawn kernel response was designed anew): the scene's curve views follow.
        Message thread. */
    virtual void bandCurveChanged() {}

    /** Whether the band is in the band list (not the spare pool, the monitor band or a
        detector band). Any thread: must not lock or allocate. */
    virtual bool isInBandList (const EQSceneBand& band) = 0;

    /** Whether the pointer is one of the band list's bands, told without touching it (it
        may have been deleted). Message thread. */
    virtual bool holdsBand (const EQSceneBand* band) = 0;

    /** Whether the band is in the active band array the plan is made from. Message thread. */
    virtual bool isInActiveBands (const EQSceneBand& band) = 0;

    /** Whether a plan a block may run now or at its next take names the band. Message
        thread. */
    virtual bool blocksMayRun (const EQSceneBand&) { return false; }

    /** Takes the band out of the active array without allocating. Message thread, under
        the scene lock. */
    virtual void removeFromActiveBands (EQSceneBand& band) = 0;

    /** Refreshes the active array under the scene's own lock. A band must be prepared
        before it enters: an unprepared one is pass-through, but filters at 44.1 kHz. */
    virtual void rebuildActiveBands() = 0;

    /** Moves the band into the spare pool, undoably with a history. Message thread, under
        the scene lock. */
    virtual void moveToSparePool (EQSceneBand& band, VexoHistory* history) = 0;

    /** The monitor band (owned by the scene, never in the band list), or null before it
        is built. Message thread. */
    virtual EQSceneBand* getMonitorBand() = 0;

    /** The listener a band adds to its parameters while it belongs to the scene. */
    virtual ParameterListener* getBandParameterListener() = 0;

    //==============================================================================
    // Linear phase.

    /** A host slot was bound to a band's linear-phase switch or freed: the stages the
        plan runs may change (followed on the message thread). Any thread but the audio
        thread, under the host connections' lock: it takes no other lock. */
    virtual void linearPhaseCapabilityChanged() {}

    /** Audio thread: a stage came to rest and is no longer wanted: the scene's builder
        lets it go at its next pass (two atomic stores, no system call). */
    virtual void stageNeedsBuilder() noexcept {}

    /** Audio thread: a band a restore took away has faded out of the blocks: the
        scene's builder publishes the plan without it at its next pass. */
    virtual void bandLeftBlocks() noexcept {}

    /** The FFT order of every band transformer: the element's "order" plus one per
        doubling of the processing rate above 44.1 kHz, so a band's FFT spans the same
        time at every rate. Message thread. */
    virtual int getBandTransformerOrder() = 0;

    /** The longest block a band is handed, in processing-rate frames (0 while unknown);
        it sets the transformers' latency and the bands' buffer sizes. Message thread. */
    virtual int getBandHostBlockSize() = 0;

    /** Whether the scene's blocks go on through its preparation at the new processing
        rate (another oversampling, not the host's preparation): a band's own linear-phase
        stage then hears on at its old rate until its new engine takes over. Thread that
        changes the model. */
    virtual bool streamsContinueAtNewRate() { return false; }

    /** What the stream a linear-phase stage configured now hears does (see
        SpectralTransformer::Stream). Thread that changes the model. */
    virtual SpectralTransformer::Stream stageStream() { return SpectralTransformer::Stream::goesOn; }

    /** Whether a linear-phase engine that a band's own stage needs is left to the thread
        that prepares a host's restore (the restore runs on the host's thread, which builds
        none): the band then leaves its stage as it is and tells the scene
        (ownStageLeftToPreparation), whose preparing thread configures it. Thread that
        changes the model. */
    virtual bool leavesEnginesToPreparation() { return false; }
    virtual void ownStageLeftToPreparation() {}

    /** Counts host resets: a band whose last seen count differs clears its rings before
        its next block. Any thread. */
    virtual juce::uint32 getClearCount() { return 0; }

    /** The count of host resets the blocks have followed so far (a band new to them
        starts from it: a reset they followed before it came is none of its own). Any
        thread. */
    virtual juce::uint32 getClearCountFollowed() const noexcept { return 0; }


    /** Whether the scene's last block was rendered offline, where the blocks build what
        stored values need themselves, in their own order. Any thread. */
    virtual bool rendersOffline() const noexcept { return false; }

    /** The owning element's latency listeners (the frame, then the host). Message
        thread, never under the scene lock. */
    virtual void notifyLatencyChanged() = 0;

    /** The lock band parameters write under: the owning element's lock, so a write and
        the recalculation it runs keep the order element lock, then scene lock. Null (the
        parameter's own lock) without an owner. */
    virtual juce::CriticalSection* getParameterWriteLock() { return nullptr; }

    /** While deferring (calls nest), latency reports go to the message loop instead of
        out at once: a parameter write holds the element lock. Any thread. */
    virtual void deferLatencyReports (bool /*deferring*/) {}

    /** Bracket a model change of the owning element: its locks, taken before the scene
        lock, with latency reports held until the outermost change ends. Message thread. */
    virtual void beginElementChange() {}
    virtual void endElementChange() {}

    //==============================================================================
    // Side chain.

    /** The owning element as host side-chain source, or null without an owner; valid for
        the scene's lifetime. Any thread. */
    virtual BandSideChainSource* getOwnSideChainSource() = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (BandScene)
};

//==============================================================================
/** An EQ element as a band's detector source: its own host side chain, and the newest
    input block it offers to bands of other instances (found by name through an
    `EQInstanceList::NameBinding`). Another instance's audio is best effort (hosts run
    instances in any order or process); a band falls back to its own input. */
class BandSideChainSource
{
public:
    virtual ~BandSideChainSource() = default;

    /** The host's side-chain pair for this block at the processing rate, or null when the
        element has none (the stand-alone build). Audio thread, inside the element's own
        block; no lock, no allocation. */
    virtual const SSE2Buffer* getHostSideChainPair() = 0;

    /** Copies the newest offered block into destination when it has exactly numFrames
        frames at processingRate; false, leaving destination alone, otherwise (also while
        the block is being replaced). Called from another instance's audio thread: at
        most a try-lock of the offer queue, no allocation (destination is sized by the
        caller). The offers are made once per block on this element's audio thread and
        dropped when the queue is busy. */
    virtual bool copyNewestBlock (SSE2Buffer& destination, int numFrames, double processingRate) noexcept = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (BandSideChainSource)
};
