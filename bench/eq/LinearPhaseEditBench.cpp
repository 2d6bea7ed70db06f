// Stalls of the audio thread while the model is edited: the processor runs 512-frame
// blocks at 44.1 kHz, paced at four times real time, with 8 minimum-phase bands and one
// more band; another thread meanwhile switches that band to and from linear phase, or
// changes the DFT size between 8192 and 16384, every 25 ms. Reported per case: the
// worst processBlock time ("worst_ms"), the mean, and the worst as a share of the block
// period ("worst_of_period"); the case without edits is the baseline of the same run.

#include "../../tests/dsp/NoiseFill.h"
#include "../../tests/plugin/PluginTestSupport.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "dsp/LinearPhaseKernel.h"
#include "plugin/MultiFxProduct.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr int blocksPerRun = 800;

/** An equaliser prepared at the rate and block size above. */
struct PreparedEqualiser
{
    PreparedEqualiser()
    {
        auto* product = new MultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde")); // owned by the frame
        eq = dynamic_cast<EQScenes*> (product->getMainElement());
        frame->prepareToPlay (rate, blockSize);
    }

    /** The i-th of a row of peaks an octave and a bit apart, alternately up and down. */
    EQSceneBand* addPeak (int i)
    {
        return eq->getScene().createBand (nullptr, BandTypeParameter::peak, 60.0 * std::pow (1.8, i), (i % 2 == 0 ? 6.0 : -6.0) / 15.0);
    }

    ScopedDataFolders folders;
    std::unique_ptr<MultiFxFrame> frame = std::make_unique<MultiFxFrame>();
    EQScenes* eq = nullptr;
};

enum Edit
{
    noEdits,
    linearPhaseSwitch,
    dftSizeChange
};

void BM_EditStalls (benchmark::State& state)
{
    const auto edit = (Edit) state.range (0);

    PreparedEqualiser equaliser;
    auto& frame = equaliser.frame;
    auto* eq = equaliser.eq;

    for (int i = 0; i < 8; ++i)
        equaliser.addPeak (i);

    auto* edited = eq->getScene().createBand (nullptr, BandTypeParameter::peak, 1000.0, 6.0 / 15.0);
    edited->linearPhase.setValue (nullptr, {}, true, 1.0);

    SSE2Buffer frames (blockSize);
    fillNoise (frames, 1, 0.25);
    juce::AudioBuffer<float> noise (2, blockSize), block (2, blockSize);

    for (int i = 0; i < blockSize; ++i)
    {
        noise.setSample (0, i, (float) frame::left (frames.frames[i]));
        noise.setSample (1, i, (float) frame::right (frames.frames[i]));
    }

    juce::MidiBuffer midi;
    const auto period = std::chrono::duration<double> (blockSize / rate / 4.0);
    double worst = 0.0, total = 0.0;
    long blocks = 0;

    for (auto _ : state)
    {
        std::atomic<bool> stop { false };

        std::thread editor ([&] {
            for (int step = 0; ! stop.load(); ++step)
            {
                if (edit == linearPhaseSwitch)
                    edited->linearPhase.setValue (nullptr, {}, true, step % 2 == 0 ? 0.0 : 1.0);
                else if (edit == dftSizeChange)
                    eq->getTransformer().getOrderParameter().setValue (nullptr, {}, true, step % 2 == 0 ? 14.0 : 13.0);

                std::this_thread::sleep_for (std::chrono::milliseconds (25));
            }
        });

        auto next = std::chrono::steady_clock::now();

        for (int b = 0; b < blocksPerRun; ++b)
        {
            block.makeCopyOf (noise, true);
            const auto start = std::chrono::steady_clock::now();
            frame->processBlock (block, midi);
            const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize (block.getReadPointer (0));

            worst = std::max (worst, seconds);
            total += seconds;
            ++blocks;

            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }

        stop.store (true);
        editor.join();
    }

    state.counters["worst_ms"] = 1000.0 * worst;
    state.counters["mean_ms"] = 1000.0 * total / (double) juce::jmax (1L, blocks);
    state.counters["worst_of_period"] = worst / (blockSize / rate);
}
} // namespace

BENCHMARK (BM_EditStalls)->Name ("LinearPhaseEdits/none")->Arg (noEdits)->Iterations (1)->UseRealTime();
BENCHMARK (BM_EditStalls)->Name ("LinearPhaseEdits/linearPhaseSwitch")->Arg (linearPhaseSwitch)->Iterations (1)->UseRealTime();
BENCHMARK (BM_EditStalls)->Name ("LinearPhaseEdits/dftSizeChange")->Arg (dftSizeChange)->Iterations (1)->UseRealTime();

namespace
{
// What one kernel of a run of static linear-phase bells costs to design: the bells'
// responses as the blocks take them, turned into the kernel of the scene's DFT size (as
// the builder does ahead of the blocks, or a job does where the builder is late).
// Reported beside the block period it must fit in.
void BM_KernelDesign (benchmark::State& state)
{
    const int numBands = (int) state.range (0);

    PreparedEqualiser equaliser;
    ResponseSpec spec (numBands);

    for (int i = 0; i < numBands; ++i)
    {
        auto* band = equaliser.addPeak (i);
        band->linearPhase.setValue (nullptr, {}, true, 1.0);
        spec.add (band->getResponseNow());
    }

    const int order = equaliser.eq->getScene().getBandTransformerOrder();
    KernelDesigner designer;
    designer.prepare (order);
    LinearPhaseKernel kernel;
    kernel.prepare (order);

    for (auto _ : state)
        designer.design (spec, equaliser.eq->getProcessingSampleRate(), kernel);

    state.counters["of_period"] = benchmark::Counter (blockSize / rate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_KernelDesign)->Name ("KernelDesign")->Arg (1)->Arg (8)->Unit (benchmark::kMillisecond)->UseRealTime();
