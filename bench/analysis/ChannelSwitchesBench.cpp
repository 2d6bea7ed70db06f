// The listen monitoring of the channel switches per stereo frame, on 512-frame blocks
// of noise: for each operation held steady (none, left, right, mid, side), and with
// the operation and the balance changing at every block. The baseline is the block
// copy alone that every case makes, so the figures read as ratios against it.

#include "analysis/ChannelSwitches.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;

juce::AudioBuffer<float> makeNoise()
{
    juce::AudioBuffer<float> source (2, blockSize);
    juce::Random random (7);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (c, i, random.nextFloat() - 0.5f);

    return source;
}

void setFrameCounters (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns/frame"] = benchmark::Counter (double (state.iterations()) * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BlockCopyBaseline (benchmark::State& state)
{
    const auto source = makeNoise();
    juce::AudioBuffer<float> block (2, blockSize);

    for (auto _ : state)
    {
        block.makeCopyOf (source, true);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    setFrameCounters (state);
}

void BM_ChannelSwitchesProcess (benchmark::State& state)
{
    static const char* const names[] = { "none", "left", "right", "mid", "side" };
    const int mode = (int) state.range (0);

    ChannelSwitches switches ("listen", false, true);
    switches.msRatio.setValue (nullptr, {}, true, 0.5);
    switches.setListenMode (mode);

    const auto source = makeNoise();
    juce::AudioBuffer<float> block (2, blockSize);

    for (auto _ : state)
    {
        // A fresh copy each time keeps the level steady (the operations work in place).
        block.makeCopyOf (source, true);
        switches.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.SetLabel (names[mode]);
    setFrameCounters (state);
}

void BM_ChannelSwitchesChangingEveryBlock (benchmark::State& state)
{
    ChannelSwitches switches ("listen", false, true);
    const auto source = makeNoise();
    juce::AudioBuffer<float> block (2, blockSize);
    int round = 0;

    for (auto _ : state)
    {
        switches.setListenMode (1 + round % 4);
        switches.msRatio.setValue (nullptr, {}, true, (round % 3) - 1.0);
        ++round;

        block.makeCopyOf (source, true);
        switches.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    setFrameCounters (state);
}
} // namespace

BENCHMARK (BM_BlockCopyBaseline);
BENCHMARK (BM_ChannelSwitchesProcess)->DenseRange (0, 4);
BENCHMARK (BM_ChannelSwitchesChangingEveryBlock);
