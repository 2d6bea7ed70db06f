// What a host's restore costs the thread that calls it, while the blocks run in real time
// on an audio thread of their own: an equaliser playing eight linear-phase bells at x1 is
// given a state of eight other linear-phase bells at x16 (setStateInformation), timed
// from the call to its return; after each, outside the timing, the preparation is let
// finish and the state before is restored again.
//   "calling":  the call on the message thread, which makes everything the new rate
//               needs before it returns (what a host's thread waited for before);
//   "host":     the call on a host's thread of its own, which returns once the model holds
//               the state, the new rate made on the preparing thread meanwhile.
// The ratio host / calling is the share of the old wait a host's thread still waits.
//   taskset -c 2-7 build/release/orbalinde_bench --benchmark_filter=HostRestore

#include "../../tests/plugin/PluginTestSupport.h"
#include "../../tests/support/MessageLoopStep.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxProduct.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace host_restore_bench
{

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr double bellHz[] = { 80.0, 200.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 14000.0 };

std::unique_ptr<MultiFxFrame> makeProcessor()
{
    auto frame = std::make_unique<MultiFxFrame>();
    new MultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde")); // owned by the frame
    frame->prepareToPlay (rate, blockSize);
    return frame;
}

EQScenes& equaliserOf (MultiFxFrame& frame)
{
    return *dynamic_cast<EQScenes*> (dynamic_cast<MultiFxProduct*> (frame.getProduct())->getMainElement());
}

void deliverMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** Eight linear-phase bells of gainDb (alternating in sign) at the ratio (log2). */
juce::MemoryBlock stateOf (int ratioStages, double gainDb)
{
    auto source = makeProcessor();
    auto& eq = equaliserOf (*source);
    eq.getRealtimeOverSampler().getRatioParameter().setValue (nullptr, {}, true, (double) ratioStages);

    for (size_t i = 0; i < std::size (bellHz); ++i)
        eq.getScene().createBand (nullptr, BandTypeParameter::peak, bellHz[i], ((i % 2) == 0 ? gainDb : -gainDb) / 15.0)
            ->linearPhase.setValue (nullptr, {}, true, 1.0);

    juce::MemoryBlock block;
    source->getStateInformation (block);
    return block;
}

/** Waits until what the last restore left to the preparing thread is made. */
void waitUntilPrepared (EQScenes& eq)
{
    while (eq.isPreparationOwed())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}
} // namespace

void hostRestore (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolders folders;
    const bool onHostThread = state.range (0) != 0;
    const auto playing = stateOf (0, 6.0);
    const auto restored = stateOf (4, 3.0);
    auto frame = makeProcessor();
    auto& eq = equaliserOf (*frame);
    frame->setStateInformation (playing.getData(), (int) playing.getSize());
    deliverMessages();

    std::atomic<bool> stopping { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        while (! stopping.load())
        {
            for (int i = 0; i < blockSize; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, (float) (0.25 * std::sin (0.1 * (blocks.load() * blockSize + i))));

            frame->processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
    });

    const auto restore = [&] (const juce::MemoryBlock& block)
    {
        double seconds = 0.0;
        const auto call = [&]
        {
            const auto start = std::chrono::steady_clock::now();
            frame->setStateInformation (block.getData(), (int) block.getSize());
            seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        };

        if (onHostThread)
            std::thread (call).join();
        else
            call();

        waitUntilPrepared (eq);
        deliverMessages();
        return seconds;
    };

    while (blocks.load() < 16)
        std::this_thread::yield();

    for (auto _ : state)
    {
        state.SetIterationTime (restore (restored));
        restore (playing);
    }

    stopping = true;
    audio.join();
    state.counters["blocksPlayed"] = blocks.load();
}

BENCHMARK (hostRestore)->Name ("HostRestore/calling")->Arg (0)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (hostRestore)->Name ("HostRestore/host")->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);

} // namespace host_restore_bench
