#pragma once

#include "core/ComponentServices.h"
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

/** Shows a curve node's menu without blocking; the choice goes to the owner's
    handleNodeMenuResult with the history above the clicked component, as long as the
    owner exists (the node may be gone by then: the handler gets null). */
template <typename Owner, typename Node>
void showNodeMenu (Owner& owner, Node& node, const juce::MouseEvent& event, juce::PopupMenu& menu)
{
    juce::WeakReference<Owner> self (&owner);
    juce::WeakReference<Node> weakNode (&node);
    juce::Component::SafePointer<juce::Component> component (event.eventComponent);

    menu.showMenuAsync ({}, [self, weakNode, component] (int result)
    {
        if (auto* o = self.get())
            o->handleNodeMenuResult (result, weakNode.get(), HistorySource::findHistory (component.getComponent()));
    });
}
