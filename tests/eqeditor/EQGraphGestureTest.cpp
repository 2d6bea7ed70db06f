// Gestures on the graph: add-band areas, band handles, the lasso and the band menu,
// read back from the band parameters and the undo history.

#include "GraphTestSupport.h"

#include "eqeditor/EQBandGraphDotPane.h"

#include <array>
#include <thread>

namespace eq_graph_gesture_test
{

using namespace graphtest;

namespace
{
/** The handle layer of instance a over the host's whole area. */
struct Gestures : TwoInstances
{
    // The pane gets the host's full bounds, 1000 x 400, so an x fraction times 1000 and a y
    // fraction times 400 give the pane's own coordinates.
    Gestures()
    {
        pane = std::make_unique<EQBandGraphDotPane> (&a.getScene(), &a);
        host.addAndMakeVisible (*pane);
        pane->setBounds (host.getLocalBounds());
    }

    // The pane is built on instance a and shown in the host, both from the base class, so it has
    // to go before they do. Resetting is harmless when a test has already dropped the pane itself.
    ~Gestures() override { pane.reset(); }

    // Settles before looking the handle up, so changes made just before the call are already
    // reflected in the handle's existence, size and place. Call it only for a band the pane shows,
    // as the result is dereferenced. The reference lasts only as long as the handle does.
    EQBandGUIGraphic& handleOf (EQSceneBand* band)
    {
        settle();
        auto* h = pane->findHandle (band);
        EXPECT_NE (h, nullptr);
        return *h;
    }

    /** Presses on the handle's centre, drags by the offset and releases. */
    void drag (EQBandGUIGraphic& h, juce::Point<float> offset, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // Points are local to the handle. The press point stays the same in all three events and
        // only the current point moves, so the offset is the whole distance dragged.
        const auto centre = h.getLocalBounds().getCentre().toFloat();
        h.mouseDown (dragEvent (h, centre, centre, mods));
        h.mouseDrag (dragEvent (h, centre, centre + offset, mods));
        h.mouseUp (dragEvent (h, centre, centre + offset, mods));
    }

    std::unique_ptr<EQBandGraphDotPane> pane;
};

struct AreaCase
{
    float x, y; // fractions of the 1000 x 400 pane
    bool alt;
    int type;
};
} // namespace

TEST_F (Gestures, AddAreasChooseTheTypeByWhereTheDoubleClickLands)
{
    auto& areas = pane->getAddAreas();
    // The side strips are a tenth of the width, 100 of 1000, and the top and bottom strips 15 % of
    // the height, 60 of 400. That leaves 800 x 280 for the middle.
    EXPECT_EQ (areas.middle.getBounds(), juce::Rectangle<int> (100, 60, 800, 280));
    EXPECT_EQ (areas.leftLower.getBounds(), juce::Rectangle<int> (0, 200, 100, 200));

    // With x = 0.05 the click lands at 50, inside the 100 pixel side strip; y = 0.25 is row 100,
    // above the half at 200. At y = 0.05 it is row 20, inside the top strip of 60. Alt matters in
    // the two lower corners, where it turns 5 into 8 and 4 into 10.
    const AreaCase cases[] = {
        { 0.05f, 0.25f, false, 1 }, { 0.05f, 0.75f, false, 5 }, { 0.05f, 0.75f, true, 8 },
        { 0.95f, 0.25f, false, 2 }, { 0.95f, 0.75f, false, 4 }, { 0.95f, 0.75f, true, 10 },
        { 0.5f, 0.05f, false, 3 },  { 0.5f, 0.95f, false, 6 },  { 0.5f, 0.5f, false, 0 },
    };

    for (const auto& c : cases)
    {
        // The count before the click is also the index of the band it adds, since new bands go to
        // the end of the list.
        const int before = numBands (a);
        const juce::Point<float> at (c.x * 1000.0f, c.y * 400.0f);
        auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | (c.alt ? juce::ModifierKeys::altModifier : 0));
        areas.mouseDoubleClick (dragEvent (areas, at, at, mods, 2));

        ASSERT_EQ (numBands (a), before + 1) << c.x << "," << c.y;
        EXPECT_EQ (juce::roundToInt (bandAt (a, before)->type.getValue()), c.type) << c.x << "," << c.y << " alt " << c.alt;
    }
}

TEST_F (Gestures, ADoubleClickAddsOneBandAtTheClickInOneAddBandStep)
{
    auto& areas = pane->getAddAreas();
    // Column 50 of 1000 gives the frequency value 0.05. Row 100 of 400 is a quarter of the way
    // down, which gives the gain 1 - 2 * 0.25 = 0.5. Both lie in the upper left corner, hence the
    // low shelf.
    const juce::Point<float> at (50.0f, 100.0f);
    areas.mouseDoubleClick (dragEvent (areas, at, at, juce::ModifierKeys::leftButtonModifier, 2));

    ASSERT_EQ (numBands (a), 1);
    auto* band = bandAt (a, 0);
    EXPECT_EQ (band->type.getText(), "low shelf");
    EXPECT_NEAR (band->frequency.getValue(), 0.05, 1e-9);
    EXPECT_NEAR (band->gain.getValue(), 0.5, 1e-9);
    EXPECT_TRUE (a.getScene().getBandList().getSelection().isSelected (band));
    EXPECT_EQ (host.history.getUndoDescription(), "add band");
    EXPECT_EQ (undoSteps(), 1);

    host.history.undo();
    EXPECT_EQ (numBands (a), 0);

    // The right button adds nothing.
    areas.mouseDoubleClick (dragEvent (areas, at, at, juce::ModifierKeys::rightButtonModifier, 2));
    EXPECT_EQ (numBands (a), 0);
}

TEST_F (Gestures, HandlesSitAtTheirBandsFrequencyAndGainAndSizeByDotScale)
{
    // The gain value is a fraction of the scale, so the scale is fixed here to make 0.5 mean 7.5
    // dB.
    a.getScene().getScaleParameter().setValue (nullptr, {}, true, 15.0);
    auto* band = addBand (a, 0, 0.25, 0.5); // +7.5 dB
    auto* flat = addBand (a, 0, 0.75, 0.0);
    auto& h = handleOf (band);

    // A gain of 0.5 lies halfway between the middle row, 200, and the top, so at row 100. A gain
    // of 0 lies on the middle row itself.
    EXPECT_EQ (h.getBounds().getCentre(), juce::Point<int> (250, 100));
    EXPECT_EQ (handleOf (flat).getBounds().getCentre().y, 200);
    EXPECT_EQ (h.getWidth(), 30);

    a.getDotScale().setValue (nullptr, {}, true, 0.5);
    settle();
    EXPECT_EQ (handleOf (band).getWidth(), 15);

    // A band whose channel is not viewed hides its handle.
    a.getScene().getViewSwitches().left.setValue (nullptr, {}, true, 0.0);
    band->channel.setValue (nullptr, {}, true, 1.0);
    settle();
    EXPECT_FALSE (handleOf (band).isVisible());
}

TEST_F (Gestures, AThousandHandlesAlongARowLeaveTheGraphUnderThemInSight)
{
    // The share of the strip the handles lie in that they cover (their mean opacity).
    const auto coveredShare = [this] (int size)
    {
        // The snapshot holds the pane and its children without the graph behind them, so a pixel's
        // alpha tells how much of the graph would be hidden there.
        const auto image = pane->createComponentSnapshot (pane->getLocalBounds());
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        double sum = 0.0;
        int n = 0;

        // The strip is centred on row 200, where a gain of 0 puts the handles. A size of 30 reads
        // rows 185 to 214.
        for (int y = 200 - size / 2; y < 200 + size / 2; ++y)
            for (int x = 0; x < image.getWidth(); ++x, ++n)
                sum += pixels.getPixelColour (x, y).getFloatAlpha();

        return sum / n;
    };

    // Few bands: handles of their full size, opaque.
    auto* first = addBand (a, 0, 0.5, 0.0);
    EXPECT_EQ (handleOf (first).getWidth(), 30);
    EXPECT_EQ (handleOf (first).getAlpha(), 1.0f);

    // A thousand along the 0 dB line, across the graph's 1000 pixels.
    for (int i = 1; i < 1000; ++i)
        addBand (a, 0, i / 1000.0, 0.0);

    // The lookup settles first, so the size read next is the one chosen for a thousand bands.
    auto& crowded = handleOf (first);
    const int size = crowded.getWidth();
    EXPECT_GE (size, EQBandGraphDotPane::minimumCrowdedSize) << "crowded handles are too small to hit";
    // The strip is at least 30 rows high, the full handle size, so smaller handles count as
    // showing more of the graph. An opaque bar 12 rows high, for instance, would cover 12 / 30 =
    // 0.4 of it.
    EXPECT_LT (coveredShare (juce::jmax (size, 30)), 0.5)
        << "a thousand handles form a solid bar across the graph: the graph under them is not seen";

    // The one selected stands out whole.
    a.getChildren().getBandView().getSelection().selectOnly (first);
    // The handle takes its new opacity from the selection only once the change has been delivered.
    settle();
    EXPECT_EQ (crowded.getAlpha(), 1.0f) << "the selected handle is as faint as the crowd around it";
}

TEST_F (Gestures, ADragMovesFrequencyAndGainInOneDragBandStep)
{
    auto* band = addBand (a, 0, 0.5, 0.0);
    auto& h = handleOf (band);

    // The handle under the mouse survives the change messages of its own drag.
    const auto centre = h.getLocalBounds().getCentre().toFloat();
    const auto mods = juce::ModifierKeys::leftButtonModifier;
    // A safe pointer turns null when its component is deleted. It therefore reveals a pane that
    // rebuilds its handles on a change message, which would cut the drag off from the mouse.
    juce::Component::SafePointer<EQBandGUIGraphic> held (&h);
    h.mouseDown (dragEvent (h, centre, centre, mods));
    h.mouseDrag (dragEvent (h, centre, centre + juce::Point<float> (-50.0f, -50.0f), mods));
    // Settling between the two moves delivers the change messages while the button is still down,
    // the moment at which the handle could be replaced.
    settle();
    ASSERT_NE (held.getComponent(), nullptr);
    h.mouseDrag (dragEvent (h, centre, centre + juce::Point<float> (-100.0f, -100.0f), mods));
    settle();
    ASSERT_NE (held.getComponent(), nullptr);
    h.mouseUp (dragEvent (h, centre, centre + juce::Point<float> (-100.0f, -100.0f), mods));

    // Each value moves from where it stood at the press by the pointer's distance (the
    // handle's centre is a whole pixel, the band's position need not be).
    EXPECT_NEAR (band->frequency.getValue(), 0.5 - 100.0 / 999.0, 1e-9);
    EXPECT_NEAR (band->gain.getValue(), 0.0 + 2.0 * 100.0 / 400.0, 1e-9);
    EXPECT_EQ (host.history.getUndoDescription(), "drag band");
    // Two moves and a release still leave a single step, so one undo has to restore both values.
    EXPECT_EQ (undoSteps(), 1);

    host.history.undo();
    EXPECT_NEAR (band->frequency.getValue(), 0.5, 1e-9);
    EXPECT_NEAR (band->gain.getValue(), 0.0, 1e-9);

    // Beyond the edges: the frequency is clamped, the gain is not.
    auto& again = handleOf (band);
    // From a gain of 0, 300 rows down amount to 2 * 300 / 400 = 1.5 below it, past the bottom edge
    // at -1. The 2000 pixels to the left go well beyond the frequency's lower end and stop at 0.
    drag (again, { -2000.0f, 300.0f });
    EXPECT_EQ (band->frequency.getValue(), 0.0);
    EXPECT_LT (band->gain.getValue(), -0.9);
}

TEST_F (Gestures, CoSelectedHandlesMoveTogetherInTheSameSingleStep)
{
    EQSceneBand* bands[] = { addBand (a, 0, 0.2, 0.0), addBand (a, 0, 0.4, 0.2), addBand (a, 0, 0.6, -0.2) };
    settle();
    auto& selection = a.getChildren().getBandView().getSelection();
    // Clears whatever adding the bands left selected, so that exactly these three take part in the
    // drag.
    selection.deselectAll();

    for (auto* each : bands)
        selection.addToSelection (each);

    juce::Point<int> before[3];

    for (int i = 0; i < 3; ++i)
        before[i] = handleOf (bands[i]).getBounds().getCentre();

    // Only the middle band's handle receives mouse events; the other two have to move because they
    // are selected with it.
    drag (handleOf (bands[1]), { 40.0f, -20.0f });
    settle();

    for (int i = 0; i < 3; ++i)
    {
        const auto after = handleOf (bands[i]).getBounds().getCentre();
        // Handle centres are whole pixels while band positions are not, so the distance between
        // two of them can be off by one.
        EXPECT_NEAR (after.x - before[i].x, 40, 1) << i;
        EXPECT_NEAR (after.y - before[i].y, -20, 1) << i;
    }

    EXPECT_EQ (host.history.getUndoDescription(), "drag band");
    EXPECT_EQ (undoSteps(), 1);
    host.history.undo();
    // A single undo brings back bands that were never under the pointer, which shows that their
    // moves belong to the same step.
    EXPECT_NEAR (bands[0]->frequency.getValue(), 0.2, 1e-9);
    EXPECT_NEAR (bands[2]->gain.getValue(), -0.2, 1e-9);
}

TEST_F (Gestures, TheWheelChangesTheWidthInOneChangeQStepWhileConsecutive)
{
    auto* band = addBand (a, 0, 0.5, 0.0);
    auto& h = handleOf (band);
    const double start = band->width.getValue();
    // The step size is asked of the parameter, so the checks follow its range. A wheel delta of 1
    // is worth two such steps.
    const double step = band->width.getStepSize ({}, true);

    juce::MouseWheelDetails up {};
    up.deltaY = 1.0f;
    const auto at = h.getLocalBounds().getCentre().toFloat();
    h.mouseWheelMove (dragEvent (h, at, at, {}), up);
    EXPECT_NEAR (band->width.getValue(), start + 2.0 * step, 1e-6);
    h.mouseWheelMove (dragEvent (h, at, at, {}), up);
    EXPECT_EQ (host.history.getUndoDescription(), "changeQ");
    EXPECT_EQ (undoSteps(), 1) << "consecutive wheel steps share one transaction";

    // With alt the wheel lowers it; "invertQWheel" turns it back.
    const double now = band->width.getValue();
    h.mouseWheelMove (dragEvent (h, at, at, juce::ModifierKeys::altModifier), up);
    // Alt reverses the direction and also selects the step size, so the expected change is worked
    // out with the same modifier.
    EXPECT_NEAR (band->width.getValue(), now - 2.0 * band->width.getStepSize (juce::ModifierKeys::altModifier, true), 1e-6);
    a.getInvertQWheel().setValue (nullptr, {}, true, 1.0);
    const double inverted = band->width.getValue();
    h.mouseWheelMove (dragEvent (h, at, at, {}), up);
    // The same notch without alt raised the width before; with the inversion on it lowers it.
    EXPECT_LT (band->width.getValue(), inverted);
}

TEST_F (Gestures, TheWheelChangesTheQABandHasAndLeavesABandWithoutOneAlone)
{
    struct Case
    {
        int type;
        const char* name;
        bool hasQ;
    };

    // A band pass, a notch and the cuts of 12 dB per octave take their Q from the gain
    // (their width is greyed); the other cuts and the gain band have none.
    const Case cases[] = {
        { BandTypeParameter::peak, "peak", true },          { BandTypeParameter::lowShelf, "low shelf", true },
        { BandTypeParameter::bandPass, "band pass", true }, { BandTypeParameter::notch, "notch", true },
        { BandTypeParameter::lowPass, "low pass", true },   { BandTypeParameter::highPass, "high pass", true },
        { BandTypeParameter::highPass18, "18 dB high pass", false },
        { BandTypeParameter::lowPass6, "6 dB low pass", false },
        { BandTypeParameter::gain, "gain", false },
    };

    juce::MouseWheelDetails up {};
    up.deltaY = 1.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The gain is not 0 because a peak or shelf at 0 dB is flat, and no change of Q would show
        // in its response.
        auto* band = addBand (a, c.type, 0.5, 0.2);
        auto& h = handleOf (band);

        // Reads the band afresh at each call: an octave below its frequency, at it and an octave
        // above. One point would not do, since a peak keeps its level at the centre whatever its Q
        // and changes only beside it, while a 12 dB cut changes at its corner.
        const auto response = [band]
        {
            const double hz = band->frequency.getFrequency();
            return std::array<double, 3> { band->getMagnitudeAt (hz / 2.0), band->getMagnitudeAt (hz), band->getMagnitudeAt (hz * 2.0) };
        };

        const auto before = response();
        const double width = band->width.getValue();
        const int steps = undoSteps();

        const auto at = h.getLocalBounds().getCentre().toFloat();
        h.mouseWheelMove (dragEvent (h, at, at, {}), up);

        double change = 0.0;

        // Keeps the largest of the three differences in dB. Unchanged magnitudes give a ratio of
        // 1, which is exactly 0 dB, so the bands without a Q can be compared with 0 without a
        // tolerance.
        for (size_t i = 0; i < before.size(); ++i)
            change = std::max (change, std::abs (juce::Decibels::gainToDecibels (response()[i] / before[i])));

        if (c.hasQ)
        {
            EXPECT_GT (change, 0.01) << "the wheel over a " << c.name << " handle changed nothing heard";
        }
        else
        {
            EXPECT_EQ (change, 0.0) << "a " << c.name << " has no Q, yet the wheel changed its sound";
            EXPECT_EQ (undoSteps(), steps) << "the wheel over a " << c.name << " handle left an undo step that changes nothing";
        }

        // This also covers bands that have a Q but a disabled width, such as the notch: their
        // response has to change through the gain while the stored width stays exactly as it was.
        if (! band->width.isEnabled() || ! c.hasQ)
        {
            EXPECT_EQ (band->width.getValue(), width) << "the wheel changed the " << c.name << "'s width, which it does not use";
        }
    }
}

TEST_F (Gestures, DoubleClickRemovesAndTheMiddleButtonMutesOrSolos)
{
    auto* kept = addBand (a, 0, 0.3, 0.0);
    auto* removed = addBand (a, 0, 0.6, 0.0);
    auto& h = handleOf (removed);
    // The point is used for the other handle too, as both have the same size and so the same local
    // centre.
    const auto at = h.getLocalBounds().getCentre().toFloat();
    h.mouseDoubleClick (dragEvent (h, at, at, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (numBands (a), 1);
    EXPECT_EQ (host.history.getUndoDescription(), "remove");

    auto& k = handleOf (kept);
    // The release alone switches mute, so no press is sent. With alt held as well, the same
    // release solos the band.
    k.mouseUp (dragEvent (k, at, at, juce::ModifierKeys::middleButtonModifier));
    EXPECT_TRUE (kept->isMuted());
    k.mouseUp (dragEvent (k, at, at, juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier | juce::ModifierKeys::altModifier)));
    EXPECT_TRUE (kept->isSoloed());
}

TEST_F (Gestures, LegacyListeningIsUndoneWhenTheHandleGoesMidGesture)
{
    a.getMonitorLegacyMode().setValue (nullptr, {}, true, 1.0);
    auto* band = addBand (a, 1, 0.5, 0.4); // low shelf, +6 dB at scale 15
    auto& h = handleOf (band);
    const double width = band->width.getValue();
    const auto centre = h.getLocalBounds().getCentre().toFloat();
    const juce::ModifierKeys listen (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);

    // Read before the press, because the press changes the band's type. The shelf's 0.4 * 15 = 6
    // dB plus 6 makes 12 dB expected as the scene's gain.
    const double lifted = band->getGainDb() + 6.0;
    h.mouseDown (dragEvent (h, centre, centre, listen));
    EXPECT_EQ (band->type.getText(), "band pass");
    // One pixel is enough: the scene's gain is checked after a first move, not straight after the
    // press.
    h.mouseDrag (dragEvent (h, centre, centre + juce::Point<float> (0.0f, 1.0f), listen));
    EXPECT_NEAR (a.getScene().getGainParameter().getValue(), lifted, 1e-6) << "the offset is in dB";

    // This deletes the handles with the pane, so from here on only the band and the instance may
    // be used, not the reference to the handle.
    pane.reset(); // the handle goes before the mouse is released
    EXPECT_EQ (band->type.getText(), "low shelf");
    EXPECT_NEAR (a.getScene().getGainParameter().getValue(), 0.0, 1e-9);
    EXPECT_NEAR (band->width.getValue(), width, 1e-6);
}

TEST_F (Gestures, AStateWrittenDuringLegacyListeningKeepsTheBandAndSceneAsTheyWere)
{
    a.getMonitorLegacyMode().setValue (nullptr, {}, true, 1.0);
    auto* band = addBand (a, 1, 0.5, 0.4);
    auto& h = handleOf (band);
    const auto centre = h.getLocalBounds().getCentre().toFloat();
    const juce::ModifierKeys listen (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);

    // Writes the whole instance to text, so two calls compare everything it stores, the band's
    // type and the scene's gain included.
    const auto state = [this]
    {
        juce::XmlElement parent ("state");
        a.addToXml (parent, 0);
        return parent.toString();
    };

    h.mouseDown (dragEvent (h, centre, centre, listen));
    h.mouseDrag (dragEvent (h, centre, centre + juce::Point<float> (0.0f, 1.0f), listen));
    // These two checks make sure that listening is really in progress. Without it the comparison
    // of the two states would hold without proving anything.
    ASSERT_EQ (band->type.getText(), "band pass");
    ASSERT_GT (a.getScene().getGainParameter().getValue(), 0.0);

    // A host saving in the middle of the gesture stores what the user made, not the
    // temporary listening band.
    const auto midGesture = state();

    h.mouseUp (dragEvent (h, centre, centre + juce::Point<float> (0.0f, 1.0f), listen));
    EXPECT_EQ (band->type.getText(), "low shelf");
    EXPECT_EQ (midGesture, state()) << "the state written mid-gesture is the state after it";

    // Hiding the handle mid-gesture ends it as well.
    h.mouseDown (dragEvent (h, centre, centre, listen));
    ASSERT_EQ (band->type.getText(), "band pass");
    // No release follows here, so hiding the handle is the only thing that can restore the band
    // and let go of the scene.
    h.setVisible (false);
    EXPECT_EQ (band->type.getText(), "low shelf");
    EXPECT_FALSE (a.getScene().isHeldForListening());
}

TEST_F (Gestures, TheLassoSelectsTheHandlesWhoseCentresItCovers)
{
    auto* inside1 = addBand (a, 0, 0.2, 0.0);
    auto* inside2 = addBand (a, 0, 0.3, 0.0);
    auto* outside = addBand (a, 0, 0.8, 0.0);
    settle();
    a.getChildren().getBandView().getSelection().deselectAll();

    juce::Array<ListItem*> found;
    // The area spans columns 150 to 350 and rows 150 to 250. The bands at 0.2 and 0.3 are centred
    // near columns 200 and 300 on row 200; the one at 0.8 is far to the right.
    pane->findLassoItemsInArea (found, { 150, 150, 200, 100 });
    EXPECT_TRUE (found.contains (inside1));
    EXPECT_TRUE (found.contains (inside2));
    EXPECT_FALSE (found.contains (outside));

    // A centre square only partly inside is not taken.
    found.clear();
    const auto c = handleOf (inside1).getBounds().getCentre();
    // The area's right edge runs through the handle's centre, so it takes in only the left half of
    // the square around it.
    pane->findLassoItemsInArea (found, { c.x - 20, c.y - 20, 20, 40 });
    EXPECT_FALSE (found.contains (inside1));

    // A plain click on empty space deselects all.
    a.getChildren().getBandView().getSelection().addToSelection (outside);
    // Row 300 is well below the handles, which all lie on row 200, and the press and release at
    // one point draw no lasso.
    const juce::Point<float> empty (600.0f, 300.0f);
    pane->mouseDown (dragEvent (*pane, empty, empty, juce::ModifierKeys::leftButtonModifier));
    pane->mouseUp (dragEvent (*pane, empty, empty, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (a.getChildren().getBandView().getSelection().getNumSelected(), 0);
}

TEST_F (Gestures, ARightClickAddsTheChosenTypeInItsOwnStepAndADismissAddsNothing)
{
    int offered = 0, choice = 2;
    // Stands in for the popup menu and answers at once, so the test needs no window. The choice is
    // captured by reference, so changing the variable later changes the next answer.
    pane->setTypeMenu ([&] (std::function<void (int)> chosen) { ++offered; chosen (choice); });

    const juce::Point<float> at (250.0f, 100.0f);
    pane->mouseDown (dragEvent (*pane, at, at, juce::ModifierKeys::rightButtonModifier));
    pane->mouseUp (dragEvent (*pane, at, at, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (offered, 1);
    ASSERT_EQ (numBands (a), 1);
    EXPECT_EQ (bandAt (a, 0)->type.getText(), "high shelf");
    // Column 250 of 1000 is 0.25, and row 100 of 400 gives 1 - 2 * 0.25 = 0.5: the band lands
    // where the right click was, as with a double-click.
    EXPECT_NEAR (bandAt (a, 0)->frequency.getValue(), 0.25, 1e-9);
    EXPECT_NEAR (bandAt (a, 0)->gain.getValue(), 0.5, 1e-9);
    EXPECT_EQ (host.history.getUndoDescription(), "add band");
    EXPECT_EQ (undoSteps(), 1);

    // A negative answer stands for a menu closed without a choice.
    choice = -1;
    pane->mouseDown (dragEvent (*pane, at, at, juce::ModifierKeys::rightButtonModifier));
    pane->mouseUp (dragEvent (*pane, at, at, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (numBands (a), 1);
}

TEST_F (Gestures, TheBandMenuActsOnEverySelectedBand)
{
    auto* first = addBand (a, 0, 0.2, 0.4);
    auto* second = addBand (a, 0, 0.6, -0.2);
    settle();
    auto& selection = a.getChildren().getBandView().getSelection();
    selection.deselectAll();
    selection.addToSelection (first);
    selection.addToSelection (second);

    auto& h = handleOf (first);
    const auto menu = h.createBandMenu();
    EXPECT_GT (menu.getNumItems(), 10);

    // The menu's results are applied directly, without showing it. The handle belongs to the first
    // band, yet the second has to change sign too, in the same step.
    h.applyBandMenuResult (3); // mirror
    EXPECT_NEAR (first->gain.getValue(), -0.4, 1e-9);
    EXPECT_NEAR (second->gain.getValue(), 0.2, 1e-9);
    EXPECT_EQ (host.history.getUndoDescription(), "mirror band(s)");
    EXPECT_EQ (undoSteps(), 1);

    int notch = 0;

    // Looks the type up by name, so the test does not depend on its place in the list. The loop
    // relies on the list having a "notch".
    while (first->type.getOptions()[notch]->getName() != "notch")
        ++notch;

    // A type's result is 101 plus its index among the options and a channel's is 201 plus its
    // value, so channel 3 is 204. The added 1 keeps the first entry off the round number.
    h.applyBandMenuResult (100 + 1 + notch); // type "notch"
    EXPECT_EQ (first->type.getText(), "notch");
    EXPECT_EQ (second->type.getText(), "notch");
    EXPECT_EQ (host.history.getUndoDescription(), "change type");

    h.applyBandMenuResult (200 + 1 + 3); // channel "mid"
    EXPECT_EQ (juce::roundToInt (second->channel.getValue()), 3);
    EXPECT_EQ (host.history.getUndoDescription(), "change channel");

    h.applyBandMenuResult (0); // dismissed
    // The last step is still the channel change, so a result of 0 opened no step of its own.
    EXPECT_EQ (host.history.getUndoDescription(), "change channel");
}

TEST_F (Gestures, CopyAndMoveToAnotherInstanceGiveFreshIdsAndKeepTheType)
{
    auto* band = addBand (a, 6, 0.3, 0.0);
    settle();
    auto& h = handleOf (band);
    // The menu names a target by its index in the list of instances: 1000 plus the index copies to
    // it, 2000 plus the index moves to it.
    const int k = EQInstanceList::getInstance()->indexOf (&b);
    ASSERT_GE (k, 0);

    h.applyBandMenuResult (1000 + k); // copy to b
    ASSERT_EQ (numBands (b), 1);
    EXPECT_EQ (numBands (a), 1);
    EXPECT_EQ (bandAt (b, 0)->type.getText(), "notch");
    EXPECT_NE (bandAt (b, 0)->getId(), band->getId());
    EXPECT_EQ (host.history.getUndoDescription(), "copy band");

    // The move takes the band out of a, so neither the band nor its handle is used after this.
    h.applyBandMenuResult (2000 + k); // move to b
    EXPECT_EQ (numBands (a), 0);
    ASSERT_EQ (numBands (b), 2);
    EXPECT_NE (bandAt (b, 1)->getId(), bandAt (b, 0)->getId());
    EXPECT_EQ (host.history.getUndoDescription(), "move band");

    // The move touched two instances, and one undo reverts both: the band returns to a, and b
    // keeps only the earlier copy.
    host.history.undo();
    EXPECT_EQ (numBands (a), 1);
    EXPECT_EQ (numBands (b), 1);
}

namespace
{
/** Records, for every band the list gains or loses, whether another thread found the
    instance's lock taken at that moment. */
struct LockProbe : ListListener
{
    // The instance is the one whose lock is tested and must outlive the probe; the probe is
    // registered with the list separately.
    explicit LockProbe (EQScenes& owner) : instance (owner) {}

    void itemAdded (List*, ListItem*) override { held.add (lockIsTaken()); }
    void itemRemoved (List*, ListItem*) override { held.add (lockIsTaken()); }

    // Tries the lock from a second thread, because a re-entrant lock would let the thread that
    // already holds it in again and look free.
    bool lockIsTaken()
    {
        bool taken = false;
        std::thread probe ([this, &taken] {
            // A successful try takes the lock, so the same thread has to release it again before
            // it ends.
            taken = ! instance.getLock().tryEnter();

            if (! taken)
                instance.getLock().exit();
        });
        // Waiting here keeps the calling thread inside the list's callback, so the answer is for
        // that very moment, and it makes the flag safe to read afterwards.
        probe.join();
        return taken;
    }

    EQScenes& instance;
    juce::Array<bool> held;
};
} // namespace

TEST_F (Gestures, BandsCopiedOrMovedToAnotherInstanceChangeItUnderItsOwnLock)
{
    auto* band = addBand (a, 6, 0.3, 0.0);
    settle();
    auto& h = handleOf (band);
    const int k = EQInstanceList::getInstance()->indexOf (&b);
    ASSERT_GE (k, 0);

    // Listens to the receiving instance only; the band's removal from a during the move is not
    // recorded.
    LockProbe probe (b);
    auto& list = b.getScene().getBandList();
    list.addListener (&probe);

    h.applyBandMenuResult (1000 + k); // copy to b
    h.applyBandMenuResult (2000 + k); // move to b

    // The probe is a local object while the list lives on in the fixture, so it has to be taken
    // off before it goes out of scope.
    list.removeListener (&probe);
    // One entry for the copy and one for the move, in that order. The count is asserted first
    // because the entries are read by index below.
    ASSERT_EQ (probe.held.size(), 2);
    EXPECT_TRUE (probe.held[0]) << "copy";
    EXPECT_TRUE (probe.held[1]) << "move";
}

} // namespace eq_graph_gesture_test
