/*
 * Exercises an undo, redo and clear strip on a host's history. The fixture records named gain
 * changes as undo steps and answers the confirmation question itself, noting each title asked.
 * Button states follow the history's change messages, so the tests dispatch or pump messages
 * before they read a result that arrives that way.
 */
#include "../ui/UITestSupport.h"

#include "editor/MiniHistoryGUI.h"
#include "params/SimpleParameter.h"

namespace mini_history_gui_test
{

using namespace uitest;

namespace
{
struct StripFixture : LookFixture
{
    StripFixture()
    {
        host.addAndMakeVisible (strip);
        // The asker answers before it returns, so no dialog opens and a test picks the outcome
        // beforehand through answerYes.
        EditorDialogs::setAsker ([this] (const juce::String& title, const juce::String&, std::function<void (bool)> answer)
        {
            questions.add (title);
            answer (answerYes);
        });
    }

    // The asker captures this fixture and is set globally, so it has to go before the fixture
    // does.
    ~StripFixture() override { EditorDialogs::setAsker (nullptr); }

    // Makes one undo step per call, because each starts a new transaction. setValue gets no
    // history; the step is recorded by recordChange, between whose call and beginChange the value
    // must change.
    void step (const juce::String& name, double value)
    {
        host.history.beginNewTransaction (name);
        gain.beginChange();
        gain.setValue (nullptr, {}, true, value);
        gain.recordChange (&host.history, {});
        host.history.dispatchPendingMessages();
    }

    bool perform (int id)
    {
        juce::ApplicationCommandTarget::InvocationInfo info (id);
        return strip.perform (info);
    }

    EditHost host;
    // Takes the address of the host's history, so it is declared after host and destroyed before
    // it.
    MiniHistoryGUI strip { &host.history };
    SimpleParameter gain { "gain", 0.0, 10.0, 0.0 };
    juce::StringArray questions;
    bool answerYes = false;
};
} // namespace

TEST_F (StripFixture, ButtonsNameTheStepTheyActOnAndAreEnabledOnlyWithOne)
{
    struct State { const char* undoText; bool canUndo; const char* redoText; bool canRedo; };
    const auto expect = [&] (const State& s)
    {
        EXPECT_EQ (strip.getUndoButton().getTooltip(), s.undoText);
        EXPECT_EQ (strip.getUndoButton().getButtonText(), s.undoText);
        EXPECT_EQ (strip.getUndoButton().isEnabled(), s.canUndo);
        EXPECT_EQ (strip.getRedoButton().getTooltip(), s.redoText);
        EXPECT_EQ (strip.getRedoButton().isEnabled(), s.canRedo);
    };

    expect ({ "nothing to undo", false, "nothing to redo", false });
    EXPECT_EQ (strip.getUndoButton().getComponentID(), "UndoButton");
    EXPECT_EQ (strip.getRedoButton().getComponentID(), "RedoButton");

    step ("add band", 3.0);
    expect ({ "undo: add band", true, "nothing to redo", false });

    click (strip.getUndoButton(), { 2, 2 });
    // Delivers the history's change message at once, so the buttons are up to date for the checks
    // below.
    host.history.dispatchPendingMessages();
    EXPECT_DOUBLE_EQ (gain.getValue(), 0.0);
    expect ({ "nothing to undo", false, "redo: add band", true });

    // Command 200 acts as the undo button does, 201 as redo; the window's 9 is not the strip's.
    EXPECT_TRUE (perform (201));
    EXPECT_TRUE (runMessagesUntil ([&] { return gain.getValue() == 3.0; }));
    EXPECT_TRUE (perform (200));
    EXPECT_TRUE (runMessagesUntil ([&] { return gain.getValue() == 0.0; }));
    // False leaves the command for another target to handle.
    EXPECT_FALSE (perform (9));
}

TEST_F (StripFixture, ClearHappensOnlyAfterTheQuestionIsConfirmed)
{
    step ("edit", 1.0);

    answerYes = false;
    strip.getClearButton().triggerClick();
    // triggerClick only posts the click, so the question comes once messages run.
    runMessagesUntil ([&] { return ! questions.isEmpty(); });
    EXPECT_EQ (questions, juce::StringArray ("clear history"));
    EXPECT_TRUE (host.history.canUndo());

    answerYes = true;
    // Called directly, the handler and the asker finish before the next line, with nothing to wait
    // for.
    strip.buttonClicked (&strip.getClearButton());
    EXPECT_FALSE (host.history.canUndo());
}

// Every button has a cell of its own ("clear" at the far end), so the history can be
// cleared from the window.
TEST_F (StripFixture, LaysOutUprightOrSideBySideWithACellForClear)
{
    struct Case { int w, h; juce::Rectangle<int> redo, undo, clear; };
    // At 100 wide, undo and redo get 100 / 3 = 33 each and clear takes the remaining 34. At 368,
    // clear takes 56 and the others share 312, 156 each.
    const Case cases[] = {
        { 40, 80, { 0, 0, 40, 30 }, { 0, 30, 40, 30 }, { 0, 60, 40, 20 } },     // upright
        { 100, 28, { 33, 0, 33, 28 }, { 0, 0, 33, 28 }, { 66, 0, 34, 28 } },    // a third for clear
        { 368, 28, { 156, 0, 156, 28 }, { 0, 0, 156, 28 }, { 312, 0, 56, 28 } }, // the toolbar's strip
    };

    for (const auto& c : cases)
    {
        strip.setSize (c.w, c.h);
        EXPECT_EQ (strip.getRedoButton().getBounds(), c.redo) << c.w << "x" << c.h;
        EXPECT_EQ (strip.getUndoButton().getBounds(), c.undo) << c.w << "x" << c.h;
        EXPECT_EQ (strip.getClearButton().getBounds(), c.clear) << c.w << "x" << c.h;
        EXPECT_TRUE (strip.getClearButton().isVisible());
    }
}

} // namespace mini_history_gui_test
