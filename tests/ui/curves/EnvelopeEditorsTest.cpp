/*
 * Checks the envelope's views: the zoomable curve surface, the segment list, the overview picture,
 * the compact row and the whole panel. The fixture supplies an envelope that already has one node,
 * and the tests add more, build a view on its address and compare bounds, parameters or pixels of
 * a rendered image. Views that follow the envelope through change messages need runMessages()
 * before they are checked, while a fresh snapshot shows the current flags at once. Value 0 is the
 * top of the picture and full level, so a rising level means a falling value.
 */
#include "curves/CurveTestSupport.h"
#include "ui/curves/CurveEditors.h"
#include "ui/curves/CurveViewTestSupport.h"
#include "ui/curves/EnvelopeSegmentGUI.h"
#include "ui/curves/FlexibleEnvelopeGUI.h"
#include "ui/layout/SimpleStrecher.h"
#include "ui/presets/PresetListGUI.h"

namespace envelope_editors_test
{

using namespace curveview;

namespace
{

/** A drawn envelope (its first node fixed at 0 with level 0) and the editors'
    makers plugged in. */
struct Envelope : uitest::LookFixture
{
    // Plugs in the makers for every test; createEditor() and createComponent() of the envelope
    // rely on them.
    Envelope() { CurveEditors::registerWithProgram(); }

    // The envelope already holds its first node at index 0, so in ascending order the added ones
    // get index 1 and up. The result is null if the new node is not a FlexibleEnvelopeSegment.
    FlexibleEnvelopeSegment* add (double position, double value, int mode = SegmentShape::Linear)
    {
        return dynamic_cast<FlexibleEnvelopeSegment*> (curvetest::addNode (envelope, position, value, mode));
    }

    FlexibleEnvelopeSegment& first() { return *envelope.getSegment (0); }

    FlexibleEnvelope envelope;
};

/** The topmost row in column x whose pixel has more ink than the threshold, or -1. */
int inkTop (const juce::Image& image, int x, int threshold = 0)
{
    // Scans downwards from row 0, so the first hit is the topmost one. The comparison is strict:
    // threshold 0 accepts a pixel that is not fully transparent, a higher one skips faint edges.
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (x, y).getAlpha() > threshold)
            return y;

    return -1;
}

TEST_F (Envelope, SurfaceStacksTheCurveOverATenPixelRuler)
{
    FlexibleEnvelopeGUI surface (&envelope);
    surface.setSize (300, 100);
    EXPECT_EQ (surface.getCurveEditor().getBounds(), juce::Rectangle<int> (0, 0, 300, 90));
    EXPECT_EQ (surface.getRuler().getBounds(), juce::Rectangle<int> (0, 90, 300, 10));
}

TEST_F (Envelope, SurfaceZoomsUpTo200TimesAndKeepsThoseMaximaAfterEveryChange)
{
    FlexibleEnvelopeGUI surface (&envelope);
    ZoomerViewPort frame;
    frame.setZoomed (&surface.getZoom(), false);
    frame.setBounds (0, 0, 300, 124);

    auto& zoom = surface.getZoom();
    EXPECT_FLOAT_EQ (zoom.getMaxZoomX(), 200.0f);
    EXPECT_FLOAT_EQ (zoom.getMaxZoomY(), 1.0f);

    // Lowers the maximum on purpose, so that the check after the change message can only pass if
    // the surface sets 200 again.
    zoom.setMaxZoomX (2.0f);
    envelope.sendChangeMessage();
    uitest::runMessages (20);
    EXPECT_FLOAT_EQ (zoom.getMaxZoomX(), 200.0f);

    // The user's zoom stays where the wheel put it, up to the maximum.
    for (int i = 0; i < 20; ++i)
        zoom.mouseWheelMove (event (surface, { 10.0f, 10.0f }, {}, { 10.0f, 10.0f }), { 0.0f, 1.0f, false, false, false });

    envelope.sendChangeMessage();
    uitest::runMessages (20);
    EXPECT_FLOAT_EQ (zoom.getZoomX(), 200.0f);
    // The width follows the zoom, 300 * 200 = 60000 pixels, while the height stays as it was
    // because the vertical maximum is 1.
    EXPECT_EQ (surface.getWidth(), 300 * 200);
    EXPECT_EQ (surface.getHeight(), 100);

    // Lets go of the surface before the two locals are destroyed.
    frame.setZoomed (nullptr, false);
}

TEST_F (Envelope, SustainAndReleaseMarksShowOverTheCurve)
{
    auto* a = add (0.25, 0.5);
    auto* b = add (0.75, 0.5);
    FlexibleEnvelopeGUI surface (&envelope);
    surface.setSize (300, 100);
    uitest::runMessages (20);

    const auto background = look.backgroundColour;
    // The expected fill is the highlight colour at half strength over the background.
    const auto tinted = background.interpolatedWith (look.highlightColour, 0.5f);
    // Renders anew on each call, so flags set just before are visible without running messages.
    // Row 5 lies above the curve, which keeps the samples clear of its line.
    const auto pixel = [&surface] (int x, int y) { return uitest::snapshot (surface).getPixelAt (x, y); };

    EXPECT_TRUE (uitest::near (pixel (150, 5), background, 3)) << "no marks without sustain or release";

    a->setSustainStart (true);
    b->setSustainEnd (true);
    // The nodes are at x = 0.25 * 300 = 75 and 0.75 * 300 = 225, so column 150 is inside the
    // sustain range and column 40 in front of it.
    EXPECT_TRUE (uitest::near (pixel (150, 5), tinted, 6)) << "the sustain range is filled";
    EXPECT_TRUE (uitest::near (pixel (40, 5), background, 3));

    // Start and end on one segment: no fill, only its line.
    b->setSustainEnd (false);
    a->setSustainEnd (true);
    EXPECT_TRUE (uitest::near (pixel (150, 5), background, 3));
    EXPECT_FALSE (uitest::near (pixel (75, 5), background, 3));

    // The release fades out towards the right edge.
    b->setRelease (true);
    const auto nearRelease = pixel (230, 5), nearEnd = pixel (295, 5);
    // Blue minus red serves as the strength of the tint: it must be clearly larger just behind the
    // release node at 225 than close to the right edge.
    EXPECT_GT (nearRelease.getBlue() - nearRelease.getRed(), nearEnd.getBlue() - nearEnd.getRed() + 10);
}

TEST_F (Envelope, SegmentRowLaysOutItsControlsFromTheWidth)
{
    auto* s = add (0.5, 0.5);
    SegmentModulationsGUI row (s);
    row.setSize (200, 24);

    EXPECT_EQ (row.getNameLabel().getBounds(), juce::Rectangle<int> (0, 0, 63, 24));
    EXPECT_EQ (row.getTimeSlider().getBounds(), juce::Rectangle<int> (63, 0, 42, 24));
    EXPECT_EQ (row.getClockButton().getBounds(), juce::Rectangle<int> (105, 0, 24, 24));
    EXPECT_EQ (row.getVolSlider().getBounds(), juce::Rectangle<int> (129, 0, 42, 24));
    // The controls adjoin without gaps, 63 + 42 + 24 + 42 = 171, and the last button takes the
    // remaining 29 pixels up to the width of 200.
    EXPECT_EQ (row.getVolumeButton().getBounds(), juce::Rectangle<int> (171, 0, 29, 24));
}

TEST_F (Envelope, SegmentListHasARowPerNodeAndHighlightsTheSelectedOne)
{
    add (0.25, 0.5);
    auto* third = add (0.5, 0.5);
    add (0.75, 0.5);

    EnvelopeSegmentModulationsGUI list (&envelope);
    list.setSize (200, 200);
    EXPECT_EQ (list.getName(), "segemnts");
    // Three added nodes plus the one the envelope starts with; this also makes the node called
    // third row 2.
    EXPECT_EQ (list.getModel()->getNumRows(), 4);

    envelope.getSelection().selectOnly (third);
    uitest::runMessages (20);

    // The row's own paint, beneath its controls.
    const auto background = [] (juce::Component* c)
    {
        // Calls paint() directly on a transparent image, so child controls are left out and alpha
        // 0 means that the row drew no background.
        juce::Image image (juce::Image::ARGB, 10, 10, true);
        juce::Graphics g (image);
        c->paint (g);
        return image.getPixelAt (5, 5);
    };

    auto* row = dynamic_cast<SegmentModulationsGUI*> (list.getComponentForRowNumber (2));
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getSegment(), third);
    EXPECT_TRUE (uitest::near (background (row), look.highlightColour, 3));

    auto* other = list.getComponentForRowNumber (1);
    ASSERT_NE (other, nullptr);
    EXPECT_EQ (background (other).getAlpha(), 0);

    // The macro buttons set the flags (and their toggles follow).
    row->getClockButton().triggerClick();
    // triggerClick() only posts the click, so messages must run before the flag and the toggle can
    // change.
    uitest::runMessages (20);
    EXPECT_TRUE (third->isTimeInMacro());
    EXPECT_TRUE (row->getClockButton().getToggleState());
}

// Every row of the segment list names its segment: the first one, which a new envelope
// starts with and which has no name of its own, too (its name stays empty, so a saved
// state is written as before until the user types one).
TEST_F (Envelope, EveryRowOfTheSegmentListNamesItsSegment)
{
    add (0.25, 0.5);
    add (0.5, 0.5);

    EnvelopeSegmentModulationsGUI list (&envelope);
    list.setSize (240, 200);
    uitest::runMessages (20);
    // The later checks mean something only if the first segment really has no name at this point.
    ASSERT_TRUE (first().getName().isEmpty());

    juce::StringArray names;

    for (int i = 0; i < 3; ++i)
    {
        auto* row = dynamic_cast<SegmentModulationsGUI*> (list.getComponentForRowNumber (i));
        ASSERT_NE (row, nullptr);
        names.add (row->getNameLabel().getText());

        // The name is drawn: ink in the label's area of the row's picture.
        const auto picture = row->createComponentSnapshot (row->getLocalBounds());
        const auto area = row->getNameLabel().getBounds();
        // Counts the clearly visible pixels in the label's area, because the label could hold the
        // right text and still not show it.
        int ink = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ink += picture.getPixelAt (x, y).getAlpha() > 100 ? 1 : 0;

        EXPECT_GT (ink, 10) << "row " << i << " shows no name";
    }

    EXPECT_EQ (names[0], "segment 1") << "the first row is named like the others";
    EXPECT_TRUE (first().getName().isEmpty()) << "showing a name gave the segment none";
    // Compares with case; if three entries are left, no two rows shared a name.
    names.removeDuplicates (false);
    EXPECT_EQ (names.size(), 3) << "each row names its own segment";
}

TEST_F (Envelope, OverviewOfARampRisesFromBottomLeftToTopRight)
{
    auto* top = add (1.0, 0.0, SegmentShape::Flex);
    first().setMode (SegmentShape::Flex);
    first().setCurve (0.5);
    top->setCurve (0.5);

    FlexibleEnvelopeOverViewUI overview (&envelope);
    overview.setSize (100, 50);
    const auto image = uitest::snapshot (overview);

    // The expected row falls from 50 at the left to 0 at the right, in whole numbers: column 25
    // gives 50 - 12 = 38 and column 75 gives 50 - 37 = 13.
    for (int x : { 10, 25, 50, 75, 95 })
        EXPECT_NEAR (inkTop (image, x), 50 - 50 * x / 100, 2) << "column " << x;

    // Filled half-transparent white underneath, nothing above.
    const auto under = image.getPixelAt (75, 45);
    EXPECT_NEAR (under.getFloatAlpha(), 0.5f, 0.1f);
    EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0);
}

TEST_F (Envelope, OverviewGivesSegmentsTheDurationsTheSignalPathPlays)
{
    // Levels 0 -> 1, then held at 1, then back to 0: the first segment's ramp
    // crosses half the height halfway through its duration.
    add (1.0 / 3.0, 0.0);
    add (2.0 / 3.0, 0.0);
    add (1.0, 1.0);

    struct Case { double time; int halfway; };

    for (auto c : { Case { 1.0, 20 }, Case { 2.0, 40 } }) // "time" 2 plays 4 times as long
    {
        // With time 1 the three segments share 120 pixels as 40 each, so the first is halfway at
        // 20. With time 2 they relate as 4 : 1 : 1, the first takes 80 pixels and is halfway at
        // 40.
        first().getTimeParameter().setValue (nullptr, {}, true, c.time);
        FlexibleEnvelopeOverViewUI overview (&envelope);
        overview.setSize (120, 40);
        const auto image = uitest::snapshot (overview);

        int crossed = -1;
        for (int x = 0; x < 120 && crossed < 0; ++x)
            if (const int top = inkTop (image, x, 100); top >= 0 && top <= 20)
                crossed = x;

        // Row 20 is half of the height of 40. If the curve never gets there, crossed stays -1 and
        // the check fails.
        EXPECT_NEAR (crossed, c.halfway, 3) << "time " << c.time;
    }
}

TEST_F (Envelope, RowShowsOverviewInTheFreeSpaceAndSlidersAfterTheNextListChange)
{
    auto* segment = add (0.5, 0.5);
    EnvelopeSegmentModulationsGUIHorz row (&envelope);
    row.setSize (400, 24);

    EXPECT_EQ (row.getIconButton().getBounds(), juce::Rectangle<int> (0, 0, 24, 24));
    EXPECT_EQ (row.getMuteButton().getBounds(), juce::Rectangle<int> (24, 0, 24, 24));
    EXPECT_EQ (row.getNameLabel().getBounds(), juce::Rectangle<int> (48, 0, 60, 24));
    EXPECT_EQ (row.getDeleteButton().getBounds(), juce::Rectangle<int> (376, 0, 24, 24));
    // The free space runs from 108 to 376, which is 268 pixels. The overview takes 0.8 of it, cut
    // to 214, and is centred at 108 + 27 = 135; in height 24 becomes 19 with 2 above.
    EXPECT_EQ (row.getOverview().getBounds(), juce::Rectangle<int> (135, 2, 214, 19));

    segment->setTimeInMacro (true);
    uitest::runMessages (20);
    EXPECT_EQ (row.getNumSliders(), 0) << "a flag alone does not rebuild the row";

    // A new node changes the list of segments, and the rebuild this causes also picks up the flag
    // set earlier.
    add (0.75, 0.5);
    uitest::runMessages (20);
    ASSERT_EQ (row.getNumSliders(), 1);
    EXPECT_EQ (row.getSlider (0)->getMainParameter(), &segment->getTimeParameter());
    EXPECT_EQ (row.getSlider (0)->getBounds(), juce::Rectangle<int> (108, 0, 24, 24));
    // The slider moves the start of the free space to 132, leaving 244 pixels: the overview is 195
    // wide and begins at 132 + 24 = 156.
    EXPECT_EQ (row.getOverview().getX(), 132 + (376 - 132 - (int) (0.8f * (376 - 132))) / 2);
}

TEST_F (Envelope, PanelPutsThePresetBarOverTwoColumns)
{
    FlexibleEnvelopeGUIZ panel (&envelope);
    panel.setSize (500, 300);

    EXPECT_EQ (panel.getPresetBar().getBounds(), juce::Rectangle<int> (0, 0, 500, 24));
    EXPECT_EQ (panel.getColumns().getBounds(), juce::Rectangle<int> (0, 24, 500, 276));
    EXPECT_EQ (panel.getColumns().getComponentID(), "Envelope");
    ASSERT_NE (panel.getViewport(), nullptr);
    EXPECT_EQ (panel.getViewport()->getZoomed(), &panel.getEnvelopeEditor().getZoom());
    EXPECT_EQ (panel.getEnvelopeEditor().getParentComponent(), &panel.getViewport()->getZoomer());

    panel.setSize (500, 20);
    // The bar alone needs 24 pixels, so the columns would get 20 - 24 = -4; the height has to stop
    // at 0.
    EXPECT_EQ (panel.getColumns().getHeight(), 0);
}

TEST_F (Envelope, EditorsComeFromTheEnvelope)
{
    // The caller owns what the envelope creates, hence the unique_ptr for both.
    std::unique_ptr<juce::Component> editor (envelope.createEditor());
    std::unique_ptr<juce::Component> row (envelope.createComponent());
    EXPECT_NE (dynamic_cast<FlexibleEnvelopeGUIZ*> (editor.get()), nullptr);
    EXPECT_NE (dynamic_cast<EnvelopeSegmentModulationsGUIHorz*> (row.get()), nullptr);
}

TEST_F (Envelope, ViewsOutliveTheirEnvelopeQuietly)
{
    // A separate envelope, because the fixture's own one cannot be destroyed before its views.
    auto gone = std::make_unique<FlexibleEnvelope>();
    FlexibleEnvelopeGUIZ panel (gone.get());
    EnvelopeSegmentModulationsGUIHorz row (gone.get());
    panel.setSize (400, 200);
    row.setSize (400, 24);
    gone.reset();

    (void) uitest::snapshot (panel);
    (void) uitest::snapshot (row);
    // Forces a new layout after the envelope has gone, in addition to the painting above.
    panel.setSize (300, 200);
    SUCCEED();
}

} // namespace

} // namespace envelope_editors_test
