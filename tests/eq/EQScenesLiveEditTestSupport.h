#pragma once

// The processor as the creation function builds it, prepared for 256-frame blocks and
// run in place as a real-time host runs it, shared by the tests of its audio path while
// its model is edited: on one thread, and with other threads changing it meanwhile.

#include "../plugin/PluginTestSupport.h"
#include "SineMeasurement.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "eq/Saturation.h"
#include "plugin/MultiFxProduct.h"
#include "ModulatedEQ.h"
#include "support/AllFinite.h"
#include "support/AllocationCounter.h"
#include "support/BuilderPasses.h"
#include "support/KernelDesigns.h"
#include "support/LockCounter.h"
#include "support/PreparesOnTheBlocksThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace eq_scenes_live_edit_test
{

constexpr double rate = 44100.0;
constexpr int blockSize = 256;

/** The processor as the creation function builds it, prepared for 256-frame blocks. */
struct LiveProcessor
{
    LiveProcessor()
    {
        frame = std::make_unique<MultiFxFrame>();
        product = new MultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde")); // owned by the frame
        eq = dynamic_cast<EQScenes*> (product->getMainElement());
        frame->prepareToPlay (rate, blockSize);
    }

    EQScene& scene() { return eq->getScene(); }

    EQSceneBand* addBand (double hz, double db, bool linearPhase)
    {
        auto* band = scene().createBand (nullptr, BandTypeParameter::peak, hz, db / 15.0);
        band->linearPhase.setValue (nullptr, {}, true, linearPhase ? 1.0 : 0.0);
        eq->updateLinearPhaseState(); // what the message loop would do after the change
        return band;
    }

    void setOversampling (int doublings, int type)
    {
        auto& os = eq->getRealtimeOverSampler();
        os.getTypeParameter().setValue (nullptr, {}, true, type);
        os.getRatioParameter().setValue (nullptr, {}, true, doublings);
    }

    /** The host's automation of one of its parameters (the index of the parameter in
        the host list), as the host's thread calls it. */
    void automate (Parameter& p, float normalised)
    {
        frame->getParameters()[frame->getHostParameters().indexOf (&p)]->setValue (normalised);
    }

    /** Runs the frames [start, start + n) of the stream through processBlock in place, as
        a real-time host whose blocks leave the designers the time for the kernels due (a
        kernel that is late in real time is heard a hop late); without waitForDesigns
        for a caller that counts the blocks' allocations and locks (the wait takes the
        scene's lock) and hears nothing that a design due could change. */
    void run (juce::AudioBuffer<float>& stream, int start, int n, bool waitForDesigns = true)
    {
        juce::MidiBuffer midi;

        for (int at = start; at < start + n; at += blockSize)
        {
            juce::AudioBuffer<float> block (stream.getArrayOfWritePointers(), 2, at, juce::jmin (blockSize, start + n - at));
            frame->processBlock (block, midi);

            if (waitForDesigns)
            {
                EXPECT_TRUE (testsupport::waitForKernelDesigns (scene())) << "the linear-phase kernels due were never designed";
            }
        }
    }

    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input)
    {
        auto output = input;
        run (output, 0, output.getNumSamples());
        return output;
    }

    ScopedDataFolders folders;
    std::unique_ptr<MultiFxFrame> frame;
    MultiFxProduct* product = nullptr;
    EQScenes* eq = nullptr;
};

inline juce::AudioBuffer<float> noise (int samples)
{
    juce::Random random (3);
    juce::AudioBuffer<float> b (2, samples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, random.nextFloat() - 0.5f);

    return b;
}

} // namespace eq_scenes_live_edit_test
