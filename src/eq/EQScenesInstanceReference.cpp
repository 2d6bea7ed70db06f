/*
 * Ties a stored id to a live instance in the owner's group and mirrors that instance's name and
 * colour. findReferencedScenes() looks the id up afresh on each call, while updateReference()
 * moves the listeners to a newly found target. The attached target can therefore differ from what
 * the id resolves to at the moment. State is read and applied through the fresh lookup, so an
 * unresolved reference yields no state and ignores one given to it. The display modes and channel
 * switches belong to the reference and are saved with it.
 */
#include "eq/EQScenesInstanceReference.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"
#include "core/MakerHook.h"

namespace
{
MakerHook<juce::Component, EQScenesInstanceReference>& rowMaker()
{
    // One hook shared by all references, built on first use so that setRowMaker() works however
    // early it is called.
    static MakerHook<juce::Component, EQScenesInstanceReference> hook;
    return hook;
}
} // namespace

//==============================================================================
EQScenesInstanceReference::Channel::Channel (int index, bool postTap)
    : channelIndex (index),
      post (postTap),
      enabled ("enabled" + getChannelName (index) + (postTap ? "post" : "pre"), false)
{
    // Both taps of a channel share an icon but differ in name: index 2 with postTap set gives the
    // name enabledmidpost and the icon c_mid.
    enabled.setIconName ("c_" + getChannelName (index));
}

juce::String EQScenesInstanceReference::Channel::getChannelName (int index)
{
    static const char* const names[] = { "left", "right", "mid", "side" };
    // The limit 4 must match the length of the table and the loop in the reference's constructor;
    // an index outside it gives an empty name.
    return juce::isPositiveAndBelow (index, 4) ? names[index] : "";
}

//==============================================================================
EQScenesInstanceReference::EQScenesInstanceReference (const juce::Uuid& id, EQScenes* ownerInstance)
    : owner (ownerInstance)
{
    for (int index = 0; index < 4; ++index)
    {
        for (const bool post : { false, true })
        {
            // Channels are stored pre before post for each index, which makes eight in all; post
            // mid lands at position 2 * 2 + 1 = 5.
            auto* channel = channels.add (new Channel (index, post));
            addColourListener (channel);

            if (post && index == 2)
                channel->getEnabled().setValue (nullptr, {}, true, 1.0); // post mid is shown at first
        }
    }

    // The id must be set before updateReference(), which looks the target up by it. The calls
    // below also notify the owner's children list, so that list must be reachable through a
    // non-null owner by now.
    setId (id);
    updateReference();
    setAnalyserMode (1);
    setCurveMode (1);
}

// A null instance is accepted and gives a reference with the null id.
EQScenesInstanceReference::EQScenesInstanceReference (IdObject* instance, EQScenes* ownerInstance)
    : EQScenesInstanceReference (instance != nullptr ? instance->getId() : juce::Uuid::null(), ownerInstance)
{
}

EQScenesInstanceReference::~EQScenesInstanceReference()
{
    // Must come before target is cleared, because detach() finds the object to unregister from
    // through it.
    detach();
    target = nullptr;
    owner = nullptr;
    masterReference.clear();
    channels.clear (true); // last to first
}

void EQScenesInstanceReference::setRowMaker (std::function<juce::Component* (EQScenesInstanceReference&)> maker)
{
    rowMaker().set (std::move (maker));
}

juce::Component* EQScenesInstanceReference::createComponent()
{
    if (auto* row = rowMaker().make (*this))
        return row;

    return AudioItem::createComponent();
}

//==============================================================================
EQScenes* EQScenesInstanceReference::findReferencedScenes()
{
    auto* ownerInstance = owner.get();
    auto* registry = EQInstanceList::getInstanceWithoutCreating();

    if (ownerInstance == nullptr || registry == nullptr)
        return nullptr;

    // Searches with findById(), not with the former-id lookup, so a reference to a former id stays
    // unresolved until the list's followFormerIds() updates it.
    auto* found = dynamic_cast<EQScenes*> (registry->findById (getId()));

    if (found == nullptr)
        return nullptr;

    // The sample rates play no part: the reference group alone decides.
    return found->getReferenceGroup().getValue() == ownerInstance->getReferenceGroup().getValue() ? found : nullptr;
}

void EQScenesInstanceReference::updateReference()
{
    auto* found = findReferencedScenes();

    // Unresolved: the old target stays attached, so its colour keeps arriving.
    if (found == nullptr || found == target.get())
    {
        sendChangeMessage();
        return;
    }

    // Unregisters from the old target while target still points to it; after the assignment it
    // could no longer be reached.
    detach();
    target = found;

    // On attaching, the target's colour wins: the reference adopts it instead of writing its own
    // colour to the target.
    if (found->getColour() != getOwnColour())
        SimpleColorableObject::setColour (found->getColour());

    found->addColourListener (this);
    instanceName = found->getName();
    found->addChangeListener (this);

    sendChangeMessage();

    if (auto* ownerInstance = owner.get())
        ownerInstance->getChildren().sendChangeMessage();

    // The target's "pre" and "post" analysers would be attached to the renderers here,
    // once the analysers exist.
    sendChangeMessage();
}

void EQScenesInstanceReference::detach()
{
    // Leaves target itself set, so getAttachedTarget() and the comparison in updateReference() are
    // not reset by detaching.
    if (auto* current = target.get())
    {
        current->removeChangeListener (this);
        current->removeColourListener (this);
    }
}

bool EQScenesInstanceReference::isOwnInstance()
{
    auto* ownerInstance = owner.get();
    // The null test is needed because findReferencedScenes() returns null without an owner, and
    // two nulls would compare as equal.
    return ownerInstance != nullptr && findReferencedScenes() == ownerInstance;
}

//==============================================================================
void EQScenesInstanceReference::sendModeChange()
{
    // The owner's list is notified along with the reference, so listeners of the whole list also
    // learn of a mode change. The setters call this even when the mode stays the same.
    if (auto* ownerInstance = owner.get())
        ownerInstance->getChildren().sendChangeMessage();

    sendChangeMessage();
}

void EQScenesInstanceReference::setAnalyserMode (int mode)
{
    analyserMode = mode;
    sendModeChange();
}

void EQScenesInstanceReference::setCurveMode (int mode)
{
    curveMode = mode;
    sendModeChange();
}

//==============================================================================
juce::XmlElement* EQScenesInstanceReference::getStateXml()
{
    auto* resolved = findReferencedScenes();

    if (resolved == nullptr)
        return nullptr;

    auto* state = new juce::XmlElement ("state");
    // applyState() passes the same flag value 1 to fromXml(), so change both together. The caller
    // owns the returned element; createPreset() hands it to its parent element.
    resolved->toXml (*state, 1);
    return state;
}

void EQScenesInstanceReference::applyState (const juce::XmlElement* state, VexoHistory* history)
{
    auto* resolved = findReferencedScenes();

    // A locked instance keeps its state.
    if (state == nullptr || resolved == nullptr || resolved->getLockParameterOfInstance().getValue() != 0.0)
        return;

    resolved->fromXml (*state, 1, history);
}

//==============================================================================
void EQScenesInstanceReference::colourChanged (const juce::Colour& newColour)
{
    // Called when the attached target changes colour. While the reference is unresolved, the old
    // target can still call this, and then just the channels and the reference's own colour
    // follow.
    for (int i = channels.size(); --i >= 0;)
        channels.getUnchecked (i)->setColour (newColour);

    if (auto* resolved = findReferencedScenes())
        resolved->setColour (newColour);

    SimpleColorableObject::setColour (newColour);
}

juce::Colour EQScenesInstanceReference::getColour()
{
    // The live instance's colour takes precedence; the reference's own copy serves while nothing
    // resolves.
    if (auto* resolved = findReferencedScenes())
        return resolved->getColour();

    return getOwnColour();
}

void EQScenesInstanceReference::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Without a resolved target the last known name is kept, so the reference does not lose its
    // label when the instance goes.
    if (auto* resolved = findReferencedScenes())
        instanceName = resolved->getName();
}

//==============================================================================
void EQScenesInstanceReference::toXml (juce::XmlElement& element, int flags)
{
    for (int i = channels.size(); --i >= 0;)
        channels.getUnchecked (i)->getEnabled().addToParametersXml (element, flags, {});

    element.setAttribute ("analyser", analyserMode);
    element.setAttribute ("curve", curveMode);
    AudioItem::toXml (element, flags);
}

void EQScenesInstanceReference::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    AudioItem::fromXml (element, flags, history);
    // The current mode is the default, so an element without the attribute changes nothing: a new
    // reference stays at 1. The modes are set without the history, unlike the channel switches
    // below, which receive it.
    setAnalyserMode (element.getIntAttribute ("analyser", analyserMode));
    setCurveMode (element.getIntAttribute ("curve", curveMode));

    for (int i = channels.size(); --i >= 0;)
        channels.getUnchecked (i)->getEnabled().loadFromParametersXml (element, flags, history, {});
}
