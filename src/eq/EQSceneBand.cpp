#include "eq/EQSceneBand.h"
#include "core/VexoHistory.h"
#include "eq/BandModulation.h"
#include "params/ParameterWriteFollower.h"

#include <cmath>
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

constexpr int linearPhaseSwitched = 1;
constexpr int modelEdited = 2; // not only the completion of host writes

/** What a band write on the message thread left (see EQSceneBand::recalculate): the
    band's transformer configured for a linear-phase switch, or its kernel brought up to
    date, and the scene's runs regrouped. Outside the write's locks, under the follow-up
    lock, which keeps other threads' model changes (restores, preparation) out; only
    while the band is still one of the scene's bands. */
void followUpWrite (void* sceneOfBand, void* writtenBand, int flags)
{
    auto* s = static_cast<BandScene*> (sceneOfBand);
    auto* band = static_cast<EQSceneBand*> (writtenBand);
    const juce::ScopedLock fl (parameterwrites::getFollowUpLock());

    if (! s->holdsBand (band))
        return;

    // Offline the blocks build what the values need in their own order (a kernel built
    // here, at a moment of this thread's own, could reach a block early); only the
    // latency is reported from here.
    if (s->rendersOffline())
    {
        if ((flags & linearPhaseSwitched) != 0)
            s->notifyLatencyChanged();

        return;
    }

    // The builder served the host writes this completes already: nothing is built twice.
    if (! band->claimBuildForValues() && (flags & modelEdited) == 0)
        return;

    // A switch: the band drains what its transformer holds when it left linear phase
    // (the write marked it). Otherwise a band running its own transformer takes its new
    // gains (configuring it again changes nothing else).
    if ((flags & linearPhaseSwitched) != 0)
        band->configureTransformer (band->isLinearPhase() || band->isDraining(), false);
    else if (band->isLinearPhase() && band->getTransformer().isEnabled())
        band->configureTransformer (true, false);

    // The latency is reported from the message loop: a report takes locks that are not
    // taken under the follow-up lock.
    s->deferLatencyReports (true);
    s->assignSpectralTransformers();

    if ((flags & linearPhaseSwitched) != 0)
        s->notifyLatencyChanged();

    s->deferLatencyReports (false);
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
    : compressor (std::make_unique<StripComp>()),
      transformer (std::make_unique<SpectralTransformer> (13, SpectralTransformer::maxRunOrder))
{
    ratio.setRecalculator (this);

    linearPhase.setIconName ("phaseFlip");
    linearPhase.setRecalculator (this);
    parameters.addParameter (&linearPhase, linearPhase.getName());
    linearPhase.setHostName ("linear phase");
    linearPhase.addOption (new ParameterOption ("minimal phase", "minphase", 0.0));
    linearPhase.addOption (new ParameterOption ("linear phase", "linphase", 1.0));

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

    gainBuffer.setSize (1);
    gainBuffer.frames[0] = frame::splat (1.0);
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

        if (! draining.load())
        {
            // A linear-phase band keeps running (and delaying) until the scene rebuilds
            // its active array, so the reported latency holds until then.
            draining = isLinearPhase();

            if (! isLinearPhase())
                s->removeFromActiveBands (*this);
        }
    }

    // The bands left regroup: the band after a removed run head takes over the run.
    // Outside the scene lock, as regrouping reports the latency.
    s->assignSpectralTransformers();
    s->endElementChange();
}

void EQSceneBand::resetToDefaults (VexoHistory* history)
{
    EQSceneBand defaults (true);
    copyStateFrom (defaults, history, 1);
}

void EQSceneBand::resetForReuse (VexoHistory* history)
{
    // With a history the reset is one step holding the band's whole state, its id and
    // name included, so that undo gives back the band as it was.
    if (history != nullptr)
    {
        EQSceneBand defaults (true);
        std::unique_ptr<juce::XmlElement> state (defaults.createXmlElement());
        defaults.toXml (*state, 1);
        history->perform (new XmlAbleUndoableAction (this, *state, 1));
    }
    else
    {
        resetToDefaults (nullptr);
    }

    // A band that left linear phase just now drains its transformer; a fresh band has
    // nothing to drain, and starts from silence at the rate it runs at.
    prepareAt (sampleRate.load());
}

void EQSceneBand::listAboutToChange (List* newList, VexoHistory* history)
{
    EQBand::listAboutToChange (newList, history);

    if (history != nullptr)
        movesRecordedBy = history;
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
        // The band is heard from now on: it joins its run first, so that it enters the
        // active array without a transformer the run's head already stands in for.
        s->assignSpectralTransformers();
        s->rebuildActiveBands();
    }
}

//==============================================================================
void EQSceneBand::rebuildTypeDesign (bool fromOfflineBlock)
{
    std::optional<juce::SpinLock::ScopedLockType> locked;
    std::optional<juce::SpinLock::ScopedTryLockType> tried;

    if (fromOfflineBlock)
    {
        tried.emplace (typeDesignWriter);

        if (! tried->isLocked())
            return;
    }
    else
    {
        locked.emplace (typeDesignWriter);
    }

    // A design that serves the type already stays (the blocks may run it): the model and
    // the builder may each follow the same write. (An offline block makes its own, as
    // the message thread may read the response of the one it has.) Otherwise the design
    // of a pass type is the spare of its kind (which a block may be running already),
    // and a new spare takes its place.
    const int t = getTypeNow();
    std::shared_ptr<SmoothedButterworth> design;

    if (const auto& current = typeDesign.owned(); ! fromOfflineBlock && passServes (current.get(), t))
    {
        configureTypeDesign (*current);
        return;
    }

    if (t >= BandTypeParameter::highPass18 && t <= BandTypeParameter::lowPass6)
    {
        makeSparePasses();
        auto spares = std::make_shared<SparePasses> (*sparePasses.owned());
        auto& taken = t == BandTypeParameter::lowPass6 ? spares->lowPass : spares->highPass;
        design = taken;

        if (t == BandTypeParameter::lowPass6)
            taken = std::make_shared<ButterworthLowPass> (1, spares->transition);
        else
            taken = std::make_shared<ButterworthHighPass> (3, spares->transition);

        configureTypeDesign (*design);

        // The design first, then the spares without it: a block pins the spares before
        // the design (processFilter), so whatever moment it pins them at, it finds the
        // pass it may be running in one of them and runs on without a restart.
        typeDesign.set (std::move (design));
        sparePasses.set (std::move (spares));
        return;
    }

    // The block that runs the old design holds it until its end; the slot deletes it
    // here or at a later swap, never on the audio thread.
    typeDesign.set (std::move (design));
}

void EQSceneBand::makeSparePasses()
{
    const int transition = passTransition();

    if (const auto& spares = sparePasses.owned(); spares != nullptr && spares->transition == transition)
        return;

    auto fresh = std::make_shared<SparePasses>();
    fresh->highPass = std::make_shared<ButterworthHighPass> (3, transition);
    fresh->lowPass = std::make_shared<ButterworthLowPass> (1, transition);
    fresh->transition = transition;
    sparePasses.set (std::move (fresh));
}

bool EQSceneBand::passServes (const SmoothedButterworth* pass, int t) noexcept
{
    if (pass == nullptr || t < BandTypeParameter::highPass18 || t > BandTypeParameter::lowPass6)
        return false;

    return (pass->getKind() == SmoothedButterworth::Kind::lowPass) == (t == BandTypeParameter::lowPass6)
        && pass->getMaxOrder() >= (t == BandTypeParameter::highPass18 ? 3 : 1);
}

SmoothedButterworth* EQSceneBand::passForBlock (int t, const SmoothedButterworth* designed, const SparePasses* spares) noexcept
{
    auto* pass = const_cast<SmoothedButterworth*> (designed);

    if (! passServes (pass, t))
    {
        pass = spares != nullptr ? spares->forType (t) : nullptr;

        if (! passServes (pass, t))
            return nullptr;

        // The model designs a pass it made itself; the spare takes its target from here.
        if (const double rate = sampleRate.load(), hz = frequency.getFrequency(); rate > 0.0 && std::isfinite (hz))
            pass->setTargetIfChanged (rate, t == BandTypeParameter::highPass18 ? 3 : 1, hz);
    }

    // A pass that starts to run (a spare, or a design of another kind before) starts from
    // silence, as a new design does.
    if (pass != lastPassRun)
        pass->reset();

    return pass;
}

void EQSceneBand::configureTypeDesign (SmoothedButterworth& design)
{
    const int t = getTypeNow();
    const double rate = sampleRate.load(), hz = frequency.getFrequency();

    if (t >= BandTypeParameter::highPass18 && rate > 0.0 && std::isfinite (hz))
        design.setParameters (rate, t == BandTypeParameter::highPass18 ? 3 : 1, hz, getEffectiveQ());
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

void EQSceneBand::updateDelays()
{
    // The host side chain's delay follows the transformer's latency: made outside the
    // lock, exchanged under it, and resized (so cleared) only when the latency changes.
    // Only the process lock: the scene's follow-up of band writes calls this without the
    // element lock, which it must not wait for.
    const int latency = transformer->getLatency();
    std::shared_ptr<DelaySS2E> fresh;

    {
        const juce::ScopedLock sl (getProcessLock());
        auto ahead = std::exchange (detectorDelayAhead, nullptr);

        if (detectorDelay->size == latency)
            return;

        if (ahead != nullptr && ahead->size == latency)
            fresh = std::move (ahead);
    }

    if (fresh == nullptr)
    {
        fresh = std::make_shared<DelaySS2E>();
        fresh->setSize (latency);
    }

    {
        // A plan that names the old ring keeps it alive for the blocks that still run it.
        const juce::ScopedLock sl (getProcessLock());
        detectorDelay.swap (fresh);
    }

    publishToScene();
}

void EQSceneBand::configureTransformer (bool enable, bool restart)
{
    // Always with the scene's order and block size: a band made or restored while the
    // scene loads, before any preparation, runs at the latency the scene reports.
    if (auto* s = scene.get())
        transformer->configure (enable, s->getBandHostBlockSize(), s->getBandTransformerOrder(), restart);
    else
        transformer->configure (enable, transformer->getHostBlockSize(), transformer->getOrderParameter().getValue(), restart);

    if (enable && isLinearPhase())
    {
        if (isDynamic())
            transformer->setSource (*this);

        updateDelays();
    }
}

void EQSceneBand::releaseTransformerOnceDrained()
{
    auto* s = scene.get();

    if (s == nullptr || detectorFlag || s->isInBandList (*this) || s->isInActiveBands (*this))
        return;

    draining = false;

    if (transformer->isEnabled())
        configureTransformer (false, false);
}

void EQSceneBand::reserveBuffers (int frames)
{
    for (auto* b : { &workBuffer, &detectorBuffer })
        b->reserve (frames);

    framesReserved = juce::jmax (framesReserved, frames);
}

void EQSceneBand::growBuffersAhead (BufferGrowth& growth)
{
    // The blocks exchange a band's storage with the blocks they run it on, so nothing
    // outside the exchange may look at what each buffer holds: where the room they were
    // given falls short, each gets new storage.
    const int frames = preparedFrames();

    for (auto* band : { this, detectorBand.get() })
        if (band != nullptr && frames > band->framesReserved)
        {
            for (auto* b : { &band->workBuffer, &band->detectorBuffer })
                growth.replace (*b, frames);

            band->framesReserved = frames;
        }

    // A linear-phase band's side-chain delay for the latency its transform takes at the
    // new rate (which the scene answers already): the exchange then swaps it in rather
    // than allocate it.
    if (isLinearPhase())
    {
        const int latency = getTransformLatencyAtSceneRate();

        {
            const juce::ScopedLock sl (getProcessLock());

            if (detectorDelay->size == latency || (detectorDelayAhead != nullptr && detectorDelayAhead->size == latency))
                return;
        }

        auto ahead = std::make_shared<DelaySS2E>();
        ahead->setSize (latency);
        const juce::ScopedLock sl (getProcessLock());
        detectorDelayAhead = std::move (ahead);
    }
}

int EQSceneBand::getChannelTarget() const
{
    const int t = (int) channel.getValue();
    return t >= TargetChannelParameter::all && t <= TargetChannelParameter::side ? t : TargetChannelParameter::all;
}

void EQSceneBand::recalculate (Parameter* changed)
{
    if (parameterwrites::completesStoredWrite (changed))
        if (auto* s = scene.get(); s != nullptr && s->rendersOffline())
        {
            followStoredWriteOffline (*s, *changed);
            return;
        }

    // The kernel response drawn for the band is designed again when next asked for (a
    // host write's store counted the value it completes here).
    if (! parameterwrites::completesStoredWrite (changed))
    {
        designChanges.fetch_add (1);

        // Offline the render builds what an edit needs too (see followUpWrite).
        if (auto* s = scene.get(); s != nullptr && s->rendersOffline())
            valuesToBuild.fetch_add (1);
    }

    if (preparing)
    {
        // Inside setSampleRate: only the design follows the new rate here; the rest
        // of the recalculation runs once at its end.
        EQBand::recalculate (changed);
        return;
    }

    bool latencyMayHaveChanged = false;

    {
        const StateLock sl (*this);

        if (changed == &type)
            rebuildTypeDesign();

        EQBand::recalculate (changed);
        updateEnabledStates();

        if (! isLinearPhase())
        {
            detectorDelay->clear();
            detectorDelay->position = 0;
        }

        latencyMayHaveChanged = changed == &linearPhase;

        const double rate = sampleRate.load();

        if (rate > 0.0 && changed != &type)
        {
            if (const auto pass = getTypeDesign())
                configureTypeDesign (*pass);
            else
                rebuildTypeDesign();
        }
    }

    auto* s = scene.get();

    // Within a bulk change (a restore) the transformer is left for the band's settling
    // at its end, so that it is built once, with the final values.
    const bool deferred = s != nullptr && s->defersBandUpdates();

    // The transformer's work and the regrouping build engines, kernels and FFT plans: on
    // the message thread they follow the write (or the model change around it) once its
    // locks are released (followUpWrite), so no model lock is held while they build.
    // Until then the band runs on as it ran, or passes its input while it has no engine.
    const bool followLater = ! deferred && s != nullptr && changed != nullptr
                          && juce::MessageManager::existsAndIsCurrentThread();

    if (changed == &linearPhase)
        draining = ! isLinearPhase() && transformer->isEnabled();

    // The blocks run the band as the scene's newest plan holds it.
    publishToScene();

    if (followLater)
    {
        parameterwrites::followUp (&followUpWrite, s, this, (changed == &linearPhase ? linearPhaseSwitched : 0)
                                                           | (parameterwrites::completesStoredWrite (changed) ? 0 : modelEdited));
    }
    else if (changed == &linearPhase)
    {
        if (! deferred)
            configureTransformer (isLinearPhase() || draining.load(), false);
    }
    else if (isLinearPhase() && ! deferred)
    {
        if (isDynamic())
            transformer->setSource (*this);

        updateDelays();
    }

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

    // The latency is told once the grouping has settled which transformers run: told
    // before it, the report would carry a transformer that the grouping turns off. A
    // write of one of the band's parameters holds its write lock (the element lock), so
    // the latency it changes is reported from the message loop, after the write.
    const bool writing = changed != nullptr;

    if (writing)
        s->deferLatencyReports (true);

    if (! followLater)
        s->assignSpectralTransformers();

    if (latencyMayHaveChanged && ! deferred && ! followLater)
        s->notifyLatencyChanged();

    if (writing)
        s->deferLatencyReports (false);

    if (auto* monitor = s->getMonitorBand(); monitor != nullptr && monitor != this)
    {
        follow (monitor->width, width);
        follow (monitor->frequency, frequency);
    }
}

void EQSceneBand::followStoredWriteOffline (BandScene& s, Parameter& changed)
{
    // The render has designed and built what the value needs in its own block
    // (takeStoredValues), and goes on beside this thread: designed or published here, at
    // a moment of this thread's own, a design, kernel, plan or drain could reach a block
    // early or late, and two renders of the same automation would differ. The model
    // follows in what the render never reads: icons, enabled controls, menus, views and
    // the latency the host is told.
    updateParameterIcons();
    updateEnabledStates();

    if ((&changed == &type || &changed == &linearPhase) && juce::MessageManager::existsAndIsCurrentThread())
        if (auto* graph = dynamic_cast<ModulationInfo*> (&s))
            bandmodulation::offer (*this, *graph);

    if (s.isInBandList (*this))
        sendChangeMessage();

    if (&changed == &linearPhase)
        parameterwrites::followUp (&followUpWrite, &s, this, linearPhaseSwitched);
}

void EQSceneBand::takeStoredValues()
{
    const bool offline = parameterwrites::isOfflineBlock();
    const int t = Parameter::roundHalfToEven (static_cast<float> (type.getValue()));
    auto* s = scene.get();

    // Offline nothing else may come to design what the values need before the block
    // runs it: this thread builds it (a new Butterworth design, the stored design,
    // linear-phase kernels), so every render of the same automation is the same. In
    // real time the blocks design their sections from the values themselves
    // (withStoredValues), and the rest is asked of the scene's builder.
    if (offline && s != nullptr && buildForStoredValues (false) != 0)
    {
        // The latency is reported by the message thread's follow-up of the writes.
        s->deferLatencyReports (true);
        s->assignSpectralTransformers();
        s->deferLatencyReports (false);
    }
    else if (! offline && s != nullptr && needsBuild (t) && ! buildAsked.exchange (true))
    {
        s->askForBuild();
    }

    // The pass's target from the values (its response is the model's to follow); a
    // spare the block runs instead takes its target where it runs (passForBlock).
    if (const auto pass = typeDesign.pin(); passServes (pass.get(), t))
        if (const double rate = sampleRate.load(), hz = frequency.getFrequency(); rate > 0.0 && std::isfinite (hz))
            pass->setTargetIfChanged (rate, t == BandTypeParameter::highPass18 ? 3 : 1, hz);

    // The detector the block's plan names: the model exchanges its own pointer under
    // its lock, which the block does not take.
    if (auto* detector = runningDetector(); detector != nullptr && isDynamic())
    {
        detector->frequency.storeForSignal (frequency.getValue());
        detector->width.storeForSignal (width.getValue());
        detector->takeStoredValues();
    }
}

bool EQSceneBand::needsBuild (int storedType) const noexcept
{
    if (storedType != getCachedType() && storedType >= BandTypeParameter::highPass18)
        return true;

    const bool linear = isLinearPhase(), runs = linearPhaseRuns.load();
    return (linear || runs) && (linear != runs || valuesToBuild.load() != valuesBuilt.load());
}

int EQSceneBand::buildForStoredValues (bool onBuilder)
{
    const int t = Parameter::roundHalfToEven (static_cast<float> (type.getValue()));
    bool moved = false, rebuilt = false;

    {
        // The model designs under the scene lock too; an offline block's thread designs
        // alone (it never takes a model lock).
        std::optional<juce::ScopedLock> sl;

        if (onBuilder)
            sl.emplace (getProcessLock());

        // A new Butterworth type needs a design of its own (an allocation).
        if (t != getCachedType() && t >= BandTypeParameter::highPass18)
        {
            rebuildTypeDesign (! onBuilder);
            rebuilt = true;
        }

        moved = designAndPublish();
    }

    auto* s = scene.get();
    const bool linear = isLinearPhase(), runs = linearPhaseRuns.load();

    // A minimum-phase band's section is designed by the blocks from the values; only a
    // new pass design changes what the plan holds.
    if (s == nullptr || (! linear && ! runs))
        return rebuilt ? 1 : 0;

    // The switched band's transformer, or its own kernel, whenever the values moved
    // since a build or a recalculation last designed them. The kernels depend on the
    // values alone, so one the message thread builds again later is the same kernel.
    const bool switched = linear != runs;
    const juce::uint32 values = valuesToBuild.load();

    if (! switched && ! moved && values == valuesBuilt.load())
        return 0;

    valuesBuilt.store (values);

    if (switched)
    {
        // Until the runs are regrouped the blocks run the band as before: in minimum
        // phase beside its new engine, or in linear phase through its old one.
        draining = ! linear && transformer->isEnabled();
        configureTransformer (linear || draining.load(), false);
    }
    else if (transformer->isEnabled())
    {
        configureTransformer (true, false);
    }

    return switched ? 2 : 1;
}

bool EQSceneBand::claimBuildForValues() noexcept
{
    const juce::uint32 values = valuesToBuild.load();
    const bool built = valuesBuilt.exchange (values) == values;
    return ! (built && isLinearPhase() && linearPhaseRuns.load());
}

bool EQSceneBand::runsLinearPhase() const noexcept
{
    // Bands outside the list (the monitor band, detector bands, a removed band that
    // drains) are never regrouped: they run as their switch says.
    auto* s = scene.get();
    return s != nullptr && s->isInBandList (*this) ? linearPhaseRuns.load() : isLinearPhase();
}

void EQSceneBand::phaseServed()
{
    const bool linear = isLinearPhase();

    if (linearPhaseRuns.exchange (linear) && ! linear && transformer->isEnabled())
        draining = true;
}

void EQSceneBand::prepareToPlay (double rate, int blockSize)
{
    if (auto* s = scene.get(); s != nullptr && rejoiningRunningPlan && rate == sampleRate.load() && blockSize == getPreparedBlockSize())
    {
        if (isLinearPhase() && s->isInBandList (*this))
            draining = false;

        return;
    }

    // The element's preparation tells the band's oversamplers the rate, and the one the
    // band follows announces it back (processingRateChanged): that prepares the band,
    // once, for the block size just set.
    MultiFXChainElement::prepareToPlay (rate, blockSize);
}

void EQSceneBand::setSampleRate (double fs)
{
    if (! (std::isfinite (fs) && fs > 0.0))
        return;

    auto* s = scene.get();

    // A removed band that still drains keeps everything as it is.
    if (s != nullptr && ! s->isInBandList (*this) && ! detectorFlag && s->isInActiveBands (*this))
        return;

    if (s != nullptr && fs == sampleRate.load() && s->isLoading())
        return;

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

        draining = false;
        sampleRate = fs;
        EQBand::processingRateChanged (fs);
        setSmoothing (smoother, fs);
        compressor->setSampleRate (fs);

        reserveBuffers (preparedFrames());

        if (! detectorFlag)
        {
            const juce::SpinLock::ScopedLockType writer (typeDesignWriter);
            makeSparePasses();
        }

        if (detectorBand != nullptr)
            prepareDetector (*detectorBand, fs);
    }

    // Outside the lock: the transformer builds its engine, restarting from silence (a
    // new rate or a new preparation never replays old audio). Within a bulk change it
    // only stops: the band's settling and the grouping at its end start what runs.
    const bool deferred = s != nullptr && s->defersBandUpdates();
    configureTransformer (isLinearPhase() && ! deferred, true);
    recalculate (nullptr);
}

void EQSceneBand::settleAfterBulkChange()
{
    // What the recalculations of a bulk change left alone, with the band's final values.
    // A dynamic linear-phase band runs its own transformer with its own gains; a static
    // one keeps its state (the grouping that follows enables the head of each run and
    // gives it the run's gains) but takes the scene's order and block size; a band that
    // left linear phase drains what its transformer holds.
    const bool own = isLinearPhase() && isDynamic();
    const bool keep = isLinearPhase() && transformer->isEnabled();
    configureTransformer (own || keep || draining.load(), false);

    if (isLinearPhase())
        updateDelays();
}

//==============================================================================
bool EQSceneBand::isAudible()
{
    return isAudible (true);
}

bool EQSceneBand::isHeardInBlock()
{
    // A removed linear-phase band drains its transformer, unheard (a listed band drains
    // only once it left linear phase).
    if (draining.load() && runsLinearPhase())
        return false;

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

double EQSceneBand::getEffectiveQ()
{
    double q = EQBand::getEffectiveQ();
    const int t = getTypeNow();

    if (t >= BandTypeParameter::bandPass)
    {
        const double maxGain = getMaxGainDb();
        q = std::pow (100.0, maxGain != 0.0 ? getGainDb() / maxGain : 0.0);
    }

    if (auto* s = scene.get())
        q *= std::pow (0.1, s->getScaleQ());

    if (t == BandTypeParameter::peak)
        q = getGainDb() > 0.0 ? q * boostRatio.getQ() : q / boostRatio.getQ();

    return q;
}

EQSceneBand::GainRole EQSceneBand::gainRoleOf (int t)
{
    if (t >= BandTypeParameter::highPass18)
        return GainRole::none;

    if (t >= BandTypeParameter::bandPass && t != BandTypeParameter::gain)
        return GainRole::q;

    return GainRole::level;
}

double EQSceneBand::getQForGainValue (double value)
{
    // As the band shows it: the gain's share of its range sets the Q, after the scene's Q scale.
    double q = std::pow (100.0, value);

    if (auto* s = scene.get())
        q *= std::pow (0.1, s->getScaleQ());

    return q;
}

double EQSceneBand::gainForQ (double q)
{
    if (! (q > 0.0) || ! std::isfinite (q))
        return -1.0;

    return juce::jlimit (-1.0, 1.0, std::log (q) / std::log (100.0));
}

double EQSceneBand::getMaxGainDb()
{
    if (auto* s = scene.get())
        return s->getRange();

    return 15.0;
}

double EQSceneBand::getMinFrequency()
{
    const double f = sceneMinFrequency.load();
    return f > 0.0 ? f : EQBand::getMinFrequency();
}

double EQSceneBand::getMaxFrequency()
{
    const double f = sceneMaxFrequency.load();
    return f > 0.0 ? f : EQBand::getMaxFrequency();
}

double EQSceneBand::getMagnitudeAt (double hz)
{
    if (const auto pass = getTypeDesign(); pass != nullptr && (int) type.getValue() >= BandTypeParameter::highPass18)
        return std::abs (pass->getResponse (hz / sampleRate.load()));

    return BiquadPeakEQCoeffs::getMagnitudeAt (hz);
}

std::shared_ptr<const SpectralTransformer::KernelResponse> EQSceneBand::getKernelResponse()
{
    if (! isLinearPhase())
        return {};

    const juce::uint32 designs = designChanges.load();
    const double rate = sampleRate.load();
    const int fftOrder = juce::roundToInt (std::log2 ((double) transformer->getFFTSize()));

    {
        const juce::SpinLock::ScopedLockType sl (appliedLock);

        if (applied.response != nullptr && applied.designs == designs && applied.rate == rate
            && applied.response->getOrder() == fftOrder)
            return applied.response;
    }

    // The band alone, as its run's fill samples it (10 Hz at the least).
    auto response = SpectralTransformer::designResponse (fftOrder, [this, rate] (double f)
    {
        return getMagnitudeAt (juce::jmax (f * rate, 10.0));
    });

    const juce::SpinLock::ScopedLockType sl (appliedLock);
    applied = { response, designs, rate };
    return response;
}

double EQSceneBand::getAppliedMagnitudeAt (double hz)
{
    if (const auto response = getKernelResponse())
        return response->magnitudeAt (hz / sampleRate.load());

    return getMagnitudeAt (hz);
}

bool EQSceneBand::isResolvedByTransformerSize()
{
    const auto response = getKernelResponse();
    auto* s = scene.get();

    if (response == nullptr || s == nullptr)
        return true;

    const double rate = sampleRate.load();
    const auto departs = [&] (double hz)
    {
        const auto floored = [] (double magnitude) { return juce::jmax (juce::Decibels::gainToDecibels (magnitude, -200.0), resolutionFloorDb); };
        return std::abs (floored (response->magnitudeAt (hz / rate)) - floored (getMagnitudeAt (hz))) > resolutionToleranceDb;
    };

    if (departs (frequency.getFrequency()))
        return false;

    // The graph's frequencies, a few points per pixel column of a wide graph.
    constexpr int points = 1024;
    const double low = s->getMinFrequency(), high = juce::jmin (s->getNyquistFrequency(), 0.5 * rate);

    for (int i = 0; i < points; ++i)
        if (departs (low * std::pow (high / low, i / (points - 1.0))))
            return false;

    return true;
}

double EQSceneBand::getCurveY (double x, bool withDynamics)
{
    auto* s = scene.get();

    if (s == nullptr)
        return 0.5;

    double db = gainToDecibels (getAppliedMagnitudeAt (s->xToFrequency (x)));

    // Without the dynamics' crossfade the band is its filter alone: "range" is a gain
    // of that crossfade and never reaches a static, gainless or inaudible band.
    if (! (isAudible() && appliesDynamics (false)))
        return s->dbToY (db);

    if (withDynamics)
    {
        const float g = (float) getDynamicGain();
        db *= ratio.getValue() > 0.0 ? g : 1.0f - g;
    }

    return s->dbToY (db + range.getValue());
}

int EQSceneBand::getLatency()
{
    if (! (isLinearPhase() || draining.load()) || ! transformer->isEnabled())
        return 0;

    return transformer->getLatency();
}

int EQSceneBand::getTransformLatencyAtSceneRate()
{
    auto* s = scene.get();
    return s != nullptr ? SpectralTransformer::latencyFor (transformer->orderFor (s->getBandTransformerOrder()), s->getBandHostBlockSize())
                        : transformer->getLatency();
}

double EQSceneBand::textToValue (Parameter* parameter, const juce::String& text)
{
    auto* s = scene.get();
    const double current = parameter != nullptr ? parameter->getValue() : 0.0;
    const auto role = getGainRole();

    if (role == GainRole::none)
        return current;

    if (role == GainRole::q)
    {
        // The Q as the band shows it, after the scene's Q scale.
        auto typed = text.trim();

        if (typed.startsWithIgnoreCase ("q"))
            typed = typed.substring (1).trim();

        const double q = typed.getDoubleValue();

        if (! typed.containsAnyOf ("0123456789") || ! (q > 0.0) || ! std::isfinite (q))
            return current;

        return gainForQ (q * std::pow (10.0, s != nullptr ? s->getScaleQ() : 0.0));
    }

    const double scale = s != nullptr ? s->getRange() : 0.0;

    if (scale == 0.0)
        return 0.0;

    const auto trimmed = text.trim();

    // A text without a leading number cannot be read: the value stays.
    if (! trimmed.containsAnyOf ("0123456789") || ! (juce::CharacterFunctions::isDigit (trimmed[0])
                                                     || trimmed[0] == '-' || trimmed[0] == '+' || trimmed[0] == '.'))
        return current;

    return trimmed.getDoubleValue() / scale;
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
        prepareDetector (*built, sampleRate.load());
    }

    {
        const StateLock sl (*this);

        if (on && detectorBand == nullptr)
        {
            detectorBand = built != nullptr ? std::move (built) : std::move (spareDetectorBand);

            // One kept from before is brought to the band's rate and block size.
            if (detectorBand != nullptr && detectorBand->sampleRate.load() != sampleRate.load())
                prepareDetector (*detectorBand, sampleRate.load());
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
    if (v != 0.0 && bandPassDetector.load() && ! detectorMade.load())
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
