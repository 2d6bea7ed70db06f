// The parameter popup lives in the floating popup window: these tests need an X
// display (scripts/display-tests.sh runs them under xvfb-run); without one they skip.

#include "UITestSupport.h"

#include "params/SimpleParameter.h"
#include "ui/params/ParameterPopup.h"
#include "ui/popup/CompPopup.h"

namespace parameter_popup_test
{

using namespace uitest;

namespace
{
/** A window whose parameter group lets sliders open their popup. */
struct PopupHost : EditHost,
                   ParameterGroup
{
    bool showParameterReadouts() override { return true; }
};

struct ParameterPopupWindow : LookFixture
{
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, but TearDown still runs, so that has
        // to cope with a null slider and no popup window.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no X display";

        gain.setIconName ("gear");
        host.setBounds (0, 0, 300, 200);
        host.addToDesktop (0);
        host.setVisible (true);
        slider = std::make_unique<ParameterSlider> (&gain, "level", false);
        host.addAndMakeVisible (*slider);
        slider->setBounds (50, 50, 60, 24);
        ASSERT_TRUE (slider->hasIcon());
    }

    void TearDown() override
    {
        // The slider goes first, while the host and the gain it uses are alive. The popup window
        // is a shared instance that would outlive the fixture, holding a slider on its gain, so it
        // is deleted here; if none was made, the pointer is null and delete does nothing.
        slider.reset();
        delete CompPopup::getInstanceWithoutCreating();
    }

    void wheel (float deltaY)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        slider->mouseWheelMove (mouseEvent (*slider, { 10, 10 }, {}), details);
    }

    ParameterPopup* shown() const
    {
        // Looks without creating, so asking does not itself make a window. Null means no window,
        // or one with other content.
        auto* popup = CompPopup::getInstanceWithoutCreating();
        return popup != nullptr ? dynamic_cast<ParameterPopup*> (popup->getContent()) : nullptr;
    }

    PopupHost host;
    SimpleParameter gain { "gain", 0.0, 10.0, 5.0 };
    // Held by pointer so that a test can destroy the anchor while the host, the parameter and the
    // popup live on.
    std::unique_ptr<ParameterSlider> slider;
};
} // namespace

TEST_F (ParameterPopupWindow, WheelOpensOnePopupThatEditsIntoTheAnchorsHistory)
{
    wheel (1.0f);
    auto* first = shown();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getSlider().getMainParameter(), &gain);
    EXPECT_EQ (first->getHeight(), 48);

    wheel (1.0f);
    EXPECT_EQ (shown(), first) << "the same parameter keeps its popup";
    EXPECT_EQ (first->getHistory(), &host.history);
    EXPECT_EQ (&first->getLock(), &host.lock);

    // The popup's own slider records into the anchor's history.
    auto& inner = first->getSlider();
    // Command is held only at the release, and that is enough for the reset: gain returns to 5.0,
    // its last constructor argument.
    inner.mouseDown (mouseEvent (inner, { 10, 10 }, juce::ModifierKeys::leftButtonModifier));
    inner.mouseUp (mouseEvent (inner, { 10, 10 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier)));
    EXPECT_DOUBLE_EQ (gain.getValue(), 5.0);
    EXPECT_EQ (host.undoSteps().size(), 2); // the wheel's step and the reset
}

TEST_F (ParameterPopupWindow, DoubleClickStartsTypingAndKeepsThePopupOpen)
{
    slider->mouseDoubleClick (mouseEvent (*slider, { 10, 10 }, juce::ModifierKeys::leftButtonModifier));
    auto* popup = shown();
    ASSERT_NE (popup, nullptr);
    EXPECT_TRUE (popup->getSlider().isBeingEdited());

    runMessages (1300);
    // Comparing with the first pointer asks for the same popup, not just for some popup.
    EXPECT_EQ (shown(), popup);
}

TEST_F (ParameterPopupWindow, APopupWhoseAnchorDiesClosesInsteadOfEditingBlind)
{
    wheel (1.0f);
    auto* popup = shown();
    ASSERT_NE (popup, nullptr);

    slider.reset();
    // The popup object outlives its anchor for a while, so it must answer at once with no history
    // and as disabled; the closing itself comes later, through messages.
    EXPECT_EQ (popup->getHistory(), nullptr);
    EXPECT_FALSE (popup->isEnabled());
    auto* window = CompPopup::getInstanceWithoutCreating();
    EXPECT_TRUE (runMessagesUntil ([&] { return window->getTargetAlpha() == 0.0f; })) << "it fades out";
}

} // namespace parameter_popup_test
