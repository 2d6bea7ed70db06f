// The level detector of a dynamic band, per stereo frame: a block of noise that is
// mostly above the threshold (a logarithm per frame) and one entirely below it.

#include "../../tests/dsp/NoiseFill.h"
#include "dsp/StripComp.h"

#include <benchmark/benchmark.h>

namespace strip_comp_bench
{

namespace
{
constexpr int blockSize = 512;

void BM_StripCompDetectLevel (benchmark::State& state)
{
    const double thresholdDb = (double) state.range (0);
    StripComp comp;
    comp.setSampleRate (48000.0);
    comp.attack.setValue (nullptr, {}, true, 0.3);
    comp.threshold.setValue (nullptr, {}, true, thresholdDb);

    SSE2Buffer in (blockSize), out (blockSize);
    fillNoise (in, 42, 0.5);

    for (auto _ : state)
    {
        comp.detectLevel (in, out);
        benchmark::DoNotOptimize (out.frames);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.SetLabel (thresholdDb < -6.0 ? "above threshold" : "below threshold");
}
} // namespace

// -40 dB: every frame is louder than the threshold; 0 dB: none is.
BENCHMARK (BM_StripCompDetectLevel)->Arg (-40)->Arg (0);

} // namespace strip_comp_bench
