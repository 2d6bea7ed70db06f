// The product the program makes: a new instance starts from the user's default state,
// read and applied once.

#include "plugin/PluginTestSupport.h"

#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxProduct.h"
#include "plugin/VexoFrame.h"

#include <gtest/gtest.h>

#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace modulatable_multi_fx_product_test
{

namespace
{
MultiFxProduct& productOf (juce::AudioProcessor& processor)
{
    return dynamic_cast<MultiFxProduct&> (*dynamic_cast<VexoFrame&> (processor).getProduct());
}

EQScene& sceneOf (juce::AudioProcessor& processor)
{
    return dynamic_cast<EQScenes&> (*productOf (processor).getMainElement()).getScene();
}
} // namespace

// A default state of many bands takes long to apply: a new instance (the program's
// start, a host's new plug-in) makes its bands once, not once for the effect part and
// again once the modulation system exists.
TEST (ModulatableMultiFxProduct, ANewInstanceMakesTheBandsOfTheDefaultStateOnce)
{
    ScopedDataFolders folders;
    constexpr int bands = 30;

    {
        std::unique_ptr<juce::AudioProcessor> first (createPluginFilter());
        auto& scene = sceneOf (*first);

        for (int i = 0; i < bands; ++i)
            scene.createBand (nullptr, i % 3, 100.0 + 50.0 * i, 0.1);

        ASSERT_TRUE (productOf (*first).saveAsDefault());
    }

    std::unique_ptr<juce::AudioProcessor> next (createPluginFilter());
    auto& scene = sceneOf (*next);
    EXPECT_EQ (scene.getBands().size(), bands) << "the new instance did not start from the default state";
    EXPECT_EQ (scene.getNumOwnedBands(), bands) << "the new instance made the default state's bands more than once";
}

} // namespace modulatable_multi_fx_product_test
