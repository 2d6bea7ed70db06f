#pragma once

#include "eq/EQScenes.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A small label naming the parent (master) of one EQ instance, "-" when it has none.
    A click offers the other instances of the process and "none"; an instance that
    depends on this one (through masters or side chains) is offered disabled, as making
    it the master would close a cycle. */
class ParentChooser : public juce::Label,
                      public juce::ChangeListener
{
public:
    explicit ParentChooser (EQScenes* instance);
    ~ParentChooser() override;

    enum MenuIds
    {
        noneId = 1,
        firstInstanceId = 2 // + the instance's position in the instance list
    };

    /** The master's name, or "-" (nothing once the instance is gone). */
    virtual void updateText();

    /** The other instances from the last to the first, then "none". */
    void buildMenu (juce::PopupMenu& menu);

    /** Sets the chosen master under the instance's lock; 0 and unknown ids do nothing. */
    void applyMenuResult (int result);

    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateText(); }
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::WeakReference<EQScenes> scenes;
};
