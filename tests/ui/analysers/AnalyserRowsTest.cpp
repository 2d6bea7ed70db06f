// The settings row and the channel-switch rows.

#include "AnalyserViewTestSupport.h"

#include "ui/analysers/AnalyserSetupGUI.h"
#include "ui/analysers/ChannelSwitcherGUI.h"

namespace analyser_rows_test
{

using namespace anviewtest;
using namespace uitest;

namespace
{
// Compares at the coordinates of a, so both images should have the same size. Parts of b beyond a
// are not looked at, and where b is smaller JUCE reads transparent pixels.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return differing;
}

/** The settings row with its settings, counting the settings' change messages. */
struct SetupRow : LookFixture,
                  juce::ChangeListener
{
    // The row already exists here, built over the settings by its initialiser. Joining the host
    // gives its controls an undo history.
    SetupRow()
    {
        settings->addChangeListener (this);
        host.addAndMakeVisible (row);
    }

    // A test may have deleted the settings, so the pointer is checked. Otherwise the fixture has
    // to leave the listener list before the settings are destroyed with the other members.
    ~SetupRow() override
    {
        if (settings != nullptr)
            settings->removeChangeListener (this);
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }

    /** The parameter of the row's control at a child index. */
    Parameter* parameterAt (int index)
    {
        // Gives null for an index past the last child as well as for a child that is no
        // ParameterSlider, so callers check the result before using it.
        auto* slider = dynamic_cast<ParameterSlider*> (row.getChildComponent (index));
        return slider != nullptr ? slider->getMainParameter() : nullptr;
    }

    /** A press, a drag and a release on a control, each also seen by the row as JUCE
        hands it the events of its children. */
    void dragOn (juce::Component& control)
    {
        const auto centre = control.getLocalBounds().getCentre().toFloat();
        const auto button = juce::ModifierKeys::leftButtonModifier;
        // Builds an event at p in the control's coordinates, with the press at the centre. It
        // counts as dragged as soon as p differs from the centre, which is false for the press and
        // true for the two later steps.
        const auto at = [&] (juce::Point<float> p, juce::ModifierKeys m)
        {
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, m,
                                     juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &control,
                                     &control, now, centre, now, 1, p != centre);
        };

        for (auto step : { 0, 1, 2 })
        {
            // The press is at the centre, and both the drag and the release are 10 pixels above
            // it. The release adds no movement of its own.
            const auto p = centre.translated (0.0f, step == 0 ? 0.0f : -10.0f);
            const auto e = at (p, button);

            if (step == 0)
            {
                control.mouseDown (e);
                // The control gets the event first and the row second. Converting the event
                // changes its position and its component but keeps the original one, which tells
                // the row where the gesture began.
                row.mouseDown (e.getEventRelativeTo (&row));
            }
            else if (step == 1)
            {
                control.mouseDrag (e);
                row.mouseDrag (e.getEventRelativeTo (&row));
            }
            else
            {
                control.mouseUp (e);
                // By now the control has ended its gesture, so the row reacts to a value that is
                // already final.
                row.mouseUp (e.getEventRelativeTo (&row));
            }
        }
    }

    EditHost host;
    std::unique_ptr<AnalyserSettings> settings = std::make_unique<AnalyserSettings>();
    // Declared after the settings, so that it is built from a valid pointer and destroyed before
    // them.
    AnalyserSetupGUI row { settings.get() };
    int changes = 0;
};
} // namespace

TEST_F (SetupRow, SevenControlsInTheirOrderOneCellEachTheLastTakingTheRest)
{
    const juce::StringArray order { "range", "center", "slope", "smooth", "release", "refreshRate", "order" };

    struct Case
    {
        int w, h, cell, lastX, lastW;
    };

    // A cell is a seventh of the width, rounded down. 168 / 7 is exactly 24, while 100 / 7 gives
    // 14, so six cells end at 84 and the last control gets the remaining 16.
    for (const auto& c : { Case { 168, 24, 24, 144, 24 }, Case { 100, 20, 14, 84, 16 } })
    {
        row.setSize (c.w, c.h);
        ASSERT_EQ (row.getNumChildComponents(), 7);

        for (int i = 0; i < 7; ++i)
        {
            ASSERT_NE (parameterAt (i), nullptr);
            EXPECT_EQ (parameterAt (i)->getName(), order[i]);
            const auto bounds = row.getChildComponent (i)->getBounds();
            const auto expected = i < 6 ? juce::Rectangle<int> (i * c.cell, 0, c.cell, c.h)
                                        : juce::Rectangle<int> (c.lastX, 0, c.lastW, c.h);
            EXPECT_EQ (bounds, expected) << c.w << "x" << c.h << " " << order[i];
        }
    }

    // Taller than wide: the controls stack and none overlaps another.
    row.setSize (24, 168);

    // Compares each pair once, 21 in all, because j starts after i.
    for (int i = 0; i < 7; ++i)
        for (int j = i + 1; j < 7; ++j)
            EXPECT_FALSE (row.getChildComponent (i)->getBounds().intersects (row.getChildComponent (j)->getBounds()));
}

TEST_F (SetupRow, TheOrderControlAlwaysShowsItsValue)
{
    row.setSize (168, 24);
    EXPECT_EQ (settings->order.getText(), "16384");

    // The order control paints the value text, whatever the value, and nothing else.
    auto& order = row.getOrderSlider();
    writeForReview (snapshot (row).rescaled (168 * 4, 24 * 4), "orbalinde-setup-row");
    juce::Array<juce::Image> shown;

    // The value is an exponent of two and the text shows the power: 2^14 is 16384 and 2^15 is
    // 32768.
    for (auto [value, text] : { std::pair<double, const char*> { 14.0, "16384" }, { 15.0, "32768" } })
    {
        settings->order.setValue (nullptr, {}, true, value);
        runMessages (10);
        // A plain slider on the same parameter with the expected text as a fixed caption serves as
        // the reference picture. It takes the size of the real control so that the pixels can be
        // compared one by one.
        ToolbarSlider captioned (&settings->order, text, false);
        captioned.setBounds (order.getBounds());
        shown.add (snapshot (order));
        EXPECT_EQ (differingPixels (shown.getLast(), snapshot (captioned)), 0) << text;
    }

    // Without this, a control that painted the same picture for both values could go unnoticed.
    EXPECT_GT (differingPixels (shown[0], shown[1]), 0) << "the text follows the value";
}

TEST_F (SetupRow, FinishingAGestureOnReleaseMarksTheSettingsChangedOnce)
{
    row.setSize (168, 24);
    // Messages left over from setting up are delivered and the counter is cleared, so that the
    // count below belongs to the gesture alone.
    settings->dispatchPendingMessages();
    changes = 0;

    auto& release = row.getReleaseSlider();
    const double before = settings->release.getValue();
    dragOn (release);
    settings->dispatchPendingMessages();

    EXPECT_NE (settings->release.getValue(), before) << "the drag moved the release";
    EXPECT_TRUE (settings->hasChanged());
    // The drag changes the value on the way, but the settings are to be reported as changed once,
    // at the end of the gesture.
    EXPECT_EQ (changes, 1);
    // The press, drag and release together form a single undo step.
    EXPECT_EQ (host.undoSteps().size(), 1);

    // Drags on other controls and clicks beside the controls mark nothing.
    auto fresh = std::make_unique<AnalyserSettings>();
    AnalyserSetupGUI other (fresh.get());
    other.setSize (168, 24);

    for (int i = 0; i < 7; ++i)
    {
        // The release control is the one that marks the settings, so it is left out and the other
        // six are tried.
        if (other.getChildComponent (i) == &other.getReleaseSlider())
            continue;

        auto* control = other.getChildComponent (i);
        // The event starts on the control and is converted to the row, as in dragOn(), so the row
        // can tell that it did not come from the release control.
        other.mouseUp (mouseEvent (*control, { 3.0f, 3.0f }, {}).getEventRelativeTo (&other));
    }

    // Here the event starts on the row itself, as it does for a click between or beside the
    // controls.
    other.mouseUp (mouseEvent (other, { 3.0f, 3.0f }, {}));
    EXPECT_FALSE (fresh->hasChanged());

    // Once the settings are gone the rule does nothing.
    fresh.reset();
    // This comes from the release control, which would mark the settings if they were still there.
    // The row outlives them here and must notice that.
    other.mouseUp (mouseEvent (other.getReleaseSlider(), { 3.0f, 3.0f }, {}).getEventRelativeTo (&other));
}

//==============================================================================
namespace
{
struct SwitchRow : LookFixture
{
    ChannelSwitches switches { "view", true, false };
};
} // namespace

TEST_F (SwitchRow, ButtonsLeftRightSideMidAllTheLastTakingTheRest)
{
    struct Case
    {
        bool stereo;
        juce::String title;
        int w, h;
        // x and width of left, right, side, mid, all; then the buttons' top and height
        std::array<int, 10> expected;
        int top, height;
    };

    // Five buttons in 103 pixels are 20 wide each and the last gets 23; four are 25 wide and the
    // last gets 28. With a title, a height of 25 is halved to 12, so the title takes the first 12
    // pixels, the buttons the next 12, and one is left over.
    const Case cases[] = {
        { false, {}, 103, 24, { 0, 20, 20, 20, 40, 20, 60, 20, 80, 23 }, 0, 24 },
        { true, {}, 103, 24, { 0, 25, 25, 25, 50, 25, 75, 28, 0, 0 }, 0, 24 },
        { false, "view", 100, 25, { 0, 20, 20, 20, 40, 20, 60, 20, 80, 20 }, 12, 12 },
    };

    for (const auto& c : cases)
    {
        std::unique_ptr<ChannelSwitcherGUI> row;

        if (c.stereo)
            row = std::make_unique<StereoAnalyzerChannelSwitcherGUI> (&switches);
        else
            row = std::make_unique<ChannelSwitcherGUI> (switches, c.title);

        row->setSize (c.w, c.h);
        const juce::StringArray names { "left", "right", "side", "mid", "all" };

        // The stereo row is checked for four buttons, so the two zeros at the end of its expected
        // list are not read.
        for (int i = 0; i < (c.stereo ? 4 : 5); ++i)
        {
            auto& button = row->getButton (names[i]);
            EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (c.expected[(size_t) (2 * i)], c.top,
                                                                 c.expected[(size_t) (2 * i + 1)], c.height))
                << c.w << " " << names[i];
            EXPECT_EQ (button.getMainParameter(), switches.getSwitch (names[i]));
        }

        // The stereo row still has an "all" button that can be asked for, but it is hidden and
        // gets no space.
        EXPECT_EQ (row->getButton ("all").isVisible(), ! c.stereo);

        if (c.title.isNotEmpty())
        {
            EXPECT_EQ (row->getTitleLabel().getBounds(), juce::Rectangle<int> (0, 0, c.w, 12));
        }
    }
}

TEST_F (SwitchRow, AClickRunsTheSetsRadioRuleAndTheButtonsFollow)
{
    ChannelSwitches radio { "view", false, true };
    EditHost host;
    ChannelSwitcherGUI row (radio, {});
    host.addAndMakeVisible (row);
    row.setSize (150, 24);
    // The picture of the button while its switch is off. It is needed twice: to see that the click
    // changes it, and that it looks exactly the same again later.
    const auto before = snapshot (row.getButton ("left"));

    click (row.getButton ("left"), { 5.0f, 5.0f });
    EXPECT_NE (radio.left.getValue(), 0.0);
    // The switch has its new value right after the click, but the button is told by messages, so
    // these have to run before it is pictured.
    runMessages (20);
    const auto on = snapshot (row.getButton ("left"));
    EXPECT_GT (differingPixels (before, on), 0) << "the button shows its switch";

    click (row.getButton ("right"), { 5.0f, 5.0f });
    EXPECT_NE (radio.right.getValue(), 0.0);
    // The four other switches are added up, so one comparison shows that none of them stayed on.
    EXPECT_EQ (radio.left.getValue() + radio.mid.getValue() + radio.side.getValue() + radio.all.getValue(), 0.0)
        << "radio: only right stays on";
    runMessages (20);
    EXPECT_EQ (differingPixels (before, snapshot (row.getButton ("left"))), 0);
}

} // namespace analyser_rows_test
