#pragma once

#include "curves/FlexibleEnvelope.h"
#include "ui/context/ContextEditorDisplay.h"
#include "ui/curves/AutomationLoopGUI.h"
#include "ui/curves/TimeRulerGUI.h"
#include "ui/viewport/Zoomer.h"

class PresetListGUI;
class BevelOverlayComp;
class SimpleStrecher;
class EnvelopeSegmentModulationsGUI;

/** The zoomable drawing surface of a drawn envelope: its curve editor over a
    10-pixel time ruler, with the sustain range and the release point marked over
    them. Zooms up to 200 times horizontally and not vertically. */
class FlexibleEnvelopeGUI : public juce::Component,
                            public juce::ChangeListener
{
public:
    static constexpr int rulerHeight = 10;
    static constexpr float maxZoomX = 200.0f, maxZoomY = 1.0f;

    explicit FlexibleEnvelopeGUI (FlexibleEnvelope* envelope);
    ~FlexibleEnvelopeGUI() override;

    Zoomed& getZoom() { return zoom; }
    AutomationLoopGUI& getCurveEditor() { return curveEditor; }
    TimeRulerGUI& getRuler() { return ruler; }

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    Zoomed zoom { *this, true };
    AutomationLoopGUI curveEditor;
    TimeRulerGUI ruler;
    juce::WeakReference<FlexibleEnvelope> envelope;
};

/** The editor panel of a drawn envelope: its preset bar on top, and below it the
    segment list beside a zooming viewport on the drawing surface, in two resizable
    columns (component ID "Envelope"). However short the window, it asks for room for
    minimumSegmentRows rows of the list beside the curve. */
class FlexibleEnvelopeGUIZ : public juce::Component,
                             public MinimumHeightProvider
{
public:
    /** The segment rows the editor keeps room for: a new envelope's four. */
    static constexpr int minimumSegmentRows = 4;

    explicit FlexibleEnvelopeGUIZ (FlexibleEnvelope* envelope);
    ~FlexibleEnvelopeGUIZ() override;

    /** The preset bar and minimumSegmentRows segment rows beside a curve of their height. */
    int getMinimumHeight() const override;

    FlexibleEnvelopeGUI& getEnvelopeEditor() { return envelopeEditor; }
    ZoomerViewPort* getViewport() const { return viewport.getComponent(); }
    SimpleStrecher& getColumns() { return *columns; }
    PresetListGUI& getPresetBar() { return *presetBar; }
    EnvelopeSegmentModulationsGUI* getSegmentList() const { return segmentList.getComponent(); }

    void resized() override;
    void paint (juce::Graphics&) override {}

private:
    std::unique_ptr<PresetListGUI> presetBar;
    FlexibleEnvelopeGUI envelopeEditor;
    std::unique_ptr<BevelOverlayComp> bevelOverlay;
    juce::Component::SafePointer<ZoomerViewPort> viewport;
    juce::Component::SafePointer<EnvelopeSegmentModulationsGUI> segmentList;
    std::unique_ptr<SimpleStrecher> columns;
};
