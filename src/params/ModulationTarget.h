#pragma once

#include "core/XmlAble.h"
#include "params/ModulationNode.h"

#include <atomic>

class ModulationList;
class ModulationSource;

/** The receiving end of modulation; every parameter is one.

    It keeps the single-precision copy of its value that the signal path reads, the
    connections wired to it, the depth range new connections take, the combination
    mode, and its part of the persistence: a "modulations" element inside the
    owner's element. Connections are made through the product's modulation list,
    which the owner hands on; without one nothing can connect and stored connection
    elements wait in storedModulations.
*/
class ModulationTarget : public ModulationNode,
                         public virtual XmlAble
{
public:
    VEXO_XMLABLE (ModulationTarget)

    ModulationTarget();
    ~ModulationTarget() override;

    /** Writes a "modulations" child holding every connection (last to first); the
        child is written also when there is none. */
    void toXml (juce::XmlElement& element, int flags) override;

    /** Reads the "modulations" child: keeps a copy of it and resolves what it can. */
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    /** Turns stored connection elements into connections once their sources exist. */
    virtual void resolveModulations (int flags, VexoHistory* history);

    /** Adds the modulation section to a control's menu (nothing without a list). */
    virtual void addModulationMenu (juce::PopupMenu& menu, int targetIndex);

    /** Handles a result of the modulation section; false when it was not one of its. */
    virtual bool handleModulationMenu (int result, juce::Component* component, int targetIndex);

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

    /** The connection elements read but not resolved yet, or null. */
    const juce::XmlElement* getStoredModulations() const { return storedModulations.get(); }

    /** Host-automation connections register here to hear of value changes. */
    void addHostConnection (ModulationConnection* c) { hostConnections.addIfNotAlreadyThere (c); }
    void removeHostConnection (ModulationConnection* c) { hostConnections.removeAllInstancesOf (c); }

    ModulationList* getModulationList() const { return modulationList; }

protected:
    void setSignalValue (float v) { signalValue.store (v, std::memory_order_relaxed); }

    juce::Array<ModulationSource*> refusedSources;
    juce::Array<ModulationConnection*> voiceConstantConnections;
    juce::Array<ModulationConnection*> perSampleConnections;
    juce::Array<ModulationConnection*> hostConnections;
    bool voiceConstantAllowed = true;
    bool perVoice = true;
    float depthMin = -1.0f, depthMax = 1.0f, depthDefault = 1.0f;
    std::unique_ptr<juce::XmlElement> storedModulations;
    bool additive = true, additiveInPairs = true;

    /** The product's modulation list, handed on by the owner; null until then. */
    ModulationList* modulationList = nullptr;

private:
    std::atomic<float> signalValue { 0.0f };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulationTarget)
};
