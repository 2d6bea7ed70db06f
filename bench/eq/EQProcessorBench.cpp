// The whole processor's processBlock on 512-frame blocks of noise at 44.1 kHz, as a
// host runs it: 8 static minimum-phase bands at x1, 8 linear-phase bands at x4
// (polyphase oversampling; at x4 the bands' transformers work on their own threads, so
// the time is wall-clock time; at x1 the audio thread computes their transforms itself),
// 4 dynamic bands at x2. "realtime" is the real-time
// factor: seconds of audio processed per second. The "subnormalInput" runs feed noise
// made only of subnormal floats; against the same settings with ordinary noise they
// show what such input costs. The band-count series (0, 1, 8, 24 static bands, 8
// gliding, 4 dynamic at x1) sits beside "BareCascade": 8 fixed sections in direct form
// I over the same block, written out here, the floor for a cascade of 8 biquads. The
// "48k" runs take 48 kHz, the rate at which other equalisers are compared with this one.

#include "EQBenchProcessor.h"

#include "dsp/StereoBiquad.h"
#include "eq/EQSceneBand.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace eq_processor_bench
{

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

void runProcessor (benchmark::State& state, float noiseAmplitude, double sampleRate = rate)
{
    const int numBands = (int) state.range (0);
    const int doublings = (int) state.range (1);
    const bool linearPhase = state.range (2) != 0;
    const bool dynamic = state.range (3) != 0;
    const bool gliding = state.range (4) != 0;

    EQBenchProcessor processor (doublings, sampleRate);
    auto& frame = processor.frame;
    auto* eq = processor.eq;

    for (int i = 0; i < numBands; ++i)
    {
        auto* band = processor.addPeak (i);
        band->linearPhase.setValue (nullptr, {}, true, linearPhase ? 1.0 : 0.0);
        band->ratio.setValue (nullptr, {}, true, dynamic ? 0.5 : 0.0);
        band->getCompressor().threshold.setValue (nullptr, {}, true, -30.0);
    }

    const auto noise = EQBenchProcessor::makeNoise (noiseAmplitude);
    juce::AudioBuffer<float> block (2, blockSize);

    juce::MidiBuffer midi;
    juce::Array<EQSceneBand*> bands;

    for (auto* b : eq->getScene().getBands())
        bands.add (b);

    int counter = 0;

    // Gliding: every 8th block every band gets a new gain, so that the smoothed values
    // never reach their targets (the glide takes about 36 blocks to settle).
    const auto moveBands = [&]
    {
        if (gliding && (++counter & 7) == 0)
            for (auto* b : bands)
                b->gain.setValue (nullptr, {}, true, (counter & 8) != 0 ? 0.3 : 0.5);
    };

    // Past the bands' glides and the transformers' first blocks.
    for (int i = 0; i < 200; ++i)
    {
        block.makeCopyOf (noise, true);
        frame->processBlock (block, midi);
    }

    for (auto _ : state)
    {
        moveBands();
        block.makeCopyOf (noise, true);
        frame->processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.counters["realtime"] = benchmark::Counter (double (state.iterations()) * blockSize / processor.rate,
                                                     benchmark::Counter::kIsRate);
    state.counters["latency"] = frame->getLatencySamples();
}

void BM_Processor (benchmark::State& state) { runProcessor (state, 0.5f); }
void BM_Processor48k (benchmark::State& state) { runProcessor (state, 0.5f, 48000.0); }

template <int numSections>
void BM_BareCascade (benchmark::State& state)
{
    BiquadCoefficients c[numSections];
    StereoBiquadState h[numSections];

    // Peak sections of +-6 dB, Q 1, spread like the processor's bands.
    for (int k = 0; k < numSections; ++k)
    {
        const double a = std::pow (10.0, (k % 2 == 0 ? 6.0 : -6.0) / 40.0);
        const double w = 2.0 * juce::MathConstants<double>::pi * 60.0 * std::pow (1.8, k) / rate;
        const double alpha = std::sin (w) / 2.0, a0 = 1.0 + alpha / a;
        c[k].b0 = (1.0 + alpha * a) / a0;
        c[k].b1 = c[k].a1 = -2.0 * std::cos (w) / a0;
        c[k].b2 = (1.0 - alpha * a) / a0;
        c[k].a2 = (1.0 - alpha / a) / a0;
    }

    SSE2Buffer noise (blockSize), block (blockSize);
    juce::Random random (1);

    for (int i = 0; i < blockSize; ++i)
        noise.frames[i] = frame::make (random.nextFloat() - 0.5, random.nextFloat() - 0.5);

    for (auto _ : state)
    {
        std::memcpy (block.frames, noise.frames, sizeof (StereoFrame) * blockSize);

        for (int i = 0; i < blockSize; ++i)
        {
            StereoFrame v = block.frames[i];

            for (int k = 0; k < numSections; ++k)
                v = processBiquadFrame (c[k], h[k], v);

            block.frames[i] = v;
        }

        for (auto& s : h)
            s.recover();

        benchmark::DoNotOptimize (block.frames);
    }

    state.counters["realtime"] = benchmark::Counter (double (state.iterations()) * blockSize / rate,
                                                     benchmark::Counter::kIsRate);
}
void BM_ProcessorSubnormalInput (benchmark::State& state) { runProcessor (state, 2.0e-38f); }

} // namespace

// bands, doublings, linear phase, dynamic, gliding
BENCHMARK (BM_Processor)->Name ("EQProcessor/8StaticMinimumPhase/x1")->Args ({ 8, 0, 0, 0, 0 })->UseRealTime();
BENCHMARK (BM_Processor)->Name ("EQProcessor/24StaticMinimumPhase/x1")->Args ({ 24, 0, 0, 0, 0 })->UseRealTime();
BENCHMARK (BM_Processor)->Name ("EQProcessor/1StaticMinimumPhase/x1")->Args ({ 1, 0, 0, 0, 0 })->UseRealTime();
BENCHMARK (BM_Processor)->Name ("EQProcessor/NoBand/x1")->Args ({ 0, 0, 0, 0, 0 })->UseRealTime();
BENCHMARK (BM_Processor)->Name ("EQProcessor/8Gliding/x1")->Args ({ 8, 0, 0, 0, 1 })->UseRealTime();
BENCHMARK (BM_Processor)->Name ("EQProcessor/4Dynamic/x1")->Args ({ 4, 0, 0, 1, 0 })->UseRealTime();
BENCHMARK (BM_BareCascade<8>)->Name ("EQProcessor/BareCascade8")->UseRealTime();
BENCHMARK (BM_BareCascade<1>)->Name ("EQProcessor/BareCascade1")->UseRealTime();
BENCHMARK (BM_Processor)->Name ("EQProcessor/8LinearPhase/x4")->Args ({ 8, 2, 1, 0, 0 })->UseRealTime();
// Counting the linear-phase workers with the audio thread.
BENCHMARK (BM_Processor)->Name ("EQProcessor/8LinearPhase/x1/cpu")->Args ({ 8, 0, 1, 0, 0 })->MeasureProcessCPUTime();
BENCHMARK (BM_Processor)->Name ("EQProcessor/4Dynamic/x2")->Args ({ 4, 1, 0, 1, 0 })->UseRealTime();
// At 48 kHz, timed by CPU time, which a machine busy with other work disturbs less than
// the wall clock: the process's (all threads) and, for "audioThread", the calling
// thread's alone.
BENCHMARK (BM_Processor48k)->Name ("EQProcessor/8StaticMinimumPhase/x1/cpu/48k")->Args ({ 8, 0, 0, 0, 0 })->MeasureProcessCPUTime();
BENCHMARK (BM_Processor48k)->Name ("EQProcessor/24StaticMinimumPhase/x1/cpu/48k")->Args ({ 24, 0, 0, 0, 0 })->MeasureProcessCPUTime();
BENCHMARK (BM_Processor48k)->Name ("EQProcessor/8LinearPhase/x1/audioThread/48k")->Args ({ 8, 0, 1, 0, 0 });
BENCHMARK (BM_Processor48k)->Name ("EQProcessor/8LinearPhase/x1/cpu/48k")->Args ({ 8, 0, 1, 0, 0 })->MeasureProcessCPUTime();
BENCHMARK (BM_ProcessorSubnormalInput)->Name ("EQProcessor/8StaticMinimumPhase/x1/subnormalInput")->Args ({ 8, 0, 0, 0, 0 })->UseRealTime();
BENCHMARK (BM_ProcessorSubnormalInput)->Name ("EQProcessor/4Dynamic/x2/subnormalInput")->Args ({ 4, 1, 0, 1, 0 })->UseRealTime();

} // namespace eq_processor_bench
