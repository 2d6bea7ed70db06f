/*
 * Builds an equaliser in process, without a plug-in binary, and drives it as a host would: blocks
 * of audio, saved state and modulation slots. The constructor makes the frame, then the product on
 * it, and prepares them at 44.1 kHz; tests then add bells, bind slots to their parameters and
 * render.
 */
#pragma once

#include "../ui/UITestSupport.h"
#include "PluginTestSupport.h"
#include "curves/ClassicModulationSources.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/ModulatableMultiFxProduct.h"

#include <gtest/gtest.h>

#include <memory>

/** The program's processor and product, prepared, with the slots a host sees. */
struct HostedEqualiser
{
    static constexpr int blockSize = 512;

    HostedEqualiser()
    {
        /* Comes before the product is made, because sources() relies on the product's modulation
           being of this type. */
        ClassicModulationSources::installAsProductModulation();
        frame = std::make_unique<MultiFxFrame>();
        product = new ModulatableMultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde"));
        eq = dynamic_cast<EQScenes*> (product->getMainElement());
        frame->prepareToPlay (44100.0, blockSize);
    }

    ~HostedEqualiser()
    {
        /* The processor goes first, while the modulation maker it was built with is still
           installed. */
        frame.reset();
        ProductModulation::setMaker (nullptr);
    }

    ClassicModulationSources& sources() { return *dynamic_cast<ClassicModulationSources*> (product->getModulation()); }
    HostModulationSources& slots() { return sources().getHostSlots(); }

    /** The host index of slot n (counted from 0). */
    int indexOfSlot (int n) { return slots().getBaseIndex() + n; }

    EQSceneBand* addBell (double hz, double db)
    {
        /* Gain is passed as a fraction of 15 dB: 6 dB gives 0.4 and -15 dB gives -1. */
        auto* band = eq->getScene().createBand (nullptr, BandTypeParameter::peak, hz, db / 15.0);
        eq->getScene().dispatchPendingMessages();
        return band;
    }

    void bind (int slot, Parameter& target)
    {
        /* A fatal assertion leaves only this function; the calling test runs on unless it checks
           for the failure. */
        ASSERT_NE (target.connectSource (slots().getSlot (slot), 0, nullptr), nullptr);
    }

    void process (juce::AudioBuffer<float>& block)
    {
        juce::MidiBuffer midi;
        frame->processBlock (block, midi);
    }

    /** The signal run through the equaliser block by block. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> out (input);

        for (int start = 0; start < out.getNumSamples(); start += blockSize)
        {
            /* Refers to out's own samples, so processing happens in place and input stays
               unchanged. With 1300 samples the blocks are 512, 512 and 276 long. */
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), out.getNumChannels(), start,
                                            juce::jmin (blockSize, out.getNumSamples() - start));
            process (block);
        }

        return out;
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        frame->getStateInformation (block);
        return block;
    }

    void restore (const juce::MemoryBlock& block) { frame->setStateInformation (block.getData(), (int) block.getSize()); }

    /** Lets the message thread apply what other threads handed over. */
    static void pumpMessages (int ms = 30) { uitest::runMessages (ms); }

    /* Declared before frame so that it exists before the processor is made and outlives it. */
    ScopedDataFolders folders;
    std::unique_ptr<MultiFxFrame> frame;
    ModulatableMultiFxProduct* product = nullptr;
    EQScenes* eq = nullptr;
};

