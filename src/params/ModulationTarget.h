#pragma once

#include "core/XmlAble.h"
#include "params/ModulationInfo.h"
#include "params/ModulationNode.h"
#include "params/WiringRegistry.h"

#include <atomic>

/** The receiving end of modulation; every parameter is one. Keeps the float copy of its
    value the signal path reads, its wired connections and their "modulations" element.
    Stored connections whose sources do not exist yet wait and are written out again
    unchanged. */
class ModulationTarget : public ModulationNode,
                         public virtual XmlAble,
                         public ModulationInfo
{
public:
    VEXO_XMLABLE (ModulationTarget)

    ModulationTarget();
    ~ModulationTarget() override;

    /** Writes a "modulations" child holding every connection (last to first), then
        the stored elements that are still waiting for their sources. */
    void toXml (juce::XmlElement& element, int flags) override;

    /** Removes the current connections, keeps a copy of the "modulations" child and
        resolves what it can. */
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    virtual bool canConnect (ModulationSource* source);
    virtual bool canConnectAll (const juce::Array<ModulationSource*>& sources, bool requireAll);

    /** Makes and lists one connection; null when there is no list, the pair is
        connected already at that index, or the list refuses it. */
    ModulationConnection* connectSource (ModulationSource* source, int targetIndex, VexoHistory* history);
    juce::Array<ModulationConnection*> connectSources (const juce::Array<ModulationSource*>& sources, int targetIndex,
                                                       VexoHistory* history);

    /** The listed connection from the source to this target (at the index unless -1). */
    ModulationConnection* findConnection (ModulationSource* source, int targetIndex);

    /** The modulation list when it accepts the pair, else null. */
    ModulationList* getListFor (ModulationSource* source);

    /** Every connection to the trash (undoable) with a history, deleted without. */
    void removeAllConnections (VexoHistory* history);

    /** Sets the poly flag and re-wires every connection. */
    void setPoly (bool shouldBePoly);

    /** Turns stored connection elements into connections once their sources exist. */
    virtual void resolveModulations (int flags, VexoHistory* history);

    //==============================================================================
    /** The modulation section of a control's menu: a submenu per source list (ids
        100 (k + 1) + i) and the source factories (ids 1000 (j + 1)). */
    virtual void addModulationMenu (juce::PopupMenu& menu, int targetIndex);

    /** Applies a result of the modulation section (as one named transaction on the
        history above the component); false when it was not one of its ids. */
    virtual bool handleModulationMenu (int result, juce::Component* component, int targetIndex);

    //==============================================================================
    void setAdditive (bool shouldAdd) { additive = additiveInPairs = shouldAdd; }
    bool isAdditive() const { return additive; }
    bool isAdditiveInPairs() const { return additiveInPairs; }

    /** The value as the signal path sees it; safe to read on any thread. */
    float getSignalValue() const { return signalValue.load (std::memory_order_relaxed); }

    float getDepthMin() const { return depthMin; }
    float getDepthMax() const { return depthMax; }
    float getDepthDefault() const { return depthDefault; }

    bool isPerVoice() const { return perVoice; }
    void setPerVoice (bool shouldBePerVoice) { perVoice = shouldBePerVoice; }
    bool isVoiceConstantAllowed() const { return voiceConstantAllowed; }

    /** Why a signal does not move this target as its owner stands (a band in linear
        phase, a type that does not use the parameter), or empty while it does. The
        connections stay and act again once the reason is gone; the host-automation
        slots, which carry no signal, bind the target all the same. */
    const juce::String& getUnfollowedReason() const { return unfollowedReason; }

    /** Sets the reason; a change is announced to the target's listeners. */
    void setUnfollowedReason (const juce::String& reason);

    /** Whether the target follows the connection's source: always for a host slot,
        else while there is no reason it does not. */
    bool follows (const ModulationConnection& connection) const;

    /** The connection elements read but not resolved yet, or null. */
    const juce::XmlElement* getStoredModulations() const { return storedModulations.get(); }

    /** Host-automation connections register here to hear of value changes. */
    void addHostConnection (ModulationConnection* c)
    {
        if (hostConnections.addIfNotAlreadyThere (c))
            hostConnectionsChanged();
    }

    void removeHostConnection (ModulationConnection* c)
    {
        if (hostConnections.removeAllInstancesOf (c) > 0)
            hostConnectionsChanged();
    }

    /** A slot was bound or freed (under the host connections' lock: what follows must
        take no other lock). */
    virtual void hostConnectionsChanged() {}

    /** Whether a host-automation slot is bound to it (the host may write it any time).
        Not on the audio thread. */
    bool hasHostConnections() const;

    /** The registries the connections enter when they are wired: the blocks read what
        they publish (see WiringRegistry). */
    const WiringRegistry& getPerSampleConnections() const { return perSampleConnections; }
    WiringRegistry& getPerSampleConnections() { return perSampleConnections; }
    WiringRegistry& getVoiceConstantConnections() { return voiceConstantConnections; }

    /** Whether a connection is wired per sample; safe to read on any thread. */
    bool hasPerSampleConnections() const noexcept { return perSampleConnections.isWired(); }
    juce::Array<ModulationSource*>& getRefusedSources() { return refusedSources; }

protected:
    void setSignalValue (float v) { signalValue.store (v, std::memory_order_relaxed); }

    juce::Array<ModulationSource*> refusedSources;
    WiringRegistry voiceConstantConnections;
    WiringRegistry perSampleConnections;
    juce::Array<ModulationConnection*> hostConnections;
    bool voiceConstantAllowed = true;
    bool perVoice = true;
    float depthMin = -1.0f, depthMax = 1.0f, depthDefault = 1.0f;
    std::unique_ptr<juce::XmlElement> storedModulations;
    bool additive = true, additiveInPairs = true;
    juce::String unfollowedReason;

private:
    ModulationSource* findSourceForStoredElement (const juce::XmlElement& stored, int flags, VexoHistory* history);

    std::atomic<float> signalValue { 0.0f };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulationTarget)
};
