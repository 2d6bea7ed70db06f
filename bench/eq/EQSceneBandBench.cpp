// Scene bands on 128-frame blocks at 44.1 kHz: 1, 8 and 24 bands, steady (values at
// their targets) or moving (the gain changes every block, so every frame recomputes
// its section), static or dynamic (ratio 0.5 with the band-pass detector), minimum
// phase; and one linear-phase band at order 13.

#include "../../tests/eq/SceneBandFixtures.h"

#include <benchmark/benchmark.h>

namespace eq_scene_band_bench
{

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 128;

void BM_SceneBands (benchmark::State& state)
{
    const int numBands = (int) state.range (0);
    const bool moving = state.range (1) != 0;
    const bool dynamic = state.range (2) != 0;

    // As on the audio thread, where the frame flushes denormals to zero.
    const juce::ScopedNoDenormals noDenormals;

    scenetest::FakeScene scene;
    scene.hostBlockSize = blockSize;
    juce::Array<EQSceneBand*> bands;

    for (int i = 0; i < numBands; ++i)
    {
        auto& band = scene.addBand (new EQSceneBand (dynamic), rate);
        // Centres rise by a quarter each: band 0 at 40 Hz, band 23 at about 6.8 kHz, so the
        // largest set stays below half the rate.
        scenetest::setBand (band, BandTypeParameter::peak, 40.0 * std::pow (1.25, i), i % 2 == 0 ? 6.0 : -6.0, 1.0);
        band.ratio.setValue (nullptr, {}, true, dynamic ? 0.5 : 0.0);
        band.getCompressor().threshold.setValue (nullptr, {}, true, -30.0);
        bands.add (&band);
    }

    scene.rebuildActiveBands();
    SSE2Buffer block (blockSize), noise (blockSize);
    scenetest::fillNoise (noise, 1, 0.5);
    int counter = 0;

    for (auto _ : state)
    {
        if (moving)
        {
            // The setters stay outside the clock, so a moving run times the copy and the
            // processing, not the parameter calls.
            state.PauseTiming();
            ++counter;

            // Odd counts set 0.3 and even ones 0.5, so no two settings in a row are the same and
            // the gains are kept in motion.
            for (auto* b : bands)
                b->gain.setValue (nullptr, {}, true, (counter & 1) != 0 ? 0.3 : 0.5);

            state.ResumeTiming();
        }

        // The scene filters in place. Without a fresh copy each pass would filter the last one's
        // output, and the boosts would pile up from block to block.
        std::memcpy (block.frames, noise.frames, sizeof (StereoFrame) * blockSize);
        scene.process (block);
        benchmark::DoNotOptimize (block.frames);
    }

    state.counters["ns/frame"] = benchmark::Counter (double (state.iterations()) * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (BM_SceneBands)
    ->ArgNames ({ "bands", "moving", "dynamic" })
    ->ArgsProduct ({ { 1, 8, 24 }, { 0, 1 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

void BM_SceneBandLinearPhase (benchmark::State& state)
{
    // The floating-point mode belongs to a thread, so this covers the calling thread only.
    const juce::ScopedNoDenormals noDenormals;
    scenetest::FakeScene scene;
    scene.hostBlockSize = blockSize;
    auto& band = scene.addBand (new EQSceneBand (false), rate);
    scenetest::setBand (band, BandTypeParameter::peak, 1000.0, 6.0, 1.0);
    band.linearPhase.setValue (nullptr, {}, true, 1.0);
    scene.rebuildActiveBands();
    // Follows the rebuild, so that the band is active, and precedes the loop, so that start-up is
    // not timed.
    scene.warmUp (blockSize);

    SSE2Buffer block (blockSize), noise (blockSize);
    scenetest::fillNoise (noise, 1, 0.5);

    for (auto _ : state)
    {
        std::memcpy (block.frames, noise.frames, sizeof (StereoFrame) * blockSize);
        scene.process (block);
        benchmark::DoNotOptimize (block.frames);
    }

    state.counters["ns/frame"] = benchmark::Counter (double (state.iterations()) * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Work the calling thread does itself adds to the measured time. The count is taken as it
    // stands, with no reading from before the loop subtracted.
    state.counters["computedByCaller"] = (double) scene.stage.getJobsComputedByCaller();
}

// Wall-clock time, as the calling thread's CPU time would leave out work done on other threads.
BENCHMARK (BM_SceneBandLinearPhase)->Unit (benchmark::kMicrosecond)->UseRealTime();
} // namespace

} // namespace eq_scene_band_bench
