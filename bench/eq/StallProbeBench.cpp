// Stall probe: the worst processBlock time while the model is edited the way a user or a
// host edits it. An audio thread runs the processor on 256-frame blocks at 44.1 kHz,
// either "paced" (one block per period of 5.8 ms, as a device runs it; a late block starts
// the next at once) or "busy" (block after block, so that some block overlaps every
// moment of every edit); the benchmark's own thread (the message thread) makes one edit
// per iteration. The edits:
//   LoadPreset24      a preset of 24 bands applied through the product (and back)
//   LoadState24       a whole saved state of 24 bands applied by the host (and back)
//   OversamplingRatio the real-time ratio between x1 and x4, 24 bands running
//   OversamplingRatioLinearPhase  the same with one of the bands in linear phase (its
//                     transform is made again at each new rate)
//   GlobalEnabled     the host automating "global enabled", on the audio thread itself
//   LinearPhaseOnOff  one band of 24 switched to linear phase and back
//   LinearPhaseAutomated  the same switch automated by the host on the audio thread through
//                     a host slot bound to it (the message thread applies the write, as
//                     its timer does)
//   HostWritesEverySlot  the host writing all 64 host slots before every block, on the
//                     audio thread, each bound to a gain, frequency or width of the 24
//                     bands (the message thread completes the writes as its poller does)
//   LinearPhaseFrequency  the frequency of a linear-phase band of 24 moved (its run's
//                     kernel redesigned)
//   DFTSize           the DFT size changed with a linear-phase band running
//   DragSwitchRestore a user's mix of edits at about 60 a second: a band's gain dragged in
//                     steps (one undo transaction per gesture, under the instance's model
//                     change, as the graph does), a band switched to linear phase and back,
//                     and a preset of 24 bands restored, the message loop run between them
// Before every block the audio thread tells the processor the non-realtime flag, as
// hosts' wrappers do. Counters:
//   worst_ms          the longest block while editing
//   idle_ms           the longest block of the same processor before the edits start
//   worst_per_period  worst_ms / 5.8 ms
//   worst_per_idle    the ratio against the same run's baseline
//   worst_cpu_ms      the audio thread's own CPU time in the longest block: near worst_ms
//                     when the block worked that long, far below it when the thread was
//                     kept off its core
//   waits             the times the audio thread gave up its core inside a block during
//                     the edits (a wait on a lock or a condition, a blocking call): 0 for
//                     an audio path that never waits
//   preemptions       the times it was taken off its core inside a block
//   realtime          1 when the paced audio thread got the real-time priority a
//                     device's audio thread has; 0 for busy blocks (a real-time thread
//                     that never sleeps is taken off its core for tens of milliseconds
//                     each second), or when the system refused it
//   passed_blocks     the blocks the processor left unprocessed during the edits (their
//                     input, delayed by the latency, stood in for them), out of edit_blocks

#include "../../tests/plugin/PluginTestSupport.h"
#include "eq/EQScene.h"
#include "curves/ClassicModulationSources.h"
#include "eq/EQScenes.h"
#include "plugin/ModulatableMultiFxProduct.h"
#include "plugin/ProductModulation.h"
#include "../../tests/support/MessageLoopStep.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <utility>
#include <cmath>
#include <functional>
#include <thread>

namespace stall_probe_bench
{

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 256;
constexpr double periodMs = 1000.0 * blockSize / rate;

enum class Edit
{
    loadPreset,
    loadState,
    oversamplingRatio,
    oversamplingRatioLinearPhase,
    globalEnabled,
    linearPhase,
    linearPhaseAutomated,
    linearPhaseFrequency,
    dftSize,
    dragSwitchRestore,
    hostWritesEverySlot
};

/** The processor the plug-in's creation function builds, with 24 bands (a third dynamic);
    with the modulation system (the host slots among it) when asked. */
struct ProbedProcessor
{
    explicit ProbedProcessor (bool withModulation)
    {
        frame = std::make_unique<MultiFxFrame>();

        if (withModulation)
        {
            ClassicModulationSources::installAsProductModulation();
            product = new ModulatableMultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde")); // owned by the frame
        }
        else
        {
            product = new MultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde"));
        }

        eq = dynamic_cast<EQScenes*> (product->getMainElement());
        frame->prepareToPlay (rate, blockSize);
        addBands (24, 1.0);
    }

    ~ProbedProcessor()
    {
        frame.reset();
        ProductModulation::setMaker (nullptr);
    }

    void addBands (int n, double gainSign)
    {
        for (int i = 0; i < n; ++i)
        {
            const int type = i % 4 == 3 ? BandTypeParameter::lowShelf : BandTypeParameter::peak;
            auto* band = eq->getScene().createBand (nullptr, type, 40.0 * std::pow (1.3, i), gainSign * ((i % 2 == 0) ? 0.4 : -0.3));

            if (i % 3 == 2) // a third of them dynamic, with their detector bands
            {
                band->ratio.setValue (nullptr, {}, true, 0.5);
                band->getCompressor().threshold.setValue (nullptr, {}, true, -30.0);
            }
        }
    }

    /** Two presets of 24 bands that differ in every gain. */
    void makePresets()
    {
        presetA.reset (product->createPreset (nullptr, 1));
        eq->getScene().clearBands (nullptr);
        addBands (24, -1.0);
        presetB.reset (product->createPreset (nullptr, 1));

        juce::MemoryBlock block;
        frame->getStateInformation (block);
        stateB = block;
        product->restoreState (nullptr, *presetA, nullptr, 1);
        frame->getStateInformation (block);
        stateA = block;
    }

    std::unique_ptr<MultiFxFrame> frame;
    MultiFxProduct* product = nullptr;
    EQScenes* eq = nullptr;
    std::unique_ptr<Preset> presetA, presetB;
    juce::MemoryBlock stateA, stateB;
};

/** Runs processBlock without pause on its own thread and keeps the longest block. */
class AudioThread
{
public:
    AudioThread (MultiFxFrame& f, bool pacedLikeADevice, std::function<void (int)> before)
        : frame (f), paced (pacedLikeADevice), beforeBlock (std::move (before)), thread ([this] { run(); })
    {
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    /** Forgets the longest block so far. */
    double takeWorstMs() { return worstNs.exchange (0) * 1.0e-6; }
    /** The audio thread's own CPU time in the longest block so far: near its wall time
        when the block worked that long, far below it when the thread was kept off its core. */
    double worstCpuMs() const { return worstCpuNs.load() * 1.0e-6; }
    /** Times the audio thread gave up its core inside a block (it waited: a lock, a
        condition, a blocking call), and times it was taken from it (preempted). */
    bool isRealtime() const { return realtime.load(); }
    long long takeWaits() { return waits.exchange (0); }
    long long takePreemptions() { return preemptions.exchange (0); }
    int blocks() const { return numBlocks.load(); }

private:
    void run()
    {
        // Paced, at the priority a device's audio thread has, where the system allows it.
        // Busy blocks keep their core all the time, which the system only allows a thread
        // of normal priority (it takes a real-time one off its core for tens of
        // milliseconds each second).
        if (paced)
        {
            sched_param param {};
            param.sched_priority = 80;
            realtime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
        }

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);

        for (int n = 0; ! stop; ++n)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i, 0.25f * (random.nextFloat() - 0.5f));

            const auto start = std::chrono::steady_clock::now();
            const auto cpuStart = threadCpuNs();
            const auto switchesStart = threadSwitches();

            if (beforeBlock)
                beforeBlock (n);

            frame.setNonRealtime (false);
            frame.processBlock (block, midi);
            const auto ns = (long long) std::chrono::duration_cast<std::chrono::nanoseconds> (
                                std::chrono::steady_clock::now() - start).count();

            const auto switches = threadSwitches();
            waits += switches.first - switchesStart.first;
            preemptions += switches.second - switchesStart.second;

            if (ns > worstNs.load())
            {
                worstNs = ns;
                worstCpuNs = threadCpuNs() - cpuStart;
            }

            ++numBlocks;

            // Paced as a device paces it: the next block one period after this one began.
            if (paced)
                std::this_thread::sleep_until (start + std::chrono::microseconds ((int) (periodMs * 1000.0)));
        }
    }

    MultiFxFrame& frame;
    const bool paced;
    std::function<void (int)> beforeBlock;
    std::atomic<bool> stop { false }, realtime { false };
    static long long threadCpuNs()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (long long) t.tv_sec * 1000000000LL + t.tv_nsec;
    }

    /** Voluntary and involuntary context switches of the calling thread so far. */
    static std::pair<long long, long long> threadSwitches()
    {
        rusage u {};
        getrusage (RUSAGE_THREAD, &u);
        return { (long long) u.ru_nvcsw, (long long) u.ru_nivcsw };
    }

    std::atomic<long long> worstNs { 0 }, worstCpuNs { 0 }, waits { 0 }, preemptions { 0 };
    std::atomic<int> numBlocks { 0 };
    std::thread thread;
};

void waitBlocks (AudioThread& audio, int n)
{
    const int until = audio.blocks() + n;

    while (audio.blocks() < until)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
}

void BM_StallProbe (benchmark::State& state)
{
    const auto edit = (Edit) state.range (0);
    const bool paced = state.range (1) != 0;
    const juce::ScopedJuceInitialiser_GUI juce; // this thread is the message thread
    ScopedDataFolders folders;
    ProbedProcessor p (edit == Edit::linearPhaseAutomated || edit == Edit::hostWritesEverySlot);
    auto& scene = p.eq->getScene();
    auto* probeBand = scene.getBands().getFirst();
    int slotIndex = -1;
    juce::Array<int> slotIndices;

    if (edit == Edit::hostWritesEverySlot)
    {
        auto* modulatable = dynamic_cast<ModulatableMultiFxProduct*> (p.product);
        auto& slots = dynamic_cast<ClassicModulationSources*> (modulatable->getModulation())->getHostSlots();
        const auto bands = scene.getBands();

        for (int i = 0; i < slots.getNumSources(); ++i)
        {
            auto* band = bands[i % bands.size()];
            Parameter* targets[] = { &band->gain, &band->frequency, &band->width };

            if (targets[i / bands.size()]->connectSource (slots.getSlot (i), 0, nullptr) == nullptr)
            {
                state.SkipWithError ("no host slot to bind");
                return;
            }

            slotIndices.add (slots.getSlot (i)->getHostIndex());
        }
    }

    if (edit == Edit::linearPhaseAutomated)
    {
        auto* modulatable = dynamic_cast<ModulatableMultiFxProduct*> (p.product);
        auto* slots = modulatable != nullptr ? dynamic_cast<ClassicModulationSources*> (modulatable->getModulation()) : nullptr;
        auto* slot = slots != nullptr ? slots->getHostSlots().getSlot (0) : nullptr;

        if (slot == nullptr || probeBand->linearPhase.connectSource (slot, 0, nullptr) == nullptr)
        {
            state.SkipWithError ("no host slot to bind");
            return;
        }

        slotIndex = slot->getHostIndex();
    }

    if (edit == Edit::loadPreset || edit == Edit::loadState || edit == Edit::dragSwitchRestore)
        p.makePresets();

    if (edit == Edit::dftSize || edit == Edit::linearPhaseFrequency || edit == Edit::oversamplingRatioLinearPhase)
    {
        probeBand->linearPhase.setValue (nullptr, {}, true, 1.0);
        p.eq->updateLinearPhaseState();
    }

    // "global enabled" is automated by the host on the audio thread, before a block.
    const int powerIndex = p.frame->getHostParameters().indexOf (&scene.getPowerParameter());
    std::atomic<bool> automate { false };
    auto beforeBlock = [&] (int n)
    {
        if (automate.load() && edit == Edit::hostWritesEverySlot)
        {
            for (int i = 0; i < slotIndices.size(); ++i)
                p.frame->getParameters()[slotIndices.getUnchecked (i)]->setValue (0.5f + 0.1f * (float) std::sin (0.05 * n + i));

            return;
        }

        if (! automate.load() || n % 4 != 0)
            return;

        if (edit == Edit::linearPhaseAutomated)
            p.frame->getParameters()[slotIndex]->setValue ((n / 4) % 2 == 0 ? 1.0f : 0.0f);
        else
            p.frame->getParameters()[powerIndex]->setValue ((n / 4) % 2 == 0 ? 0.0f : 1.0f);
    };

    double idleMs = 0.0, worstMs = 0.0, worstCpuMs = 0.0;
    long long waits = 0, preemptions = 0;
    bool realtime = false;
    int toggle = 0, passedBefore = 0, blocksBefore = 0, editBlocks = 0;

    {
        AudioThread audio (*p.frame, paced, beforeBlock);
        waitBlocks (audio, 100); // past the first blocks of the glides and transformers
        audio.takeWorstMs();
        waitBlocks (audio, 100);
        idleMs = audio.takeWorstMs();
        audio.takeWaits();
        audio.takePreemptions();
        passedBefore = p.frame->getBlocksPassedUnprocessed();
        blocksBefore = audio.blocks();

        juce::Random when (11);

        for (auto _ : state)
        {
            const bool second = (toggle++ % 2) == 0;

            // A user's edit comes at any moment of a period, not just after a block.
            std::this_thread::sleep_for (std::chrono::microseconds (when.nextInt ((int) (periodMs * 1000.0))));

            switch (edit)
            {
                case Edit::loadPreset:
                    p.product->restoreState (nullptr, second ? *p.presetB : *p.presetA, nullptr, 1);
                    break;
                case Edit::loadState:
                {
                    const auto& block = second ? p.stateB : p.stateA;
                    p.frame->setStateInformation (block.getData(), (int) block.getSize());
                    break;
                }
                case Edit::oversamplingRatio:
                case Edit::oversamplingRatioLinearPhase:
                    p.eq->getRealtimeOverSampler().getRatioParameter().setValue (nullptr, {}, true, second ? 2.0 : 0.0);
                    break;
                case Edit::globalEnabled:
                    automate = true;
                    waitBlocks (audio, 16);
                    automate = false;
                    break;
                case Edit::linearPhaseAutomated:
                {
                    // The host's writes applied here every millisecond, as the timer would.
                    automate = true;

                    for (const int until = audio.blocks() + 16; audio.blocks() < until;)
                    {
                        p.frame->applyPendingHostWrites();
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                    }

                    automate = false;
                    p.frame->applyPendingHostWrites();
                    break;
                }
                case Edit::hostWritesEverySlot:
                    // The message loop runs meanwhile, as a host's does.
                    automate = true;

                    for (const int until = audio.blocks() + 16; audio.blocks() < until;)
                        if (! juce::dispatchNextMessageOnSystemQueue (true))
                            std::this_thread::sleep_for (std::chrono::milliseconds (1));

                    automate = false;
                    break;
                case Edit::linearPhase:
                    probeBand->linearPhase.setValue (nullptr, {}, true, second ? 1.0 : 0.0);
                    p.eq->updateLinearPhaseState();
                    break;
                case Edit::linearPhaseFrequency:
                    probeBand->frequency.setValue (nullptr, {}, true, probeBand->frequency.frequencyToValue (second ? 60.0 : 80.0));
                    break;
                case Edit::dftSize:
                    p.eq->getTransformer().getOrderParameter().setValue (nullptr, {}, true, second ? 14.0 : 13.0);
                    break;
                case Edit::dragSwitchRestore:
                {
                    auto& history = *p.frame->getHistory();
                    auto bands = scene.getBands();
                    history.beginNewTransaction ("drag band");

                    for (int step = 0; step < 20; ++step)
                    {
                        {
                            const EQScenes::LockedChange change (*p.eq);
                            auto* dragged = bands.getLast();
                            dragged->gain.setValue (&history, {}, true, 0.2 + 0.03 * (step % 10));
                        }

                        for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
                        {
                        }

                        std::this_thread::sleep_for (std::chrono::milliseconds (16));
                    }

                    history.beginNewTransaction ("linear phase");

                    {
                        const EQScenes::LockedChange change (*p.eq);
                        bands.getFirst()->linearPhase.setValue (&history, {}, true, second ? 1.0 : 0.0);
                    }

                    waitBlocks (audio, 4);
                    p.product->restoreState (nullptr, second ? *p.presetB : *p.presetA, nullptr, 1);
                    break;
                }
            }

            // Let the message loop deliver what the edit posted, and a few blocks run after it.
            waitBlocks (audio, 8);

            for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
            {
            }

            waitBlocks (audio, 8);
        }

        worstCpuMs = audio.worstCpuMs();
        waits = audio.takeWaits();
        preemptions = audio.takePreemptions();
        realtime = audio.isRealtime();
        worstMs = audio.takeWorstMs();
        editBlocks = audio.blocks() - blocksBefore;
    }

    state.counters["worst_ms"] = worstMs;
    state.counters["worst_cpu_ms"] = worstCpuMs;
    state.counters["waits"] = (double) waits;
    state.counters["preemptions"] = (double) preemptions;
    state.counters["realtime"] = realtime ? 1.0 : 0.0;
    state.counters["idle_ms"] = idleMs;
    state.counters["worst_per_period"] = worstMs / periodMs;
    state.counters["worst_per_idle"] = idleMs > 0.0 ? worstMs / idleMs : 0.0;
    state.counters["passed_blocks"] = p.frame->getBlocksPassedUnprocessed() - passedBefore;
    state.counters["edit_blocks"] = editBlocks;
}

void registerProbes()
{
    const std::pair<const char*, Edit> edits[] = {
        { "LoadPreset24", Edit::loadPreset }, { "LoadState24", Edit::loadState },
        { "OversamplingRatio", Edit::oversamplingRatio },
        { "OversamplingRatioLinearPhase", Edit::oversamplingRatioLinearPhase }, { "GlobalEnabled", Edit::globalEnabled },
        { "LinearPhaseOnOff", Edit::linearPhase }, { "LinearPhaseAutomated", Edit::linearPhaseAutomated },
        { "LinearPhaseFrequency", Edit::linearPhaseFrequency },
        { "DFTSize", Edit::dftSize }, { "DragSwitchRestore", Edit::dragSwitchRestore },
        { "HostWritesEverySlot", Edit::hostWritesEverySlot },
    };

    for (bool paced : { false, true })
        for (const auto& [name, edit] : edits)
            benchmark::RegisterBenchmark ((juce::String ("StallProbe/") + name + (paced ? "/paced" : "/busy")).toRawUTF8(), BM_StallProbe)
                ->Args ({ (int) edit, paced ? 1 : 0 })
                ->Iterations (edit == Edit::dftSize ? 4 : edit == Edit::oversamplingRatio || edit == Edit::oversamplingRatioLinearPhase ? 200 : 8)
                ->UseRealTime()
                ->Unit (benchmark::kMillisecond);
}

[[maybe_unused]] const bool probesRegistered = (registerProbes(), true);
} // namespace

} // namespace stall_probe_bench
