#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "core/AudioThreadFifo.h"
#include "core/BackgroundBuilder.h"
#include "dsp/ChannelSwitches.h"
#include "params/AudioItemList.h"
#include "core/PublishedSnapshot.h"
#include "eq/Saturation.h"
#include "eq/BandContext.h"
#include "eq/EQSceneBand.h"
#include "eq/RealTimeLoadCheck.h"
#include "eq/SparePool.h"
#include "params/ModulationInfo.h"
#include "params/ParameterList.h"

#include <atomic>
#include <optional>
#include <vector>

class EQScenes;

/** The equaliser proper: the bands of one EQ instance, the scene-wide parameters, input
    and output saturation, the monitor band and the "proc", "view" and "listen" switches.
    A removed band waits in the spare pool, so the audio thread never meets a freed one.
    process takes no lock: it runs the newest published plan (audible bands with their
    designs), republished after every change, so a block never waits for an edit. The
    band list is a member, not a base, as a scene is itself a list item.

    What the blocks run and the settings they hear are in EQSceneBlocks.cpp, the plan's
    publication in EQScenePlan.cpp, the linear-phase stages in EQSceneStages.cpp, and
    the scene's state as it is saved and restored in EQScenePersistence.cpp. */
class EQScene : public AudioItem,
                public BandScene,
                public ParamaterRecalculator,
                public ParameterSource,
                public ParameterListener,
                public ModulationInfo,
                private AnyThreadUpdater
{
public:
    VEXO_XMLABLE (EQScene)

    /** The band list: its hooks are the scene's. */
    class BandList : public TypedAudioItemList<EQSceneBand>
    {
    public:
        explicit BandList (EQScene& s) : scene (s) {}

        juce::String getXmlTagName() override { return "audioitemlist"; }
        juce::String getTypeName() override { return "eqscene"; }
        AudioItem* createItem (const juce::XmlElement* element) override;
        AudioItem* createItemFromElement (VexoHistory* history, const juce::XmlElement* element, int flags) override;
        void memberAdded (EQSceneBand* band) override;
        void memberRemoved (EQSceneBand* band) override;

        /** Under the element lock: the list holds its own lock while it tells the
            mute/solo set, whose audibility changes rebuild the active bands and so
            report the latency, which must wait until both locks are released. */
        void insertItem (ListItem* item, int index) override;
        void clear (VexoHistory* history) override;
        bool matchesPresetType (BigShotTreeItemDragAndDropComponent*) override { return false; }
        void loadPreset (int, int, BigShotTreeItemDragAndDropComponent*) override {}

        /** Within the scene's bulk change the list's audible set is taken once, at its
            end (each band that joins would otherwise sift the whole list again). */
        void setActiveItems (const juce::Array<MuteSoloItem*>& audible) override;
        void takeDeferredActiveItems();

        /** Each band publishes the plan when it hears of its audibility: the plan is
            published once, at the end. */
        void recomputing (bool starts) override;

    private:
        EQScene& scene;
        bool activeItemsDue = false;
    };

    explicit EQScene (EQScenes& owner);
    ~EQScene() override;

    //==============================================================================
    /** Runs the scene on one block in place with its newest plan (audio thread, one
        thread at a time; no lock). */
    void process (SSE2Buffer& pairs);

    /** The settings a restore holds for the blocks: the scene's own (the power, the scene
        gain, "scale" and "scaleQ", the curve bypass, the "proc" switches: all, left, right,
        mid, side), each saturation's shaping and whether it runs, and the dry and wet of
        the equaliser and of each saturation. */
    struct Settings
    {
        const EQScene* scene = nullptr;
        juce::uint32 storesAtHold = 0; // the host writes of these values stored until then
        bool power = true, curveBypassed = false;
        bool proc[5] = { true, false, false, false, false };
        double gain = 1.0, range = 15.0, scaleQ = 0.0;
        bool inputRuns = false, outputRuns = false;
        Saturation::Shaping input, output;
        MultiFXChainElement::Mix element, inputMix, outputMix; // the equaliser's and the saturations'
    };

    /** A stretch of the planned bands up to the next dynamic one, and the linear-phase
        stage that runs after them for the static bands of the stretch in linear phase.
        The stage is the scene's (it keeps running from plan to plan, whatever bands come
        and go); its response is gathered by each block. */
    struct PlannedSegment
    {
        int begin = 0, end = 0;               // the planned bands it runs, [begin, end)
        SpectralTransformer* stage = nullptr; // none where no band of it may be linear
        bool wanted = false;                  // a band of it is, or may be switched, linear
        int fadeFrames = 32;                  // the stage's crossfade: a band's phase switch fades as long
        std::unique_ptr<ResponseSpec> response; // the blocks' own
    };

    /** What process runs: the audible bands, in the order they run, as they were when
        the plan was published, in segments with their linear-phase stages; the stages
        no longer needed, which run on until they rest; the latency all this adds; and,
        while a restore writes the scene's settings, the settings from before it, which
        the blocks hear until the restored plan comes. */
    struct BandPlan
    {
        std::vector<PlannedBand> bands;
        bool bandsLeaving = false; // some of them are leaving (see PlannedBand::leaving)
        std::vector<PlannedSegment> segments;
        std::vector<SpectralTransformer*> retiring;
        std::vector<int> retiringAt; // where each runs, as it ran: before the band of that index (bands.size(): last)
        int latency = 0;

        /** The stages the latency counts at an old engine's latency (run on at its old
            rate across a change of the processing rate), with what it counted: a new
            engine taking over under the plan moves the latency by as much. And a band's
            own stage joining the stream undelayed, counted as heard (0): the block where
            it starts to delay moves the latency by the stage's. */
        struct CountedLatency
        {
            const SpectralTransformer* stage = nullptr;
            int frames = 0;
            bool asHeard = false; // moves with the stage's getLatencyHeardAfter, not its getLatency
            int after = 0;        // the latency of the stages after it that delay

            // The stages after it that join the stream as well: one that started to delay
            // no later than this one delays its crossing too.
            std::vector<const SpectralTransformer*> joiningAfter;
        };

        std::vector<CountedLatency> counted;

        /** A plan that takes away stages which delayed (see EQScene::findStagesCut): the
            output comes out at its latency only heldFrames after its first frame (the
            stages after the place they ran still put out what they heard before), and
            the blocks hear the latency before (EQScene::latencyHeld) until then. */
        bool startsHold = false;
        int heldFrames = 0;
        std::optional<Settings> held;

        /** The processing rate the latency is counted at: a block still at another rate
            (the plan published before the blocks took the new rate) counts it at its
            own, the same time. */
        double rate = 0.0;
        juce::uint64 serial = 0; // the count of plans published before it, and it
    };

    /** While one lives (a restore), the blocks hear the settings from before it, which
        the plans published meanwhile keep; the first plan published after its end (the
        restored one, at the end of the restore's bulk change) goes without them. Nested
        holds are one. Threads that change the model, under the element's change. */
    class SettingsHold
    {
    public:
        explicit SettingsHold (EQScene& s);
        ~SettingsHold();

        SettingsHold (const SettingsHold&) = delete;
        SettingsHold& operator= (const SettingsHold&) = delete;

    private:
        EQScene& scene;
    };

    /** The settings of one block (audio thread, for the block's length, no lock, no
        wait). While a restore holds the scene's settings, the plan is taken as the block
        starts, and the block hears the settings that plan holds, its bands included, so
        that a restore is heard whole or not at all. Otherwise, and once a host write
        stored one of those values during the restore, the values as they stand. */
    class BlockSettings
    {
    public:
        explicit BlockSettings (EQScene& s) noexcept;
        ~BlockSettings();

        BlockSettings (const BlockSettings&) = delete;
        BlockSettings& operator= (const BlockSettings&) = delete;

    private:
        EQScene& scene;
        const Settings* outer = nullptr;
        bool took = false, holds = false;
    };

    /** The scene gain as the block hears it (see BlockSettings). */
    double getGainForBlock();

    /** Publishes the plan again from the active bands as they are now, configuring the
        stages it runs (nothing within a bulk change: its end publishes once). Threads that
        change the model. */
    void publishPlan();

    /** The stages released whose engines the last block that ran them still holds: let
        go once no plan a block may run names them. Under the scene lock and the plan's
        write lock. */
    void forgetStagesOutOfReach();

    /** The stage that goes on running the next plan's segment of bands [begin, end): the
        one counted fromEnd segments from its last where the newest plan cut it before a
        block ran it, otherwise the one that ran the segment's last band in the newest
        plan; none where that is in `used` or there is no such stage. Under the scene lock
        and the plan's write lock. */
    SpectralTransformer* findContinuingStage (const BandPlan& next, int begin, int end, int fromEnd,
                                              const std::vector<SpectralTransformer*>& used);

    /** A stage for a segment none goes on with: the one counted fromEnd segments from the
        plan's last, or the first not in `used`. Under the scene lock. */
    SpectralTransformer& findFreeStage (int fromEnd, const std::vector<SpectralTransformer*>& used);

    /** The stages cut out of the plan the next one replaces that no readable plan names
        any more: released, their blocks forgotten (for a band's own stage: only that of
        `band` where given). Under the plan's write lock. */
    void releaseStagesCut (const EQSceneBand* band = nullptr);

    /** Audio thread: counts a block of the plan running towards the end of the latency
        held (see latencyHeld); true where it ends in this block. */
    bool followLatencyHeld (const BandPlan* running, int numFrames) noexcept;
    void bandPlanChanged() override { publishPlan(); }
    void bandCurveChanged() override { curveBroadcaster.sendChangeMessage(); }

    /** A restore whose preparation another thread makes (a new processing rate, see
        EQScenes::fromXml) holds the plan back from here: the blocks run the plan before
        it, its settings and stages included, and the plans the model publishes
        meanwhile are only noted as due. One hold, however many restores ask. Under the
        element's change. */
    void holdPlanUntilPrepared();

    /** Ends that hold without publishing, and answers whether a plan came due meanwhile:
        the preparing thread has it published once the new rate is made (by the scene's
        preparation at that rate, or itself). Under the element's change. */
    bool endPlanHoldUntilPrepared();
    bool isPlanHeldUntilPrepared() const noexcept { return planHeldUntilPrepared; }

    /** While one lives (a host's restore on the host's own thread, see EQScenes::fromXml),
        the linear-phase engines the restored state needs are left to the thread that
        prepares it: a band's own stage that would need a new one is left as it is (and
        noted), and the plan, held back meanwhile (holdPlanUntilPrepared), builds the
        stages' engines as the preparing thread publishes it. Under the element's change;
        they nest. */
    class EnginesLeftToPreparation
    {
    public:
        explicit EnginesLeftToPreparation (EQScene& s);
        ~EnginesLeftToPreparation();

        EnginesLeftToPreparation (const EnginesLeftToPreparation&) = delete;
        EnginesLeftToPreparation& operator= (const EnginesLeftToPreparation&) = delete;

    private:
        EQScene& scene;
    };

    bool leavesEnginesToPreparation() override { return enginesLeftToPreparation.load() > 0; }
    void ownStageLeftToPreparation() override { ownStagesOwed = true; }

    /** Whether the plan published now would build a linear-phase engine: a stage it runs
        has none for the FFT size, rate, block length and room for bands as they stand (a
        first linear-phase band, another DFT size), or a band's own stage was left to the
        preparing thread. Under the element's change. */
    bool nextPlanNeedsEngines();

    /** The preparing thread, before it publishes the plan held back: the bands' own
        stages left to it are configured (their engines built here). Under the element's
        change. */
    void configureStagesLeftToPreparation();

    /** The newest plan (for the thread that changes the model; tests). */
    const BandPlan* getNewestPlan() const noexcept { return plan.getNewest(); }

    /** Prepares every band, the saturations and the monitor band for the rate. The blocks
        after it hear nothing of those before, unless streamsContinue (another oversampling
        under blocks that go on): then the linear-phase stages go on sounding what they
        heard, at their old rate, until their engines at the new one take over. */
    void prepareScene (double sampleRate, int blockSize, bool streamsContinue = false);
    bool streamsContinueAtNewRate() override { return continuingStreams; }
    SpectralTransformer::Stream stageStream() override;

    /** What prepareScene at the processing rate as it now stands will need of the
        buffers' storage, made into growth while the blocks still run (see
        BufferGrowth). Under the element's model change. */
    void growBuffersAhead (BufferGrowth& growth, int blockSize);
    void prepareToPlay (double sampleRate, int blockSize) override { prepareScene (sampleRate, blockSize); }
    void releaseResources() override;

    /** The host's reset: every band forgets the audio its rings hold before its next
        block (the bands do it on the audio thread). Any thread, no lock, no allocation. */
    void clearProcessingState() noexcept { clearCount.fetch_add (1); }
    juce::uint32 getClearCount() override { return clearCount.load(); }
    juce::uint32 getClearCountFollowed() const noexcept override { return stagesClearedAt.load (std::memory_order_relaxed); }

    /** A new band in the list (from the spare pool when it holds one), reset to a fresh
        band's state and set up from the owner's defaults; undoable with a history. */
    EQSceneBand* createBand (VexoHistory* history, int type, double frequency, double normalisedGain);

    /** Every band of the list, last first. */
    juce::Array<EQSceneBand*> getBands();

    /** Hands the scene's modulation graph to the parameters of every band it holds. */
    void modulationInfoChanged() override;

    /** Moves every band that is not locked to the spare pool (undoable with a history). */
    void clearBands (VexoHistory* history);

    void unmuteMonitorBand();
    void muteMonitorBand();
    EQSceneBand* getMonitorBand() override { return monitorBand.get(); }

    void pointToBandValues (double& frequency, double& normalisedGain, double x, double y);
    double xToFrequency (double x) override;
    double dbToY (double db) override;

    /** The latency of the newest plan as the blocks hear it: its linear-phase stages and
        the dynamic bands' own stages, each at the latency it runs with now. Any thread. */
    int getTotalLatency();

    /** The same once the stages are configured for the processing rate as it now stands,
        before they are: what the owner makes ahead of a change of rate needs. */
    int getTotalLatencyOncePrepared();

    /** Audio thread: the latency of the bands the last block ran, for its dry signal
        (counted only while the equaliser mixes dry signal in). */
    int getLatencyForBlock() const noexcept { return blockLatency; }

    /** Audio thread: the frames over which the last block's stages crossfaded into a new
        latency (a new engine taking over across a change of the processing rate), which
        the dry signal crosses over as long; 0 where the latency did not move that way. */
    int getLatencyFadeForBlock() const noexcept { return blockLatencyFade; }

    /** After a change of the element's DFT size, the processing rate or the host's block
        length: the stages are configured anew (built on this thread, taken by the blocks
        at their next one, run beside the old ones until they have heard enough) and the
        latency is reported. */
    void updateTransformerOrder();
    void linearPhaseCapabilityChanged() override;
    void stageNeedsBuilder() noexcept override { builds.askAtNextPass(); }
    void bandLeftBlocks() noexcept override { builds.askAtNextPass(); }
    bool rendersOffline() const noexcept override { return renderingOffline.load (std::memory_order_relaxed); }
    bool hasLinearPhaseStage();

    /** The linear-phase stages the newest plan runs (its segments' first, then those that
        retire). Message thread. */
    std::vector<SpectralTransformer*> getPlannedStages();

    /** What the builder does at its next pass (kernels let go, stages come to rest), at
        once. The kernels themselves the "fft" workers design (hasKernelDesignsDue). */
    void maintainStagesForTesting() { maintainStages(); }

    /** Whether a linear-phase stage has kernels due that a designer may design now, or is
        designing some (a host that plays faster than real time waits for none before its
        next block, as a real-time one leaves the designers the time). Any thread but the
        audio thread. */
    bool hasKernelDesignsDue();
    bool hasMinimumPhaseBand();
    void rebuildActiveBands() override;

    /** Whether process leaves every block as it came: no band is active, the monitor
        band is silent and runs no transformer, and the saturations pass (or the power
        is off), where no modulation connection is listed: the element asks its driver
        that after this. Audio thread; answered from atomics, so the scene lock is not
        needed. */
    bool isIdle();

    double getMinFrequency() override { return 10.0; }
    double getNyquistFrequency() override { return 22000.0; }
    double getFrequencyAxisRatio() { return frequencyAxisRatio; }
    double getMaxFrequency() { return getNyquistFrequency(); }

    void addRangeListener (juce::ChangeListener* l) { scale.addChangeListener (l); }
    void removeRangeListener (juce::ChangeListener* l) { scale.removeChangeListener (l); }

    //==============================================================================
    // What bands ask of their scene
    // (On a block's thread, as the block hears them: see BlockSettings.)
    double getRange() override;
    double getScaleQ() override;
    bool isPowerOn() override;
    bool isEqBypassed() override;
    bool isChannelSwitchOn (SwitchSet set, int channel) override;
    bool isLoading() override { return getLoadFlags() != XmlAble::idleLoadFlags; }
    bool defersBandUpdates() override { return bulkChanges.load() > 0; }
    bool defersOwnStages() override { return defersBandUpdates() || historySteps.load() > 0; }

    /** An undo or redo under way (the owner hears of the history's steps): the blocks
        hear the state from before it until its steps have ended, then the state they end
        at, once; never a state between (a band taken away with its dynamics would be
        heard for a moment as a static bell beside the others, its own stage delaying).
        A band the steps take out of the list fades out as the blocks heard it: the
        values the steps took back before it left come back to it. Message thread. */
    void historyStepsStart();
    void historyStepsEnded();

    /** While one lives (they nest), recalculations leave transformers, grouping and the
        active array alone; the outermost settles them once, so a restore or a change of
        "scale" costs time in proportion to the bands. Message thread. */
    class BulkChange
    {
    public:
        explicit BulkChange (EQScene& s) : scene (s), naming (s.bands) { ++scene.bulkChanges; }
        ~BulkChange();

        BulkChange (const BulkChange&) = delete;
        BulkChange& operator= (const BulkChange&) = delete;

    private:
        EQScene& scene;
        AudioItemList::CopyNaming naming;
    };
    juce::CriticalSection& getLock() override { return bands.getLock(); }
    bool isInBandList (const EQSceneBand& band) override;
    bool holdsBand (const EQSceneBand* band) override;
    bool isInActiveBands (const EQSceneBand& band) override;
    bool blocksMayRun (const EQSceneBand& band) override;
    void removeFromActiveBands (EQSceneBand& band) override;
    void moveToSparePool (EQSceneBand& band, VexoHistory* history) override;
    ParameterListener* getBandParameterListener() override { return this; }
    int getBandTransformerOrder() override;
    int getBandHostBlockSize() override;

    /** The longest block the saturations run for a preparation for blockSize: the
        element's blocks at the processing rate. */
    int getSaturationBlockSize (int blockSize);
    void notifyLatencyChanged() override;
    juce::CriticalSection* getParameterWriteLock() override;
    void deferLatencyReports (bool deferring) override;
    void beginElementChange() override;
    void endElementChange() override;
    BandSideChainSource* getOwnSideChainSource() override;

    //==============================================================================
    int getNumParameters() override;
    Parameter* getParameter (int index) override;
    void parameterChanged (Parameter* parameter, VexoHistory* history) override;
    void recalculate (Parameter* changed) override;

    /** Follows at once the parameter changes made on a host's audio thread, instead of
        at the message loop's next turn. Message thread. */
    void followPendingChanges() { handleUpdateNowIfNeeded(); }

    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    BandList& getBandList() { return bands; }
    SimpleOwnedList& getSparePool() { return sparePool; }

    /** Bands this scene holds (listed or spare): a restore reuses them before it makes
        new ones. */
    int getNumOwnedBands() { return bands.size() + sparePool.size(); }

    /** Whether the blocks take longer to process than real time allows (and the
        notice that says so). */
    RealTimeLoadCheck& getLoadCheck() noexcept { return loadCheck; }

    /** The status-line text for bands a gesture asked for beyond what the memory holds. */
    static juce::String describeBandLimit (int refused, int capacity);

    Saturation& getInputSaturation() { return *inputSaturation; }
    Saturation& getOutputSaturation() { return *outputSaturation; }
    ChannelSwitches& getProcSwitches() { return proc; }
    ChannelSwitches& getViewSwitches() { return view; }
    ChannelSwitches& getListenSwitches() { return listen; }
    /** The scene's own settings a user can name (power, output gain, scale, drive,
        saturation, curve bypass); the bands' parameters are their own. */
    juce::Array<Parameter*> getSceneParameters() { return { &bypass, &gain, &scale, &scaleQ, &drive, &saturation, &bypassEq }; }

    OnOffParameter& getPowerParameter() { return bypass; }
    OnOffParameter& getSaturationSwitch() { return saturation; }
    OnOffParameter& getCurveBypassSwitch() { return bypassEq; }
    DBParameter& getGainParameter() { return gain; }
    DBParameter& getScaleParameter() { return scale; }
    SimpleParameter& getScaleQParameter() { return scaleQ; }
    juce::ChangeBroadcaster& getCurveBroadcaster() { return curveBroadcaster; }
    EQScenes& getOwner() { return owner; }

    /** A listening gesture that turns a band into a band pass and lifts the scene gain
        changes the model only while the mouse is held: until it is released, states
        written keep the band's type and width and the scene gain it started from. */
    void holdForListening (EQSceneBand& band, double type, double width, double sceneGain);
    void releaseListening();
    bool isHeldForListening() const { return heldListening.band != nullptr; }

    bool matchesPreset (BigShotTreeItemDragAndDropComponent*) override { return false; }
    void replaceFromPreset (int, int, BigShotTreeItemDragAndDropComponent*) override {}

private:
    /** A band ready for the list (a spare, reset with the history, else a new one), or
        null when the list holds the most bands an equaliser may. Given elementRead, a
        spare reads the element (with the flags) in the step of its reset, and
        elementRead is set: the caller reads it into a band only where it is not. */
    EQSceneBand* makeBand (const juce::XmlElement* element, VexoHistory* history, int flags = 0, bool* elementRead = nullptr);

    /** The spare the element was written from, else one no undo record holds, else
        (with a history, which records its reset) any; null when a band must be made. */
    EQSceneBand* findReusableSpare (const juce::XmlElement* element, VexoHistory* history);

    using BandSet = std::vector<const EQSceneBand*>;

    /** The bands of every plan a block may run now or at its next take, sorted: gathered
        again only when those plans changed since the last call. */
    std::shared_ptr<const BandSet> findBandsBlocksMayRun();

    /** The bands of the newest plan that the next one names as leaving, each with the
        band it runs after there (null: first), in the order they ran: those taken out of
        the list since that a block has run, and those leaving already that have not faded
        out yet. Publishing, those taken out are taken (and start leaving the blocks);
        otherwise only looked at. Under the scene lock and the plan's write lock. */
    std::vector<std::pair<const EQSceneBand*, PlannedBand>> findLeavingBands (bool publishing);

    /** The bands the next plan runs, in order: the active ones, and those leaving each
        after the band it ran after; with their designs, or (designed false) their bands
        alone. Under the scene lock and the plan's write lock. */
    std::vector<PlannedBand> orderPlannedBands (const std::vector<std::pair<const EQSceneBand*, PlannedBand>>& leaving, bool designed);

    /** A stretch of planned bands up to the next dynamic one, and whether a stage runs
        after it. */
    struct SegmentRange
    {
        int begin = 0, end = 0;
        bool needsStage = false;
    };

    static std::vector<SegmentRange> findSegments (const std::vector<PlannedBand>& planned);

    /** The bands the newest plan names as leaving that the next one (its leaving bands
        given) leaves out while their own stage still delays: the next plan cuts those
        stages. Under the scene lock and the plan's write lock. */
    std::vector<const EQSceneBand*> findStagesCut (const std::vector<std::pair<const EQSceneBand*, PlannedBand>>& leaving);

    /** How long the next plan's output still comes out at the latency before, from its
        first frame, where it cuts the stages given: the latency of what it runs after the
        first place one of them ran. Under the plan's write lock. */
    int latencyAfterCut (const std::vector<const SpectralTransformer*>& cut, const BandPlan& next) const;

    /** Where a stage the next plan retires runs there: where it ran in the newest plan,
        before the first band after it that the next plan still runs (its size: after
        every segment). So its input goes on as it was, and the stages after it hear their
        input go on as well. Under the plan's write lock. */
    int findRetiringPlace (const SpectralTransformer& stage, const BandPlan& next) const;

    /** Gives the plan its serial and makes it the newest (under the plan writers' lock). */
    void publishBandPlan (std::unique_ptr<BandPlan> next);

    /** Counts a band refused at the limit; the owner's status notice tells the count
        once the message loop turns. */
    void noteRefusedBand();
    void attach (EQSceneBand& band);
    void updateEnabledStates();

    /** What a parameter change means for the active bands, the controls and the curves. */
    void followParameterChange (Parameter* parameter);

    /** Publishes the plan the blocks run with the settings as they are now (see
        SettingsHold), and lets a block under way end first. */
    void holdSettings();
    Settings captureSettings();

    /** The settings the block running on this thread holds, or null. */
    const Settings* heldForThisBlock() const noexcept;

    /** The power switch as it stands (isPowerOn, where no settings are held). */
    bool isPowerSwitchOn() const noexcept { return bypass.getValue() != 0.0; }

    /** Holds the plan back; the last release publishes it if it came due meanwhile. */
    void holdPlan() noexcept { ++planHolds; }
    void releasePlan();

    /** The builder's part (see BackgroundBuilder): the stages out of every block's reach
        forget their blocks, and the plan is published again without the stages that have
        come to rest. Kernels are the "fft" workers' (FFTWorkerPool). */
    void maintainStages();

    /** The scene's stages and the active bands' own (scene lock). */
    std::vector<SpectralTransformer*> gatherStages();

    /** The builder's: lets the equaliser's dry line go once no block can run a plan that
        delays. */
    void releaseDryDelayOnceUndelayed();

    /** How far the latency of a plan moved since it was published: the stages whose new
        engine took over under it (any thread). */
    static int latencyMovedSince (const BandPlan& p) noexcept;

    /** The latency a plan's entry counts for its stage now: an engine's that took over,
        or a joining stage's once its crossing has come out (any thread). */
    static int latencyCountedNow (const BandPlan::CountedLatency& c) noexcept;

    /** Message thread, told by the blocks: the bands whose blocks took a processing rate
        their models have not follow it (EQSceneBand::followRateOfBlocks), so the graph
        draws them at the rate they are heard at, open or not. */
    void bandsFollowRatesTaken();

    struct Builds : BackgroundBuilder::Client
    {
        explicit Builds (EQScene& s) : scene (s) {}
        void build() override { scene.maintainStages(); }
        EQScene& scene;
    };

    /** The stage of the segment `fromEnd` segments before the last (made on first use,
        kept while the scene lives: a plan the blocks may still run names it). Under the
        scene lock. */
    SpectralTransformer& stageFromEnd (int fromEnd);

    /** The stages' configuration for the processing rate as it stands. */
    SpectralTransformer::Setup stageSetup();

    /** Runs the segments of a plan over a block at the processing rate (audio thread). */
    void runPlan (const BandPlan& p, SSE2Buffer& block, double rate);

    /** A change made on a host's audio thread (the host automating "global enabled"),
        followed on the message thread as a model change of the element; and the notice
        of blocks that take longer to process than real time allows. */
    void handleAsyncUpdate() override;

    struct HeldListening
    {
        juce::WeakReference<EQSceneBand> band;
        double type = 0.0, width = 0.0, sceneGain = 0.0;
    };

    HeldListening heldListening;

    EQScenes& owner;
    EQSceneBandFactory bandFactory;

    // Before the band list: bands leaving it publish the plan.
    juce::CriticalSection planWriteLock;
    PublishedSnapshot<BandPlan> plan;
    juce::uint64 plansPublished = 0;               // under planWriteLock
    std::vector<juce::uint64> reachableSerials;    // the plans findBandsBlocksMayRun gathered last
    std::shared_ptr<const BandSet> reachableBands; // and their bands
    BandList bands { *this };
    OnOffParameter bypass { "bypass", true };
    SimpleParameter gaining { "gaining", 0.0, 1.0, 1.0 };
    DBParameter gain { "gain", -60.0, 60.0, 0.0 };
    DBParameter scale { "scale", 0.0, 48.0, 15.0 };
    SimpleParameter scaleQ { "scaleQ", -1.0, 1.0, 0.0 };
    ChannelSwitches proc { "proc", true, false };
    ChannelSwitches view { "view", true, false };
    ChannelSwitches listen { "listen", false, true };
    juce::ChangeBroadcaster curveBroadcaster;
    SparePool sparePool;
    PercentageParameter drive { "drive", 0.0, 0.0, 1.0 };
    OnOffParameter saturation { "saturation", false };
    std::unique_ptr<Saturation> inputSaturation, outputSaturation;
    OnOffParameter bypassEq { "bypassEq", false };
    std::unique_ptr<EQSceneBand> monitorBand;
    juce::Array<EQSceneBand*> activeBands;
    std::atomic<int> numPlannedBands { 0 }; // the bands of the newest plan, for the blocks' idle test
    std::atomic<bool> settingsHeld { false }; // the newest plan holds settings (or is about to)
    std::atomic<int> settingHolds { 0 };      // the SettingsHolds alive: plans published keep the held settings
    std::atomic<juce::uint32> settingStores { 0 }; // host writes stored of the settings held
    std::atomic<int> blocksHolding { 0 };     // blocks running with held settings: only then is the thread asked
    const BandPlan* blockPlan = nullptr; // the audio thread's: the plan taken as the block started
    Settings blockHeld;                  // the audio thread's: a copy of what that plan holds
    int blockLatency = 0;                // the audio thread's: the latency of the plan the block ran
    int blockLatencyFade = 0;            // the audio thread's: the crossfade into a latency moved in the block
    int blockLatencyMoved = 0;           // the audio thread's: how far the plan's latency had moved, as last told
    bool continuingStreams = false;      // a preparation at a new rate under blocks that go on (the model's)
    bool restartingStreams = false;      // the host's preparation (the model's)
    double frequencyAxisRatio = 2200.0;
    std::atomic<juce::uint32> clearCount { 0 };
    std::atomic<juce::uint32> stagesClearedAt { 0 }; // written by the audio thread: the clear its stages last followed
    std::atomic<int> latencyReportsDeferred { 0 };
    std::atomic<int> bulkChanges { 0 };
    std::atomic<bool> closing { false }; // the scene is being deleted (read by the builder's pass until the scene leaves it)
    // An undo or redo under way (historyStepsStart): how deep, the hold of the blocks'
    // settings, and the values of the listed bands before it.
    std::atomic<int> historySteps { 0 }; // read by a host thread's recalculation too
    std::optional<SettingsHold> stepsHold;
    std::vector<std::pair<EQSceneBand*, std::vector<double>>> valuesBeforeSteps;
    int planHolds = 0; // while held, publishPlan only notes that a plan is due (planDue)

    // The bands taken out of the list since the last plan (however: a delete, an undo, a
    // clear, a restore), which the next plan names as leaving where the blocks ran them
    // (sorted there; under the scene lock); and whether the bands a restore brings in
    // fade in (the bulk change's end marks them).
    std::vector<const EQSceneBand*> takenFromList;
    bool restoreCrossfades = false;
    bool planDue = false;
    bool planHeldUntilPrepared = false; // one of the holds is a restore's (holdPlanUntilPrepared)
    std::atomic<int> enginesLeftToPreparation { 0 }; // the EnginesLeftToPreparation alive
    std::atomic<bool> ownStagesOwed { false };       // a band's own stage was left to the preparing thread

    int bandsRefused = 0;

    // The stages, by the number of segments from the last one; and those the newest plan
    // runs (its segments' and the retiring ones). Under the scene lock.
    std::vector<std::unique_ptr<SpectralTransformer>> stages;
    std::vector<SpectralTransformer*> stagesPlanned;
    ResponseSpec unityResponse;
    std::atomic<int> newestLatency { 0 };

    // Stages a plan took away while they delayed (a leaving band's own, with the band; a
    // segment's whose bands joined the stage after them, with none): released once no
    // plan a block may run names them. Under the plan's write lock.
    std::vector<std::pair<SpectralTransformer*, const EQSceneBand*>> stagesCut;

    // The latency the blocks still hear beyond the newest plan's, until the output of a
    // plan that took delaying stages away comes out at that plan's latency: set by the
    // model as it publishes such a plan, ended (0) by the block where that output starts.
    std::atomic<int> latencyHeld { 0 };
    std::atomic<bool> holdStarted { false }; // a block has run the plan that starts the hold

    // The serial of the plan the last block ran (the audio thread's), and of the newest
    // plan that cut stages (the model's): until a block has run that one, the stages it
    // cut are where the blocks left them, and a plan that names them again goes on there.
    std::atomic<juce::uint64> serialRun { 0 };
    std::atomic<juce::uint64> cutSerial { 0 };
    bool cutUnheard() const noexcept { return serialRun.load() < cutSerial; }
    juce::int64 heldFramesLeft = -1;         // the audio thread's: frames until the hold ends (-1: none counted)

    // The audio thread's: the saturations' shares of the blocks (1 running, 0 not),
    // fading between, and the block before a fading one.
    double inputShare = 0.0, outputShare = 0.0;
    SSE2Buffer fadeBuffer;

    std::atomic<bool> powerToFollow { false }, capabilityToFollow { false };
    std::atomic<bool> renderingOffline { false };
    Builds builds { *this };
    RealTimeLoadCheck loadCheck;

    // The blocks' word that bands took a rate their models have not (the rate; the
    // handler looks at every band). Last: gone first, before what its handler reads.
    AudioThreadFifo<double> ratesTaken { 4, [this] { bandsFollowRatesTaken(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (EQScene)
};
