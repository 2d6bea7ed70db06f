#pragma once

#include "core/MakerHook.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Where the editors of one kind of modulation source come from: the editor layer
    registers a maker for the full editor panel and one for the source's row in its
    list. Until one is registered, make answers null. */
template <typename Source>
struct SourceEditorHooks
{
    static MakerHook<juce::Component, Source>& editor()
    {
        static MakerHook<juce::Component, Source> hook;
        return hook;
    }

    static MakerHook<juce::Component, Source>& row()
    {
        static MakerHook<juce::Component, Source> hook;
        return hook;
    }
};
