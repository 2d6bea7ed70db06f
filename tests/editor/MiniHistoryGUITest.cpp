#include "../ui/UITestSupport.h"

#include "editor/MiniHistoryGUI.h"
#include "params/SimpleParameter.h"

using namespace uitest;

namespace
{
struct StripFixture : LookFixture
{
    StripFixture()
    {
        host.addAndMakeVisible (strip);
        EditorDialogs::setAsker ([this] (const juce::String& title, const juce::String&, std::function<void (bool)> answer)
        {
            questions.add (title);
            answer (answerYes);
        });
    }

    ~StripFixture() override { EditorDialogs::setAsker (nullptr); }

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

    expect ({ "undo: ", false, "redo: ", false });
    EXPECT_EQ (strip.getUndoButton().getComponentID(), "UndoButton");
    EXPECT_EQ (strip.getRedoButton().getComponentID(), "RedoButton");

    step ("add band", 3.0);
    expect ({ "undo: add band", true, "redo: ", false });

    click (strip.getUndoButton(), { 2, 2 });
    host.history.dispatchPendingMessages();
    EXPECT_DOUBLE_EQ (gain.getValue(), 0.0);
    expect ({ "undo: ", false, "redo: add band", true });

    // Command 200 acts as the undo button does, 201 as redo; the window's 9 is not the strip's.
    EXPECT_TRUE (perform (201));
    EXPECT_TRUE (runMessagesUntil ([&] { return gain.getValue() == 3.0; }));
    EXPECT_TRUE (perform (200));
    EXPECT_TRUE (runMessagesUntil ([&] { return gain.getValue() == 0.0; }));
    EXPECT_FALSE (perform (9));
}

TEST_F (StripFixture, ClearHappensOnlyAfterTheQuestionIsConfirmed)
{
    step ("edit", 1.0);

    answerYes = false;
    strip.getClearButton().triggerClick();
    runMessagesUntil ([&] { return ! questions.isEmpty(); });
    EXPECT_EQ (questions, juce::StringArray ("clear history"));
    EXPECT_TRUE (host.history.canUndo());

    answerYes = true;
    strip.buttonClicked (&strip.getClearButton());
    EXPECT_FALSE (host.history.canUndo());
}

TEST_F (StripFixture, LaysOutUprightOrSideBySide)
{
    strip.setSize (40, 80);
    EXPECT_EQ (strip.getRedoButton().getBounds(), juce::Rectangle<int> (0, 0, 40, 40));
    EXPECT_EQ (strip.getUndoButton().getBounds(), juce::Rectangle<int> (0, 40, 40, 40));

    strip.setSize (100, 28);
    EXPECT_EQ (strip.getUndoButton().getBounds(), juce::Rectangle<int> (0, 0, 50, 28));
    EXPECT_EQ (strip.getRedoButton().getBounds(), juce::Rectangle<int> (50, 0, 50, 28));
}
