/*
 * Drives parameter controls by calling their mouse, wheel and text-editor handlers directly, then
 * checks the parameter values and the undo steps left in the host's history. Most tests share a
 * fixture in which a gesture is a press, optional drags and a release, with offsets measured from
 * the press point. Starting values are set with a null first argument, which leaves no undo step,
 * so the steps counted come from the gesture alone. Later tests cover radio groups, help rows and
 * the stacked parameter view. The modifier query and the help lookup are static, so tests that set
 * them clear them before they end.
 */
#include "ItemTestObjects.h"
#include "UITestSupport.h"

#include "params/ParameterKinds.h"
#include "plugin/Product.h"
#include "ui/params/ParameterPopup.h"

namespace parameter_slider_test
{

using namespace uitest;
using itemtest::dragEvent;

namespace
{
constexpr auto left = juce::ModifierKeys::leftButtonModifier;
constexpr auto shift = juce::ModifierKeys::shiftModifier;
constexpr auto command = juce::ModifierKeys::commandModifier;
constexpr auto right = juce::ModifierKeys::rightButtonModifier;

/** A slider that counts its context menus instead of showing them. */
struct CountingSlider : ParameterSlider
{
    using ParameterSlider::ParameterSlider;
    void showContextMenu() override { ++menus; }
    int menus = 0;
};

// One slider on parameter a, with b left for tests to bind as a second parameter. The slider sits
// in the host, and its gestures are recorded in that host's history.
struct SliderFixture : LookFixture
{
    SliderFixture()
    {
        host.addAndMakeVisible (slider);
        slider.setBounds (10, 10, 60, 24);
        // The starts differ from each other and from the 5.0 both were built with, so a reset, an
        // undo and a value copied from the other parameter give different results.
        a.setValue (nullptr, {}, false, 2.0);
        b.setValue (nullptr, {}, false, 4.0);
    }

    void press (juce::ModifierKeys mods = left) { slider.mouseDown (dragEvent (slider, origin, origin, mods)); }

    void dragTo (float dx, float dy, juce::ModifierKeys mods = left)
    {
        // The offset is the whole distance from the press, not from the previous drag. Negative dy
        // is upwards.
        slider.mouseDrag (dragEvent (slider, origin, origin + juce::Point<float> (dx, dy), mods));
    }

    void release (float dx, float dy, juce::ModifierKeys mods = left)
    {
        slider.mouseUp (dragEvent (slider, origin, origin + juce::Point<float> (dx, dy), mods));
    }

    void wheel (float deltaY, float deltaX = 0.0f)
    {
        // Braces zero the remaining fields, so an event carries only the two deltas given here.
        juce::MouseWheelDetails details {};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        slider.mouseWheelMove (mouseEvent (slider, origin, {}), details);
    }

    // The middle of the 60 by 24 slider, in its own coordinates.
    const juce::Point<float> origin { 30.0f, 12.0f };
    EditHost host;
    SimpleParameter a { "gain", 0.0, 10.0, 5.0 }, b { "trim", 0.0, 10.0, 5.0 };
    // Declared after the host and both parameters, so it is destroyed before them and does not
    // outlive what it points to.
    CountingSlider slider { &a, "level", false };
};
} // namespace

TEST_F (SliderFixture, DragsByTotalDistanceAndRecordsOneStepNamedByTheCaption)
{
    struct Case { const char* what; std::vector<juce::Point<float>> path; juce::ModifierKeys mods; double expected; int steps; };
    // The full range takes 500 px: 250 px up adds 5 to the start of 2 and gives 7. With shift the
    // same drag adds a tenth of that, 0.5, and gives 2.5. Going down 600 px would reach -10 and
    // stops at 0. The third case swings to -400 and back, yet ends at 7 because only the last
    // offset counts.
    const Case cases[] = {
        { "250 px up: half the range", { { 0, -250 } }, left, 7.0, 1 },
        { "shift: a twentieth", { { 0, -250 } }, juce::ModifierKeys (left | shift), 2.5, 1 },
        { "the path does not matter", { { 0, -400 }, { 30, -10 }, { 0, -250 } }, left, 7.0, 1 },
        { "down moves down, clamped", { { 0, 600 } }, left, 0.0, 1 },
        { "horizontal only: nothing", { { 120, 0 } }, left, 2.0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clearing the history and restoring 2.0 makes each case independent of the one before, so
        // the step count belongs to this gesture alone.
        host.history.clearHistory();
        a.setValue (nullptr, {}, false, 2.0);

        press (c.mods);
        for (auto p : c.path)
            dragTo (p.x, p.y, c.mods);
        release (c.path.back().x, c.path.back().y, c.mods);

        EXPECT_NEAR (a.getValue(), c.expected, 1e-9);
        EXPECT_EQ (host.undoSteps().size(), c.steps);

        if (c.steps > 0)
        {
            // The step takes the slider's caption "level", not the parameter's name "gain".
            EXPECT_EQ (host.undoSteps()[0], "level");
            host.history.undo();
            EXPECT_DOUBLE_EQ (a.getValue(), 2.0);
        }
    }

    EXPECT_EQ (slider.menus, 0);
}

// A switch that also drives a plain parameter (no named options): the click toggles
// the switch and leaves the plain one where it is.
TEST_F (SliderFixture, TwoOptionToggleSkipsBoundParametersWithoutOptions)
{
    OnOffParameter active ("active", false);
    // Replaces a as the main parameter; b is then bound beside the switch, still at its 4.0.
    slider.setParameter (&active);
    slider.addParameter (&b);

    press();
    release (0, 0);

    EXPECT_TRUE (active.isOn());
    EXPECT_EQ (b.getValue(), 4.0);
    EXPECT_EQ (host.undoSteps().size(), 1);
}

TEST_F (SliderFixture, EditsEveryBoundParameterFromItsOwnStartInOneStep)
{
    slider.addParameter (&b);

    press();
    dragTo (0, -50); // a tenth of the range
    release (0, -50);

    // 50 px of 500 is a tenth of 10, so each parameter moves by 1 from its own start: 2 to 3 and 4
    // to 5. Copying the main value would have put b at 3.
    EXPECT_NEAR (a.getValue(), 3.0, 1e-9);
    EXPECT_NEAR (b.getValue(), 5.0, 1e-9);
    // Comparing the whole list proves there is a single step for both parameters; the undo below
    // must therefore restore both.
    ASSERT_EQ (host.undoSteps(), juce::StringArray ("level"));

    host.history.undo();
    EXPECT_DOUBLE_EQ (a.getValue(), 2.0);
    EXPECT_DOUBLE_EQ (b.getValue(), 4.0);

    // Command-click resets only the main parameter, in one step.
    press (juce::ModifierKeys (left | command));
    release (0, 0, juce::ModifierKeys (left | command));
    // 5.0 is the last constructor argument of a. b was built with 5.0 too, so its staying at 4.0
    // shows that the reset left it alone.
    EXPECT_DOUBLE_EQ (a.getValue(), 5.0);
    EXPECT_DOUBLE_EQ (b.getValue(), 4.0);
    EXPECT_EQ (host.undoSteps().size(), 1);
    EXPECT_TRUE (host.history.canUndo());

    // A click without movement records nothing and opens no menu on a plain parameter.
    host.history.clearHistory();
    press();
    release (0, 0);
    EXPECT_TRUE (host.undoSteps().isEmpty());
    EXPECT_EQ (slider.menus, 0);

    // A deleted bound parameter is skipped by every gesture.
    {
        // The inner scope destroys this parameter while the slider still has it bound. The drag
        // after it must pass over the dead entry and still move b from 4 to 5.
        SimpleParameter gone ("gone", 0.0, 10.0, 0.0);
        slider.addParameter (&gone);
    }
    press();
    dragTo (0, -50);
    release (0, -50);
    EXPECT_NEAR (b.getValue(), 5.0, 1e-9);
}

TEST_F (SliderFixture, WheelNotchesUntilAPauseFormOneStep)
{
    for (int i = 0; i < 5; ++i)
        wheel (0.1f); // the size of the delta is not used: one event is one unit

    // Five events of one unit each take 2 to 7, although every delta was only 0.1.
    EXPECT_DOUBLE_EQ (a.getValue(), 7.0);
    EXPECT_TRUE (slider.isWheelTransactionOpen());

    wheel (0.0f, 0.3f); // horizontal: ignored
    // Has a vertical part, but the horizontal one is larger (0.3 against 0.2), so the event is
    // ignored as well.
    wheel (-0.2f, 0.3f);
    EXPECT_DOUBLE_EQ (a.getValue(), 7.0);

    // The pause is long enough for the open wheel transaction to close, so the next notches start
    // a second step.
    runMessages (700);
    EXPECT_FALSE (slider.isWheelTransactionOpen());

    wheel (-1.0f);
    wheel (-1.0f);
    EXPECT_DOUBLE_EQ (a.getValue(), 5.0);

    // Wheel steps are named differently from drag steps: change "level" rather than plain "level".
    // Undoing them goes from 5 back to 7, then to 2, one gesture at a time.
    const juce::StringArray expected { "change \"level\"", "change \"level\"" };
    EXPECT_EQ (host.undoSteps(), expected);
    host.history.undo();
    EXPECT_DOUBLE_EQ (a.getValue(), 7.0);
    host.history.undo();
    EXPECT_DOUBLE_EQ (a.getValue(), 2.0);

    // At the end of the range no change message comes, yet the gesture still ends.
    a.setValue (nullptr, {}, false, 10.0);
    // Lets messages from the direct setValue arrive first, so they cannot stand in for one caused
    // by the wheel.
    runMessages (700);
    wheel (1.0f);
    runMessages (700);
    EXPECT_FALSE (slider.isWheelTransactionOpen());
}

TEST_F (SliderFixture, TwoOptionParametersToggleEveryBoundParameterOnClickDragAndRightClick)
{
    // The two switches start in opposite states. A toggle that copied the main parameter's new
    // state to the second would leave it on, and the check on second would fail.
    OnOffParameter first ("active", false), second ("solo", true);
    slider.setParameter (&first);
    slider.addParameter (&second);

    struct Case { const char* what; juce::Point<float> release; juce::ModifierKeys mods; };
    const Case cases[] = {
        { "click", { 0, 0 }, left },
        { "release after a drag", { 0, -80 }, left },
        { "right-click", { 0, 0 }, right },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        host.history.clearHistory();
        // States carry over from case to case, so each case compares with what it found rather
        // than with fixed values.
        const bool firstWas = first.isOn(), secondWas = second.isOn();

        press (c.mods);
        if (c.release.y != 0)
            dragTo (c.release.x, c.release.y, c.mods); // the drag itself does not move options
        // Nothing may change before the release, neither on the press nor during the drag.
        EXPECT_EQ (first.isOn(), firstWas);
        release (c.release.x, c.release.y, c.mods);

        EXPECT_NE (first.isOn(), firstWas);
        EXPECT_NE (second.isOn(), secondWas); // each from its own state
        EXPECT_EQ (host.undoSteps().size(), 1);
    }

    EXPECT_EQ (slider.menus, 0);
}

TEST_F (SliderFixture, OptionParametersDoNotDragAndOpenTheirMenuOnClick)
{
    SimpleParameter mode ("mode", 0.0, 2.0, 0.0);
    // Three options, one more than a switch has: with two a click toggles, with three it opens the
    // menu.
    mode.addOption (new ParameterOption ("one", 0.0));
    mode.addOption (new ParameterOption ("two", 1.0));
    mode.addOption (new ParameterOption ("three", 2.0));
    mode.setValue (nullptr, {}, false, 0.0);
    slider.setParameter (&mode);

    press();
    // On a plain parameter 200 px would be two fifths of the range, 0.8 here. With options the
    // value stays put, and because the mouse moved, the release does not open the menu either.
    dragTo (0, -200);
    release (0, -200);
    wheel (1.0f);
    EXPECT_DOUBLE_EQ (mode.getValue(), 0.0);
    EXPECT_TRUE (host.undoSteps().isEmpty());
    EXPECT_EQ (slider.menus, 0);

    press();
    release (0, 0);
    EXPECT_EQ (slider.menus, 1);

    // The menu's choice is one step for the slider.
    slider.applyContextMenuResult (3);
    // Menu results count from 1, so 3 picks the third option, whose value is 2.0.
    EXPECT_DOUBLE_EQ (mode.getValue(), 2.0);
    EXPECT_EQ (host.undoSteps(), juce::StringArray ("level"));

    // A plain parameter opens its menu on a right-click only.
    slider.setParameter (&a);
    press (right);
    release (0, 0, right);
    // The counter runs through the whole test: one menu from the click on the options and one from
    // this right-click.
    EXPECT_EQ (slider.menus, 2);
}

TEST_F (SliderFixture, ReturnAppliesTheTypedValueToEveryBoundParameterOrNothing)
{
    slider.addParameter (&b);

    struct Case { const char* text; double expectedA, expectedB; int steps; };
    // A typed number is absolute: both parameters get the same value, unlike a drag, which keeps
    // their distance. Leading space and a trailing unit are tolerated. A text that gives no finite
    // number must leave 2.0 and 4.0 untouched and record no step.
    const Case cases[] = {
        { "7", 7.0, 7.0, 1 },
        { " 3.5 dB", 3.5, 3.5, 1 },
        { "99", 10.0, 10.0, 1 }, // clamped to the range
        { "-4", 0.0, 0.0, 1 },
        { "abc", 2.0, 4.0, 0 },  // no number: ignored rather than read as 0
        { "", 2.0, 4.0, 0 },
        { "1e999", 2.0, 4.0, 0 }, // not finite
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        host.history.clearHistory();
        a.setValue (nullptr, {}, false, 2.0);
        b.setValue (nullptr, {}, false, 4.0);

        // (A shown text editor needs a window on screen; the Return key's handler is
        // the same for a free-standing editor.)
        juce::TextEditor editor;
        // The false keeps the editor from sending a text change message, so only the Return
        // handler below acts on the text.
        editor.setText (c.text, false);
        slider.textEditorReturnKeyPressed (editor);

        EXPECT_DOUBLE_EQ (a.getValue(), c.expectedA);
        EXPECT_DOUBLE_EQ (b.getValue(), c.expectedB);
        EXPECT_EQ (host.undoSteps().size(), c.steps);
        EXPECT_FALSE (slider.isBeingEdited());
        // After Return the slider shows the parameter's own value text, also when the typed text
        // was refused.
        EXPECT_EQ (slider.getText(), a.getText());
    }

    // Shift, options, or a slider not wider than tall, do not open the text editor.
    slider.mouseDoubleClick (mouseEvent (slider, origin, juce::ModifierKeys (left | shift)));
    EXPECT_FALSE (slider.isBeingEdited());
    // A square is the limit case: the width must exceed the height, so 24 by 24 already refuses
    // the editor.
    slider.setSize (24, 24);
    slider.mouseDoubleClick (mouseEvent (slider, { 12, 12 }, left));
    EXPECT_FALSE (slider.isBeingEdited());
}

TEST_F (SliderFixture, DrawsTheValueBarToTheValueAndSurvivesDegenerateSizesAndRanges)
{
    slider.setSize (100, 24);
    // Half of the range 0 to 10 on a 100 px slider puts the end of the bar near x = 50; the
    // samples at 45 and 55 lie on either side of it.
    a.setValue (nullptr, {}, false, 5.0);
    runMessages (600); // the value text fades back to the caption

    const auto image = snapshot (slider);
    const auto highlight = look.highlightColour;
    const auto isBar = [&] (int x) { return near (image.getPixelAt (x, 3), highlight, 8); };
    EXPECT_TRUE (isBar (10));
    EXPECT_TRUE (isBar (45));
    EXPECT_FALSE (isBar (55));
    EXPECT_FALSE (isBar (90));

    // Zero range, one pixel wide, a gone parameter: nothing to divide by, nothing drawn wrong.
    SimpleParameter flat ("flat", 3.0, 3.0, 3.0);
    // Lowest and highest value are both 3.0, so working out the value's position would divide by a
    // zero range.
    slider.setParameter (&flat);

    for (auto size : { juce::Point<int> (1, 24), juce::Point<int> (1, 1), juce::Point<int> (40, 24), juce::Point<int> (10, 60) })
    {
        slider.setSize (size.x, size.y);
        const auto shot = snapshot (slider);
        // At most half of the pixels may have the highlight colour: 480 of the 960 at 40 by 24.
        // The integer division gives 0 for the 1 by 1 size, so there not even one pixel may have
        // it.
        EXPECT_EQ (countPixels (shot, [&] (juce::Colour c) { return near (c, highlight, 8); }) > size.x * size.y / 2, false);
    }

    {
        SimpleParameter gone ("gone", 0.0, 1.0, 0.5);
        slider.setParameter (&gone);
        // Called while the parameter still lives; from here on the slider has no parameter at all,
        // and the gestures below must do nothing.
        slider.clearParameters();
    }

    slider.setSize (60, 24);
    EXPECT_EQ (slider.getMainParameter(), nullptr);
    press();
    dragTo (0, -40);
    release (0, -40);
    wheel (1.0f);
    EXPECT_TRUE (host.undoSteps().isEmpty());
}

//==============================================================================
TEST (ParameterRadioGroup, CommandSwitchesTheOthersToTheOppositeStateAndUnregistersWhenDeleted)
{
    OnOffParameter p1 ("one", false), p2 ("two", true), p3 ("three", true);
    juce::ModifierKeys mods (juce::ModifierKeys::commandModifier);
    // Replaces the source of the modifier state, so the test decides which keys count as held. The
    // lambda refers to the local mods, so later assignments take effect without setting it again.
    ParameterRadioGroup::setModifierQuery ([&] { return mods; });

    {
        // The inner scope ends the group's life before the parameters' own, which lets the lines
        // after it check that it has let go of them.
        ParameterRadioGroup group;
        for (auto* p : { &p1, &p2, &p3 })
            group.addParameter (p);
        group.addParameter (&p1); // once only

        // p1 goes on, so the others take the opposite state and go off.
        p1.setValue (nullptr, {}, true, 1.0);
        EXPECT_TRUE (p1.isOn());
        EXPECT_FALSE (p2.isOn());
        EXPECT_FALSE (p3.isOn());

        mods = juce::ModifierKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);
        p2.setValue (nullptr, {}, true, 1.0);
        // With shift held as well, the group does not react: had it followed p2 going on, p1 would
        // now be off.
        EXPECT_TRUE (p1.isOn());

        mods = {};
        p3.setValue (nullptr, {}, true, 1.0);
        // Without a modifier the parameters are independent, so all three can be on together.
        EXPECT_TRUE (p1.isOn());
        EXPECT_TRUE (p2.isOn());
    }

    mods = juce::ModifierKeys (juce::ModifierKeys::commandModifier);
    p1.setValue (nullptr, {}, true, 0.0); // the group is gone: nobody follows
    EXPECT_TRUE (p2.isOn());
    // Must happen before mods goes out of scope, because the static query would otherwise keep a
    // reference to it.
    ParameterRadioGroup::setModifierQuery (nullptr);
}

TEST_F (SliderFixture, HelpRowShowsTitleTextOrEllipsisAndALiveSlider)
{
    // The first function supplies titles, the second help texts. The second returns nothing here,
    // so the texts below can come only from the parameter itself.
    ParameterAnalyzer::setHelpLookup ([] (const juce::String& key) { return key == "Gain" ? "Gain title" : ""; },
                                      [] (const juce::String&) { return juce::String(); });

    a.setHelpText ("short");
    ParameterAnalyzer row (&a);
    row.setSize (400, 28);
    EXPECT_EQ (row.getTitleLabel().getText(), "Gain title");
    EXPECT_EQ (row.getTextLabel().getText(), "short");
    ASSERT_NE (row.getSlider(), nullptr);
    EXPECT_EQ (row.getSlider()->getMainParameter(), &a);
    // The slider takes the rightmost 90 px over the full height: 400 - 90 = 310.
    EXPECT_EQ (row.getSlider()->getBounds(), juce::Rectangle<int> (310, 0, 90, 28));

    // Longer than the line: shown whole, in two lines, not cut.
    const juce::String twoLines ("The gain scale of every band: the boost at the top of the graph, of which each band's gain is a share.");
    a.setHelpText (twoLines);
    ParameterAnalyzer mediumRow (&a);
    mediumRow.setSize (600, 28);
    EXPECT_EQ (mediumRow.getTextLabel().getText(), twoLines) << "the help bar cut a help text that two lines hold";

    // Too long even for three lines: whole words up to an ellipsis, the whole text kept.
    a.setHelpText (juce::String::repeatedString ("a long help text ", 20));
    // The text is 17 characters repeated 20 times, 340 in all. Only the label is shortened; the
    // row's own help text stays complete.
    ParameterAnalyzer longRow (&a);
    longRow.setSize (400, 28);
    const auto shown = longRow.getTextLabel().getText();
    EXPECT_TRUE (shown.startsWith ("a long") && shown.endsWith ("...")) << shown;
    EXPECT_EQ (longRow.getHelpText(), a.getHelpText());

    ParameterAnalyzer::setHelpLookup ({}, {});
}

// The help is the control's: its own text, else its key's entry (a band's gain and the
// master gain share a label), else the label's entry.
TEST_F (SliderFixture, HelpRowTakesTheControlsOwnTextThenItsKeyThenTheLabel)
{
    ParameterAnalyzer::setHelpLookup ([] (const juce::String& key) { return key + " title"; },
                                      [] (const juce::String& key) { return key == "Missing" ? juce::String() : key + " text"; });
    // Clears the parameter's own help text so that it cannot win over the lookups under test.
    a.setHelpText ({});

    struct Case
    {
        const char* key;
        const char* own;
        const char* title;
        const char* text;
    };

    // In the third case the title falls back too. The title function would answer "Missing title",
    // but the key has no help text, so title and text both come from the label and never describe
    // different things.
    for (auto c : { Case { "", "", "Gain title", "Gain text" },
                    Case { "MasterGain", "", "MasterGain title", "MasterGain text" },
                    Case { "Missing", "", "Gain title", "Gain text" },
                    Case { "MasterGain", "too small now", "MasterGain title", "too small now" } })
    {
        // Key and own text are given per row, so rows on the same parameter can show different
        // help.
        ParameterAnalyzer row (&a, c.key, c.own);
        row.setSize (600, 28);
        EXPECT_EQ (row.getTitleLabel().getText(), c.title) << c.key << " / " << c.own;
        EXPECT_EQ (row.getHelpText(), c.text) << c.key << " / " << c.own;
    }

    ParameterAnalyzer::setHelpLookup ({}, {});
}

namespace
{
/** A product without a frame, offering the parameters it is given. */
struct ListedProduct : Product
{
    VEXO_XMLABLE (ListedProduct)
    ListedProduct() : Product (nullptr, "listed") {}
    void prepare (double, int) override {}
    void release() override {}
    void toXml (juce::XmlElement&, int) override {}
    void fromXml (const juce::XmlElement&, int, VexoHistory*) override {}
    int getNumParameters() override { return listed.size(); }
    // JUCE's array returns a null pointer for an index outside its range, so such a request is
    // harmless here.
    Parameter* getParameter (int index) override { return listed[index]; }
    // Holds plain pointers without owning them; the test's local parameters are listed here.
    juce::Array<Parameter*> listed;
};
} // namespace

TEST_F (LookFixture, ParameterSourceGUIStacksTheLastParameterOnTopAndCopesWithNone)
{
    ListedProduct product;
    // Built while the list is still empty. The parameters are added afterwards, and a second view
    // is built to show them.
    ParameterSourceGUI empty (&product);
    empty.setSize (200, 100);
    EXPECT_EQ (empty.getNumSliders(), 0);

    SimpleParameter p0 ("p0", 0.0, 1.0, 0.0), p1 ("p1", 0.0, 1.0, 0.0), p2 ("p2", 0.0, 1.0, 0.0);
    product.listed.addArray ({ &p0, &p1, &p2 });
    ParameterSourceGUI gui (&product);
    gui.setSize (200, 100);
    ASSERT_EQ (gui.getNumSliders(), 3);
    EXPECT_EQ (gui.getSlider (0)->getMainParameter(), &p2);
    // 100 px divided among three sliders gives 33 each in whole pixels, so the top one starts at 0
    // and the bottom one at 66, with one pixel row left over. Slider 0 is the top one and shows
    // the last parameter.
    EXPECT_EQ (gui.getSlider (0)->getBounds(), juce::Rectangle<int> (0, 0, 200, 33));
    EXPECT_EQ (gui.getSlider (2)->getMainParameter(), &p0);
    EXPECT_EQ (gui.getSlider (2)->getBounds(), juce::Rectangle<int> (0, 66, 200, 33));
}

} // namespace parameter_slider_test
