// What 8 linear-phase bands cost the whole process: the processor's processBlock on
// 512-frame blocks of noise at 44.1 kHz with 8 static linear-phase peak bands, timed by
// the process's CPU time, so that the "fft" worker threads count with the audio thread
// ("realtime" is then seconds of audio per second of CPU, all threads together).
// "prepared": the bands are made, then the processor is prepared, as a host restores a
// state and then starts playback; "live": the bands are made in linear phase after the
// preparation, as a user switches them while the host plays. Cases: every band on both channels; the bands spread
// over the channel targets (both, left, right, mid, side); at x1 and at x4 (polyphase).
// "reference" is the baseline: the way the linear-phase path ran before, as eight
// reference filters (ReferenceSpectralFilter: channel by channel on the split spectra
// through double-precision transforms) at the bands' FFT size and frequencies on the
// calling thread, every band's block copied beside its filter.
// At x1 the bands' FFT (8192 frames against 512-frame blocks) is small enough for the
// audio thread to compute every job itself at its hop boundary, without a worker; at x4
// (32768 frames) the jobs go to the workers, and the cases below differ there.
// "synchronous" holds the workers back so that the audio thread computes every job: all
// the work on one thread, free of the scheduler's noise on a loaded machine. "paced"
// leaves half a millisecond between blocks (about 23 times real time), so that the
// workers deliver every job before the audio thread needs it, as in a host playing in
// real time; the other cases run the blocks back to back, as an offline render does,
// where the audio thread computes the jobs its workers have not finished (never
// waiting for them). Sleeping costs the process no CPU time.

#include "EQBenchProcessor.h"
#include "dsp/FFTWorkerPool.h"
#include "dsp/SpectralTransformer.h"
#include "../dsp/ReferenceSpectralFilter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace linear_phase_bands_bench
{

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

void BM_LinearPhaseBands (benchmark::State& state)
{
    const int doublings = (int) state.range (0);
    const bool spreadOverChannels = state.range (1) != 0;
    const bool preparedAfterBands = state.range (2) != 0;
    const bool synchronous = state.range (3) != 0;
    const bool paced = state.range (4) != 0;

    EQBenchProcessor processor (doublings);
    auto& frame = processor.frame;
    auto* eq = processor.eq;

    constexpr int targets[] = { 0, 1, 2, 3, 4, 0, 1, 3 };

    for (int i = 0; i < 8; ++i)
    {
        auto* band = processor.addPeak (i);
        band->linearPhase.setValue (nullptr, {}, true, 1.0);

        if (spreadOverChannels)
            band->channel.setValue (nullptr, {}, true, targets[i]);
    }

    if (preparedAfterBands)
        frame->prepareToPlay (rate, blockSize);

    const auto noise = EQBenchProcessor::makeNoise (0.5f);
    juce::AudioBuffer<float> block (2, blockSize);

    juce::MidiBuffer midi;

    // Past the transformers' first blocks.
    for (int i = 0; i < 200; ++i)
    {
        block.makeCopyOf (noise, true);
        frame->processBlock (block, midi);
    }

    // Synchronous: the workers are held back, so the audio thread computes every job
    // itself: the same work on one thread, without the scheduler's noise.
    if (synchronous)
        FFTWorkerPool::setWorkerDelayForTesting (200);

    for (auto _ : state)
    {
        block.makeCopyOf (noise, true);
        frame->processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));

        if (paced)
            std::this_thread::sleep_for (std::chrono::microseconds (500));
    }

    state.counters["realtime"] = benchmark::Counter (double (state.iterations()) * blockSize / rate,
                                                     benchmark::Counter::kIsRate);
    state.counters["latency"] = frame->getLatencySamples();

    // Jobs the audio thread had to compute itself (its workers late) per block.
    juce::int64 byCaller = 0;

    for (auto* stage : eq->getScene().getPlannedStages())
        byCaller += stage->getJobsComputedByCaller();

    state.counters["callerJobs/block"] = double (byCaller) / double (state.iterations() + 200);
    FFTWorkerPool::setWorkerDelayForTesting (0);
    frame.reset();
}

/** The baseline: the eight bands' peaks (as addPeak makes them) on reference filters at
    the FFT size the bands run at, the block copied beside each filter. */
void BM_ReferenceBands (benchmark::State& state)
{
    const int doublings = (int) state.range (0);
    const bool spreadOverChannels = state.range (1) != 0;
    const int bandsOrder = [doublings]
    {
        EQBenchProcessor processor (doublings);
        return processor.eq->getScene().getBandTransformerOrder();
    }();

    const double processingRate = rate * (1 << doublings);
    std::vector<std::unique_ptr<ReferenceSpectralFilter>> filters;

    for (int i = 0; i < 8; ++i)
    {
        const double centre = 60.0 * std::pow (1.8, i) / processingRate, gain = std::pow (10.0, (i % 2 == 0 ? 6.0 : -6.0) / 20.0);
        const auto bell = [centre, gain] (double f) { return 1.0 + (gain - 1.0) * std::exp (-4.0 * std::pow (std::log2 (f / centre + 1.0e-12), 2.0)); };

        // Mid and side bands cross the channels (the targets as the transformers' run).
        constexpr int targets[] = { 0, 1, 2, 3, 4, 0, 1, 3 };
        filters.push_back (std::make_unique<ReferenceSpectralFilter> (bandsOrder, bell, spreadOverChannels && targets[i] >= 3));
    }

    const auto noise = EQBenchProcessor::makeNoise (0.5f);
    const int frames = blockSize << doublings;
    SSE2Buffer block (frames), beside (frames);

    for (auto _ : state)
    {
        for (int i = 0; i < frames; ++i)
            block.frames[i] = frame::make (noise.getSample (0, i % blockSize), noise.getSample (1, i % blockSize));

        for (auto& f : filters)
        {
            std::memcpy (beside.frames, block.frames, sizeof (StereoFrame) * (size_t) frames);
            f->process (beside.frames, frames);
            std::memcpy (block.frames, beside.frames, sizeof (StereoFrame) * (size_t) frames);
        }

        benchmark::DoNotOptimize (block.frames);
    }

    state.counters["realtime"] = benchmark::Counter (double (state.iterations()) * blockSize / rate,
                                                     benchmark::Counter::kIsRate);
    state.counters["order"] = bandsOrder;
}
} // namespace

BENCHMARK (BM_ReferenceBands)->Name ("LinearPhaseBands/8/x1/reference")->Args ({ 0, 0 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ReferenceBands)->Name ("LinearPhaseBands/8/x1/channels/reference")->Args ({ 0, 1 })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ReferenceBands)->Name ("LinearPhaseBands/8/x4/reference")->Args ({ 2, 0 })->Unit (benchmark::kMicrosecond);

// doublings, bands spread over the channel targets, prepared after the bands were
// made, workers held back (the audio thread computes every job), paced
BENCHMARK (BM_LinearPhaseBands)->Name ("LinearPhaseBands/8/x1/prepared")->Args ({ 0, 0, 1, 0, 0 })->MeasureProcessCPUTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LinearPhaseBands)->Name ("LinearPhaseBands/8/x1/live")->Args ({ 0, 0, 0, 0, 0 })->MeasureProcessCPUTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LinearPhaseBands)->Name ("LinearPhaseBands/8/x1/channels/prepared")->Args ({ 0, 1, 1, 0, 0 })->MeasureProcessCPUTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LinearPhaseBands)->Name ("LinearPhaseBands/8/x1/channels/live")->Args ({ 0, 1, 0, 0, 0 })->MeasureProcessCPUTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LinearPhaseBands)->Name ("LinearPhaseBands/8/x4/prepared")->Args ({ 2, 0, 1, 0, 0 })->MeasureProcessCPUTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LinearPhaseBands)->Name ("LinearPhaseBands/8/x4/live")->Args ({ 2, 0, 0, 0, 0 })->MeasureProcessCPUTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LinearPhaseBands)->Name ("LinearPhaseBands/8/x1/prepared/synchronous")->Args ({ 0, 0, 1, 1, 0 })->MeasureProcessCPUTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LinearPhaseBands)->Name ("LinearPhaseBands/8/x1/live/synchronous")->Args ({ 0, 0, 0, 1, 0 })->MeasureProcessCPUTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LinearPhaseBands)->Name ("LinearPhaseBands/8/x1/channels/prepared/synchronous")->Args ({ 0, 1, 1, 1, 0 })->MeasureProcessCPUTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LinearPhaseBands)->Name ("LinearPhaseBands/8/x1/channels/live/synchronous")->Args ({ 0, 1, 0, 1, 0 })->MeasureProcessCPUTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LinearPhaseBands)->Name ("LinearPhaseBands/8/x4/prepared/synchronous")->Args ({ 2, 0, 1, 1, 0 })->MeasureProcessCPUTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LinearPhaseBands)->Name ("LinearPhaseBands/8/x4/live/synchronous")->Args ({ 2, 0, 0, 1, 0 })->MeasureProcessCPUTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LinearPhaseBands)->Name ("LinearPhaseBands/8/x1/prepared/paced")->Args ({ 0, 0, 1, 0, 1 })->MeasureProcessCPUTime()->Iterations (4000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LinearPhaseBands)->Name ("LinearPhaseBands/8/x1/channels/prepared/paced")->Args ({ 0, 1, 1, 0, 1 })->MeasureProcessCPUTime()->Iterations (4000)->Unit (benchmark::kMicrosecond);

} // namespace linear_phase_bands_bench
