#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps an editor's keyboard focus where the user sees it. A component of the
    editor's window that would hold the focus without showing it (a button that Return
    would press, a chooser that the arrow keys would change) hands it on to the editor,
    where keys reach the commands alone; Tab moves between the editor's text fields and
    reaches nothing else. */
class FocusKeeper : private juce::FocusChangeListener
{
public:
    explicit FocusKeeper (juce::Component& editor);
    ~FocusKeeper() override;

    /** Whether the component shows that it holds the focus: a text field by its caret,
        a list item by its selection, which its keys move. */
    static bool showsFocus (juce::Component& component);

    /** Tab and shift-Tab focus the editor's next or previous text field and are used up
        either way; other keys are left to others. */
    bool keyPressed (const juce::KeyPress& key);

private:
    void globalFocusChanged (juce::Component* focused) override;

    juce::Component& editor;
};
