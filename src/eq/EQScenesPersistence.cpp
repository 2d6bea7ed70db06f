#include "eq/EQScenes.h"
#include "core/UserMessage.h"
#include "eq/EQScene.h"
#include "eq/EQScenesChildren.h"

#include <optional>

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

    {
        // The DFT size read after the scene reaches the bands once, with everything else.
        const EQScene::BulkChange bulk (*scene);
        scene->loadFromParent (source, flags, history);

        for (auto* p : std::initializer_list<Parameter*> { &linPhase, &gainQInteraction, &defaultQ, &transformer.getOrderParameter(),
                                                          &defaultBoostRatio })
            p->loadFromParametersXml (element, flags, history, {});

        hold.reset();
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
