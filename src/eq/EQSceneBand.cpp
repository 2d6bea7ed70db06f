#include "eq/EQSceneBand.h"
#include "core/VexoHistory.h"
#include "eq/BandModulation.h"
#include "eq/SparePool.h"
#include "params/ParameterWriteFollower.h"

#include <cmath>
#include <functional>
#include <optional>

namespace
{
constexpr double constructionRate = 44100.0;

/** Held while a band's processing state changes: its parameters' write lock (the
    element lock in a scene), then its process lock (the scene lock), the order every
    writer keeps. Taking the process lock alone and then writing a parameter (the
    detector's, the monitor band's) would invert it. */
class StateLock
{
public:
    explicit StateLock (EQSceneBand& band)
        : writeLock (band.linearPhase.getWriteLock()), processLock (band.getProcessLock())
    {
        // Counts as a write under way: what writes made inside leave for later (kernels,
        // engines) runs once both locks are released.
        parameterwrites::begin();
        writeLock.enter();
        processLock.enter();
    }

    ~StateLock()
    {
        processLock.exit();
        writeLock.exit();
        parameterwrites::end();
    }

private:
    juce::CriticalSection& writeLock;
    juce::CriticalSection& processLock;
    JUCE_DECLARE_NON_COPYABLE (StateLock)
};

/** Sets a parameter without history, telling its listeners, when it differs. */
void follow (Parameter& target, const Parameter& source)
{
    target.setValue (nullptr, {}, true, source.getValue());
}

void setSmoothing (BandBiquadState& s, double fs)
{
    s.smoothing = 44.1 / fs;
    s.smoothingComplement = 1.0 - s.smoothing;
    s.reset();
}
} // namespace

//==============================================================================
DynamicsRatioParameter::DynamicsRatioParameter (EQSceneBand& owner)
    : PercentageParameter ("ratio", 0.0, -1.0, 1.0), band (owner)
{
}

void DynamicsRatioParameter::setValueInternal (double v)
{
    band.makeDetectorBefore (v);
    PercentageParameter::setValueInternal (v);
}

void DynamicsRatioParameter::connectionAdded (ModulationConnection* connection)
{
    // Before the connection is wired: the blocks hear it with the detector in place.
    band.makeDetectorBefore (1.0);
    PercentageParameter::connectionAdded (connection);
}

//==============================================================================
EQSceneBand::EQSceneBand (bool withDetector)
    : compressor (std::make_unique<StripComp>())
{
    ratio.setRecalculator (this);

    linearPhase.setIconName ("phaseFlip");
    linearPhase.setRecalculator (this);
    parameters.addParameter (&linearPhase, linearPhase.getName());
    linearPhase.setHostName ("linear phase");
    static const auto phases = Parameter::makeSharedOptions ({ { "minimal phase", "minphase", 0.0 }, { "linear phase", "linphase", 1.0 } });
    linearPhase.shareOptions (phases);

    range.setRecalculator (this);

    parameters.addParameter (&bypassDynamics, bypassDynamics.getName());
    bypassDynamics.setIconName ("dynamicsBypass");
    bypassDynamics.setRecalculator (this);

    boostRatio.setHostName ("boost ratio");
    boostRatio.setIconName ("boostRatio");
    boostRatio.setRecalculator (this);
    boostRatio.setName ("boostRatio", false);
    parameters.addParameter (&boostRatio, "boostRatio");

    for (Parameter* p : std::initializer_list<Parameter*> { &compressor->threshold, &ratio, &compressor->attack,
                                                            &compressor->release, &range })
        parameters.addParameter (p, p->getName());

    smoother.bind (this);
    gain.setTextReader (this);

    // Pass-through at 44.1 kHz until the scene prepares the band: the design, the
    // smoother and the detector all have a rate, so a band that runs before it is
    // prepared passes its input instead of producing undefined values.
    BiquadPeakEQCoeffs::setSampleRate (constructionRate);
    setSmoothing (smoother, constructionRate);
    compressor->setSampleRate (constructionRate);

    // The detector band is chosen; it is made once the band may run dynamics.
    bandPassDetector = withDetector;
}

EQSceneBand::~EQSceneBand()
{
    // However the band left its list, the scene's active array (which the plans and the
    // latency sum are made from) never keeps a deleted band.
    if (auto* s = scene.get())
        s->removeFromActiveBands (*this);

    setScene (nullptr);
    masterReference.clear();
    detectorBand.reset();
    spareDetectorBand.reset();
    smoother.release();
    parameters.resetCount();
}

juce::CriticalSection& EQSceneBand::getProcessLock()
{
    if (auto* s = scene.get())
        return s->getLock();

    return ownLock;
}

//==============================================================================
void EQSceneBand::setScene (BandScene* newScene)
{
    // Back in the scene it had (an undo puts a removed band back): a block may still run
    // the band and read its scene, so the reference is left as it is.
    if (newScene != nullptr && scene.get() == newScene)
    {
        sceneMinFrequency = newScene->getMinFrequency();
        sceneMaxFrequency = newScene->getNyquistFrequency();
        return;
    }

    if (auto* old = scene.get())
        if (auto* listener = old->getBandParameterListener())
            for (int i = parameters.size(); --i >= 0;)
                parameters.getParameterAt (i)->removeListener (listener);

    scene = newScene;
    sceneMinFrequency = newScene != nullptr ? newScene->getMinFrequency() : 0.0;
    sceneMaxFrequency = newScene != nullptr ? newScene->getNyquistFrequency() : 0.0;
    setParameterWriteLock (newScene != nullptr ? newScene->getParameterWriteLock() : nullptr);

    if (newScene == nullptr)
        return;

    if (detectorBand != nullptr)
        detectorBand->setScene (newScene);

    if (auto* listener = newScene->getBandParameterListener())
        for (int i = parameters.size(); --i >= 0;)
            parameters.getParameterAt (i)->addListener (listener);
}

void EQSceneBand::setParameterWriteLock (juce::CriticalSection* lock)
{
    for (int i = parameters.size(); --i >= 0;)
        parameters.getParameterAt (i)->setWriteLock (lock);

    for (Parameter* p : std::initializer_list<Parameter*> { &channel, &passes, &mix, &getMono(), &getDry(), &getWet() })
        p->setWriteLock (lock);
}

void EQSceneBand::moveToSpares (VexoHistory* history)
{
    auto* s = scene.get();

    if (s == nullptr)
        return;

    // Removal can make other bands audible (a removed solo), which regroups and reports
    // the latency: the element lock is taken before the scene lock, in the writers'
    // order, and holds the report until both are released.
    s->beginElementChange();

    {
        const juce::ScopedLock sl (s->getLock());
        notifyClients (history);
        s->moveToSparePool (*this, history);
        s->removeFromActiveBands (*this);
    }

    s->endElementChange();
}

std::unique_ptr<juce::XmlElement> EQSceneBand::writeFreshState()
{
    // Written once: a band builds its transformer and its detector, and a restore that
    // reuses a thousand spares asked for a thousand.
    static const std::unique_ptr<const juce::XmlElement> written = []
    {
        EQSceneBand fresh (true);
        std::unique_ptr<juce::XmlElement> state (fresh.createXmlElement());
        fresh.toXml (*state, 1);
        return std::unique_ptr<const juce::XmlElement> (state.release());
    }();

    // New ids, as every new band and its parts have their own.
    auto state = std::make_unique<juce::XmlElement> (*written);
    std::function<void (juce::XmlElement&)> renewIds = [&renewIds] (juce::XmlElement& e)
    {
        if (e.hasAttribute ("id"))
            e.setAttribute ("id", juce::Uuid().toString());

        for (auto* child : e.getChildIterator())
            renewIds (*child);
    };

    renewIds (*state);
    return state;
}

void EQSceneBand::resetToDefaults (VexoHistory* history)
{
    EQSceneBand defaults (true);
    copyStateFrom (defaults, history, 1);
}

namespace
{
/** A band reset to a state (with its whole state's flags, which its snapshot is written
    with too) and then reading another, as one step: a spare a restore takes back is
    recorded once, not as a reset and a read that each hold a snapshot of the band. */
class ResetAndRead final : public juce::UndoableAction
{
public:
    ResetAndRead (EQSceneBand& band, const juce::XmlElement& fresh, const juce::XmlElement& state, int f)
        : target (&band), reset (&band, fresh, 1), then (state), flags (f)
    {
    }

    bool perform() override
    {
        if (! reset.perform())
            return false;

        if (auto* t = target.get())
            t->fromXml (then, flags, nullptr);

        return target.get() != nullptr;
    }

    bool undo() override { return reset.undo(); }
    int getSizeInUnits() override { return reset.getSizeInUnits(); }

private:
    juce::WeakReference<XmlAble> target;
    XmlAbleUndoableAction reset;
    juce::XmlElement then;
    int flags;
};
} // namespace

void EQSceneBand::resetForReuse (VexoHistory* history, const juce::XmlElement* then, int flags)
{
    // With a history the reset is one step holding the band's whole state, its id and
    // name included, so that undo gives back the band as it was; the state read after
    // it is part of that step.
    if (history != nullptr)
    {
        if (then != nullptr)
            history->perform (new ResetAndRead (*this, *writeFreshState(), *then, flags));
        else
            history->perform (new XmlAbleUndoableAction (this, *writeFreshState(), 1));
    }
    else
    {
        resetToDefaults (nullptr);

        if (then != nullptr)
            fromXml (*then, flags, nullptr);
    }

    // A band that left linear phase just now drains its transformer; a fresh band has
    // nothing to drain, and starts from silence at the rate it runs at, as any new band
    // (not fading in as one that faded out of the blocks would).
    fadesInToBlocks.store (false, std::memory_order_relaxed);
    prepareAt (runRate.load());
}

void EQSceneBand::listAboutToChange (List* newList, VexoHistory* history)
{
    EQBand::listAboutToChange (newList, history);

    if (history != nullptr)
        movesRecordedBy = history;
}

void EQSceneBand::idChanged()
{
    EQBand::idChanged();

    if (auto* pool = dynamic_cast<SparePool*> (getList()))
        pool->idChanged (*this);
}

bool EQSceneBand::isHeldByHistory() const
{
    auto* history = movesRecordedBy.get();
    return history != nullptr && (history->canUndo() || history->canRedo());
}

void EQSceneBand::setEnabledFlag (bool shouldBeEnabled)
{
    enabledFlag = shouldBeEnabled;
    sendChangeMessage();
}

void EQSceneBand::markAsDetectorBand (bool isDetector)
{
    detectorFlag = isDetector;
    sendChangeMessage();
}

void EQSceneBand::publishToScene()
{
    if (auto* s = scene.get(); s != nullptr && ! detectorFlag)
        s->bandPlanChanged();
}

void EQSceneBand::audibilityChanged()
{
    publishToScene();

    // Within a bulk change the scene groups and rebuilds once at its end.
    if (auto* s = scene.get(); s != nullptr && ! s->defersBandUpdates() && MuteSoloItem::isAudible()
                               && ! s->isInActiveBands (*this))
    {
        s->rebuildActiveBands();
    }
}

//==============================================================================
SmoothedButterworth* EQSceneBand::passForBlock (int t) noexcept
{
    if (t < BandTypeParameter::highPass18 || t > BandTypeParameter::lowPass6)
    {
        lastPassRun = nullptr;
        return nullptr;
    }

    SmoothedButterworth& pass = t == BandTypeParameter::lowPass6 ? (SmoothedButterworth&) lowPass : (SmoothedButterworth&) highPass;

    if (const double rate = runRate.load(), hz = frequency.getFrequency(); rate > 0.0 && std::isfinite (hz))
        pass.setParameters (rate, t == BandTypeParameter::highPass18 ? 3 : 1, hz);

    // A pass that starts to run (the band was of another type) starts from silence.
    if (&pass != lastPassRun)
        pass.reset();

    lastPassRun = &pass;
    return &pass;
}

void EQSceneBand::updateEnabledStates()
{
    const bool dynamic = isDynamic();

    for (Parameter* p : std::initializer_list<Parameter*> { &compressor->threshold, &compressor->attack,
                                                            &compressor->release, &ratio, &bypassDynamics })
        p->setEnabled (dynamic);

    const int t = getCachedType();
    width.setEnabled (t < BandTypeParameter::bandPass || t > BandTypeParameter::notch);
    gainQInteraction.setEnabled (t == BandTypeParameter::peak);
    boostRatio.setEnabled (gainQInteraction.isEnabled());
}

void EQSceneBand::hostConnectionsChanged (Parameter* p)
{
    if (auto* s = scene.get(); s != nullptr && p == &linearPhase)
        s->linearPhaseCapabilityChanged();
}

int EQSceneBand::getChannelTarget() const
{
    const int t = (int) channel.getValue();
    return t >= TargetChannelParameter::all && t <= TargetChannelParameter::side ? t : TargetChannelParameter::all;
}

void EQSceneBand::recalculate (Parameter* changed)
{
    // The kernel response drawn for the band is designed again when next asked for.
    designChanges.fetch_add (1);

    if (preparing)
    {
        // Inside setSampleRate: only the design follows the new rate here; the rest
        // of the recalculation runs once at its end.
        EQBand::recalculate (changed);
        return;
    }

    {
        const StateLock sl (*this);
        EQBand::recalculate (changed);
        updateEnabledStates();
    }

    auto* s = scene.get();

    // Within a bulk change (a restore) or an undo the band's own stage is left for its
    // settling at the end, so that it is built once, with the final values.
    const bool deferred = s != nullptr && s->defersOwnStages();

    // The blocks run the band as the scene's newest plan holds it: a switch of phase or
    // of the dynamics may change the stages the plan runs (built as it is published).
    publishToScene();

    if (! deferred && (changed == nullptr || changed == &linearPhase || changed == &ratio || changed == &bypassDynamics))
        configureOwnStage();

    // Which parameters a signal moves follows the type and the phase; the menus are
    // the message thread's (a host's change elsewhere shows at the next one).
    if ((changed == &type || changed == &linearPhase) && juce::MessageManager::existsAndIsCurrentThread())
        if (auto* graph = dynamic_cast<ModulationInfo*> (s))
            bandmodulation::offer (*this, *graph);

    if (s != nullptr && s->isInBandList (*this))
        sendChangeMessage();

    if (isDynamic() && detectorBand != nullptr)
    {
        follow (detectorBand->frequency, frequency);
        follow (detectorBand->width, width);
    }

    if (s == nullptr)
        return;

    if (auto* monitor = s->getMonitorBand(); monitor != nullptr && monitor != this)
    {
        follow (monitor->width, width);
        follow (monitor->frequency, frequency);
    }
}

void EQSceneBand::takeStoredValues()
{
    // The detector band the block's plan names follows the band's frequency and width
    // as they stand (the model exchanges its own pointer under its lock, which the block
    // does not take).
    if (auto* detector = runningDetector(); detector != nullptr && isDynamic())
    {
        detector->frequency.storeForSignal (frequency.getValue());
        detector->width.storeForSignal (width.getValue());
    }
}

void EQSceneBand::prepareToPlay (double rate, int blockSize)
{
    if (auto* s = scene.get(); s != nullptr && rejoiningRunningPlan && rate == runRate.load() && blockSize == getPreparedBlockSize())
        return;

    // A new processing rate under blocks that go on: the blocks take it at their start
    // (followBlockRate); the scene recalculates the model and configures the band's own
    // stage for it. Only the room of the buffers may grow (made ahead, swapped in by the
    // blocks).
    if (auto* s = scene.get(); s != nullptr && s->streamsContinueAtNewRate() && blockSize == getPreparedBlockSize())
        return;

    // The element's preparation tells the band's oversamplers the rate, and the one the
    // band follows announces it back (processingRateChanged): that prepares the band,
    // once, for the block size just set.
    MultiFXChainElement::prepareToPlay (rate, blockSize);
}

void EQSceneBand::setSampleRate (double fs)
{
    if (! (std::isfinite (fs) && fs > 0.0))
        return;

    // A restore at the rate the band has prepares nothing again but the room its blocks
    // need, which a band the restore made has not yet.
    if (auto* s = scene.get(); s != nullptr && fs == sampleRate.load() && s->isLoading())
    {
        const StateLock sl (*this);
        reserveBuffers (preparedFrames());
        return;
    }

    prepareAt (fs);
}

void EQSceneBand::prepareChannels()
{
    getRealtimeOverSampler().setSampleRate (getSampleRate());
    getOfflineOverSampler().setSampleRate (getSampleRate());
}

void EQSceneBand::prepareAt (double fs)
{
    auto* s = scene.get();

    {
        const StateLock sl (*this);
        const juce::ScopedValueSetter<bool> quiet (preparing, true);

        sampleRate = fs;
        runRate = fs;
        EQBand::processingRateChanged (fs);
        setSmoothing (smoother, fs);
        compressor->setSampleRate (fs);
        reserveBuffers (preparedFrames());

        for (SmoothedButterworth* pass : { (SmoothedButterworth*) &highPass, (SmoothedButterworth*) &lowPass })
        {
            pass->setTransitionSamples (passTransition (fs));
            pass->reset();
        }

        lastPassRun = nullptr;
        freshToBlocks.store (true, std::memory_order_relaxed);

        if (detectorBand != nullptr)
            prepareDetector (*detectorBand, fs);
    }

    // Outside the lock: the band's own stage is built for the new rate. Within a bulk
    // change its settling at the end builds it.
    if (s == nullptr || ! s->defersBandUpdates())
        configureOwnStage();

    recalculate (nullptr);
}

bool EQSceneBand::followBlockRate (double fs) noexcept
{
    if (fs == blockRate || ! (fs > 0.0))
        return false;

    blockRate = fs;

    // Prepared by the model at this rate already (the host's preparation, a band made
    // since): the state it has is the one to start from.
    if (fs != runRate.load())
        takeRate (fs);

    // The model follows what the blocks run, on its own thread.
    bool modelBehind = fs != sampleRate.load();

    if (auto* detector = runningDetector())
        modelBehind = detector->followBlockRate (fs) || modelBehind;

    return modelBehind;
}

void EQSceneBand::takeRate (double fs) noexcept
{
    runRate = fs;

    // The glide starts at the design the block makes at the new rate (the stored design
    // is the model's, at the rate it has): a type without a section of its own keeps
    // the values the glide is at.
    smoother.smoothing = 44.1 / fs;
    smoother.smoothingComplement = 1.0 - smoother.smoothing;

    if (const auto d = computeDesignAt (fs, blockDesign); d.type >= 0 && d.type <= 7)
        smoother.restartAt (d.amplitude, d.omega, d.q);
    else
        smoother.restartAt (smoother.currentA, smoother.currentOmega, smoother.currentQ);

    compressor->setSampleRate (fs);

    for (SmoothedButterworth* pass : { (SmoothedButterworth*) &highPass, (SmoothedButterworth*) &lowPass })
    {
        pass->setTransitionSamples (passTransition (fs));
        pass->reset();
    }

    lastPassRun = nullptr;
    freshToBlocks.store (true, std::memory_order_relaxed);
}

void EQSceneBand::followRateOfBlocks()
{
    if (const double fs = runRate.load(); fs > 0.0 && fs != sampleRate.load())
    {
        {
            // Only the design follows (as inside a preparation): what the blocks run has
            // the rate already.
            const StateLock sl (*this);
            const juce::ScopedValueSetter<bool> quiet (preparing, true);
            sampleRate = fs;
            EQBand::processingRateChanged (fs);
        }

        // The graph draws the band at the new rate (its kernel response included).
        designChanges.fetch_add (1);

        if (auto* s = scene.get())
            s->bandCurveChanged();
    }

    if (detectorBand != nullptr)
        detectorBand->followRateOfBlocks();
}

void EQSceneBand::startAtItsValues()
{
    smoother.reset();

    if (auto* s = scene.get())
        seenClearCount.store (s->getClearCountFollowed(), std::memory_order_relaxed);
}

void EQSceneBand::settleAfterBulkChange()
{
    // What the recalculations of a bulk change left alone, with the band's final values.
    configureOwnStage();
}

bool EQSceneBand::isAudible()
{
    return isAudible (true);
}

bool EQSceneBand::isHeardInBlock()
{
    return isAudible (false);
}

bool EQSceneBand::isAudible (bool askMembership)
{
    auto* s = scene.get();

    if (s == nullptr)
        return EQBand::isAudible();

    if (s->getRange() == 0.0)
        return false;

    if (askMembership && ! detectorFlag && ! s->isInBandList (*this))
        return false;

    if (isMuted() || ! MuteSoloItem::isAudible())
        return false;

    if (! s->isChannelSwitchOn (BandScene::SwitchSet::proc, getChannelTarget()))
        return false;

    return s->isPowerOn() && ! s->isEqBypassed();
}

bool EQSceneBand::isShownInView()
{
    if (! enabledFlag)
        return false;

    if (auto* s = scene.get())
        return s->isChannelSwitchOn (BandScene::SwitchSet::view, getChannelTarget());

    return true;
}

bool EQSceneBand::dependsOn (Dependency* other)
{
    if (other == nullptr)
        return false;

    if (other == static_cast<Dependency*> (this))
        return true;

    if (! namedSideChain.load())
        return false;

    return dynamic_cast<Dependency*> (sideChainSource.getResolved()) == other;
}

//==============================================================================
void EQSceneBand::writeExtraXml (juce::XmlElement& element, int flags)
{
    element.setAttribute ("bandPassDetector", hasDetectorBand() ? 1 : 0);
    element.setAttribute ("externalsidechain", hostSideChain.load() ? 1 : 0);
    element.setAttribute ("sidechainsource", sideChainSourceName);

    if (! sideChainSource.getTargetId().isNull())
        element.setAttribute ("sidechainid", sideChainSource.getTargetId().toString());

    ratio.addToParametersXml (element, flags, {});
}

void EQSceneBand::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    EQBand::fromXml (element, flags, history);

    setBandPassDetector (element.getBoolAttribute ("bandPassDetector", hasDetectorBand()));
    setSideChainMode (element.getBoolAttribute ("externalsidechain", hostSideChain.load()));
    const auto name = element.getStringAttribute ("sidechainsource", sideChainSourceName);
    const auto id = element.hasAttribute ("sidechainid") ? juce::Uuid (element.getStringAttribute ("sidechainid"))
                                                          : sideChainSource.getTargetId();
    setSideChainTarget (id, name);
    ratio.loadFromParametersXml (element, flags, history, {});
}

//==============================================================================
void EQSceneBand::setBandPassDetector (bool on)
{
    switchDetector (on, false);
}

void EQSceneBand::switchDetector (bool on, bool evenIfStatic)
{
    bandPassDetector = on;
    std::unique_ptr<EQSceneBand> built;

    // Built and prepared outside the lock; only the exchange happens under it. A band that
    // cannot run dynamics makes none until it may. A detector band switched off is kept
    // (a plan the blocks run may still name it) and comes back when switched on again.
    if (on && detectorBand == nullptr && spareDetectorBand == nullptr)
    {
        if (! evenIfStatic && ! mayRunDynamics())
            return;

        built = std::make_unique<EQSceneBand> (false);
        built->markAsDetectorBand (true);
        built->setScene (scene.get());
        built->setType (BandTypeParameter::bandPass, nullptr);
        prepareDetector (*built, runRate.load());
    }

    {
        const StateLock sl (*this);

        if (on && detectorBand == nullptr)
        {
            detectorBand = built != nullptr ? std::move (built) : std::move (spareDetectorBand);

            // One kept from before is brought to the band's rate and block size.
            if (detectorBand != nullptr && detectorBand->runRate.load() != runRate.load())
                prepareDetector (*detectorBand, runRate.load());
        }
        else if (! on && detectorBand != nullptr)
        {
            spareDetectorBand = std::move (detectorBand);
        }

        detectorMade = detectorBand != nullptr;
    }

    if (isDynamic() && detectorBand != nullptr)
    {
        follow (detectorBand->frequency, frequency);
        follow (detectorBand->width, width);
    }

    publishToScene();
}

bool EQSceneBand::mayRunDynamics() const
{
    return ratio.getValue() != 0.0 || ratio.hasConnections();
}

void EQSceneBand::makeDetectorBefore (double v)
{
    if (v == 0.0)
        return;

    reserveDynamicPath();

    if (bandPassDetector.load() && ! detectorMade.load())
        switchDetector (true, true);
}

int EQSceneBand::preparedFrames()
{
    int frames = getPreparedBlockSize();

    if (auto* s = scene.get())
        frames = juce::jmax (frames, s->getBandHostBlockSize());

    return frames;
}

void EQSceneBand::prepareDetector (EQSceneBand& detector, double fs)
{
    detector.sampleRate = fs;
    detector.runRate = fs;
    detector.BiquadPeakEQCoeffs::setSampleRate (fs);
    setSmoothing (detector.smoother, fs);
    detector.reserveBuffers (preparedFrames());
}

void EQSceneBand::setSideChainMode (bool useHostSideChain)
{
    hostSideChain = useHostSideChain;
    sendChangeMessage();
}

void EQSceneBand::setSideChainSourceName (const juce::String& name)
{
    setSideChainTarget (juce::Uuid::null(), name);
}

void EQSceneBand::setSideChainSource (EQInstance* instance)
{
    if (instance != nullptr)
        setSideChainTarget (instance->getId(), instance->getName());
    else
        setSideChainTarget (juce::Uuid::null(), {});
}

void EQSceneBand::setSideChainTarget (const juce::Uuid& id, const juce::String& name)
{
    sideChainSourceName = name;
    namedSideChain = name.isNotEmpty() || ! id.isNull();
    sideChainSource.setTarget (id, name);
    sendChangeMessage();
}

//==============================================================================
MakerHook<juce::Component, EQSceneBand>& EQSceneBand::rowMaker()
{
    static MakerHook<juce::Component, EQSceneBand> hook;
    return hook;
}

MakerHook<juce::Component, EQSceneBand>& EQSceneBand::editorMaker()
{
    static MakerHook<juce::Component, EQSceneBand> hook;
    return hook;
}

juce::Component* EQSceneBand::createComponent()
{
    if (auto* row = rowMaker().make (*this))
        return row;

    return EQBand::createComponent();
}

juce::Component* EQSceneBand::createEditor()
{
    if (auto* editor = editorMaker().make (*this))
        return editor;

    return EQBand::createEditor();
}

BandSideChainSource* EQSceneBand::findSideChainSource()
{
    if (! namedSideChain.load())
        return nullptr;

    return dynamic_cast<BandSideChainSource*> (sideChainSource.getResolved());
}

//==============================================================================
XmlAbleFactoryProduct* EQSceneBandFactory::createInstance (const juce::XmlElement* element)
{
    auto* band = new EQSceneBand (true);

    if (element == nullptr)
        openTypeMenu (*band);

    return band;
}
