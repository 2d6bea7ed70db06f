// The cascade kernel alone, as the bands of a scene run it: N fixed peak sections on
// "all" (spread like the processor benchmarks' bands) over 512-frame blocks of noise at
// 44.1 kHz. Its "realtime" beside EQProcessor's N-band runs gives what a band costs on
// top of its section; "ns/section-frame" is the kernel's cost per section and frame.

#include "../../tests/dsp/NoiseFill.h"
#include "dsp/BiquadCascade.h"
#include "dsp/BiquadPeakEQCoeffs.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace biquad_cascade_bench
{

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

void BM_CascadeKernel (benchmark::State& state)
{
    const int count = (int) state.range (0);
    std::vector<StereoBiquadState> states ((size_t) count);
    std::vector<CascadeSection> sections;

    for (int k = 0; k < count; ++k)
    {
        const double a = std::pow (10.0, (k % 2 == 0 ? 6.0 : -6.0) / 40.0);
        const double w = 2.0 * juce::MathConstants<double>::pi * 60.0 * std::pow (1.8, k % 12) / rate;
        sections.push_back ({ BiquadPeakEQCoeffs::designSection (BandTypeParameter::peak, a, w, 1.0), &states[(size_t) k],
                              TargetChannelParameter::all, nullptr });
    }

    SSE2Buffer noise (blockSize), block (blockSize);
    fillNoise (noise, 1, 0.5);

    for (auto _ : state)
    {
        std::copy (noise.frames, noise.frames + blockSize, block.frames);
        biquadcascade::process (block.frames, blockSize, sections.data(), count);
        benchmark::DoNotOptimize (block.frames);
        benchmark::ClobberMemory();
    }

    state.counters["realtime"] = benchmark::Counter (double (state.iterations()) * blockSize / rate, benchmark::Counter::kIsRate);
    state.counters["ns/section-frame"] = benchmark::Counter (double (state.iterations()) * blockSize * count,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_CascadeKernel)->Arg (1)->Arg (4)->Arg (8)->Arg (16)->Arg (24)->UseRealTime();

} // namespace biquad_cascade_bench
