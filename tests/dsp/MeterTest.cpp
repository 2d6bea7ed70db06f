/*
 * Checks what a stereo level meter measures from blocks of frames and what its view paints from
 * the result. Constant blocks go into the meter through feed(), and the tests then read levels and
 * held peaks back as numbers, or render the view into an image and count coloured pixels from an
 * edge. A meter measures while a view is attached, so the tests that need readings pair it with
 * one first. Levels are linear magnitudes per channel, 1.0 being full scale; a decay setting makes
 * them fall while the peaks stay.
 */
#include "dsp/MeterGUI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace meter_test
{

namespace
{
// All frames of the block are equal, so numFrames decides how long a level has to fall, not how
// high it gets.
void feed (Meter& meter, double left, double right, int numFrames)
{
    SSE2Buffer block (numFrames);

    for (int i = 0; i < numFrames; ++i)
        block.frames[i] = frame::make (left, right);

    meter.process (&block);
}

/** A meter with one view attached, so that it measures. */
struct ShownMeter
{
    ShownMeter() { meter.setColour (barColour); }

    // Opaque, so a painted bar pixel compares equal to it exactly, while the fainter peak bars do
    // not.
    static inline const auto barColour = juce::Colour (0xffff0000);

    // Declared before the view: the view is built on a live meter and destroyed ahead of it.
    Meter meter;
    std::unique_ptr<MeterGUI> view = std::make_unique<MeterGUI> (&meter);
};

/** Pixels of one row that carry the colour, from the left. */
int runOfColour (const juce::Image& image, int y, juce::Colour colour)
{
    int n = 0;

    // The bounds test comes first, so a bar across the full width ends the loop without reading
    // past the image. A bar that does not start at x = 0 counts as 0.
    while (n < image.getWidth() && image.getPixelAt (n, y) == colour)
        ++n;

    return n;
}

/** Pixels of one column that carry the colour, from the bottom. */
int columnOfColour (const juce::Image& image, int x, juce::Colour colour)
{
    int n = 0;

    while (n < image.getHeight() && image.getPixelAt (x, image.getHeight() - 1 - n) == colour)
        ++n;

    return n;
}
} // namespace

TEST (Meter, LevelFallsByTheDecrementPerFrameAndThePeakHolds)
{
    ShownMeter m;
    m.meter.setDecay (44100.0);

    feed (m.meter, 1.0, -1.0, 1);
    EXPECT_EQ (m.meter.read().levelLeft, 1.0);
    EXPECT_EQ (m.meter.read().levelRight, 1.0);

    // The fall depends on frames, not on blocks: 99 frames in one block lower the level by 99 /
    // 44100, about 0.00224. The four blocks add up to 21000 frames.
    for (int frames : { 1, 99, 900, 20000 })
    {
        const double before = m.meter.read().levelLeft;
        feed (m.meter, 0.0, 0.0, frames);
        EXPECT_NEAR (before - m.meter.read().levelLeft, frames / 44100.0, 1e-9);
        EXPECT_NEAR (m.meter.read().levelRight, m.meter.read().levelLeft, 1e-15);
    }

    // 23100 frames are left until zero; one more makes sure that accumulated rounding leaves no
    // residue. The exact 0.0 shows that the level stops there instead of turning negative.
    feed (m.meter, 0.0, 0.0, 44100 - 21000 + 1);
    EXPECT_EQ (m.meter.read().levelLeft, 0.0);
    EXPECT_EQ (m.meter.read().peakLeft, 1.0);
    EXPECT_EQ (m.meter.read().peakRight, 1.0);
}

TEST (Meter, MagnitudesPerChannelAndNoFallBeforeADecayIsSet)
{
    ShownMeter m;
    feed (m.meter, -0.5, 0.25, 1);

    auto r = m.meter.read();
    EXPECT_EQ (r.levelLeft, 0.5);
    EXPECT_EQ (r.levelRight, 0.25);
    EXPECT_EQ (r.peakLeft, 0.5);
    EXPECT_EQ (r.peakRight, 0.25);

    feed (m.meter, 0.0, 0.0, 1000);
    EXPECT_EQ (m.meter.read().levelLeft, 0.5);

    // A louder frame lifts level and peak at once; a bad rate keeps the level still.
    m.meter.setDecay (0.0);
    // Left 0.1 lies below the standing 0.5 and changes nothing; right -0.75 has the larger
    // magnitude and replaces 0.25.
    feed (m.meter, 0.1, -0.75, 1);
    r = m.meter.read();
    EXPECT_EQ (r.levelLeft, 0.5);
    EXPECT_EQ (r.levelRight, 0.75);
    EXPECT_EQ (r.peakRight, 0.75);
}

TEST (Meter, AnInfiniteSampleIsForgottenAfterItsBlockAndNaNIsNeverMeasured)
{
    for (double bad : { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (bad);
        ShownMeter m;
        m.meter.setDecay (44100.0);
        // The bad value fills a block of its own on the left channel, so the ordinary frame that
        // follows shows whether anything of it was kept.
        feed (m.meter, bad, 0.1, 4);
        feed (m.meter, 0.25, 0.5, 1);

        const auto r = m.meter.read();

        for (double v : { r.levelLeft, r.levelRight, r.peakLeft, r.peakRight })
            EXPECT_TRUE (std::isfinite (v)) << v;

        // The tolerance leaves room for a frame or so of decay (1 / 44100 each); the peaks do not
        // decay and are compared exactly.
        EXPECT_NEAR (r.levelLeft, 0.25, 1e-3);
        EXPECT_EQ (r.peakLeft, 0.25);
        EXPECT_EQ (r.peakRight, 0.5);
    }
}

TEST (Meter, MeasuresOnlyWhileShown)
{
    Meter meter;
    feed (meter, 1.0, 1.0, 16);
    meter.process (nullptr);
    EXPECT_EQ (meter.read().peakLeft, 0.0);
    EXPECT_EQ (meter.getNumViewers(), 0);

    {
        MeterGUI view (&meter);
        EXPECT_EQ (meter.getNumViewers(), 1);
        EXPECT_EQ (view.getComponentID(), "Meter");
        feed (meter, 0.5, 0.5, 16);
        EXPECT_EQ (meter.read().peakLeft, 0.5);

        // A block without frames must leave the readings as they are, even with a view attached.
        SSE2Buffer empty (0);
        meter.process (&empty);
        EXPECT_EQ (meter.read().peakLeft, 0.5);
    }

    EXPECT_EQ (meter.getNumViewers(), 0);
    // With the view gone, this louder block is ignored and the last reading, 0.5, stays readable.
    feed (meter, 1.0, 1.0, 16);
    EXPECT_EQ (meter.read().peakLeft, 0.5);
}

TEST (Meter, ClickClearsLevelsAndPeaks)
{
    ShownMeter m;
    feed (m.meter, 0.9, 0.8, 4);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> where (10.0f, 5.0f);
    const auto when = juce::Time::getCurrentTime();
    m.view->setSize (200, 20);
    m.view->mouseUp (juce::MouseEvent (source, where, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                                       0.0f, 0.0f, m.view.get(), m.view.get(), when, where, when, 1, false));

    auto r = m.meter.read();
    // Magnitudes are not negative, so a sum of exactly zero means that all four are zero.
    EXPECT_EQ (r.levelLeft + r.levelRight + r.peakLeft + r.peakRight, 0.0);

    // The audio side starts again from silence as well.
    feed (m.meter, 0.1, 0.2, 1);
    // 0.1 is below the 0.9 fed before the click, so a maximum still held on the measuring side
    // would show up here.
    r = m.meter.read();
    EXPECT_EQ (r.peakLeft, 0.1);
    EXPECT_EQ (r.peakRight, 0.2);
    EXPECT_EQ (r.levelLeft, 0.1);
}

TEST (Meter, PeakTexts)
{
    EXPECT_EQ (MeterGUI::peakText (0.5), "-6.02");
    EXPECT_EQ (MeterGUI::peakText (1.0), "0.00");
    EXPECT_EQ (MeterGUI::peakText (0.0), "-inf");
    EXPECT_EQ (MeterGUI::peakText (2.0), "6.02");
}

TEST (Meter, HorizontalBarsReachFiveSixthsAtFullScale)
{
    struct Case { double left, right; int leftPixels, rightPixels; };
    // The bar length is level * 600 / 1.2, which leaves headroom above full scale: 1.0 gives 500
    // pixels, 0.25 gives 125, and 1.2 fills the width.
    const Case cases[] = { { 1.0, 1.0, 500, 500 }, { 1.2, 1.2, 600, 600 }, { 0.5, 0.25, 250, 125 }, { 0.0, 0.0, 0, 0 } };

    for (const auto& c : cases)
    {
        // A new meter for each case, because peaks held from a louder case would be painted as
        // well.
        ShownMeter m;
        m.view->setSize (600, 40);
        feed (m.meter, c.left, c.right, 1);

        const auto image = m.view->createComponentSnapshot (m.view->getLocalBounds());
        EXPECT_EQ (runOfColour (image, 0, ShownMeter::barColour), c.leftPixels) << c.left;
        EXPECT_EQ (runOfColour (image, 39, ShownMeter::barColour), c.rightPixels) << c.right;
        EXPECT_EQ (image.getPixelAt (599, 0) == ShownMeter::barColour, c.leftPixels == 600);
    }
}

TEST (Meter, HorizontalFormShowsHeldPeaksFaintlyWithTheirNumbers)
{
    ShownMeter m;
    m.view->setSize (600, 40);
    // A tenth per frame: after four silent frames 0.6 is down to 0.2, and 0.3 has stopped at 0.
    m.meter.setDecay (10.0);
    feed (m.meter, 0.6, 0.3, 1);
    feed (m.meter, 0.0, 0.0, 4); // levels 0.2 and 0, peaks 0.6 and 0.3

    const auto image = m.view->createComponentSnapshot (m.view->getLocalBounds());
    const auto background = MeterLook::get().background;

    EXPECT_EQ (runOfColour (image, 0, ShownMeter::barColour), 100);
    EXPECT_EQ (runOfColour (image, 39, ShownMeter::barColour), 0);

    // The faint peak bars end at 300 and 150 pixels, over the background.
    const auto faint = image.getPixelAt (120, 0);
    EXPECT_NE (faint, background);
    EXPECT_NE (faint, ShownMeter::barColour);
    // The solid bar covers 0.2 * 500 = 100 pixels. The faint run is counted from x = 100 on and
    // adds 200, so both end at the peak, 0.6 * 500 = 300.
    EXPECT_EQ (runOfColour (image, 0, ShownMeter::barColour) + runOfColour (image.getClippedImage ({ 100, 0, 500, 1 }), 0, faint), 300);
    EXPECT_EQ (runOfColour (image, 39, faint), 150);
    EXPECT_EQ (image.getPixelAt (590, 0), background);

    // The numbers sit in the middle column: text pixels there, none at the far right.
    int textPixels = 0;

    for (int y = 0; y < 40; ++y)
        for (int x = 250; x < 350; ++x)
            textPixels += image.getPixelAt (x, y) != background && image.getPixelAt (x, y) != faint ? 1 : 0;

    // A loose lower bound, since the exact number of pixels depends on the font.
    EXPECT_GT (textPixels, 20);
}

TEST (Meter, VerticalFormFillsTheHeightAtFullScale)
{
    ShownMeter m;
    m.view->setSize (20, 100);
    feed (m.meter, 0.5, 0.25, 1);

    const auto image = m.view->createComponentSnapshot (m.view->getLocalBounds());
    // The tall form has no headroom: 0.5 of 100 rows is 50, and full scale reaches the top.
    // Columns 2 and 17 lie in the left and the right channel's bar.
    EXPECT_EQ (columnOfColour (image, 2, ShownMeter::barColour), 50);
    EXPECT_EQ (columnOfColour (image, 17, ShownMeter::barColour), 25);

    feed (m.meter, 1.0, 1.0, 1);
    const auto full = m.view->createComponentSnapshot (m.view->getLocalBounds());
    EXPECT_EQ (columnOfColour (full, 2, ShownMeter::barColour), 100);
    EXPECT_EQ (columnOfColour (full, 17, ShownMeter::barColour), 100);
}

TEST (Meter, ViewOfADeletedMeterShowsOnlyItsBackgroundAndIgnoresClicks)
{
    auto meter = std::make_unique<Meter>();
    MeterGUI view (meter.get());
    view.setSize (120, 30);
    // Without this full-scale frame a bare background would prove nothing about the deleted meter.
    feed (*meter, 1.0, 1.0, 1);
    meter.reset();

    EXPECT_EQ (view.getMeter(), nullptr);
    const auto image = view.createComponentSnapshot (view.getLocalBounds());
    const auto background = MeterLook::get().background;

    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ (image.getPixelAt (x, y), background);

    // There is no expectation after the click; the test passes if handling it without a meter does
    // not crash.
    view.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                    0.0f, 0.0f, &view, &view, {}, {}, {}, 1, false));
}

TEST (Meter, RefreshTimerFollowsTheMeterAndStartRefresh)
{
    ShownMeter m;
    EXPECT_TRUE (m.view->isTimerRunning());
    EXPECT_EQ (m.view->getTimerInterval(), 50);

    m.view->startRefresh (1000.0 / 30.0);
    // The argument is an interval in milliseconds, and 33.33 is cut to the timer's whole 33.
    EXPECT_EQ (m.view->getTimerInterval(), 33);

    // A colour change of the meter brings back its own interval.
    m.meter.setColour (juce::Colours::green);
    // The colour change reaches the view as a pending message; delivering it by hand replaces a
    // running message loop.
    m.meter.dispatchPendingMessages();
    EXPECT_EQ (m.view->getTimerInterval(), 50);
}

TEST (Meter, TakesItsColourFromTheLookAndFollowsAColourSource)
{
    Meter meter;
    EXPECT_EQ (meter.getColour(), MeterLook::get().accent);

    MeterLook::setSource ([] { return MeterLook { juce::Colours::yellow, juce::Colours::black, juce::Colours::white }; });
    Meter themed;
    // Cleared before the colour is read: the meter took yellow when it was constructed, and later
    // tests get the default look again.
    MeterLook::setSource (nullptr);
    EXPECT_EQ (themed.getColour(), juce::Colours::yellow);

    SimpleColorableObject instance;
    instance.addColourListener (&meter);
    instance.setColour (juce::Colours::cyan);
    EXPECT_EQ (meter.getColour(), juce::Colours::cyan);
    instance.removeColourListener (&meter);
}

TEST (Meter, AudioThreadAndViewsRunConcurrently)
{
    // The audio side measures while the message side reads, resets and attaches and
    // detaches views (run under ThreadSanitizer).
    Meter meter;
    // Stays attached for the whole test, so measuring goes on while the views made in the loop
    // come and go.
    MeterGUI view (&meter);
    meter.setDecay (48000.0);
    std::atomic<bool> running { true };

    std::thread audio ([&]
    {
        SSE2Buffer block (64);

        for (int i = 0; i < block.size; ++i)
            block.frames[i] = frame::make (0.5, -0.25);

        while (running.load())
            meter.process (&block);
    });

    for (int i = 0; i < 200; ++i)
    {
        const auto r = meter.read();
        // An upper bound rather than equality, because a read may fall before the first block or
        // just after a reset and then give 0.
        EXPECT_LE (r.peakLeft, 0.5);
        EXPECT_LE (r.levelRight, 0.25);

        if (i % 10 == 0)
            meter.reset();

        MeterGUI another (&meter);
        juce::Thread::sleep (0);
    }

    // Has to come before the join, which would otherwise wait forever; the join in turn ends the
    // thread's use of the meter before it is destroyed.
    running = false;
    audio.join();
}

} // namespace meter_test
