// Curve modulation sources rendering 512-sample blocks at 48 kHz, as real-time
// factors (seconds of modulation per second of CPU, the "realtime" counter), beside
// a plain baseline in the same run:
//   - BM_SineBaseline: std::sin per sample into a buffer (a naive LFO);
//   - BM_LFOBlock: one LFO voice, host at 120 bpm, "1/4";
//   - BM_EnvelopeBlock: one envelope voice over eight segments of every shape, in a
//     sustain loop so that it never settles.

#include "curves/CurveSourceLists.h"

#include <benchmark/benchmark.h>

namespace source_bench
{

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

void setRealtime (benchmark::State& state)
{
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * blockSize / rate,
                                                     benchmark::Counter::kIsRate);
}

void BM_SineBaseline (benchmark::State& state)
{
    std::vector<double> out (blockSize);
    double phase = 0.0;
    const double increment = juce::MathConstants<double>::twoPi / 24000.0;

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            out[(size_t) i] = std::sin (phase);
            phase += increment;
        }

        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }

    setRealtime (state);
}

void BM_LFOBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    LFO lfo;
    lfo.prepareToPlay (rate, blockSize);
    std::unique_ptr<ModulationSourceRenderer> voice (lfo.createRenderer());
    voice->startVoice();

    juce::AudioPlayHead::CurrentPositionInfo position;
    position.bpm = 120.0;
    position.isPlaying = true;

    for (auto _ : state)
    {
        voice->render (blockSize, 0, &position);
        position.ppqPosition += blockSize * 2.0 / rate;
        benchmark::DoNotOptimize (lfo.polyBuffer.data);
        benchmark::ClobberMemory();
    }

    setRealtime (state);
}

void BM_EnvelopeBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    FlexibleEnvelope env;

    for (int i = 1; i <= 8; ++i)
    {
        auto* node = env.createItem (nullptr);
        node->setPosition (false, i / 8.0);
        node->setValue ((i % 3) / 2.0);
        node->setMode (i % 4);
        node->moveTo (&env);
    }

    env.getSegment (1)->setSustainStart (true);
    env.getSegment (7)->setSustainEnd (true);
    env.prepareToPlay (rate, blockSize);

    // A connection, so that the envelope renders.
    ModulationList connections;
    SimpleParameter target ("target", 0.0, 1.0, 0.5);
    target.setModulationList (&connections);
    target.setPoly (true);
    target.connectSource (&env, 0, nullptr);

    std::unique_ptr<ModulationSourceRenderer> voice (env.createRenderer());
    voice->startVoice();

    for (auto _ : state)
    {
        voice->render (blockSize, 0, nullptr);
        benchmark::DoNotOptimize (env.polyBuffer.data);
        benchmark::ClobberMemory();
    }

    setRealtime (state);
}
} // namespace

BENCHMARK (BM_SineBaseline);
BENCHMARK (BM_LFOBlock);
BENCHMARK (BM_EnvelopeBlock);

} // namespace source_bench
