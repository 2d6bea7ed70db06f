// Headless rendering and input: components are painted into images with
// createComponentSnapshot() and driven with synthesised mouse events, with no
// X display and no native peer.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace component_snapshot_test
{

namespace
{

// Both colours are fully opaque, so a pixel read back from an image can be compared for equality
// without blending getting in the way.
const auto leftColour = juce::Colour (0xffd03030);
const auto rightColour = juce::Colour (0xff3050d0);

// Left half one colour, right half another.
class SplitComponent : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        // removeFromLeft() returns the left part and shrinks area to what remains, so the second
        // fill starts where the first ends. With an odd width the extra column goes to the right
        // half.
        auto area = getLocalBounds();
        g.setColour (leftColour);
        g.fillRect (area.removeFromLeft (getWidth() / 2));
        g.setColour (rightColour);
        g.fillRect (area);
    }
};

// Black background with white text.
class TextComponent : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        // An opaque, known background lets the test count every other colour as ink.
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.setFont (20.0f);
        g.drawText ("Orbalinde 2.2", getLocalBounds(), juce::Justification::centred);
    }
};

// Filled with onColour after an odd number of clicks inside it.
class ClickToggle : public juce::Component
{
public:
    static inline const auto offColour = juce::Colours::darkgrey;
    static inline const auto onColour = juce::Colours::orange;

    bool on = false;
    // Kept so that a test can check that the press arrived in local coordinates.
    juce::Point<float> lastDown;

    void paint (juce::Graphics& g) override { g.fillAll (on ? onColour : offColour); }

    void mouseDown (const juce::MouseEvent& e) override { lastDown = e.position; }

    void mouseUp (const juce::MouseEvent& e) override
    {
        // Two conditions guard the toggle: the press must not have turned into a drag, and the
        // release must lie inside the component.
        if (e.mouseWasClicked() && getLocalBounds().toFloat().contains (e.position))
            on = ! on;
    }
};

// The comparison is exact, so the blended pixels along the edges of glyphs count as well as the
// solid ones.
int countPixelsDifferentFrom (const juce::Image& image, juce::Colour background)
{
    int count = 0;
    // Opens the pixels once for the whole loop, where Image::getPixelAt() would open them again
    // for each pixel.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            if (data.getPixelColour (x, y) != background)
                ++count;

    return count;
}

// Sends a press and release at a local position, as a mouse click would.
void click (juce::Component& target, juce::Point<float> position)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();

    // The target is both the event's component and its originator, so the position is already
    // local. The closing arguments are one click and "not dragged"; the latter is what makes
    // mouseWasClicked() true.
    const juce::MouseEvent down (source, position, juce::ModifierKeys::leftButtonModifier,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &target, &target, now, position, now, 1, false);
    // Calls the handler directly and not through the desktop, so mouse listeners attached to the
    // target are not told.
    target.mouseDown (down);

    // Same place and time as the press, but with no button held any more.
    const juce::MouseEvent up (source, position, juce::ModifierKeys(),
                               juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                               &target, &target, now, position, now, 1, false);
    target.mouseUp (up);
}

} // namespace

TEST (ComponentSnapshot, PaintRendersIntoImageWithoutADisplay)
{
    SplitComponent component;
    component.setSize (40, 20);

    const auto image = component.createComponentSnapshot (component.getLocalBounds());

    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 40);
    EXPECT_EQ (image.getHeight(), 20);
    EXPECT_EQ (image.getPixelAt (5, 10), leftColour);
    // Columns 19 and 20 lie on either side of the split at 40 / 2 = 20, so an error of one pixel
    // in the halves would show here.
    EXPECT_EQ (image.getPixelAt (19, 0), leftColour);
    EXPECT_EQ (image.getPixelAt (20, 19), rightColour);
    EXPECT_EQ (image.getPixelAt (39, 10), rightColour);
}

TEST (ComponentSnapshot, ChildrenAreRenderedAtTheirPositionAndScaleApplies)
{
    juce::Component parent;
    SplitComponent child;
    parent.setSize (100, 50);
    parent.addAndMakeVisible (child);
    // The child covers x 60 to 79 and y 10 to 29 of the parent, and its own colours meet at x 70.
    child.setBounds (60, 10, 20, 20);

    // The scale multiplies the size of the image, so the 100 x 50 parent gives 200 x 100 pixels.
    // Positions read from it are doubled too.
    const auto image = parent.createComponentSnapshot (parent.getLocalBounds(), true, 2.0f);

    ASSERT_EQ (image.getWidth(), 200);
    ASSERT_EQ (image.getHeight(), 100);
    // The parent paints nothing, so everything outside the child is transparent.
    EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0);
    // Written as 2 x the parent's coordinate: 62 is in the child's left half, 78 in its right
    // half, and 82 is past its right edge at 80.
    EXPECT_EQ (image.getPixelAt (2 * 62, 2 * 20), leftColour);
    EXPECT_EQ (image.getPixelAt (2 * 78, 2 * 20), rightColour);
    EXPECT_EQ (image.getPixelAt (2 * 82, 2 * 20).getAlpha(), 0);
}

TEST (ComponentSnapshot, TextIsDrawnWithTheInstalledFonts)
{
    TextComponent component;
    component.setSize (200, 40);

    const auto image = component.createComponentSnapshot (component.getLocalBounds());

    // A missing font renders nothing at all; real glyphs cover a fair area.
    const auto inked = countPixelsDifferentFrom (image, juce::Colours::black);
    EXPECT_GT (inked, 150);
    // The upper limit is half of the 8000 pixels. It catches text that comes out as a filled
    // block, which the lower limit would let through.
    EXPECT_LT (inked, 200 * 40 / 2);
}

TEST (ComponentSnapshot, SynthesisedClicksChangeWhatIsRendered)
{
    ClickToggle toggle;
    toggle.setSize (30, 30);

    // The pixel (15, 15) shows the state of the whole component, because paint() fills it with a
    // single colour.
    const auto centre = toggle.getLocalBounds().getCentre();

    EXPECT_EQ (toggle.createComponentSnapshot (toggle.getLocalBounds()).getPixelAt (centre.x, centre.y),
               ClickToggle::offColour);

    // The click is away from the centre, so lastDown can show that the position was passed on as
    // given.
    click (toggle, { 12.0f, 7.0f });
    EXPECT_TRUE (toggle.on);
    EXPECT_EQ (toggle.lastDown, juce::Point<float> (12.0f, 7.0f));
    EXPECT_EQ (toggle.createComponentSnapshot (toggle.getLocalBounds()).getPixelAt (centre.x, centre.y),
               ClickToggle::onColour);

    // A second click at another place inside toggles back, so the state follows the number of
    // clicks and not where they land.
    click (toggle, { 3.0f, 25.0f });
    EXPECT_FALSE (toggle.on);
    EXPECT_EQ (toggle.createComponentSnapshot (toggle.getLocalBounds()).getPixelAt (centre.x, centre.y),
               ClickToggle::offColour);
}

} // namespace component_snapshot_test
