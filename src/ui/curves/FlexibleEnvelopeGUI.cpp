/*
 * Shows an envelope's curve with its time ruler and sustain and release marks, and builds the
 * panel that sets this surface beside the segment list under a preset bar. The panel owns the
 * drawing surface as a member and lends the surface's zoom to the viewport, which therefore has to
 * let go of it before the panel is destroyed. Changes in the envelope repaint the surface, and the
 * marks are worked out afresh from the nodes each time.
 */
#include "ui/curves/FlexibleEnvelopeGUI.h"

#include "ui/curves/EnvelopeSegmentGUI.h"
#include "ui/layout/SimpleStrecher.h"
#include "ui/look/IconButton.h"
#include "ui/look/ShottyLook.h"
#include "ui/presets/PresetListGUI.h"

FlexibleEnvelopeGUI::FlexibleEnvelopeGUI (FlexibleEnvelope* e)
    : curveEditor (e), ruler (e), envelope (e)
{
    if (e != nullptr)
        e->addChangeListener (this);

    addAndMakeVisible (curveEditor);
    addAndMakeVisible (ruler);
    // Applies the zoom limits right away instead of waiting for the first change message.
    changeListenerCallback (nullptr);
}

FlexibleEnvelopeGUI::~FlexibleEnvelopeGUI()
{
    if (auto* e = envelope.get())
        e->removeChangeListener (this);
}

void FlexibleEnvelopeGUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // The ruler gets its height first and the curve the rest: a height of 110 gives 100 and 10, a
    // height of 6 gives 0 and 6.
    curveEditor.setBounds (0, 0, w, juce::jmax (0, h - rulerHeight));
    ruler.setBounds (0, curveEditor.getHeight(), w, h - curveEditor.getHeight());
}

void FlexibleEnvelopeGUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    zoom.setMaxZoomX (maxZoomX);
    zoom.setMaxZoomY (maxZoomY);
    repaint();
}

// The marks are drawn after the children because the curve editor and the ruler would otherwise
// cover them.
void FlexibleEnvelopeGUI::paintOverChildren (juce::Graphics& g)
{
    auto* e = envelope.get();

    if (e == nullptr)
        return;

    FlexibleEnvelopeSegment *sustainStart = nullptr, *sustainEnd = nullptr, *release = nullptr;

    // Runs backwards, so if several nodes carry the same flag the one earliest in the list is
    // used.
    for (int i = e->getNumNodes(); --i >= 0;)
        if (auto* s = e->getSegment (i))
        {
            if (s->isSustainStart())
                sustainStart = s;

            if (s->isSustainEnd())
                sustainEnd = s;

            if (s->isRelease())
                release = s;
        }

    const auto colour = ShottyLook::getInstance()->highlightColour;
    const int w = getWidth();
    const int h = curveEditor.getHeight();
    // A node's position is a fraction of the width: 0.25 lies at x 100 in a width of 400.
    const auto xOf = [w] (AutomationNode* s) { return (int) (s->getPosition() * w); };

    // A range needs two different nodes; a lone sustain edge gets just its vertical line further
    // down.
    if (sustainStart != nullptr && sustainEnd != nullptr && sustainStart != sustainEnd)
    {
        const int x0 = xOf (sustainStart), x1 = xOf (sustainEnd);
        g.setColour (colour.withAlpha (0.5f));
        g.fillRect (x0, 0, x1 - x0, h);

        if (e->isAligningSustainEdges())
        {
            g.setColour (colour);
            // Node values are measured from the top here, so 0.25 in a height of 80 gives a line
            // at y 20.
            g.drawHorizontalLine ((int) (sustainStart->getValue() * h), (float) x0, (float) x1);
        }
    }

    g.setColour (colour.withAlpha (0.5f));

    for (auto* s : { sustainStart, sustainEnd })
        if (s != nullptr)
            g.drawVerticalLine (xOf (s), 0.0f, (float) h);

    if (release != nullptr)
    {
        const int x = xOf (release);
        // Fades from half opacity at the release point to nothing at the right edge.
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.5f), (float) x, 0.0f,
                                                 colour.withAlpha (0.0f), (float) w, 0.0f, false));
        g.fillRect (x, 0, w - x, h);
    }
}

//==============================================================================
FlexibleEnvelopeGUIZ::FlexibleEnvelopeGUIZ (FlexibleEnvelope* e)
    : envelopeEditor (e)
{
    // The list and the viewport are handed to the columns below; the panel watches them through
    // safe pointers, which turn null if they are deleted.
    auto* segments = new EnvelopeSegmentModulationsGUI (e);
    segmentList = segments;

    auto* zoomView = new ZoomerViewPort();
    viewport = zoomView;

    auto strecher = std::make_unique<SimpleStrecher> (false, false);
    strecher->setComponentID ("Envelope");

    zoomView->setZoomed (&envelopeEditor.getZoom(), false);

    presetBar = std::make_unique<PresetListGUI> (e != nullptr ? &e->getPresetList() : nullptr);
    addAndMakeVisible (*presetBar);

    strecher->addRow (segments, false, true, -0.2, -0.8, 120.0);
    strecher->addRow (zoomView, false, true, -0.2, -0.8, -0.8);

    bevelOverlay = std::make_unique<BevelOverlayComp>();
    addAndMakeVisible (*bevelOverlay);

    columns = std::move (strecher);
    addAndMakeVisible (*columns);
}

FlexibleEnvelopeGUIZ::~FlexibleEnvelopeGUIZ()
{
    // The viewport refers to the zoom inside envelopeEditor, so this link is cut before the
    // columns are taken down.
    if (auto* v = viewport.getComponent())
        v->setZoomed (nullptr, false);

    columns.reset();
    bevelOverlay.reset();
}

int FlexibleEnvelopeGUIZ::getMinimumHeight() const
{
    // One row for the preset bar plus the segment rows: with a row height of 20 this is 100.
    return ShottyLook::getInstance()->rowHeight * (1 + minimumSegmentRows);
}

void FlexibleEnvelopeGUIZ::resized()
{
    const int w = getWidth(), h = getHeight();
    presetBar->setBounds (0, 0, w, ShottyLook::getInstance()->rowHeight);
    const int b = presetBar->getBottom();
    columns->setBounds (0, b, w, juce::jmax (0, h - b));
}
