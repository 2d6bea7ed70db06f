/*
 * Draws an envelope's miniature and builds the segment controls, both in the source row and in the
 * segment list. The components hold the envelope and its segments weakly, listen to them for
 * changes and read the values back from the model instead of keeping copies. The source row and
 * the list also remember which nodes they show, and rebuild only when nodesOf and sameNodes find a
 * different list. Slider and button edits go to the model, and the display follows through
 * changeListenerCallback.
 */
#include "ui/curves/EnvelopeSegmentGUI.h"

#include "ui/look/ShottyLook.h"

namespace
{
/** The envelope's nodes in list order. */
template <typename Node>
juce::Array<Node*> nodesOf (FlexibleEnvelope& envelope)
{
    juce::Array<Node*> result;

    for (int i = 0; i < envelope.getNumNodes(); ++i)
        result.add (envelope.getSegment (i));

    return result;
}

/** Whether the shown nodes are the current ones, compared by count and then from
    the last entry; a shown node that is gone never matches (not even a new node at
    its address). */
template <typename Node>
bool sameNodes (const juce::Array<Node*>& current, const juce::Array<juce::WeakReference<Node>>& shown)
{
    if (current.size() != shown.size())
        return false;

    for (int i = current.size(); --i >= 0;)
        if (current.getUnchecked (i) != shown.getReference (i).get())
            return false;

    return true;
}

// Turns a node list into the weak form that is kept between change messages, so that sameNodes can
// later tell a deleted node from a living one.
template <typename Node>
juce::Array<juce::WeakReference<Node>> weakly (const juce::Array<Node*>& nodes)
{
    juce::Array<juce::WeakReference<Node>> result;

    for (auto* n : nodes)
        result.add (n);

    return result;
}
} // namespace

//==============================================================================
FlexibleEnvelopeOverViewUI::FlexibleEnvelopeOverViewUI (FlexibleEnvelope* e)
    : envelope (e)
{
    if (e != nullptr)
        e->addChangeListener (this);

    // The drawing is cached as an image, so a change in the envelope shows only after the repaint
    // in changeListenerCallback.
    setBufferedToImage (true);
}

FlexibleEnvelopeOverViewUI::~FlexibleEnvelopeOverViewUI()
{
    // The envelope may be gone before this component, in which case there is nothing left to
    // unregister from.
    if (auto* e = envelope.get())
        e->removeChangeListener (this);
}

// Samples the curve once per pixel column: the column is turned into a time, the segment playing
// at that time is found, and its shape is interpolated between the two scaled end levels. The
// segment only ever moves forward, so one pass over the nodes is enough.
void FlexibleEnvelopeOverViewUI::paint (juce::Graphics& g)
{
    auto* e = envelope.get();

    if (e == nullptr || e->getNumNodes() == 0)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();

    // The durations as the signal path plays them: span x the "time" factor it uses.
    const auto duration = [] (FlexibleEnvelopeSegment& s)
    { return (float) s.getSpan() * s.getTimeParameter().getSignalValue(); };

    // The total length is needed first, since it sets how much time one pixel stands for.
    float total = 0.0f;

    for (int i = 0; i < e->getNumNodes(); ++i)
        if (auto* s = e->getSegment (i))
            total += duration (*s);

    int index = 0;
    auto* segment = e->getSegment (0);

    if (segment == nullptr)
        return;

    float start = 0.0f;
    float d = duration (*segment);
    // A segment runs from its own level, scaled by its "vol", to the scaled level that the segment
    // reports for the node after it.
    float a = segment->getLevel() * (float) segment->getVolParameter().getValue();
    float b = segment->getNextScaledLevel();

    juce::Path path;
    // Levels grow upwards while y grows downwards, so level 1 lies at the top edge and level 0 at
    // the bottom.
    path.startNewSubPath (0.0f, h - h * a);

    for (int x = 0; x < (int) w; ++x)
    {
        // With a total of 4 and a width of 100, column 50 stands for time 2.
        const float t = (float) x * total / w;
        bool ended = false;

        // A loop rather than a single step, because one pixel can pass several short segments.
        // With durations 1, 0 and 3, time 1 leaves the first, skips the empty second and lands at
        // the start of the third. It also guarantees that d is above zero in the division below.
        // If the total is zero, the nodes run out in the first column and no curve point is added.
        while (t >= start + d)
        {
            auto* next = e->getSegment (++index);

            if (next == nullptr)
            {
                ended = true;
                break;
            }

            start += d;
            segment = next;
            d = duration (*segment);
            a = segment->getLevel() * (float) segment->getVolParameter().getValue();
            b = segment->getNextScaledLevel();
        }

        if (ended)
            break;

        // Position within the segment, from 0 up to but not including 1. With a 0.25, b 0.75 and a
        // shape value of 0.5 the level is 0.5, which is y 20 in a height of 40. The shape is also
        // told whether the segment rises.
        const float u = (t - start) / d;
        const float level = a + (float) segment->shape (a < b, u) * (b - a);
        path.lineTo ((float) x, (float) (int) (h - h * level));
    }

    // Closing along the bottom edge turns the curve into an area that can be filled.
    path.lineTo (w, h);
    path.lineTo (0.0f, h);
    path.closeSubPath();

    g.setColour (ShottyLook::getInstance()->textColour);
    g.strokePath (path, juce::PathStrokeType (1.0f));
    // Set after the stroke, so the outline stays at full colour and only the area below it is half
    // transparent.
    g.setOpacity (0.5f);
    g.fillPath (path);
}

//==============================================================================
EnvelopeSegmentModulationsGUIHorz::EnvelopeSegmentModulationsGUIHorz (FlexibleEnvelope* e)
    : CurveSourceRowGUI (e), envelope (e)
{
    overview = std::make_unique<FlexibleEnvelopeOverViewUI> (e);
    overview->setComponentID ("EnvelopeOverview");
    addAndMakeVisible (*overview);

    if (e != nullptr)
        e->addChangeListener (this);

    // A null broadcaster stands for the first build: it skips the base class handling and goes
    // straight to the node comparison.
    changeListenerCallback (nullptr);
}

EnvelopeSegmentModulationsGUIHorz::~EnvelopeSegmentModulationsGUIHorz()
{
    if (auto* e = envelope.get())
        e->removeChangeListener (this);

    sliders.clear();
}

void EnvelopeSegmentModulationsGUIHorz::changeListenerCallback (juce::ChangeBroadcaster* broadcaster)
{
    // The row's own listening (name, mute) comes first.
    if (broadcaster != nullptr)
        AudioItemComp::changeListenerCallback (broadcaster);

    auto* e = envelope.get();

    // Messages from other broadcasters have been dealt with by the base class and must not touch
    // the sliders.
    if (e == nullptr || (broadcaster != nullptr && broadcaster != static_cast<juce::ChangeBroadcaster*> (e)))
        return;

    const auto current = nodesOf<FlexibleEnvelopeSegment> (*e);

    // Leaving the sliders alone while the nodes are unchanged keeps a slider alive during its own
    // drag, when its edits may make the envelope report a change.
    if (sameNodes (current, shownSegments))
        return;

    shownSegments.clear();
    sliders.clear();

    for (auto* segment : current)
    {
        if (segment == nullptr)
            continue;

        // Recorded even if the segment puts no slider into the row, since the next comparison is
        // about nodes and not about sliders.
        shownSegments.add (segment);
        const auto name = segment->getName();

        if (segment->isTimeInMacro())
        {
            auto* slider = sliders.add (new ToolbarSlider (&segment->getTimeParameter(), name, false));
            slider->setShowValue (true);
            addAndMakeVisible (slider);
        }

        if (segment->isVolumeInMacro())
        {
            auto* slider = sliders.add (new ToolbarSlider (&segment->getVolParameter(), name, false));
            slider->setShowValue (true);
            addAndMakeVisible (slider);
        }
    }

    // New sliders have no bounds yet, and the miniature has to make room for them.
    resized();
}

void EnvelopeSegmentModulationsGUIHorz::resized()
{
    const int w = getWidth(), h = getHeight();
    int x = layoutRowControls();

    // Each slider is a square of the row's height, placed in segment order with time before
    // volume.
    for (auto* slider : sliders)
    {
        slider->setBounds (x, 0, h, h);
        x += h;
    }

    if (overview != nullptr)
    {
        // The miniature takes 80 percent of the space left before the delete button and is centred
        // in it. With w 400, h 20 and x 200 there are 180 pixels free, so it becomes 144 by 16 at
        // (218, 2). If the sliders use up the space, its width is 0.
        const int free = w - x - h;
        const int ow = juce::jmax (0, (int) (0.8f * (float) free));
        const int oh = (int) (0.8f * (float) h);
        overview->setBounds (x + (free - ow) / 2, (h - oh) / 2, ow, oh);
    }
}

//==============================================================================
SegmentModulationsGUI::SegmentModulationsGUI (FlexibleEnvelopeSegment* s)
    : timeSlider (s != nullptr ? &s->getTimeParameter() : nullptr, {}, false),
      volSlider (s != nullptr ? &s->getVolParameter() : nullptr, {}, false),
      nameLabel (s),
      segment (s),
      envelope (s != nullptr ? s->getEnvelope() : nullptr)
{
    for (juce::Component* c : { (juce::Component*) &timeSlider, (juce::Component*) &volSlider,
                                (juce::Component*) &clockButton, (juce::Component*) &volumeButton,
                                (juce::Component*) &nameLabel })
        addAndMakeVisible (c);

    // The first segment, which the envelope starts with, has no name of its own.
    if (auto* e = envelope.get())
        for (int i = 0; i < e->getNumNodes(); ++i)
            if (e->getSegment (i) == s)
                nameLabel.setTextForNoName ("segment " + juce::String (i + 1));

    clockButton.setComponentID ("SegmentTimeInRow");
    volumeButton.setComponentID ("SegmentLevelInRow");
    nameLabel.setComponentID ("SegmentName");
    nameLabel.addMouseListener (this, false);
    clockButton.addListener (this);
    volumeButton.addListener (this);

    if (auto* e = envelope.get())
        e->addChangeListener (this);

    if (s != nullptr)
        s->addChangeListener (this);

    // Gives the two buttons their initial state from the segment.
    changeListenerCallback (nullptr);
}

SegmentModulationsGUI::~SegmentModulationsGUI()
{
    if (auto* e = envelope.get())
        e->removeChangeListener (this);

    if (auto* s = segment.get())
        s->removeChangeListener (this);

    nameLabel.removeMouseListener (this);
    clockButton.removeListener (this);
    volumeButton.removeListener (this);
}

void SegmentModulationsGUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (auto* s = segment.get())
    {
        // A notification here would count as a click and reach buttonClicked, which would flip the
        // flag in the segment again.
        clockButton.setToggleState (s->isTimeInMacro(), juce::dontSendNotification);
        volumeButton.setToggleState (s->isVolumeInMacro(), juce::dontSendNotification);
    }

    // The selection highlight is read in paint, so it needs a repaint to appear or vanish.
    repaint();
}

// Flips the flag in the segment only. The button's own state is set from the segment in
// changeListenerCallback, so the model stays the one source of truth.
void SegmentModulationsGUI::buttonClicked (juce::Button* button)
{
    auto* s = segment.get();

    if (s == nullptr)
        return;

    if (button == &clockButton)
        s->setTimeInMacro (! s->isTimeInMacro());
    else if (button == &volumeButton)
        s->setVolumeInMacro (! s->isVolumeInMacro());
}

void SegmentModulationsGUI::paint (juce::Graphics& g)
{
    if (auto* s = segment.get())
        if (s->isSelected())
            g.fillAll (ShottyLook::getInstance()->highlightColour);
}

void SegmentModulationsGUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // Name, time and volume share the width in the ratio 3:2:2 after two square buttons are set
    // aside. With w 255 and h 20 the unit is 30, and the last button takes the remainder, 25
    // pixels instead of 20.
    const int u = (w - 2 * h) / 7;
    nameLabel.setBounds (0, 0, 3 * u, h);
    timeSlider.setBounds (nameLabel.getRight(), 0, 2 * u, h);
    clockButton.setBounds (timeSlider.getRight(), 0, h, h);
    volSlider.setBounds (clockButton.getRight(), 0, 2 * u, h);
    volumeButton.setBounds (volSlider.getRight(), 0, w - volSlider.getRight(), h);
}

//==============================================================================
int EnvelopeSegmentModulationsGUI::Rows::getNumRows()
{
    auto* e = envelope.get();
    return e != nullptr ? e->getNumNodes() : 0;
}

void EnvelopeSegmentModulationsGUI::Rows::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (auto* e = envelope.get())
        e->paintListBoxItem (row, g, width, height, selected);
}

// A list box model owns the component it is passed and must reuse or delete it. The envelope does
// this while it lives; afterwards the component is deleted here and the row stays empty.
juce::Component* EnvelopeSegmentModulationsGUI::Rows::refreshComponentForRow (int row, bool selected, juce::Component* existing)
{
    if (auto* e = envelope.get())
        return e->refreshComponentForRow (row, selected, existing);

    delete existing;
    return nullptr;
}

EnvelopeSegmentModulationsGUI::EnvelopeSegmentModulationsGUI (FlexibleEnvelope* e)
    : juce::ListBox ("segemnts", nullptr), envelope (e)
{
    // The base class starts with a null model because rows, being a member, does not exist yet at
    // that point. It is attached only once it knows its envelope.
    rows.envelope = e;
    setComponentID ("EnvelopeSegments");
    setModel (&rows);
    setOpaque (false);
    setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    setRowHeight (ShottyLook::getInstance()->rowHeight);

    if (e != nullptr)
    {
        e->addChangeListener (this);
        // Remembers the nodes shown at the start, so that the first change message does not
        // refresh the list needlessly.
        shownSegments = weakly (nodesOf<AutomationNode> (*e));
    }

    updateContent();
}

EnvelopeSegmentModulationsGUI::~EnvelopeSegmentModulationsGUI()
{
    if (auto* e = envelope.get())
        e->removeChangeListener (this);

    // rows is destroyed before the ListBox base, which must not be left pointing at it.
    setModel (nullptr);
}

void EnvelopeSegmentModulationsGUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* e = envelope.get();

    if (e == nullptr)
        return;

    // Only a different node list refreshes the rows; changes within a segment are left to its own
    // row component, which listens for itself.
    const auto current = nodesOf<AutomationNode> (*e);

    if (sameNodes (current, shownSegments))
        return;

    shownSegments = weakly (current);
    updateContent();
}
