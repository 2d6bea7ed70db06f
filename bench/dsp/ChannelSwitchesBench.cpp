// The listen monitoring of the channel switches per stereo frame, on 512-frame blocks
// of noise, for each operation (none, left, right, mid, side).

#include "dsp/ChannelSwitches.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;

void BM_ChannelSwitchesProcess (benchmark::State& state)
{
    static const char* const names[] = { "none", "left", "right", "mid", "side" };
    const int mode = (int) state.range (0);

    ChannelSwitches switches ("listen", false, true);
    switches.msRatio.setValue (nullptr, {}, true, 0.5);
    switches.setListenMode (mode);

    juce::AudioBuffer<float> source (2, blockSize), block (2, blockSize);
    juce::Random random (7);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (c, i, random.nextFloat() - 0.5f);

    for (auto _ : state)
    {
        // A fresh copy each time keeps the level steady (the operations work in place).
        block.makeCopyOf (source, true);
        switches.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.SetLabel (names[mode]);
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns/frame"] = benchmark::Counter (double (state.iterations()) * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_ChannelSwitchesProcess)->DenseRange (0, 4);
