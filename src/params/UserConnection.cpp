/*
 * Readies a connection just made by hand, and searches a target's source lists for a source;
 * neither function keeps state.
 */
#include "params/UserConnection.h"
#include "params/ModulationList.h"

namespace userconnection
{
void started (ModulationConnection* connection, juce::Component* from)
{
    if (connection == nullptr)
        return;

    connection->getDepth().setValue (nullptr, {}, true, startingDepth);
    auto* target = connection->getTarget();

    // Target and source are tested separately, so a connection lacking one still gets its depth
    // and the other's step.
    if (auto* list = target != nullptr ? target->getModulationList() : nullptr)
        list->showTargetConnections (target);

    if (auto* source = connection->getSource(); source != nullptr && from != nullptr)
        source->activateFromComponent (from);
}

bool isOffered (ModulationTarget& target, ModulationSource* source)
{
    if (source == nullptr)
        return false;

    // The test itself decrements, so a list of 3 is tried at 2, 1, 0 and an empty one is skipped.
    for (auto* list : target.getSourceLists())
        for (int i = list->getNumSources(); --i >= 0;)
            if (list->getSource (i) == source)
                return true;

    return false;
}
} // namespace userconnection
