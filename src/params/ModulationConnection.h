#pragma once

#include <juce_core/juce_core.h>

/** A link from a modulation source to a modulation target.

    The target parameter tells the connections registered with it (the host-automation
    connections) after every value change, and writes every connection it holds into
    its "modulations" element.
*/
class ModulationConnection
{
public:
    virtual ~ModulationConnection() = default;

    /** Called by the target parameter after each value change; nothing by default. */
    virtual void targetValueChanged() {}

    /** The connection's element ("modulationconnection"); the caller owns it. */
    virtual juce::XmlElement* createXml (int flags) = 0;
};
