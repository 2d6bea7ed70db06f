#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "core/ColorableObject.h"
#include "core/JobThread.h"
#include "dsp/BandParameters.h"
#include "dsp/Meter.h"
#include "dsp/OutputRecord.h"
#include "dsp/SpectralTransformer.h"
#include "eq/BandContext.h"
#include "eq/BandFootprint.h"
#include "eq/BufferQue.h"
#include "eq/EQInstanceList.h"
#include "params/ModulationList.h"
#include "plugin/AnalyserTaps.h"
#include "plugin/MultiFXChainElement.h"

#include <chrono>

class EQScene;
class EQScenesChildren;

/** The equaliser as an effect element: one instance with its scene of bands, its
    instance-level settings and defaults for new bands, its identity among the EQ
    instances of the process (unique name, colour, mute/solo item, reference group),
    its input meter and the block queue other instances read for side chains.

    The element lock (getLock) is the lock that code changing this instance's model
    takes; the audio thread takes none (see processIfReady). The storage the blocks take at
    a processing rate is in EQScenesRateStorage.cpp, the instance's saving and restoring in
    EQScenesPersistence.cpp.
*/
class EQScenes : public MultiFXChainElement,
                 public EQInstance,
                 public BandSideChainSource,
                 public SimpleColorableObject,
                 public DependecyNode,
                 public LockSource,
                 public ParameterListener,
                 public virtual juce::ChangeListener,
                 public VexoHistory::StepListener,
                 private AnyThreadUpdater
{
public:
    VEXO_XMLABLE (EQScenes)

    /** Makes the equaliser element; its name is the product's name. */
    class Factory : public MultiFXChainElementFactory,
                    public SimpleNamableObject
    {
    public:
        explicit Factory (const juce::String& productName = "Orbalinde");
        XmlAbleFactoryProduct* createInstance (const juce::XmlElement*) override { return new EQScenes(); }
        juce::String getProductName() { return getName(); }
    };

    EQScenes();
    ~EQScenes() override;

    EQScene& getScene() { return *scene; }
    juce::CriticalSection& getLock() override { return elementLock; }

    /** "EQ", else "EQ1", "EQ2", ... whichever no other instance carries. */
    void setUniqueName (const juce::String& name);

    //==============================================================================
    // The audio road
    /** The block, without a lock or a wait: the scene runs its newest plan while the
        model changes, and the storage it works in at a processing rate is the one the
        block took as it started (see RateStorage). Every block is processed. */
    bool processIfReady (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** An idle block passed as processIfReady would pass it; false, and the block left
        untouched, when the instance has work. */
    bool passIfIdleAndReady (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept override;

    /** What the blocks work in at one processing rate that a change of rate replaces,
        made whole off the audio thread and published by one atomic pointer: the rate and
        factor, and the storage of the buffers that grow for them (the element's pair
        buffers, the scene's and the bands' buffers), swapped in by the block that takes
        it. The filters, the dry line, the pair buffers of the saturations and the
        linear-phase engines for the rate are handed over by their own swaps, which the
        blocks take only at the rate they run.

        The audio thread takes the newest at a block's start (adoptNewestRate): the block
        runs either entirely with the rate before or entirely with this one. The thread
        that publishes frees those replaced once no block holds them. */
    struct RateStorage
    {
        double rate = 0.0;
        int factor = 1;

        /** The latency the host is told with it (host frames): where it is longer than the
            one before, the block that takes it crosses over from the output kept. */
        int hostLatency = 0;

        /** Counts the publications: the blocks tell which one they took by it. */
        unsigned generation = 0;

        /** This rate's growth and those published before it that a block may not have
            applied yet (a block takes only the newest), oldest first; each applied once. */
        std::vector<std::shared_ptr<BufferGrowth>> growths;
    };

    /** The processing rate the blocks run now: the audio thread's (0 before a block took
        one), read by the scene and its bands inside a block. */
    double getBlockRate() const noexcept { return blockRate; }

    /** The rate storage the newest publication hands the blocks (thread that changes the
        model; tests). */
    const RateStorage* getNewestRateStorage() const noexcept { return rateStorage.getNewest(); }

    /** Called inside every change of the processing rate, after everything for the new
        rate is made and before it is handed to the blocks (the thread that changes the
        model, under the element's change): a test holds that thread here while blocks
        run. */
    static void setRateChangeHookForTesting (std::function<void (EQScenes&)> hook);

    /** Waits up to one period for the end of a block under way, if one is: the blocks
        after it start with what the calling thread published before. Thread that
        changes the model (never a thread that runs the blocks). */
    void letBlockUnderWayEnd() const;

    void preProcess (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** The element's modulation graph reaches the scene and through it every band. */
    void modulationInfoChanged() override;

    /** Under a locked change; the blocks run on meanwhile (what they read is handed to
        them by swaps they take themselves). */
    void changeWhileProcessingHeld (const std::function<void()>& change) override;
    void prepareWhileProcessingHeld (const std::function<void()>& change) override;

    /** Under a locked change; the blocks run on meanwhile. */
    void changeWhileProcessingRuns (const std::function<void()>& change) override;
    void process (SSE2Buffer& pairs, StereoFrame* state) override;
    void postProcess (juce::AudioBuffer<float>& buffer) override;

    /** Nothing the scene does changes the block, and nobody reads the meter or asks
        for the block queue (both need the converted pairs). */
    bool isEffectIdle() override;

    /** The instance's gain, the analyser taps, the listen switches and the mute: what
        the two steps around the conversions do to the host's buffer. Flush-to-zero is
        set around the gain while it computes on the samples (the frame sets none for
        an idle pass). */
    void passBlock (juce::AudioBuffer<float>& buffer) override;
    void prepareToPlay (double sampleRate, int blockSize) override;
    void clearProcessingState() override;
    void processingRateChanged (double rate) override;

    /** Nothing: the blocks admit the renderers' new factor themselves, with the rate
        storage for it (see RateStorage). */
    void processingRateAnnounced() override {}

    /** The latency the host is told: that of the oversampling the blocks run. A new
        processing rate is told from the block that takes it on (which hears it first), by
        that block; until then the latency before it. */
    int getOverSamplerLatency() override;

    /** The scene's latency in frames at the processing rate: the dry signal waits for it,
        so that dry and wet stay aligned. */
    int getLatency() override;
    int getLatencyForBlock() override;
    int getLatencyFadeForBlock() override;

    /** The dry line for a latency, reserved by the scene before it publishes a plan that
        runs with it, and let go once no block can run a plan that delays. */
    using MultiFXChainElement::reserveDryDelay;
    using MultiFXChainElement::releaseDryDelay;

    /** Has the latency re-read (see reportLatency). */
    void updateLinearPhaseState();

    /** Has the product re-read the latency (the host hears only a changed one). Inside a
        locked change the report is held and made once, when the outermost change ends,
        so the frame and the host hear it outside the element's locks. */
    void reportLatency();
    void latencyChanged() override;

    /** What LockedChange does, for holders that cannot scope it. */
    void beginLockedChange();
    void endLockedChange();

    /** Holds the element lock for a model change; the latency reports asked for inside
        are made once, after the lock is released. The blocks run on meanwhile, with the
        scene's newest plan. */
    class LockedChange
    {
    public:
        explicit LockedChange (EQScenes& e) : eq (e) { eq.beginLockedChange(); }
        ~LockedChange() { eq.endLockedChange(); }

    private:
        EQScenes& eq;
        JUCE_DECLARE_NON_COPYABLE (LockedChange)
    };

    /** The blocks other instances' bands read as their side chain. */
    BufferQue& getBlockQueue() { return blockQueue; }

    /** The host side-chain pair (the second input pair) of the current block at the
        processing rate, or null when the element has no second input. Audio thread. */
    const SSE2Buffer* getHostSideChainPair() override;

    /** The newest block offered to other instances, when of that length and rate. */
    bool copyNewestBlock (SSE2Buffer& destination, int numFrames, double rate) noexcept override
    {
        return blockQueue.copyNewest (destination, numFrames, rate);
    }

    double getProcessingRate() const { return processingRate.load(); }

    /** The host's longest block, as prepared (0 before a preparation). */
    int getHostBlockSize() const noexcept { return hostBlockSize.load(); }

    /** Holds the "order" parameter ("DFT size eq") every linear-phase stage follows; no
        audio passes through it. */
    SpectralTransformer& getTransformer() { return transformer; }
    Meter& getMeter() { return meter; }
    MuteSoloItem& getInstanceMuteSolo() { return *instanceMuteSolo; }

    /** An undo or redo is heard whole, once its steps have ended (see EQScene::historyStepsStart). */
    void historyStepsStart() override;
    void historyStepsEnded() override;

    //==============================================================================
    // Settings
    void parameterChanged (Parameter* parameter, VexoHistory* history) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    juce::Array<juce::PropertyComponent*> createParameterViews() override;
    juce::Array<Dependency*> getDependencies() override;

    OnOffParameter& getLinPhase() { return linPhase; }
    OnOffParameter& getChooseOnCreate() { return chooseOnCreate; }
    PercentageParameter& getGainQInteraction() { return gainQInteraction; }
    BiquadWidthParameter& getDefaultQ() { return defaultQ; }
    BiquadWidthParameter& getDefaultBoostRatio() { return defaultBoostRatio; }
    SteppedParameter& getReferenceGroup() { return *referenceGroup; }
    OnOffParameter& getLockParameterOfInstance() { return *lock; }
    PercentageParameter& getDotScale() { return dotScale; }
    PercentageParameter& getGridContrast() { return gridContrast; }
    OnOffParameter& getShowPopUps() { return showPopUps; }
    OnOffParameter& getInvertQWheel() { return invertQWheel; }
    OnOffParameter& getMonitorLegacyMode() { return monitorLegacyMode; }
    OnOffParameter& getMonitorFollowChannel() { return monitorFollowChannel; }

    /** The references to the instances of this instance's reference group. */
    EQScenesChildren& getChildren() { return *children; }
    const juce::Array<Parameter*>& getLinkedParameters() const { return linkedParameters; }

    juce::Colour getCurveColour (int channel, EQScenes* instance);

    //==============================================================================
    // Persistence
    /** The reference list, the element base, the scene, the settings, "lock", "parent",
        "color", "name". */
    void toXml (juce::XmlElement& element, int flags) override;

    /** A whole state (flags 0) restores identity, settings and the rest; a preset only
        the scene and five settings. A state of another running instance gives this one
        a new id and colour. The caller's element is never changed. */
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    /** Whether a restore's preparation is still owed to the preparing thread (see
        fromXml). Any thread. */
    bool isPreparationOwed() const noexcept { return preparationPending.load(); }

    /** The preparing thread's job, which any thread that changes the model may do at
        once: what a host's restore left owed (the oversamplers' new factors, announced,
        so that everything for the new processing rate is made; the linear-phase engines
        the restored state needs) is made, and the plan the restore held back is
        published with it. Nothing where nothing is owed. */
    void completeOwedPreparation();

    /** Called on the preparing thread as it starts what a host's restore left to it,
        before it takes the element's change: a test holds that thread there while blocks
        run. */
    static void setPreparationHookForTesting (std::function<void (EQScenes&)> hook);

    /** Refuses a state (document, preset or element: every scene in it counts) whose
        bands would take more memory than the budget, counted from the document alone
        (BandFootprint): how many bands its largest scene holds and what they are, at the
        oversampling and DFT size the state sets and this instance's block size and rate.
        Running cost is never a reason. */
    juce::String describeStateRefusal (const juce::XmlElement& state) override;

    /** The most bands this equaliser makes, whatever makes them (gestures, presets,
        snapshots): as many as the memory budget holds at the least a band takes at the
        instance's block size and oversampling now. */
    int getBandCapacity();

    /** What this instance runs its bands at, for the memory they take. */
    BandFootprint::Context getBandContext();

    /** The memory, in bytes, that the bands of one equaliser may take; 0 (the default)
        means half the machine's physical memory. */
    static void setMemoryBudget (juce::int64 bytes);
    static juce::int64 getMemoryBudget();

    /** The reference-group master (by id; resolved against the registry). A master
        whose own chain of masters leads back to this instance (or this instance
        itself) is refused: the answer is false and nothing changes. */
    bool setMaster (EQScenes* master);
    EQScenes* getMaster();
    const juce::Uuid& getMasterId() const { return masterId; }

    /** Whether this instance's signal path takes a key from source: one of its bands
        takes its key from source, or from an instance that is itself keyed by source
        (and so on). Keying source from this instance would then close a loop. Master
        links carry no signal and do not count. Message thread. */
    bool isKeyedBy (EQScenes& source);

    /** The editor and the toolbar of the instance, made by the editor layer once it
        registered its makers; until then none (the product's standard ones). */
    juce::Component* createElementEditor (juce::Component* previous) override;
    juce::Component* createToolbar (MultiFxProduct& product) override;

    /** The element's own, then the scene's, then every band's parameters in band order,
        each band's under "band<N>-<setting>" (N its place, from 1) and under their own
        names (so a name shared by all bands names the first band's). */
    juce::Array<NamedParameter> getNamedParameters() override;

    /** The scene's band list: bands come and go. */
    AnyThreadBroadcaster* getNamedParametersBroadcaster() override;
    using EditorMaker = std::function<juce::Component* (EQScenes&)>;
    using ToolbarMaker = std::function<juce::Component* (EQScenes&, MultiFxProduct&)>;
    static void setEditorMakers (EditorMaker editor, ToolbarMaker toolbar);

    /** The instance's live analysers, or null when the product has none. */
    AnalyserTaps* getAnalyserTaps() const noexcept { return analyserTaps.get(); }

private:
    void handleAsyncUpdate() override { updateLinearPhaseState(); }
    void chooseRandomColour();

    /** The start and the end of every block, converted or passed: the instance's gain
        and the input tap; the output tap, the listen switches and the mute. */
    void enterBlock (juce::AudioBuffer<float>& buffer);
    void leaveBlock (juce::AudioBuffer<float>& buffer);


    juce::Array<juce::PropertyComponent*> createOwnParameterViews();

    /** The registered instance with the id, other than this one (newest first). */
    EQScenes* findOtherInstance (const juce::Uuid& id);

    /** Whether the chain of masters from start (start included) reaches this instance:
        then start depends on it, and making start this instance's master would close a
        cycle. A chain that loops elsewhere ends the walk. */
    bool masterChainReaches (EQScenes* start);

    OnOffParameter bandlist { "bandlist", false };
    OnOffParameter linPhase { "linPhase", false };
    OnOffParameter invertQWheel { "invertQWheel", false };
    OnOffParameter monitorFollowChannel { "monitorFollowChannel", false };
    OnOffParameter monitorLegacyMode { "monitorLegacyMode", false };
    PercentageParameter gridContrast { "gridContrast", 0.2, 0.0, 1.0 };
    PercentageParameter gainQInteraction { "gainQInteraction", 0.0, 0.0, 2.0 };
    BiquadWidthParameter defaultQ;
    BiquadWidthParameter defaultBoostRatio;
    PercentageParameter dotScale { "dotScale", 1.0, 0.0, 2.0 };
    juce::Array<Parameter*> linkedParameters;
    OnOffParameter showPopUps { "showPopUps", false };
    OnOffParameter chooseOnCreate { "chooseOnCreate", false };
    std::unique_ptr<SteppedParameter> referenceGroup;
    std::unique_ptr<OnOffParameter> lock;
    SpectralTransformer transformer;
    std::unique_ptr<EQScenesChildren> children;
    BufferQue blockQueue;
    Meter meter;
    std::unique_ptr<MuteSoloItem> instanceMuteSolo;
    std::atomic<double> processingRate { 0.0 };
    std::atomic<int> hostBlockSize { 0 };

    /** What the scene, the buffers and the modulation sources were last prepared for
        (under the element's change); a host's preparation forgets it. */
    struct PreparedFor
    {
        double rate = 0.0;
        int blockSize = 0, ratio = 0;

        bool operator== (const PreparedFor& o) const noexcept { return rate == o.rate && blockSize == o.blockSize && ratio == o.ratio; }
    };

    PreparedFor preparedFor;
    bool hostPrepares = false; // inside the host's preparation (under the element's change)
    juce::Uuid masterId { juce::Uuid::null() };

    // The live analyser taps, when the product installed their maker. Without them the taps' stored
    // state ("polyviewio") is kept as it came and written back in its place, so saving never drops it.
    std::unique_ptr<AnalyserTaps> analyserTaps;
    std::unique_ptr<juce::XmlElement> analyserTapsState;
    juce::WeakReference<EQScenes> cachedMaster;
    juce::CriticalSection elementLock;

    /** Audio thread, at a block's start: takes the newest rate storage; a new one has its
        growths applied and the renderers' factor admitted before the block converts. */
    void adoptNewestRate() noexcept;

    /** Publishes the rate storage for rate and factor with growth (thread that changes the
        model, under the element's change). */
    void publishRateStorage (double rate, int factor, std::shared_ptr<BufferGrowth> growth);

    /** Publishes the rate storage for rate and factor again with the latency the host is
        told now, where only that changed (another filter type at the same factor). */
    void publishLatencyOfRate (double rate, int factor);

    /** Applies growth, after every earlier one the blocks did not take, on this thread:
        only while no block can run (the host's preparation). */
    void applyGrowthNow (BufferGrowth& growth);

    PublishedSnapshot<RateStorage> rateStorage;
    const RateStorage* rateAdopted = nullptr; // the audio thread's
    int adoptedHostLatency = -1;              // the audio thread's: the rate storage's taken last
    juce::uint32 recordClearedAt = 0;         // the audio thread's: the host resets the output record has seen

    /** The element's last output frames, for the crossing at a longer latency (the audio
        thread's; made at the host's preparation). */
    OutputRecord outputRecord;
    static constexpr int outputRecordFrames = 32768;

    /** The latency of the oversampler and the scene as they stand now (host frames). */
    int latencyAsItStands();

    // The rate storages published, and the one the blocks took last with its latency:
    // until the blocks take the newest, the host is told the latency they run with.
    std::atomic<unsigned> ratesPublished { 0 }, rateHeard { 0 };
    std::atomic<int> latencyHeard { 0 };

    /** Audio thread: the host is told the latency of the rate storage taken. */
    void tellLatencyOf (const RateStorage& adopted) noexcept;

    double blockRate = 0.0;                   // the audio thread's

    // One more at each block's start and end (odd while a block runs): what
    // letBlockUnderWayEnd looks at.
    std::atomic<unsigned> blockEdges { 0 };
    void markBlockEdge() noexcept { blockEdges.fetch_add (1, std::memory_order_acq_rel); }

    /** The time between two of the host's blocks as prepared (zero before a preparation). */
    std::chrono::microseconds getBlockPeriod() const;
    std::atomic<int> lockedChanges { 0 };
    std::atomic<bool> latencyReportPending { false };
    std::unique_ptr<EQScene> scene;

    /** Whether a restore on this thread leaves what a new processing rate or new
        linear-phase engines need to the preparing thread: a host's thread (neither the
        message thread nor one that runs blocks), beside blocks that run in real time,
        outside the host's preparation. */
    bool mayPrepareRestoreElsewhere() const;

    // What a host's restore left to the preparing thread (under the element's change),
    // and whether any is left (any thread).
    std::vector<MultiOverSampler*> owedAnnouncements;
    std::atomic<bool> preparationPending { false };

    // Made at the first restore that leaves a preparation; stopped first as the
    // element goes.
    std::unique_ptr<JobThread> preparer;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EQScenes)
};
