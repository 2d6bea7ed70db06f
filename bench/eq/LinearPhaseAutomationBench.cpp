// The audio thread while a host automates linear-phase bells: each bell's gain is bound
// to a host slot, and the host writes every slot before every block (a lane each), on
// its audio thread, for three seconds of blocks at 44.1 kHz paced as a device runs them
// (at the real-time priority a device's thread has, where the system allows it), while
// the main thread runs the message loop as a host's does. Arguments: the block length
// (64, 128 or 512 frames), the bells automated (1 or 8), all in linear phase at the
// default DFT size, and whether a thread spins on each core the process may run on
// (pinned there, at the default priority) through the run, so that the designers and
// workers find every core busy. Counters:
//   worst_cpu_ms      the audio thread's own CPU time in its costliest block
//   worst_of_period   worst_cpu_ms over the block's period (1: the block took all of it)
//   mean_cpu_ms       the mean block's CPU time
//   over_half         blocks whose CPU time passed half their period
//   blocks            the blocks played
//   designed_rt       kernels the audio thread designed in real time (it never should)
//   heard_late        changes heard from a later job, their kernel late

#include "../../tests/plugin/PluginTestSupport.h"
#include "../../tests/support/MessageLoopStep.h"
#include "curves/ClassicModulationSources.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "dsp/LinearPhaseEngine.h"
#include "plugin/ModulatableMultiFxProduct.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace linear_phase_automation_bench
{

namespace
{
constexpr double rate = 44100.0;

double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1.0e3 * (double) t.tv_sec + 1.0e-6 * (double) t.tv_nsec;
}

/** A thread pinned to each core the process may run on, spinning until the end. */
class CoreSpinners
{
public:
    explicit CoreSpinners (bool spin)
    {
        cpu_set_t allowed;
        CPU_ZERO (&allowed);

        if (! spin || sched_getaffinity (0, sizeof (allowed), &allowed) != 0)
            return;

        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        {
            if (! CPU_ISSET (cpu, &allowed))
                continue;

            threads.emplace_back ([this, cpu]
            {
                cpu_set_t one;
                CPU_ZERO (&one);
                CPU_SET (cpu, &one);
                pthread_setaffinity_np (pthread_self(), sizeof (one), &one);
                volatile double x = 1.0;

                while (! stop.load (std::memory_order_relaxed))
                    x = x * 1.0000001 + 1.0e-9;
            });
        }
    }

    ~CoreSpinners()
    {
        stop.store (true);

        for (auto& t : threads)
            t.join();
    }

private:
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
};

void BM_AutomatedLinearPhaseBells (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolders folders;
    const int blockSize = (int) state.range (0), bells = (int) state.range (1);
    const bool spin = state.range (2) != 0;
    const double periodMs = 1000.0 * blockSize / rate;

    ClassicModulationSources::installAsProductModulation();
    auto frame = std::make_unique<MultiFxFrame>();
    auto* product = new ModulatableMultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde")); // owned by the frame
    auto* eq = dynamic_cast<EQScenes*> (product->getMainElement());
    auto& slots = dynamic_cast<ClassicModulationSources*> (product->getModulation())->getHostSlots();
    frame->prepareToPlay (rate, blockSize);
    std::vector<int> indices;

    for (int i = 0; i < bells; ++i)
    {
        auto* band = eq->getScene().createBand (nullptr, BandTypeParameter::peak, 120.0 * std::pow (1.8, i), 0.3);
        band->linearPhase.setValue (nullptr, {}, true, 1.0);
        band->gain.connectSource (slots.getSlot (i), 0, nullptr);
        indices.push_back (slots.getSlot (i)->getHostIndex());
    }

    // Settles what the creation left for the message thread.
    for (const auto until = juce::Time::getMillisecondCounter() + 300; juce::Time::getMillisecondCounter() < until;)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);

    double worst = 0.0, total = 0.0;
    int overHalf = 0, played = 0;
    const auto designedBefore = LinearPhaseEngine::getKernelsDesignedInRealTime();
    const auto lateBefore = LinearPhaseEngine::getChangesHeardLate();

    for (auto _ : state)
    {
        const CoreSpinners spinners (spin);
        std::atomic<bool> done { false };

        std::thread audio ([&]
        {
            sched_param param {};
            param.sched_priority = 80;
            pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);

            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (3);
            const auto period = std::chrono::duration<double> (blockSize / rate);
            const int blocks = (int) (3.0 * rate / blockSize);
            const auto start = std::chrono::steady_clock::now();

            for (int b = 0; b < blocks; ++b)
            {
                std::this_thread::sleep_until (start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (period * b));

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (c, i, 0.1f * (random.nextFloat() - 0.5f));

                const double before = threadCpuMs();

                for (int i = 0; i < bells; ++i)
                    frame->getParameters()[indices[(size_t) i]]->setValue ((float) (0.5 + 0.4 * std::sin (0.02 * b + i)));

                frame->processBlock (block, midi);
                const double spent = threadCpuMs() - before;

                worst = std::max (worst, spent);
                total += spent;
                overHalf += spent > 0.5 * periodMs ? 1 : 0;
                ++played;
            }

            done = true;
            juce::MessageManager::callAsync ([] {}); // wakes the loop below to see it
        });

        // The host's loop: asleep until a message arrives.
        while (! done.load())
            juce::dispatchNextMessageOnSystemQueue (false);

        audio.join();
    }

    state.counters["worst_cpu_ms"] = worst;
    state.counters["worst_of_period"] = worst / periodMs;
    state.counters["mean_cpu_ms"] = played > 0 ? total / played : 0.0;
    state.counters["over_half"] = overHalf;
    state.counters["blocks"] = played;
    state.counters["designed_rt"] = (double) (LinearPhaseEngine::getKernelsDesignedInRealTime() - designedBefore);
    state.counters["heard_late"] = (double) (LinearPhaseEngine::getChangesHeardLate() - lateBefore);

    frame.reset();
    ProductModulation::setMaker (nullptr);
}
} // namespace

BENCHMARK (BM_AutomatedLinearPhaseBells)
    ->ArgNames ({ "block", "bells", "spin" })
    ->ArgsProduct ({ { 64, 128, 512 }, { 1, 8 }, { 0, 1 } })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

} // namespace linear_phase_automation_bench
