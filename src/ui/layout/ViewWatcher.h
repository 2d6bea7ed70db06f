#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Tells its owner whenever a component may have come into or gone out of view (it or
    a parent shown, hidden or re-parented). In view: every parent visible, the top one a
    visible, unminimised window or off the desktop (painted into images). Minimising
    tells no component, so an owner with a timer checks isInView at its ticks. */
class ViewWatcher : private juce::ComponentListener
{
public:
    /** Watches the component and calls onChange on the message thread at each event
        above. Once the component is deleted the watcher does nothing. */
    ViewWatcher (juce::Component& component, std::function<void()> onChange);
    ~ViewWatcher() override;

    /** Whether painting the component's top-level component draws the component, a
        minimised window counting as drawn. */
    static bool isShownInTree (const juce::Component& component);

    /** The same, a minimised window not counting. */
    static bool isInView (const juce::Component& component);

private:
    void componentVisibilityChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    void watchParents();
    void forgetParents();

    juce::Component::SafePointer<juce::Component> component;
    juce::Array<juce::Component*> parents; // each removed here when it is deleted
    std::function<void()> onChange;

    JUCE_DECLARE_NON_COPYABLE (ViewWatcher)
};
