#include "params/ModulationNode.h"

ModulationNode::~ModulationNode() = default;

juce::String ModulationNode::getName()
{
    if (auto* source = nameSource.get())
        return source->getName();

    return SimpleNamableObject::getName();
}
