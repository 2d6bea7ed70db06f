#include "eq/EQScenes.h"
#include "params/ParameterWriteFollower.h"
#include "dsp/ChannelSwitches.h"
#include "eq/Saturation.h"
#include "eq/EQScene.h"
#include "eq/BandModulation.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenesChildren.h"
#include "plugin/Translate.h"

#include <atomic>
#include <chrono>
#include <cmath>

//==============================================================================
EQScenes::Factory::Factory (const juce::String& productName)
{
    SimpleNamableObject::setName (productName);
}

EQScenes::EQScenes() : defaultQ (nullptr), defaultBoostRatio (nullptr), transformer (13)
{
    scene = std::make_unique<EQScene> (*this);
    analyserTaps = AnalyserTaps::make();
    addColourListener (&meter); // the meter takes the instance's colour

    referenceGroup = std::make_unique<SteppedParameter> ("referenceGroup", 1, 16, 1, true);
    referenceGroup->setHostName ("reference group");
    referenceGroup->addListener (this);
    lock = std::make_unique<OnOffParameter> ("lock", false);
    lock->setIconName ("lock");
    children = std::make_unique<EQScenesChildren> (this);

    bandlist.setIconName ("eqlist");
    linPhase.setHostName ("default to linear phase");
    linPhase.setIconName ("phaseFlip");
    invertQWheel.setHostName ("invert Q-wheel interaction");
    monitorFollowChannel.setIconName ("listen");
    monitorFollowChannel.setHostName ("listen on the band's channel");
    monitorLegacyMode.setHostName ("listen with a band pass");
    gridContrast.setHostName ("grid contrast");
    showPopUps.setHostName ("show band pop-ups");
    gainQInteraction.setHostName ("default gain-Q-interaction");
    defaultQ.setHostName ("default Q");
    defaultBoostRatio.setName ("boostRatio");
    defaultBoostRatio.setHostName ("default boost ratio");
    dotScale.setHostName ("scale of graph handles");
    chooseOnCreate.setHostName ("choose filter type on create");
    transformer.getOrderParameter().addListener (this);

    setUniqueName ("EQ");
    chooseRandomColour();

    scene->getProcSwitches().addChangeListener (this);
    transformer.getOrderParameter().addChangeListener (this);
    scene->getPowerParameter().addChangeListener (this);
    scene->addChangeListener (this);

    scene->getInputSaturation().getTypeParameter().setHostName ("input type");
    scene->getOutputSaturation().getTypeParameter().setHostName ("output type");

    // The instance's settings explain themselves by these labels (the help keys): the
    // labels their names would give are those of the band's own controls, or shared
    // by the input and output saturation.
    defaultQ.setLabel ("DefaultQ");
    defaultBoostRatio.setLabel ("DefaultBoostRatio");
    gainQInteraction.setLabel ("DefaultGainQinteraction");
    transformer.getOrderParameter().setLabel ("LinearPhaseDFTSize");
    scene->getInputSaturation().getTypeParameter().setLabel ("InputSaturationType");
    scene->getOutputSaturation().getTypeParameter().setLabel ("OutputSaturationType");
    linkedParameters.add (&scene->getInputSaturation().getTypeParameter());
    linkedParameters.add (&scene->getOutputSaturation().getTypeParameter());
    linkedParameters.add (&dotScale);

    for (auto* os : { &getRealtimeOverSampler(), &getOfflineOverSampler() })
    {
        linkedParameters.add (&os->getTypeParameter());
        linkedParameters.add (&os->getRatioParameter());
        linkedParameters.add (&os->getSyncParameter());
        linkedParameters.add (&os->getMinRateParameter());
    }

    if (auto* registry = EQInstanceList::getInstance())
    {
        registry->insertItem (this, -1);
        instanceMuteSolo = std::make_unique<MuteSoloItem> (&registry->getMuteSoloSet());
    }
    else
    {
        instanceMuteSolo = std::make_unique<MuteSoloItem>();
    }

    modulationTargets.add (&scene->getPowerParameter());

    for (auto* p : linkedParameters)
        p->addListener (this);
}

EQScenes::~EQScenes()
{
    // A restore's preparation under way ends first; one owed is not made.
    if (preparer != nullptr)
        preparer->stop();

    // The reference list goes first, so it does not react to its own owner leaving.
    children.reset();

    if (auto* registry = EQInstanceList::getInstanceWithoutCreating())
        registry->removeItem (this);

    cancelPendingUpdate();

    for (auto* p : linkedParameters)
        p->removeListener (this);

    referenceGroup->removeListener (this);
    transformer.getOrderParameter().removeListener (this);
    transformer.getOrderParameter().removeChangeListener (this);
    scene->getProcSwitches().removeChangeListener (this);
    scene->getPowerParameter().removeChangeListener (this);
    scene->removeChangeListener (this);

    masterReference.clear();
    instanceMuteSolo.reset();
    modulationTargets.clear();
    scene.reset();
}

void EQScenes::setUniqueName (const juce::String& name)
{
    auto candidate = name;
    auto* registry = EQInstanceList::getInstance();

    for (int k = 1; registry != nullptr; ++k)
    {
        auto* found = registry->findByName (candidate);

        if (found == nullptr || found == static_cast<EQInstance*> (this))
            break;

        candidate = name + juce::String (k);
    }

    AudioItem::SimpleNamableObject::setName (candidate);

    if (registry != nullptr)
        registry->refreshBindings();
}

void EQScenes::chooseRandomColour()
{
    auto& random = juce::Random::getSystemRandom();
    const float r = random.nextFloat();
    const float g = random.nextFloat();
    const float b = random.nextFloat();
    setColour (juce::Colour::fromFloatRGBA (r, g, b, 1.0f).withBrightness (0.8f));
}

//==============================================================================
std::chrono::microseconds EQScenes::getBlockPeriod() const
{
    const double rate = getSampleRate();
    const int frames = getPreparedBlockSize();

    if (! (rate > 0.0) || frames <= 0)
        return {};

    // At most 50 ms: a host that announced huge blocks does not hold an edit up for long.
    return std::chrono::microseconds (juce::jmin (50000, (int) std::ceil (1.0e6 * frames / rate)));
}

bool EQScenes::processIfReady (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // No lock, no wait, never left alone: the scene runs its newest plan while the model
    // changes, and the storage at the processing rate is the one taken as the block
    // started. A block that went on from a pass that was not idle has begun already.
    if ((blockEdges.load (std::memory_order_relaxed) & 1u) == 0)
        markBlockEdge();

    adoptNewestRate();

    // An instance that would pass its block (no band, nothing reading its meter or its
    // blocks, no connection) passes it without the conversions: every answer that takes
    // is an atomic, and the pass touches only the audio thread's own state.
    {
        const EQScene::BlockSettings settings (*scene);

        if (! passIfIdle (buffer, midi))
            MultiFXChainElement::processIfReady (buffer, midi);
    }

    markBlockEdge();
    return true;
}

bool EQScenes::passIfIdleAndReady (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept
{
    markBlockEdge();
    adoptNewestRate();

    // A block that was not idle goes on to be processed: it has not ended yet.
    bool passed = false;

    {
        const EQScene::BlockSettings settings (*scene);
        passed = passIfIdle (buffer, midi);
    }

    if (passed)
        markBlockEdge();

    return passed;
}

void EQScenes::modulationInfoChanged()
{
    MultiFXChainElement::modulationInfoChanged();

    if (scene != nullptr)
    {
        // The power is a switch: no signal moves it, a host slot still sets it.
        bandmodulation::offerHostSlotsOnly (scene->getPowerParameter(), *this);
        scene->setFrom (*this);
    }
}

void EQScenes::changeWhileProcessingHeld (const std::function<void()>& change)
{
    const LockedChange lockedChange (*this);
    change();
}

void EQScenes::prepareWhileProcessingHeld (const std::function<void()>& change)
{
    const LockedChange lockedChange (*this);
    change();
}

void EQScenes::changeWhileProcessingRuns (const std::function<void()>& change)
{
    const LockedChange lockedChange (*this);
    change();
}

void EQScenes::enterBlock (juce::AudioBuffer<float>& buffer)
{
    const float g = (float) scene->getGainForBlock();

    if (buffer.getNumChannels() > 0 && g != 1.0f && ! buffer.hasBeenCleared())
    {
        // Under flush-to-zero, which the frame does not set for an idle pass.
        const juce::ScopedNoDenormals noDenormals;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            if (g == 0.0f)
                juce::FloatVectorOperations::clear (buffer.getWritePointer (c), buffer.getNumSamples());
            else
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), g, buffer.getNumSamples());
        }
    }

    if (analyserTaps != nullptr)
        analyserTaps->feedPre (buffer);
}

void EQScenes::leaveBlock (juce::AudioBuffer<float>& buffer)
{
    if (analyserTaps != nullptr)
        analyserTaps->feedPost (buffer);

    if (buffer.getNumChannels() >= 2)
        scene->getListenSwitches().process (buffer);

    if (! instanceMuteSolo->isAudible() && ! buffer.hasBeenCleared())
        buffer.clear();
}

bool EQScenes::isEffectIdle()
{
    return meter.getNumViewers() == 0 && ! blockQueue.isWanted() && scene->isIdle();
}

void EQScenes::passBlock (juce::AudioBuffer<float>& buffer)
{
    enterBlock (buffer);
    leaveBlock (buffer);

    // Passed as it came, with no latency: what was kept is not what the host hears now.
    outputRecord.forget();
}

void EQScenes::preProcess (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    enterBlock (buffer);
    MultiFXChainElement::preProcess (buffer, midi);

    const auto& pairs = getOversampledPairs();
    meter.process (pairs.isEmpty() ? nullptr : pairs.getFirst());

    // Other instances' bands may take this instance's input as their side chain.
    if (! pairs.isEmpty())
        blockQueue.push (*pairs.getFirst(), processingRate);
}

void EQScenes::process (SSE2Buffer& pairs, StereoFrame*)
{
    scene->process (pairs);
}

void EQScenes::postProcess (juce::AudioBuffer<float>& buffer)
{
    MultiFXChainElement::postProcess (buffer);
    outputRecord.process (buffer);
    leaveBlock (buffer);
}

const SSE2Buffer* EQScenes::getHostSideChainPair()
{
    // The second stereo input pair, when the element has one.
    auto& pairs = getOversampledPairs();

    if (getNumInputChannels() < 4 || pairs.size() < 2)
        return nullptr;

    return pairs.getUnchecked (1);
}

void EQScenes::prepareToPlay (double rate, int blockSize)
{
    hostBlockSize = juce::jmax (0, blockSize);

    {
        // The host's preparation prepares everything again, whatever the rate: what a
        // restore left owed is made first, at the rate it was asked for.
        const LockedChange change (*this);
        completeOwedPreparation();
        preparedFor = {};
    }

    if (analyserTaps != nullptr)
        analyserTaps->prepare (rate, blockSize);

    // The scene's preparation configures the linear-phase stages for the rate and the
    // block length (their latency depends on both) before the host reads the latency.
    // The blocks after it start from silence; any other change of the processing rate
    // comes under blocks that go on.
    // The host sends no block meanwhile: the audio thread's record starts again here.
    outputRecord.prepare (juce::jmax (2, getNumOutputChannels()), outputRecordFrames);
    adoptedHostLatency = -1;

    const juce::ScopedValueSetter<bool> preparing (hostPrepares, true);
    MultiFXChainElement::prepareToPlay (rate, blockSize);
}

void EQScenes::clearProcessingState()
{
    scene->clearProcessingState();
}

int EQScenes::getOverSamplerLatency()
{
    // A new rate the blocks have not taken yet is not heard yet: until they take it, the
    // latency they run with (before the first block, the one they will start with).
    if (blockEdges.load (std::memory_order_acquire) != 0
        && rateHeard.load (std::memory_order_acquire) != ratesPublished.load (std::memory_order_acquire))
        return latencyHeard.load (std::memory_order_relaxed);

    const int now = latencyAsItStands();
    latencyHeard.store (now, std::memory_order_relaxed);
    return now;
}

int EQScenes::latencyAsItStands()
{
    auto& active = getActiveOverSampler();
    return active.getLatencySamples() + getLatency() / juce::jmax (1, active.getRatio());
}

int EQScenes::getLatency()
{
    return scene != nullptr ? scene->getTotalLatency() : 0;
}

int EQScenes::getLatencyForBlock()
{
    return scene->getLatencyForBlock();
}

int EQScenes::getLatencyFadeForBlock()
{
    return scene->getLatencyFadeForBlock();
}

void EQScenes::updateLinearPhaseState()
{
    // Any model change may have changed the latency; only a latency that differs from
    // the last report reaches the host.
    reportLatency();
}

void EQScenes::reportLatency()
{
    if (lockedChanges.load() > 0)
    {
        latencyReportPending = true;
        return;
    }

    reserveDryDelay (getLatency());
    MultiFXChainElement::latencyChanged();
}

void EQScenes::latencyChanged()
{
    // The oversamplers announce their latency from inside settings changes and restores
    // that may hold the element lock: the report waits for its release like any other.
    reportLatency();
}

void EQScenes::beginLockedChange()
{
    // The oversamplers' locks, then the element's: changes made inside (a restore, a
    // linked edit) write oversampler parameters, whose writes take the oversamplers'
    // locks. The blocks take none of them and run on meanwhile.
    // Last the follow-up lock: a follow-up of band writes that the message thread is
    // running finishes first. The change counts as a write under way, so that the work
    // its own writes leave runs once it has released its locks.
    parameterwrites::begin();
    getRealtimeOverSampler().getLock().enter();
    getOfflineOverSampler().getLock().enter();
    elementLock.enter();
    parameterwrites::getFollowUpLock().enter();
    ++lockedChanges;
}

void EQScenes::endLockedChange()
{
    const bool last = --lockedChanges == 0;
    const bool report = last && latencyReportPending.exchange (false);
    parameterwrites::getFollowUpLock().exit();
    elementLock.exit();
    getOfflineOverSampler().getLock().exit();
    getRealtimeOverSampler().getLock().exit();

    if (report)
        reportLatency();

    parameterwrites::end();
}

//==============================================================================
void EQScenes::historyStepsStart()
{
    scene->historyStepsStart();
}

void EQScenes::historyStepsEnded()
{
    scene->historyStepsEnded();
}

void EQScenes::parameterChanged (Parameter* parameter, VexoHistory* history)
{
    if (parameter == referenceGroup.get())
    {
        if (auto* registry = EQInstanceList::getInstanceWithoutCreating())
            registry->sendChangeMessage();

        return;
    }

    if (parameter == &transformer.getOrderParameter())
    {
        scene->updateTransformerOrder();
        return;
    }

    const int index = linkedParameters.indexOf (parameter);

    // The instance edited copies to all others; what they receive goes no further (they
    // would copy back into instances whose locks the edit holds).
    static thread_local bool copyingLinkedEdit = false;

    if (index < 0 || history == nullptr || copyingLinkedEdit || ! juce::ModifierKeys::getCurrentModifiers().isAltDown())
        return;

    // An Alt edit is copied to every instance.
    if (auto* registry = EQInstanceList::getInstanceWithoutCreating())
    {
        const juce::ScopedValueSetter<bool> copying (copyingLinkedEdit, true);
        const auto all = registry->getInstances();

        for (int i = all.size(); --i >= 0;)
        {
            if (auto* other = dynamic_cast<EQScenes*> (all.getUnchecked (i)); other != nullptr && other != this)
            {
                const LockedChange change (*other);
                other->linkedParameters.getUnchecked (index)->setValue (history, {}, true, parameter->getValue());
            }
        }
    }
}

void EQScenes::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateLinearPhaseState();
}

juce::Array<juce::PropertyComponent*> EQScenes::createParameterViews()
{
    // The settings shown are those of the instance whose curves are being edited.
    auto* current = children != nullptr ? children->getCurrentReference() : nullptr;
    return current != nullptr ? current->createOwnParameterViews() : createOwnParameterViews();
}

juce::Array<juce::PropertyComponent*> EQScenes::createOwnParameterViews()
{
    auto views = MultiFXChainElement::createParameterViews();

    for (auto* p : std::initializer_list<Parameter*> { referenceGroup.get(), &transformer.getOrderParameter(), &showPopUps,
                                                      &gridContrast, &chooseOnCreate, &monitorFollowChannel, &monitorLegacyMode,
                                                      &linPhase, &defaultQ, &gainQInteraction, &defaultBoostRatio, &invertQWheel,
                                                      &scene->getInputSaturation().getTypeParameter(),
                                                      &scene->getOutputSaturation().getTypeParameter(), &dotScale })
        if (auto* view = p->createPropertyComponent())
            views.add (view);

    if (analyserTaps != nullptr)
        views.addArray (analyserTaps->createPropertyComponents());

    return views;
}

juce::Array<Dependency*> EQScenes::getDependencies()
{
    juce::Array<Dependency*> result;
    const auto bands = scene->getBands();

    for (auto* band : bands)
        result.add (band);

    // Every instance whose chain of masters leads to this one depends on it. A visited
    // set ends the walk on a chain that loops.
    if (auto* registry = EQInstanceList::getInstanceWithoutCreating())
    {
        const auto all = registry->getInstances();

        for (int i = all.size(); --i >= 0;)
        {
            auto* other = dynamic_cast<EQScenes*> (all.getUnchecked (i));

            if (other != nullptr && other != this && masterChainReaches (other->getMaster()))
                result.add (static_cast<DependecyNode*> (other));
        }
    }

    return result;
}

juce::Colour EQScenes::getCurveColour (int channel, EQScenes* instance)
{
    // With any reference selected the curves take their instance's colour.
    if (instance != nullptr && children != nullptr && children->hasAnySelection())
        return instance->getColour();

    return ChannelSwitches::getDefaultColour (channel < 0 ? 4 : channel);
}

//==============================================================================
namespace
{
std::atomic<juce::int64> memoryBudget { 0 };
} // namespace

void EQScenes::setMemoryBudget (juce::int64 bytes)
{
    memoryBudget.store (juce::jmax ((juce::int64) 0, bytes));
}

juce::int64 EQScenes::getMemoryBudget()
{
    if (const auto set = memoryBudget.load(); set > 0)
        return set;

    return (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024 / 2;
}

BandFootprint::Context EQScenes::getBandContext()
{
    BandFootprint::Context context;
    context.hostBlockSize = getHostBlockSize();
    context.hostRate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    context.oversamplingStages = getActiveOverSampler().getStageCount();
    context.chosenOrder = transformer.getOrder();
    return context;
}

int EQScenes::getBandCapacity()
{
    return BandFootprint::bandsWithin (getMemoryBudget(), getBandContext());
}

juce::String EQScenes::describeStateRefusal (const juce::XmlElement& state)
{
    const auto asked = BandFootprint::largestSceneIn (state, getBandContext());
    const auto budget = getMemoryBudget();

    if (asked.bytes <= budget)
        return {};

    return "The state asks for " + juce::String (asked.bands) + " bands, which would take "
           + juce::File::descriptionOfSizeInBytes (asked.bytes) + "; this equaliser may take "
           + juce::File::descriptionOfSizeInBytes (budget) + ". Nothing of it was loaded.";
}


EQScenes* EQScenes::findOtherInstance (const juce::Uuid& id)
{
    if (auto* registry = EQInstanceList::getInstanceWithoutCreating())
    {
        const auto all = registry->getInstances();

        for (int i = all.size(); --i >= 0;)
        {
            auto* other = dynamic_cast<EQScenes*> (all.getUnchecked (i));

            if (other != nullptr && other != this && other->getId() == id)
                return other;
        }
    }

    return nullptr;
}

bool EQScenes::masterChainReaches (EQScenes* start)
{
    juce::Array<EQScenes*> visited;

    for (auto* m = start; m != nullptr && ! visited.contains (m); m = m->getMaster())
    {
        if (m == this)
            return true;

        visited.add (m);
    }

    return false;
}

bool EQScenes::isKeyedBy (EQScenes& source)
{
    juce::Array<EQScenes*> visited { this };

    // Breadth first over the instances that key this one; a loop among them ends the walk.
    for (int i = 0; i < visited.size(); ++i)
    {
        for (auto* band : visited.getUnchecked (i)->scene->getBands())
        {
            auto* key = dynamic_cast<EQScenes*> (band->findSideChainSource());

            if (key == &source)
                return true;

            if (key != nullptr)
                visited.addIfNotAlreadyThere (key);
        }
    }

    return false;
}

bool EQScenes::setMaster (EQScenes* master)
{
    const auto id = master != nullptr ? master->getId() : juce::Uuid::null();

    if (id == masterId)
        return true;

    if (master == this || masterChainReaches (master))
        return false;

    masterId = id;
    cachedMaster = nullptr;

    if (auto* registry = EQInstanceList::getInstanceWithoutCreating())
        registry->sendChangeMessage();

    return true;
}

EQScenes* EQScenes::getMaster()
{
    // A cached master that has since taken another id is no longer the master.
    if (auto* cached = cachedMaster.get(); cached != nullptr && cached->getId() == masterId)
        return cached;

    if (masterId.isNull())
        return nullptr;

    cachedMaster = findOtherInstance (masterId);
    return cachedMaster.get();
}

//==============================================================================
namespace
{
struct EditorMakers
{
    EQScenes::EditorMaker editor;
    EQScenes::ToolbarMaker toolbar;

    static EditorMakers& get()
    {
        static EditorMakers makers;
        return makers;
    }
};
} // namespace

void EQScenes::setEditorMakers (EditorMaker editor, ToolbarMaker toolbar)
{
    EditorMakers::get() = { std::move (editor), std::move (toolbar) };
}

juce::Component* EQScenes::createElementEditor (juce::Component* previous)
{
    delete previous;
    auto& maker = EditorMakers::get().editor;
    return maker ? maker (*this) : nullptr;
}

juce::Component* EQScenes::createToolbar (MultiFxProduct& product)
{
    auto& maker = EditorMakers::get().toolbar;
    return maker ? maker (*this, product) : nullptr;
}

//==============================================================================
juce::Array<NamedParameter> EQScenes::getNamedParameters()
{
    auto named = MultiFXChainElement::getNamedParameters();

    for (auto* p : scene->getSceneParameters())
        named.add ({ p->getName(), p });

    // Every band names its settings after itself ("EQBand-frequency" until it is
    // renamed), so a name most bands share binds the first band in the list. A band's
    // position names its settings too: "band1-frequency" is the first band's.
    auto& bands = scene->getBandList();

    for (int i = 0; i < bands.size(); ++i)
    {
        auto* band = dynamic_cast<EQSceneBand*> (bands.getItem (i));

        if (band == nullptr)
            continue;

        const auto prefix = band->getName() + "-";

        for (auto* p : band->getParameterList().getParameters())
        {
            const auto name = p->getName();
            named.add ({ "band" + juce::String (i + 1) + "-" + (name.startsWith (prefix) ? name.substring (prefix.length()) : name), p });
            named.add ({ name, p });
        }
    }

    return named;
}

AnyThreadBroadcaster* EQScenes::getNamedParametersBroadcaster()
{
    return &scene->getBandList();
}
