/*
 * Times what the plug-in's framework costs around audio that no effect is meant to change. One
 * benchmark sends a block through a whole frame with its product, the other drives a bare element
 * through its processing steps with no frame around it. Both fill a noise block once, before
 * timing, and then hand the same block back in, so each iteration starts from what the last one
 * left there.
 */
#include "plugin/MultiFxFrame.h"
#include "plugin/MultiFxProduct.h"
#include "plugin/PlainElementFactory.h"

#include <benchmark/benchmark.h>

namespace frame_bench
{

namespace
{

/** processBlock of the frame with a product whose element has no effect, 512 stereo frames.
    Argument: 0 power on, 1 bypassed with compensation (latency 64), 2 bypassed
    without compensation. */
void BM_FrameProcessBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::createTempFile ("orbalinde-bench");
    Product::setSystemFolders (folder, folder);

    {
        MultiFxFrame frame;
        new MultiFxProduct (frame, new PlainElementFactory ("Orbalinde"));
        frame.prepareToPlay (44100.0, 512);
        frame.setLatency (64);

        const auto mode = state.range (0);
        // Argument 0 gives bypass off and compensation 1.0, argument 1 bypass on and 1.0, argument
        // 2 bypass on and 0.0.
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

    // The frame went with the scope above, so the folders are reset and deleted only once it is
    // gone.
    Product::setSystemFolders ({}, {});
    folder.deleteRecursively();
}

} // namespace

BENCHMARK (BM_FrameProcessBlock)->Arg (0)->Arg (1)->Arg (2);

namespace
{
/** One effect element with no effect, 512 stereo frames through the three steps.
    Argument: 0 x1, 1 x4 polyphase, 2 x4 linear phase. */
void BM_ElementNullEffect (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    MultiFXChainElement element;
    const auto mode = state.range (0);
    // Arguments 1 and 2 both set the ratio to 2.0 and differ only in the type.
    element.getRealtimeOverSampler().getRatioParameter().setValue (nullptr, {}, true, mode == 0 ? 0.0 : 2.0);
    element.getRealtimeOverSampler().getTypeParameter().setValue (nullptr, {}, true, mode == 2 ? 1.0 : 0.0);
    element.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> block (2, 512);
    juce::Random random (2);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            block.setSample (ch, i, random.nextFloat() - 0.5f);

    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        element.preProcess (block, midi);
        // The pair and the frame count are asked for in each iteration, after preProcess has taken
        // in the block.
        element.process (*element.getOversampledPairs()[0], element.getStateFrames().frames);
        element.postProcess (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * 512);
}
} // namespace

BENCHMARK (BM_ElementNullEffect)->Arg (0)->Arg (1)->Arg (2);

} // namespace frame_bench
