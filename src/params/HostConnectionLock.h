#pragma once

#include <juce_core/juce_core.h>

/** Guards every parameter's list of host connections: a host may prepare the plug-in on
    its own thread, which rewires the host connections, while the message thread walks a
    list to pass a written value on. A leaf lock: nothing else is taken while it is held,
    and the walk calls out only after copying the list. */
juce::CriticalSection& hostConnectionLock();
