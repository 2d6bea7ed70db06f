#pragma once

// The plug-in's processor over the equaliser, as the plug-in builds it (the frame owns
// the product over the equaliser's factory), prepared at a host rate and driven as a
// host drives it: processBlock in host-sized blocks.

#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxProduct.h"
#include "support/KernelDesigns.h"

#include <gtest/gtest.h>

#include <memory>

struct PluginEqualiser
{
    PluginEqualiser (double hostRate, int blockSize)
        : rate (hostRate), hostBlock (blockSize)
    {
        new MultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde")); // the frame owns it
        eq = dynamic_cast<EQScenes*> (dynamic_cast<MultiFxProduct&> (*frame->getProduct()).getMainElement());
        frame->prepareToPlay (rate, hostBlock);
    }

    /** What the message loop would deliver to the element: the change messages of the
        scene, its "proc" switches and its power switch. */
    void deliverMessages()
    {
        auto& scene = eq->getScene();
        scene.dispatchPendingMessages();
        scene.getProcSwitches().dispatchPendingMessages();
        scene.getPowerParameter().dispatchPendingMessages();
    }

    /** Runs the signal through processBlock in place, host block by host block, as a
        real-time host whose blocks leave the designers the time for the kernels due (a
        kernel that is late in real time is heard a hop late). */
    void process (juce::AudioBuffer<float>& signal)
    {
        juce::MidiBuffer midi;

        for (int start = 0; start < signal.getNumSamples(); start += hostBlock)
        {
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start,
                                            juce::jmin (hostBlock, signal.getNumSamples() - start));
            frame->processBlock (block, midi);
            EXPECT_TRUE (testsupport::waitForKernelDesigns (eq->getScene())) << "the linear-phase kernels due were never designed";
        }
    }

    const double rate;
    const int hostBlock;
    std::unique_ptr<MultiFxFrame> frame = std::make_unique<MultiFxFrame>();
    EQScenes* eq = nullptr;
};
