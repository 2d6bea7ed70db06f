// The listen monitoring of the channel switches per stereo frame, on 512-frame blocks
// of noise: for each operation held steady (none, left, right, mid, side), and with
// the operation and the balance changing at every block. The baseline is the block
// copy alone that every case makes, so the figures read as ratios against it.

#include "dsp/ChannelSwitches.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace channel_switches_bench
{

namespace
{
constexpr int blockSize = 512;

/** The noise source and the block processed in place, at fixed distances in one
    allocation that are not multiples of 4 KiB, so that the copy from one to the other
    runs at the same speed in every build of the benchmark. */
struct Blocks
{
    Blocks()
    {
        juce::Random random (7);

        for (int source = 2; source < 4; ++source)
            for (int i = 0; i < blockSize; ++i)
                channel (source)[i] = random.nextFloat() - 0.5f;
    }

    float* channel (int index) { return storage.data() + index * stride; }

    /** Copies the source into the block and answers the block. */
    juce::AudioBuffer<float>& fresh()
    {
        std::copy (channel (2), channel (2) + blockSize, channel (0));
        std::copy (channel (3), channel (3) + blockSize, channel (1));
        return block;
    }

    static constexpr int padding = 80;
    static constexpr int stride = blockSize + padding;

    std::vector<float> storage = std::vector<float> ((size_t) (4 * stride));
    float* blockChannels[2] = { channel (0), channel (1) };
    juce::AudioBuffer<float> block { blockChannels, 2, blockSize };
};

void setFrameCounters (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns/frame"] = benchmark::Counter (double (state.iterations()) * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BlockCopyBaseline (benchmark::State& state)
{
    Blocks blocks;

    for (auto _ : state)
    {
        auto& block = blocks.fresh();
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

    Blocks blocks;

    for (auto _ : state)
    {
        // A fresh copy each time keeps the level steady (the operations work in place).
        auto& block = blocks.fresh();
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
    Blocks blocks;
    int round = 0;

    for (auto _ : state)
    {
        switches.setListenMode (1 + round % 4);
        switches.msRatio.setValue (nullptr, {}, true, (round % 3) - 1.0);
        ++round;

        auto& block = blocks.fresh();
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

} // namespace channel_switches_bench
