// The synthesised input of the assembled editor arrives as a user's would, however slowly
// the editor handles it.

#include "support/AssembledEditor.h"

#include "editor/VexoFrameGUI.h"

#include <gtest/gtest.h>

namespace assembled_editor_test
{

namespace
{
/** A control whose press takes a while to handle (as a repaint under a sanitizer at
    load does), and that tells how its releases came. */
struct SlowToPress : juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { juce::Thread::sleep (400); }

    void mouseUp (const juce::MouseEvent& e) override
    {
        ++releases;
        heldOrDragged = e.mouseWasDraggedSinceMouseDown();
    }

    int releases = 0;
    bool heldOrDragged = true;
};
} // namespace

// JUCE takes a press held 300 ms as a long press or drag, and controls answer that
// otherwise than a click (a command-click on a channel switch does): a click stays a
// click however long its press took to handle.
TEST (AssembledEditor, AClickIsAClickHoweverLongItsPressTakesToHandle)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    SlowToPress control;
    app.getEditor().addAndMakeVisible (control);
    control.setBounds (10, 10, 40, 20);
    control.toFront (false);

    app.click (control);
    EXPECT_EQ (control.releases, 1);
    EXPECT_FALSE (control.heldOrDragged);

    app.click (control, {}, juce::ModifierKeys (AssembledEditor::left).withFlags (juce::ModifierKeys::commandModifier));
    EXPECT_EQ (control.releases, 2);
    EXPECT_FALSE (control.heldOrDragged);

    app.getEditor().removeChildComponent (&control);
}

} // namespace assembled_editor_test
