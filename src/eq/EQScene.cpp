#include "eq/EQScene.h"
#include "core/ItemNames.h"
#include "core/VexoHistory.h"
#include "eq/BandModulation.h"
#include "eq/EQScenes.h"
#include "params/ParameterWriteFollower.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

//==============================================================================
AudioItem* EQScene::BandList::createItem (const juce::XmlElement* element)
{
    return scene.makeBand (element, nullptr);
}

AudioItem* EQScene::BandList::createItemFromElement (VexoHistory* history, const juce::XmlElement* element, int flags)
{
    auto* band = scene.makeBand (element, history);

    if (band == nullptr)
        return nullptr;

    if (element != nullptr)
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
    // However a band leaves the list (an undo moves it back to the spares directly), the
    // blocks stop running it now: a spare no plan names may be reset and reused. A
    // linear-phase band's response leaves its stage's kernel in a crossfade.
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
    const auto running = scene.findBandsBlocksMayRun();

    for (auto* band : scene.bands.getTypedMembers())
        if (! std::binary_search (running.begin(), running.end(), band))
            band->startAtItsValues();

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

//==============================================================================
namespace
{
/** Whether a saturation of the powered scene runs on the blocks. */
bool changesBlocks (Saturation& s) { return ! s.isMuted() && ! s.isIdle(); }
} // namespace

void EQScene::process (SSE2Buffer& pairs)
{
    const RealTimeLoadCheck::Block timing (loadCheck, pairs.size);
    renderingOffline.store (parameterwrites::isOfflineBlock(), std::memory_order_relaxed);

    // The plan the block took as it started, while a restore holds the settings (its
    // settings are this thread's already), else the newest.
    const auto* running = blockPlan != nullptr ? blockPlan : plan.take();
    const auto* held = heldForThisBlock();
    const bool powered = isPowerOn();

    // A saturation switched in or out (the power, its mute, its settings) fades in or out
    // over a few milliseconds, as the bands do, rather than step.
    const int fadeFrames = running != nullptr && ! running->segments.empty() ? running->segments.front().fadeFrames : 256;

    const auto saturate = [&] (Saturation& unit, double& share, bool heldRuns, const Saturation::Shaping* heldShaping,
                               const MultiFXChainElement::Mix* heldMix)
    {
        const double target = powered && (held != nullptr ? heldRuns : changesBlocks (unit)) ? 1.0 : 0.0;

        if (target == 0.0 && share == 0.0)
            return;

        const bool fading = target != share || share != 1.0;

        if (fading)
        {
            fadeBuffer.setSize (pairs.size);
            std::copy (pairs.frames, pairs.frames + pairs.size, fadeBuffer.frames);
        }

        unit.holdShapingForBlock (heldShaping);
        unit.holdMixForBlock (heldMix);
        unit.processStereoPairs (pairs);
        unit.holdShapingForBlock (nullptr);
        unit.holdMixForBlock (nullptr);

        if (! fading)
            return;

        const double step = 1.0 / fadeFrames;

        for (int i = 0; i < pairs.size; ++i)
        {
            share = target > share ? juce::jmin (target, share + step) : juce::jmax (target, share - step);
            const auto g = frame::splat (share);
            pairs.frames[i] = frame::add (fadeBuffer.frames[i], frame::mul (g, frame::sub (pairs.frames[i], fadeBuffer.frames[i])));
        }
    };

    if (held != nullptr)
        saturate (*inputSaturation, inputShare, held->inputRuns, &held->input, &held->inputMix);
    else
        saturate (*inputSaturation, inputShare, false, nullptr, nullptr);

    if (running != nullptr)
        runPlan (*running, pairs);

    if (held != nullptr)
        saturate (*outputSaturation, outputShare, held->outputRuns, &held->output, &held->outputMix);
    else
        saturate (*outputSaturation, outputShare, false, nullptr, nullptr);

    // The latency the dry signal waits for: the plan's, which this block ran.
    blockLatency = running != nullptr ? running->latency : 0;

    // Done with the plan: a band only the plan before named is out of the blocks' reach
    // from here, so a restore or an undo may reset and reuse it at once.
    plan.release();
    blockPlan = nullptr;

    monitorBand->process (pairs);
}

void EQScene::runPlan (const BandPlan& p, SSE2Buffer& block)
{
    // After a host's reset or a new preparation the stages start again from silence.
    if (const auto cleared = clearCount.load (std::memory_order_relaxed); cleared != stagesClearedAt)
    {
        stagesClearedAt = cleared;

        for (const auto& segment : p.segments)
            if (segment.stage != nullptr)
                segment.stage->clearFromAudioThread();

        for (auto* stage : p.retiring)
            stage->clearFromAudioThread();
    }

    for (const auto& segment : p.segments)
    {
        // A stage that runs through the whole block hears the segment's bands that are
        // linear (they give it their responses); otherwise they are heard in minimum
        // phase, and it filters with the unity kernel (a delay) or passes.
        ResponseSpec* response = nullptr;

        if (segment.stage != nullptr)
        {
            segment.response->clear();

            if (segment.stage->beginBlock (segment.wanted))
                response = segment.response.get();
        }

        EQSceneBand::processBands (p.bands.data() + segment.begin, segment.end - segment.begin, block, response, segment.fadeFrames);

        if (segment.stage != nullptr)
            segment.stage->process (block.frames, nullptr, block.size, *segment.response);
    }

    // Stages no segment needs any more run on until they have come to rest (their kernel
    // the unity one, then back to passing undelayed); the builder then takes them out.
    for (auto* stage : p.retiring)
    {
        stage->beginBlock (false);
        stage->process (block.frames, nullptr, block.size, unityResponse);

        if (stage->isResting())
            builds.askAtNextPass();
    }
}

bool EQScene::isIdle()
{
    // The plan the blocks run, not the active array: a restore empties the array long
    // before it publishes the restored plan, and the old plan runs until then.
    const auto* held = heldForThisBlock();

    if (held != nullptr ? ! blockPlan->bands.empty() || ! blockPlan->retiring.empty()
                        : numPlannedBands.load (std::memory_order_acquire) != 0)
        return false;

    if (! monitorBand->isMuted())
        return false;

    if (held != nullptr)
        return ! held->power || ! (held->inputRuns || held->outputRuns);

    // The saturations' wiring is the modulation driver's answer, asked after this one.
    const auto shapes = [] (Saturation& s) { return ! s.isMuted() && ! s.isIdleButForWiring(); };
    return ! isPowerSwitchOn() || ! (shapes (*inputSaturation) || shapes (*outputSaturation));
}

//==============================================================================
namespace
{
/** The settings of the block this thread runs (see EQScene::BlockSettings). */
thread_local const EQScene::Settings* settingsOfBlock = nullptr;
} // namespace

EQScene::BlockSettings::BlockSettings (EQScene& s) noexcept : scene (s)
{
    // Taken here only while a restore holds the settings: other blocks take the plan
    // where they run it, and their idle pass takes nothing.
    if (! scene.settingsHeld.load (std::memory_order_seq_cst))
        return;

    const auto* taken = scene.plan.take();
    scene.blockPlan = taken;
    took = true;

    // A host write of one of them since the hold: the values as they stand.
    if (taken == nullptr || ! taken->held.has_value()
        || scene.settingStores.load (std::memory_order_acquire) != taken->held->storesAtHold)
        return;

    // A copy, the audio thread's own: the plan may be deleted once the block lets it go,
    // before the block ends.
    scene.blockHeld = *taken->held;
    outer = std::exchange (settingsOfBlock, &scene.blockHeld);
    scene.blocksHolding.fetch_add (1, std::memory_order_relaxed);
    scene.owner.holdMixForBlock (&scene.blockHeld.element);
    holds = true;
}

EQScene::BlockSettings::~BlockSettings()
{
    if (holds)
    {
        scene.owner.holdMixForBlock (nullptr);
        scene.blocksHolding.fetch_sub (1, std::memory_order_relaxed);
        settingsOfBlock = outer;
    }

    if (took)
    {
        scene.blockPlan = nullptr;
        scene.plan.release();
    }
}

const EQScene::Settings* EQScene::heldForThisBlock() const noexcept
{
    // The thread's own variable costs a call in a shared library: asked only while a
    // block holds settings at all.
    if (blocksHolding.load (std::memory_order_relaxed) == 0)
        return nullptr;

    const auto* held = settingsOfBlock;
    return held != nullptr && held->scene == this ? held : nullptr;
}

double EQScene::getRange()
{
    const auto* held = heldForThisBlock();
    return held != nullptr ? held->range : scale.getValue();
}

double EQScene::getScaleQ()
{
    const auto* held = heldForThisBlock();
    return held != nullptr ? held->scaleQ : scaleQ.getValue();
}

bool EQScene::isPowerOn()
{
    const auto* held = heldForThisBlock();
    return held != nullptr ? held->power : isPowerSwitchOn();
}

bool EQScene::isEqBypassed()
{
    const auto* held = heldForThisBlock();
    return held != nullptr ? held->curveBypassed : bypassEq.getValue() != 0.0;
}

double EQScene::getGainForBlock()
{
    const auto* held = heldForThisBlock();
    return held != nullptr ? held->gain : gain.getLinearGain();
}

EQScene::Settings EQScene::captureSettings()
{
    Settings s;
    s.scene = this;
    s.storesAtHold = settingStores.load (std::memory_order_acquire);
    s.power = isPowerSwitchOn();
    s.curveBypassed = bypassEq.getValue() != 0.0;

    for (int channel = 0; channel < 5; ++channel)
        s.proc[channel] = isChannelSwitchOn (SwitchSet::proc, channel);

    s.gain = gain.getLinearGain();
    s.range = scale.getValue();
    s.scaleQ = scaleQ.getValue();
    s.inputRuns = changesBlocks (*inputSaturation);
    s.outputRuns = changesBlocks (*outputSaturation);
    s.input = inputSaturation->getShaping();
    s.output = outputSaturation->getShaping();

    const auto mixOf = [] (MultiFXChainElement& e) { return MultiFXChainElement::Mix { e.getDry().getValue(), e.getWet().getValue() }; };
    s.element = mixOf (owner);
    s.inputMix = mixOf (*inputSaturation);
    s.outputMix = mixOf (*outputSaturation);
    return s;
}

EQScene::SettingsHold::SettingsHold (EQScene& s) : scene (s)
{
    if (scene.settingHolds.fetch_add (1) == 0)
        scene.holdSettings();
}

EQScene::SettingsHold::~SettingsHold()
{
    // Outside a bulk change nothing else publishes the plan that ends the hold.
    if (scene.settingHolds.fetch_sub (1) == 1 && ! scene.defersBandUpdates() && scene.settingsHeld.load())
        scene.publishPlan();
}

void EQScene::holdSettings()
{
    if (settingsHeld.load())
        return;

    {
        const juce::ScopedLock pl (planWriteLock);
        auto next = std::make_unique<BandPlan>();

        // The plan as it stands (its stages, and the latency they add), with the settings.
        if (const auto* newest = plan.getNewest())
        {
            next->bands = newest->bands;
            next->retiring = newest->retiring;
            next->latency = newest->latency;

            for (const auto& segment : newest->segments)
            {
                auto& copy = next->segments.emplace_back();
                copy.begin = segment.begin;
                copy.end = segment.end;
                copy.stage = segment.stage;
                copy.wanted = segment.wanted;
                copy.fadeFrames = segment.fadeFrames;
                copy.response = std::make_unique<ResponseSpec> (segment.response != nullptr ? segment.response->getCapacity() : 0);
            }
        }

        next->held = captureSettings();

        // Raised before the plan comes, so that every block that may take it takes it as
        // it starts.
        settingsHeld.store (true, std::memory_order_seq_cst);
        plan.publish (std::move (next));
    }

    // A block under way read the values as they stood as it started: the restore writes
    // none until it ended.
    owner.letBlockUnderWayEnd();
}

void EQScene::prepareScene (double sampleRate, int blockSize)
{
    // The blocks after a preparation hear nothing of those before it.
    clearProcessingState();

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
        const int longestBlock = getSaturationBlockSize (blockSize);
        const juce::ScopedLock sl (bands.getLock());
        fadeBuffer.reserve (longestBlock);
        inputSaturation->prepareToPlay (sampleRate, longestBlock);
        outputSaturation->prepareToPlay (sampleRate, longestBlock);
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
        band->growBuffersAhead (growth);

    const int longestBlock = getSaturationBlockSize (blockSize);

    if (fadeBuffer.capacity < longestBlock)
        growth.replace (fadeBuffer, longestBlock);

    inputSaturation->growBuffersAhead (growth, longestBlock);
    outputSaturation->growBuffersAhead (growth, longestBlock);
    monitorBand->growBuffersAhead (growth);

    // The linear-phase engines at the new rate, built while the blocks run on: the plan
    // published in the exchange offers them rather than build them there.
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
            band->getOwnStage().buildAhead (setup);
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
    const auto spares = findSparesOutOfBlocksReach();

    // The band the element was written from, when it waits here: the undo records that
    // name it go on naming the band with these values.
    if (const auto id = element != nullptr ? element->getStringAttribute ("id") : juce::String(); id.isNotEmpty())
        for (auto* spare : spares)
            if (spare->getId().toString() == id)
                return spare;

    // A band an undo or redo record moves comes back with the values it had: it is
    // reused only when its reset is recorded too, and only once no other spare is free.
    for (auto* spare : spares)
        if (! spare->isHeldByHistory())
            return spare;

    return history != nullptr ? spares.getFirst() : nullptr;
}

std::vector<const EQSceneBand*> EQScene::findBandsBlocksMayRun()
{
    // The bands of every plan a block may run now or at its next take, sorted.
    std::vector<const EQSceneBand*> reachable;

    {
        const juce::ScopedLock pl (planWriteLock);
        plan.mayBeRead ([&reachable] (const BandPlan& p)
        {
            for (const auto& planned : p.bands)
                reachable.push_back (planned.band);

            return false;
        });
    }

    std::sort (reachable.begin(), reachable.end());
    return reachable;
}

juce::Array<EQSceneBand*> EQScene::findSparesOutOfBlocksReach()
{
    // A spare that a plan the blocks may still run names (the band was listed in the plan
    // before a restore or a removal replaced it) goes on running there: it is not reset
    // or read into until every such plan is retired.
    const auto reachable = findBandsBlocksMayRun();
    juce::Array<EQSceneBand*> spares;

    for (int i = 0; i < sparePool.size(); ++i)
        if (auto* spare = dynamic_cast<EQSceneBand*> (sparePool.getItem (i)))
            if (! std::binary_search (reachable.begin(), reachable.end(), spare))
                spares.add (spare);

    return spares;
}

EQSceneBand* EQScene::makeBand (const juce::XmlElement* element, VexoHistory* history)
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
        spare->resetForReuse (history);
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

void EQScene::clearBands (VexoHistory* history)
{
    // Locked bands stay.
    for (int i = bands.size(); --i >= 0;)
        if (auto* band = dynamic_cast<EQSceneBand*> (bands.getItem (i)); band != nullptr && band->isRemovable())
            band->moveToSpares (history);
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

int EQScene::getTotalLatency()
{
    return newestLatency.load();
}

int EQScene::getTotalLatencyOncePrepared()
{
    // The stages of the newest plan, and the dynamic bands' own, at the rate as it now
    // stands.
    const juce::ScopedLock sl (bands.getLock());
    const auto setup = stageSetup();
    const int each = SpectralTransformer::latencyFor (setup.order, setup.hostBlockSize);
    int total = 0;

    for (auto* stage : stagesPlanned)
        total += stage->isConfigured() ? each : 0;

    for (auto* band : activeBands)
        if (band->needsOwnStage())
            total += each;

    return total;
}

SpectralTransformer::Setup EQScene::stageSetup()
{
    SpectralTransformer::Setup setup;
    setup.order = getBandTransformerOrder();
    setup.hostBlockSize = getBandHostBlockSize();
    setup.sampleRate = owner.getProcessingRate() > 0.0 ? owner.getProcessingRate() : 44100.0;

    // Room for every band the list holds, with room to grow, so that adding bands seldom
    // needs a new engine.
    setup.bandCapacity = (int) juce::nextPowerOfTwo (juce::jmax (16, 2 * bands.size()));
    return setup;
}

SpectralTransformer& EQScene::stageFromEnd (int fromEnd)
{
    while ((int) stages.size() <= fromEnd)
        stages.push_back (std::make_unique<SpectralTransformer> (13, SpectralTransformer::maxRunOrder));

    return *stages[(size_t) fromEnd];
}

void EQScene::updateTransformerOrder()
{
    // Inside a bulk change every band settles with the new order at its end.
    if (defersBandUpdates())
        return;

    for (auto* band : getBands())
    {
        band->configureOwnStage();
        band->sendChangeMessage(); // the size changes what a linear-phase band applies
    }

    publishPlan();
    notifyLatencyChanged();
    curveBroadcaster.sendChangeMessage();
}

void EQScene::linearPhaseCapabilityChanged()
{
    // Under the host connections' lock, on whichever thread binds a slot: the plan and
    // the bands' own stages follow from the message loop.
    capabilityToFollow.store (true);
    triggerAsyncUpdate();
}

void EQScene::maintainStages()
{
    // The kernels the blocks asked for, ahead of the jobs that need them (a job designs
    // one itself that is not there yet, so this only spares the blocks the work).
    {
        const juce::ScopedLock sl (bands.getLock());

        for (auto& stage : stages)
            if (stage->hasRequestedDesigns())
                stage->designRequestedKernels();

        for (auto* band : activeBands)
            if (band->getOwnStage().hasRequestedDesigns())
                band->getOwnStage().designRequestedKernels();

        // A stage released while a block still ran the plan before.
        const juce::ScopedLock pl (planWriteLock);
        forgetStagesOutOfReach();
    }

    // A retiring stage that has come to rest leaves the plan, and the latency it added
    // goes with it. Under the follow-up lock, as a model change of its own; the report is
    // made from the message loop.
    const juce::ScopedLock fl (parameterwrites::getFollowUpLock());

    if (defersBandUpdates())
        return;

    const bool rested = [this]
    {
        const juce::ScopedLock sl (bands.getLock());
        const auto* newest = plan.getNewest();
        bool any = false;

        for (auto* band : activeBands)
            any = band->releaseRestingStage() || any;

        return any || (newest != nullptr && std::any_of (newest->retiring.begin(), newest->retiring.end(),
                                                         [] (SpectralTransformer* t) { return t->isResting(); }));
    }();

    if (rested)
    {
        deferLatencyReports (true);
        publishPlan();
        deferLatencyReports (false);
    }
}

std::vector<SpectralTransformer*> EQScene::getPlannedStages()
{
    const juce::ScopedLock sl (bands.getLock());
    return stagesPlanned;
}

bool EQScene::hasLinearPhaseStage()
{
    const juce::ScopedLock sl (bands.getLock());
    return ! stagesPlanned.empty();
}

bool EQScene::hasMinimumPhaseBand()
{
    for (auto* band : bands.getActiveMembers())
        if (! band->isLinearPhase())
            return true;

    return false;
}

void EQScene::rebuildActiveBands()
{
    if (defersBandUpdates())
        return;

    // The new array gets its storage before the lock and is exchanged under it, so
    // nothing allocates or frees under the scene lock.
    juce::Array<EQSceneBand*> fresh;
    fresh.ensureStorageAllocated (bands.size());

    {
        const juce::ScopedLock sl (bands.getLock());
        const auto& members = bands.getTypedMembers();

        // The power switch is left to the blocks, which ask it of every band: with the
        // power off the array keeps its bands, so a host switching it on from its audio
        // thread is heard in that block, and the latency stays what it was.
        for (int i = members.size(); --i >= 0;)
            if (members.getUnchecked (i)->MuteSoloItem::isAudible())
                fresh.add (members.getUnchecked (i));

        activeBands.swapWith (fresh);
        publishPlan();
    }

    // Told outside the scene lock: the report goes out to the frame and the host.
    notifyLatencyChanged();
}

//==============================================================================
bool EQScene::isChannelSwitchOn (SwitchSet set, int channel)
{
    if (const auto* held = set == SwitchSet::proc ? heldForThisBlock() : nullptr)
        return held->proc[channel >= 1 && channel <= 4 ? channel : 0];

    auto& switches = set == SwitchSet::proc ? proc : view;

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

bool EQScene::blocksMayRun (const EQSceneBand& band)
{
    const juce::ScopedLock pl (planWriteLock);

    return plan.mayBeRead ([&band] (const BandPlan& p)
    {
        return std::any_of (p.bands.begin(), p.bands.end(), [&band] (const PlannedBand& planned) { return planned.band == &band; });
    });
}

void EQScene::removeFromActiveBands (EQSceneBand& band)
{
    const juce::ScopedLock sl (bands.getLock());
    activeBands.removeAllInstancesOf (&band);
    publishPlan();
}

void EQScene::publishPlan()
{
    if (defersBandUpdates() || closing)
        return;

    if (planHolds > 0)
    {
        planDue = true;
        return;
    }

    int latencyBefore = 0, latencyAfter = 0;

    {
        const juce::ScopedLock sl (bands.getLock());
        const juce::ScopedLock pl (planWriteLock);
        auto next = std::make_unique<BandPlan>();
        next->bands.reserve ((size_t) activeBands.size());

        for (auto* band : activeBands)
            next->bands.push_back (band->plan());

        // Segments end before each dynamic band: a dynamic band hears what the stage of
        // the segment before has filtered, as it would in minimum phase.
        std::vector<std::pair<int, int>> ranges;

        for (int i = 0; i < (int) next->bands.size(); ++i)
            if (ranges.empty() || (next->bands[(size_t) i].band->isDynamic() && i > ranges.back().first))
                ranges.emplace_back (i, i + 1);
            else
                ranges.back().second = i + 1;

        if (ranges.empty())
            ranges.emplace_back (0, 0);

        const auto setup = stageSetup();
        const int fadeFrames = juce::jmax (32, (1 << setup.order) / 32);
        std::vector<SpectralTransformer*> used;

        for (size_t k = 0; k < ranges.size(); ++k)
        {
            PlannedSegment segment;
            segment.begin = ranges[k].first;
            segment.end = ranges[k].second;
            segment.fadeFrames = fadeFrames;

            // A stage where a static band of the segment is linear, or may be switched to
            // it by a host slot bound to its switch: then the latency is there from the
            // start, and a switch is heard at the frame it was written for.
            bool needsStage = false;

            for (int i = segment.begin; i < segment.end && ! needsStage; ++i)
                if (auto* band = next->bands[(size_t) i].band; ! band->isDynamic())
                    needsStage = band->isLinearPhase() || band->linearPhase.hasHostConnections();

            if (needsStage)
            {
                auto& stage = stageFromEnd ((int) (ranges.size() - 1 - k));
                stage.configure (setup);
                segment.stage = &stage;
                segment.wanted = true;
                segment.response = std::make_unique<ResponseSpec> (setup.bandCapacity);
                used.push_back (&stage);
                latencyAfter += stage.getLatency();
            }

            next->segments.push_back (std::move (segment));
        }

        // Stages the plan before ran and this one does not: they run on until they have
        // come to rest, then the builder takes them out (and lets their engines go).
        for (auto* stage : stagesPlanned)
        {
            if (std::find (used.begin(), used.end(), stage) != used.end())
                continue;

            if (stage->isResting())
            {
                stage->release();
                continue;
            }

            next->retiring.push_back (stage);
            latencyAfter += stage->getLatency();
        }

        stagesPlanned = used;
        stagesPlanned.insert (stagesPlanned.end(), next->retiring.begin(), next->retiring.end());

        for (auto& stage : stages)
            stage->freeUnused();

        for (auto* band : activeBands)
            latencyAfter += band->getLatency();

        next->latency = latencyAfter;
        latencyBefore = newestLatency.exchange (latencyAfter);

        // Within a restore the blocks go on hearing the settings from before it.
        if (const auto* newest = plan.getNewest(); settingHolds.load() > 0 && newest != nullptr)
            next->held = newest->held;

        // The count a block asks first covers both plans while they change places, so no
        // block passes as idle beside a plan with bands.
        const int count = (int) next->bands.size() + (int) next->retiring.size() + (int) used.size();
        numPlannedBands.store (juce::jmax (count, numPlannedBands.load()));
        plan.publish (std::move (next));
        numPlannedBands.store (count);
        forgetStagesOutOfReach();

        // The settings a restore held end with the plan that held them.
        if (! plan.getNewest()->held.has_value())
            settingsHeld.store (false, std::memory_order_seq_cst);
    }

    // The host hears a latency that changed (from the message loop where a write or a
    // model change holds locks the report takes).
    if (latencyAfter != latencyBefore)
    {
        deferLatencyReports (true);
        notifyLatencyChanged();
        deferLatencyReports (false);
    }
}

void EQScene::forgetStagesOutOfReach()
{
    for (auto& stage : stages)
    {
        if (stage->isConfigured())
            continue;

        auto* s = stage.get();
        const bool named = plan.mayBeRead ([s] (const BandPlan& p)
        {
            return std::find (p.retiring.begin(), p.retiring.end(), s) != p.retiring.end()
                || std::any_of (p.segments.begin(), p.segments.end(), [s] (const PlannedSegment& g) { return g.stage == s; });
        });

        if (! named)
            s->forgetBlocks();
    }
}

void EQScene::releasePlan()
{
    if (--planHolds == 0 && std::exchange (planDue, false))
        publishPlan();
}

void EQScene::moveToSparePool (EQSceneBand& band, VexoHistory* history)
{
    band.moveTo (&sparePool, 0, history);
}

int EQScene::getBandTransformerOrder()
{
    // The chosen size is the kernel's length at 44.1 kHz: at a higher processing rate
    // (a higher host rate or oversampling) the FFT grows by one doubling per doubling
    // of the rate, so the kernel spans the same time and resolves the same bands (up to
    // the largest size the transformers run). Never shorter than the chosen size, and
    // never fewer doublings than the oversampler's.
    const int chosen = juce::jlimit (SpectralTransformer::minOrder, SpectralTransformer::maxOrder,
                                     owner.getTransformer().getOrder());
    const double rate = owner.getProcessingRate();
    const int rateDoublings = rate > 0.0 ? (int) std::lround (std::log2 (rate / 44100.0)) : 0;
    return juce::jmin (SpectralTransformer::maxRunOrder,
                       chosen + juce::jmax (owner.getActiveOverSampler().getStageCount(), rateDoublings));
}

int EQScene::getBandHostBlockSize()
{
    return owner.getHostBlockSize() * juce::jmax (1, owner.getActiveOverSampler().getRatio());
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

//==============================================================================
void EQScene::holdForListening (EQSceneBand& band, double type, double width, double sceneGain)
{
    heldListening = { &band, type, width, sceneGain };
}

void EQScene::releaseListening()
{
    heldListening = {};
}

namespace
{
    /** Writes a parameter's stored value as the parameter itself writes it, in the first
        "parameter" element of that name below an item's element. */
    bool writeStoredValue (juce::XmlElement& item, const juce::String& name, double value)
    {
        for (auto* child : item.getChildIterator())
        {
            if (child->hasTagName ("parameter") && child->getStringAttribute ("name") == name)
            {
                XmlAble::setDoubleAttribute (*child, "value", value);
                return true;
            }

            if (writeStoredValue (*child, name, value))
                return true;
        }

        return false;
    }
}

void EQScene::toXml (juce::XmlElement& element, int flags)
{
    auto* list = element.createNewChildElement ("audioitemlist");
    list->setAttribute ("type", "eqscene");
    list->setAttribute ("id", getId().toString());

    auto* held = heldListening.band.get();

    // Each band writes itself into a holder of its own, and the elements are linked
    // from the last to the first: appending them to the list one by one would walk the
    // children written before each time.
    std::vector<juce::XmlElement*> written;
    written.reserve ((size_t) bands.size());

    for (auto* band : bands.getTypedMembers())
    {
        juce::XmlElement holder ("band");
        band->addToXml (holder, flags);

        auto* bandElement = holder.getFirstChildElement();

        if (bandElement == nullptr)
            continue;

        holder.removeChildElement (bandElement, false);
        written.push_back (bandElement);

        if (band == held)
        {
            writeStoredValue (*bandElement, band->type.getName(), heldListening.type);
            writeStoredValue (*bandElement, band->width.getName(), heldListening.width);
        }
    }

    for (auto it = written.rbegin(); it != written.rend(); ++it)
        list->prependChildElement (*it);

    proc.addToXml (element, flags);
    view.addToXml (element, flags);
    listen.addToXml (element, flags);

    for (auto* p : std::initializer_list<Parameter*> { &bypassEq, &saturation, &scale, &scaleQ })
        p->addToParametersXml (element, flags, {});

    inputSaturation->addToXml (element, flags);
    outputSaturation->addToXml (element, flags);

    for (auto* p : std::initializer_list<Parameter*> { &gain, &bypass, &gaining })
    {
        p->addToParametersXml (element, flags, {});

        if (p == &gain && held != nullptr)
            XmlAble::setDoubleAttribute (*element.getChildElement (element.getNumChildElements() - 1),
                                         "value", heldListening.sceneGain);
    }
}

void EQScene::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    // The writers' order: the element's change (its oversamplers' locks and its own)
    // before the scene lock, as the bands and saturations read here write parameters
    // under those locks. The scene lock covers the band list only: "global enabled"
    // writes under its own lock, which may come before the scene lock.
    const EQScenes::LockedChange change (owner);

    // The bands read, then the scene values their designs depend on: the transformers,
    // the grouping and the active array follow once, with the final values. The blocks
    // hear the settings from before until the restored plan comes with the new ones.
    const BulkChange bulk (*this);
    const SettingsHold hold (*this);

    {
        const juce::ScopedLock sl (bands.getLock());

        if (auto* list = element.getChildByName ("audioitemlist"))
        {
            // The bands leaving and joining the list take their audibility once, at the end.
            const MuteSoloSet::Hold heldAudibility (bands.getMuteSoloSet());
            bands.setId (juce::Uuid (list->getStringAttribute ("id", bands.getId().toString())));
            bands.fromXml (*list, flags, history);
        }

        rebuildActiveBands();
    }

    // A state with one saturation element gives both units its settings.
    if (inputSaturation->findChildXml (element) == nullptr)
    {
        inputSaturation->setTagPrefix (outputSaturation->getTagPrefix());
        inputSaturation->loadFromParent (element, flags, history);
        inputSaturation->setTagPrefix ("inputSaturation");
    }
    else
    {
        inputSaturation->loadFromParent (element, flags, history);
    }

    outputSaturation->loadFromParent (element, flags, history);

    for (auto* p : std::initializer_list<Parameter*> { &bypassEq, &saturation, &scale, &scaleQ })
        p->loadFromParametersXml (element, flags, history, {});

    proc.loadFromParent (element, flags, history);
    view.loadFromParent (element, flags, history);
    listen.loadFromParent (element, flags, history);

    for (auto* p : std::initializer_list<Parameter*> { &gain, &bypass, &gaining })
        p->loadFromParametersXml (element, flags, history, {});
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
