#pragma once

// The built VST3 bundle loaded through JUCE's own VST3 hosting, shared by the tests that
// drive it as a host would: the fixture that describes the bundle and creates prepared
// instances, a signal to play and the blocks that play it through an instance.
//
// The plug-in is a separate module with its own copy of JUCE and of our code, so nothing
// of its state is shared with this process: everything goes through the host interface.

#include "HostedBundleTest.h"
#include "HostedVst3.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace vst3_host_support
{

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** Different signals on every channel (sines of different pitch and phase plus a
    little noise), so swapped or duplicated channels show. */
inline juce::AudioBuffer<float> testSignal (int numChannels, int numSamples, int seed)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    juce::Random random (seed);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const double hz = 440.0 * (ch + 1) + 37.0 * seed;

        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate + ch))
                                    + 0.01f * (random.nextFloat() - 0.5f));
    }

    return b;
}

/** The largest absolute difference between the first numChannels channels. */
inline float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int numChannels)
{
    float worst = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return worst;
}

/** Runs the signal through the instance block by block (the instance is prepared for
    blockSize); answers the output, with as many channels as the instance uses. The
    host's MIDI buffer holds the events given in the first block. */
inline juce::AudioBuffer<float> runThrough (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                            const juce::MidiBuffer& firstBlockMidi = {})
{
    const int numChannels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> output (numChannels, input.getNumSamples());
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi (firstBlockMidi);

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, input.getNumSamples() - start);
        block.setSize (numChannels, n, false, false, true);
        block.clear();

        for (int ch = 0; ch < juce::jmin (numChannels, input.getNumChannels()); ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);

        instance.processBlock (block, midi);
        midi.clear();

        for (int ch = 0; ch < numChannels; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }

    return output;
}

class Vst3Host : public hostedvst3::BundleTest
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> createInstance() { return createPrepared (sampleRate, blockSize); }
};

} // namespace vst3_host_support
