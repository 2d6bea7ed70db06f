#include "params/ModulationConnection.h"
#include "core/MakerHook.h"
#include "params/ModulationList.h"

#include <array>

namespace
{
MakerHook<juce::Component, ModulationConnection>& editorFactory()
{
    static MakerHook<juce::Component, ModulationConnection> hook;
    return hook;
}
} // namespace

ModulationConnection::ModulationConnection (ModulationSource* s, ModulationTarget* t)
    : target (t), source (s)
{
    voiceConstant = t != nullptr && ! t->isPerVoice();
    poly = s != nullptr && t != nullptr && s->isPoly() && t->isPoly();

    const double min = t != nullptr ? t->getDepthMin() : -1.0;
    const double max = t != nullptr ? t->getDepthMax() : 1.0;
    const double def = t != nullptr ? t->getDepthDefault() : 1.0;
    depth = std::make_unique<PercentageParameter> ("mod", def, min, max);
    depth->addChangeListener (this);

    lag.getSpeed().setValue (nullptr, {}, true, 0.0);
    lag.getSpeed().addChangeListener (this);

    sendChangeMessage();
}

ModulationConnection::~ModulationConnection()
{
    releaseResources();
    depth->removeChangeListener (this);
    lag.getSpeed().removeChangeListener (this);
    masterReference.clear();
}

void ModulationConnection::setEditorFactory (std::function<juce::Component* (ModulationConnection&)> factory)
{
    editorFactory().set (std::move (factory));
}

juce::Component* ModulationConnection::createConnectionGUI()
{
    return editorFactory().make (*this);
}

ModulationSource* ModulationConnection::getSource() const { return source.get(); }
ModulationTarget* ModulationConnection::getTarget() const { return target.get(); }

//==============================================================================
bool ModulationConnection::listedOutsideTrash() const
{
    auto* list = const_cast<ModulationConnection*> (this)->getList();
    return list != nullptr && ! List::isTrashList (list);
}

bool ModulationConnection::isWanted() const
{
    auto* s = source.get();
    return listedOutsideTrash() && isAudible() && depth->getValue() != 0.0
        && s != nullptr && target.get() != nullptr && s->isAudible();
}

bool ModulationConnection::isRegistered() const
{
    auto* t = target.get();
    auto* s = source.get();
    auto* self = const_cast<ModulationConnection*> (this);

    const bool inTarget = t != nullptr
        && (t->getPerSampleConnections().contains (self) || t->getVoiceConstantConnections().contains (self));
    const bool inSource = s != nullptr
        && (s->monoConnections.contains (self) || s->polyConnections.contains (self) || s->voiceConstantConnections.contains (self));

    return inTarget && inSource;
}

void ModulationConnection::update()
{
    auto* s = source.get();
    sourceUsesOwnBuffer = s != nullptr && s->usesConnectionBuffers();

    // One pass from the old wiring to the new: the blocks see the one or the other.
    const bool wired = rewire (isWanted());
    announceDisconnected();

    if (wired)
        buffersConnected();

    if (s != nullptr)
        if (auto* list = s->getSourceList())
        {
            list->sourceChanged (s);
            list->connectionChanged (this);
        }

    if (auto* t = target.get())
        if (auto* list = t->getModulationList())
            list->notifyListeners();
}

void ModulationConnection::connectBuffers()
{
    if (rewire (true))
        buffersConnected();
}

void ModulationConnection::disconnectBuffers()
{
    rewire (false);
    announceDisconnected();
}

void ModulationConnection::announceDisconnected()
{
    if (auto* t = target.get())
        t->sendChangeMessage();

    if (auto* s = source.get())
        s->sendChangeMessage();

    buffersDisconnected();
}

juce::Array<WiringRegistry*> ModulationConnection::endRegistries() const
{
    juce::Array<WiringRegistry*> registries;

    if (auto* s = source.get())
        registries.addArray ({ &s->monoConnections, &s->polyConnections, &s->voiceConstantConnections });

    if (auto* t = target.get())
        registries.addArray ({ &t->getPerSampleConnections(), &t->getVoiceConstantConnections() });

    return registries;
}

bool ModulationConnection::rewire (bool wanted)
{
    auto* s = source.get();
    auto* t = target.get();
    wanted = wanted && s != nullptr && t != nullptr;

    // The registries' writers are serialised by the list's lock; the blocks read what
    // the registries publish and never wait for a change.
    const ModulationList::WiringChange change (t != nullptr ? t->getModulationList() : nullptr);

    if (wanted)
    {
        // Room for a block of the connection's own values before any block can see it.
        if (auto* parent = getParentList())
            growOwnBuffer (parent->getBlockSize());

        inputBuffer = poly ? &s->polyBuffer : &s->buffer;

        if (! voiceConstant && sourceUsesOwnBuffer)
            inputBuffer = &ownBuffer;

        outputBuffer = lag.getComplement() != 1.0 ? &ownBuffer : inputBuffer;
    }

    struct Membership
    {
        WiringRegistry* registry = nullptr; // none: this side holds fewer registries
        bool wanted = false;
    };

    // Made: the source delivers into the connection before the target reads it.
    // Unmade: the target stops reading first.
    using Side = std::array<Membership, 3>;
    Side sourceSide, targetSide;

    if (s != nullptr)
        sourceSide = { { { &s->polyConnections, wanted && poly },
                         { &s->monoConnections, wanted && ! poly },
                         { &s->voiceConstantConnections, wanted && voiceConstant } } };

    if (t != nullptr)
        targetSide = { { { &t->getVoiceConstantConnections(), wanted && voiceConstant },
                         { &t->getPerSampleConnections(), wanted && ! voiceConstant },
                         {} } };

    auto apply = [this] (const Side& side)
    {
        for (const auto& m : side)
        {
            if (m.registry == nullptr)
                continue;

            const bool changed = m.wanted ? m.registry->add (this) : m.registry->remove (this);

            // A connection that stays is published again: its buffers may have changed.
            if (changed || m.wanted)
                m.registry->publish();
        }
    };

    apply (wanted ? sourceSide : targetSide);
    apply (wanted ? targetSide : sourceSide);
    return wanted;
}

void ModulationConnection::growOwnBuffer (int n)
{
    if (n <= ownBuffer.allocated)
        return;

    // The storage is reallocated: out of every registry first, and no block reading it.
    if (isWiredAnywhere())
        rewire (false);

    waitUntilUnread();
    ownBuffer.resize (n);
}

bool ModulationConnection::isWiredAnywhere() const
{
    auto* self = const_cast<ModulationConnection*> (this);

    for (auto* r : endRegistries())
        if (r->contains (self))
            return true;

    return false;
}

void ModulationConnection::waitUntilUnread() const
{
    for (auto* r : endRegistries())
        r->waitUntilUnread();
}

void ModulationConnection::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A change of the wiring as any other: under the lock a host's preparation of the
    // sources holds while it rewires and sets the lag's rate on its own thread.
    auto* t = target.get();
    const ModulationList::WiringChange change (t != nullptr ? t->getModulationList() : nullptr);
    const bool firstThree = listedOutsideTrash() && isAudible() && depth->getValue() != 0.0;
    auto* s = source.get();
    bool updated = false;

    if (firstThree && s != nullptr)
    {
        const bool shouldBeRegistered = s->isAudible() && target.get() != nullptr;

        if (isRegistered() != shouldBeRegistered)
        {
            update();
            updated = true;
        }
    }
    else if (isRegistered())
    {
        update();
        updated = true;
    }

    if (! updated)
    {
        const bool lagOn = lag.getComplement() != 1.0;

        if (lagOn != (outputBuffer == &ownBuffer))
            update();
    }
}

//==============================================================================
void ModulationConnection::setList (List* newList)
{
    AudioItem::setList (newList);

    auto* s = source.get();
    auto* t = target.get();

    // A connection whose other end has gone (brought back from the trash by an undo)
    // joins neither end: it would be counted by its source for a target that is gone.
    if (newList != nullptr && ! List::isTrashList (newList) && s != nullptr && t != nullptr)
    {
        s->addConnection (this);
        t->addConnection (this);
    }
    else
    {
        releaseResources();
    }

    update();
}

void ModulationConnection::notifyClients (VexoHistory* history)
{
    releaseResources();

    // A source made for a connection (from a control's menu) goes with its last one:
    // dragged onto other controls too, it stays while any of their connections does.
    if (auto* s = source.get(); s != nullptr && s->isOwned() && ! s->hasConnections())
        s->moveToTrash (history);
}

void ModulationConnection::prepareToPlay (double sampleRate, int blockSize)
{
    auto* t = target.get();
    const ModulationList::WiringChange change (t != nullptr ? t->getModulationList() : nullptr);

    if (sampleRate > 0.0)
        lag.setSampleRate (sampleRate);

    // Room for a block of the connection's own values (lag, own-buffer sources).
    growOwnBuffer (blockSize);
    update();
}

void ModulationConnection::releaseResources()
{
    if (auto* s = source.get())
        s->removeConnection (this);

    if (auto* t = target.get())
        t->removeConnection (this);

    disconnectBuffers();

    // The connection may be deleted next: no block may still be reading it.
    waitUntilUnread();
}

void ModulationConnection::setPoly (bool shouldBePoly)
{
    poly = shouldBePoly;
    update();
    sendChangeMessage();
}

void ModulationConnection::setVoiceConstant (bool shouldBeConstant)
{
    voiceConstant = shouldBeConstant;
    update();
    sendChangeMessage();
}

void ModulationConnection::setHighlighted (bool shouldBeHighlighted)
{
    if (highlighted == shouldBeHighlighted)
        return;

    highlighted = shouldBeHighlighted;

    if (auto* s = source.get())
        s->sendChangeMessage();

    if (auto* t = target.get())
        t->sendChangeMessage();

    sendChangeMessage();
}

//==============================================================================
void ModulationConnection::toXml (juce::XmlElement& element, int flags)
{
    if (auto* s = source.get())
        element.setAttribute ("sourceid", s->getSourceId());

    lag.getSpeed().addToParametersXml (element, flags, {});
    element.setAttribute ("poly", poly ? 1 : 0);
    element.setAttribute ("voiceconstant", voiceConstant ? 1 : 0);
    depth->addToParametersXml (element, flags, "modedepth");
    XmlAble::setDoubleAttribute (element, "stepping", stepping);
    element.setAttribute ("targetindex", targetIndex);

    if (flags != 0 && flags != 2)
        if (auto* s = source.get())
            s->addToXml (*element.createNewChildElement ("source"), flags);

    AudioItem::toXml (element, flags);
    element.setAttribute ("active", isShownInList() ? 1 : 0);
}

juce::XmlElement* ModulationConnection::createXml (int flags)
{
    auto* element = new juce::XmlElement ("modulationconnection");
    toXml (*element, flags);
    return element;
}

void ModulationConnection::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    AudioItem::fromXml (element, flags, history);
    lag.getSpeed().loadFromParametersXml (element, flags, history, {});
    depth->loadFromParametersXml (element, flags, history, "modedepth");
    poly = element.getBoolAttribute ("poly", false);
    voiceConstant = element.getBoolAttribute ("voiceconstant", false);
    stepping = (float) XmlAble::readDoubleAttribute (element, "stepping", 0.0);
    targetIndex = element.getIntAttribute ("targetindex", 0);

    // Older files carry no "active": such connections are shown.
    setShownInList (element.getBoolAttribute ("active", true));
    update();
}

//==============================================================================
UndoableConnectionSwitch::UndoableConnectionSwitch (ModulationConnection* c, Switch w, bool state)
    : connection (c), which (w), newState (state)
{
    if (c != nullptr)
        oldState = w == Switch::poly ? c->isPoly() : c->isVoiceConstant();
}

bool UndoableConnectionSwitch::apply (bool state)
{
    auto* c = connection.get();

    if (c == nullptr)
        return false;

    if (which == Switch::poly)
        c->setPoly (state);
    else
        c->setVoiceConstant (state);

    return true;
}
