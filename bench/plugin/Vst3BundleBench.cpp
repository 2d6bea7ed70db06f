// The equaliser as a host runs it: the built VST3 bundle loaded through JUCE's VST3
// hosting, given a state and fed 120 s of stereo noise in 512-frame blocks at 44.1 kHz,
// beside another build's bundle in the same process, the two taking turns.
//
// This build's bundle is the one built with the benchmarks (ORBALINDE_VST3 names
// another); ORBALINDE_BASELINE_VST3 names the bundle to compare it with (another
// worktree's build of an earlier commit, say). Each repetition plays the 120 s through
// both, one after the other, the first of them in turn, each instance made for its turn
// and gone after it. "this" and "baseline" are their real-time factors (seconds of
// audio per second of the process's CPU time, every thread of both modules counted),
// "ratio" this over baseline; "... audio thread" the same by the host thread's own CPU
// time. Pin the process to one core (taskset) and ask for medians:
//
//   ORBALINDE_BASELINE_VST3=/path/to/Orbalinde.vst3 taskset -c 7 build/release/orbalinde_bench --benchmark_filter=Vst3Bundle
//
// The states come from this build's own processor (8 and 24 static bells, 4 dynamic
// bells, 8 linear-phase bells, all at x1), so both bundles must read them: a run whose
// bundles report different latencies, or whose output is its input, stops with an error.

#include "../eq/EQBenchProcessor.h"
#include "../../tests/plugin/HostedVst3.h"
#include "../../tests/support/MessageLoopStep.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>

#ifndef ORBALINDE_VST3_BUNDLE
 #error "ORBALINDE_VST3_BUNDLE (the path of the built VST3 bundle) is set by CMakeLists.txt"
#endif

namespace vst3_bundle_bench
{

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr int warmUpBlocks = 200;

/** 120 s of audio, to the block. */
constexpr int playedBlocks = (int) (120.0 * rate / blockSize) + 1;

struct Case
{
    int bands;
    bool dynamic, linearPhase;
};

double cpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

/** The stereo noise both bundles play, made once. */
const juce::AudioBuffer<float>& noise()
{
    static const juce::AudioBuffer<float> made = []
    {
        juce::AudioBuffer<float> b (2, playedBlocks * blockSize);
        juce::Random random (1);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));

        return b;
    }();

    return made;
}

/** The plug-in's own state of a case, written by this build's processor. */
juce::MemoryBlock stateOf (const Case& c)
{
    EQBenchProcessor processor (0, rate);

    for (int i = 0; i < c.bands; ++i)
    {
        auto* band = processor.addPeak (i);
        band->linearPhase.setValue (nullptr, {}, true, c.linearPhase ? 1.0 : 0.0);
        band->ratio.setValue (nullptr, {}, true, c.dynamic ? 0.5 : 0.0);
        band->getCompressor().threshold.setValue (nullptr, {}, true, -30.0);
    }

    juce::MemoryBlock state;
    processor.frame->getStateInformation (state);
    return state;
}

void runMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

struct Played
{
    double realtime = 0.0, audioThreadRealtime = 0.0;
    int latency = 0;
    bool changed = false;
    juce::String error;
};

void copyBlock (juce::AudioBuffer<float>& block, int index)
{
    for (int c = 0; c < 2; ++c)
        block.copyFrom (c, 0, noise(), c, index * blockSize, blockSize);
}

/** The 120 s through a fresh instance of the bundle with the state. */
Played play (juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description,
             const juce::MemoryBlock& state)
{
    Played played;
    auto instance = formats.createPluginInstance (description, rate, blockSize, played.error);

    if (instance == nullptr)
        return played;

    instance->prepareToPlay (rate, blockSize);

    if (! hostedvst3::giveHostedState (*instance, state))
    {
        played.error = "the instance's state is not of the form a host writes";
        return played;
    }

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    // Past the bands' glides and the stages' first transforms; a new latency reaches the
    // host through its message thread.
    for (int i = 0; i < warmUpBlocks; ++i)
    {
        copyBlock (block, i);
        instance->processBlock (block, midi);
    }

    runMessages (300);
    played.latency = instance->getLatencySamples();

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            played.changed = played.changed || std::abs (block.getSample (c, i) - noise().getSample (c, (warmUpBlocks - 1) * blockSize + i)) > 1.0e-3f;

    const double processBefore = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
    const double threadBefore = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);

    for (int i = 0; i < playedBlocks; ++i)
    {
        copyBlock (block, i);
        instance->processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    const double audioSeconds = playedBlocks * blockSize / rate;
    played.audioThreadRealtime = audioSeconds / (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - threadBefore);
    played.realtime = audioSeconds / (cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processBefore);
    instance->releaseResources();
    return played;
}

std::optional<juce::PluginDescription> describe (juce::AudioPluginFormatManager& formats, const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat (0)->findAllTypesForFile (found, bundle.getFullPathName());

    if (found.size() != 1)
        return {};

    return *found.getFirst();
}

juce::File bundleNamed (const char* variable, const char* fallback)
{
    if (const char* named = std::getenv (variable); named != nullptr && *named != 0)
        return juce::File (named);

    return fallback != nullptr ? juce::File (fallback) : juce::File();
}

void BM_Bundles (benchmark::State& state, Case c)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const hostedvst3::ScopedHome home;
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    const auto ownBundle = bundleNamed ("ORBALINDE_VST3", ORBALINDE_VST3_BUNDLE);
    const auto baselineBundle = bundleNamed ("ORBALINDE_BASELINE_VST3", nullptr);
    const auto own = describe (formats, ownBundle);

    if (! own)
    {
        state.SkipWithError (("no plug-in in " + ownBundle.getFullPathName() + " (build the Orbalinde_VST3 target)").toRawUTF8());
        return;
    }

    std::optional<juce::PluginDescription> baseline;

    if (baselineBundle != juce::File())
    {
        baseline = describe (formats, baselineBundle);

        if (! baseline)
        {
            state.SkipWithError (("no plug-in in " + baselineBundle.getFullPathName()).toRawUTF8());
            return;
        }
    }

    const auto pluginState = stateOf (c);
    noise();

    // The bundle that goes first changes with every repetition of the whole run.
    static int turn = 0;
    const bool baselineFirst = baseline && (turn++ % 2) == 1;

    for (auto _ : state)
    {
        Played ours, theirs;

        if (baselineFirst)
            theirs = play (formats, *baseline, pluginState);

        ours = play (formats, *own, pluginState);

        if (baseline && ! baselineFirst)
            theirs = play (formats, *baseline, pluginState);

        for (const auto* p : { &ours, &theirs })
        {
            if (p == &theirs && ! baseline)
                continue;

            if (p->error.isNotEmpty() || ! p->changed)
            {
                state.SkipWithError (p->error.isNotEmpty() ? p->error.toRawUTF8()
                                                           : "a bundle played the noise unchanged: it did not take the bands");
                return;
            }
        }

        state.counters["this"] = ours.realtime;
        state.counters["this audio thread"] = ours.audioThreadRealtime;
        state.counters["latency"] = ours.latency;

        if (baseline)
        {
            if (theirs.latency != ours.latency)
            {
                state.SkipWithError ("the bundles report different latencies for the same state");
                return;
            }

            state.counters["baseline"] = theirs.realtime;
            state.counters["baseline audio thread"] = theirs.audioThreadRealtime;
            state.counters["ratio"] = ours.realtime / theirs.realtime;
            state.counters["ratio audio thread"] = ours.audioThreadRealtime / theirs.audioThreadRealtime;
        }
    }
}

} // namespace

BENCHMARK_CAPTURE (BM_Bundles, 8Static, Case { 8, false, false })->Name ("Vst3Bundle/8Static")->Iterations (1)->Repetitions (5)->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (BM_Bundles, 24Static, Case { 24, false, false })->Name ("Vst3Bundle/24Static")->Iterations (1)->Repetitions (5)->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (BM_Bundles, 4Dynamic, Case { 4, true, false })->Name ("Vst3Bundle/4Dynamic")->Iterations (1)->Repetitions (5)->Unit (benchmark::kSecond);
BENCHMARK_CAPTURE (BM_Bundles, 8LinearPhase, Case { 8, false, true })->Name ("Vst3Bundle/8LinearPhase")->Iterations (1)->Repetitions (5)->Unit (benchmark::kSecond);

} // namespace vst3_bundle_bench
