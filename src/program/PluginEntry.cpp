// Plug-in entry point used by the stand-alone and VST3 wrappers.

#include "analysis/polyviewIO.h"
#include "curves/ClassicModulationSources.h"
#include "editor/DocTool.h"
#include "editor/VexoFrameGUI.h"
#include "editor/VexoSkin.h"
#include "eq/EQScenes.h"
#include "eqeditor/EQAnalyserLayers.h"
#include "eqeditor/EQScenesGUI.h"
#include "eqeditor/ReferenceGUI.h"
#include "eqeditor/ReferencesPane.h"
#include "plugin/MultiFxFrame.h"
#include "plugin/ModulatableMultiFxProduct.h"
#include "plugin/ProductServices.h"
#include "plugin/TerminationSignal.h"
#include "editor/MultiFXEditor.h"
#include "ui/analysers/polyviewUI.h"
#include "ui/curves/CurveEditors.h"
#include "ui/items/AudioItemComp.h"
#include "ui/look/SVGIcon.h"
#include "ui/modulation/ModulationEditors.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    if (juce::JUCEApplicationBase::isStandaloneApp())
        TerminationSignal::quitLikeInterrupt();

    // Hosts create instances on their own threads: nothing here waits for the message
    // thread to become free.
    const juce::ScopedLock wiring (AnyThreadUpdater::modelWiringLock());
    ProductServices::install();
    polyviewIO::installAsElementTaps();
    ClassicModulationSources::installAsProductModulation();

    // The editor's parts plug into the model here, as the model's layers cannot name
    // the editor's.
    ProductServices::setIconIds (SVGIcon::getInstance()->getIconIds());
    PresetListBase::setMenuIconMaker ([] (const juce::String& id) { return SVGIcon::getInstance()->getIconDrawable (id, false); });
    VexoSkin::installAsProductSkin();
    DocTool::registerWithProgram();
    AudioItemComp::registerAsDefaultRow();
    ModulationEditors::install();
    CurveEditors::registerWithProgram();
    VexoFrameGUI::installAsFrameEditor();
    MultiFXChainElemtGUI::registerAsElementRow();
    polyviewUI::installAsViews();
    EQAnalyserLayers::install();
    EQScenesGUI::installAsEQEditor();
    ReferenceGUI::registerAsReferenceRow();
    EQScenesGUI::setReferencesPaneMaker ([] (EQScenes& scenes) -> std::unique_ptr<juce::Component>
                                         { return std::make_unique<ReferencesPane> (&scenes); });

    auto* frame = new MultiFxFrame();

    // The product registers itself with the frame, which owns it from then on; it owns
    // the factory of its main element, the equaliser, and the modulation system.
    new ModulatableMultiFxProduct (*frame, new EQScenes::Factory (ORBALINDE_PRODUCT_NAME));

    return frame;
}
