/*
 * Paints a beat ruler and a loop strip into images and feeds them mouse events built by hand. The
 * ruler tests find ticks by brightness and answer the snap menu through a hook. The strip tests
 * share a fixture that places a strip, on a loop with one marker, inside a host with a history.
 * Drags go in as pixels and come back as positions between 0 and 1, as undo steps, or as gestures
 * kept by a listener. The marker has to be in the loop before the strip is built on it.
 */
#include "curves/CurveTestSupport.h"
#include "ui/curves/CurveViewTestSupport.h"
#include "ui/curves/LoopGUI.h"
#include "ui/curves/TimeRulerGUI.h"

namespace loop_gui_test
{

using namespace curveview;

namespace
{

//==============================================================================
/** A ruler over a sequence of a given length (beats) at 120 bpm. */
struct RulerSequence : public Sequence
{
    explicit RulerSequence (double length) : beats (length) {}
    double getLength() override { return beats; }
    double beats;
};

/** The x positions of the ticks that reach down to row y of the ruler's image. */
juce::Array<int> ticksAtRow (const juce::Image& image, int y)
{
    // A column counts when it is bright and its left neighbour is not, so a tick two pixels wide
    // is listed once, at its left edge.
    juce::Array<int> xs;

    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt (x, y).getBrightness() > 0.9f
            && (x == 0 || image.getPixelAt (x - 1, y).getBrightness() <= 0.9f))
            xs.add (x);

    return xs;
}

struct Ruler : uitest::LookFixture
{
    juce::Image render (Sequence& sequence, int width, int height)
    {
        TimeRulerGUI ruler (&sequence);
        ruler.setSize (width, height);
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        ruler.paintEntireComponent (g, false);
        return image;
    }
};

// 400 pixels hold 2 beats, so level 1 ticks are 200 pixels apart and each further level divides
// that by four: 50, 12.5, 3.125.
TEST_F (Ruler, DrawsQuarteringTickLevelsDownToTenPixels)
{
    RulerSequence sequence (2.0);
    const auto image = render (sequence, 400, 40);

    // Bottom row: the ticks of every level that is drawn; 12.5 pixels apart (level 3)
    // is still drawn, 3.125 (level 4) is not.
    const auto bottom = ticksAtRow (image, 39);
    EXPECT_EQ (bottom.size(), 32);
    EXPECT_EQ (bottom[1], 12);

    // Level 2 reaches up to half the height, level 3 to a third from the bottom.
    EXPECT_EQ (ticksAtRow (image, 21).size(), 8);
    // Row 21 lies just inside the lower half and meets the ticks 50 pixels apart, 400 / 50 = 8 of
    // them. Row 27 is just inside the lowest third (40 * 2 / 3 = 26.7), where level 3 joins in.
    EXPECT_EQ (ticksAtRow (image, 21)[1], 50);
    EXPECT_EQ (ticksAtRow (image, 27).size(), 32);

    // Level 1: full-height ticks a beat apart, labelled in seconds at 120 bpm.
    EXPECT_TRUE (image.getPixelAt (200, 0).getBrightness() > 0.9f);
    EXPECT_FALSE (image.getPixelAt (100, 5).getBrightness() > 0.9f);

    // The box starts two pixels right of the tick and ends above the shorter ticks of levels 2 and
    // 3, so ink in it comes from a label.
    const auto ink = [&] (int x0) { return uitest::inkBounds (image.getClippedImage ({ x0 + 2, 0, 20, 16 }), {}); };
    EXPECT_FALSE (ink (0).isEmpty()) << "label 0.0";
    EXPECT_FALSE (ink (200).isEmpty()) << "label 0.5";
}

TEST_F (Ruler, DrawsNothingWhenBeatsWouldBeCloserThanTenPixels)
{
    // 100 beats on 999 pixels are 9.99 pixels apart, just under the limit, while 1001 pixels below
    // give 10.01. Lengths of 0 and -1 have no usable spacing.
    for (auto [beats, width] : { std::pair { 100.0, 999 }, std::pair { 0.0, 400 }, std::pair { -1.0, 400 } })
    {
        RulerSequence sequence (beats);
        const auto image = render (sequence, width, 20);
        EXPECT_TRUE (uitest::inkBounds (image, {}).isEmpty()) << beats << " beats on " << width;
    }

    RulerSequence sequence (100.0);
    EXPECT_FALSE (uitest::inkBounds (render (sequence, 1001, 20), {}).isEmpty());
}

TEST_F (Ruler, ClickOffersSnapTickedByTheSequence)
{
    RulerSequence sequence (2.0);
    TimeRulerGUI ruler (&sequence);
    ruler.setSize (400, 10);

    bool ticked = false;
    std::function<void (int)> choose;
    // Takes the place of the popup and keeps the callback, so the tick can be compared with the
    // sequence before the choice changes it.
    ruler.presentMenu = [&] (juce::PopupMenu& menu, std::function<void (int)> chosen)
    {
        juce::PopupMenu::MenuItemIterator it (menu);
        ASSERT_TRUE (it.next());
        EXPECT_EQ (it.getItem().text, "snap");
        ticked = it.getItem().isTicked;
        choose = std::move (chosen);
    };

    const bool initial = sequence.isSnapping();

    for (int i = 0; i < 2; ++i)
    {
        uitest::click (ruler, { 10.0f, 5.0f });
        EXPECT_EQ (ticked, sequence.isSnapping());
        choose (1);
        EXPECT_EQ (sequence.isSnapping(), i == 0 ? ! initial : initial);
    }
}

//==============================================================================
/** A strip of 200 x 40 on a loop over a 2-beat sequence, inside a host with a
    history; the loop holds one marker and, when asked, one region. */
struct Strip : uitest::LookFixture
{
    // Keeps the gestures in the order they arrive. juce::Range raises an end that lies below its
    // start, so a range reported backwards would be stored as an empty one.
    struct Gestures : LoopGestureListener
    {
        void rangeGesture (juce::Component*, double s, double e) override { ranges.add ({ s, e }); }
        void positionGesture (juce::Component*, double x) override { positions.add (x); }
        juce::Array<juce::Range<double>> ranges;
        juce::Array<double> positions;
    };

    Strip()
    {
        loop.addGestureListener (&gestures);
        host.addAndMakeVisible (strip);
        strip.setBounds (0, 0, 200, 40);
    }

    ~Strip() override { host.removeAllChildren(); }

    // The fixture's array owns the region; the loop gets a bare pointer. Messages run before
    // returning, so a test can ask for the region's component straight away.
    void addRegion (float start, float length)
    {
        auto* region = new Region (&sequence);
        ownedRegions.add (region);
        region->setStartAndLength (false, start, length);
        region->setName ("verse");
        loop.addRegion (region);
        uitest::runMessages (20);
    }

    MarkerGUI& marker() { return *strip.getMarkerComponent (0); }

    // Members are destroyed from the bottom up: the strip goes first, while the loop, regions and
    // sequence beneath it still exist.
    RulerSequence sequence { 2.0 };
    juce::OwnedArray<Region> ownedRegions; // outlive the loop that lists them
    Loop loop { &sequence };
    int markerIndex = loop.addMarker (0.5); // before the strip is built on the loop
    Gestures gestures;
    uitest::EditHost host;
    LoopGUI strip { &loop };
};

TEST_F (Strip, MarkersSitOnTheirPositionOverTheWidthLessOne)
{
    EXPECT_EQ (loop.editor, &strip);
    auto* m = loop.getMarker (0);

    struct Case { double position; int markerX, endMarkerX; };

    // Position times 199, rounded: 0.5 gives 99.5, so 100. The end marker is 10 wide with its last
    // column on that spot, hence 9 less.
    for (auto c : { Case { 1.0, 199, 190 }, Case { 0.0, 0, -9 }, Case { 0.5, 100, 91 } })
    {
        m->setPosition (false, c.position);
        MarkerGUI plain (m);
        RegionEndMarkerGUI end (m);
        strip.addChildComponent (plain);
        strip.addChildComponent (end);
        plain.updatePosition();
        end.updatePosition();
        EXPECT_EQ (plain.getBounds(), juce::Rectangle<int> (c.markerX, 0, 10, 40)) << c.position;
        EXPECT_EQ (end.getX(), c.endMarkerX) << c.position;
    }
}

TEST_F (Strip, MarkerDragMovesItAndEveryReleaseIsOneStep)
{
    auto* m = loop.getMarker (0);

    // A click without movement still records (an undo that changes nothing).
    uitest::click (marker(), { 5.0f, 20.0f });
    EXPECT_EQ (host.undoSteps(), juce::StringArray ({ "marker change" }));
    EXPECT_DOUBLE_EQ (m->getPosition(), 0.5);

    drag (marker(), { 5.0f, 20.0f }, { 45.0f, 20.0f });
    // Drags are measured on the full width: 40 / 200 = 0.2. Dividing by 199 would miss the
    // tolerance.
    EXPECT_NEAR (m->getPosition(), 0.7, 1e-6);
    EXPECT_EQ (host.undoSteps().size(), 2);

    host.history.undo();
    EXPECT_NEAR (m->getPosition(), 0.5, 1e-6);
    host.history.redo();
    EXPECT_NEAR (m->getPosition(), 0.7, 1e-6);

    // Far past the end it clamps.
    drag (marker(), { 5.0f, 20.0f }, { 500.0f, 20.0f });
    EXPECT_DOUBLE_EQ (m->getPosition(), 1.0);
}

TEST_F (Strip, RightDragOutlinesARangeAndHandsItOnWhicheverWay)
{
    // The strip hears its markers' events as their mouse listener.
    auto sweep = [this] (float fromX, float toX)
    {
        // Events carry the marker's own coordinates. With the marker at x 100, a sweep from 100 to
        // 150 on the strip is sent as 0 to 50.
        auto& source = marker();
        const juce::Point<float> from { fromX - (float) source.getX(), 20.0f };
        const juce::Point<float> to { toX - (float) source.getX(), 20.0f };
        strip.mouseDown (event (source, from, right, from));
        strip.mouseDrag (event (source, to, right, from));
        EXPECT_TRUE (strip.isDraggingRange());
        strip.mouseUp (event (source, to, right, from));
    };

    sweep (100.0f, 150.0f);
    sweep (150.0f, 100.0f);

    ASSERT_EQ (gestures.ranges.size(), 2);
    // The second sweep ran from right to left, so equal ranges show that the ends were put in
    // order.
    EXPECT_EQ (gestures.ranges[0], gestures.ranges[1]);
    EXPECT_DOUBLE_EQ (gestures.ranges[0].getStart(), 0.5);
    EXPECT_DOUBLE_EQ (gestures.ranges[0].getEnd(), 0.75);
    EXPECT_FALSE (strip.isDraggingRange());
}

TEST_F (Strip, RegionBarTakesTheMouseAndADragIsOneStep)
{
    addRegion (0.25f, 0.25f);
    ASSERT_EQ (strip.getNumRegionComponents(), 1);
    auto& region = *strip.getRegionComponent (0);
    auto* model = loop.getRegion (0);

    EXPECT_TRUE (region.isBarAtTop());
    EXPECT_EQ (region.getBounds(), juce::Rectangle<int> (50, 0, 50, 40));

    // Below the bar the click reaches what is behind the region: the strip
    // itself takes none, so nothing there.
    EXPECT_EQ (strip.getComponentAt (75, 5), &region);
    EXPECT_NE (strip.getComponentAt (75, 25), &region);

    drag (region, { 25.0f, 5.0f }, { 45.0f, 5.0f });
    EXPECT_NEAR (model->getStart(), 0.35, 1e-6);
    EXPECT_NEAR (model->getLength(), 0.25, 1e-6);
    EXPECT_EQ (host.undoSteps(), juce::StringArray ({ "region change" }));

    host.history.undo();
    EXPECT_NEAR (model->getStart(), 0.25, 1e-6);
    EXPECT_NEAR (model->getLength(), 0.25, 1e-6);
    EXPECT_EQ (model->getName(), "verse") << "undo restores the place, not an empty name";
}

TEST_F (Strip, UndoStepOfAGoneTargetChangesNothing)
{
    auto target = std::make_unique<Marker> (nullptr, "m");
    Marker before (nullptr, juce::String());
    before.setPosition (false, 0.25);
    target->setPosition (false, 0.75);

    // The arguments are the target, the state before and the state after. The last must be copied
    // here, since undo overwrites the target and perform still has to bring back 0.75.
    CopyableUndoableAction<Marker> step (*target, before, *target);
    EXPECT_TRUE (step.undo());
    EXPECT_DOUBLE_EQ (target->getPosition(), 0.25);
    EXPECT_TRUE (step.perform());
    EXPECT_DOUBLE_EQ (target->getPosition(), 0.75);

    target.reset();
    EXPECT_FALSE (step.undo());
    EXPECT_FALSE (step.perform());
}

TEST_F (Strip, DoubleClickHandsOnThePosition)
{
    auto& source = marker();
    strip.mouseDoubleClick (event (source, { 5.0f, 5.0f }, left, { 5.0f, 5.0f }, 2));
    ASSERT_EQ (gestures.positions.size(), 1);
    // The marker starts at x 100, so the expected position is 105 / 200 = 0.525.
    EXPECT_NEAR (gestures.positions[0], (source.getX() + 5.0) / 200.0, 1e-9);
}

} // namespace

} // namespace loop_gui_test
