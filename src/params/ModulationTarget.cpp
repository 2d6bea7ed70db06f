#include "params/ModulationTarget.h"
#include "params/ModulationConnection.h"

ModulationTarget::ModulationTarget()
{
    targetNode = true;
}

ModulationTarget::~ModulationTarget() = default;

void ModulationTarget::toXml (juce::XmlElement& element, int flags)
{
    auto* modulations = element.createNewChildElement ("modulations");

    for (int i = connections.size(); --i >= 0;)
        if (auto* connectionXml = connections.getUnchecked (i)->createXml (flags))
            modulations->addChildElement (connectionXml);
}

void ModulationTarget::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    auto* modulations = element.getChildByName ("modulations");

    if (modulations == nullptr)
        return;

    storedModulations = std::make_unique<juce::XmlElement> (*modulations);
    resolveModulations (flags, history);
}

void ModulationTarget::resolveModulations (int, VexoHistory*)
{
    // Nothing resolves without the product's modulation list and its sources.
    if (storedModulations == nullptr || modulationList == nullptr)
        return;
}

void ModulationTarget::addModulationMenu (juce::PopupMenu&, int)
{
}

bool ModulationTarget::handleModulationMenu (int, juce::Component*, int)
{
    return false;
}
