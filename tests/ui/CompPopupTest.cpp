// The floating popup. The window tests need an X display (CI runs them under
// xvfb-run); without one they are skipped.

#include "UITestSupport.h"

#include "core/AnyThreadBroadcaster.h"
#include "core/VexoHistory.h"
#include "ui/popup/CompPopup.h"

#include <atomic>
#include <thread>

namespace comp_popup_test
{

using namespace uitest;

namespace
{

// An unset DISPLAY falls back to an empty string, so unset and set-but-empty both count as having
// no display.
bool haveDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

// Asks for the instance without creating one, so cleaning up does not build a popup just to delete
// it. Deleting null does nothing, which lets a test call this when no popup exists.
void deletePopup()
{
    delete CompPopup::getInstanceWithoutCreating();
}

// Plays the editor window around a target. The popup finds this history and lock by way of its
// target, so a target placed inside a Host is enough to give the popup's content both.
struct Host : juce::Component,
              HistorySource,
              LockSource
{
    VexoHistory* getHistory() override { return &history; }
    juce::CriticalSection& getLock() override { return lock; }

    juce::CriticalSection lock;
    VexoHistory history;
};

struct Box : juce::Component
{
    Box (int w, int h) { setSize (w, h); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::orange); }
};

TEST (CompPopup, ClosingBeforeAnyPopupCreatesNone)
{
    deletePopup();
    CompPopup::closeAfter (0);
    CompPopup::closeAfter (300);
    EXPECT_EQ (CompPopup::getInstanceWithoutCreating(), nullptr);
}

TEST (CompPopup, WithoutTargetItHasNoHistoryAndTheDefaultLock)
{
    auto* popup = CompPopup::getInstance();
    EXPECT_EQ (CompPopup::getInstance(), popup) << "one instance";
    EXPECT_EQ (popup->getHistory(), nullptr);
    EXPECT_EQ (&popup->getLock(), &LockSource::getFallbackLock());
    EXPECT_FALSE (popup->isOnDesktop());
    deletePopup();
}

// Where a popup opens for a target in a 400 x 300 window at the screen's origin: below
// while it fits, above near the bottom, on the roomier side when neither fits, and
// moved in from the window's edges.
TEST (CompPopup, OpensBesideItsTargetInsideTheTargetsWindow)
{
    const juce::Rectangle<int> window (0, 0, 400, 300);

    struct Case
    {
        const char* name;
        juce::Rectangle<int> target;
        juce::Rectangle<int> expected;
    };

    // The popup is 100 x 72. In the first case the target's centre is x 125, so the popup starts
    // at 125 - 50 = 75, and at y 40 + 20 = 60. In the second, 270 + 72 = 342 passes the bottom
    // edge at 300, so it goes above, at 250 - 72 = 178. Centring gives x -40 in the third and 345
    // in the fourth, moved to 0 and 300. In the last there are 60 px above and 50 below; above
    // wins, and 60 - 72 = -12 is moved to 0.
    const Case cases[] = {
        { "below", { 100, 40, 50, 20 }, { 75, 60, 100, 72 } },
        { "above at the bottom", { 100, 250, 50, 20 }, { 75, 178, 100, 72 } },
        { "in from the left edge", { 0, 40, 20, 20 }, { 0, 60, 100, 72 } },
        { "in from the right edge", { 390, 40, 10, 20 }, { 300, 60, 100, 72 } },
        { "roomier side, moved in", { 100, 60, 50, 190 }, { 75, 0, 100, 72 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CompPopup::placeBeside (c.target, 100, 72, window), c.expected) << c.name;

    // Without a window, centred below whatever the screen holds.
    EXPECT_EQ (CompPopup::placeBeside ({ 100, 250, 50, 20 }, 100, 72, {}), juce::Rectangle<int> (75, 270, 100, 72));
}

/** A window with a 50 px wide target at x 100, and the popup. */
struct PopupWindowFixture : LookFixture
{
    void SetUp() override
    {
        // A skip in SetUp() keeps the test body from running, but googletest still calls
        // TearDown(). That is why TearDown() has to cope with no popup and with a target that was
        // not added to the window.
        if (! haveDisplay())
            GTEST_SKIP() << "no X display";

        window.setBounds (0, 0, 400, 300);
        window.addToDesktop (0);
        window.setVisible (true);
        target.setBounds (100, 40, 50, 20);
        window.addAndMakeVisible (target);
        popup = CompPopup::getInstance();
    }

    void TearDown() override
    {
        deletePopup();
        window.removeChildComponent (&target);
    }

    // Declared before the target, so it is destroyed after it.
    Host window;
    juce::Component target;
    CompPopup* popup = nullptr;
};

TEST_F (PopupWindowFixture, ShowsCentredUnderTheTargetAndFadesInTo07)
{
    // The popup takes ownership of the box, so the test does not delete it.
    popup->show (new Box (200, 30), &target);

    const auto targetOnScreen = target.getScreenBounds();
    // The box is 200 wide and the target 50, so centring puts the popup (200 - 50) / 2 = 75 px to
    // the left of the target. Both sides are screen positions, so the check holds wherever the
    // window really opened.
    EXPECT_EQ (popup->getX(), targetOnScreen.getX() - 75);
    EXPECT_EQ (popup->getY(), targetOnScreen.getBottom());
    EXPECT_EQ (popup->getWidth(), 200);
    EXPECT_TRUE (popup->isOnDesktop());
    EXPECT_TRUE (popup->isAlwaysOnTop());
    ASSERT_NE (popup->getPeer(), nullptr);
    EXPECT_NE (popup->getPeer()->getStyleFlags() & juce::ComponentPeer::windowIsTemporary, 0);

    // The fade runs on the message loop, so its end is polled for. The limit sits just under the
    // final value, and the exact value is compared afterwards with a tolerance.
    EXPECT_TRUE (runMessagesUntil ([&] { return popup->getAlpha() > 0.69f; }));
    EXPECT_NEAR (popup->getAlpha(), CompPopup::shownAlpha, 0.01);
    EXPECT_TRUE (popup->isVisible());

    // The content asks the popup, which answers for the target.
    EXPECT_EQ (HistorySource::findHistory (popup->getContent()), &window.history);
    EXPECT_EQ (&LockSource::findLock (popup->getContent()), &window.lock);
}

TEST_F (PopupWindowFixture, NewContentReplacesTheOldWithoutFadingFromZero)
{
    // A SafePointer turns null when its component is deleted, so the test can see the deletion
    // without touching freed memory.
    juce::Component::SafePointer<juce::Component> first (new Box (200, 30));
    popup->show (first.getComponent(), &target);
    runMessagesUntil ([&] { return popup->getAlpha() > 0.69f; });

    popup->show (new Box (100, 30), &target);
    EXPECT_EQ (first.getComponent(), nullptr) << "the old content is deleted";
    runMessages (50);
    // Had the new content restarted the fade from zero, the alpha would still be low this soon
    // after the swap.
    EXPECT_GT (popup->getAlpha(), 0.5f);
    // The new box is 100 wide, so the offset is now (100 - 50) / 2 = 25. The move is polled for
    // because it may come after show() has returned.
    EXPECT_TRUE (runMessagesUntil ([&] { return popup->getX() == target.getScreenX() - 25; }));
}

TEST_F (PopupWindowFixture, LeavingClosesAfterASecondUnlessTheMouseComesBack)
{
    popup->show (new Box (200, 30), &target);
    runMessagesUntil ([&] { return popup->getAlpha() > 0.69f; });

    const auto e = mouseEvent (*popup, { 5, 5 }, {});
    popup->mouseExit (e);
    EXPECT_EQ (popup->getTimerInterval(), CompPopup::closeAfterExitMilliseconds);
    popup->mouseEnter (e);
    EXPECT_FALSE (popup->isTimerRunning());
    // Longer than the closing delay, so a timer that mouseEnter() had failed to stop would have
    // closed the popup by now.
    runMessages (1200);
    EXPECT_TRUE (popup->isVisible());

    popup->mouseExit (e);
    runMessages (1100);
    // The delay has run out and the fade is heading for zero, but it may still be under way. Being
    // hidden is therefore waited for separately.
    EXPECT_EQ (popup->getTargetAlpha(), 0.0f);
    EXPECT_TRUE (runMessagesUntil ([&] { return ! popup->isVisible(); }));
    EXPECT_EQ (popup->getAlpha(), 0.0f);
}

TEST_F (PopupWindowFixture, FollowsTheTargetWhenItMoves)
{
    popup->show (new Box (200, 30), &target);
    runMessagesUntil ([&] { return popup->getAlpha() > 0.69f; });

    target.setTopLeftPosition (200, 40);
    // The target's position is read again in each poll, and the 75 px offset is the same as when
    // the popup opened.
    EXPECT_TRUE (runMessagesUntil ([&] { return popup->getX() == target.getScreenX() - 75; }));
}

TEST_F (PopupWindowFixture, AGoneTargetLeavesThePopupWithoutHistoryOrLock)
{
    auto doomed = std::make_unique<juce::Component>();
    doomed->setBounds (10, 10, 40, 20);
    window.addAndMakeVisible (*doomed);
    popup->show (new Box (100, 30), doomed.get());
    // The popup is still showing for this component. It has to notice the deletion by itself,
    // since nothing tells it to close or to change target.
    doomed.reset();

    EXPECT_EQ (popup->getTarget(), nullptr);
    EXPECT_EQ (popup->getHistory(), nullptr);
    EXPECT_EQ (&popup->getLock(), &LockSource::getFallbackLock());
    // With no content at all the popup must still accept a new target and move below it.
    popup->show (nullptr, &target);
    EXPECT_TRUE (runMessagesUntil ([&] { return popup->getY() == target.getScreenBounds().getBottom(); }));
}

// The popup's content reads the model as it paints, in a window of its own: while a
// host's thread holds the model (a restore), the popup shows the picture it had and
// paints its content again once the thread has done.
TEST_F (PopupWindowFixture, ItsContentPaintsNothingWhileAHostThreadHoldsTheModel)
{
    struct CountingBox : Box
    {
        using Box::Box;
        void paint (juce::Graphics& g) override { ++paints; Box::paint (g); }
        int paints = 0;
    };

    // The popup owns the box. This pointer stays valid for the counts below because the content is
    // not replaced in this test.
    auto* box = new CountingBox (60, 30);
    popup->show (box, &target);
    // Gives the popup the size of its content, so that pixel (30, 15) read below is in the middle
    // of the orange box.
    popup->setSize (60, 30);
    popup->createComponentSnapshot (popup->getLocalBounds());
    // The first snapshot is the starting point for the later counts and also gives the popup a
    // picture to keep.
    ASSERT_EQ (box->paints, 1);

    // Both flags are shared between the two threads: holding says that the lock is taken, release
    // lets the thread end.
    std::atomic<bool> holding { false }, release { false };
    std::thread host ([&] {
        const juce::ScopedLock restoring (AnyThreadUpdater::modelWiringLock());
        holding = true;

        while (! release)
            std::this_thread::yield();
    });

    // Without this wait the snapshot could be taken before the thread has the lock, and the test
    // would check nothing.
    while (! holding)
        std::this_thread::yield();

    // Asks for a fresh paint, so an unchanged count means that painting was held back and not that
    // nothing needed painting.
    box->repaint();
    // Must return without waiting for the lock. The thread lets go of it after release is set
    // further down, so a paint that waited here would hang the test.
    const auto during = popup->createComponentSnapshot (popup->getLocalBounds());
    // EXPECT and not ASSERT: leaving the test here would destroy a thread that has not been
    // joined, which ends the whole program.
    EXPECT_EQ (box->paints, 1) << "the popup painted its content while a host's thread was restoring the model it reads";
    EXPECT_EQ (during.getPixelAt (30, 15), juce::Colours::orange) << "the popup lost the picture it had";
    const int paintsWhileHeld = box->paints;

    release = true;
    // The lock is released as the thread's function ends, so after the join the next snapshot is
    // certain to find it free.
    host.join();
    popup->createComponentSnapshot (popup->getLocalBounds());
    EXPECT_GT (box->paints, paintsWhileHeld) << "the popup never painted its content again after the restore";
}

} // namespace

} // namespace comp_popup_test
