#pragma once

#include "curves/Part.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The beat ruler under a breakpoint curve: full-height ticks one beat apart with
    their time in seconds, and finer, shorter ticks (each level a quarter of the
    spacing) down to 10 pixels apart. A left click offers the "snap" switch of the
    sequence. */
class TimeRulerGUI : public juce::Component,
                     public juce::ChangeListener
{
public:
    explicit TimeRulerGUI (Sequence* sequence);
    ~TimeRulerGUI() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    void buildMenu (juce::PopupMenu& menu);
    void applyMenuResult (int result);

    /** How the menu is shown: asynchronously by default; the callback gets the id. */
    std::function<void (juce::PopupMenu&, std::function<void (int)>)> presentMenu;

private:
    juce::WeakReference<Sequence> sequence;
};
