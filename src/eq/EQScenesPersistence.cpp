#include "eq/EQScenes.h"
#include "core/MakerHook.h"
#include "core/UserMessage.h"
#include "eq/EQScene.h"
#include "eq/EQScenesChildren.h"
#include "plugin/AudioProcessorLight.h"

#include <algorithm>
#include <optional>
#include <utility>

//==============================================================================
void EQScenes::toXml (juce::XmlElement& element, int flags)
{
    children->addToXml (element, flags);
    MultiFXChainElement::toXml (element, flags);
    scene->addToXml (element, flags);

    for (auto* p : std::initializer_list<Parameter*> { &dotScale, &gridContrast, referenceGroup.get(), &monitorFollowChannel,
                                                      &monitorLegacyMode, &transformer.getOrderParameter(), &bandlist, &showPopUps,
                                                      &chooseOnCreate, &defaultQ, &gainQInteraction, &linPhase, &defaultBoostRatio,
                                                      &invertQWheel })
        p->addToParametersXml (element, flags, {});

    if (analyserTaps != nullptr)
        analyserTaps->addToXml (element, flags);
    else if (analyserTapsState != nullptr)
        element.addChildElement (new juce::XmlElement (*analyserTapsState));

    lock->addToXml (element, flags);
    element.setAttribute ("parent", masterId.toString());
    element.setAttribute ("color", getColour().toString());
    element.setAttribute ("name", getName());
}

void EQScenes::fromXml (const juce::XmlElement& source, int flags, VexoHistory* history)
{
    // A state too large to hold is refused whole (the frame and the product ask before
    // they apply anything; a mix preset reaches the element directly).
    if (const auto refusal = describeStateRefusal (source); refusal.isNotEmpty())
    {
        UserMessage::warn ("state not loaded", refusal);
        return;
    }

    const LockedChange change (*this);

    // The blocks hear the equaliser as it was (its mix, the scene's settings and bands)
    // until the restored plan comes, at the end of the scene's bulk change below.
    std::optional<EQScene::SettingsHold> hold (std::in_place, *scene);

    // A host's restore beside real-time blocks leaves the new oversampling's factor and
    // everything made for it (the storage at the new rate, the filters, the linear-phase
    // engines) to the preparing thread, and the restored plan with it: the host's thread
    // returns once the model holds the state, and the blocks play the state before until
    // the new rate and plan are handed over. So too the linear-phase engines a restore at
    // the same rate needs (a first linear-phase band, another DFT size).
    const bool elsewhere = flags == 0 && mayPrepareRestoreElsewhere();
    std::optional<MultiOverSampler::HeldAnnouncements> announcements;

    if (elsewhere)
        announcements.emplace();

    // Work on a copy: the identity attributes are taken out for the base's reading. The
    // scene's element (the bands, most of a state) is read from the source itself.
    auto* sceneElement = scene->findChildXml (source);
    juce::XmlElement element (source.getTagName());

    for (int i = 0; i < source.getNumAttributes(); ++i)
        element.setAttribute (source.getAttributeName (i), source.getAttributeValue (i));

    for (auto* child : source.getChildIterator())
        if (child != sceneElement)
            element.addChildElement (new juce::XmlElement (*child));

    if (flags == 0)
    {
        auto id = juce::Uuid (element.getStringAttribute ("id", getId().toString()));
        auto* registry = EQInstanceList::getInstance();

        if (registry != nullptr)
            if (auto* other = registry->findById (id); other != nullptr && other != static_cast<EQInstance*> (this))
            {
                // The state belongs to another running instance: this one stays distinct.
                id = juce::Uuid();
                element.removeAttribute ("color");
                element.removeAttribute ("eqreference");
                chooseRandomColour();
            }

        const auto formerId = getId();
        setId (id);

        if (registry != nullptr)
        {
            // The identity this instance had until now names it still, in the reference
            // lists that listed it and in the state read below.
            registry->noteFormerId (*this, formerId);
            registry->sendChangeMessage();
        }

        setUniqueName (element.getStringAttribute ("name", getName()));
        element.removeAttribute ("name");
        element.removeAttribute ("id");
        MultiFXChainElement::fromXml (element, 0, history);
    }

    if (announcements.has_value())
    {
        for (auto* owed : announcements->takeOwed())
            if (std::find (owedAnnouncements.begin(), owedAnnouncements.end(), owed) == owedAnnouncements.end())
                owedAnnouncements.push_back (owed);

        announcements.reset();
    }

    // Before the scene's bulk change, whose end publishes the restored plan. On the host's
    // thread the plan waits in any case until it is known whether it needs new engines.
    if (! owedAnnouncements.empty())
    {
        scene->holdPlanUntilPrepared();
        preparationPending.store (true);
        owePreparation();
    }
    else if (elsewhere)
    {
        scene->holdPlanUntilPrepared();
    }

    {
        std::optional<EQScene::EnginesLeftToPreparation> engines;

        if (elsewhere)
            engines.emplace (*scene);

        // The DFT size read after the scene reaches the bands once, with everything else.
        const EQScene::BulkChange bulk (*scene);
        scene->loadFromParent (source, flags, history);

        for (auto* p : std::initializer_list<Parameter*> { &linPhase, &gainQInteraction, &defaultQ, &transformer.getOrderParameter(),
                                                          &defaultBoostRatio })
            p->loadFromParametersXml (element, flags, history, {});

        hold.reset();
    }

    // A restore that needs no new engine publishes here, as before; one that does leaves
    // them and the plan to the preparing thread.
    if (elsewhere && ! preparationPending.load())
    {
        if (scene->nextPlanNeedsEngines())
        {
            preparationPending.store (true);
            owePreparation();
        }
        else if (scene->endPlanHoldUntilPrepared())
        {
            scene->publishPlan();
        }
    }

    // Owed from an earlier restore, where this one prepares on its own thread.
    if (preparationPending.load() && ! mayPrepareRestoreElsewhere())
        completeOwedPreparation();
    else if (preparationPending.load())
    {
        if (preparer == nullptr)
            preparer = std::make_unique<JobThread> ("restoreprep", [this] { completeOwedPreparation(); });

        preparer->ask();
    }

    if (flags != 0)
        return;

    if (analyserTaps != nullptr)
        analyserTaps->loadFromParent (element, 0, history);
    else if (auto* taps = element.getChildByName ("polyviewio"))
        analyserTapsState = std::make_unique<juce::XmlElement> (*taps);

    lock->loadFromParent (element, 0, history);

    for (auto* p : std::initializer_list<Parameter*> { referenceGroup.get(), &bandlist, &dotScale, &monitorLegacyMode,
                                                      &monitorFollowChannel, &gridContrast, &chooseOnCreate, &showPopUps,
                                                      &invertQWheel })
        p->loadFromParametersXml (element, 0, history, {});

    juce::Uuid parent (element.getStringAttribute ("parent", juce::Uuid::null().toString()));

    // A parent that would close a chain of masters into a cycle is not taken.
    if (! parent.isNull() && (parent == getId() || masterChainReaches (findOtherInstance (parent))))
        parent = juce::Uuid::null();

    if (parent != masterId)
    {
        masterId = parent;
        cachedMaster = nullptr;

        if (auto* registry = EQInstanceList::getInstanceWithoutCreating())
            registry->sendChangeMessage();
    }

    children->loadFromParent (element, 0, history);
    setColour (juce::Colour::fromString (element.getStringAttribute ("color", getColour().toString())));
}

//==============================================================================
namespace
{
InstalledHook<void (EQScenes&)>& preparationHook()
{
    static InstalledHook<void (EQScenes&)> hook;
    return hook;
}
} // namespace

bool EQScenes::mayPrepareRestoreElsewhere() const
{
    return ! hostPrepares && blockEdges.load() != 0 && blocksRunInRealTime()
        && ! AudioProcessorLight::currentThreadIsMessageThread() && ! AudioProcessorLight::currentThreadRunsBlocks()
        && (preparer == nullptr || ! preparer->isThisThread());
}

void EQScenes::setPreparationHookForTesting (std::function<void (EQScenes&)> hook)
{
    preparationHook().set (std::move (hook));
}

void EQScenes::completeOwedPreparation()
{
    // The preparing thread starts once the host's restore has ended whole (it holds the
    // wiring lock throughout): what the restore writes after the equaliser (the host's
    // values) never waits for the preparation.
    if (preparer != nullptr && preparer->isThisThread())
    {
        {
            const juce::ScopedLock wiring (::AnyThreadUpdater::modelWiringLock());
        }

        preparationHook().call (*this);
    }

    const LockedChange change (*this);

    if (! preparationPending.load())
        return;

    // The plan held back comes with the new rate: the scene's preparation at that rate
    // publishes it (its stages configured for the rate, the streams going on) before the
    // rate storage is handed over. Where the factor did not change after all, it is
    // published here.
    const bool planDue = scene->endPlanHoldUntilPrepared();
    const auto* before = scene->getNewestPlan();
    const auto serialBefore = before != nullptr ? before->serial : 0;

    for (auto* owed : std::exchange (owedAnnouncements, {}))
        owed->recomputeAndAnnounce();

    // The engines the restored plan needs at the rate that runs (a first linear-phase
    // band, another DFT size) are built here: the bands' own stages, then the plan's
    // stages as it is published.
    scene->configureStagesLeftToPreparation();
    const auto* after = scene->getNewestPlan();

    if (planDue && (after != nullptr ? after->serial : 0) == serialBefore)
        scene->publishPlan();

    preparationPending.store (false);
    preparationMade();
}
