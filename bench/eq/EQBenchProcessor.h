#pragma once

// The equaliser's processor as a host runs it in the benchmarks: a frame with the EQ
// product at 44.1 kHz (or the rate given) on 512-frame blocks, polyphase oversampling by the given number
// of doublings, peak bands spread over the spectrum, and a block of stereo noise.

#include "../../tests/plugin/PluginTestSupport.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxProduct.h"

#include <cmath>
#include <memory>

struct EQBenchProcessor
{
    static constexpr int blockSize = 512;

    explicit EQBenchProcessor (int doublings, double sampleRate = 44100.0)
        : rate (sampleRate)
    {
        auto* product = new MultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde")); // owned by the frame
        eq = dynamic_cast<EQScenes*> (product->getMainElement());
        eq->getRealtimeOverSampler().getTypeParameter().setValue (nullptr, {}, true, 0.0);
        eq->getRealtimeOverSampler().getRatioParameter().setValue (nullptr, {}, true, doublings);
        frame->prepareToPlay (rate, blockSize);
    }

    /** The i-th peak band: 60 Hz times 1.8 to the i, +6 and -6 dB in turn. */
    EQSceneBand* addPeak (int i)
    {
        return eq->getScene().createBand (nullptr, BandTypeParameter::peak, 60.0 * std::pow (1.8, i),
                                          (i % 2 == 0 ? 6.0 : -6.0) / 15.0);
    }

    /** A block of stereo noise of the amplitude (peak to peak). */
    static juce::AudioBuffer<float> makeNoise (float amplitude)
    {
        juce::AudioBuffer<float> noise (2, blockSize);
        juce::Random random (1);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                noise.setSample (c, i, amplitude * (random.nextFloat() - 0.5f));

        return noise;
    }

    const double rate;
    ScopedDataFolders folders;
    std::unique_ptr<MultiFxFrame> frame = std::make_unique<MultiFxFrame>();
    EQScenes* eq = nullptr;
};
