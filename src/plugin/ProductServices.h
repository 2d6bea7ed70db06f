#pragma once

#include <juce_core/juce_core.h>

/** What the shipped program plugs into the model where it builds a product: the native
    chooser behind "save as" (and so behind dragging a preset out), and the icon lookup
    of the element factories. Tests leave these alone and register their own. */
struct ProductServices
{
    /** Registers the services once; later calls do nothing. */
    static void install();

    /** The icon ids of the program's icon sheet; the GUI toolkit gives them when it
        loads the sheet. Until then no factory has an icon of its own ("fx"). */
    static void setIconIds (const juce::StringArray& ids);
    static bool hasIcon (const juce::String& id);
};
