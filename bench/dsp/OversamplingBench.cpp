// Cost of one oversampling round trip (upsample + downsample of one stereo block),
// per host frame, for both filter types at x2 .. x64, against a plain copy of the
// same block as the baseline.

#include "dsp/OversamplingRenderer.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace oversampling_bench
{

namespace
{
constexpr int blockSize = 512;

void fill (SSE2Buffer& block)
{
    block.setSize (blockSize);
    // The two channels run at different frequencies, so neither is a copy of the other.
    for (int i = 0; i < blockSize; ++i)
        block.frames[i] = frame::make (std::sin (i * 0.01), std::cos (i * 0.013));
}

void perFrame (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * blockSize);
    // A rate turned over: elapsed time divided by the frames done, so 1000 iterations in 1 ms are
    // 512000 frames and read about 1.95 ns each.
    state.counters["per_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OversamplingRoundTrip (benchmark::State& state)
{
    const int type = (int) state.range (0), stages = (int) state.range (1);
    MultiOverSampler oversampler (48);
    MultiOverSampler::Renderer renderer (oversampler);
    renderer.setMaximumBlockSize (blockSize);
    oversampler.setSampleRate (44100.0);
    oversampler.getTypeParameter().setValue (nullptr, {}, true, type);
    oversampler.getRatioParameter().setValue (nullptr, {}, true, stages);

    SSE2Buffer host, processing;
    fill (host);

    for (auto _ : state)
    {
        // Only the length is reset. The samples are not refilled, so each trip after the first
        // takes in what the one before left in host.
        host.size = blockSize;
        renderer.upsample (host, processing);
        renderer.downsample (processing, host);
        benchmark::DoNotOptimize (host.frames);
        benchmark::ClobberMemory();
    }

    // stages is an exponent: 3 gives 1 << 3, hence the label x8.
    state.SetLabel ((type == 1 ? "linear x" : "polyphase x") + std::to_string (1 << stages));
    perFrame (state);
}

void BM_OversamplingCopyBaseline (benchmark::State& state)
{
    SSE2Buffer host, copy (blockSize);
    fill (host);

    for (auto _ : state)
    {
        // The source never changes, so without the two calls below the compiler could drop this
        // copy or do it once for all iterations.
        for (int i = 0; i < blockSize; ++i)
            copy.frames[i] = host.frames[i];
        benchmark::DoNotOptimize (copy.frames);
        benchmark::ClobberMemory();
    }

    perFrame (state);
}
} // namespace

BENCHMARK (BM_OversamplingCopyBaseline);
// Ten runs, each type at x2, x4, x8, x16 and x64; x32 is left out.
BENCHMARK (BM_OversamplingRoundTrip)
    ->ArgsProduct ({ { 0, 1 }, { 1, 2, 3, 4, 6 } })
    ->ArgNames ({ "type", "stages" });

} // namespace oversampling_bench
