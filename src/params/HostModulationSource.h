#pragma once

#include "core/PublishedSnapshot.h"
#include "params/ModulationList.h"
#include "params/ParameterList.h"
#include "params/SimpleParameter.h"

#include <atomic>

/** What the host-automation slots need of the processor: its host parameter list and
    a way to tell the host's listeners of a value. */
class HostParameterOwner
{
public:
    virtual ~HostParameterOwner() = default;

    virtual ParameterList& getHostParameterList() = 0;

    /** Tells the host's listeners only; writes nothing. */
    virtual void notifyHostOfValue (int index, float value) = 0;

    /** The entry at index now answers for another parameter (a slot was bound or
        freed): its name, steps and value may all be different. Message-thread code. */
    virtual void hostEntryRebound (int /*index*/) {}
};

/** A slot's permanent host-list entry, so the host list never changes under the host:
    free, a neutral 0 .. 1 parameter ("parameter-" + host index); bound, it forwards every
    host question and write to its target. Binding is message-thread code; any thread
    reads the binding without a lock or a wait (it holds the binding it reads; binding
    anew returns only once no reader holds the binding before). */
class HostSlotParameter : public SimpleParameter
{
public:
    /** hostId: the id the host knows the slot by, fixed for the slot whatever stands
        before it in the host list. */
    HostSlotParameter (int hostIndex, const juce::String& hostId);

    /** Message-thread code. Once it returns, no reader reaches the old target any more. */
    void bind (Parameter* newTarget);

    /** The bound target, or null while free. */
    Parameter* getBoundTarget() const;

    /** Parameter::storeForSignal of the normalised position on the bound target, or on
        the free slot: any thread, no lock. Unless anyParameter, a target that does not
        take signal writes is left alone. Answers whether the write was taken (stored,
        or equal to the value). */
    bool storeForSignal (double position, bool anyParameter, bool& changed) noexcept;

    const juce::String& getHostId() const noexcept { return hostId; }

    /** Runs fn on the bound target, or on this parameter while free: every answer of
        one call comes from one binding. fn only reads: it must not write, bind or
        unbind. */
    template <typename Fn>
    auto withHostEntry (Fn&& fn) -> decltype (fn (std::declval<Parameter&>()))
    {
        const auto held = binding.read();
        return fn (held ? *held->target : static_cast<Parameter&> (*this));
    }

    /** Answers a host question about index of the list from the entry (reads only). */
    template <typename Fn>
    static auto readHostEntry (ParameterList& list, int index, Fn&& fn) -> decltype (fn (std::declval<Parameter&>()))
    {
        auto* entry = list.getParameterAt (index);

        if (auto* slot = dynamic_cast<HostSlotParameter*> (entry))
            return slot->withHostEntry (std::forward<Fn> (fn));

        return fn (*entry);
    }

    /** The parameter a host write to index of the list goes to: the bound target, the
        free slot itself, or the entry. Message-thread code only: the answer stays valid
        until that code binds or unbinds. */
    static Parameter& hostWriteTarget (ParameterList& list, int index);

private:
    struct Binding
    {
        Parameter* target;
    };

    PublishedSnapshot<Binding> binding;
    juce::String hostId;
};

class HostModulationSources;

/** A host-automation slot: a modulation source without a signal whose single
    connection binds a parameter to a fixed host index. Its id is made from its slot
    number, so stored connections find the same slot in every instance. */
class HostModulationSource : public ModulationSource,
                             public ParameterListener
{
public:
    VEXO_XMLABLE (HostModulationSource)

    HostModulationSource (HostModulationSources& owner, int slotNumber, int hostIndex);
    ~HostModulationSource() override;

    /** The fixed id of slot n (0 to 63). */
    static juce::Uuid idForSlot (int slotNumber);

    /** The id the host knows slot n by (see HostSlotParameter). */
    static juce::String hostIdForSlot (int slotNumber);

    /** Whether id is the host id of some slot, whatever the slots of a list. */
    static bool isSlotHostId (const juce::String& id);

    /** The first slots, known by their index ids. */
    static constexpr int slotsKnownByIndex = 9;

    juce::String getIconName() override { return "automation"; }

    /** The bound target's name at its last notified change, or "--" while free. */
    juce::String getName() override;

    void connectionAdded (ModulationConnection* connection) override;
    void connectionRemoved (ModulationConnection* connection) override;

    ModulationConnection* createConnection (ModulationTarget* target, int targetIndex) override;
    ModulationSourceRenderer* createRenderer() override { return nullptr; }
    bool isHostAutomationSource() const override { return true; }

    /** A host write to the free slot: every connection takes it as its scalar value. */
    void parameterChanged (Parameter* parameter, VexoHistory* history) override;

    /** Takes the target's value and name and tells the host's listeners the value; the
        target itself is never written. */
    void mirror (Parameter& target);

    HostSlotParameter& getPlaceholder() { return placeholder; }
    int getHostIndex() const { return hostIndex; }
    int getSlotNumber() const { return slotNumber; }
    float getMirroredValue() const { return mirroredValue.load(); }

private:
    void bindToLastConnection();

    /** Binds the placeholder and tells the host owner when the entry changed. */
    void rebind (Parameter* target);

    HostSlotParameter placeholder;

    // The message thread mirrors the target's changes while a host's thread may save
    // the state, which reads the name.
    juce::CriticalSection nameLock;
    juce::String mirroredName;
    std::atomic<float> mirroredValue { 0.0f };
    int slotNumber, hostIndex;
    HostModulationSources& owner;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HostModulationSource)
};

/** The connection of a host slot: it binds, mirrors and reports, and carries no
    signal. */
class HostModulationConnection : public ModulationConnection
{
public:
    HostModulationConnection (HostModulationSource* slot, Parameter* parameter);

    /** Depth and lag changes do not re-wire a host connection. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    void targetValueChanged() override;
    void buffersConnected() override;
    void buffersDisconnected() override;

    Parameter* getTargetParameter() const { return dynamic_cast<Parameter*> (getTarget()); }

private:
    HostModulationSource* hostSource;
};

/** The 64 host-automation slots of a product, appended to the host list when built. */
class HostModulationSources : public ModulationSourceList,
                              public TypedAudioItemList<HostModulationSource>,
                              public virtual SimpleNamableObject
{
public:
    VEXO_XMLABLE (HostModulationSources)

    static constexpr int defaultNumSlots = 64;

    HostModulationSources (HostParameterOwner& host, int count = defaultNumSlots);
    ~HostModulationSources() override;

    juce::String getName() override { return SimpleNamableObject::getName(); }
    juce::String getIconName() override { return "star"; }

    /** Makes slots until the list holds count of them. */
    void setNumSources (int count);

    int getNumSources() override { return getTypedMembers().size(); }
    ModulationSource* getSource (int index) override { return getTypedMembers()[index]; }
    HostModulationSource* getSlot (int index) { return getTypedMembers()[index]; }

    AudioItem* createItem (const juce::XmlElement*) override;

    int getBaseIndex() const { return baseIndex; }
    HostParameterOwner& getHost() { return host; }

private:
    HostParameterOwner& host;
    int baseIndex;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HostModulationSources)
};
