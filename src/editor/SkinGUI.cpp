/*
 * Draws a skin and turns mouse input into control values. For each control SkinGUI builds two
 * layers, a SkinCompGUI that paints the chosen frame and above it an invisible SkinCompControll
 * whose child takes the mouse. The knob writes the control's display value, and the control's
 * change message brings it back to both layers and the knob. Editor size and scale drive each
 * other through updateSize() and resized(); the applied bounds kept in the Skin tell a size the
 * skin asked for from one the user chose.
 */
#include "editor/SkinGUI.h"

#include <cmath>

namespace
{

// Falls back to 1 when the editor or its skin is gone, so a view that outlives them can still be
// laid out.
double scaleOf (SkinGUI* editor)
{
    if (editor != nullptr)
        if (auto* s = editor->getSkin())
            return s->getScale();

    return 1.0;
}

juce::Point<int> offsetOf (SkinGUI* editor)
{
    // The skin's corner is negated: a skin at 10, 20 gives an offset of -10, -20.
    if (editor != nullptr)
        if (auto* s = editor->getSkin())
            return -s->getBounds().getPosition();

    return {};
}

} // namespace

//==============================================================================
SkinViewComp::SkinViewComp (Skin* s)
    : skin (s)
{
}

//==============================================================================
SkinCompGUI::SkinCompGUI (SkinComp* c, SkinGUI* e)
    : BoundDrivenComponent (c != nullptr ? &c->getGraphicArea() : nullptr),
      comp (c),
      editor (e)
{
    if (c == nullptr)
        return;

    setComponentID (componentIdFor (c->getName()));
    c->addChangeListener (this);
    // Called directly once, so the view has its mask and place before the first message arrives.
    changeListenerCallback (c);

    // Keeps the painted result as an image, so it is drawn anew only after a repaint(), which each
    // change message asks for.
    if (c->getType() != 0)
        setBufferedToImage (true);
}

SkinCompGUI::~SkinCompGUI()
{
    // The control may be deleted before its view, as Skin::clearComps() does, so it is checked
    // first.
    if (auto* c = comp.get())
        c->removeChangeListener (this);
}

juce::String SkinCompGUI::getTooltip()
{
    auto* c = comp.get();
    return c != nullptr ? c->getHelp() : juce::String();
}

juce::String SkinCompGUI::componentIdFor (const juce::String& id)
{
    // "volume" becomes "Volume"; the rest of the id keeps its case, and an empty id stays empty.
    return id.substring (0, 1).toUpperCase() + id.substring (1);
}

void SkinCompGUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* c = comp.get();

    if (c == nullptr)
        return;

    if (lastType != c->getType())
    {
        // Uses the present size. If the base class callback below then changes the size, resized()
        // builds the mask once more.
        clipMask = c->createClipMask (getLocalBounds());
        lastType = c->getType();
    }

    BoundDrivenComponent::changeListenerCallback (source);
    repaint();
}

void SkinCompGUI::resized()
{
    // The mask is made for the drawn size, so it has to be rebuilt whenever that changes. An empty
    // size keeps the old mask.
    if (auto* c = comp.get(); c != nullptr && getWidth() > 0 && getHeight() > 0)
        clipMask = c->createClipMask (getLocalBounds());
}

double SkinCompGUI::getDrawScale() { return scaleOf (editor.getComponent()); }
juce::Point<int> SkinCompGUI::getDrawOffset() { return offsetOf (editor.getComponent()); }

void SkinCompGUI::paint (juce::Graphics& g)
{
    auto* c = comp.get();

    if (c == nullptr)
        return;

    auto* s = c->getSkin();

    // While pictures are still being loaded the view is plain black and asks for no image.
    if (s == nullptr || ! s->getLoader().isFinished())
    {
        g.fillAll (juce::Colours::black);
        return;
    }

    const auto strip = c->getImage();
    const auto area = c->getGraphicArea().getRectangle();

    if (! strip.isValid() || ! clipMask.isValid() || area.isEmpty())
        return;

    const auto choice = c->chooseFrame();
    // The mask's alpha limits everything drawn after it, which gives the clip shape and its soft
    // edges to both blended frames.
    g.reduceClipRegion (clipMask, juce::AffineTransform());

    auto drawFrame = [&] (int frame)
    {
        // Frames lie below one another in the strip at the unscaled size of the graphic area: with
        // a height of 40, frame 3 starts at y 120. Each is stretched to the view's size.
        g.drawImage (strip, 0, 0, getWidth(), getHeight(), 0, frame * area.getHeight(), area.getWidth(), area.getHeight(), false);
    };

    drawFrame (choice.frame);

    if (choice.nextOpacity > 0.0f)
    {
        // The first frame is already drawn in full, so the next one laid over it at 0.7 gives a
        // mix of 30% and 70%.
        g.setOpacity (choice.nextOpacity);
        drawFrame (choice.frame + 1);
    }
}

//==============================================================================
SkinCompControll::SkinCompControll (SkinComp* c, SkinGUI* e)
    : BoundDrivenComponent (c != nullptr ? &c->getGraphicArea() : nullptr),
      editor (e),
      comp (c)
{
    // Fully transparent but still visible to JUCE, so it keeps receiving the mouse; hiding it
    // would end that.
    setAlpha (0.0f);

    if (c == nullptr)
        return;

    c->addChangeListener (this);
    child.reset (c->createComponent());

    if (child != nullptr)
        addChildComponent (*child);

    changeListenerCallback (c);
}

SkinCompControll::~SkinCompControll()
{
    if (auto* c = comp.get())
        c->removeChangeListener (this);
}

void SkinCompControll::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The base class goes first, since layoutChild() measures the child against this component's
    // bounds.
    BoundDrivenComponent::changeListenerCallback (source);
    layoutChild();
}

void SkinCompControll::layoutChild()
{
    auto* c = comp.get();

    if (child == nullptr || c == nullptr)
        return;

    if (! c->usesControlArea())
    {
        child->setBounds (getLocalBounds());
        return;
    }

    const auto& ga = c->getGraphicArea();
    const auto& ca = c->getControlArea();
    // The child lies inside a component placed on the graphic area, so its position is taken
    // relative to that. A graphic area at 100, 50 and a control area at 110, 60 give 10, 10 before
    // scaling.
    child->setBounds (scaleOutwards ({ ca.getX() - ga.getX(), ca.getY() - ga.getY(), ca.getWidth(), ca.getHeight() },
                                      getDrawScale()));
}

juce::String SkinCompControll::getTooltip()
{
    auto* c = comp.get();
    return c != nullptr ? c->getHelp() : juce::String();
}

double SkinCompControll::getDrawScale() { return scaleOf (editor.getComponent()); }
juce::Point<int> SkinCompControll::getDrawOffset() { return offsetOf (editor.getComponent()); }

//==============================================================================
SkinKnob::SkinKnob (SkinComp* c)
    : comp (c)
{
    setRange (0.0, 1.0, 0.0);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 32, 32);
    setSliderStyle (juce::Slider::LinearVertical);
    // A press leaves the value where it is; only dragging moves it.
    setSliderSnapsToMousePosition (false);
    // With the wheel off, scrolling over the knob leaves its value alone.
    setScrollWheelEnabled (false);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setOpaque (false);
    addListener (this);

    if (c != nullptr)
    {
        c->addChangeListener (this);
        changeListenerCallback (c);
    }
}

SkinKnob::~SkinKnob()
{
    removeListener (this);

    if (auto* c = comp.get())
        c->removeChangeListener (this);
}

void SkinKnob::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* c = comp.get();

    if (c == nullptr)
        return;

    // Other types, such as 0, only show a picture and take no mouse input.
    setVisible (c->getType() == 1 || c->getType() == 2);
    // Set without a notification; otherwise sliderValueChanged() would write the value back to the
    // control and start another change message.
    setValue (c->getDisplayValue(), juce::dontSendNotification);
    // The sensitivity is the drag distance in pixels for the whole range, so it must be at least
    // 1.
    setMouseDragSensitivity (juce::jmax (1, c->getSensitivity()));
}

void SkinKnob::sliderValueChanged (juce::Slider*)
{
    if (auto* c = comp.get())
        c->setDisplayValue (getValue());
}

void SkinKnob::mouseUp (const juce::MouseEvent& event)
{
    if (auto* c = comp.get())
    {
        // Ctrl comes before the type, so it resets switches as well instead of stepping them.
        if (event.mods.isCtrlDown())
        {
            c->setDisplayValue (c->getDefaultValue());
        }
        else if (c->getType() == 2)
        {
            const int n = c->getFrameSpan();

            if (n > 0)
            {
                // Steps to the next of n + 1 positions and then back to the first: with a span of
                // 3 the value goes 0, 1/3, 2/3, 1, 0, and with a span of 1 it toggles. A span of 0
                // is left out above, as it would divide by zero.
                const auto k = ((int) (c->getDisplayValue() * n) + 1) % (n + 1);
                c->setDisplayValue ((float) k / (float) n);
            }
        }
    }

    juce::Slider::mouseUp (event);
}

void SkinKnob::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    auto scaled = wheel;
    scaled.deltaX *= 0.2f;
    scaled.deltaY *= 0.2f;
    juce::Slider::mouseWheelMove (event, scaled);
}

//==============================================================================
SkinGUI::SkinGUI (Skin* s, double requestedScale)
    : SkinViewComp (s),
      fileChooser ("skin file", s != nullptr ? s->getSkinFile() : juce::File(), false, false, false,
                   "*.xml", {}, "choose skin")
{
    fileChooser.setBounds (0, 0, getWidth(), 20);
    fileChooser.addListener (this);
    fileChooser.setComponentID ("SkinFile");
    addAndMakeVisible (fileChooser);
    setComponentID ("Skin");
    addAndMakeVisible (resizer);
    resizer.setVisible (false);
    resizer.setAlpha (0.0f);
    setOpaque (false);
    resizer.addMouseListener (this, true);

    if (s == nullptr)
        return;

    updateLimits();

    // A request of -1 keeps the skin's scale; only a skin whose scale was never set, and so is
    // still negative, is fitted to the display.
    if (requestedScale == -1.0)
    {
        if (s->getScale() < 0.0)
            s->fitScaleToDisplay();
    }
    else
    {
        s->setScale (requestedScale, true);
    }

    // Run directly with the list as source, so the views exist and the editor has its size when
    // the constructor returns.
    changeListenerCallback (&s->getComps());

    s->addChangeListener (this);
    s->getComps().addChangeListener (this);
    s->getBounds().addChangeListener (this);
    s->getLoader().addChangeListener (this);
    s->getScaleValue().addListener (this);
}

SkinGUI::~SkinGUI()
{
    if (auto* s = skin.get())
    {
        s->removeChangeListener (this);
        s->getComps().removeChangeListener (this);
        s->getBounds().removeChangeListener (this);
        s->getLoader().removeChangeListener (this);
        s->getScaleValue().removeListener (this);
    }

    resizer.removeMouseListener (this);
    // The views ask this editor for scale and offset, so they are deleted while it is still whole.
    controls.clear();
    compGUIs.clear();
}

void SkinGUI::updateLimits()
{
    auto* s = skin.get();

    // Without a positive height the ratio below would divide by zero.
    if (s == nullptr || ! s->hasSize())
        return;

    const int w = s->getSkinWidth(), h = s->getSkinHeight();
    setFixedAspectRatio ((double) w / (double) h);
    // A skin of 400 x 300 may be resized from 40 x 30 to 4000 x 3000, always at 4 to 3.
    setSizeLimits (w / 10, h / 10, w * 10, h * 10);
}

SkinCompGUI* SkinGUI::createCompGUI (SkinComp* comp)
{
    return new SkinCompGUI (comp, this);
}

double SkinGUI::getLargestScaleOnScreen() const
{
    auto* s = skin.get();
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // An editor not yet on screen has no position to go by, so the main display stands in.
    const auto* display = isShowing() ? displays.getDisplayForRect (getScreenBounds()) : displays.getPrimaryDisplay();

    // A result of 0 means unknown, and updateSize() then sets no upper limit.
    if (s == nullptr || ! s->hasSize() || display == nullptr || display->userArea.isEmpty())
        return 0.0;

    // What the window around the skin takes besides it: the editor's bars (the parent's
    // height beyond this component) and room for the window's frame.
    const int bars = getParentComponent() != nullptr ? juce::jmax (0, getParentHeight() - getHeight()) : 0;
    const auto room = display->userArea.withTrimmedTop (bars + windowFrameReserve);
    return s->getScaleToFit (room);
}

// Gives the editor the skin's size times its scale: 400 x 300 at 1.25 becomes 500 x 375, with
// fractions cut off. Without a size it shrinks to the file chooser, 20 high and at least 300 wide.
void SkinGUI::updateSize()
{
    auto* s = skin.get();

    if (s == nullptr)
        return;

    if (! s->hasSize())
    {
        fileChooser.setVisible (true);
        setSize (juce::jmax (getWidth(), 300), 20);
        return;
    }

    // The window never grows beyond its screen: a scale too large for it (set in the
    // panel, restored from another machine) is brought down to the largest that fits,
    // whose change message comes back here.
    if (const auto largest = getLargestScaleOnScreen(); largest > 0.0 && s->getScale() > largest)
    {
        // Emptied so that the early return below cannot keep the old, too large size.
        s->getAppliedEditorBounds().setSize (0, 0);
        s->setScale (largest, true);
    }

    // An empty applied size (a new editor, or the scale fitted again) always resizes.
    if (! s->getAppliedEditorBounds().isEmpty() && getLocalBounds() == s->getAppliedEditorBounds())
    {
        repaint();
        return;
    }

    // Recorded before the resize, so that resized() knows the new size is the skin's own
    // and does not fit the scale to it again (truncation would shrink it every round).
    s->getAppliedEditorBounds() = { (int) (s->getSkinWidth() * s->getScale()), (int) (s->getSkinHeight() * s->getScale()) };
    // Calls resized() before it returns, which finds its bounds equal to the applied ones and
    // leaves the scale alone.
    setSize (s->getAppliedEditorBounds().getWidth(), s->getAppliedEditorBounds().getHeight());
    repaint();
}

void SkinGUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* s = skin.get();

    if (s == nullptr)
        return;

    auto& comps = s->getComps();

    // An empty list keeps the present views and only goes through the common steps below, so the
    // file chooser is hidden once a skin has controls.
    if (source == &comps && comps.size() > 0)
    {
        controls.clear();
        compGUIs.clear();
        fileChooser.setVisible (false);

        // Later children lie on top, so the first control of the list ends up above the others,
        // and each mouse layer lies above its own picture.
        for (int i = comps.size(); --i >= 0;)
        {
            auto* c = comps.getTypedItem (i);
            addAndMakeVisible (compGUIs.add (createCompGUI (c)));
            addAndMakeVisible (controls.add (new SkinCompControll (c, this)));
        }

        updateSize();
    }

    // The ratio and size limits come from the skin's bounds, so they are renewed before the editor
    // is resized.
    if (source == &s->getBounds())
        updateLimits();

    updateSize();
    // Sent at once, so the views have their new places before the repaint.
    s->notifyComps (true);
    repaint();
}

void SkinGUI::filenameComponentChanged (juce::FilenameComponent* chooser)
{
    if (auto* s = skin.get(); s != nullptr && chooser != nullptr)
        s->loadFromFile (chooser->getCurrentFile());
}

void SkinGUI::valueChanged (juce::Value&)
{
    updateSize();
}

bool SkinGUI::showParameterReadouts()
{
    auto* s = skin.get();
    return s != nullptr && s->showsReadouts();
}

void SkinGUI::mouseUp (const juce::MouseEvent& event)
{
    if (auto* s = skin.get())
    {
        auto& listeners = s->getMouseListeners();

        // Going backwards lets a listener remove itself while it is called without another being
        // skipped; an index that no longer exists reads as null.
        for (int i = listeners.size(); --i >= 0;)
            if (auto* l = listeners[i])
                l->mouseUp (event);
    }
}

void SkinGUI::paint (juce::Graphics& g)
{
    auto* s = skin.get();

    if (s == nullptr || ! s->getLoader().isFinished())
        return;

    const auto background = s->getBackgroundImage();

    if (background.isValid())
        g.drawImage (background, 0, 0, getWidth(), getHeight(), 0, 0, background.getWidth(), background.getHeight());
}

void SkinGUI::paintOverChildren (juce::Graphics& g)
{
    auto* s = skin.get();

    if (s == nullptr)
        return;

    // Read once, so the text and the bar show the same state even if the loader moves on
    // meanwhile.
    const auto progress = s->getLoader().getProgress();

    if (progress >= 1.0)
        return;

    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::white);
    g.drawFittedText (progressText (progress), getLocalBounds(), juce::Justification::centred, 2, 0.0f);
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    // The bar grows from the top: at a progress of 0.25 in an editor 400 high it covers 100
    // pixels.
    g.fillRect (0, 0, getWidth(), (int) (progress * getHeight()));
}

juce::String SkinGUI::progressText (double progress)
{
    return "loading " + juce::String (progress * 100.0, 0) + "%";
}

void SkinGUI::resized()
{
    auto* s = skin.get();

    if (s == nullptr)
        return;

    s->notifyComps (true);
    // Raised again each time, because rebuilt views are added above it.
    resizer.toFront (false);
    resizer.setBounds (getLocalBounds());

    if (! s->hasSize())
    {
        fileChooser.setBounds (0, 0, juce::jmax (getWidth(), 300), 20);
        return;
    }

    // A size the skin did not ask for comes from the user: the scale follows it, and
    // the editor then snaps to the skin's proportions at that scale.
    if (getLocalBounds() != s->getAppliedEditorBounds() && ! getLocalBounds().isEmpty())
    {
        // For a skin of 400 x 300, a window of 600 x 600 gives the scale 1.5, and updateSize()
        // then sets 600 x 450. That calls resized() again with the applied size, which ends the
        // round.
        s->setScale (s->getScaleToFit (getLocalBounds()), true);
        updateSize();
    }
}
