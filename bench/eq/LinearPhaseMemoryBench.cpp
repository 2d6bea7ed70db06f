// What linear phase holds in memory, by transform size and for an equaliser at a high
// processing rate. Counters, not times: "bytes" a stage holds (its engine: input ring,
// output ring, job slots, kernel cache, the audio thread's scratch; and its builder's
// designer), "transforms" the same in units of one transform of N stereo frames
// (N x 16 bytes). The worker case is one "fft" worker's scratch for a size (the
// designer it shares with the other workers counted apart). The equaliser case is the
// heap the process holds (malloc's bytes in use, mapped blocks included) and the memory
// it has resident (pages touched, from /proc/self/statm) around one or more equalisers
// at 192 kHz with x16 oversampling and 1 or 8 linear-phase bells each, after they have
// played and their workers have run, with what the dry lines and the workers' spare
// scratch hold of it; and the same again once they have played on in real time for
// eleven seconds ("later"). The late-scratch case times what a job that finds no spare
// scratch costs its worker first: a scratch made (allocated and written).

#include "eq/ModulatedEQ.h"
#include "dsp/SpectralTransformer.h"
#include "dsp/BiquadPeakEQCoeffs.h"
#include "dsp/FFTWorkerPool.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unistd.h>
#include <vector>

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

/** Pages the process has resident, in bytes. */
double residentBytes()
{
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), false);
    return fields.size() > 1 ? fields[1].getDoubleValue() * (double) sysconf (_SC_PAGESIZE) : 0.0;
}

void BM_LinearPhaseEqualiserHeap (benchmark::State& state)
{
    // Without a message manager the message loop never reports itself empty.
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::SharedResourcePointer<FFTWorkerPool> pool; // its threads' stacks outside the count
    const int bands = (int) state.range (0), instances = (int) state.range (1);
    double held = 0.0, resident = 0.0, dryLines = 0.0, spareScratch = 0.0;

    for (auto _ : state)
    {
        const size_t before = heapInUse();
        const double residentBefore = residentBytes();
        std::vector<std::unique_ptr<ModulatedEQ>> eqs;

        for (int k = 0; k < instances; ++k)
        {
            auto& p = *eqs.emplace_back (std::make_unique<ModulatedEQ> (512));
            p.eq->getActiveOverSampler().getRatioParameter().setValue (nullptr, {}, true, 4.0);
            ModulatedEQ::deliverMessages();
            p.frame->prepareToPlay (192000.0, 512);
            ModulatedEQ::deliverMessages();

            for (int i = 0; i < bands; ++i)
            {
                p.addBell (200.0 * (i + 1), 3.0)->linearPhase.setValue (nullptr, {}, true, 1.0);
                ModulatedEQ::deliverMessages();
            }
        }

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        // Block i of every instance, and every 50 blocks what the message loop and the
        // builder would do meanwhile.
        const auto play = [&] (int i)
        {
            for (auto& p : eqs)
            {
                buffer.clear();
                buffer.setSample (0, 0, 0.1f);
                p->frame->processBlock (buffer, midi);
            }

            if (i % 50 == 0)
            {
                ModulatedEQ::deliverMessages();

                for (auto& p : eqs)
                    p->eq->getScene().maintainStagesForTesting();
            }
        };

        for (int i = 0; i < 400; ++i)
            play (i);

        juce::Thread::sleep (200);
        held = (double) (heapInUse() - before);
        resident = residentBytes() - residentBefore;
        dryLines = 0.0;

        for (auto& p : eqs)
            dryLines += (double) p->eq->getDryDelayBytes();

        spareScratch = (double) pool->getScratchBytes (19);
    }

    state.counters["bytes"] = held;
    state.counters["resident"] = resident;
    state.counters["dryLines"] = dryLines;
    state.counters["spareScratch"] = spareScratch;
}

/** A scratch made for a job of the order that finds no spare (the shared designer made
    already, as it is while any engine of the size runs), on pages the process has given
    back to the system: what the workers' spares, kept while an engine of the size runs,
    spare a job that overlaps another. */
void BM_LinearPhaseLateScratch (benchmark::State& state)
{
    const int order = (int) state.range (0);
    const auto shared = SharedKernelDesigner::forOrder (order);

    for (auto _ : state)
    {
        state.PauseTiming();
        malloc_trim (0);
        state.ResumeTiming();

        LinearPhaseEngine::Scratch scratch (order, shared);
        benchmark::DoNotOptimize (scratch.getProduct());
    }
}
} // namespace

BENCHMARK (BM_LinearPhaseStageBytes)->DenseRange (10, 19)->Iterations (1);
BENCHMARK (BM_LinearPhaseWorkerScratchBytes)->DenseRange (13, 19, 3)->Iterations (1);
BENCHMARK (BM_LinearPhaseEqualiserHeap)->Args ({ 0, 1 })->Args ({ 1, 1 })->Args ({ 8, 1 })->Args ({ 1, 4 })->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LinearPhaseLateScratch)->Arg (16)->Arg (19)->Unit (benchmark::kMillisecond);
} // namespace linear_phase_memory_bench
