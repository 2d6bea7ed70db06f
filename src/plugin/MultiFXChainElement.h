#pragma once

#include "core/MakerHook.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>

#include "params/AudioItem.h"
#include "core/PublishedSnapshot.h"
#include "dsp/BufferGrowth.h"
#include "dsp/DryLine.h"
#include "dsp/MultiOverSampler.h"
#include "dsp/OversamplingRenderer.h"
#include "dsp/SSE2Buffer.h"
#include "params/ModulationInfo.h"
#include "params/ParameterList.h"
#include "plugin/PresetList.h"
#include "plugin/ProductSkin.h"
#include "core/StatusNotice.h"

class MultiFxProduct;

/** One effect unit on double-precision stereo pairs, the base of the equaliser, its
    bands and saturations: converts the host's channels to pairs, oversamples, runs
    process on the first pair, mixes in the dry signal delayed by the effect's latency
    (so dry and wet align) and converts back. Processing locks: the two oversamplers'
    locks, real-time first, held by changes of oversampling or buffers. Its preparation
    (buffers, dry line, the oversampler followed) is in MultiFXChainElementPreparation.cpp. */
class MultiFXChainElement : public AudioItem,
                            public ModulationInfo,
                            public MultiOverSampler::Listener,
                            public virtual PropertySource,
                            public ModulationConnectionSource
{
public:
    VEXO_XMLABLE (MultiFXChainElement)

    /** Told when the element's latency may have changed (the product). */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void elementLatencyChanged() = 0;

        /** Inside the element's change to a new processing rate, while its blocks run
            on: what the blocks read at the element's processing rate (the modulation
            sources) follows it here, without storage the blocks read changing in place
            (what they need at any rate is made at the host's preparation). */
        virtual void processingRateChanging() {}

        /** Audio thread, inside the element's block: the latency the blocks run with
            changed in it (a linear-phase stage's new engine took over from the one it ran
            beside). No lock, no allocation, no wait. */
        virtual void elementLatencyChangedInBlock() noexcept {}
    };

    /** Renders the modulation sources for a block, before the element applies
        modulation to it: input holds the block's input pairs at processingRate, the rate
        the block runs at (the host's rate times the factor of the filters the block
        took). Audio thread; never allocates, never waits for the message thread. */
    class SourceDriver
    {
    public:
        virtual ~SourceDriver() = default;
        virtual void renderSources (const SSE2Buffer& input, const juce::MidiBuffer& midi, double processingRate) noexcept = 0;

        /** Whether the driver is idle for a block with these events: renderSources would
            render nothing, and nothing the driver keeps would change but what it can
            follow again at its next render. Answered from atomics alone. */
        virtual bool isIdleFor (const juce::MidiBuffer&) noexcept { return false; }
    };

    /** The driver the element runs before every block (not owned; null for none). */
    void setSourceDriver (SourceDriver* d) noexcept { sourceDriver.store (d); }

    /** What reserveBuffers will need for blocks up to blockSize (at least the prepared
        size) at the active oversampler's factor, made ahead while the element still
        processes: new storage for the pair buffers into growth (applied by the block
        that takes the new rate), the pair buffers of processStereoPairs handed over at
        once. */
    void growBuffersAhead (BufferGrowth& growth, int blockSize = 0);

    /** Runs a change of what the audio path reads (the sources' buffers) under the
        element's model locks: here the processing locks. The equaliser's blocks run on
        beside it (it changes nothing they read in place but at the host's preparation). */
    virtual void changeWhileProcessingHeld (const std::function<void()>& change);

    /** The host's preparation, run as changeWhileProcessingHeld runs a change (the host
        sends no block meanwhile, so nothing waits for a block to end). */
    virtual void prepareWhileProcessingHeld (const std::function<void()>& change) { changeWhileProcessingHeld (change); }

    /** Runs a change of the model that the blocks may go on beside (the modulation's
        sources and connections, which publish what the blocks read): here the same as
        changeWhileProcessingHeld. */
    virtual void changeWhileProcessingRuns (const std::function<void()>& change) { changeWhileProcessingHeld (change); }

    /** The per-parameter record of the modulation step: 1 for a multiplicative
        target, 0 for an additive one. */
    struct ModulationState
    {
        float identity = 0.0f;

        // While nothing is connected the block holds one value throughout: the value and
        // the storage it was written to, so that an unchanged block is not written again.
        bool holdsConstant = false;
        float heldValue = 0.0f;
        const double* heldData = nullptr;
        int heldSize = 0;
    };

    explicit MultiFXChainElement (int stateFrameCount = 0);
    ~MultiFXChainElement() override;

    //==============================================================================
    // Item and model
    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;
    /** Elements live in the lists of this program and never in a chain of
        elements, so they have no parent chain. */
    void setList (List* list) override;
    void* getParentChain() const { return nullptr; }

    /** Before the trash: the parameters drop their modulation connections too. */
    void notifyClients (VexoHistory* history) override;

    juce::String getIconName() override;
    juce::Component* createEditor() override { return createElementEditor (nullptr); }

    virtual void addPropertiesTo (juce::PropertyPanel& panel) override;
    void modulationInfoChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { sendChangeMessage(); }

    juce::Array<Parameter*> getMainParameters();
    juce::Array<ModulationConnection*> getConnectionsHeld() override;

    /** The element's own toolbar for the product's editor (the caller owns it), or null
        for the product's standard one. */
    virtual juce::Component* createToolbar (MultiFxProduct&) { return nullptr; }
    virtual void channelCountsChanged (int, int) {}
    virtual juce::Array<Parameter*> getParameterBlocks() { return {}; }

    /** The factory's name, or the element's own name without one. */
    virtual juce::String getDisplayName();
    juce::String getPropertiesTitle() override { return getDisplayName(); }
    virtual juce::Array<juce::PropertyComponent*> createParameterViews();
    juce::Array<juce::PropertyComponent*> getPropertyComponents() override { return createParameterViews(); }

    virtual void* getExtraObject() { return nullptr; }
    virtual void writeExtraXml (juce::XmlElement&, int) {}

    /** Why the element could not take a state (a whole state document, a preset or its
        own element) as a whole, for the user to read; empty when it can. Asked before
        anything of the state is applied. */
    virtual juce::String describeStateRefusal (const juce::XmlElement&) { return {}; }
    virtual void elementHook() {}

    juce::Array<Parameter*> getParameters() const { return parameters.getParameters(); }
    juce::Array<Parameter*> getEmptyParameterArray() const { return {}; }

    /** The parameters a user can name, in order of precedence (a skin binds each of
        its controls to the first parameter of the control's name): the element's own
        list under their own names here; an element made of parts adds theirs. */
    virtual juce::Array<NamedParameter> getNamedParameters();

    /** Announces changes of the set of named parameters (parts that come and go); null
        when the set never changes. */
    virtual AnyThreadBroadcaster* getNamedParametersBroadcaster() { return nullptr; }
    ParameterList& getParameterList() { return parameters; }
    /** The element's row in item lists, made by the registered row maker (null
        without one); previous is deleted. */
    virtual juce::Component* createGUI (juce::Component* previous);
    static MakerHook<juce::Component, MultiFXChainElement>& rowMaker();
    virtual juce::Component* createElementEditor (juce::Component*) { return nullptr; }

    /** The element's preset list, made on first use (null without a factory). */
    PresetListBase* getPresetList();

    /** A rename also renames the preset bars' "(select <name> preset)". */
    void nameChanged() override;

    /** Notes for the editor's status line about what the element could not do as asked. */
    StatusNotice& getStatusNotice() { return statusNotice; }
    bool getFactoryOption();

    bool isShowingDetails() const { return showDetails; }
    void toggleShowDetails();

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.removeAllInstancesOf (l); }

    OnOffParameter& getMono() { return mono; }
    PercentageParameter& getDry() { return *dry; }

    /** Bytes of the dry delay line the blocks are handed now (the thread that changes
        the model). */
    size_t getDryDelayBytes();
    PercentageParameter& getWet() { return *wet; }

    /** The dry and wet gains a block mixes with. */
    struct Mix
    {
        double dry = 0.0, wet = 1.0;
    };

    /** Audio thread: the ones held for the block, else the values as they stand. */
    Mix getMixForBlock() const noexcept { return heldMix != nullptr ? *heldMix : Mix { dry->getValue(), wet->getValue() }; }

    /** Audio thread: the mix the blocks take until the next call (null: the values as
        they stand), for an owner that keeps its settings apart from the values being
        written meanwhile. */
    void holdMixForBlock (const Mix* held) noexcept { heldMix = held; }
    MultiOverSampler& getRealtimeOverSampler() { return realtimeOverSampler; }
    MultiOverSampler& getOfflineOverSampler() { return offlineOverSampler; }
    juce::Array<Parameter*>& getModulationTargets() { return modulationTargets; }
    juce::Array<XmlAble*>& getPersistentMembers() { return persistentMembers; }

    //==============================================================================
    // Processing
    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override {}

    /** The host's reset: forget the audio held in delay lines and rings (see
        Product::clearProcessingState). Nothing here. */
    virtual void clearProcessingState() {}

    /** A new host rate for an element run inside another element's blocks, which go on
        through the change (a saturation at its scene's new processing rate): the
        oversamplers are told it (the renderers hand their new filters over), and the pair
        buffers and the dry line for it are handed over; nothing the blocks run starts
        again and no buffer changes in place. Not the audio thread. */
    void followHostRate (double rate, int blockSize);

    /** Grows renderers and pair buffers for the channel counts and tells both
        oversamplers the host rate. */
    virtual void prepareChannels();

    /** Grows the per-parameter records and the state frames, and sets identities. */
    void updateModulationStates();

    /** Chooses the real-time or the offline oversampler (the latter only while its
        "sync" is off). Where both modes run the same one, only the flag changes: no
        lock, nothing prepared, whatever the thread that tells it. The message thread
        switches at once; a thread that runs blocks (or a call from their side,
        AudioProcessorLight::BlocksSideCall) never prepares, nor does another that finds
        the locks busy: the switch is left to the builder's thread
        (AudioProcessorLight::oweBackgroundWork, then completeToldMode), and real-time
        blocks run the oversampler they have until then (offline ones wait for it:
        awaitToldModeOffline). */
    void setNonRealtime (bool isNonRealtime);

    /** Off the audio thread (the builder's): switches to the mode told last where
        setNonRealtime or a change of "sync" left the switch. Tries the locks: false
        while it could not yet, or while a newer mode came meanwhile. */
    bool completeToldMode();

    /** An offline block's thread, before the block, holding no lock: where the mode told
        runs another oversampler than the one the element runs and is prepared for (a
        switch left to the builder's thread by setNonRealtime or by "sync"), wakes the
        builder and waits for the switch, so that a render runs the offline oversampling
        from its first block on, whatever the builder's pace. It sleeps until the thread
        that makes the switch wakes it, taking no lock and next to no CPU time from that
        thread on a busy machine. Waits modeWaitLimit at
        most: a switch kept out longer (a restore holding the locks) leaves the blocks to
        run the oversampling they have, without waiting again for the same switch. It
        then waits, in the same way but without a limit, for a preparation owed to
        another thread (owePreparation): a render runs what the model holds. */
    void awaitToldModeOffline() noexcept;
    static constexpr std::chrono::seconds modeWaitLimit { 10 };

    /** Offline blocks that waited for a switch of the mode (awaitToldModeOffline). */
    int getBlocksThatAwaitedTheMode() const noexcept { return blocksThatAwaitedTheMode.load(); }

    /** Whether the element runs the host's offline mode now (any thread). */
    bool rendersOffline() const noexcept { return nonRealtime.load(); }

    /** The oversampler the element runs: its renderers follow it, and it announces the
        processing rate to the element (any thread). A "sync" switched while offline is
        followed from the message thread (see getOverSamplerFor). */
    MultiOverSampler& getActiveOverSampler() noexcept { return *followed.load(); }

    /** The oversampler a mode runs as the settings stand: the real-time one, or in
        offline mode the offline one while its "sync" is off. */
    MultiOverSampler& getOverSamplerFor (bool offline);
    double getProcessingSampleRate();
    double getSampleRate() const { return sampleRate.load(); }

    /** The latency the host sees: the active oversampler's, plus the effect's own
        (getLatency, at the processing rate) in host samples. */
    virtual int getOverSamplerLatency();

    /** The effect's own delay in frames at the processing rate; the dry signal is
        delayed by it. 0 in the frame. */
    virtual int getLatency() { return 0; }

    /** Audio thread, inside a block's processing: the delay of what the block runs (the
        dry signal waits for it). An element whose getLatency takes a lock answers it
        here without one. */
    virtual int getLatencyForBlock() { return getLatency(); }

    /** Audio thread, inside a block's processing: the frames over which the effect
        crossfaded into the block's latency where it changed (the dry signal crosses over
        as long), 0 where a new latency starts from silence. */
    virtual int getLatencyFadeForBlock() { return 0; }

    /** Audio thread, inside a block: the latency the blocks run with changed in it; the
        listeners are told from the block (Listener::elementLatencyChangedInBlock). */
    void latencyChangedInBlock() noexcept;

    virtual void setChannelCounts (int numIn, int numOut);
    int getNumInputChannels() const { return numInputChannels; }
    int getNumOutputChannels() const { return numOutputChannels; }
    virtual bool isStereoInput();
    virtual bool isStereoOutput();

    virtual void preProcess (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    virtual void process (SSE2Buffer& pairs, StereoFrame* state);
    virtual void postProcess (juce::AudioBuffer<float>& buffer);

    /** "Idle" throughout: running the part would hand the block back as it came, so it
        may be skipped. Each part answers from atomics; isIdleFor and
        isIdleWithRenderersFor combine them. Here: process with preProcess and
        postProcess; the base class never is. */
    virtual bool isEffectIdle() { return false; }

    /** What a block the element leaves alone still gets in place of the three steps:
        whatever preProcess and postProcess do to the host's buffer itself. */
    virtual void passBlock (juce::AudioBuffer<float>&) {}

    /** The three steps, as the product runs them once per host block; false (and the
        block left alone) when the element's model is in the middle of a change the
        audio thread must not wait for. This base class always processes. */
    virtual bool processIfReady (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** Passes the block (passBlock) when the element is idle for it (isIdleFor), and
        says so; else leaves the block untouched for the three steps. Audio thread. */
    bool passIfIdle (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept;

    /** passIfIdle, where the element can tell without waiting that its block may run,
        asked before the product sets the block up: without the denormal switch, which
        passBlock sets where it computes on the samples. False leaves the block untouched
        for processIfReady. This base class passes none. */
    virtual bool passIfIdleAndReady (juce::AudioBuffer<float>&, const juce::MidiBuffer&) noexcept { return false; }

    /** Whether the calling thread has run an element's block: a host's audio thread
        (where hosts also deliver their automation), unless it is the message thread. */
    static bool isAudioThread() noexcept;

    /** Processes a buffer of stereo pairs in place (with modulation, dry/wet), inside
        another element's block, without a lock: it works in the pair buffers handed
        over last (see reservePairBuffers). */
    virtual void processStereoPairs (SSE2Buffer& pairs);

    virtual void clearStateFrames (StereoFrame* frames);
    void latencyChanged() override;
    void processingRateChanged (double) override { notifyProcessingRateChanging(); }
    void processingRateAnnounced() override { admitRendererFactors(); }

    /** Tells the listeners that the element is changing its processing rate (see
        Listener::processingRateChanging). */
    void notifyProcessingRateChanging();

    /** New filters for every renderer whose last set is not for the oversampler's
        settings now (those that heard the announcement already keep theirs). */
    void rebuildRenderersIfChanged();
    void attachToOverSamplers (MultiOverSampler::Listener* listener);

    /** Runs the per-sample modulation of every parameter for a block of n frames,
        starting from the values (or from the identities). */
    void renderModulations (int n, bool fromIdentity);

    const juce::OwnedArray<SSE2Buffer>& getOversampledPairs() const { return oversampledPairs; }

    /** The processing factor the blocks run at (the renderers' filters taken; 1 without
        renderers). The audio thread's, or between blocks. */
    int getProcessingFactor() const noexcept;
    SSE2Buffer& getStateFrames() { return stateFrames; }
    int getPreparedBlockSize() const { return preparedBlockSize.load(); }

protected:
    /** Whether the blocks run in real time: the mode the host told last and the one the
        element runs are both real time (any thread). */
    bool blocksRunInRealTime() const noexcept { return ! toldMode.load() && ! nonRealtime.load(); }

    /** A preparation the blocks need (a restore's, for a new processing rate) is owed to
        another thread, until preparationMade: offline blocks wait for it
        (awaitToldModeOffline), real-time ones run on with what they have. Atomics and a
        wake; any thread but the audio thread. */
    void owePreparation() noexcept { preparationOwed.store (true); }
    void preparationMade() noexcept;

    /** The two processing locks, real-time first. */
    struct ProcessingLock
    {
        explicit ProcessingLock (MultiFXChainElement& e);
        ~ProcessingLock();
        MultiFXChainElement& element;
    };

    /** The storage processStereoPairs works in: the block at the processing rate and
        its dry share. */
    struct PairBuffers
    {
        SSE2Buffer work, dry;

        /** The frames both were made for, asked by the thread that reserves: a block
            exchanges work's descriptor with its own while it runs. */
        int frames = 0;
    };

    /** Hands new pair buffers to processStereoPairs when the largest block at the active
        oversampler's factor no longer fits those it has: built here, off the audio
        thread, and swapped in whole; the old ones are freed here later. Any thread that
        prepares or changes the oversampling. blockSize: a larger block than the one
        prepared for, about to be. */
    void reservePairBuffers (int blockSize = 0);

    /** Lets the blocks take the renderers' filters for the factor they announce now:
        called once what the blocks feed at that factor is prepared (at the end of the
        active oversampler's announcement, or earlier by an element that prepares all of
        it inside one change of rate, as the equaliser does). */
    void admitRendererFactors();

    /** Lets the blocks take the renderers' filters of factor alone (any thread: the
        audio thread admits the factor of the storage it took at a block's start). */
    void admitRendererFactor (int factor) noexcept;

    /** Audio thread, after a host's reset: the renderers forget the frames they held, so
        filters that take over later start from silence, not from what came before it. */
    void forgetRenderersHeldFrames() noexcept;

    /** Hands the blocks a dry delay line of frames (the latency it is for) when theirs is
        shorter: built here, off the audio thread (every page written once), and swapped
        in whole; the blocks carry what the old line held over into it, and the old line
        is freed here later. Any thread that changes the model, before the blocks run with
        that latency. */
    void reserveDryDelay (int frames);

    /** Lets the blocks' dry line go: only once no block can run with a latency. */
    void releaseDryDelay();

    void mixDryWet (SSE2Buffer& pairs) { mixDryWet (pairs, dryBuffer); }

    /** Scales pairs by "wet" and adds dryPairs (the block's input, unscaled: see
        copyDry) delayed by the latency and scaled by "dry". */
    void mixDryWet (SSE2Buffer& pairs, SSE2Buffer& dryPairs);

    /** The block's input into dryPairs where mixDryWet needs it: while dry is mixed in,
        and while a dry line is held, which takes the input whether or not dry is mixed
        in, so that dry raised from 0 is heard in its block, aligned with the wet. */
    void copyDry (const SSE2Buffer& input, SSE2Buffer& dryPairs) noexcept;

    /** Sizes the pair buffers for the largest block at the active oversampler's factor
        and, while dry signal is mixed in, the dry delay for the current latency, so that
        processing at these settings never allocates. Not while the element processes. */
    void reserveBuffers();


    std::unique_ptr<PercentageParameter> dry, wet;
    OnOffParameter mono { "mono", false };
    ParameterList parameters;
    juce::Array<Parameter*> modulationTargets;
    juce::Array<XmlAble*> persistentMembers;
    juce::OwnedArray<MultiOverSampler::Renderer> renderers;
    SSE2Buffer stateFrames;
    juce::Array<ModulationState> modulationStates;
    juce::Array<Listener*> listeners;
    juce::OwnedArray<SSE2Buffer> oversampledPairs;
    std::unique_ptr<PresetListBase> presetList;
    StatusNotice statusNotice;
    int numInputChannels = 2, numOutputChannels = 2;
    MultiOverSampler realtimeOverSampler { 48 };
    MultiOverSampler offlineOverSampler { 48 };
    PublishedSnapshot<DryLine> dryDelay;
    const DryLine* dryLineHeld = nullptr;   // the audio thread's: the line the last block ran, held
    std::atomic<juce::uint32> dryRestarts { 0 }; // the host's preparations: the dry line starts from silence
    juce::uint32 dryRestartsSeen = 0;            // the audio thread's
    juce::OwnedArray<SSE2Buffer> inputPairs;
    SSE2Buffer dryBuffer;

    /** The frames of a pair buffer for blocks up to blockSize (at least the prepared
        size) at the active factor. */
    int pairFramesFor (int blockSize);

    /** The room every pair buffer was given last (the thread that changes the model
        alone reads it: the buffers' own record moves with the storage the blocks
        exchange). */
    int pairFramesReserved = 0;

    /** Every pair buffer reserveBuffers sizes. */
    template <typename Visit>
    void forEachBlockBuffer (Visit&& visit);

    PublishedSnapshot<PairBuffers> pairBuffers;
    juce::CriticalSection pairBuffersWriter; // serialises the two slots' writers (nothing is taken inside)
    const int stateFrameCount;
    std::atomic<bool> nonRealtime { true };
    bool showDetails = false;
    // Set by a preparation on the host's thread, read by the message thread (preset
    // loads, the processing rate) and the blocks.
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> preparedBlockSize { 0 };

private:
    const Mix* heldMix = nullptr; // the audio thread's
    void renderSources (const juce::MidiBuffer& midi) noexcept;

    /** isIdleFor, and every renderer only exchanges blocks: the block may pass without
        conversion. */
    bool isIdleWithRenderersFor (const juce::MidiBuffer& midi) noexcept;

    /** The effect is idle, the dry and wet mix is the wet signal alone, the active
        oversampler has no stage and the source driver is idle for these events. The
        renderers' own state is left to isIdleWithRenderersFor. */
    bool isIdleFor (const juce::MidiBuffer& midi) noexcept;

    /** The renderers attached to the oversampler the mode runs (getOverSamplerFor), the
        element listening to it alone, and told its processing rate. */
    void followActiveOverSampler();

    /** Switches to the oversampler the mode runs, where it is another than the one
        followed: under both oversamplers' locks, taken in that order, and the
        processing locks. mayWait: false leaves a busy lock's switch to a later call
        and answers false. */
    bool followOverSamplerOfMode (bool isNonRealtime, bool mayWait);

    /** awaitToldModeOffline's wait for the switch of the mode. */
    void awaitModeSwitchOffline() noexcept;

    /** Leaves the switch to the mode told last to the builder's thread (atomics only). */
    void oweModeSwitch() noexcept;

    /** "sync" of the offline oversampler changed (under its lock): in offline mode the
        oversampler to run may be the other one, followed then by the builder's thread,
        outside that lock. */
    class SyncFollower : public ParameterListener
    {
    public:
        explicit SyncFollower (MultiFXChainElement& e);
        ~SyncFollower() override;
        void parameterChanged (Parameter*, VexoHistory*) override;

    private:
        MultiFXChainElement& element;
    };

    std::atomic<SourceDriver*> sourceDriver { nullptr };
    std::atomic<MultiOverSampler*> followed { &realtimeOverSampler };
    std::atomic<MultiOverSampler*> prepared { &realtimeOverSampler }; // followed, and its rate told (null meanwhile)
    std::atomic<bool> modeWaitGaveUp { false }; // until the next switch is made
    std::atomic<int> blocksThatAwaitedTheMode { 0 };
    std::atomic<int> modeLooks { 0 }; // changed, waking awaitToldModeOffline, by each switch made
    std::unique_ptr<SyncFollower> syncFollower;

    std::atomic<bool> preparationOwed { false }; // see owePreparation
    std::atomic<int> preparationsMade { 0 };     // changed, waking offline blocks, by each preparation made
    std::atomic<bool> toldMode { false };       // the mode the host told last
    std::atomic<bool> modeSwitchOwed { false }; // left to completeToldMode

    JUCE_DECLARE_WEAK_REFERENCEABLE (MultiFXChainElement)
};

/** The factory of one kind of effect element, recognising a saved element by its
    "typename" (any case): the factory's type name, which is its name unless the
    factory gives another. */
class MultiFXChainElementFactory : public XmlAbleFactoryT<MultiFXChainElement>,
                                   public PropertySource
{
public:
    bool canCreate (const juce::XmlElement& element) override;
    bool isAvailable (int context) override { return context == 0 || hasFactoryOption(); }

    /** The name in lower case when the icon sheet has such an icon, else "fx". */
    juce::String getIconName() override;
    virtual bool hasFactoryOption() { return false; }
    virtual juce::String getFactoryName() { return getName(); }
    juce::String getPropertiesTitle() override { return getName(); }

    /** Whether the program's icon sheet has an icon of that id; the GUI toolkit
        registers the sheet's answer. */
    static void setIconLookup (std::function<bool (const juce::String&)> hasIcon);
};

/** The process-wide registry of element factories (it holds none in this program):
    made on first use, from any thread, and deleted at shutdown. */
class MultiFXChainElemtentManager : public XmlAbleFactoryManager
{
public:
    ~MultiFXChainElemtentManager() override;

    JUCE_DECLARE_SINGLETON (MultiFXChainElemtentManager, false)

private:
    MultiFXChainElemtentManager() = default;
};
