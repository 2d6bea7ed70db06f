/*
 * Draws the program's JUCE widgets in one style of rounded boxes, bevels and shared colours. A
 * typical draw method fills a box, writes its text through drawBoxText, lays a tint or the
 * disabled colour over that and ends with a bevel, so the order of the calls decides what stays on
 * top. The sign of a bevel's depth makes a box look raised or sunken. One shared look is created
 * on demand under a lock, and its constructor registers its colours with JUCE for the widgets that
 * look them up by id. Tick marks come from SVGIcon, and window buttons are IconButtons.
 */
#include "ui/look/ShottyLook.h"

#include "ui/look/IconButton.h"
#include "ui/look/SVGIcon.h"

#include <cmath>

namespace
{
// A function-local static is built on first use, so getInstance can also be called while another
// file's static objects are being constructed.
juce::CriticalSection& creationLock()
{
    static juce::CriticalSection lock;
    return lock;
}

// True while getInstance runs the constructor. It is read and written only with creationLock held,
// so a plain bool is enough.
bool& constructing()
{
    static bool flag = false;
    return flag;
}

// The smallest whole-pixel box that contains the given one. The far edges are rounded up before
// the origin is taken off: x 2.5 with w 10 gives left 2 and right 13, so a width of 11, where
// rounding w alone would give 10 and cut the last half pixel.
juce::Rectangle<int> integerBox (float x, float y, float w, float h)
{
    const auto left = (int) std::floor (x);
    const auto top = (int) std::floor (y);
    return { left, top, (int) std::ceil (x + w) - left, (int) std::ceil (y + h) - top };
}
} // namespace

//==============================================================================
ShottyLook* ShottyLook::getInstance()
{
    if (instance != nullptr)
        return instance;

    // The pointer is tested again under the lock, since another thread may have created the look
    // after the first test. The lock is re-entrant: a getInstance call made from inside the
    // constructor gets through it, finds the flag set and returns null instead of starting a
    // second construction without end.
    const juce::ScopedLock sl (creationLock());

    if (instance == nullptr && ! constructing())
    {
        constructing() = true;
        instance = new ShottyLook();
        constructing() = false;
    }

    return instance;
}

ShottyLook::ShottyLook()
{
    // JUCE stores these colours by value under their ids. Changing a colour member later would
    // alter what the draw methods here paint but not what widgets read through findColour, so such
    // a change needs setColour again.
    setColour (juce::ListBox::textColourId, textColour);
    setColour (juce::TextEditor::highlightColourId, highlightColour);
    setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, highlightColour);
    setColour (juce::PopupMenu::highlightedTextColourId, textColour);
    setColour (juce::PopupMenu::textColourId, textColour);
    setColour (juce::PopupMenu::headerTextColourId, textColour);
    // Questions are drawn on the look's background, so their text takes its text colour.
    setColour (juce::AlertWindow::textColourId, textColour);
    setColour (juce::AlertWindow::backgroundColourId, backgroundColour);
    // A label draws in a colour it was given, and the composites that give their labels
    // colours (a combo box's text, a slider's value box) take them from here.
    setColour (juce::ComboBox::textColourId, textColour);
    setColour (juce::Slider::textBoxTextColourId, textColour);
    // The file chooser is drawn on the questions' background too: its title and its list
    // of files take the text colour (its path and name boxes keep their white ground).
    setColour (juce::FileChooserDialogBox::titleTextColourId, textColour);
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, textColour);
    setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, textColour);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, highlightColour);

    // A downward triangle in a 15 x 15 box, rounded once here. Its size does not matter to the
    // result, because drawComboBox scales a copy to each box's button.
    juce::Path triangle;
    triangle.addTriangle (0.0f, 0.0f, 7.5f, 15.0f, 15.0f, 0.0f);
    arrowPath = triangle.createPathWithRoundedCorners (5.0f);
}

ShottyLook::~ShottyLook()
{
    // Only the shared look clears the pointer; destroying another ShottyLook leaves it alone. Once
    // cleared, the next getInstance call creates a new look instead of returning a dangling
    // pointer.
    if (instance == this)
        instance = nullptr;
}

//==============================================================================
void ShottyLook::fillRoundedBox (juce::Graphics& g, juce::Colour colour, float x, float y, float w, float h, float corner) const
{
    g.setColour (colour);
    // A negative corner stands for the look's own corner size; zero is taken literally and gives
    // square corners.
    g.fillRoundedRectangle (x, y, w, h, corner < 0.0f ? getCornerSize() : corner);
}

void ShottyLook::fillRoundedBaseBox (juce::Graphics& g, float x, float y, float w, float h, float corner) const
{
    fillRoundedBox (g, baseColour, x, y, w, h, corner);
}

// A positive depth draws a raised box, a negative or zero one a sunken box. The size of the depth
// is how many pixels the shading reaches inwards from the edge.
void ShottyLook::drawBevel (juce::Graphics& g, juce::Colour colour, float x, float y, float w, float h,
                            float depth, float corner) const
{
    // transparentWhite serves as the mark for "no colour given", so a bevel cannot be asked for in
    // that colour itself.
    if (colour == juce::Colours::transparentWhite)
        colour = baseColour;

    if (corner < 0.0f)
        corner = getCornerSize();

    const auto dark = colour.withMultipliedBrightness (0.5f);
    const auto light = colour.withMultipliedBrightness (1.5f);
    const auto bright = colour.withMultipliedBrightness (2.0f);

    // Both ends share x, which makes the gradient run straight down. Beyond its two ends a
    // gradient keeps its end colours, so a fill of the whole box with one end at alpha 0 shades
    // only the band between them.
    auto vertical = [x] (juce::Colour c1, float y1, juce::Colour c2, float y2)
    { return juce::ColourGradient (c1, x, y1, c2, x, y2, false); };

    if (depth > 0.0f)
    {
        // Lit from above: the outline goes from light to dark, a shadow grows over the bottom d
        // pixels and a gloss fades out over the top d. With h 30 and depth 10 the shadow runs from
        // y + 20 to y + 30; with h 6, d is cut to 6 and both bands span the whole box.
        const auto d = juce::jmin (depth, h);
        g.setGradientFill (vertical (light, y, dark, y + h));
        g.drawRoundedRectangle (x, y, w, h, corner, 1.0f);
        g.setGradientFill (vertical (dark.withAlpha (0.0f), y + h - d, dark.withAlpha (0.2f), y + h));
        g.fillRoundedRectangle (x, y, w, h, corner);
        g.setGradientFill (vertical (bright.withAlpha (0.2f), y, bright.withAlpha (0.0f), y + d));
        g.fillRoundedRectangle (x, y, w, h, corner);
    }
    else
    {
        // The outline's gradient is turned round, dark at the top, and one faint shadow falls from
        // the top edge, so the box reads as pressed in.
        const auto d = juce::jmin (std::abs (depth), h);
        g.setGradientFill (vertical (light, y + h, dark, y));
        g.drawRoundedRectangle (x, y, w, h, corner, 1.0f);
        g.setGradientFill (vertical (dark.withAlpha (0.1f), y, dark.withAlpha (0.0f), y + d));
        g.fillRoundedRectangle (x, y, w, h, corner);
    }
}

// The width has no influence. The font is 0.8 of the height, at most 12: a height of 10 gives 8,
// and 15 or more gives 12. A height of 0 counts as one row.
juce::Font ShottyLook::getFontForHeight (float, float height) const
{
    if (height == 0.0f)
        height = (float) rowHeight;

    return juce::Font (juce::jmin (0.8f * height, 12.0f));
}

void ShottyLook::drawBoxText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                              juce::Justification justification, float minimumHorizontalScale, float fontHeight,
                              std::optional<juce::Colour> colour) const
{
    // Keeps the text 2 pixels clear of each edge, where the bevel is drawn. In an area narrower or
    // lower than 4 pixels the size stops at 0 rather than going negative.
    const auto x = area.getX() + 2.0f;
    const auto y = area.getY() + 2.0f;
    const auto w = juce::jmax (0.0f, area.getWidth() - 4.0f);
    const auto h = juce::jmax (0.0f, area.getHeight() - 4.0f);

    // A scale of exactly 1 means the caller has set the font already. Otherwise the shorter side
    // decides the size, so that text turned on its side still fits across a narrow box.
    if (minimumHorizontalScale != 1.0f)
        g.setFont (getFontForHeight (w, juce::jmin (w, h)));

    // A height of zero or more overrides the font chosen so far; a negative one leaves it.
    if (fontHeight >= 0.0f)
        g.setFont (juce::Font (fontHeight));

    g.setColour (colour.value_or (textColour));

    if (h > w)
    {
        // Text in a box taller than wide is turned a quarter clockwise and reads downwards, so its
        // width and height swap in drawText. An area of 20 x 100 at the origin has w 16 and h 96:
        // the text box of 96 x 16 lands at x 3 to 19 and y 2 to 98. The saved state undoes the
        // transform for whatever the caller draws next.
        const juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::translation (w, 0.0f)
                            .rotated (juce::MathConstants<float>::halfPi, w, 0.0f)
                            .translated (area.getWidth() / 4.0f, 0.0f));
        g.drawText (text, (int) x, (int) y, (int) h, (int) w, justification, true);
        return;
    }

    // At scale 1 the lines are counted by the font in use, otherwise by row height. An h of 35
    // with a font height of 14 is 2.5 lines and gives 2, while 49 is 3.5 and gives 4.
    const auto lineHeight = minimumHorizontalScale != 1.0f ? (float) rowHeight : g.getCurrentFont().getHeight();
    const auto maxLines = (int) std::nearbyint (h / lineHeight); // ties to even
    g.drawFittedText (text, integerBox (x, y, w, h), justification, maxLines, minimumHorizontalScale);
}

//==============================================================================
void ShottyLook::drawScrollbarButton (juce::Graphics& g, juce::ScrollBar&, int width, int height, int buttonDirection,
                                      bool, bool isHighlighted, bool isDown)
{
    const auto w = (float) width, h = (float) height;
    juce::Path p;

    // JUCE numbers the directions 0 up, 1 right, 2 down and 3 left. Left and right add no
    // triangle, so those buttons show their bevel alone.
    if (buttonDirection == 2) // down
        p.addTriangle (0.0f, 0.0f, (float) (width / 2), h, w, 0.0f);
    else if (buttonDirection == 0) // up
        p.addTriangle ((float) (width / 2), 0.0f, w, h, 0.0f, h);

    if (! p.isEmpty())
    {
        p = p.createPathWithRoundedCorners (5.0f);
        p.applyTransform (p.getTransformToScaleToFit (2.0f, 2.0f, w - 4.0f, h - 4.0f, true));
        g.setColour (textColour);

        if (isDown || isHighlighted)
            g.fillPath (p);
        else
            g.strokePath (p, juce::PathStrokeType (1.0f));
    }

    bevel (g, w, h, 10.0f);
}

void ShottyLook::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                bool isScrollbarVertical, int thumbStart, int thumbSize, bool, bool)
{
    // fillAll covers the whole clip, so the track has to come before the thumb.
    g.fillAll (baseColour.darker (0.4f));
    drawBevel (g, baseColour, (float) x, (float) y, (float) width, (float) height, 0.0f);
    juce::ignoreUnused (bar);

    // thumbStart and thumbSize are measured along the bar's own direction; across it the thumb
    // takes the bar's full breadth.
    const auto thumb = isScrollbarVertical
                           ? juce::Rectangle<float> ((float) x, (float) thumbStart, (float) width, (float) thumbSize)
                           : juce::Rectangle<float> ((float) thumbStart, (float) y, (float) thumbSize, (float) height);

    fillRoundedBaseBox (g, thumb.getX(), thumb.getY(), thumb.getWidth(), thumb.getHeight());
    drawBevel (g, baseColour, thumb.getX(), thumb.getY(), thumb.getWidth(), thumb.getHeight(), 10.0f);
}

//==============================================================================
void ShottyLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    // The box colour follows the toggle state alone; the colour JUCE passes in is ignored.
    fillRoundedBox (g, button.getToggleState() ? highlightColour : baseColour, 0.0f, 0.0f, w, h);

    // An edge joined to a neighbouring button gets a line along it. The bottom and right lines sit
    // one pixel in, since a line at h or w would fall on the component's border.
    g.setColour (overColour);

    if (button.isConnectedOnBottom())
        g.drawLine (0.0f, h - 1.0f, w, h - 1.0f);
    if (button.isConnectedOnTop())
        g.drawLine (0.0f, 0.0f, w, 0.0f);
    if (button.isConnectedOnLeft())
        g.drawLine (0.0f, 0.0f, 0.0f, h);
    if (button.isConnectedOnRight())
        g.drawLine (w - 1.0f, 0.0f, w - 1.0f, h);
}

void ShottyLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isHighlighted, bool isDown)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    // A scale of 0 differs from 1, so drawBoxText picks the font from the button's size, and JUCE
    // applies its default limit to squeezing the text.
    drawBoxText (g, button.getButtonText(), { 0.0f, 0.0f, w, h }, juce::Justification::centred, 0.0f);

    // A disabled button takes disabledColour over its text and never the hover tint.
    if (! button.isEnabled())
    {
        g.setColour (disabledColour);
        g.fillAll();
    }
    else if (isHighlighted)
    {
        fillRoundedBox (g, highlightTintColour, 0.0f, 0.0f, w, h);
    }

    // JUCE draws a text button's background first and then calls this method, so the bevel is left
    // until here to lie over the text. While the button is held down the depth turns negative and
    // the box looks pressed.
    bevel (g, w, h, isDown ? -10.0f : 10.0f);
}

void ShottyLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool isDown)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    // JUCE calls only this method for a toggle button, so the background has to be drawn from
    // here.
    drawButtonBackground (g, button, baseColour, isHighlighted, isDown);
    drawBoxText (g, button.getButtonText(), { 0.0f, 0.0f, w, h }, juce::Justification::centred, 0.0f);

    if (! button.isEnabled())
    {
        g.setColour (disabledColour);
        g.fillAll();
    }

    bevel (g, w, h, 10.0f);

    if (isHighlighted)
        fillRoundedBox (g, highlightTintColour, 0.0f, 0.0f, w, h);
}

void ShottyLook::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                              bool ticked, bool, bool, bool)
{
    // getPath returns a copy, so the transform leaves the cached outline as it is. If the sheet
    // lacks the icon, the path is empty and nothing is drawn.
    auto icon = SVGIcon::getInstance()->getPath (ticked ? "checked" : "empty");
    icon.applyTransform (icon.getTransformToScaleToFit (x - 5.0f, y, w, h, true));
    g.setColour (textColour);
    g.fillPath (icon);
}

void ShottyLook::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool isHighlighted, bool isDown)
{
    // The stock drawing comes first, as it would paint over the bevel otherwise.
    juce::LookAndFeel_V2::drawDrawableButton (g, button, isHighlighted, isDown);
    bevel (g, (float) button.getWidth(), (float) button.getHeight(), isDown ? -10.0f : 10.0f);
}

void ShottyLook::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window, const juce::Rectangle<int>& textArea,
                               juce::TextLayout& layout)
{
    g.fillAll (backgroundColour);
    layout.draw (g, textArea.toFloat());
    bevel (g, (float) window.getWidth(), (float) window.getHeight(), 10.0f);
}

void ShottyLook::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // An opaque editor has promised JUCE to paint every pixel, and a rounded box would leave its
    // corners unpainted. Only an editor that is not opaque gets the rounded ground.
    if (editor.isOpaque())
        g.fillAll (backgroundColour);
    else
        fillRoundedBaseBox (g, 0.0f, 0.0f, (float) width, (float) height);

    bevel (g, (float) width, (float) height, -10.0f);
}

void ShottyLook::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    bevel (g, (float) width, (float) height, -10.0f);
}

void ShottyLook::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (baseColour);
    bevel (g, (float) width, (float) height, 10.0f);
}

void ShottyLook::drawMenuBarBackground (juce::Graphics& g, int, int, bool, juce::MenuBarComponent&)
{
    g.fillAll (baseColour);
}

void ShottyLook::drawMenuBarItem (juce::Graphics& g, int width, int height, int, const juce::String& itemText,
                                  bool isMouseOverItem, bool isMenuOpen, bool, juce::MenuBarComponent&)
{
    {
        // The text and outline keep the colour the caller had set.
        const juce::Graphics::ScopedSaveState saved (g);
        g.setColour (isMouseOverItem || isMenuOpen ? juce::Colour (255, 0, 0) : baseColour);
        g.fillRect (0, 0, width, height);
    }

    g.drawFittedText (itemText, 1, 1, width - 2, height - 2, juce::Justification::centred, 2);
    g.drawRect (0, 0, width, height, 1);
}

void ShottyLook::drawComboBox (juce::Graphics& g, int, int, bool isMouseButtonDown,
                               int bx, int by, int bw, int bh, juce::ComboBox& box)
{
    // A copy, since arrowPath is the unscaled shape shared by all combo boxes. It is fitted into
    // the button part of the box, one pixel in from each side.
    auto arrow = arrowPath;
    arrow.applyTransform (arrow.getTransformToScaleToFit ((float) bx + 1.0f, (float) by + 1.0f,
                                                          (float) bw - 2.0f, (float) bh - 2.0f, true));
    g.setColour (textColour);
    g.fillPath (arrow);

    if (isMouseButtonDown)
    {
        g.setColour (downColour);
        g.fillPath (arrow);
    }

    if (box.isMouseOverOrDragging())
    {
        g.setColour (highlightTintColour);
        g.fillRect (bx, by, bw, bh);
    }

    // The disabled colour covers the whole combo box, whereas the tint and the bevel keep to the
    // arrow's button. The bevel comes last and stays on top of it.
    if (! box.isEnabled())
    {
        g.setColour (disabledColour);
        g.fillAll();
    }

    drawBevel (g, baseColour, (float) bx, (float) by, (float) bw, (float) bh, 10.0f);
}

void ShottyLook::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The label's editor shows the text during editing; drawing it here too would put the old text
    // behind the new.
    if (label.isBeingEdited())
        return;

    const auto w = (float) label.getWidth(), h = (float) label.getHeight();

    // A colour the label was given is the one it is read in (the stand-alone window's
    // banner sets black for its pale yellow strip).
    const bool ownColour = label.isColourSpecified (juce::Label::textColourId);
    const auto colour = ownColour ? label.findColour (juce::Label::textColourId) : textColour;

    const auto scale = label.getMinimumHorizontalScale();

    if (scale == 1.0f)
        g.setFont (label.getFont());

    // A label made invisible on purpose (the alert window's copy of its message for
    // screen readers) keeps its text unseen.
    const bool hiddenText = ownColour && label.findColour (juce::Label::textColourId).isTransparent();

    if (! hiddenText)
        drawBoxText (g, label.getText(), { 0.0f, 0.0f, w, h }, label.getJustificationType(), scale, label.getFont().getHeight(),
                     colour);

    // The bevel stands in for the label's outline, so it needs an outline colour that was set on
    // the label and can be seen. Labels that can be edited by clicking do not get it.
    if (! label.isEditableOnSingleClick() && ! label.isEditableOnDoubleClick()
        && label.isColourSpecified (juce::Label::outlineColourId)
        && ! label.findColour (juce::Label::outlineColourId).isTransparent())
        bevel (g, w, h, 10.0f);

    if (! label.isEnabled())
        fillRoundedBox (g, disabledColour, 0.0f, 0.0f, w, h);
}

juce::String ShottyLook::getRotaryValueText (juce::Slider& slider)
{
    // Shows no decimals when the step is a whole number to within 0.005, otherwise two. A step of
    // 1 gives none; 0.5 rounds to 1 but lies 0.5 away, so it gives two. A step of 0, meaning a
    // continuous slider, would pass the nearness test and is ruled out by the check on whole.
    const auto interval = slider.getInterval();
    const auto whole = std::round (interval);
    const bool wholeStep = whole != 0.0 && std::abs (interval - whole) <= 0.005;
    return juce::String (slider.getValue(), wholeStep ? 0 : 2);
}

void ShottyLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float, float, float,
                                   juce::Slider& slider)
{
    const auto box = juce::Rectangle<int> (x, y, width, height);
    g.drawRect (box, 1);

    // The red reaches full strength at three quarters of the range: from 0 to 100 the divisor is
    // 75, so a value of 30 gives alpha 0.4 and anything from 75 up gives 1. The lower limit of
    // 0.0001 avoids a division by zero when minimum and maximum are equal.
    const auto divisor = juce::jmax (0.0001, 0.75 * (slider.getMaximum() - slider.getMinimum()));
    const auto alpha = juce::jmin (1.0, std::abs ((slider.getValue() - slider.getMinimum()) / divisor));
    g.setColour (juce::Colours::red.withAlpha ((float) alpha));
    g.fillRect (box);

    g.setColour (juce::Colours::black);
    // The slider shows its name at rest and its value under the mouse or during a drag.
    const auto text = slider.isMouseOverOrDragging() ? getRotaryValueText (slider) : slider.getName();
    g.drawFittedText (text, box, juce::Justification::centred, 2);

    if (! slider.isEnabled())
    {
        g.setColour (disabledColour);
        g.fillRect (box);
    }
}

void ShottyLook::fillResizableWindowBackground (juce::Graphics& g, int, int, const juce::BorderSize<int>&, juce::ResizableWindow&)
{
    g.fillAll (backgroundColour);
}

void ShottyLook::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                             int, int, const juce::Image*, bool)
{
    g.fillAll (baseColour);
    drawBoxText (g, window.getName(), { 0.0f, 0.0f, (float) w, (float) h }, juce::Justification::centred, 0.0f);
    bevel (g, (float) w, (float) h, 10.0f);
}

juce::Button* ShottyLook::createDocumentWindowButton (int buttonType)
{
    // JUCE's DocumentWindow takes ownership of the returned button. The strings given to
    // IconButton are icon ids and must match the sheet, whereas the tooltips are free text. Any
    // type other than close or minimise becomes the maximise button.
    if (buttonType == juce::DocumentWindow::closeButton)
        return new IconButton ("close");

    const bool minimise = buttonType == juce::DocumentWindow::minimiseButton;
    auto* button = new IconButton (minimise ? "minimise" : "maximise");
    button->setTooltip (minimise ? "minimize" : "maximize");
    return button;
}

void ShottyLook::drawStretchableLayoutResizerBar (juce::Graphics& g, int w, int h, bool, bool isMouseOver, bool isMouseDragging)
{
    // Dragging is tested first, because the mouse is normally over the bar during a drag as well.
    const auto colour = isMouseDragging ? highlightColour : isMouseOver ? highlightTintColour : baseColour;
    fillRoundedBox (g, colour, 0.0f, 0.0f, (float) w, (float) h);
    bevel (g, (float) w, (float) h, 10.0f);
}

void ShottyLook::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool, bool)
{
    const auto w = button.getWidth(), h = button.getHeight();
    g.setColour (button.getToggleState() ? highlightColour : baseColour);
    g.fillRect (0, 0, w, h);
    g.setColour (juce::Colours::black);
    g.setFont (getFontForHeight ((float) w, (float) h));
    g.drawFittedText (button.getButtonText(), 0, 0, w, h, juce::Justification::centred, 1);
    bevel (g, (float) w, (float) h, 10.0f);
}

void ShottyLook::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName,
                                        int, int width, int height, bool, bool, int)
{
    // One line only; the minimum scale of 0 selects JUCE's default limit for squeezing a long
    // name.
    g.drawFittedText (columnName, 0, 0, width, height, juce::Justification::centredLeft, 1, 0.0f);
}

void ShottyLook::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen, int width, int height)
{
    drawBoxText (g, (isOpen ? "- " : "+ ") + name, { 0.0f, 0.0f, (float) width, (float) height },
                 juce::Justification::centredLeft, 0.0f);
    // The line is drawn in the text colour, which drawBoxText leaves set in the context.
    g.drawLine (0.0f, (float) height, (float) width, (float) height);
}

void ShottyLook::drawPropertyComponentLabel (juce::Graphics& g, int width, int height, juce::PropertyComponent& component)
{
    drawBoxText (g, component.getName(), { 0.0f, 0.0f, (float) component.getWidth(), (float) component.getHeight() },
                 juce::Justification::centredLeft, 0.0f);
    g.drawLine (0.0f, (float) height, (float) width, (float) height);
}

juce::Rectangle<int> ShottyLook::getPropertyComponentContentPosition (juce::PropertyComponent& component)
{
    // The editor gets the right third. Taking the integer third off the full width makes the two
    // parts add up exactly: a width of 100 gives x 67 and width 33, which ends at 100.
    const auto w = component.getWidth();
    return { w - w / 3, 0, w / 3, component.getHeight() };
}
