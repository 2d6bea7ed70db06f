#pragma once

#include "core/ComponentServices.h"
#include "core/IdObject.h"
#include "core/NamedObject.h"

class ModulationConnection;

/** The common base of modulation sources and modulation targets (every parameter is
    a target): a named, identified node that knows the connections it takes part in. */
class ModulationNode : public virtual juce::ChangeBroadcaster,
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
    void setPolyFlag (bool shouldBePoly) { poly = shouldBePoly; }

    /** Every listed connection (not in the trash) that has this node at one end. */
    const juce::Array<ModulationConnection*>& getConnections() const { return connections; }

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
