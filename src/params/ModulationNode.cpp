/*
 * Keeps the part that sources and targets share: a value buffer, a name that may be borrowed from
 * another object, and the array of connections at this node. Adding and removing change the array
 * first, then call the hook, so an override sees the new state.
 */
#include "params/ModulationNode.h"
#include "params/ModulationConnection.h"

// After sizes 512 and 128 the capacity stays 512, with size 128 and lastIndex 127. Growing past
// the capacity replaces the storage with zeroes; otherwise old values remain. Size 0 gives
// lastIndex -1.
void ModulationBuffer::resize (int n)
{
    n = juce::jmax (0, n);

    if (allocated < n)
    {
        storage = std::make_unique<double[]> ((size_t) n);
        allocated = n;
    }

    data = storage.get();
    size = juce::jmin (n, allocated);
    lastIndex = (float) (size - 1);
}

void ModulationBuffer::clear() noexcept
{
    for (int i = 0; i < size; ++i)
        data[i] = 0.0;
}

//==============================================================================
ModulationNode::~ModulationNode() = default;

juce::String ModulationNode::getName()
{
    if (auto* source = nameSource.get())
        return source->getName();

    return SimpleNamableObject::getName();
}

void ModulationNode::addConnection (ModulationConnection* connection)
{
    connections.addIfNotAlreadyThere (connection);
    connectionAdded (connection);
}

void ModulationNode::removeConnection (ModulationConnection* connection)
{
    connections.removeAllInstancesOf (connection);
    connectionRemoved (connection);
}

void ModulationNode::moveConnectionsToTrash (VexoHistory* history)
{
    if (history == nullptr)
        return;

    for (int i = connections.size(); --i >= 0;)
        if (auto* c = connections[i])
            c->moveToTrash (history);
}

bool ModulationNode::isAnyConnectionHighlighted()
{
    for (int i = connections.size(); --i >= 0;)
        if (connections.getUnchecked (i)->isHighlighted())
            return true;

    return false;
}

void ModulationNode::setConnectionsHighlighted (bool shouldBeHighlighted)
{
    for (auto* c : getConnections())
        c->setHighlighted (shouldBeHighlighted);
}
