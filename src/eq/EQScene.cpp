#include "eq/EQScene.h"
#include "core/ItemNames.h"
#include "core/VexoHistory.h"
#include "eq/BandModulation.h"
#include "eq/EQScenes.h"
#include "params/ParameterWriteFollower.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

//==============================================================================
AudioItem* EQScene::BandList::createItem (const juce::XmlElement* element)
{
    return scene.makeBand (element, nullptr);
}

AudioItem* EQScene::BandList::createItemFromElement (VexoHistory* history, const juce::XmlElement* element, int flags)
{
    bool read = false;
    auto* band = scene.makeBand (element, history, flags, &read);

    if (band == nullptr)
        return nullptr;

    if (element != nullptr && ! read)
    {
        if (history != nullptr)
            history->perform (new XmlAbleUndoableAction (band, *element, flags));
        else
            band->fromXml (*element, flags, nullptr);
    }

    band->moveTo (this, -1, history);
    return band;
}

void EQScene::BandList::memberAdded (EQSceneBand* band)
{
    scene.attach (*band);

    // A band set up in the spare pool (a dynamic one in linear phase, say) has its own
    // stage before it reaches the active array.
    band->configureOwnStage();
    scene.rebuildActiveBands();
}

void EQScene::BandList::memberRemoved (EQSceneBand* band)
{
    // However a band leaves the list (a delete, an undo moving it back to the spares, a
    // clear, a restore), the plan published now names it as leaving where the blocks ran
    // it: it fades out there, and the plans after it leave it out (see
    // PlannedBand::leaving); until then no spare of it is reset or reused. A linear-phase
    // band's response leaves its stage's kernel in a crossfade.
    {
        const juce::ScopedLock sl (scene.bands.getLock());
        scene.takenFromList.push_back (band);
    }

    scene.removeFromActiveBands (*band);

    band->setListed (false);
}

void EQScene::BandList::insertItem (ListItem* item, int index)
{
    const EQScenes::LockedChange change (scene.getOwner());

    auto* band = dynamic_cast<EQSceneBand*> (item);

    // Listed from the moment it is the list's, as its owner says.
    if (band != nullptr)
    {
        band->setListed (true);
        band->setRejoiningRunningPlan (scene.blocksMayRun (*band));
    }

    TypedAudioItemList<EQSceneBand>::insertItem (item, index);

    if (band != nullptr)
        band->setRejoiningRunningPlan (false);
}

void EQScene::BandList::clear (VexoHistory* history)
{
    scene.clearBands (history);
}

void EQScene::BandList::setActiveItems (const juce::Array<MuteSoloItem*>& audible)
{
    if (scene.defersBandUpdates())
    {
        activeItemsDue = true;
        return;
    }

    activeItemsDue = false;
    TypedAudioItemList<EQSceneBand>::setActiveItems (audible);
}

void EQScene::BandList::takeDeferredActiveItems()
{
    if (! activeItemsDue)
        return;

    // Every band hears of its audibility; the plan is published once after them all
    // (recomputing).
    getMuteSoloSet().handleAsyncUpdate();
}

void EQScene::BandList::recomputing (bool starts)
{
    if (starts)
        scene.holdPlan();
    else
        scene.releasePlan();
}

//==============================================================================
EQScene::BulkChange::~BulkChange()
{
    if (scene.bulkChanges.load() > 1)
    {
        --scene.bulkChanges;
        return;
    }

    // The bands settle while the change is still open (no band recalculation between
    // them regroups), then the grouping and the active array follow once, and the list
    // takes its audible set (the bands' audibility is already current, and they are in
    // the active array: nothing regroups again).
    for (auto* band : scene.bands.getTypedMembers())
        band->settleAfterBulkChange();

    // A band the blocks do not run yet (a restore's or a preset's) starts at its values
    // when the plan below names it: the blocks switch from the plan before to this one at
    // a block boundary, with no glide in from flat.
    // A restore's while the blocks play the bands before it fades in as those it took
    // away fade out (see PlannedBand::leaving).
    const auto running = scene.findBandsBlocksMayRun();
    const bool restored = std::exchange (scene.restoreCrossfades, false);

    for (auto* band : scene.bands.getTypedMembers())
    {
        if (std::binary_search (running->begin(), running->end(), band))
            continue;

        band->startAtItsValues();

        if (restored)
            band->fadeInAtFirstBlock();
    }

    --scene.bulkChanges;
    scene.rebuildActiveBands();
    scene.bands.takeDeferredActiveItems();
}

//==============================================================================
EQScene::EQScene (EQScenes& o)
    : owner (o), loadCheck ([this] { return owner.getProcessingRate(); }, [this] { triggerAsyncUpdate(); })
{
    view.addLinkedSwitches (&listen);
    listen.addLinkedSwitches (&view);
    listen.all.setValue (nullptr, {}, true, 1.0);

    bypass.setIconName ("power");
    bypass.setHostName ("global enabled");
    bypass.addListener (this);

    scale.setRecalculator (this);
    scale.setIconName ("eqGain");
    scale.addListener (this);
    scaleQ.setRecalculator (this);
    scaleQ.setReferenceValue (0.0);

    drive.setIconName ("saturation");
    drive.addListener (this);
    saturation.setIconName ("saturationBypass");
    saturation.addListener (this);

    inputSaturation = std::make_unique<Saturation>();
    inputSaturation->setTagPrefix ("inputSaturation");
    inputSaturation->getMix().setIconName ("inputSaturation");
    outputSaturation = std::make_unique<Saturation>();
    outputSaturation->getMix().setIconName ("outputSaturation");

    bypassEq.setIconName ("bypassCurve");
    bypassEq.addListener (this);

    // The scene's parameters write under the element lock, like its bands', so that their
    // recalculations keep the order element lock, then scene lock. "global enabled" keeps
    // its own: a host may automate it on its audio thread, which must not wait for a
    // model change.
    for (auto* p : std::initializer_list<Parameter*> { &gaining, &gain, &scale, &scaleQ, &drive, &saturation, &bypassEq })
        p->setWriteLock (&owner.getLock());

    // A host write of a setting a restore holds is heard at once all the same: the blocks
    // then read the settings as they stand.
    for (auto* p : std::initializer_list<Parameter*> { &bypass, &gain, &scale, &scaleQ, &bypassEq, &proc.all, &proc.left,
                                                      &proc.right, &proc.mid, &proc.side, &inputSaturation->getTypeParameter(),
                                                      &inputSaturation->getMix(), &outputSaturation->getTypeParameter(),
                                                      &outputSaturation->getMix(), &owner.getDry(), &owner.getWet(),
                                                      &inputSaturation->getDry(), &inputSaturation->getWet(),
                                                      &outputSaturation->getDry(), &outputSaturation->getWet() })
        p->countSignalStoresIn (&settingStores);

    followParameterChange (&saturation);
    followParameterChange (&bypassEq);
    SimpleNamableObject::setName ("scene");

    juce::XmlElement placeholder ("band");
    monitorBand.reset (dynamic_cast<EQSceneBand*> (bandFactory.create (&placeholder)));
    attach (*monitorBand);
    monitorBand->setType (3, nullptr);
    monitorBand->setEnabledFlag (false);
    monitorBand->markAsDetectorBand (true);
    monitorBand->setMuted (true);
    BackgroundBuilder::join (builds);
}

EQScene::~EQScene()
{
    // The bands deleted with the scene publish nothing any more.
    closing = true;
    parameterwrites::forget (this);
    BackgroundBuilder::leave (builds);
    loadCheck.stop();
    cancelPendingUpdate();
    masterReference.clear();

    for (auto* p : std::initializer_list<Parameter*> { &bypass, &scale, &drive, &saturation, &bypassEq })
        p->removeListener (this);

    const juce::ScopedLock sl (bands.getLock());
    activeBands.clear();
}

void EQScene::modulationInfoChanged()
{
    auto bandsHeld = getBands();

    for (int i = 0; i < sparePool.size(); ++i)
        if (auto* spare = dynamic_cast<EQSceneBand*> (sparePool.getItem (i)))
            bandsHeld.addIfNotAlreadyThere (spare);

    for (auto* band : bandsHeld)
        bandmodulation::offer (*band, *this);
}

SpectralTransformer::Stream EQScene::stageStream()
{
    using Stream = SpectralTransformer::Stream;
    return continuingStreams ? Stream::goesOnAtNewRate : restartingStreams ? Stream::startsAgain : Stream::goesOn;
}

//==============================================================================
void EQScene::prepareScene (double sampleRate, int blockSize, bool streamsContinue)
{
    // The blocks after a preparation hear nothing of those before it, unless they go on
    // through it (another oversampling): the stages then configured at the new rate run
    // on what they heard (declared first, so that it holds for the publication at the
    // bulk change's end).
    if (! streamsContinue)
        clearProcessingState();

    const juce::ScopedValueSetter<bool> continuing (continuingStreams, streamsContinue);
    const juce::ScopedValueSetter<bool> restarting (restartingStreams, ! streamsContinue);

    // The element's change before the scene lock, as everywhere (the bands' preparation
    // writes parameters under the element lock).
    const EQScenes::LockedChange change (owner);
    const BulkChange bulk (*this);

    {
        // A band's oversamplers hold their own locks while they announce the new rate,
        // and the band then takes the scene lock: the scene lock is taken first here, as
        // a restore (which makes bands under it) takes it.
        const juce::ScopedLock sl (bands.getLock());
        bands.prepareToPlay (sampleRate, blockSize);
    }

    const auto all = getBands();

    for (auto* band : all)
    {
        band->recalculate (nullptr);
        band->sendChangeMessage();
    }

    sendChangeMessage();

    {
        // The saturations run on the element's blocks at the processing rate: they get
        // room for the longest of them, so that they never allocate while they process.
        // Under blocks that go on, the room is what growBuffersAhead made (swapped in by
        // the blocks), and the saturations only follow the rate: nothing they run starts
        // again.
        const int longestBlock = getSaturationBlockSize (blockSize);
        const juce::ScopedLock sl (bands.getLock());

        if (streamsContinue)
        {
            inputSaturation->followHostRate (sampleRate, longestBlock);
            outputSaturation->followHostRate (sampleRate, longestBlock);
        }
        else
        {
            fadeBuffer.reserve (longestBlock);
            inputSaturation->prepareToPlay (sampleRate, longestBlock);
            outputSaturation->prepareToPlay (sampleRate, longestBlock);
        }

        monitorBand->prepareToPlay (sampleRate, blockSize);
    }

    // The blocks' load is looked at while they come in, from the host's preparation on.
    loadCheck.restart();

    rebuildActiveBands();
}

void EQScene::growBuffersAhead (BufferGrowth& growth, int blockSize)
{
    const juce::ScopedLock sl (bands.getLock());

    for (auto* band : getBands())
        band->growBuffersAhead (growth, owner.getProcessingRate());

    const int longestBlock = getSaturationBlockSize (blockSize);

    if (fadeBuffer.capacity < longestBlock)
        growth.replace (fadeBuffer, longestBlock);

    inputSaturation->growBuffersAhead (growth, longestBlock);
    outputSaturation->growBuffersAhead (growth, longestBlock);
    monitorBand->growBuffersAhead (growth, owner.getProcessingRate());

    // The linear-phase engines at the new rate, built while the blocks run on: the plan
    // published at the new rate offers them rather than build them then.
    auto setup = stageSetup();

    std::vector<SpectralTransformer*> running;

    {
        const juce::ScopedLock pl (planWriteLock);

        if (const auto* newest = plan.getNewest())
            for (const auto& segment : newest->segments)
                if (segment.stage != nullptr)
                    running.push_back (segment.stage);
    }

    for (auto* stage : running)
        stage->buildAhead (setup);

    setup.bandCapacity = 1;

    for (auto* band : activeBands)
        if (band->needsOwnStage())
            band->makeOwnStage().buildAhead (setup);
}

int EQScene::getSaturationBlockSize (int blockSize)
{
    return juce::jmax (blockSize, getBandHostBlockSize());
}

void EQScene::releaseResources()
{
    bands.releaseResources();
    monitorBand->releaseResources();
}

//==============================================================================
EQSceneBand* EQScene::findReusableSpare (const juce::XmlElement* element, VexoHistory* history)
{
    // A spare that a plan the blocks may still run names (the band was listed in the plan
    // before a restore or a removal replaced it) goes on running there: it is not reset
    // or read into until every such plan is retired. The pool finds the others without
    // a pass over them: a restore asks once per band, with as many spares waiting.
    const auto reachable = findBandsBlocksMayRun();

    // The band the element was written from, when it waits here: the undo records that
    // name it go on naming the band with these values. (Compared as ids: each spare
    // writing its id as text for each band of a restore took a good part of it.)
    std::optional<juce::Uuid> wanted;

    if (const auto id = element != nullptr ? element->getStringAttribute ("id") : juce::String(); id.isNotEmpty())
        if (const juce::Uuid parsed (id); parsed.toString() == id)
            wanted = parsed;

    // A band an undo or redo record moves comes back with the values it had: it is
    // reused only when its reset is recorded too, and only once no other spare is free.
    return sparePool.find (wanted ? &*wanted : nullptr, history != nullptr, [&reachable] (const EQSceneBand& spare)
    {
        return std::binary_search (reachable->begin(), reachable->end(), &spare);
    });
}

EQSceneBand* EQScene::makeBand (const juce::XmlElement* element, VexoHistory* history, int flags, bool* elementRead)
{
    // One rule for every way bands are made: beyond what the memory holds none is made,
    // and the gesture that asked is told how many it could not add. A restore was
    // measured whole before it began (EQScenes::describeStateRefusal).
    const int capacity = isLoading() ? std::numeric_limits<int>::max() : owner.getBandCapacity();

    if (bands.size() >= capacity)
    {
        noteRefusedBand();
        return nullptr;
    }

    // A band from the pool is handed out as a fresh one: whatever reads it next (a
    // restore, a new band) starts from the same state as in a new instance.
    if (auto* spare = findReusableSpare (element, history))
    {
        // Asked to, the spare reads the element in its reset's step: a band an undo
        // record holds is recorded once more, not twice.
        const bool reads = elementRead != nullptr && element != nullptr;
        spare->resetForReuse (history, reads ? element : nullptr, flags);

        if (reads)
            *elementRead = true;

        return spare;
    }

    if (getNumOwnedBands() >= capacity)
    {
        noteRefusedBand();
        return nullptr;
    }

    auto* band = dynamic_cast<EQSceneBand*> (bandFactory.create (element));

    if (band == nullptr)
        return nullptr;

    attach (*band);
    band->getParameterList().addParameter (&band->channel);

    bandmodulation::offer (*band, *this);
    beginElementChange();
    band->moveTo (&sparePool);
    endElementChange();
    return band;
}

void EQScene::noteRefusedBand()
{
    // Counted over one turn of the message loop (a paste or a preset asks for many
    // bands at once) and told once.
    if (bandsRefused++ > 0)
        return;

    juce::WeakReference<EQScene> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (auto* s = self.get())
        {
            const int refused = std::exchange (s->bandsRefused, 0);
            s->owner.getStatusNotice().post (describeBandLimit (refused, s->owner.getBandCapacity()));
        }
    });
}

juce::String EQScene::describeBandLimit (int refused, int capacity)
{
    return "This equaliser has memory for " + juce::String (capacity) + " bands: "
           + juce::String (refused) + (refused == 1 ? " band was" : " bands were") + " not added.";
}

void EQScene::attach (EQSceneBand& band)
{
    band.setScene (this);
}

EQSceneBand* EQScene::createBand (VexoHistory* history, int requestedType, double frequency, double normalisedGain)
{
    const int type = juce::jlimit (0, 10, requestedType);
    const auto modifiers = juce::ModifierKeys::getCurrentModifiers();

    // The type menu is offered for a band of no given type (-1) while "chooseOnCreate"
    // is on, where ctrl adds the default type at once; while it is off, ctrl asks for
    // the menu.
    const bool offerTypeMenu = owner.getChooseOnCreate().isOn() ? (requestedType < 0 && ! modifiers.isCtrlDown())
                                                                : modifiers.isCtrlDown();

    juce::XmlElement placeholder ("band");
    auto* band = makeBand (&placeholder, history);

    if (band == nullptr)
        return nullptr;

    // A new band is named for the user: "Band <n>", the lowest number no band here uses.
    juce::StringArray names;

    for (auto* member : bands.getTypedMembers())
        if (member != band)
            names.add (member->getName());

    // With a history the name is part of the step, so that a redo, which replays a
    // reused band's reset, names it again.
    const auto name = ItemNames::numbered ("Band", names);

    if (history != nullptr)
    {
        std::unique_ptr<juce::XmlElement> named (band->createXmlElement());
        band->toXml (*named, 1);
        named->setAttribute ("name", name);
        history->perform (new XmlAbleUndoableAction (band, *named, 1));
    }
    else
    {
        band->setName (name, false);
    }

    // makeBand hands out a band in the fresh state (a reused one reset in the history).
    band->frequency.setValue (history, {}, true, band->frequency.frequencyToValue (frequency));
    band->width.setValue (history, {}, true, (type == 4 || type == 5) ? 0.15 : owner.getDefaultQ().getValue());
    band->gainQInteraction.setValue (history, {}, true, owner.getGainQInteraction().getValue());
    band->boostRatio.setValue (history, {}, true, owner.getDefaultBoostRatio().getValue());
    band->gain.setValue (history, {}, true, normalisedGain);

    if (offerTypeMenu)
        band->type.showOptionsMenu (history);
    else
        band->setType (type, history);

    if (owner.getLinPhase().isOn() != modifiers.isShiftDown())
        band->linearPhase.setValue (history, {}, true, 1.0);

    int channel = 0;

    if (listen.mid.isOn())        channel = 3;
    else if (listen.side.isOn())  channel = 4;
    else if (listen.left.isOn())  channel = 1;
    else if (listen.right.isOn()) channel = 2;

    band->channel.setValue (history, {}, true, channel);

    // Out of the spare pool into the band list as a model change, as a removal goes the
    // other way: a preparation on a host thread walks both lists.
    beginElementChange();
    band->moveTo (&bands, -1, history);
    endElementChange();
    return band;
}

juce::Array<EQSceneBand*> EQScene::getBands()
{
    juce::Array<EQSceneBand*> result;
    const auto& members = bands.getTypedMembers();

    for (int i = members.size(); --i >= 0;)
        result.add (members.getUnchecked (i));

    return result;
}

void EQScene::historyStepsStart()
{
    if (historySteps++ > 0)
        return;

    stepsHold.emplace (*this);
    holdPlan();

    for (auto* band : bands.getTypedMembers())
    {
        auto& parameters = band->getParameterList();
        auto& [kept, values] = valuesBeforeSteps.emplace_back (band, std::vector<double> ((size_t) parameters.size()));

        for (int i = 0; i < parameters.size(); ++i)
            values[(size_t) i] = parameters.getParameterAt (i)->getValue();
    }
}

void EQScene::historyStepsEnded()
{
    if (historySteps > 1)
    {
        --historySteps;
        return;
    }

    // Only the band's own path hears these: it is in the spare pool, where nothing shows
    // it, and its reuse resets it.
    for (auto& [band, values] : valuesBeforeSteps)
    {
        auto& parameters = band->getParameterList();

        if (isInBandList (*band) || ! blocksMayRun (*band) || parameters.size() != (int) values.size())
            continue;

        for (int i = 0; i < parameters.size(); ++i)
            if (auto* parameter = parameters.getParameterAt (i); parameter->getValue() != values[(size_t) i])
                parameter->setValue (nullptr, {}, false, values[(size_t) i]);
    }

    valuesBeforeSteps.clear();

    for (auto* band : bands.getTypedMembers())
        band->settleAfterBulkChange();

    --historySteps;
    stepsHold.reset();
    releasePlan();
}

void EQScene::clearBands (VexoHistory* history)
{
    // Locked bands stay. The blocks hear the plan without the bands once, after the last
    // has gone, not once per band.
    holdPlan();

    for (int i = bands.size(); --i >= 0;)
        if (auto* band = dynamic_cast<EQSceneBand*> (bands.getItem (i)); band != nullptr && band->isRemovable())
            band->moveToSpares (history);

    releasePlan();
}

void EQScene::unmuteMonitorBand()
{
    monitorBand->setMuted (false);
    monitorBand->setEnabledFlag (true);
}

void EQScene::muteMonitorBand()
{
    monitorBand->setMuted (true);
    monitorBand->setEnabledFlag (false);
}

//==============================================================================
void EQScene::pointToBandValues (double& frequency, double& normalisedGain, double x, double y)
{
    normalisedGain = (0.5 - y) * 2.0;
    frequency = xToFrequency (x);
}

double EQScene::xToFrequency (double x)
{
    const double r = getFrequencyAxisRatio();
    return getNyquistFrequency() * std::pow (r, x) / r;
}

double EQScene::dbToY (double db)
{
    const double range = getRange();
    return range == 0.0 ? 0.5 : db / (-2.0 * range) + 0.5;
}

//==============================================================================
bool EQScene::isChannelSwitchOn (SwitchSet which, int channel)
{
    if (const auto* held = which == SwitchSet::proc ? heldForThisBlock() : nullptr)
        return held->proc[channel >= 1 && channel <= 4 ? channel : 0];

    auto& switches = which == SwitchSet::proc ? proc : view;

    switch (channel)
    {
        case 1:  return switches.left.isOn();
        case 2:  return switches.right.isOn();
        case 3:  return switches.mid.isOn();
        case 4:  return switches.side.isOn();
        default: return switches.all.isOn();
    }
}

bool EQScene::isInBandList (const EQSceneBand& band)
{
    // The band's list pointer is the model's: a block must not read it.
    return band.isListed();
}

bool EQScene::holdsBand (const EQSceneBand* band)
{
    return bands.getTypedMembers().contains (const_cast<EQSceneBand*> (band));
}

bool EQScene::isInActiveBands (const EQSceneBand& band)
{
    return activeBands.contains (const_cast<EQSceneBand*> (&band));
}

void EQScene::moveToSparePool (EQSceneBand& band, VexoHistory* history)
{
    band.moveTo (&sparePool, 0, history);
}

void EQScene::notifyLatencyChanged()
{
    // Deferred: the owner re-reads the linear-phase state and the latency when it hears
    // the scene's change message.
    if (latencyReportsDeferred.load() > 0)
        sendChangeMessage();
    else
        owner.reportLatency();
}

void EQScene::deferLatencyReports (bool deferring)
{
    latencyReportsDeferred += deferring ? 1 : -1;
}

BandSideChainSource* EQScene::getOwnSideChainSource()
{
    return &owner;
}

//==============================================================================
int EQScene::getNumParameters()
{
    int total = 0;

    for (auto* band : bands.getTypedMembers())
        total += band->getParameterList().size();

    return total;
}

Parameter* EQScene::getParameter (int index)
{
    for (auto* band : bands.getTypedMembers())
    {
        const int n = band->getParameterList().size();

        if (index < n)
            return index >= 0 ? band->getParameterList().getParameter (index) : nullptr;

        index -= n;
    }

    return nullptr;
}

void EQScene::updateEnabledStates()
{
    const bool saturationControls = saturation.getValue() == 0.0 && drive.getValue() != 0.0 && isPowerOn();
    saturation.setEnabled (saturationControls);
    drive.setEnabled (saturationControls);

    const bool eqControls = bypassEq.getValue() == 0.0 && isPowerOn() && getRange() != 0.0;
    bypassEq.setEnabled (eqControls);
    scale.setEnabled (eqControls);
}

void EQScene::parameterChanged (Parameter* parameter, VexoHistory*)
{
    // A host may automate "global enabled" on its audio thread. The blocks read the power
    // switch themselves (the saturations and every band test it), so nothing there needs
    // the scene lock, new storage or a latency report: the rest follows on the message
    // thread. (Other threads, such as a plug-in host's own main thread, change the model
    // directly.)
    if (MultiFXChainElement::isAudioThread())
    {
        powerToFollow.store (true);
        triggerAsyncUpdate();
        return;
    }

    followParameterChange (parameter);
}

void EQScene::followParameterChange (Parameter* parameter)
{
    if (parameter == &bypass && bypass.getValue() == 1.0)
    {
        // Inside the write of "global enabled" (its own lock): the latency is reported
        // from the message loop, as the report takes the element lock.
        deferLatencyReports (true);
        rebuildActiveBands();
        deferLatencyReports (false);
    }

    updateEnabledStates();
    publishPlan(); // the bands' audibility follows the power, the scale and the curve bypass
    curveBroadcaster.sendChangeMessage();
}

void EQScene::handleAsyncUpdate()
{
    if (const auto notice = loadCheck.takeNotice(); notice.isNotEmpty())
        owner.getStatusNotice().post (notice);

    if (capabilityToFollow.exchange (false))
    {
        const EQScenes::LockedChange change (owner);

        for (auto* band : getBands())
            band->configureOwnStage();

        publishPlan();
    }

    if (powerToFollow.exchange (false))
    {
        // As a model change: in a plug-in the message thread is not the host's thread
        // that restores states.
        const EQScenes::LockedChange change (owner);
        followParameterChange (isPowerOn() ? &bypass : nullptr);
    }
}

void EQScene::bandsFollowRatesTaken()
{
    ratesTaken.discard();

    if (closing)
        return;

    // As a model change: the bands' preparations write under the element's lock first.
    const EQScenes::LockedChange change (owner);

    for (auto* band : getBands())
        band->followRateOfBlocks();

    monitorBand->followRateOfBlocks();
}

void EQScene::recalculate (Parameter*)
{
    // Inside a write of "scale" or "scaleQ", which holds the element lock: the latency
    // is reported from the message loop.
    deferLatencyReports (true);

    {
        const BulkChange bulk (*this);

        for (auto* band : getBands())
        {
            band->recalculate (nullptr);
            band->sendChangeMessage();
        }
    }

    deferLatencyReports (false);
    sendChangeMessage();
}

juce::CriticalSection* EQScene::getParameterWriteLock()
{
    return &owner.getLock();
}

void EQScene::beginElementChange()
{
    owner.beginLockedChange();
}

void EQScene::endElementChange()
{
    owner.endLockedChange();
}
