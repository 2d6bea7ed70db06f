#pragma once

#include "curves/LFO.h"
#include "ui/context/ContextEditorDisplay.h"
#include "ui/curves/CurveSourceRowGUI.h"
#include "ui/curves/LoopGUI.h"
#include "ui/params/ParameterSlider.h"

/** The editor of a velocity map as the LFO editors show it: the map's own context
    editor when the program provides one, else the curve editor of its curve. */
std::unique_ptr<juce::Component> createShapeEditor (VeloMap& map);

/** The full editor of an LFO: "tempo" and "freq" in one row, the shape editor below
    and the phase marker strip at the bottom. However short the window, it asks for
    room for a shape editor of minimumShapeHeight. */
class LFOGUI : public juce::Component,
               public MinimumHeightProvider
{
public:
    static constexpr int phaseStripHeight = 20;

    /** The shape editor's least height: its preset bar, its tabs and a curve of about
        60 pixels. */
    static constexpr int minimumShapeHeight = 100;

    /** The row, the least shape editor and the phase strip. */
    int getMinimumHeight() const override;

    explicit LFOGUI (LFO* lfo);
    ~LFOGUI() override;

    void resized() override;

    juce::Component& getShapeEditor() { return *shapeEditor; }
    ToolbarSlider& getFreqSlider() { return freqSlider; }
    ParameterSlider& getTempoSlider() { return tempoSlider; }
    LoopGUI& getPhaseStrip() { return phaseStrip; }

private:
    /** Hands the shape editor's mouse events to the LFO while it lives, so that a
        press there makes the LFO the active context editor. */
    struct SourceRelay : public juce::MouseListener
    {
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        juce::WeakReference<LFO> lfo;
    };

    juce::WeakReference<LFO> lfo;
    std::unique_ptr<juce::Component> shapeEditor;
    ToolbarSlider freqSlider;
    ParameterSlider tempoSlider;
    LoopGUI phaseStrip;
    SourceRelay relay;
};

/** The row of an LFO in its source list: the source controls and compact "tempo",
    "freq" and "phase" controls. */
class LFOInlineGUI : public CurveSourceRowGUI
{
public:
    explicit LFOInlineGUI (LFO* lfo);
    ~LFOInlineGUI() override;

    void resized() override;

    ToolbarSlider& getTempoSlider() { return tempoSlider; }
    ToolbarSlider& getFreqSlider() { return freqSlider; }
    ToolbarSlider& getPhaseSlider() { return phaseSlider; }
    juce::Component& getShapePreview() { return *shapePreview; }

private:
    ToolbarSlider tempoSlider;
    ToolbarSlider freqSlider;
    ToolbarSlider phaseSlider;
    std::unique_ptr<juce::Component> shapePreview;
};
