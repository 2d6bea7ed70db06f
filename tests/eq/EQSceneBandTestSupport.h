#pragma once

// A scene holding one prepared scene band, run block by block, shared by the tests of
// the band's model, of what it sounds like, and of it on the audio thread.

#include "SceneBandFixtures.h"
#include "dsp/FilterMeasurement.h"

#include <gtest/gtest.h>

#include <cstring>

namespace eq_scene_band_support
{

using namespace scenetest;

constexpr double fs = 44100.0;

/** A scene holding one prepared band, run block by block. */
struct OneBand
{
    explicit OneBand (bool withDetector = false, double rate = fs)
        : band (scene.addBand (new EQSceneBand (withDetector), rate))
    {
        scene.rebuildActiveBands();
    }

    /** Runs frames through the scene in pieces of at most the host block size. */
    void run (StereoFrame* frames, int n)
    {
        for (int start = 0; start < n; start += scene.hostBlockSize)
        {
            const int count = juce::jmin (scene.hostBlockSize, n - start);
            block.setSize (count);
            std::memcpy (block.frames, frames + start, sizeof (StereoFrame) * (size_t) count);
            scene.process (block);
            std::memcpy (frames + start, block.frames, sizeof (StereoFrame) * (size_t) count);
        }
    }

    measure::LaneGains gains (double hz, int settle = 20000)
    {
        return measure::sineGains ([this] (StereoFrame* f, int n) { run (f, n); }, hz / band.getBandSampleRate(), settle);
    }

    FakeScene scene;
    EQSceneBand& band;
    SSE2Buffer block { 4096 };
};

} // namespace eq_scene_band_support
