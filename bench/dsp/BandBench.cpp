// One steady band in direct form I on stereo frames, against a bare two-lane biquad
// loop on plain doubles with the same coefficients, in the same run.

#include "../../tests/dsp/NoiseFill.h"
#include "dsp/BiquadPeakEQCoeffs.h"
#include "dsp/ButterworthFilters.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace band_bench
{

namespace
{
constexpr int blockSize = 512;


/** A peak band, +6 dB at 1 kHz, Q 1, at 48 kHz. */
struct SteadyBand
{
    SteadyBand()
    {
        band.setSampleRate (48000.0);
        // setValue works on the parameter's own scale, so the hertz figure is converted first.
        band.frequency.setValue (nullptr, {}, true, band.frequency.frequencyToValue (1000.0));
        band.gain.setValue (nullptr, {}, true, 0.4);
    }

    BiquadPeakEQCoeffs band;
};

void BM_BandDirectFormI (benchmark::State& state)
{
    SteadyBand steady;
    // Declared outside the loop so that the filter's memory carries over from one block to the
    // next, as in a continuous stream.
    StereoBiquadState history;
    SSE2Buffer block (blockSize);
    fillNoise (block, 42, 0.5);

    for (auto _ : state)
    {
        processStereoBiquad (block.frames, block.size, steady.band.getCoefficients(), history);
        benchmark::DoNotOptimize (block.frames);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    // A rate, inverted, is seconds per frame: 1000 iterations count 512,000 frames, and if they
    // take 1.024 ms the counter holds 2e-9, which is 2 ns.
    state.counters["ns/frame"] = benchmark::Counter (double (state.iterations()) * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BareTwoLaneBiquad (benchmark::State& state)
{
    SteadyBand steady;
    // A local copy taken once, so the loop below reads plain doubles and makes no call into the
    // band.
    const auto c = steady.band.getCoefficients();
    std::vector<double> left (blockSize), right (blockSize);
    juce::Random random (42);

    for (int i = 0; i < blockSize; ++i)
    {
        left[(size_t) i] = random.nextDouble() - 0.5;
        right[(size_t) i] = random.nextDouble() - 0.5;
    }

    double lx1 = 0, lx2 = 0, ly1 = 0, ly2 = 0, rx1 = 0, rx2 = 0, ry1 = 0, ry2 = 0;

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const double l = left[(size_t) i], r = right[(size_t) i];
            // Direct form I: the last two inputs weighted by b1 and b2, less the last two outputs
            // weighted by a1 and a2. There is no division by a leading a0, so the coefficients
            // must already be normalised to a0 = 1. With all history at zero, the first output is
            // just b0 * l.
            const double lo = c.b0 * l + c.b1 * lx1 + c.b2 * lx2 - (c.a1 * ly1 + c.a2 * ly2);
            const double ro = c.b0 * r + c.b1 * rx1 + c.b2 * rx2 - (c.a1 * ry1 + c.a2 * ry2);
            // The older value must be overwritten first: setting lx1 before lx2 would put the
            // current input in both places and lose the previous one. The outputs shift the same
            // way.
            lx2 = lx1; lx1 = l; ly2 = ly1; ly1 = lo;
            rx2 = rx1; rx1 = r; ry2 = ry1; ry1 = ro;
            left[(size_t) i] = lo;
            right[(size_t) i] = ro;
        }

        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns/frame"] = benchmark::Counter (double (state.iterations()) * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ButterworthHighPass18Steady (benchmark::State& state)
{
    ButterworthHighPass filter (3, 480);
    // Set once before timing and left alone, so the loop contains nothing but process calls on an
    // unchanging filter.
    filter.setParameters (48000.0, 3, 100.0);
    SSE2Buffer block (blockSize);
    fillNoise (block, 42, 0.5);

    for (auto _ : state)
    {
        filter.process (block.frames, block.size);
        benchmark::DoNotOptimize (block.frames);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns/frame"] = benchmark::Counter (double (state.iterations()) * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BandRecalculation (benchmark::State& state)
{
    SteadyBand steady;
    steady.band.type.setValue (nullptr, {}, true, 1.0); // a shelf: the most expensive design
    double v = 0.3;

    for (auto _ : state)
    {
        // Sweeps v upwards in steps of 0.001 and returns to 0.3 once it has passed 0.7, a cycle of
        // about 400 passes. The value differs on each pass from the one before, so coefficients
        // kept from the previous pass cannot serve again.
        v = v > 0.7 ? 0.3 : v + 1e-3;
        steady.band.frequency.setValue (nullptr, {}, true, v);
        // Reading the coefficients belongs to the timed work together with setValue, so the
        // reported time per iteration is the cost of one change and one read.
        benchmark::DoNotOptimize (steady.band.getCoefficients());
    }
}
} // namespace

BENCHMARK (BM_BandDirectFormI);
BENCHMARK (BM_BareTwoLaneBiquad);
BENCHMARK (BM_ButterworthHighPass18Steady);
BENCHMARK (BM_BandRecalculation);

} // namespace band_bench
