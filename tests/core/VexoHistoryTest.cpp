#include "core/VexoHistory.h"

#include <gtest/gtest.h>

#include <functional>

namespace vexo_history_test
{
namespace
{
/** Sets a number; can be told to fail its undo, and asks the history its stamp from
    inside perform and undo. */
struct SetNumber : juce::UndoableAction
{
    SetNumber (VexoHistory& h, int& t, int v, bool* failUndo = nullptr) : history (h), target (t), before (t), after (v), failing (failUndo) {}

    bool perform() override
    {
        target = after;
        seenInPerform = history.getStateStamp();
        return true;
    }

    bool undo() override
    {
        if (failing != nullptr && *failing)
            return false;

        target = before;
        seenInUndo = history.getStateStamp();
        return true;
    }

    int getSizeInUnits() override { return 10; }

    VexoHistory& history;
    int& target;
    int before, after;
    bool* failing;
    static inline VexoHistory::Stamp seenInPerform = 0, seenInUndo = 0;
};

struct Fixture
{
    VexoHistory::Stamp step (int value, const juce::String& name = {})
    {
        if (name.isNotEmpty())
            history.beginNewTransaction (name);

        EXPECT_TRUE (history.perform (new SetNumber (history, number, value, &failUndo)));
        return history.getStateStamp();
    }

    VexoHistory history;
    int number = 0;
    bool failUndo = false;
};
} // namespace

// The stamp names a point of the history: undo and redo come back to the stamps the
// state had there, a new edit (another transaction, or one more step of the same one)
// makes a stamp never seen, and a branch after undo is not the redo it replaced.
TEST (VexoHistory, StampsNameThePointsOfTheHistory)
{
    Fixture f;
    const auto start = f.history.getStateStamp();
    const auto a = f.step (1, "a");
    const auto b = f.step (2, "b");
    const auto b2 = f.step (3); // appended to "b"

    EXPECT_NE (a, start);
    EXPECT_NE (b, a);
    EXPECT_NE (b2, b) << "one more step of a transaction changes the state";

    ASSERT_TRUE (f.history.undo());
    EXPECT_EQ (f.number, 1);
    EXPECT_EQ (f.history.getStateStamp(), a);
    ASSERT_TRUE (f.history.undo());
    EXPECT_EQ (f.history.getStateStamp(), start);
    EXPECT_FALSE (f.history.undo());
    EXPECT_EQ (f.history.getStateStamp(), start);

    ASSERT_TRUE (f.history.redo());
    ASSERT_TRUE (f.history.redo());
    EXPECT_EQ (f.history.getStateStamp(), b2) << "redo brings the transaction's last state back";
    EXPECT_FALSE (f.history.redo());

    ASSERT_TRUE (f.history.undo());
    const auto c = f.step (7, "c");
    EXPECT_TRUE (c != a && c != b && c != b2 && c != start);
    ASSERT_TRUE (f.history.undo());
    EXPECT_EQ (f.history.getStateStamp(), a);
    ASSERT_TRUE (f.history.redo());
    EXPECT_EQ (f.history.getStateStamp(), c);

    // Clearing forgets the steps, not the state.
    f.history.clearHistory();
    EXPECT_EQ (f.history.getStateStamp(), c);
    const auto d = f.step (8, "d");
    ASSERT_TRUE (f.history.undo());
    EXPECT_EQ (f.history.getStateStamp(), c);
    EXPECT_NE (d, c);
}

// An object that asks from inside a step (a preset applied while its load is being
// recorded) learns the stamp the state has once the step is done.
TEST (VexoHistory, AStepAskingFromInsideSeesTheStampItBringsTheStateTo)
{
    Fixture f;
    const auto a = f.step (1, "a");
    const auto b = f.step (2, "b");
    EXPECT_EQ (SetNumber::seenInPerform, b);

    ASSERT_TRUE (f.history.undo());
    EXPECT_EQ (SetNumber::seenInUndo, a);
    ASSERT_TRUE (f.history.redo());
    EXPECT_EQ (SetNumber::seenInPerform, b);
}

// A step that fails to undo empties the base: no stamp known before names a state
// again. A transaction undone alone brings back the ones it had replaced.
TEST (VexoHistory, FailedUndoAndUndoOfTheCurrentTransactionKeepTheStampsTrue)
{
    {
        Fixture f;
        const auto start = f.history.getStateStamp();
        const auto a = f.step (1, "a");
        const auto b = f.step (2, "b");
        f.failUndo = true;
        EXPECT_TRUE (f.history.undo());
        EXPECT_FALSE (f.history.canUndo());
        const auto after = f.history.getStateStamp();
        EXPECT_TRUE (after != start && after != a && after != b);
    }

    {
        Fixture f;
        const auto a = f.step (1, "a");
        const auto b = f.step (2, "b");
        ASSERT_TRUE (f.history.undo());
        f.step (5, "c"); // "b" waits in the stash
        ASSERT_TRUE (f.history.undoCurrentTransactionOnly());
        EXPECT_EQ (f.history.getStateStamp(), a);
        ASSERT_TRUE (f.history.redo()) << "b is back";
        EXPECT_EQ (f.number, 2);
        EXPECT_EQ (f.history.getStateStamp(), b);
    }
}

// Past its size limit the base drops its oldest transactions; the stamps of the ones
// it keeps stay right, down to the oldest point it can undo to.
TEST (VexoHistory, StampsStayTrueWhileOldTransactionsAreDropped)
{
    Fixture f;
    std::vector<VexoHistory::Stamp> stamps;
    const int steps = VexoHistory::maxUnits / 10 + 2500;

    for (int i = 1; i <= steps; ++i)
        stamps.push_back (f.step (i, "step " + juce::String (i)));

    int undone = 0;

    while (f.history.undo())
    {
        ++undone;
        ASSERT_EQ (f.number, steps - undone);
        ASSERT_EQ (f.history.getStateStamp(), stamps[(size_t) (steps - undone - 1)]) << undone;
    }

    EXPECT_LT (undone, steps) << "the oldest were dropped";

    while (f.history.redo())
        --undone;

    EXPECT_EQ (f.history.getStateStamp(), stamps.back());
}
} // namespace vexo_history_test
