// The look-and-feel: metrics, palette, bevels, box text and the JUCE overrides,
// measured on rendered images.

#include "UITestSupport.h"
#include "support/AssembledEditor.h"

#include "ui/look/IconButton.h"

namespace shotty_look_test
{

using namespace uitest;

namespace
{

// A fully opaque fill leaves each pixel at exactly this colour, so tests can compare untouched
// pixels for equality. The Graphics object ends with the function, before a caller opens one of
// its own on the image.
juce::Image blankImage (int w, int h, juce::Colour fill)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (fill);
    return image;
}

/** How many separate bands of inked rows the image shows (lines of text). */
int countInkBands (const juce::Image& image, juce::Colour background)
{
    int bands = 0;
    // Remembers whether the row above had ink, so that a band counts once, at its first row:
    // blank, ink, ink, blank, ink gives 2.
    bool inBand = false;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        bool ink = false;

        // The comparison is exact, so even a faint antialiased pixel makes its row inked; the scan
        // of a row ends at the first such pixel.
        for (int x = 0; x < image.getWidth() && ! ink; ++x)
            ink = image.getPixelAt (x, y) != background;

        if (ink && ! inBand)
            ++bands;

        // Only a row without ink ends a band, so two lines of text that touch count as one.
        inBand = ink;
    }

    return bands;
}

} // namespace

TEST_F (LookFixture, MetricsAndPaletteHaveTheirValues)
{
    EXPECT_EQ (look.rowHeight, 24);
    EXPECT_EQ (look.controlWidth, 30);
    EXPECT_EQ (look.barThickness, 6);
    EXPECT_EQ (ShottyLook::getCornerSize(), 5.0f);
    EXPECT_EQ (look.getDefaultScrollbarWidth(), 24);

    struct Case { const char* name; juce::Colour actual; juce::Colour expected; };
    // The last argument of the four-part colours is alpha: 191 is about 75% of 255, and 51 is 20%.
    // "disabled" is thus the background colour and "highlightTint" the highlight colour, each made
    // translucent.
    const Case cases[] = {
        { "base", look.baseColour, juce::Colour (82, 81, 80) },
        { "light", look.lightColour, juce::Colour (164, 162, 160) },
        { "background", look.backgroundColour, juce::Colour (41, 41, 40) },
        { "disabled", look.disabledColour, juce::Colour ((juce::uint8) 41, 41, 40, (juce::uint8) 191) },
        { "down", look.downColour, juce::Colour (0, 0, 0) },
        { "over", look.overColour, juce::Colour (192, 192, 192) },
        { "highlight", look.highlightColour, juce::Colour (108, 150, 196) },
        { "highlightTint", look.highlightTintColour, juce::Colour ((juce::uint8) 108, 150, 196, (juce::uint8) 51) },
        { "text", look.textColour, juce::Colour (255, 255, 255) },
        { "dimText", look.dimTextColour, juce::Colour (191, 191, 191) },
    };

    // getARGB() packs alpha with the three channels, so a colour with the right RGB but the wrong
    // alpha fails as well.
    for (const auto& c : cases)
        EXPECT_EQ (c.actual.getARGB(), c.expected.getARGB()) << c.name << ": " << c.actual.toString();

    // Stock JUCE components ask for colours by ID, not through the look's members, so the IDs must
    // be set to the palette as well.
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedBackgroundColourId), look.highlightColour);
    EXPECT_EQ (look.findColour (juce::PopupMenu::textColourId), look.textColour);
    EXPECT_EQ (look.findColour (juce::ListBox::backgroundColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (look.findColour (juce::TextEditor::highlightColourId), look.highlightColour);
}

TEST_F (LookFixture, RaisedBevelLightensTheTopAndShadesTheBottom)
{
    const auto grey = juce::Colour (100, 100, 100);
    // A mid grey leaves room both to lighten and to darken; on black or white one half of the
    // bevel would not show.
    auto image = blankImage (40, 40, grey);
    {
        juce::Graphics g (image);
        look.drawBevel (g, juce::Colours::transparentWhite, 0, 0, 40, 40, 10);
    }

    // With depth 10 on a height of 40 the sheen covers rows 0 to 9 and the shadow rows 30 to 39.
    // Row 2 lies in the first, row 37 in the second and row 20 in neither; column 20 keeps clear
    // of the outline at the sides.
    const auto top = image.getPixelAt (20, 2), middle = image.getPixelAt (20, 20), bottom = image.getPixelAt (20, 37);
    EXPECT_GT (top.getBrightness(), grey.getBrightness());
    EXPECT_EQ (middle, grey); // the sheen ends at depth 10, the shadow starts 10 above the bottom
    EXPECT_LT (bottom.getBrightness(), grey.getBrightness());

    // A depth beyond the height is the height.
    auto deep = blankImage (40, 20, grey), limited = blankImage (40, 20, grey);
    {
        juce::Graphics g1 (deep), g2 (limited);
        // Depth 100 on a height of 20 must give the same pixels as depth 20, the most that fits.
        look.drawBevel (g1, juce::Colours::transparentWhite, 0, 0, 40, 20, 100);
        look.drawBevel (g2, juce::Colours::transparentWhite, 0, 0, 40, 20, 20);
    }

    for (int y = 0; y < 20; ++y)
        EXPECT_EQ (deep.getPixelAt (20, y), limited.getPixelAt (20, y)) << "row " << y;
}

TEST_F (LookFixture, SunkenBevelShadesTheTopOnlyAndDepthZeroLeavesTheInside)
{
    const auto grey = juce::Colour (100, 100, 100);
    auto sunken = blankImage (40, 40, grey), flat = blankImage (40, 40, grey);
    {
        juce::Graphics g1 (sunken), g2 (flat);
        // The sign of the depth picks the kind of bevel: a negative one shades downwards from the
        // top and leaves the bottom alone, so row 37 must still be the exact fill colour.
        look.drawBevel (g1, juce::Colours::transparentWhite, 0, 0, 40, 40, -10);
        look.drawBevel (g2, juce::Colours::transparentWhite, 0, 0, 40, 40, 0);
    }

    EXPECT_LT (sunken.getPixelAt (20, 2).getBrightness(), grey.getBrightness());
    EXPECT_EQ (sunken.getPixelAt (20, 20), grey);
    EXPECT_EQ (sunken.getPixelAt (20, 37), grey);

    // Row 2 is just inside the outline and row 0 is on it: depth 0 drops the shading but not the
    // outline.
    EXPECT_EQ (flat.getPixelAt (20, 2), grey);
    EXPECT_EQ (flat.getPixelAt (20, 20), grey);
    EXPECT_NE (flat.getPixelAt (20, 0), grey) << "the outline is still drawn";
}

TEST_F (LookFixture, TransparentWhiteBevelsInTheBaseColourAndOtherColoursInThemselves)
{
    // On black, all the brightness measured comes from the sheen itself.
    auto withBase = blankImage (40, 40, juce::Colours::black), withWhite = blankImage (40, 40, juce::Colours::black);
    {
        juce::Graphics g1 (withBase), g2 (withWhite);
        look.drawBevel (g1, juce::Colours::transparentWhite, 0, 0, 40, 40, 10);
        look.drawBevel (g2, juce::Colours::white, 0, 0, 40, 40, 10);
    }

    // The top sheen is the colour doubled in brightness at alpha 0.2.
    const auto baseSheen = withBase.getPixelAt (20, 1), whiteSheen = withWhite.getPixelAt (20, 1);
    // The base colour's brightness is 82/255, doubled about 0.64, and at alpha 0.2 about 0.13.
    // White cannot get brighter than 1, which gives 0.2. The gap of about 0.07 leaves a little
    // room above the 0.05 asked for.
    EXPECT_GT (whiteSheen.getBrightness(), baseSheen.getBrightness() + 0.05f);
    EXPECT_GT (baseSheen.getBrightness(), 0.0f);
}

TEST_F (LookFixture, BoxTextFontFollowsTheBox)
{
    // A fontHeight of -1 means that none is given. The size then comes from the box height less 4:
    // a height of 10 gives 0.8 x 6 = 4.8, and a height of 20 gives 12.8, cut to 12. A height of 4
    // leaves 0, so 0.8 x 24 = 19.2 is used, again cut to 12.
    struct Case { float w, h, minScale, fontHeight, callerFont, expected; };
    const Case cases[] = {
        { 100, 20, 0.0f, -1, 30, 12.0f },  // 0.8 x 16 limited to 12
        { 10, 10, 0.0f, -1, 30, 4.8f },    // 0.8 x 6
        { 100, 20, 0.0f, 7, 30, 7.0f },    // an explicit height wins
        { 100, 20, 1.0f, -1, 17, 17.0f },  // scale 1 keeps the caller's font
        { 100, 4, 0.0f, -1, 30, 12.0f },   // no inner height: the row height stands in
    };

    for (const auto& c : cases)
    {
        auto image = blankImage (120, 40, juce::Colours::black);
        juce::Graphics g (image);
        // Set before the call, so that the scale 1 case can show this font kept and the other
        // cases show it replaced.
        g.setFont (c.callerFont);
        look.drawBoxText (g, "Text", { 0, 0, c.w, c.h }, juce::Justification::centred, c.minScale, c.fontHeight);
        // drawBoxText leaves the font it chose set in the Graphics, which is how the size can be
        // read back here.
        EXPECT_FLOAT_EQ (g.getCurrentFont().getHeight(), c.expected) << c.w << " x " << c.h;
    }
}

TEST_F (LookFixture, BoxTextLinesFollowTheRowHeight)
{
    // The letters A to F have no descenders, so the ink of a line ends at its baseline and blank
    // rows are left between lines for countInkBands to find.
    const auto text = juce::String::repeatedString ("AAAA BBBB CCCC DDDD EEEE FFFF ", 4).trim();

    // The inner height over the row height, rounded half to even: 16/24 -> 1,
    // 60/24 = 2.5 -> 2, 84/24 = 3.5 -> 4.
    struct Case { float h; int lines; };
    for (const auto c : { Case { 20, 1 }, Case { 64, 2 }, Case { 88, 4 } })
    {
        auto image = blankImage (200, (int) c.h, juce::Colours::black);
        {
            juce::Graphics g (image);
            // All three heights give the same 12 pixel font, since the smallest already reaches
            // 0.8 x 16 = 12.8. Only the number of lines allowed differs between the cases.
            look.drawBoxText (g, text, { 0, 0, 200, c.h }, juce::Justification::topLeft, 0.0f);
        }
        EXPECT_EQ (countInkBands (image, juce::Colours::black), c.lines) << "height " << c.h;
    }
}

TEST_F (LookFixture, TallBoxTextIsDrawnRotated)
{
    auto wide = blankImage (200, 40, juce::Colours::black), tall = blankImage (40, 200, juce::Colours::black);
    {
        juce::Graphics g1 (wide), g2 (tall);
        // The two boxes are the same 200 by 24 with the sides swapped, so both texts get the same
        // font and their ink can be compared.
        look.drawBoxText (g1, "Rotated", { 0, 0, 200, 24 }, juce::Justification::centred, 0.0f);
        look.drawBoxText (g2, "Rotated", { 0, 0, 24, 200 }, juce::Justification::centred, 0.0f);
    }

    const auto wideInk = inkBounds (wide, juce::Colours::black), tallInk = inkBounds (tall, juce::Colours::black);
    // Empty bounds would make the size comparisons below meaningless, so the test stops here if
    // nothing was drawn.
    ASSERT_FALSE (wideInk.isEmpty());
    ASSERT_FALSE (tallInk.isEmpty());
    EXPECT_GT (wideInk.getWidth(), wideInk.getHeight());
    EXPECT_GT (tallInk.getHeight(), tallInk.getWidth());
    // Turning the text swaps its width and height; the 2 pixels allow for antialiasing that
    // differs between the directions.
    EXPECT_NEAR (tallInk.getHeight(), wideInk.getWidth(), 2);
    EXPECT_EQ (tall.getPixelAt (tallInk.getCentreX(), tallInk.getY() + 2).getAlpha(), 255);
}

TEST_F (LookFixture, ToggledOnButtonIsHighlightedWhateverColourIsAsked)
{
    juce::TextButton button;
    button.setSize (60, 40);

    for (const bool on : { false, true })
    {
        // The state is set without notifying, since only the drawing is under test.
        button.setToggleState (on, juce::dontSendNotification);
        auto image = blankImage (60, 40, juce::Colours::black);
        {
            juce::Graphics g (image);
            // Red is the colour asked for, and the two flags say that the mouse is over the button
            // but not pressing it. Neither may show in the middle, which must be exactly the base
            // or the highlight colour.
            look.drawButtonBackground (g, button, juce::Colours::red, true, false);
        }
        EXPECT_EQ (image.getPixelAt (30, 20), on ? look.highlightColour : look.baseColour);

        // Rendered as a component too: the button's own colour is ignored.
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::green);
        // This goes through the button's own paint code, which passes its colour on to the look.
        // The button has no text, so its centre shows the bare background.
        EXPECT_EQ (snapshot (button).getPixelAt (30, 20), on ? look.highlightColour : look.baseColour);
    }
}

TEST_F (LookFixture, ConnectedEdgesGetALightLine)
{
    juce::TextButton button;
    button.setSize (40, 20);
    // Marks the left side as joined to a neighbour; the right side stays free and serves as the
    // comparison.
    button.setConnectedEdges (juce::Button::ConnectedOnLeft);

    auto image = blankImage (40, 20, juce::Colours::black);
    {
        juce::Graphics g (image);
        look.drawButtonBackground (g, button, {}, false, false);
    }

    EXPECT_GT (image.getPixelAt (0, 10).getBrightness(), look.baseColour.getBrightness());
    // The corner pixel lies outside the rounded shape, so the black of the image must still show
    // there.
    EXPECT_LT (image.getPixelAt (39, 0).getBrightness(), 0.1f) << "unconnected corners stay round";
    EXPECT_TRUE (near (image.getPixelAt (39, 10), look.baseColour)) << "and get no line";
}

TEST_F (LookFixture, RotarySliderIsAValueBox)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setName ("gain");
    // An interval of 0 makes the slider continuous, so 0.75 is kept as it is and not snapped to a
    // step.
    slider.setRange (0.0, 1.0, 0.0);
    slider.setSize (60, 40);

    slider.setValue (0.75); // alpha min(1, 0.75 / 0.75)
    // A pixel near the corner shows the red fill without the value text, whose white would raise
    // the green channel.
    const auto full = snapshot (slider).getPixelAt (5, 5);
    EXPECT_EQ (full.getRed(), 255);
    EXPECT_EQ (full.getGreen(), 0);

    slider.setValue (0.0); // transparent red over nothing
    EXPECT_EQ (snapshot (slider).getPixelAt (5, 5).getAlpha(), 0);

    struct Case { double interval, value; const char* text; };
    // A whole-number interval shows no decimals, while a fractional or continuous one shows two.
    // Each value lies within 0 to 10 and on its interval, so setValue does not alter it.
    for (const auto c : { Case { 1.0, 3.0, "3" }, Case { 0.5, 3.0, "3.00" }, Case { 0.0, 0.25, "0.25" } })
    {
        juce::Slider s;
        s.setRange (0.0, 10.0, c.interval);
        s.setValue (c.value);
        EXPECT_EQ (ShottyLook::getRotaryValueText (s), c.text);
    }
}

TEST_F (LookFixture, PropertyContentTakesTheRightThird)
{
    juce::BooleanPropertyComponent property (juce::Value(), "name", "on");
    property.setSize (100, 24);
    // A third of 100 is cut down to 33, and the content starts at 100 - 33 = 67, so it ends
    // exactly at the right edge.
    EXPECT_EQ (look.getPropertyComponentContentPosition (property), juce::Rectangle<int> (67, 0, 33, 24));
}

TEST_F (LookFixture, WindowButtonsAndTickBoxUseTheIcons)
{
    // The look hands over a new button that the caller must delete, hence the unique_ptr.
    std::unique_ptr<juce::Button> close (look.createDocumentWindowButton (juce::DocumentWindow::closeButton));
    std::unique_ptr<juce::Button> minimise (look.createDocumentWindowButton (juce::DocumentWindow::minimiseButton));
    std::unique_ptr<juce::Button> maximise (look.createDocumentWindowButton (juce::DocumentWindow::maximiseButton));

    // The next line uses the cast pointer unchecked, so a button of another type has to stop the
    // test here.
    ASSERT_NE (dynamic_cast<IconButton*> (close.get()), nullptr);
    EXPECT_EQ (dynamic_cast<IconButton*> (close.get())->getIconName(), "close");
    EXPECT_EQ (minimise->getTooltip(), "minimize");
    EXPECT_EQ (maximise->getTooltip(), "maximize");

    // The title bar's buttons are 24 pixels high: each shows a mark a user can see (the
    // minimise button's dash was a single row of pixels).
    for (auto* button : { minimise.get(), maximise.get() })
    {
        ASSERT_NE (dynamic_cast<IconButton*> (button), nullptr);
        button->setSize (24, 24);
        // A snapshot starts out transparent, so the ink is whatever the button painted.
        const auto ink = inkBounds (snapshot (*button), juce::Colours::transparentBlack);
        EXPECT_GE (ink.getHeight(), 3) << button->getTooltip();
        EXPECT_GE (ink.getWidth(), 10) << button->getTooltip();
    }

    juce::Component box;
    auto ticked = blankImage (40, 40, juce::Colours::black), empty = blankImage (40, 40, juce::Colours::black);
    {
        juce::Graphics g1 (ticked), g2 (empty);
        // The flags after the size are ticked, enabled, highlighted and down. Only the first
        // differs between the two calls, so any difference in ink is the tick.
        look.drawTickBox (g1, box, 10, 5, 30, 30, true, true, false, false);
        look.drawTickBox (g2, box, 10, 5, 30, 30, false, true, false, false);
    }

    const auto white = [] (juce::Colour c) { return c.getBrightness() > 0.9f; };
    EXPECT_GT (countPixels (empty, white), 50);
    EXPECT_GT (countPixels (ticked, white), countPixels (empty, white) + 20) << "the tick adds ink";
    // The box is asked for at x = 10 and drawn from x = 5; accepting 4 to 9 allows for
    // antialiasing and the width of the line.
    EXPECT_TRUE (inkBounds (empty, juce::Colours::black).getX() >= 4) << "drawn 5 px left of the box";
    EXPECT_LT (inkBounds (empty, juce::Colours::black).getX(), 10);
}

TEST_F (LookFixture, LabelsTextEditorsAndMenusDrawInThePalette)
{
    // Without text, the pixels read below can only be background or bevel.
    juce::Label label ("l", "");
    label.setSize (60, 24);
    label.setColour (juce::Label::outlineColourId, juce::Colours::white);
    EXPECT_EQ (snapshot (label).getPixelAt (30, 12).getAlpha(), 0) << "no background";
    EXPECT_GT (snapshot (label).getPixelAt (30, 1).getAlpha(), 0) << "an outlined, non-editable label gets a bevel";

    label.setEnabled (false);
    // The disabled colour is translucent, and an ARGB image stores its channels multiplied by
    // alpha. Reading them back rounds, hence the tolerance of 3.
    EXPECT_TRUE (near (snapshot (label).getPixelAt (30, 12), look.disabledColour, 3));

    auto menu = blankImage (50, 50, juce::Colours::black);
    {
        juce::Graphics g (menu);
        look.drawPopupMenuBackground (g, 50, 50);
    }
    EXPECT_EQ (menu.getPixelAt (25, 25), look.baseColour);
    EXPECT_FLOAT_EQ (look.getPopupMenuFont().getHeight(), 12.0f);
}

// The alert window keeps a copy of its title and message in a label made transparent
// (for screen readers): drawn in the palette's white it printed the message twice.
TEST_F (LookFixture, ALabelWithATransparentTextColourShowsNoText)
{
    juce::Label label ("l", "after this you can not undo or redo anything!");
    label.setSize (300, 24);
    const auto white = [] (juce::Colour c) { return c.getAlpha() > 0 && c.getBrightness() > 0.5f; };
    // Shows first that this predicate does find the text; otherwise the count of 0 below would
    // prove nothing.
    EXPECT_GT (countPixels (snapshot (label), white), 20) << "a plain label is drawn in white";

    label.setColour (juce::Label::textColourId, juce::Colours::transparentBlack);
    EXPECT_EQ (countPixels (snapshot (label), white), 0);
}

// A label given a text colour is drawn in it: the stand-alone window's banner ("Audio
// input is muted to avoid feedback loop") sets black for its pale yellow strip, and in
// the palette's white it could hardly be read there. The composites that colour their
// labels (a combo box, a slider's value box) still draw in the palette.
TEST_F (LookFixture, ALabelGivenATextColourIsDrawnInIt)
{
    juce::Label banner ("notification", "Audio input is muted to avoid feedback loop");
    banner.setSize (300, 24);
    banner.setColour (juce::Label::textColourId, juce::Colours::black);
    auto picture = blankImage (300, 24, juce::Colours::lightgoldenrodyellow);
    {
        juce::Graphics g (picture);
        // Painted onto the prepared strip rather than taken as a snapshot, because the label has
        // no background of its own and the text must be judged against the yellow.
        banner.paintEntireComponent (g, false);
    }
    // The strip's brightness is about 0.98, so only text pixels can fall below 0.3.
    const auto dark = [] (juce::Colour c) { return c.getBrightness() < 0.3f; };
    EXPECT_GT (countPixels (picture, dark), 50) << "dark text on the pale strip";

    juce::ComboBox combo;
    // The text box makes the slider create the label that the loop below looks for.
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft);

    for (auto* owner : { static_cast<juce::Component*> (&combo), static_cast<juce::Component*> (&slider) })
        for (auto* child : owner->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
            {
                // findColour gives the colour set on the label itself, if there is one, and
                // otherwise the look's. Either way it has to be the palette's.
                EXPECT_EQ (label->findColour (juce::Label::textColourId), look.textColour);
            }
}

// A question ("clear history", "new") is drawn on the look's dark background: its text
// must be light enough to read there.
TEST_F (LookFixture, QuestionsAreLightTextOnTheDarkBackground)
{
    // An alert box lays itself out on the display it would show on.
    ORBALINDE_NEEDS_DISPLAY();

    // Without an icon, the light pixels counted below come from the text.
    juce::AlertWindow box ("clear history", "After this, nothing can be undone or redone. Clear the history?",
                           juce::MessageBoxIconType::NoIcon);
    box.addButton ("ok", 1);
    box.setLookAndFeel (&look);
    const auto image = box.createComponentSnapshot (box.getLocalBounds(), true, 1.0f);

    // The message lies above the buttons, away from the bevelled edges.
    int light = 0;

    for (int y = 8; y < image.getHeight() / 2; ++y)
        for (int x = 8; x < image.getWidth() - 8; ++x)
            light += image.getPixelAt (x, y).getPerceivedBrightness() > 0.6f ? 1 : 0;

    EXPECT_GT (light, 100) << "the text reads light on dark";
    // The box lets go of the look before either of them is destroyed.
    box.setLookAndFeel (nullptr);
}

} // namespace shotty_look_test
