#pragma once

#include "params/AudioItem.h"
#include "params/ModulationInfo.h"
#include "params/ModulationNode.h"
#include "params/WiringRegistry.h"

class ModulationSourceRenderer;

/** A producer of modulation values with a mono and a poly buffer and the registries of
    its wired connections. Its enabled flag is its "owned" mark: a source made for one
    connection, saved as "owned", that goes to the trash with it. */
class ModulationSource : public ModulationNode,
                         public virtual AudioItem,
                         public ModulationConnectionSource
{
public:
    VEXO_XMLABLE (ModulationSource)

    ModulationSource();
    ~ModulationSource() override;

    /** The name a menu of sources shows; the name itself (which identifies the source
        in saved states) unless a source reads better otherwise. */
    virtual juce::String getMenuName() { return getName(); }

    /** A new, unlisted connection of the source's own kind to the target. */
    virtual ModulationConnection* createConnection (ModulationTarget* target, int targetIndex) = 0;

    /** Keeps the object when it is a source list, else clears the reference. */
    virtual void setSourceList (juce::ChangeBroadcaster* list);
    ModulationSourceList* getSourceList() const;

    juce::Component* createEditor() override { return ModulationNode::createEditor(); }

    /** The connections that drive the source's own parameters; none here. */
    virtual juce::Array<ModulationConnection*> getInternalConnections() { return {}; }
    juce::Array<ModulationConnection*> getConnectionsHeld() override { return getInternalConnections(); }

    /** A per-voice renderer, or null for sources without one. */
    virtual ModulationSourceRenderer* createRenderer() = 0;

    virtual bool matchesId (const juce::String& id) { return getSourceId() == id; }

    /** Both buffers to 0 values (storage kept). */
    void releaseResources() override;

    virtual juce::String getSourceId() { return getId().toString(); }

    /** ModulationConnection::update on every connection, last to first. */
    virtual void updateConnections();

    bool isRemovable() override { return ! fixed; }

    /** With a history and while removable: one step "remove modulation source" that
        moves every connection of the source (last to first), then the source, to the
        trash. Answers whether it did. */
    bool removeWithConnections (VexoHistory* history);

    /** The source's row, made by the maker the editors register (see setRowMaker),
        else the default item row. */
    juce::Component* createComponent() override;
    static void setRowMaker (std::function<juce::Component* (ModulationSource&)> maker);
    juce::String getIconName() override { return "start"; }

    /** Both buffers to blockSize values, zeroed. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    void audibilityChanged() override { updateConnections(); }
    void setList (List* newList) override;

    /** Before the trash: the connections go first, in the same transaction. */
    void notifyClients (VexoHistory* history) override;

    /** "owned", then the item's attributes. */
    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    bool isFixed() const { return fixed; }
    bool usesConnectionBuffers() const { return connectionsUseOwnBuffer; }
    bool isOwned() const { return isEnabled(); }
    void setOwned (bool shouldBeOwned) { setEnabled (shouldBeOwned); }

    /** True for a host-automation slot, which drives a single parameter. */
    virtual bool isHostAutomationSource() const { return false; }

    /** Takes every connection of the source off the signal path, under the processing
        lock of its target's modulation list. */
    void unwireAllConnections();

    ModulationBuffer polyBuffer;

    /** The wired connections the source delivers to; the blocks read what they publish. */
    WiringRegistry monoConnections, polyConnections, voiceConstantConnections;

    /** Whether a connection of the source is wired (any thread, without a lock): what
        the blocks ask in place of the listed connections, which the message thread edits. */
    bool isWired() const noexcept
    {
        return monoConnections.isWired() || polyConnections.isWired() || voiceConstantConnections.isWired();
    }

protected:
    bool fixed = false;
    bool connectionsUseOwnBuffer = false;

private:
    juce::WeakReference<ModulationSourceList> sourceList;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulationSource)
};
