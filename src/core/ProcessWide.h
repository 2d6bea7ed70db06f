#pragma once

/** A process-wide object made on first use and never destroyed: the program's own
    threads (the builder, the fft workers, a message thread of the plug-in's own) may
    still take it while a host's exit() destroys the statics, with instances alive.
    Each call makes a new object: it initialises one function-local static reference,

        static auto& lock = makeProcessWide<juce::CriticalSection>();
*/
template <typename Object>
Object& makeProcessWide()
{
    return *new Object();
}
