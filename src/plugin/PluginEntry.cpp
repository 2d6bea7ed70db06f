// Plug-in entry point used by the stand-alone and VST3 wrappers.

#include "plugin/MultiFxFrame.h"
#include "plugin/PassThroughProduct.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* frame = new MultiFxFrame();

    // The product registers itself with the frame, which owns it from then on.
    new PassThroughProduct (*frame, ORBALINDE_PRODUCT_NAME);

    return frame;
}
