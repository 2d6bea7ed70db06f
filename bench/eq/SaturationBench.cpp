// The saturation unit's effect per stereo frame for each type ("Off", "Soft",
// "Agressive", "Full"), and the EQ band element's biquad per stereo frame for each
// channel target, on 512-frame blocks of noise.

#include "../../tests/dsp/NoiseFill.h"
#include "eq/EQBand.h"
#include "eq/Saturation.h"

#include <benchmark/benchmark.h>

namespace saturation_bench
{

namespace
{
constexpr int blockSize = 512;


void perFrame (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns/frame"] = benchmark::Counter (double (state.iterations()) * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SaturationType (benchmark::State& state)
{
    static const char* const names[] = { "Off", "Soft", "Agressive", "Full" };
    const int type = (int) state.range (0);

    Saturation unit;
    unit.prepare (44100.0);
    unit.getTypeParameter().setValue (nullptr, {}, true, type);
    unit.getMix().setValue (nullptr, {}, true, 0.5);

    SSE2Buffer source (blockSize), block (blockSize);
    fillNoise (source, 7, 0.5);

    for (auto _ : state)
    {
        // A fresh copy each time keeps the input level steady (the effect works in place).
        std::copy (source.frames, source.frames + blockSize, block.frames);
        unit.process (block, nullptr);
        benchmark::DoNotOptimize (block.frames);
        benchmark::ClobberMemory();
    }

    state.SetLabel (names[type]);
    perFrame (state);
}

void BM_EQBandTarget (benchmark::State& state)
{
    static const char* const names[] = { "all", "left", "right", "mid", "side" };
    const int target = (int) state.range (0);

    EQBand band;
    band.prepareToPlay (48000.0, blockSize);
    band.channel.setValue (nullptr, {}, true, target);
    band.frequency.setValue (nullptr, {}, true, band.frequency.frequencyToValue (1000.0));
    band.gain.setValue (nullptr, {}, true, 0.4);

    SSE2Buffer block (blockSize);
    fillNoise (block, 7, 0.5);

    for (auto _ : state)
    {
        band.process (block, band.getStateFrames().frames);
        benchmark::DoNotOptimize (block.frames);
        benchmark::ClobberMemory();
    }

    state.SetLabel (names[target]);
    perFrame (state);
}
} // namespace

BENCHMARK (BM_SaturationType)->DenseRange (0, 3)->ArgName ("type");
BENCHMARK (BM_EQBandTarget)->DenseRange (0, 4)->ArgName ("target");

} // namespace saturation_bench
