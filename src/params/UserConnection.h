#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ModulationConnection;
class ModulationSource;
class ModulationTarget;

/** What follows a connection the user made from a control (its menu, a drop, the MIDI
    learn popup), and which sources a control offers. */
namespace userconnection
{
/** The depth such a connection starts from: a quarter of the target's unit, so an LFO
    on a bell's gain swings it by about 4 dB rather than 15, and on its frequency by
    a quarter of the axis rather than all of it. */
constexpr double startingDepth = 0.25;

/** The connection takes the starting depth, the connection list shows the target's
    connections, and the source becomes the active context editor above the component
    (the window then shows the source's editor and the connection's row). */
void started (ModulationConnection* connection, juce::Component* from);

/** Whether the target's own source lists hold the source: what its menu offers is
    what may be dropped on its control. */
bool isOffered (ModulationTarget& target, ModulationSource* source);
} // namespace userconnection
