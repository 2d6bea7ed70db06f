#pragma once

// The processor as the creation function builds it with the whole modulation system
// (LFOs, envelopes, followers, MIDI sources and the 64 host slots), prepared at the
// measurement rate.

#include "../plugin/PluginTestSupport.h"
#include "SineMeasurement.h"
#include "curves/ClassicModulationSources.h"
#include "curves/LFO.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/ModulatableMultiFxProduct.h"
#include "support/KernelDesigns.h"
#include "support/MessageLoopStep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

struct ModulatedEQ
{
    explicit ModulatedEQ (int blockSizeToUse = 512) : blockSize (blockSizeToUse)
    {
        ClassicModulationSources::installAsProductModulation();
        frame = std::make_unique<MultiFxFrame>();
        product = new ModulatableMultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde"));
        eq = dynamic_cast<EQScenes*> (product->getMainElement());
        frame->prepareToPlay (sinemeasurement::rate, blockSize);
    }

    ~ModulatedEQ()
    {
        frame.reset();
        ProductModulation::setMaker (nullptr);
    }

    ClassicModulationSources& sources() { return *dynamic_cast<ClassicModulationSources*> (product->getModulation()); }

    EQSceneBand* addBell (double hz, double db)
    {
        auto& scene = eq->getScene();
        auto* band = scene.createBand (nullptr, BandTypeParameter::peak, hz, db / 15.0);
        scene.dispatchPendingMessages();
        return band;
    }

    /** An LFO (2 Hz without a host tempo) wired to the parameter with the depth. */
    LFO* wire (Parameter& target, double depth)
    {
        auto* lfo = new LFO();
        lfo->moveTo (&sources().getLFOs());
        auto* c = target.connectSource (lfo, 0, nullptr);
        EXPECT_NE (c, nullptr);

        if (c != nullptr)
            c->getDepth().setValue (nullptr, {}, false, depth);

        return lfo;
    }

    /** Delivers what the message loop holds (asynchronous updates, change messages). */
    static void deliverMessages()
    {
        for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    /** The host index of host-automation slot n. */
    int hostIndexOfSlot (int n) { return sources().getHostSlots().getSlot (n)->getHostIndex(); }

    /** The input run through processBlock in blocks of the prepared size; the host's
        MIDI buffer holds the events given in its first block. With waitForDesigns, as a
        real-time host whose blocks leave the designers the time for the kernels due (a
        kernel that is late in real time is heard a hop late; the wait takes the scene's
        lock). */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, const juce::MidiBuffer& firstMidi = {}, bool waitForDesigns = false)
    {
        auto output = input;
        juce::MidiBuffer midi (firstMidi);
        const int total = output.getNumSamples();

        for (int start = 0; start < total; start += blockSize)
        {
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, total - start));
            frame->processBlock (block, midi);
            midi.clear();

            if (waitForDesigns)
            {
                EXPECT_TRUE (testsupport::waitForKernelDesigns (eq->getScene())) << "the linear-phase kernels due were never designed";
            }
        }

        return output;
    }

    /** The level in dB of the output's sine in windows of 5 ms, for two seconds;
        the host's MIDI buffer holds the events given in its first block. */
    std::vector<double> levels (double hz = 1000.0, const juce::MidiBuffer& firstMidi = {})
    {
        using namespace sinemeasurement;
        const int total = (int) rate * 2;
        const auto signal = run (sine (hz, total), firstMidi);

        std::vector<double> db;
        const int window = (int) (rate / 200); // five whole cycles of 1 kHz ... roughly

        for (int start = (int) rate / 4; start + window <= total; start += window)
        {
            double sum = 0.0;

            for (int i = start; i < start + window; ++i)
                sum += signal.getSample (0, i) * signal.getSample (0, i);

            db.push_back (juce::Decibels::gainToDecibels (std::sqrt (2.0 * sum / window) / 0.25, -200.0));
        }

        return db;
    }

    const int blockSize;
    ScopedDataFolders folders;
    std::unique_ptr<MultiFxFrame> frame;
    ModulatableMultiFxProduct* product = nullptr;
    EQScenes* eq = nullptr;
};
