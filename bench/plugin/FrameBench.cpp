#include "plugin/MultiFxFrame.h"
#include "plugin/PassThroughProduct.h"

#include <benchmark/benchmark.h>

namespace
{

/** processBlock of the frame with the pass-through product, 512 stereo frames.
    Argument: 0 power on, 1 bypassed with compensation (latency 64), 2 bypassed
    without compensation. */
void BM_FrameProcessBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::createTempFile ("orbalinde-bench");
    Product::setSystemFolders (folder, folder);

    {
        MultiFxFrame frame;
        new PassThroughProduct (frame, "Orbalinde");
        frame.prepareToPlay (44100.0, 512);
        frame.setLatency (64);

        const auto mode = state.range (0);
        frame.setBypassed (mode != 0);
        frame.getCompensateParameter().setValue (nullptr, {}, true, mode == 2 ? 0.0 : 1.0);

        juce::AudioBuffer<float> block (2, 512);
        juce::Random random (1);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                block.setSample (ch, i, random.nextFloat() - 0.5f);

        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            frame.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        state.SetItemsProcessed (state.iterations() * 512);
    }

    Product::setSystemFolders ({}, {});
    folder.deleteRecursively();
}

} // namespace

BENCHMARK (BM_FrameProcessBlock)->Arg (0)->Arg (1)->Arg (2);
