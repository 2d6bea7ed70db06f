// The factory presets: written through the program's own equaliser, each loads into a
// new instance and is heard as its curve says.

#include "program/FactoryPresets.h"

#include "eq/SineMeasurement.h"
#include "plugin/PluginTestSupport.h"

#include "eq/EQScenes.h"
#include "plugin/MultiFxProduct.h"
#include "plugin/PresetList.h"
#include "plugin/VexoFrame.h"

#include <gtest/gtest.h>

#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace factory_presets_test
{


namespace
{
/** An instance made as the program makes it, prepared at the measurement rate. */
struct Instance
{
    Instance()
    {
        processor->setPlayConfigDetails (2, 2, sinemeasurement::rate, block);
        processor->prepareToPlay (sinemeasurement::rate, block);
    }

    ~Instance() { processor->releaseResources(); }

    PresetListBase& list() const
    {
        auto& frame = dynamic_cast<VexoFrame&> (*processor);
        auto& product = dynamic_cast<MultiFxProduct&> (*frame.getProduct());
        return *product.getMainElement()->getPresetList();
    }

    double gainDbAt (double hz) const
    {
        return sinemeasurement::gainDbAt ([this] (const juce::AudioBuffer<float>& in) {
            juce::AudioBuffer<float> out (in);
            juce::MidiBuffer midi;

            for (int start = 0; start < out.getNumSamples(); start += block)
            {
                const int n = juce::jmin (block, out.getNumSamples() - start);
                juce::AudioBuffer<float> part (out.getArrayOfWritePointers(), 2, start, n);
                processor->processBlock (part, midi);
            }

            return out;
        }, hz);
    }

    static constexpr int block = 512;
    std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
};
} // namespace

TEST (FactoryPresets, EachLoadsIntoANewInstanceAndIsHeardAsItsCurveSays)
{
    ScopedDataFolders folders;
    const auto target = folders.root.getChildFile ("written");
    const auto files = FactoryPresets::writeTo (target);
    ASSERT_EQ (files.size(), (int) FactoryPresets::getAll().size());

    struct Case
    {
        const char* preset;
        double hz, db, tolerance;
    };

    // The levels a second-order section of the preset's values gives. The mid/side
    // presets act on the side alone: the same signal in both channels (no side) passes
    // them untouched. The passes' levels just inside their pass bands tell a Q of 0.71
    // (-0.8 dB, -0.1 dB) from the Q 1 a pass has at 0 dB of gain (+1.2 dB, +1.0 dB).
    const Case cases[] = {
        { "Flat", 100.0, 0.0, 0.05 },            { "Flat", 10000.0, 0.0, 0.05 },
        { "Low cut", 30.0, -17.1, 1.0 },         { "Low cut", 2000.0, 0.0, 0.1 },
        { "Low cut", 120.0, -0.76, 0.05 },
        { "Less mud", 250.0, -4.0, 0.3 },        { "Less mud", 5000.0, 0.0, 0.2 },
        { "Vocal presence", 3500.0, 3.3, 0.6 },  { "Vocal presence", 40.0, -14.2, 1.0 },
        { "Warmth and air", 40.0, 2.4, 0.4 },    { "Warmth and air", 16000.0, 2.4, 0.4 },
        { "Telephone", 1000.0, -0.12, 0.05 },       { "Telephone", 100.0, -24.1, 1.0 },
        { "Mono bass", 50.0, 0.0, 0.1 },         { "Wider top", 12000.0, 0.0, 0.1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.preset) + " at " + juce::String (c.hz) + " Hz");
        const auto file = target.getChildFile (juce::String (c.preset) + ".xml");
        ASSERT_TRUE (file.existsAsFile());

        Instance instance;
        auto& list = instance.list();
        EXPECT_TRUE (list.isPresetFileOfThisKind (file));
        list.setCurrentPreset (list.loadPresetFile (file), nullptr, 1);
        EXPECT_EQ (list.getDisplayName(), c.preset);
        EXPECT_NEAR (instance.gainDbAt (c.hz), c.db, c.tolerance);
    }

    EXPECT_TRUE (folders.warnings.isEmpty()) << folders.warnings.joinIntoString ("; ");
}

} // namespace factory_presets_test
