#pragma once

#include "core/ColorableObject.h"
#include "core/MakerHook.h"
#include "dsp/ButterworthFilters.h"
#include "eq/EQBand.h"
#include "dsp/SpectralTransformer.h"
#include "dsp/StripComp.h"
#include "eq/BandContext.h"
#include "eq/EQInstanceList.h"

#include <atomic>
#include <memory>
#include <mutex>

class EQSceneBand;

/** What the audio path reads of a band's biquad for a block: the section at the band's
    design values, the values its glide moves to, and whether the band is a plain biquad
    pass (see EQSceneBand::processBands). Copied on the thread that changes the model. */
struct BandDesign
{
    BiquadCoefficients section;
    double amplitude = 1.0, omega = 0.0, q = 1.0;
    int sectionType = 0;
    int channelTarget = 0;
    bool cascade = false;
};

/** A band as the scene's published plan holds it: the band (never deleted while its
    scene lives), its design, and the objects its audio path uses that the model may
    replace (the plan keeps the ones it names alive). */
struct PlannedBand
{
    EQSceneBand* band = nullptr;
    BandDesign design;
    std::shared_ptr<DelaySS2E> detectorDelay;
    EQSceneBand* detector = nullptr;

    /** A band taken out of the list while the blocks played it (a delete, an undo, "new",
        a restore): it runs on where it was, fading out from the first block of the plan
        that names it so (beside the bands a restore brought in fading in), and is left
        out of the plans after it once faded. */
    bool leaving = false;

    /** For a band leaving through a stage of its own: the stage goes on delaying once
        the band has faded out, and the plan without the band cuts it (no stage that
        comes to rest runs after it); otherwise it comes to rest before the band goes. */
    bool stageCut = false;
};

/** A band's dynamics ratio: before a value other than 0 is stored from the thread that
    changes the model, and when a connection reaches it, the band makes the detector band
    its dynamics will hear (a band that never runs dynamics never builds one). */
class DynamicsRatioParameter : public PercentageParameter
{
public:
    explicit DynamicsRatioParameter (EQSceneBand& owner);
    void setValueInternal (double v) override;
    void connectionAdded (ModulationConnection* connection) override;

private:
    EQSceneBand& band;
};

/** One band of the equaliser: an EQ band with linear phase, dynamics (detector, side
    chain, optional band-pass detector band, made once the dynamics may run), the
    Butterworth types and the scene's gain and Q scaling. Made pass-through at 44.1 kHz,
    so a band run before it is prepared passes its input.

    Linear phase: a static band in linear phase is heard through its segment's stage
    (the scene's, see EQScene), which filters with the responses of all such bands of the
    segment; a dynamic one through a stage of its own. Each block decides, from the
    values as they stand, whether the band is heard in linear phase (its switch is on and
    its stage runs) or through its minimum-phase filter, and a change fades one out while
    the other fades in, at the same frame.

    Threads: everything but processing runs on the thread changing the model. The audio
    thread runs the band without a lock, as the scene's newest plan holds it, designing
    its filters from the values as they stand (the Butterworth passes are its own); the
    side chain's delay is replaced, never resized, and a removed detector band is kept, so
    what a plan names stays alive. Paths and dynamics are in EQSceneBandPaths.cpp and
    EQSceneBandDynamics.cpp, the band's response and curve in EQSceneBandResponse.cpp. */
class EQSceneBand : public EQBand,
                    public ParameterTextReader,
                    public Dependency
{
public:
    explicit EQSceneBand (bool withDetector);
    ~EQSceneBand() override;

    //==============================================================================
    // Scene membership

    /** Leaves the old scene's parameter listening, joins the new one (null allowed);
        the detector band follows. */
    void setScene (BandScene* newScene);
    BandScene* getScene() const { return scene.get(); }

    /** The scene removes the band: pre-removal step and move to the spare pool under
        the scene lock; a linear-phase band keeps draining in the active array. */
    virtual void moveToSpares (VexoHistory* history);

    /** Copies the state of a freshly made band (with detector) into this one. */
    void resetToDefaults (VexoHistory* history);

    /** Makes a band taken back from the spare pool a fresh one: default values (undoably
        with a history, so an undo record holding the band restores them), filters and
        dynamics restarted from silence. Given a state, the band then reads it (with the
        flags), in the same step as its reset: one record of the band, not two. */
    void resetForReuse (VexoHistory* history, const juce::XmlElement* then = nullptr, int flags = 0);

    /** The state a freshly made band (with detector) writes, with ids of its own. */
    static std::unique_ptr<juce::XmlElement> writeFreshState();

    /** Notes the history that records a move of the band to another list. */
    void listAboutToChange (List* newList, VexoHistory* history) override;

    /** Whether an undo or redo step may still move the band: reusing it unrecorded
        would make that step bring back the reused band in place of the one it moved. */
    bool isHeldByHistory() const;

    /** The history that recorded the band's last move between lists, while it lives. */
    VexoHistory* getMovesRecordedBy() const { return movesRecordedBy.get(); }

    void setEnabledFlag (bool shouldBeEnabled);
    bool getEnabledFlag() const noexcept { return enabledFlag; }

    /** Marks an auxiliary band (a detector band, the scene's monitor band). */
    void markAsDetectorBand (bool isDetector);

    void audibilityChanged() override;

    //==============================================================================
    // Parameters and rate

    /** After every change of a band parameter, and at the end of setSampleRate. */
    void recalculate (Parameter* changed) override;

    /** Audio thread, at the start of the band's block: the Butterworth pass follows the
        values as they stand, as the sections do (designed from them by the block), so a
        host write stored for the signal path is heard in this block; a dynamic band's
        detector band follows its frequency and width. */
    void takeStoredValues();

    /** Whether the band is in its scene's band list, as the list last told it (setListed:
        the list, on joining and on leaving). Any thread. */
    bool isListed() const noexcept { return listed.load(); }
    void setListed (bool isInList) noexcept { listed = isInList; }

    /** A host write stored a value of the band for the signal path: the kernel drawn is
        designed again when next asked for (the blocks design what they filter with
        themselves). */
    void valueStoredForSignal (Parameter*) noexcept override { designChanges.fetch_add (1); }

    /** A host slot bound to the linear-phase switch (or freed) changes the stages the
        band needs: the scene follows on the message thread. */
    void hostConnectionsChanged (Parameter* p) override;

    /** The element's processing-rate hook: prepares smoother, compressor, detector
        band and transformer for the rate fs. */
    void setSampleRate (double fs);
    void processingRateChanged (double processingRate) override { setSampleRate (processingRate); }

    /** Prepares the band, except while it rejoins a plan the blocks may still run (see
        setRejoiningRunningPlan) at the rate and block size it has: its state is left as
        the blocks run it, and a removed linear-phase band stops draining. While the
        scene changes its processing rate under blocks that go on, nothing the blocks run
        changes here: they take the new rate themselves (followBlockRate). */
    void prepareToPlay (double sampleRate, int blockSize) override;

    /** Audio thread, before the band (and its detector band) runs in a block at the
        processing rate fs: a rate other than the one its blocks ran is taken here, at
        the block's start (the rate, the smoother, the compressor and the passes, each
        started again; the block designs its sections at it), so the band runs every
        block wholly at one rate. The stored design is the model's and stays as it is
        (the blocks never write it): answers whether the band or its detector band took
        a rate the model has not, which the model then follows on the message thread
        (followRateOfBlocks). No lock, no allocation. */
    bool followBlockRate (double fs) noexcept;

    /** Message thread (the scene, told by the blocks): where the blocks took a rate the
        band's model has not, the model follows it (the stored design the graph draws,
        the rate the band is drawn at, the frequency's rate), the detector band's too;
        nothing the blocks run changes. */
    void followRateOfBlocks();

    /** Set by the band list around an insertion of a band a block may still run (an undo
        putting it back right after its removal): prepared again then, under that block,
        its filters would be reset while they run. Message thread. */
    void setRejoiningRunningPlan (bool rejoining) noexcept { rejoiningRunningPlan = rejoining; }

    /** Audio thread, after a host's reset: nothing of the band was heard before, so its
        shares in either phase start where they are going in its next block rather than
        fade there from what the blocks before heard. */
    void startAfreshInBlocks() noexcept
    {
        freshToBlocks.store (true, std::memory_order_relaxed);
        fadesInToBlocks.store (false, std::memory_order_relaxed);
    }

    /** A band a restore brings in while the blocks play the bands before it: it fades in
        from its first block, as the bands the restore took away fade out, unless the
        stream starts again first (a host's reset or a new preparation: nothing then to
        fade from). A band that has faded out of the blocks is marked so by them (an undo
        that brings it back fades it in); one made fresh for reuse is not
        (resetForReuse). Thread that changes the model, before a plan names the band. */
    void fadeInAtFirstBlock() noexcept { fadesInToBlocks.store (true, std::memory_order_relaxed); }

    /** Whether the band waits to fade in (no block has run it since it was marked so). */
    bool isWaitingToFadeIn() const noexcept { return fadesInToBlocks.load (std::memory_order_relaxed); }

    /** A band taken out of the list is about to be named as leaving by a plan (see
        PlannedBand::leaving). Thread that changes the model, before that plan. */
    void startLeavingBlocks() noexcept { leftBlocks.store (false, std::memory_order_relaxed); }

    /** Whether a band named as leaving has faded out of the blocks: the plans after it
        leave it out. One heard through a stage of its own goes on delaying through it
        until then. Any thread. */
    bool hasLeftBlocks() const noexcept { return leftBlocks.load (std::memory_order_relaxed); }

    /** Whether a block has run the band since it was made, prepared or reset, or since
        it faded out of the blocks: only then is there something of it to fade out. Any
        thread (the blocks clear it as they first run the band). */
    bool hasBeenHeardByBlocks() const noexcept { return ! freshToBlocks.load (std::memory_order_relaxed); }

    /** Whether the band needs a linear-phase stage of its own: dynamic, and in linear
        phase or with its switch bound to a host slot (which may switch it any time). */
    bool needsOwnStage();

    /** Whether the band's own stage joins the stream going on undelayed: configured, not
        delaying yet, and with no host reset to follow that would start it delayed. It
        passes its input until warm, then crosses into the delayed stream: its latency is
        heard from that block on. Thread that changes the model. */
    bool ownStageJoinsStream();

    /** Configures the band's own stage for the scene's FFT size, rate and block length
        where it needs one, and lets it go where not. Message thread, outside the scene
        lock. */
    void configureOwnStage();

    /** Lets the band's own stage go once it has come to rest where the band no longer
        needs it; answers whether it did (the latency changes). Message thread. */
    bool releaseRestingStage();

    /** The band's own stage, which a dynamic band is heard through in linear phase:
        made when the band first needs one (most bands never do), then kept while the
        band lives. Null before. Any thread. */
    SpectralTransformer* findOwnStage() const noexcept { return ownStageBuilt.load (std::memory_order_acquire); }

    /** The band's own stage, made now where it was not. Thread that changes the model. */
    SpectralTransformer& makeOwnStage();

    /** A band runs inside its scene's block, from the scene's plan, never in a block of
        its own: its preparation tells its oversamplers the rate (which announce the
        processing rate to the band) and builds none of the element's renderers, pair
        buffers or per-sample modulation buffers. */
    void prepareChannels() override;
    /** The model's rate: its stored design's and its drawn curve's (see sampleRate). */
    double getBandSampleRate() const noexcept { return sampleRate.load(); }

    /** The rate the band's filters and state run at (see runRate). Any thread. */
    double getRunningRate() const noexcept { return runRate.load(); }

    /** New storage for the band's (and its detector band's) buffers where they lack the
        room they need at the scene's processing rate as it now stands, made into growth
        while the blocks still run the band (see BufferGrowth); and a linear-phase band's
        side-chain delay with room for its transform's latency at rate (the new engine's,
        or the one run on through a change of rate under a stream that goes on), which
        updateDelays takes. */
    void growBuffersAhead (BufferGrowth& growth, double rate);

    /** The latency of the band's own stage at the scene's processing rate as it now
        stands, before the band is prepared for it (0 where it needs none). */
    int getOwnStageLatencyAtSceneRate();

    /** At the end of the scene's bulk change: what its recalculations left alone (the
        band's own stage, the side-chain delay). Message thread. */
    void settleAfterBulkChange();

    /** Clears the filter's history and sets its glide at the band's values, so that the
        band's first block filters with them: only for a band no block runs yet. It counts
        the host's resets from those the blocks followed so far: one they follow before
        its first block starts its own stage from silence, as it does the others', one
        they followed before is none of its business (its stage then joins the stream
        going on, undelayed until warm). */
    void startAtItsValues();


    //==============================================================================
    // Queries

    bool isLinearPhase() const { return linearPhase.getValue() != 0.0; }
    bool isDynamic() const { return ratio.getValue() != 0.0 && ! bypassDynamics.isOn(); }
    /** Whether the dynamics' crossfade shapes the sound (dynamic, with a gain to fade);
        processing and the drawn curve both ask. The audio thread asks with the modulated
        ratio, the message thread with the ratio as set (it never reads the audio
        thread's modulation buffers). */
    bool appliesDynamics (bool modulated = true);
    /** Whether the band-pass detector is chosen (the "bandPassDetector" option). The
        detector band itself is made once the band may run dynamics: its ratio is not 0
        or a connection reaches the ratio; until then getDetectorBand answers null. */
    bool hasDetectorBand() const noexcept { return bandPassDetector.load(); }
    bool isDetectorBand() const noexcept { return detectorFlag; }

    bool isAudible() override;

    /** As isAudible, for a block: whether the band is in the list is the plan's to say
        (a band a restore takes out is heard until the plan without it is published). */
    bool isHeardInBlock();
    bool isShownInView() override;
    double getEffectiveQ() override;

    /** The types from band pass on take their Q from the gain; the Butterworth passes
        take nothing from it; the others a level. */
    GainRole getGainRole() override { return gainRoleOf (getTypeNow()); }
    double getQForGainValue (double value) override;
    static GainRole gainRoleOf (int type);

    /** The gain value whose Q (before the scene's Q scale) is q, for the types whose
        gain sets their Q: the inverse of Q = 100^gain, held to the gain's range. */
    static double gainForQ (double q);

    double getMaxGainDb() override;
    double getMinFrequency() override;
    double getMaxFrequency() override;

    /** Linear magnitude at hz: the Butterworth design's for the types 8 to 10, else
        the biquad's. */
    double getMagnitudeAt (double hz) override;

    /** What the band gives a linear-phase kernel, from its values as they stand: its
        sections and its channel target. Any thread (atomics alone). */
    BandResponse getResponseNow() noexcept;

    /** The same for the audio thread, which asks before every block: while the values
        stand to the bit, the design it made last again. */
    BandResponse getResponseInBlock() noexcept;

    /** Linear magnitude at hz the band really applies: in linear phase its kernel's at
        the running FFT size (which smooths what the kernel cannot hold). Message thread. */
    double getAppliedMagnitudeAt (double hz);

    /** The log2 of the FFT size the band's kernel has in linear phase (its scene's). */
    int getLinearPhaseOrder();

    /** Whether the running FFT size renders the band: the kernel of the newest drawn
        design (getKernelResponse) stays within resolutionToleranceDb of the magnitude of
        the values it was designed from over the graph (both floored at
        resolutionFloorDb). True in minimum phase and until a design is there; a design
        that answers otherwise than the one before announces a change of the band.
        Message thread. */
    bool isResolvedByTransformerSize();
    static constexpr double resolutionToleranceDb = 1.0;
    static constexpr double resolutionFloorDb = -30.0;

    /** The band's curve on the scene's graph (x, y in 0 .. 1, 0.5 = 0 dB): the applied
        magnitude; for an audible band whose dynamics apply, plus its "range" and, with
        withDynamics, scaled by its current dynamic share. */
    double getCurveY (double x, bool withDynamics);

    /** getCurveY at n positions xs into ys, all from one kernel response (values that a
        host writes meanwhile change the next trace, not this one). Message thread. */
    void getCurveYs (const double* xs, double* ys, int n, bool withDynamics);

    /** What the band's curve is traced from, taken whole on the message thread so that
        another thread may trace it (CurveSnapshot::trace reads nothing of the band): in
        linear phase the drawn kernel response (immutable, shared), the rate, the
        dynamics' offset and share, and the scene's axes. */
    struct CurveSnapshot
    {
        std::shared_ptr<const KernelResponse> response; // null in minimum phase or before a first design
        GraphAxes axes;
        double rate = 0.0, offsetDb = 0.0;
        float share = 1.0f;
        bool crossfaded = false, withDynamics = false, inScene = false;

        /** The curve's ys at n positions xs from the kernel response (a snapshot with
            none traces the 0 dB line). Any thread. */
        void trace (const double* xs, double* ys, int n) const;
    };

    CurveSnapshot getCurveSnapshot (bool withDynamics);

    /** getCurveYs from a snapshot the band gave (the band's own magnitude where it has
        no kernel response). Message thread. */
    void getCurveYsFrom (const CurveSnapshot&, const double* xs, double* ys, int n);

    /** Curves traced from a kernel response on the message thread, for tests: a graph
        whose bands a host automates traces none there once it has drawn them. */
    static juce::int64 getKernelCurveTracesOnMessageThread() noexcept;

    /** The kernel response the graph draws for the band in linear phase (the kernel's at
        the running size), or null in minimum phase. While a view holds the process's
        DrawnResponseDesigner, this only asks: the newest design finished for this size
        (null before the first), and where the values changed since, a design of the values
        as they stand queued on that designer's thread (in place of one not started yet);
        once it is done the message thread takes it and the band announces a new curve
        (the scene's curve relay), so the views draw it at their next frame. Without a
        designer (no view), designed on the calling thread. Message thread. */
    std::shared_ptr<const KernelResponse> getKernelResponse();

    /** Kernel responses the band took for its graph so far: a drawing keyed by it is
        drawn again once a newer design is there. */
    juce::uint32 getKernelResponsesDesigned();

    /** Drawn kernel responses designed on the message thread, for tests: none while a
        view holds a designer. */
    static juce::int64 getDrawnDesignsOnMessageThread() noexcept;

    /** Frames of delay the band adds itself: its own stage's, while it has one. A static
        linear-phase band adds none of its own (its segment's stage does). */
    int getLatency() override;

    /** A typed gain in dB as the normalised gain value; for a type whose gain sets the
        Q, a typed Q ("Q 2" or "2", the Q as shown), and for one that takes nothing
        from it, the value as it is. */
    double textToValue (Parameter* parameter, const juce::String& text) override;

    /** The band itself, or the instance it takes its side chain from. */
    bool dependsOn (Dependency* other) override;

    //==============================================================================
    // Persistence

    void writeExtraXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    //==============================================================================
    // Processing (audio thread)

    /** One block in place: filter path, then the dynamics' crossfade. */
    void process (SSE2Buffer& block);

    /** The block of the scene's monitor band: while it is heard (someone listens to a
        band) the block becomes the band-passed signal, which fades in and out over
        fadeFrames as a band's mute does. While nothing listens and the fade out has
        ended it does no work at all; its filter then starts again from silence, at its
        values, when listening starts, under the fade in, rather than from the history of
        a signal long gone. Audio thread. */
    void processAsMonitor (SSE2Buffer& block, int fadeFrames);

    /** Whether the monitor band leaves the blocks alone: muted, and no fade out under
        way. Audio thread. */
    bool isMonitorAtRest() const noexcept;

    /** Runs planned bands over a block in place, in order, skipping detector bands.
        Consecutive plain biquads (heard, in minimum phase, not dynamic, not fading) run
        as one cascade without a work buffer; a gliding band is designed every 32 frames
        with its coefficients interpolated in between (within thousandths of a dB).

        stage: the response of the segment's linear-phase stage when it runs through the
        block (else null): a static band switched to linear phase adds its response to it
        and fades its minimum-phase filter out; otherwise the band is heard in minimum
        phase (a band that left linear phase fades its filter in). fadeFrames: the length
        of those fades, the stage's crossfade, so that both meet at the same frame. */
    static void processBands (const PlannedBand* bands, int numBands, SSE2Buffer& block, ResponseSpec* stage, int fadeFrames);

    /** The response processBands would give the segment's stage for the bands as they
        stand (those heard in linear phase, as far as its room goes), for a stage about to
        run. Audio thread. */
    static void gatherStageResponse (const PlannedBand* bands, int numBands, ResponseSpec& stage) noexcept;

    /** Whether processBands adds the band's response to a stage that runs through the
        block (a static band heard in linear phase). */
    bool givesStageResponse() { return ! isDetectorBand() && ! isDynamic() && isLinearPhase() && isHeardInBlock(); }

    /** The band as a plan holds it now: its design and what its audio path uses. Thread
        that changes the model. */
    PlannedBand plan();

    /** Whether the band's next block is a plain biquad pass (see processBands). */
    bool joinsCascade();

    /** Whether the smoothed design values are still on their way to the band's. */
    bool isGliding() const;
    void process (SSE2Buffer& pairs, StereoFrame*) override { process (pairs); }

    /** y = x through the band's minimum-phase filter on its channel target. y is sized
        by the caller. */
    void processFilter (SSE2Buffer& x, SSE2Buffer& y);

    //==============================================================================
    // Dynamics and side chain

    void setBandPassDetector (bool on);
    EQSceneBand* getDetectorBand() const noexcept { return detectorBand.get(); }

    bool getSideChainMode() const noexcept { return hostSideChain.load(); }
    void setSideChainMode (bool useHostSideChain);

    /** A source by name only (states written before sources were kept by id); an
        empty name clears the source. */
    void setSideChainSourceName (const juce::String& name);

    /** The instance as the source, kept by its id (its name is kept for the label);
        null clears the source. */
    void setSideChainSource (EQInstance* instance);
    juce::String getSideChainSourceName() const { return sideChainSourceName; }
    juce::Uuid getSideChainSourceId() const { return sideChainSource.getTargetId(); }

    /** The instance named as side-chain source, or null (message thread). */
    BandSideChainSource* findSideChainSource();

    /** The dynamic gain factor of the last frame of the last dynamic block: any thread
        (views read it while the blocks write it). */
    double getDynamicGain() const noexcept { return dynamicGain.load (std::memory_order_relaxed); }

    //==============================================================================
    StripComp& getCompressor() noexcept { return *compressor; }
    const BandBiquadState& getSmoother() const noexcept { return smoother; }

    /** The lock changes of the band's processing state take: the scene lock, or the
        band's own without a scene. The audio thread never takes it. */
    juce::CriticalSection& getProcessLock();

    //==============================================================================
    // The band's tile and editor panel, made by the makers the editor layer registers.
    juce::Component* createComponent() override;
    juce::Component* createEditor() override;
    static MakerHook<juce::Component, EQSceneBand>& rowMaker();
    static MakerHook<juce::Component, EQSceneBand>& editorMaker();

    SimpleParameter linearPhase { "linearPhase", 0.0, 1.0, 0.0 };
    OnOffParameter bypassDynamics { "bypassDynamics", false };
    DynamicsRatioParameter ratio { *this };
    BiquadWidthParameter boostRatio { nullptr };
    DBParameter range { "range", -50.0, 50.0, 0.0 };

protected:
    /** A spare is found by its id: the pool hears of a new one. */
    void idChanged() override;

private:
    bool isAudible (bool askMembership);

    friend class DynamicsRatioParameter;

    /** setBandPassDetector; with evenIfStatic the detector band is made even while the
        ratio is 0 (it is about to move). */
    void switchDetector (bool on, bool evenIfStatic);

    /** Whether the dynamics may run: a ratio other than 0, or a connection that may move it. */
    bool mayRunDynamics() const;

    /** The dynamic path's buffers, and the detector band when it is chosen and not made
        yet, as the ratio takes v (nothing for v == 0). Thread that changes the model; on a
        host thread's stored write both exist already (the host slot is a connection). */
    void makeDetectorBefore (double v);

    /** The detector band at the rate fs, with room for the band's blocks. */
    void prepareDetector (EQSceneBand& detector, double fs);

    /** The frames the band's blocks may hold. */
    int preparedFrames();

    /** Has the scene publish its plan again, with this band as it is now. */
    void publishToScene();

    /** The work of setSampleRate, without its guards. */
    void prepareAt (double fs);

    /** What a rate changes of what the blocks run (followBlockRate's work), the stored
        design left alone. Audio thread. */
    void takeRate (double fs) noexcept;
    double blockRate = 0.0; // the audio thread's: the rate its blocks ran last

    juce::WeakReference<VexoHistory> movesRecordedBy;


    /** Every parameter of the band writes under lock (null: each its own). */
    void setParameterWriteLock (juce::CriticalSection* lock);
    void updateEnabledStates();

    void updateDelays();

    /** Room for frames in the work buffer, and in the dynamic path's buffers where the
        band has them (see reserveDynamicPath). */
    void reserveBuffers (int frames);

    /** Gives the dynamic path's buffers (detector, fade, minimum phase) the room the work
        buffer has, once: as the ratio first leaves 0 or a connection first reaches it,
        before the blocks may run the band's dynamics. A band that never may (most, and
        every detector band) never gets them. Thread that changes the model. */
    void reserveDynamicPath();

    /** The room the band's buffers were given last (the thread that changes the model
        alone reads it: the buffers' own record moves with the storage the blocks
        exchange). */
    int framesReserved = 0;
    int getChannelTarget() const;

    /** After a host reset, the band's own stage and the side chain's delay start again
        from silence (audio thread, before the stage runs). */
    void clearLinearPhaseAfterReset();

    // Paths (EQSceneBandPaths.cpp)

    /** The cascade of biquads given, designed as the plan holds them with the values as
        they stand (biquadsOnly: every band given is a plain biquad, as the band's own
        filter path has made sure; else those that are not are skipped). */
    static void processCascade (const PlannedBand* bands, int numBands, SSE2Buffer& block, bool biquadsOnly);

    /** The band's block on its own (outside the cascade): the filter path and the
        dynamics, fading its minimum-phase share towards `share` (1 heard in minimum
        phase, 0 not) over fadeFrames. */
    void processAlone (SSE2Buffer& block, double share, int fadeFrames);

    /** The design the band's values give now (plan's part of it). Under the scene's plan lock. */
    BandDesign designNow();

    /** The part of a design a block may take outside a plan: what it reads is the
        blocks' own (no stored section, which the thread that changes the model writes
        meanwhile); withStoredValues designs the section. Audio thread. */
    BandDesign unplannedDesign() noexcept;

    /** The design of the plan entry the band runs from, or its own outside a plan (a
        detector band, the monitor band). Audio thread. */
    BandDesign runningDesign();

    /** d with its section designed from the band's values as they stand (a host write
        stored for the signal path moves them before the model hears of it). Audio thread. */
    BandDesign withStoredValues (BandDesign d) noexcept;

    /** d with the parts of a design of the values (live) a block takes: a type without a
        section of its own (a Butterworth pass) keeps d's section, amplitude and type. */
    BandDesign withDesign (BandDesign d, const Design& live) noexcept;

    DelaySS2E& runningDetectorDelay() noexcept;
    EQSceneBand* runningDetector() noexcept;

    /** Whether the band's blocks run its dynamic path (processAlone): dynamic, or heard
        through its own stage (ownStage, as read for the block), once that path has its
        room. Audio thread. */
    bool runsDynamicPath (const SpectralTransformer* ownStage) noexcept;

    /** The block of a band a plan names as leaving: it fades out, then tells its scene
        it has left. Audio thread. */
    void processLeaving (SSE2Buffer& block, int fadeFrames);

    /** Minimum phase, a biquad (not a Butterworth pass) whose values are at their
        targets: its block is one pass with the stored section. */
    bool isSteadyBiquad();

    /** The steady section's history, and back after a pass (the values snap to their
        targets, as they are within 1e-8 of them). */
    StereoBiquadState loadHistory() const noexcept;
    void storeHistory (const StereoBiquadState& h, const BandDesign& design) noexcept;

    /** Whether the glide is still on its way to the design's values. */
    bool isGlidingTo (const BandDesign& design) const noexcept;

    /** A dynamic band and its detector band, both steady biquads: the band's filter on
        x into workBuffer and the detector's on the detector's signal into detectorBuffer,
        in one pass, with the same output as each on its own. False (nothing done) for
        any other band. */
    bool filtersWithDetector (const SSE2Buffer& x);

    /** Whether a source is wired per sample to the gain, frequency or width. */
    bool hasWiredModulation() const noexcept;

    /** The minimum-phase filter with its design values moved by the wired modulation,
        redesigned every modulationStep frames. */
    void filterModulated (StereoFrame* frames, int numFrames);

public:
    /** The largest number of frames a modulated band keeps one section for. */
    static constexpr int modulationStep = 32;

    /** A drawn kernel response (getKernelResponse) and what it was designed from. */
    struct AppliedResponse
    {
        std::shared_ptr<const KernelResponse> response;
        juce::uint32 designs = 0; // the band's count of value changes at the design
        double rate = 0.0;
        int order = 0;
        juce::uint32 serial = 0; // designs taken for the band
        bool resolved = true; // the size renders the band (isResolvedByTransformerSize)
    };

private:
    void delayDetectorSignal();

    /** The source by id, or by name with a null id; both empty clear it. */
    void setSideChainTarget (const juce::Uuid& id, const juce::String& name);

    // Dynamics (EQSceneBandDynamics.cpp)
    /** The frames the detector hears this block (at least x.size of them): the host's
        side chain, another instance's newest block (copied into detectorBuffer), or x
        itself. Sizes detectorBuffer to x. */
    const StereoFrame* detectorSignal (const SSE2Buffer& x);

    /** The detector's signal in detectorBuffer. */
    void fetchDetectorSignal (const SSE2Buffer& x);
    /** The detector on detectorBuffer, and x crossfaded in place with the filtered y by
        its envelope; keeps the last share of the gain for getDynamicGain. */
    void mixDynamics (SSE2Buffer& x, const SSE2Buffer& y, double gainMagnitudeDb);
    /** Whether a signal moves the dynamics' parameter now (never on a linear-phase band). */
    bool isModulatedDynamics (Parameter& p) const;
    /** The dynamics' parameter for the block: modulated where a signal moves it. */
    double dynamicsValue (Parameter& p) const;

    /** The design last queued for the band's graph: what it was made from and on which
        designer (0 for none). */
    struct AskedResponse
    {
        juce::uint32 designs = 0, designer = 0;
        double rate = 0.0;
        int order = 0;
    };

    /** Takes a finished drawn design (message thread): the newest is drawn. */
    void takeDrawnResponse (const AppliedResponse& designed);

    std::unique_ptr<StripComp> compressor;
    std::unique_ptr<SpectralTransformer> ownStage; // see makeOwnStage
    std::atomic<SpectralTransformer*> ownStageBuilt { nullptr }; // ownStage, for the blocks
    AppliedResponse applied; // guarded by appliedLock (the threads that draw)
    AskedResponse asked;     // guarded by appliedLock
    std::mutex appliedLock;
    std::atomic<juce::uint32> designChanges { 0 }; // counts recalculations

    /** The Butterworth passes (a high pass up to the third order, a first-order low
        pass): the audio thread's own, their targets taken from the values each block. */
    ButterworthHighPass highPass { 3, 0 };
    ButterworthLowPass lowPass { 1, 0 };
    const SmoothedButterworth* lastPassRun = nullptr; // audio thread: the pass the last block ran

    /** The frames of the transition of a pass's cut-off at the rate fs. */
    static int passTransition (double fs) noexcept { return (int) (0.01 * fs); }

    /** The pass a block of the stored type t runs, aimed at the values as they stand;
        null for the other types. Audio thread. */
    SmoothedButterworth* passForBlock (int t) noexcept;

    /** Filters x into y through a Butterworth pass, on the band's channel target. */
    void processPass (SmoothedButterworth& pass, SSE2Buffer& x, SSE2Buffer& y);

    /** The sections of the band's filter for its values as they stand: the biquad's, or
        the pass's for the types 8 to 10. Answers how many. Any thread. */
    int sectionsNow (BiquadCoefficients* out) noexcept { return sectionsFrom (computeDesign(), out, sampleRate.load()); }

    /** The sections of the band for a design of its biquad at the rate fs (the types 8
        to 10 take the pass's for the values as they stand). */
    int sectionsFrom (const Design& design, BiquadCoefficients* out, double fs) noexcept;
    BandResponse responseFrom (const Design& design, double fs) noexcept;

    // The audio thread's: the share of the band's minimum-phase filter in its blocks (1
    // heard in minimum phase, 0 not heard or heard in linear phase), fading between, and
    // the block before the band while it fades (and the minimum-phase path beside the
    // own stage of a dynamic band).
    double minimumPhaseShare = 1.0, heardShare = 1.0;

    // Set until the blocks first meet the band (made, reused or prepared anew): nothing
    // of it was heard before, so its shares start where they are going, not fade there.
    std::atomic<bool> freshToBlocks { true };

    // See fadeInAtFirstBlock and startLeavingBlocks.
    std::atomic<bool> fadesInToBlocks { false }, leftBlocks { false };
    bool faded = false; // the blocks': leaving, faded out, and still delaying through its own stage
    SSE2Buffer fadeBuffer, minimumPhaseBuffer;
    ResponseSpec ownResponse { 1 };
    std::atomic<bool> stageWanted { false }; // the own stage may be heard (the model's)

    bool enabledFlag = true;
    bool detectorFlag = false;
    bool preparing = false; // inside setSampleRate
    std::atomic<bool> listed { false };                 // in its scene's band list, for any thread
    std::shared_ptr<DelaySS2E> detectorDelay = std::make_shared<DelaySS2E>();
    std::shared_ptr<DelaySS2E> detectorDelayAhead; // made before a change of rate, under the process lock
    // The host resets the band has followed: the audio thread's, but the model's while no
    // plan names the band and as its own stage joins the stream (configureOwnStage).
    std::atomic<juce::uint32> seenClearCount { 0 };
    std::atomic<bool> hostSideChain { false };
    std::atomic<bool> namedSideChain { false };
    juce::String sideChainSourceName;
    EQInstanceList::NameBinding sideChainSource;
    // The model's rate: the stored design's and the drawn curve's. Written by the thread
    // that changes the model alone (a preparation, or followRateOfBlocks).
    std::atomic<double> sampleRate { 44100.0 };

    // The rate the band's filters, glide, dynamics and passes run at: its preparation's
    // (the thread that changes the model, while no block runs the band) or the one its
    // blocks took (followBlockRate). The blocks design their sections at it.
    std::atomic<double> runRate { 44100.0 };
    std::unique_ptr<EQSceneBand> detectorBand;
    std::atomic<bool> bandPassDetector { false };
    std::atomic<bool> detectorMade { false }; // detectorBand != nullptr, for any thread
    std::unique_ptr<EQSceneBand> spareDetectorBand; // a detector switched off: a plan may still name it
    const PlannedBand* running = nullptr; // audio thread: the plan entry of the block
    SSE2Buffer workBuffer, detectorBuffer;

    // Set once the dynamic path's buffers have their room (reserveDynamicPath): the blocks
    // run the band's dynamics only then. The ratio's value is stored just before the
    // model hears of it, so a block in between runs the band as a static one.
    std::atomic<bool> dynamicPathReserved { false };
    std::atomic<double> dynamicGain { 1.0 }; // written by the blocks, read by views
    BandBiquadState smoother;

    bool rejoiningRunningPlan = false; // see setRejoiningRunningPlan

    /** The design of the stored values the blocks made last (withStoredValues and
        getResponseInBlock): the audio thread's own. */
    DesignMemo blockDesign;

    /** The design the band's last plan entry was made from (designNow): a plan is made
        under the scene's plan lock, whichever thread publishes it. */
    DesignMemo planDesign;

    /** The last design of a type with a section of its own a plan was made from: what a
        plan entry of another type (a Butterworth pass) keeps. Under the plan lock too. */
    Design planSection { BandTypeParameter::peak, 1.0, 1.0, BiquadCoefficients() };

    juce::WeakReference<BandScene> scene;
    // The scene's frequency axis, taken when the band joins it (0: no scene): a host
    // write's thread reads it as it stores a frequency, while the model may attach the band.
    std::atomic<double> sceneMinFrequency { 0.0 }, sceneMaxFrequency { 0.0 };
    juce::CriticalSection ownLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EQSceneBand)
    JUCE_DECLARE_NON_COPYABLE (EQSceneBand)
};

/** Makes scene bands: every band made by the factory has its detector band, and a band
    made without XML opens its band-type menu at once. */
class EQSceneBandFactory : public EQbandFactory
{
public:
    XmlAbleFactoryProduct* createInstance (const juce::XmlElement* element) override;
};
