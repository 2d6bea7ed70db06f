#include "params/HostModulationSource.h"
#include "params/HostConnectionLock.h"

HostSlotParameter::HostSlotParameter (int hostIndex, const juce::String& id)
    : SimpleParameter ("parameter-" + juce::String (hostIndex), 0.0, 1.0, 0.0), hostId (id)
{
}

void HostSlotParameter::bind (Parameter* newTarget)
{
    if (newTarget == getBoundTarget())
        return;

    // A reader that holds the old binding ends within a few instructions (a store) or
    // a text; the old target may go once none holds it.
    binding.publish (newTarget != nullptr ? std::make_unique<Binding> (Binding { newTarget }) : nullptr);
    binding.waitUntilReplacedAreDeleted();
}

bool HostSlotParameter::storeForSignal (double position, bool anyParameter, bool& changed) noexcept
{
    const auto held = binding.read();
    auto& entry = held ? *held->target : static_cast<Parameter&> (*this);
    const bool taken = anyParameter || entry.takesSignalWrites();

    if (taken)
        changed = entry.storeForSignal (entry.getMinimum() + (entry.getMaximum() - entry.getMinimum()) * position);

    return taken;
}

Parameter& HostSlotParameter::hostWriteTarget (ParameterList& list, int index)
{
    auto* entry = list.getParameterAt (index);

    if (auto* slot = dynamic_cast<HostSlotParameter*> (entry))
        if (auto* bound = slot->getBoundTarget())
            return *bound;

    return *entry;
}

Parameter* HostSlotParameter::getBoundTarget() const
{
    const auto held = binding.read();
    return held ? held->target : nullptr;
}

//==============================================================================
HostModulationSource::HostModulationSource (HostModulationSources& list, int slot, int index)
    : placeholder (index, hostIdForSlot (slot)), slotNumber (slot), hostIndex (index), owner (list)
{
    placeholder.addListener (this);
    connectionsUseOwnBuffer = true;
    setId (idForSlot (slot));
}

HostModulationSource::~HostModulationSource()
{
    // Off the signal path before any of it is torn down (see ~LFO).
    unwireAllConnections();
    placeholder.bind (nullptr);
    placeholder.removeListener (this);
    masterReference.clear();
}

juce::Uuid HostModulationSource::idForSlot (int slot)
{
    // A fixed text followed by the slot number: the same in every instance and build,
    // whatever parameters stand before the slots in the host list.
    juce::uint8 raw[16] = {};
    const char* stem = "hostparameter";

    for (int i = 0; i < 12; ++i)
        raw[i] = (juce::uint8) stem[i];

    for (int i = 0; i < 4; ++i)
        raw[12 + i] = (juce::uint8) (((juce::uint32) slot >> (8 * (3 - i))) & 0xff);

    return juce::Uuid (raw);
}

juce::String HostModulationSource::hostIdForSlot (int slot)
{
    // The first nine slots are known by their index ids (one parameter stands before the
    // slots), so automation recorded by index still finds them; those ids lie below the
    // plug-in format's MIDI controller stand-ins. Later slots take a text id, far from
    // any stand-in.
    if (slot < slotsKnownByIndex)
        return juce::String (slot + 1);

    return "hostparameter" + juce::String (slot);
}

bool HostModulationSource::isSlotHostId (const juce::String& id)
{
    for (int slot = 0; slot < slotsKnownByIndex; ++slot)
        if (id == hostIdForSlot (slot))
            return true;

    return id.startsWith ("hostparameter");
}

juce::String HostModulationSource::getName()
{
    if (! hasConnections())
        return "--";

    const juce::ScopedLock sl (nameLock);
    return mirroredName;
}

void HostModulationSource::bindToLastConnection()
{
    Parameter* target = nullptr;

    for (int i = connections.size(); --i >= 0 && target == nullptr;)
        if (auto* c = dynamic_cast<HostModulationConnection*> (connections[i]))
            target = c->getTargetParameter();

    rebind (target);
}

void HostModulationSource::rebind (Parameter* target)
{
    if (target == placeholder.getBoundTarget())
        return;

    placeholder.bind (target);
    owner.getHost().hostEntryRebound (hostIndex);
}

void HostModulationSource::connectionAdded (ModulationConnection* connection)
{
    auto* c = dynamic_cast<HostModulationConnection*> (connection);
    auto* target = c != nullptr ? c->getTargetParameter() : nullptr;

    if (target == nullptr)
        return;

    rebind (target);
    owner.getHost().notifyHostOfValue (hostIndex, (float) target->getNormalisedValue());
}

void HostModulationSource::connectionRemoved (ModulationConnection*)
{
    // The placeholder comes back with the value it last had; the host is not told.
    bindToLastConnection();
}

ModulationConnection* HostModulationSource::createConnection (ModulationTarget* target, int)
{
    auto* parameter = dynamic_cast<Parameter*> (target);
    return parameter != nullptr ? new HostModulationConnection (this, parameter) : nullptr;
}

void HostModulationSource::parameterChanged (Parameter*, VexoHistory*)
{
    const auto v = (float) placeholder.getNormalisedValue();

    for (int i = connections.size(); --i >= 0;)
        if (auto* c = connections[i])
            c->setScalarValue (v);
}

void HostModulationSource::mirror (Parameter& target)
{
    mirroredValue = (float) target.getNormalisedValue();

    {
        const auto name = target.getName();
        const juce::ScopedLock sl (nameLock);
        mirroredName = name;
    }

    owner.getHost().notifyHostOfValue (hostIndex, mirroredValue.load());
}

//==============================================================================
HostModulationConnection::HostModulationConnection (HostModulationSource* slot, Parameter* parameter)
    : ModulationConnection (slot, parameter), hostSource (slot)
{
    // The free slot takes the target's value before it is bound, so that unbinding
    // later leaves the host the value it last saw.
    slot->getPlaceholder().setNormalisedValue (nullptr, false, parameter->getNormalisedValue());
    slot->mirror (*parameter);
}

void HostModulationConnection::targetValueChanged()
{
    if (auto* parameter = getTargetParameter())
        hostSource->mirror (*parameter);
}

void HostModulationConnection::buffersConnected()
{
    if (auto* t = getTarget())
    {
        const juce::ScopedLock sl (hostConnectionLock());
        t->addHostConnection (this);
    }
}

void HostModulationConnection::buffersDisconnected()
{
    if (auto* t = getTarget())
    {
        const juce::ScopedLock sl (hostConnectionLock());
        t->removeHostConnection (this);
    }
}

//==============================================================================
HostModulationSources::HostModulationSources (HostParameterOwner& hostOwner, int count)
    : host (hostOwner), baseIndex (hostOwner.getHostParameterList().size())
{
    SimpleNamableObject::setName ("host automation", false);
    setNumSources (count);
}

HostModulationSources::~HostModulationSources()
{
    masterReference.clear();
}

AudioItem* HostModulationSources::createItem (const juce::XmlElement*)
{
    const int slot = getTypedMembers().size();
    return new HostModulationSource (*this, slot, baseIndex + slot);
}

void HostModulationSources::setNumSources (int count)
{
    while (getTypedMembers().size() < count)
    {
        auto* source = dynamic_cast<HostModulationSource*> (createItem (nullptr));
        source->moveTo (this, -1, nullptr);
        host.getHostParameterList().addParameter (&source->getPlaceholder());
    }
}
