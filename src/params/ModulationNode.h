#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "core/ComponentServices.h"
#include "core/IdObject.h"
#include "core/NamedObject.h"

#include <memory>

class ModulationConnection;
class VexoHistory;

/** A block of modulation values (doubles). Its storage only grows, so that a block
    never allocates once the largest block size has been seen. */
struct ModulationBuffer
{
    float lastIndex = -1.0f;
    int size = 0;
    double* data = nullptr;
    int allocated = 0;
    std::unique_ptr<double[]> storage;

    /** n valid values; allocates only when n exceeds the capacity. */
    void resize (int n);

    /** Zeroes the valid values. */
    void clear() noexcept;
};

/** The common base of modulation sources and modulation targets (every parameter is
    a target): a named, identified node that knows the connections it takes part in. */
class ModulationNode : public virtual AnyThreadBroadcaster,
                       public virtual SimpleNamableObject,
                       public virtual IdObject,
                       public virtual IconSource
{
public:
    ~ModulationNode() override;

    juce::String getIconName() override = 0;

    /** The name of the name source while it lives, else the node's own name. */
    juce::String getName() override;

    virtual void prepareToPlay (double /*sampleRate*/, int /*blockSize*/) {}
    virtual juce::Component* createEditor() { return nullptr; }
    virtual bool isTargetNode() { return targetNode; }
    virtual bool isPoly() { return poly; }
    virtual void connectionAdded (ModulationConnection*) {}
    virtual void connectionRemoved (ModulationConnection*) {}

    void setNameSource (NamedObject* source) { nameSource = source; }

    /** Stores the flag only (targets also re-wire their connections). */
    void setPolyFlag (bool shouldBePoly) { poly = shouldBePoly; }

    bool hasConnections() const { return ! connections.isEmpty(); }

    /** Every listed connection (not in the trash) that has this node at one end: the
        model's own array, for the thread that edits the graph. The blocks never read it:
        they reach a node's connections through the wiring a source's or a target's
        registries publish (WiringRegistry). */
    juce::Array<ModulationConnection*> getConnections() const { return connections; }

    /** Appends when absent; connectionAdded is called in either case. */
    void addConnection (ModulationConnection* connection);

    /** Removes every occurrence; connectionRemoved is called in either case. */
    void removeConnection (ModulationConnection* connection);

    /** With a history, every connection (last to first) goes to the trash. */
    void moveConnectionsToTrash (VexoHistory* history);

    bool isAnyConnectionHighlighted();
    void setConnectionsHighlighted (bool shouldBeHighlighted);

    /** Forgets pending objects owned for this node (kept by the editor's popups). */
    void purgePendingOwned() {}

    ModulationBuffer buffer;

protected:
    /** Display flag that parameters use to draw their value bar from a reference value. */
    bool bipolar = false;
    juce::WeakReference<NamedObject> nameSource;
    juce::CriticalSection nodeLock;
    juce::Array<ModulationConnection*> connections;
    bool poly = false;
    bool targetNode = false;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulationNode)
};
