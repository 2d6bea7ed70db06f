// The whole processor's processBlock on 512-frame blocks of noise at 44.1 kHz, as a
// host runs it: 8 static minimum-phase bands at x1, 8 linear-phase bands at x4
// (polyphase oversampling; the bands' transformers work on their own threads, so
// the time is wall-clock time), 4 dynamic bands at x2. "realtime" is the real-time
// factor: seconds of audio processed per second. The "subnormalInput" runs feed noise
// made only of subnormal floats; against the same settings with ordinary noise they
// show what such input costs.

#include "../../tests/plugin/PluginTestSupport.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxProduct.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

void runProcessor (benchmark::State& state, float noiseAmplitude)
{
    const int numBands = (int) state.range (0);
    const int doublings = (int) state.range (1);
    const bool linearPhase = state.range (2) != 0;
    const bool dynamic = state.range (3) != 0;

    ScopedDataFolders folders;
    auto frame = std::make_unique<MultiFxFrame>();
    auto* product = new MultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde")); // owned by the frame
    auto* eq = dynamic_cast<EQScenes*> (product->getMainElement());

    eq->getRealtimeOverSampler().getTypeParameter().setValue (nullptr, {}, true, 0.0);
    eq->getRealtimeOverSampler().getRatioParameter().setValue (nullptr, {}, true, doublings);
    frame->prepareToPlay (rate, blockSize);

    for (int i = 0; i < numBands; ++i)
    {
        auto* band = eq->getScene().createBand (nullptr, BandTypeParameter::peak, 60.0 * std::pow (1.8, i),
                                                (i % 2 == 0 ? 6.0 : -6.0) / 15.0);
        band->linearPhase.setValue (nullptr, {}, true, linearPhase ? 1.0 : 0.0);
        band->ratio.setValue (nullptr, {}, true, dynamic ? 0.5 : 0.0);
        band->getCompressor().threshold.setValue (nullptr, {}, true, -30.0);
    }

    juce::AudioBuffer<float> noise (2, blockSize), block (2, blockSize);
    juce::Random random (1);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            noise.setSample (c, i, noiseAmplitude * (random.nextFloat() - 0.5f));

    juce::MidiBuffer midi;

    // Past the bands' glides and the transformers' first blocks.
    for (int i = 0; i < 200; ++i)
    {
        block.makeCopyOf (noise, true);
        frame->processBlock (block, midi);
    }

    for (auto _ : state)
    {
        block.makeCopyOf (noise, true);
        frame->processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.counters["realtime"] = benchmark::Counter (double (state.iterations()) * blockSize / rate,
                                                     benchmark::Counter::kIsRate);
}

void BM_Processor (benchmark::State& state) { runProcessor (state, 0.5f); }
void BM_ProcessorSubnormalInput (benchmark::State& state) { runProcessor (state, 2.0e-38f); }

} // namespace

// bands, doublings, linear phase, dynamic
BENCHMARK (BM_Processor)->Name ("EQProcessor/8StaticMinimumPhase/x1")->Args ({ 8, 0, 0, 0 })->UseRealTime();
BENCHMARK (BM_Processor)->Name ("EQProcessor/8LinearPhase/x4")->Args ({ 8, 2, 1, 0 })->UseRealTime();
BENCHMARK (BM_Processor)->Name ("EQProcessor/4Dynamic/x2")->Args ({ 4, 1, 0, 1 })->UseRealTime();
BENCHMARK (BM_ProcessorSubnormalInput)->Name ("EQProcessor/8StaticMinimumPhase/x1/subnormalInput")->Args ({ 8, 0, 0, 0 })->UseRealTime();
BENCHMARK (BM_ProcessorSubnormalInput)->Name ("EQProcessor/4Dynamic/x2/subnormalInput")->Args ({ 4, 1, 0, 1 })->UseRealTime();
