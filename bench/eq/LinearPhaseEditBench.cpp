// Stalls of the audio thread while the model is edited: the processor runs 512-frame
// blocks at 44.1 kHz, paced at four times real time, with 8 minimum-phase bands and one
// more band; another thread meanwhile switches that band to and from linear phase, or
// changes the DFT size between 8192 and 16384, every 25 ms. Reported per case: the
// worst processBlock time ("worst_ms"), the mean, and the worst as a share of the block
// period ("worst_of_period"); the case without edits is the baseline of the same run.

#include "../../tests/dsp/NoiseFill.h"
#include "../../tests/plugin/PluginTestSupport.h"
#include "../../tests/support/MessageLoopStep.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "dsp/LinearPhaseKernel.h"
#include "plugin/MultiFxProduct.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace linear_phase_edit_bench
{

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
// Presets restored while the host plays: the processor runs 512-frame blocks of a 1 kHz
// sine at 44.1 kHz on a thread of its own, paced in real time, while this thread (the
// message thread) restores two states of 8 linear-phase peaks each, in turn, every 100 ms
// (Arg: 0 none, the baseline; 1 restores). Reported: the worst processBlock time as a
// share of the block period ("worst_of_period"), and the longest run of output frames
// that fell silent after the first second ("gap_ms"; before the stages were kept through
// a restore, a change of the run's head went silent for a transform's latency).
void BM_RestoreStalls (benchmark::State& state)
{
    const bool restoring = state.range (0) != 0;
    const juce::ScopedJuceInitialiser_GUI gui; // this thread is the message thread

    const auto stateWith = [] (double sign)
    {
        PreparedEqualiser source;

        for (int i = 0; i < 8; ++i)
            source.addPeak (i)->gain.setValue (nullptr, {}, true, sign * (2.0 + i) / 15.0);

        for (auto* band : source.eq->getScene().getBands())
            band->linearPhase.setValue (nullptr, {}, true, 1.0);

        juce::MemoryBlock saved;
        source.frame->getStateInformation (saved);
        return saved;
    };

    const juce::MemoryBlock states[] = { stateWith (1.0), stateWith (-1.0) };
    PreparedEqualiser equaliser;
    equaliser.frame->setStateInformation (states[0].getData(), (int) states[0].getSize());

    constexpr int blocks = 1200; // about 14 s
    double worst = 0.0;
    int longestSilence = 0;

    for (auto _ : state)
    {
        std::atomic<bool> done { false };

        std::thread audio ([&] {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            auto next = std::chrono::steady_clock::now();
            const auto period = std::chrono::duration<double> (blockSize / rate);
            int silence = 0;

            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < blockSize; ++i)
                    for (int c = 0; c < 2; ++c)
                        block.setSample (c, i, (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (b * blockSize + i) / rate)));

                const auto start = std::chrono::steady_clock::now();
                equaliser.frame->processBlock (block, midi);
                worst = std::max (worst, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

                for (int i = 0; i < blockSize; ++i)
                {
                    const bool quiet = block.getSample (0, i) == 0.0f && block.getSample (1, i) == 0.0f;
                    silence = quiet ? silence + 1 : 0;

                    if (b * blockSize > (int) rate)
                        longestSilence = std::max (longestSilence, silence);
                }

                next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
                std::this_thread::sleep_until (next);
            }

            done = true;
        });

        for (int step = 1; ! done.load(); ++step)
        {
            if (restoring)
                equaliser.frame->setStateInformation (states[step % 2].getData(), (int) states[step % 2].getSize());

            const auto until = juce::Time::getMillisecondCounter() + 100;

            while (! done.load() && juce::Time::getMillisecondCounter() < until)
            {
                while (juce::dispatchNextMessageOnSystemQueue (true))
                {
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }

        audio.join();
    }

    state.counters["worst_of_period"] = worst / (blockSize / rate);
    state.counters["gap_ms"] = 1000.0 * longestSilence / rate;
}
} // namespace

BENCHMARK (BM_RestoreStalls)->Name ("LinearPhaseRestores/none")->Arg (0)->Iterations (1)->UseRealTime();
BENCHMARK (BM_RestoreStalls)->Name ("LinearPhaseRestores/presets")->Arg (1)->Iterations (1)->UseRealTime();

namespace
{
// An oversampling change while the host plays a linear-phase band: 512-frame blocks of a
// 1 kHz sine at 44.1 kHz on a thread of their own, paced in real time, through a +6 dB
// linear-phase bell; after two seconds this thread (the message thread) restores a state
// that differs only in the oversampling ratio (Args: the doublings before and after).
// Reported: the longest run of output frames that fell silent after the first second
// ("gap_frames", "gap_ms"), the largest step between two output frames from the change on
// against the largest one of the second before it ("step_of_own": 1 for a change heard
// as nothing but the tone), and the latency the host was told before and after.
void BM_OversamplingChange (benchmark::State& state)
{
    const auto from = (int) state.range (0), to = (int) state.range (1);
    const juce::ScopedJuceInitialiser_GUI gui; // this thread is the message thread

    PreparedEqualiser equaliser;
    auto* bell = equaliser.eq->getScene().createBand (nullptr, BandTypeParameter::peak, 1000.0, 6.0 / 15.0);
    bell->linearPhase.setValue (nullptr, {}, true, 1.0);
    auto& ratio = equaliser.eq->getRealtimeOverSampler().getRatioParameter();

    ratio.setValue (nullptr, {}, true, (double) to);
    juce::MemoryBlock changed;
    equaliser.frame->getStateInformation (changed);
    ratio.setValue (nullptr, {}, true, (double) from);

    constexpr int blocks = 260; // about 3 s
    const int changeAt = (int) (2.0 * rate / blockSize);
    std::vector<float> out ((size_t) (blocks * blockSize));
    std::atomic<int> blocksRun { 0 };
    const int latencyBefore = equaliser.frame->getLatency();

    for (auto _ : state)
    {
        std::thread audio ([&] {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            auto next = std::chrono::steady_clock::now();
            const auto period = std::chrono::duration<double> (blockSize / rate);

            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < blockSize; ++i)
                    for (int c = 0; c < 2; ++c)
                        block.setSample (c, i, (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (b * blockSize + i) / rate)));

                equaliser.frame->processBlock (block, midi);
                std::copy (block.getReadPointer (0), block.getReadPointer (0) + blockSize, out.begin() + b * blockSize);
                blocksRun = b + 1;

                next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
                std::this_thread::sleep_until (next);
            }
        });

        bool restored = false;

        while (blocksRun.load() < blocks)
        {
            if (! restored && blocksRun.load() >= changeAt)
            {
                equaliser.frame->setStateInformation (changed.getData(), (int) changed.getSize());
                restored = true;
            }

            while (juce::dispatchNextMessageOnSystemQueue (true))
            {
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        audio.join();
    }

    int longestSilence = 0, silence = 0;
    float own = 0.0f, step = 0.0f;

    for (size_t i = (size_t) rate; i < out.size(); ++i)
    {
        silence = out[i] == 0.0f ? silence + 1 : 0;
        longestSilence = std::max (longestSilence, silence);
        const float d = std::abs (out[i] - out[i - 1]);

        if ((int) i < changeAt * blockSize)
            own = std::max (own, d);
        else
            step = std::max (step, d);
    }

    state.counters["gap_frames"] = longestSilence;
    state.counters["gap_ms"] = 1000.0 * longestSilence / rate;
    state.counters["step_of_own"] = step / std::max (own, 1.0e-9f);
    state.counters["latency_before"] = latencyBefore;
    state.counters["latency_after"] = equaliser.frame->getLatency();
}
} // namespace

BENCHMARK (BM_OversamplingChange)->Name ("LinearPhaseOversamplingChange")->Args ({ 0, 1 })->Args ({ 1, 0 })->Args ({ 1, 2 })->Args ({ 2, 4 })->Iterations (1)->UseRealTime();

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

} // namespace linear_phase_edit_bench
