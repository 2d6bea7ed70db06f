/*
 * Installs the factories through which the curve sources and the map editor get their components.
 * Each lambda captures nothing, makes its component with new around the model object it is handed,
 * and returns the raw pointer without keeping it, so deleting the component is up to the caller.
 * The hooks are static, so registerWithProgram has to run before a model or map editor can obtain
 * these components through them.
 */
#include "ui/curves/CurveEditors.h"

#include "ui/curves/EnvelopeFollowerInlineUI.h"
#include "ui/curves/EnvelopeSegmentGUI.h"
#include "ui/curves/FlexibleEnvelopeGUI.h"
#include "ui/curves/LFOGUI.h"
#include "ui/modulation/MapEditor.h"

void CurveEditors::registerWithProgram()
{
    SourceEditorHooks<FlexibleEnvelope>::editor().set ([] (FlexibleEnvelope& e) -> juce::Component*
                                                       { return new FlexibleEnvelopeGUIZ (&e); });
    SourceEditorHooks<FlexibleEnvelope>::row().set ([] (FlexibleEnvelope& e) -> juce::Component*
                                                    { return new EnvelopeSegmentModulationsGUIHorz (&e); });
    FlexibleEnvelope::segmentRowMaker().set ([] (FlexibleEnvelopeSegment& s) -> juce::Component*
                                             { return new SegmentModulationsGUI (&s); });

    SourceEditorHooks<LFO>::editor().set ([] (LFO& lfo) -> juce::Component*
                                          {
                                              // Sizing the editor lays out its children at once,
                                              // so the caller receives an LFO panel that already
                                              // has usable bounds.
                                              auto* editor = new LFOGUI (&lfo);
                                              editor->setSize (200, 200);
                                              return editor;
                                          });
    SourceEditorHooks<LFO>::row().set ([] (LFO& lfo) -> juce::Component* { return new LFOInlineGUI (&lfo); });

    // The map editors' "curve" tab edits the map's breakpoint curve.
    MapEditor::setCurveEditorMaker ([] (AutomationLoop& loop) -> juce::Component*
                                    { return new AutomationLoopGUI (&loop); });

    SourceEditorHooks<EnvelopeFollowerModulationSource>::row().set (
        [] (EnvelopeFollowerModulationSource& f) -> juce::Component*
        { return new EnvelopeFollowerModulationSourceInlineUI (&f); });
}
