// The FFT layer against FFTW used directly on the same data, and the spectral
// transformer's worker load per hop against the double-precision reference filter.

#include "../../tests/dsp/NoiseFill.h"
#include "dsp/FFTWrapper.h"
#include "dsp/SpectralTransformer.h"
#include "dsp/LinearPhaseKernel.h"
#include "dsp/BiquadPeakEQCoeffs.h"
#include "dsp/FFTWorkerPool.h"
#include "ReferenceSpectralFilter.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>

namespace fft_bench
{


namespace
{
/** n frames of noise. */
void makeNoise (SSE2Buffer& b, int n)
{
    b.setSize (n);
    fillNoise (b, 1);
}

fftw_complex* asComplex (SSE2Buffer& b) { return reinterpret_cast<fftw_complex*> (b.frames); }

/** Times a forward and an inverse FFTW plan run back to back, then frees both plans. */
void runPlanPair (benchmark::State& state, fftw_plan forward, fftw_plan backward, SSE2Buffer& back, int n)
{
    for (auto _ : state)
    {
        fftw_execute (forward);
        fftw_execute (backward);
        benchmark::DoNotOptimize (back.frames);
    }

    fftw_destroy_plan (forward);
    fftw_destroy_plan (backward);
    state.SetItemsProcessed (state.iterations() * n);
}

/** FFTWrapper forward then inverse (unscaled) of N stereo frames. */
void BM_FFTWrapperForwardInverse (benchmark::State& state)
{
    const int log2n = (int) state.range (0), n = 1 << log2n;
    FFTWrapper fft;
    fft.prepare (log2n);
    SSE2Buffer time, spectrum (n), back (n);
    makeNoise (time, n);

    for (auto _ : state)
    {
        fft.forward (spectrum, time, log2n);
        fft.inverse (spectrum, back, log2n);
        benchmark::DoNotOptimize (back.frames);
    }

    state.SetItemsProcessed (state.iterations() * n);
}

/** FFTW alone doing the same complex transforms the layer runs (no layout passes). */
void BM_RawFFTWComplexForwardInverse (benchmark::State& state)
{
    const int log2n = (int) state.range (0), n = 1 << log2n;
    SSE2Buffer time, spectrum (n), back (n);
    makeNoise (time, n);
    auto* forward = fftw_plan_dft_1d (n, asComplex (time), asComplex (spectrum), FFTW_FORWARD, FFTW_ESTIMATE);
    auto* backward = fftw_plan_dft_1d (n, asComplex (spectrum), asComplex (back), FFTW_BACKWARD, FFTW_ESTIMATE);

    runPlanPair (state, forward, backward, back, n);
}

/** FFTW's real-data transforms of the two interleaved lanes (two r2c / c2r of N points). */
void BM_RawFFTWRealPairForwardInverse (benchmark::State& state)
{
    const int log2n = (int) state.range (0), n = 1 << log2n;
    SSE2Buffer time, spectrum (n + 2), back (n);
    makeNoise (time, n);
    const int dims[] = { n };
    auto* in = reinterpret_cast<double*> (time.frames);
    auto* out = reinterpret_cast<double*> (back.frames);
    auto* spec = asComplex (spectrum);

    // Lane l of frame i is double 2 i + l; bin k of lane l is complex 2 k + l.
    auto* forward = fftw_plan_many_dft_r2c (1, dims, 2, in, nullptr, 2, 1, spec, nullptr, 2, 1, FFTW_ESTIMATE);
    auto* backward = fftw_plan_many_dft_c2r (1, dims, 2, spec, nullptr, 2, 1, out, nullptr, 2, 1, FFTW_ESTIMATE);

    runPlanPair (state, forward, backward, back, n);
}

/** One job (forward FFT, kernel, inverse FFT) per hop, computed on the calling thread:
    the workers are held back, so the stage computes every job itself, with a bell's
    kernel. A hop of frames per iteration; "hopFraction" is its time over the hop's
    duration at 44.1 kHz. */
void BM_SpectralWorkerPerHop (benchmark::State& state)
{
    const int order = (int) state.range (0), n = 1 << order;
    constexpr double sampleRate = 44100.0;
    FFTWorkerPool::setWorkerDelayForTesting (200);

    {
        SpectralTransformer stage;
        stage.configure ({ order, n / 2, sampleRate, 8 });
        ResponseSpec bell (8);
        BandResponse response;
        response.numSections = 1;
        response.sections[0] = BiquadPeakEQCoeffs::designSection (0, std::pow (10.0, 6.0 / 40.0), juce::MathConstants<double>::twoPi * 1000.0 / sampleRate, 1.0);
        bell.add (response);
        SSE2Buffer block;
        makeNoise (block, n / 2);

        // Until the stage runs delayed and filtered.
        for (int i = 0; i < 64 && ! stage.beginBlock (true); ++i)
            stage.process (block.frames, nullptr, block.size, bell);

        for (auto _ : state)
        {
            stage.beginBlock (true);
            stage.process (block.frames, nullptr, block.size, bell);
            benchmark::DoNotOptimize (block.frames);
        }
    }

    FFTWorkerPool::setWorkerDelayForTesting (0);
    const double hopSeconds = (n / 2) / sampleRate;
    state.counters["hopFraction"] = benchmark::Counter (hopSeconds, benchmark::Counter::kIsIterationInvariantRate
                                                                        | benchmark::Counter::kInvert);
}

/** The reference filter (channel by channel, double precision, split spectra) on the
    same hops, for a mid-only bell: "hopFraction" as above. */
void BM_ReferenceFilterPerHop (benchmark::State& state)
{
    const int order = (int) state.range (0), n = 1 << order;
    constexpr double sampleRate = 44100.0;
    ReferenceSpectralFilter reference (order, [] (double f) { return 1.0 + std::exp (-std::pow (std::log2 (f * sampleRate / 1000.0 + 1.0e-9), 2.0) * 4.0); }, true);
    SSE2Buffer block;
    makeNoise (block, n / 2);

    for (auto _ : state)
    {
        reference.process (block.frames, block.size);
        benchmark::DoNotOptimize (block.frames);
    }

    const double hopSeconds = (n / 2) / sampleRate;
    state.counters["hopFraction"] = benchmark::Counter (hopSeconds, benchmark::Counter::kIsIterationInvariantRate
                                                                        | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_FFTWrapperForwardInverse)->Arg (10)->Arg (13)->Arg (16)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RawFFTWComplexForwardInverse)->Arg (10)->Arg (13)->Arg (16)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RawFFTWRealPairForwardInverse)->Arg (10)->Arg (13)->Arg (16)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SpectralWorkerPerHop)->Arg (10)->Arg (13)->Arg (16)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ReferenceFilterPerHop)->Arg (10)->Arg (13)->Arg (16)->Unit (benchmark::kMicrosecond);

} // namespace fft_bench
