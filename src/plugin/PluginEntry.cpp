// Plug-in entry point used by the stand-alone and VST3 wrappers.

#include "plugin/MultiFxFrame.h"
#include "plugin/MultiFxProduct.h"
#include "plugin/PlainElementFactory.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* frame = new MultiFxFrame();

    // The product registers itself with the frame, which owns it from then on; it owns
    // the element factory.
    new MultiFxProduct (*frame, new PlainElementFactory (ORBALINDE_PRODUCT_NAME));

    return frame;
}
