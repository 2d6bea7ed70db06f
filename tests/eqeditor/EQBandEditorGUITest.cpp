// The selected band's panel and its dynamics sliders.

#include "EQEditorTestSupport.h"
#include "../params/ModulationTestObjects.h"

#include "eqeditor/DynamicBandThresholdSlider.h"
#include "eqeditor/EQBandEditorGUI.h"
#include "eqeditor/EQScenesGUI.h"
#include "params/ModulationConnection.h"
#include "params/ModulationSource.h"

namespace eq_band_editor_gui_test
{

using namespace graphtest;
using namespace eqeditortest;

namespace
{
// Drives a band's editing panel through its mouse handlers, buttons, sliders and context menus,
// then reads the outcome from band values, undo history and rendered pixels. A test adds bands to
// instance a, opens a panel on one of them and picks a selection, which decides whether an edit
// reaches the panel's own band or others. The panel finds the band view, and so the selection,
// through the viewport around it, so it has to be opened before a test acts on its controls.
// Changes reach the controls through messages, which is why tests settle between changing a value
// and looking at the panel. A derived fixture fetches the threshold and ratio sliders by parameter
// label.
struct BandPanel : TwoInstances
{
    // The viewport shows the panel without owning it, so it goes first. Both are gone before the
    // base class destroys the host and instances they refer to.
    ~BandPanel() override
    {
        view.reset();
        panel.reset();
    }

    /** The panel of the band at 1000 x 48, shown in a viewport over the band view of a:
        it follows that view's selection because it was put there. */
    EQBandEditorGUI& open (EQSceneBand* band)
    {
        // On a second call the old viewport still shows the old panel, which the next assignment
        // destroys, so the viewport has to go before it.
        view.reset();
        panel = std::make_unique<EQBandEditorGUI> (band);
        view = std::make_unique<ReaderViewport> (a.getChildren().getBandView());
        host.addAndMakeVisible (*view);
        view->setBounds (0, 0, 1000, 48);
        // Passing false leaves ownership with the panel pointer; with true the viewport would
        // delete the panel as well.
        view->setViewedComponent (panel.get(), false);
        panel->setBounds (0, 0, 1000, 48);
        EXPECT_EQ (panel->getListReader(), &a.getChildren().getBandView()) << "the panel finds the band view above it";
        return *panel;
    }

    ListReadInterface::Selection& selection() { return a.getChildren().getBandView().getSelection(); }

    void select (std::initializer_list<EQSceneBand*> bands)
    {
        // Clearing first makes the list the whole selection, so an empty list leaves nothing
        // selected.
        selection().deselectAll();

        for (auto* band : bands)
            selection().addToSelection (band);
    }

    juce::Component& child (const juce::String& id)
    {
        auto* found = UIController::findComponentByID (panel.get(), id);
        EXPECT_NE (found, nullptr) << id;
        // A missing ID is recorded as a failure and the panel stands in for the control, because a
        // function returning a reference has no null to hand back and cannot use ASSERT.
        return found != nullptr ? *found : *panel;
    }

    /** A vertical drag of the control by dy pixels (negative: up). */
    void drag (juce::Component& control, float dy)
    {
        // The handlers are called directly, so the end point may lie outside the control: dy = -50
        // moves from y = 20 to y = -30.
        const juce::Point<float> down (10.0f, 20.0f), to (10.0f, 20.0f + dy);
        const auto mods = juce::ModifierKeys::leftButtonModifier;
        control.mouseDown (dragEvent (control, down, down, mods));
        control.mouseDrag (dragEvent (control, down, to, mods));
        control.mouseUp (dragEvent (control, down, to, mods));
    }

    ScopedEQEditor makers;
    std::unique_ptr<EQBandEditorGUI> panel;
    std::unique_ptr<ReaderViewport> view;
};
} // namespace

TEST_F (BandPanel, LaysOutOneStripOfTwelveCellsBetweenNameAndTheLinearPhaseAndDeleteButtons)
{
    auto& p = open (addBand (a, 0, 0.5, 0.0));
    EXPECT_EQ (p.getComponentID(), "SelectBandEditor");

    // 1000 x 48: c = (1000 - 96) / 16 = 56.
    struct Cell { const char* id; juce::Rectangle<int> bounds; };
    // The strip adds up to its full width: 96 for two square buttons, 136 for the name, 12 x 56 =
    // 672 for the cells and 96 for the last two squares make 1000. The cells start at 96 + 136 =
    // 232 and end at 904.
    const Cell cells[] = {
        { "EQBandMuteButton", { 0, 0, 48, 48 } },       { "BandSolo", { 48, 0, 48, 48 } },
        { "BandName", { 96, 0, 136, 48 } },              { "BandFrequency", { 232, 0, 56, 48 } },
        { "BandGain", { 288, 0, 56, 48 } },              { "BandWidth", { 344, 0, 56, 48 } },
        { "BandTypeControl", { 400, 0, 56, 48 } },       { "BandChannel", { 456, 0, 56, 48 } },
        { "Attack", { 624, 0, 56, 48 } },                { "Release", { 680, 0, 56, 48 } },
        { "DynamicKeySource", { 736, 0, 56, 48 } },      { "DynamicBypass", { 792, 0, 56, 48 } },
        { "MakeupGain", { 848, 0, 56, 48 } },            { "LinearPhaseSwitch", { 904, 0, 48, 48 } },
        { "EQBandClearButton", { 952, 0, 48, 48 } },
    };

    for (const auto& c : cells)
        EXPECT_EQ (child (c.id).getBounds(), c.bounds) << c.id;

    // Threshold and ratio keep their own IDs but sit in cells 6 and 7.
    auto* threshold = dynamic_cast<DynamicBandThresholdSlider*> (p.findSlider (bandAt (a, 0)->getCompressor().threshold.getLabel()));
    // A failed lookup or cast gives null, so the test must stop here before the pointer is used.
    ASSERT_NE (threshold, nullptr);
    EXPECT_EQ (threshold->getBounds(), juce::Rectangle<int> (512, 0, 56, 48));
}

TEST_F (BandPanel, OneDragChangesEverySelectedBandInOneStepAndShowsThePanelBand)
{
    EQSceneBand* bands[] = { addBand (a, 0, 0.2, 0.0), addBand (a, 0, 0.4, 0.2), addBand (a, 0, 0.6, -0.2) };
    open (bands[2]);
    select ({ bands[0], bands[1], bands[2] });
    settle();

    // Kept for two purposes: measuring how far the drag moved the bands, and checking at the end
    // that undo brings the values back.
    double before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = bands[i]->gain.getValue();

    drag (child ("BandGain"), -50.0f);

    for (int i = 0; i < 3; ++i)
        EXPECT_GT (bands[i]->gain.getValue(), before[i] + 0.05) << i;

    // Bands 1 and 2 must move by the same amount. A drag that gave the selected bands one common
    // value would fail here whenever their gains started out different.
    EXPECT_NEAR (bands[1]->gain.getValue() - before[1], bands[2]->gain.getValue() - before[2], 1e-9);
    EXPECT_EQ (undoSteps(), 1);
    // With several bands bound to it, the slider's main parameter still belongs to the band the
    // panel was opened on, though that band was selected last.
    EXPECT_EQ (dynamic_cast<ParameterSlider&> (child ("BandGain")).getMainParameter(), &bands[2]->gain);

    // The panel band outside the selection: the control still shows it, edits reach
    // only the selected band.
    select ({ bands[0] });
    settle();
    const double own = bands[2]->gain.getValue(), other = bands[0]->gain.getValue();
    drag (child ("BandGain"), -50.0f);
    // An exact comparison, since an unselected band must not be written to at all.
    EXPECT_EQ (bands[2]->gain.getValue(), own);
    EXPECT_GT (bands[0]->gain.getValue(), other);

    // One undo for each of the two drags: the first takes back the edit of band 0 alone, the
    // second the edit of all three.
    host.history.undo();
    host.history.undo();

    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (bands[i]->gain.getValue(), before[i], 1e-9) << i;
}

TEST_F (BandPanel, ValueChangesShowOnTheControlsWithoutBindingThemAgain)
{
    // A host automating the band changes its values every few milliseconds: the panel's
    // controls show each new value, bound once to the bands they edit and again only when
    // the selection changes those bands.
    auto* band = addBand (a, 0, 0.5, 0.0);
    auto* other = addBand (a, 0, 0.3, 0.0);
    auto& p = open (band);
    settle();
    // Read after the panel has opened and settled, so the bindings made while opening are not
    // counted against the value changes.
    const int bindings = p.getBindings();
    auto& gain = child ("BandGain");
    const auto before = uitest::snapshot (gain);

    for (int k = 1; k <= 5; ++k)
    {
        // The gain steps through 0.1, 0.2, 0.3, 0.4 and 0.5, and settling each time gives the
        // panel a chance to react to every step separately.
        band->gain.setValue (nullptr, {}, true, 0.1 * k);
        settle();
    }

    EXPECT_EQ (p.getBindings(), bindings) << "the panel bound its controls again " << p.getBindings() - bindings
                                          << " times for five changes of the band's gain";

    // Counts the pixels that changed between the two snapshots. Without this check, a panel that
    // ignored the changes altogether would also pass the binding count above.
    int differing = 0;
    const auto after = uitest::snapshot (gain);

    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            differing += after.getPixelAt (x, y) != before.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (differing, 20) << "the gain control still shows the gain the band had before the changes";

    // Selecting a second band binds the controls to both: a drag edits both.
    select ({ band, other });
    settle();
    // Selecting clears the selection and adds two bands, yet this has to end in exactly one new
    // binding.
    EXPECT_EQ (p.getBindings(), bindings + 1) << "the controls were not bound to the bands selected";
    const double otherBefore = other->gain.getValue();
    drag (gain, -50.0f);
    EXPECT_GT (other->gain.getValue(), otherBefore + 0.05) << "a drag on the panel left the other selected band alone";
}

TEST_F (BandPanel, DeleteRemovesTheSelectedBandsInOneStepOrThePanelBandAloneAndSparesLockedBands)
{
    EQSceneBand* bands[] = { addBand (a, 0, 0.2, 0.0), addBand (a, 0, 0.4, 0.0), addBand (a, 0, 0.6, 0.0) };
    auto& p = open (bands[2]);
    // The panel's own band is left out of the selection, which shows that a selection takes
    // precedence over the band the panel was opened on.
    select ({ bands[0], bands[1] });
    p.buttonClicked (&p.getDeleteButton());

    EXPECT_EQ (numBands (a), 1);
    EXPECT_EQ (bandAt (a, 0), bands[2]);
    EXPECT_EQ (host.history.getUndoDescription(), "delete bands");
    EXPECT_EQ (undoSteps(), 1);

    // The pointers in bands are used again below, so undo has to bring the removed bands back as
    // the same objects.
    host.history.undo();
    EXPECT_EQ (numBands (a), 3);

    // Nothing selected: the panel's own band goes.
    select ({});
    p.buttonClicked (&p.getDeleteButton());
    EXPECT_EQ (numBands (a), 2);
    EXPECT_FALSE (a.getScene().getBandList().getTypedMembers().contains (bands[2]));
    host.history.undo();

    // A locked band stays.
    bands[0]->getLockParameter().setValue (nullptr, {}, true, 1.0);
    // Of the two selected bands only the unlocked one goes, so three bands become two and the
    // locked one does not block the deletion of the other.
    select ({ bands[0], bands[1] });
    p.buttonClicked (&p.getDeleteButton());
    EXPECT_EQ (numBands (a), 2);
    EXPECT_TRUE (a.getScene().getBandList().getTypedMembers().contains (bands[0]));
}

TEST_F (BandPanel, MuteTakesTheOtherSelectedBandsAlongInOneToggleMuteStep)
{
    EQSceneBand* bands[] = { addBand (a, 0, 0.2, 0.0), addBand (a, 0, 0.4, 0.0), addBand (a, 0, 0.6, 0.0) };
    // One band starts out muted. If the click flipped each band separately this one would end up
    // unmuted; instead the selected bands take on the same new state.
    bands[0]->setMuted (true);
    auto& p = open (bands[2]);
    select ({ bands[0], bands[1], bands[2] });

    auto& mute = p.getMuteButton();
    uitest::click (mute, { 5.0f, 5.0f });
    uitest::runMessages (20);

    for (auto* band : bands)
        EXPECT_TRUE (band->isMuted());

    EXPECT_EQ (host.history.getUndoDescription(), "toggle mute");
    EXPECT_EQ (undoSteps(), 1);
    host.history.undo();
    // Undo returns each band to its own earlier state, not to a common one: band 0 was muted
    // before the click, the others were not.
    EXPECT_TRUE (bands[0]->isMuted());
    EXPECT_FALSE (bands[1]->isMuted());
    EXPECT_FALSE (bands[2]->isMuted());
}

TEST_F (BandPanel, TheMiddleButtonOnFrequencyGainOrWidthListensThroughTheMonitorBand)
{
    auto& p = open (addBand (a, 0, 0.5, 0.0));
    auto* monitor = a.getScene().getMonitorBand();
    // Starting from a muted monitor band means that finding it unmuted after the press can only
    // come from the press.
    a.getScene().muteMonitorBand();

    const auto middle = juce::ModifierKeys::middleButtonModifier;
    const juce::Point<float> at (5.0f, 5.0f);

    for (const char* id : { "BandWidth", "BandGain", "BandFrequency" })
    {
        auto& control = child (id);
        // The event is made on the control and handed to the panel's handler in panel coordinates.
        // getEventRelativeTo keeps the original component, so the event still tells where the
        // press began.
        p.mouseDown (dragEvent (control, at, at, middle).getEventRelativeTo (&p));
        EXPECT_FALSE (monitor->isMuted()) << id;
        EXPECT_TRUE (monitor->getEnabledFlag()) << id;
        // Releasing mutes the monitor band again, which also gives the next control in the loop a
        // muted start.
        p.mouseUp (dragEvent (control, at, at, middle).getEventRelativeTo (&p));
        EXPECT_TRUE (monitor->isMuted()) << id;
    }

    // The left button, or the middle button on another control, leaves it alone.
    p.mouseDown (dragEvent (child ("BandWidth"), at, at, juce::ModifierKeys::leftButtonModifier).getEventRelativeTo (&p));
    p.mouseDown (dragEvent (child ("BandTypeControl"), at, at, middle).getEventRelativeTo (&p));
    EXPECT_TRUE (monitor->isMuted());
}

TEST_F (BandPanel, TheKeySourceChooserFollowsWhetherTheBandIsDynamic)
{
    auto* band = addBand (a, 0, 0.5, 0.0);
    auto& p = open (band);
    auto& chooser = p.getKeySourceChooser();
    EXPECT_FALSE (chooser.isEnabled()); // ratio 0

    band->ratio.setValue (nullptr, {}, true, 0.5);
    settle();
    EXPECT_TRUE (chooser.isEnabled());

    // The ratio is still 0.5 here, so the bypass alone is enough to disable the chooser.
    band->bypassDynamics.setValue (nullptr, {}, true, 1.0);
    settle();
    EXPECT_FALSE (chooser.isEnabled());
}

TEST_F (BandPanel, TheTypeControlShowsTheBandsTypeNotItsCaption)
{
    // Rendered at rest (not just after a change), the control differs from the same
    // control showing only its caption, and each type has its own picture.
    auto* band = addBand (a, 0, 0.5, 0.3);
    open (band);
    auto& control = dynamic_cast<ParameterSlider&> (child ("BandTypeControl"));

    // Walks the bounds of the first image and reads the same positions in the second, so both must
    // have the same size.
    const auto differingPixels = [] (const juce::Image& x, const juce::Image& y) {
        int n = 0;

        for (int row = 0; row < x.getHeight(); ++row)
            for (int column = 0; column < x.getWidth(); ++column)
                n += x.getPixelAt (column, row) != y.getPixelAt (column, row) ? 1 : 0;

        return n;
    };

    juce::Array<juce::Image> pictures;

    for (int type : { 0, 1, 2, 3, 4, 5, 6 })
    {
        band->type.setValue (nullptr, {}, true, type);
        uitest::runMessages (600); // the change delivered; the value text shows for half a second
        // A second slider on the same parameter, with its icon name emptied, serves as the
        // caption-only reference. It takes the control's size so that the two snapshots can be
        // compared pixel by pixel.
        ToolbarSlider caption (control.getMainParameter(), {}, false);
        caption.setBounds (control.getLocalBounds());
        caption.setIconName ({});
        // The reference gets the same wait as the control, so that a value text of its own has
        // faded before it is drawn.
        uitest::runMessages (600);

        const auto picture = uitest::snapshot (control);
        EXPECT_GT (differingPixels (picture, uitest::snapshot (caption)), 20) << "type " << type << " reads as the caption";

        for (auto& earlier : pictures)
            EXPECT_GT (differingPixels (picture, earlier), 20) << "type " << type << " looks like an earlier type";

        // Added only after the comparisons, so a picture never meets itself. Type 6 is compared
        // with six earlier pictures, which makes 21 pairs over the seven types.
        pictures.add (picture);
    }
}

TEST_F (BandPanel, AHighlightedMutedBandShowsBothVeilsAndAnOutlineInItsInstanceColour)
{
    auto* band = addBand (a, 0, 0.5, 0.0);
    auto& p = open (band);
    // Set before the first snapshot, so the colour is the same in both pictures and only
    // highlighting and muting differ between them.
    a.setColour (juce::Colours::red);
    const auto plain = uitest::snapshot (p);

    band->setHighlighted (true);
    band->setMuted (true);
    settle();
    const auto veiled = uitest::snapshot (p);

    // The veils darken the middle of the name label; the outline tints the edge red.
    const auto middle = plain.getPixelAt (150, 24), dark = veiled.getPixelAt (150, 24);
    EXPECT_LT (dark.getBrightness(), middle.getBrightness());
    // One pixel below the top edge, where the outline runs. Red need only exceed blue, as the
    // outline may blend with what lies beneath it.
    const auto edge = veiled.getPixelAt (500, 1);
    EXPECT_GT (edge.getRed(), edge.getBlue());
}

//==============================================================================
namespace
{
struct DynamicsSliders : BandPanel
{
    /** The threshold (or ratio) slider of a panel of a fresh band. */
    template <typename Slider>
    Slider& slider (EQSceneBand* band, Parameter& p)
    {
        // Opens a new panel on each call, so a slider returned earlier no longer exists after the
        // next one.
        auto& panelOf = open (band);
        auto* found = dynamic_cast<Slider*> (panelOf.findSlider (p.getLabel()));
        EXPECT_NE (found, nullptr);
        return *found;
    }
};
} // namespace

TEST_F (DynamicsSliders, TheThresholdMenuTogglesTheBandpassDetector)
{
    auto* band = addBand (a, 0, 0.5, 0.0);
    band->setBandPassDetector (false);
    auto& threshold = slider<DynamicBandThresholdSlider> (band, band->getCompressor().threshold);

    // The first round finds the item unticked and switches the detector on; the second finds it
    // ticked and switches it off again.
    for (bool expectTicked : { false, true })
    {
        // Built anew each round, because a menu item keeps the tick it was given when it was
        // added.
        juce::PopupMenu menu;
        threshold.buildContextMenu (menu);
        const auto all = menuItems (menu);
        const auto* detector = findItem (all, "bandpass detector");
        ASSERT_NE (detector, nullptr);
        EXPECT_EQ (detector->itemID, DynamicBandThresholdSlider::detectorId);
        EXPECT_EQ (detector->isTicked, expectTicked);

        threshold.applyContextMenuResult (detector->itemID);
        EXPECT_EQ (band->hasDetectorBand(), ! expectTicked);
    }

    // A dismissed menu changes nothing and records nothing.
    threshold.applyContextMenuResult (0);
    EXPECT_FALSE (band->hasDetectorBand());
    EXPECT_EQ (undoSteps(), 0);
}

TEST_F (DynamicsSliders, ConnectionsMadeFromRatioGetTargetIndexZeroAndFromThresholdMinusOne)
{
    TestModulationGraph graph;
    auto* lfo = new TestSource ("lfo");
    lfo->moveTo (&graph.sources);

    auto* band = addBand (a, 0, 0.5, 0.0);
    // Both parameters are attached to the test graph before any menu is built, so that the menus
    // can offer its source.
    band->ratio.setFrom (graph.info);
    band->getCompressor().threshold.setFrom (graph.info);

    struct Case { Parameter* parameter; int targetIndex; };
    const Case cases[] = { { &band->ratio, 0 }, { &band->getCompressor().threshold, -1 } };

    for (const auto& c : cases)
    {
        // The panel is opened again for each parameter, so the control is looked up inside the
        // loop and not kept between rounds.
        auto& panelOf = open (band);
        auto* control = panelOf.findSlider (c.parameter->getLabel());
        ASSERT_NE (control, nullptr);

        juce::PopupMenu menu;
        control->buildContextMenu (menu);
        const auto all = menuItems (menu);
        ASSERT_NE (findItem (all, "lfo"), nullptr);
        EXPECT_EQ (findItem (all, "lfo")->itemID, 100);

        control->applyContextMenuResult (100);
        // The connection is read from the parameter itself, which shows that the slider's menu
        // acted on its own parameter.
        auto* target = dynamic_cast<ModulationTarget*> (c.parameter);
        ASSERT_EQ (target->getConnections().size(), 1);
        EXPECT_EQ (target->getConnections()[0]->getTargetIndex(), c.targetIndex);
        target->removeAllConnections (nullptr);
    }

    // The graph is a local object and dies when this function returns, while the fixture's panel
    // would live until the fixture is destroyed. Closing the panel here keeps its sliders from
    // outliving the graph.
    panel.reset();
}

TEST_F (BandPanel, ALinearPhaseBandTheDFTSizeCannotRenderIsFlaggedOnItsSwitch)
{
    // A 40 Hz Q 8 cut in linear phase: at the default DFT size its kernel reaches about
    // half the depth, so the switch wears a warning frame and says why; at the largest
    // size, in minimum phase, or as a wide band at 1 kHz it is rendered and not flagged.
    auto* band = addBand (a, BandTypeParameter::peak, 0.5, -1.0);
    band->frequency.setValue (nullptr, {}, true, band->frequency.frequencyToValue (40.0));
    // The width value is the negative base 10 logarithm of Q: Q 8 gives about -0.903, and the 0.0
    // set further down is Q 1.
    band->width.setValue (nullptr, {}, true, -std::log10 (8.0));
    band->linearPhase.setValue (nullptr, {}, true, 1.0);

    auto& p = open (band);
    settle();

    // Returns the panel's own verdict after checking that both visible signs, the frame and the
    // tooltip, agree with it. Each call below therefore tests the signs as well as the flag.
    const auto flagged = [&]
    {
        settle();
        auto& lp = dynamic_cast<juce::Label&> (child ("LinearPhaseSwitch"));
        const auto image = p.createComponentSnapshot (p.getLocalBounds(), true, 1.0f);
        // Samples one pixel in from the switch's left edge at half its height. Strong red, medium
        // green and little blue together mean an orange frame.
        const auto edge = image.getPixelAt (lp.getX() + 1, lp.getHeight() / 2);
        const bool framed = edge.getRed() > 200 && edge.getGreen() > 100 && edge.getGreen() < 200 && edge.getBlue() < 60;
        EXPECT_EQ (framed, p.isSizeTooSmallForBand());
        EXPECT_EQ (lp.getTooltip() == EQBandEditorGUI::sizeTooSmallText(), p.isSizeTooSmallForBand());
        return p.isSizeTooSmallForBand();
    };

    EXPECT_TRUE (flagged());

    a.getTransformer().getOrderParameter().setValue (nullptr, {}, true, 16.0);
    EXPECT_FALSE (flagged());

    // Going back to 13 has to raise the flag again, so it follows the size in both directions. It
    // also leaves the next check with the phase mode as the only change.
    a.getTransformer().getOrderParameter().setValue (nullptr, {}, true, 13.0);
    EXPECT_TRUE (flagged());

    band->linearPhase.setValue (nullptr, {}, true, 0.0);
    EXPECT_FALSE (flagged());

    // Linear phase is switched on again so that the new frequency and width are what clears the
    // flag, not the phase mode.
    band->linearPhase.setValue (nullptr, {}, true, 1.0);
    band->frequency.setValue (nullptr, {}, true, band->frequency.frequencyToValue (1000.0));
    band->width.setValue (nullptr, {}, true, 0.0);
    EXPECT_FALSE (flagged());
}

} // namespace eq_band_editor_gui_test
