/*
 * Passes colour changes on to listeners and searches a dependency graph for a given object.
 */
#include "core/ColorableObject.h"

void SimpleColorableObject::setColour (const juce::Colour& newColour)
{
    // Stopping at an equal colour also ends the exchange when two objects listen to each other.
    if (newColour == colour)
        return;

    colour = newColour;
    sendChangeMessage();

    for (int i = colourListeners.size(); --i >= 0;)
        colourListeners.getUnchecked (i)->colourChanged (newColour);
}

bool DependecyNode::dependsOn (Dependency* other)
{
    juce::Array<Dependency*> visited;
    return reaches (other, visited);
}

bool DependecyNode::reaches (Dependency* other, juce::Array<Dependency*>& visited)
{
    // Marked before its dependencies are walked, so a cycle leading back here is not followed
    // again.
    visited.add (this);
    const auto deps = getDependencies();

    for (int i = deps.size(); --i >= 0;)
    {
        auto* d = deps.getUnchecked (i);

        // Compared before visited is consulted, so a node on a cycle is found to depend on itself.
        if (d == other)
            return true;

        if (d == nullptr || visited.contains (d))
            continue;

        if (auto* node = dynamic_cast<DependecyNode*> (d))
        {
            if (node->reaches (other, visited))
                return true;
        }
        else
        {
            visited.add (d);

            if (d->dependsOn (other))
                return true;
        }
    }

    return false;
}
