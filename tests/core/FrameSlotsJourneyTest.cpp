// Views that follow a model at their window's frames, paced to the frame slots: the views
// of one window move on the same frame of a slot, also when the change messages of one
// model change reach them on either side of a frame. Needs a display.

#include "core/FrameUpdater.h"
#include "support/AssembledEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace frame_slots_journey_test
{
namespace
{
juce::int64 slotNow()
{
    return FrameUpdater::slotAt (juce::Time::getMillisecondCounterHiRes());
}

/** Runs the message loop, a message a turn counted in turn, until the condition holds
    (or ten seconds have passed: a window that shows no frames). */
template <typename Condition>
bool runTurnsUntil (int& turn, Condition condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;

    while (! condition() && juce::Time::getMillisecondCounter() < end)
    {
        ++turn;
        juce::dispatchNextMessageOnSystemQueue (false);
    }

    return condition();
}

/** When something ran: the turn of the message loop (one message each) and the slot. */
struct Moment
{
    int turn;
    juce::int64 slot;
};

/** A window on the display with two views, each following its changes with a frame
    updater that notes when it ran; when the window's frames began. */
struct SlotWindow
{
    struct View : juce::Component
    {
        explicit View (SlotWindow& w) : window (w) {}

        SlotWindow& window;
        std::vector<Moment> updates;
        FrameUpdater changes { *this, [this] { updates.push_back ({ window.turn, slotNow() }); } };
    };

    SlotWindow()
    {
        window.addAndMakeVisible (first);
        window.addAndMakeVisible (second);
        window.setBounds (100, 100, 200, 100);
        first.setBounds (0, 0, 100, 100);
        second.setBounds (100, 0, 100, 100);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
    }

    ~SlotWindow() { window.removeFromDesktop(); }

    template <typename Condition>
    bool runUntil (Condition condition) { return runTurnsUntil (turn, condition); }

    juce::Component window;
    int turn = 0;
    std::vector<Moment> frames;
    const juce::VBlankAttachment frameClock { &window, [this] { frames.push_back ({ turn, slotNow() }); } };
    View first { *this }, second { *this };
};
} // namespace

// One view changes, and follows at a frame; a second view's change message comes right
// after that frame: while no mouse button is held, the second view waits for the next
// slot, where the window's next frame within the same slot would draw the window a second
// time in the slot for it alone.
TEST (FrameSlotsJourney, AViewChangedAfterTheFrameItsWindowMovedInWaitsForTheNextSlot)
{
    ORBALINDE_NEEDS_DISPLAY();
    ASSERT_FALSE (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());

    SlotWindow w;
    ASSERT_TRUE (w.runUntil ([&] { return w.frames.size() >= 2; })) << "the window showed no frames";
    int seen = 0;

    // A frame of the same slot after the one the first view moved in comes almost every
    // time (frames come about three times a slot); a loaded machine may skip it.
    for (int attempt = 0; attempt < 40 && seen < 3; ++attempt)
    {
        const auto firstUpdates = w.first.updates.size();
        w.first.changes.trigger();
        ASSERT_TRUE (w.runUntil ([&] { return w.first.updates.size() > firstUpdates; })) << "the first view never followed its change";
        const auto moved = w.first.updates.back();

        // The second view's change comes in the turn after the frame.
        const auto secondUpdates = w.second.updates.size();
        w.second.changes.trigger();
        ASSERT_TRUE (w.runUntil ([&] { return w.frames.back().turn > moved.turn; })) << "the window showed no more frames";
        seen += w.frames.back().slot == moved.slot ? 1 : 0;

        ASSERT_TRUE (w.runUntil ([&] { return w.second.updates.size() > secondUpdates; })) << "the second view never followed its change";
        EXPECT_GT (w.second.updates.back().slot, moved.slot)
            << "a view changed after the frame its window moved the other view in followed in the same "
            << FrameUpdater::pacePeriodMs << " ms slot: the window drew twice in the slot for one change of the model";
    }

    if (seen == 0)
        GTEST_SKIP() << "the window showed no second frame within a slot";
}

namespace
{
/** A window on the display with two views that follow their changes with frame updaters,
    and a hold between them: the two views' frame callbacks are attached to the window one
    on either side of the hold's, so whichever way the framework calls a frame's
    callbacks, one view's runs before the hold and the other's after it. At every frame
    the hold keeps the thread until the slot it began in has ended, as an update at
    length or a busy machine may: every frame runs across the end of a slot. */
struct HeldFrameWindow
{
    HeldFrameWindow()
    {
        window.setBounds (100, 100, 200, 100);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        first.setBounds (0, 0, 100, 100);
        second.setBounds (100, 0, 100, 100);
        window.addAndMakeVisible (first);
        hold = std::make_unique<juce::VBlankAttachment> (&window, [this]
        {
            ++frames;

            for (const auto began = slotNow(); slotNow() == began;)
                juce::Thread::sleep (1);
        });
        window.addAndMakeVisible (second);
    }

    ~HeldFrameWindow()
    {
        hold.reset();
        window.removeFromDesktop();
    }

    template <typename Condition>
    bool runUntil (Condition condition) { return runTurnsUntil (turn, condition); }

    struct View : juce::Component
    {
        explicit View (HeldFrameWindow& w) : window (w) {}

        HeldFrameWindow& window;
        std::vector<int> turns;
        FrameUpdater changes { *this, [this] { turns.push_back (window.turn); } };
    };

    juce::Component window;
    int turn = 0, frames = 0;
    View first { *this }, second { *this };
    std::unique_ptr<juce::VBlankAttachment> hold;
};
} // namespace

// Two views of one window change together (one change of the model that both show) and a
// slot ends while the window's frame runs their callbacks: they follow at the same frame,
// as the frame's first callback counted it, and the window draws them together.
TEST (FrameSlotsJourney, ViewsChangedTogetherFollowAtOneFrameWhenTheSlotEndsWhileItRuns)
{
    ORBALINDE_NEEDS_DISPLAY();
    ASSERT_FALSE (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());

    HeldFrameWindow w;
    ASSERT_TRUE (w.runUntil ([&] { return w.frames >= 2; })) << "the window showed no frames";

    for (int change = 0; change < 3; ++change)
    {
        const auto firstUpdates = w.first.turns.size(), secondUpdates = w.second.turns.size();
        w.first.changes.trigger();
        w.second.changes.trigger();

        ASSERT_TRUE (w.runUntil ([&] { return w.first.turns.size() > firstUpdates && w.second.turns.size() > secondUpdates; }))
            << "a view never followed its change: " << w.first.turns.size() - firstUpdates << " and "
            << w.second.turns.size() - secondUpdates << " updates over " << w.frames << " frames";
        EXPECT_EQ (w.first.turns.back(), w.second.turns.back())
            << "two views changed together followed at different frames: the window drew one a slot after the other";
    }
}
} // namespace frame_slots_journey_test
