// What linear phase holds in memory, by transform size and for an equaliser at a high
// processing rate. Counters, not times: "bytes" a stage holds (its engine: input ring,
// output ring, job slots, kernel cache, the audio thread's scratch; and its builder's
// designer), "transforms" the same in units of one transform of N stereo frames
// (N x 16 bytes). The worker case is one "fft" worker's scratch for a size (the
// designer it shares with the other workers counted apart). The equaliser case is the
// heap the process holds (malloc's bytes in use, mapped blocks included) around an
// equaliser at 192 kHz with x16 oversampling and 1 or 8 linear-phase bells, after it
// has played and its workers have run.

#include "eq/ModulatedEQ.h"
#include "dsp/SpectralTransformer.h"
#include "dsp/BiquadPeakEQCoeffs.h"
#include "dsp/FFTWorkerPool.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>

namespace linear_phase_memory_bench
{

namespace
{
ResponseSpec onePeak()
{
    ResponseSpec spec (16);
    BandResponse band;
    band.numSections = 1;
    band.sections[0] = BiquadPeakEQCoeffs::designSection (0, std::pow (10.0, 6.0 / 40.0), juce::MathConstants<double>::twoPi * 1000.0 / 44100.0, 1.0);
    spec.add (band);
    return spec;
}

/** A stage of the order at 44.1 kHz on 512-frame blocks, having run a block with a
    response and designed its kernel. */
void BM_LinearPhaseStageBytes (benchmark::State& state)
{
    const int order = (int) state.range (0), n = 1 << order;
    const auto spec = onePeak();
    size_t bytes = 0;

    for (auto _ : state)
    {
        SpectralTransformer stage (13, SpectralTransformer::maxRunOrder);
        stage.configure ({ order, 512, 44100.0, 16 });
        StereoFrame block[512];
        std::fill (block, block + 512, frame::zero());
        stage.beginBlock (true);
        stage.process (block, nullptr, 512, spec);
        stage.designRequestedKernels();
        bytes = stage.getAllocatedBytes();
    }

    state.counters["bytes"] = (double) bytes;
    state.counters["transforms"] = (double) bytes / (sizeof (StereoFrame) * (size_t) n);
    state.counters["onCaller"] = LinearPhaseEngine::computesOnCaller (order, 512) ? 1.0 : 0.0;
}

void BM_LinearPhaseWorkerScratchBytes (benchmark::State& state)
{
    const int order = (int) state.range (0);
    size_t bytes = 0, designer = 0;

    for (auto _ : state)
    {
        auto shared = SharedKernelDesigner::forOrder (order);
        LinearPhaseEngine::Scratch scratch (order, shared);
        bytes = scratch.getBytes();
        designer = shared->getBytes();
    }

    state.counters["bytes"] = (double) bytes;
    state.counters["sharedDesignerBytes"] = (double) designer;
}

size_t heapInUse()
{
    const auto m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void BM_LinearPhaseEqualiserHeap (benchmark::State& state)
{
    // Without a message manager the message loop never reports itself empty.
    const juce::ScopedJuceInitialiser_GUI juce;
    const int bands = (int) state.range (0);
    double held = 0.0;

    for (auto _ : state)
    {
        const size_t before = heapInUse();
        ModulatedEQ p (512);
        p.eq->getActiveOverSampler().getRatioParameter().setValue (nullptr, {}, true, 4.0);
        ModulatedEQ::deliverMessages();
        p.frame->prepareToPlay (192000.0, 512);
        ModulatedEQ::deliverMessages();

        for (int i = 0; i < bands; ++i)
        {
            p.addBell (200.0 * (i + 1), 3.0)->linearPhase.setValue (nullptr, {}, true, 1.0);
            ModulatedEQ::deliverMessages();
        }

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int i = 0; i < 400; ++i)
        {
            buffer.clear();
            buffer.setSample (0, 0, 0.1f);
            p.frame->processBlock (buffer, midi);

            if (i % 50 == 0)
            {
                ModulatedEQ::deliverMessages();
                p.eq->getScene().maintainStagesForTesting();
            }
        }

        juce::Thread::sleep (200);
        held = (double) (heapInUse() - before);
    }

    state.counters["bytes"] = held;
}
} // namespace

BENCHMARK (BM_LinearPhaseStageBytes)->DenseRange (10, 19)->Iterations (1);
BENCHMARK (BM_LinearPhaseWorkerScratchBytes)->DenseRange (13, 19, 3)->Iterations (1);
BENCHMARK (BM_LinearPhaseEqualiserHeap)->Arg (0)->Arg (1)->Arg (8)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace linear_phase_memory_bench
