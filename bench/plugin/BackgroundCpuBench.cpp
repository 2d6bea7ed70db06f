// What an instance's threads other than the audio thread cost while it plays: an
// instance with 8 static bands (no editor, nothing reading its analysers) runs one
// second of 512-frame blocks at 48 kHz, paced in real time on an audio thread of its
// own, while the main thread runs the message loop as a host's does (it sleeps until
// a message arrives). "process / audio" is the CPU time of the whole process over that
// of the audio thread: 1 when nothing but the blocks costs anything. Argument: 1
// plays, 0 plays no block (an instance a host holds but does not run), where "wakes/s"
// counts the messages the main thread woke for, and "builder calls/s" the calls the
// process's builder thread made (the poller's and the pace check's looks).

#include "../../tests/plugin/PluginTestSupport.h"
#include "analysis/polyviewIO.h"
#include "core/BackgroundBuilder.h"
#include "curves/ClassicModulationSources.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/ModulatableMultiFxProduct.h"
#include "plugin/ProductServices.h"

#include <benchmark/benchmark.h>
#include "../../tests/support/MessageLoopStep.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace background_cpu_bench
{

namespace
{
double cpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

void BM_StaticInstanceSecond (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolders folders;
    ProductServices::install();
    polyviewIO::installAsElementTaps();
    ClassicModulationSources::installAsProductModulation();
    constexpr int blockSize = 512;
    constexpr double rate = 48000.0;
    const bool plays = state.range (0) != 0;

    {
        auto frame = std::make_unique<MultiFxFrame>();
        auto* product = new ModulatableMultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde")); // owned by the frame
        auto* eq = dynamic_cast<EQScenes*> (product->getMainElement());

        for (int i = 0; i < 8; ++i)
            eq->getScene().createBand (nullptr, i % 3, 200.0 * (i + 1), 0.3);

        frame->prepareToPlay (rate, blockSize);

        // Settles what the creation and the preparation left for the message thread.
        for (const auto until = juce::Time::getMillisecondCounter() + 300; juce::Time::getMillisecondCounter() < until;)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (5);

        double process = 0.0, audio = 0.0, wakes = 0.0, builderCalls = 0.0;

        for (auto _ : state)
        {
            std::atomic<bool> done { false };
            std::atomic<double> audioSeconds { 0.0 };
            const double processBefore = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
            const auto callsBefore = BackgroundBuilder::getBuildCount();

            std::thread player ([&]
            {
                juce::AudioBuffer<float> block (2, blockSize);
                juce::MidiBuffer midi;
                juce::Random random (3);
                const double before = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
                const auto start = std::chrono::steady_clock::now();
                const auto period = std::chrono::duration<double> (blockSize / rate);
                const int blocks = (int) (rate / blockSize);

                for (int b = 0; b < blocks; ++b)
                {
                    std::this_thread::sleep_until (start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (period * b));

                    if (! plays)
                        continue;

                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < blockSize; ++i)
                            block.setSample (c, i, 0.1f * (random.nextFloat() - 0.5f));

                    frame->processBlock (block, midi);
                }

                audioSeconds = cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - before;
                done = true;
                juce::MessageManager::callAsync ([] {}); // wakes the loop below to see it
            });

            // The host's loop: asleep until a message arrives.
            while (! done.load())
                if (juce::dispatchNextMessageOnSystemQueue (false))
                    wakes += 1.0;

            player.join();
            wakes -= 1.0; // the player's own message
            process += cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processBefore;
            builderCalls += (double) (BackgroundBuilder::getBuildCount() - callsBefore);
            audio += audioSeconds.load();
        }

        state.counters["process / audio"] = plays && audio > 0.0 ? process / audio : 0.0;
        state.counters["process ms/s"] = 1000.0 * process / (double) state.iterations();
        state.counters["audio ms/s"] = 1000.0 * audio / (double) state.iterations();
        state.counters["wakes/s"] = wakes / (double) state.iterations();
        state.counters["builder calls/s"] = builderCalls / (double) state.iterations();
    }

    AnalyserTaps::setMaker ({});
}
} // namespace

BENCHMARK (BM_StaticInstanceSecond)->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

} // namespace background_cpu_bench
