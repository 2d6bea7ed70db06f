// Plug-in entry point used by the stand-alone and VST3 wrappers.

#include "editor/DocTool.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxFrame.h"
#include "plugin/MultiFxProduct.h"
#include "ui/items/AudioItemComp.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The editor's parts plug into the model: help texts (and the host names they
    // give parameters) and the rows of list items.
    DocTool::registerWithProgram();
    AudioItemComp::registerAsDefaultRow();

    auto* frame = new MultiFxFrame();

    // The product registers itself with the frame, which owns it from then on; it owns
    // the factory of its main element, the equaliser.
    new MultiFxProduct (*frame, new EQScenes::Factory (ORBALINDE_PRODUCT_NAME));

    return frame;
}
