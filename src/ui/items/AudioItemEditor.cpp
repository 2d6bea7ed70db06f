/*
 * Keeps one editor component inside a viewport in step with the current item of a reader. A
 * selection change runs update(), which asks getCurrentItem() for the item, lets that item reuse
 * or make its component and hands the result to the viewport. Sizes run both ways: resized()
 * stretches the component over the panel, while childBoundsChanged() takes a followed dimension
 * from the component. The content pointer owns the component; the viewport only borrows it.
 */
#include "ui/items/AudioItemEditor.h"
#include "params/AudioItem.h"
#include "ui/items/AudioItemComp.h"
#include "ui/look/ShottyLook.h"

// The reader is stored here but not yet listened to. setReader() does that and ends in update(),
// which needs the pure virtual getCurrentItem(), so a subclass has to call it from its own
// constructor.
AudioItemEditor::AudioItemEditor (ListReadInterface* r, bool followWidth, bool followHeight)
    : juce::Viewport (juce::String()), followContentWidth (followWidth), followContentHeight (followHeight), reader (r)
{
    setScrollBarsShown (false, false, false, false);
    setInterceptsMouseClicks (false, true);
    setRepaintsOnMouseActivity (true);
}

AudioItemEditor::~AudioItemEditor()
{
    if (auto* r = reader.get())
        r->getSelection().removeChangeListener (this);

    // The viewport must let go of the component before it is deleted.
    setViewedComponent (nullptr, false);
    content.reset();
}

void AudioItemEditor::setReader (ListReadInterface* newReader)
{
    // Removing first keeps the registration single when the same reader is set again, as the list
    // editor's constructor does.
    if (auto* old = reader.get())
        old->getSelection().removeChangeListener (this);

    reader = newReader;

    if (newReader != nullptr)
        newReader->getSelection().addChangeListener (this);

    if (auto* row = dynamic_cast<AudioItemCompLight*> (content.get()))
        row->setListReader (newReader);

    update();
}

AudioItem* AudioItemEditor::getShownItem() const
{
    return item.get();
}

void AudioItemEditor::update()
{
    auto* current = getCurrentItem();

    if (current == nullptr)
    {
        // The hidden component is kept, so the next item can be offered it for reuse.
        item = nullptr;

        if (content != nullptr)
            content->setVisible (false);

        repaint();
        return;
    }

    // An item that gave no component last time is asked again.
    if (current != item.get() || content == nullptr)
    {
        item = current;
        // The item may return the component it is given; the same pointer back means there is
        // nothing to swap.
        auto* comp = current->getEditorGUI (content.get());

        if (comp != content.get())
        {
            setViewedComponent (nullptr, false);
            content.reset (comp);
        }

        // Once inside the viewport, a row finds this editor above it and follows the
        // selection of the reader (AudioItemCompLight::parentHierarchyChanged).
        if (comp != nullptr)
        {
            setViewedComponent (comp, false);
            comp->setVisible (true);
        }
    }
    else if (content != nullptr)
    {
        content->setVisible (true);
    }

    repaint();

    // A followed dimension that differs makes the panel adopt the component's size; otherwise the
    // component is fitted to the panel.
    if (content != nullptr
        && ((followContentHeight && content->getHeight() != getHeight())
            || (followContentWidth && content->getWidth() != getWidth())))
        childBoundsChanged (content.get());
    else
        resized();
}

void AudioItemEditor::childBoundsChanged (juce::Component* child)
{
    if (child == nullptr || child != content.get())
        return;

    // Following only the height, a 200 by 50 panel whose component grows to 200 by 80 becomes 200
    // by 80 itself.
    const int h = followContentHeight ? child->getHeight() : getHeight();
    const int w = followContentWidth ? child->getWidth() : getWidth();

    if (w == getWidth() && h == getHeight())
        resized();
    else
        setSize (juce::jmax (w, 0), juce::jmax (h, 0));
}

void AudioItemEditor::componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized)
{
    juce::Viewport::componentMovedOrResized (component, wasMoved, wasResized);

    // The component's parent is the viewport's inner holder, so its size changes arrive here as
    // listener calls.
    if (wasResized)
        childBoundsChanged (content.get());
}

void AudioItemEditor::resized()
{
    juce::Viewport::resized();

    // Fitting to an empty panel would squeeze the component to nothing, and a followed dimension
    // would then be read as zero.
    if (content == nullptr || getWidth() < 1 || getHeight() < 1)
        return;

    const int w = getWidth() - (getVerticalScrollBar().isVisible() ? getScrollBarThickness() : 0);
    const int h = getHeight() - (getHorizontalScrollBar().isVisible() ? getScrollBarThickness() : 0);
    content->setBounds (0, 0, juce::jmax (0, w), juce::jmax (0, h));
}

//==============================================================================
AudioItemListEditorComp::AudioItemListEditorComp (ListReadInterface* r, bool followWidth, bool followHeight)
    : AudioItemEditor (r, followWidth, followHeight)
{
    setReader (r);
}

AudioItem* AudioItemListEditorComp::getCurrentItem()
{
    auto* r = getReader();

    if (r == nullptr || r->getSelection().getNumSelected() == 0)
        return nullptr;

    auto& selection = r->getSelection();
    // With three items selected this takes index 2; an object that is no AudioItem gives null,
    // which hides the editor.
    return dynamic_cast<AudioItem*> (selection.getSelectedItem (selection.getNumSelected() - 1));
}

void AudioItemListEditorComp::paintOverChildren (juce::Graphics& g)
{
    g.drawRoundedRectangle (getLocalBounds().toFloat(), ShottyLook::getCornerSize(), 1.0f);
    g.setColour (ShottyLook::getInstance()->textColour);

    auto* r = getReader();

    // The first test reads the selection as it is now, the second the item that the last update()
    // found.
    if ((r != nullptr && r->getSelection().getNumSelected() == 0) || getShownItem() == nullptr)
        g.drawFittedText ("nothing selected", getLocalBounds(), juce::Justification::centred, 2);
}
