#pragma once

// The processor as the creation function builds it, prepared at 44.1 kHz and saved and
// restored as hosts do, shared by the tests of its restores: the instance, the band
// elements of a saved document, states with many copies of a band, and the memory budget
// of restores.

#include "../plugin/PluginTestSupport.h"
#include "SineMeasurement.h"
#include "StereoNoise.h"
#include "eq/BandFootprint.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxProduct.h"
#include "core/Preset.h"
#include "core/StatusNotice.h"
#include "support/AllFinite.h"
#include "support/HeapInUse.h"
#include "support/KernelDesigns.h"
#include "support/MessageLoopStep.h"
#include "support/SystemCallCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace eq_restore_test
{

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** The processor as the creation function builds it, prepared at 44.1 kHz. */
struct Instance
{
    explicit Instance (double rate = sampleRate)
    {
        new MultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde"));
        eq = dynamic_cast<EQScenes*> (dynamic_cast<MultiFxProduct*> (frame->getProduct())->getMainElement());
        frame->prepareToPlay (rate, blockSize);
    }

    EQScene& scene() { return eq->getScene(); }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        frame->getStateInformation (block);
        return block;
    }

    void restore (const juce::MemoryBlock& block) { frame->setStateInformation (block.getData(), (int) block.getSize()); }

    void restore (const juce::XmlElement& document)
    {
        juce::MemoryBlock block;
        AudioProcessorLight::writeStateBlock (document, block);
        restore (block);
    }

    /** The signal through processBlock in host blocks. As a real-time host, whose blocks
        leave the designers the time for the linear-phase kernels due, where asked (a
        kernel late in real time is heard a hop late, as a slow run would hear it). */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, bool inRealTime = false)
    {
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, input.getNumSamples() - start));
            frame->processBlock (block, midi);

            if (inRealTime)
            {
                EXPECT_TRUE (testsupport::waitForKernelDesigns (scene())) << "the linear-phase kernels due were never designed";
            }
        }

        return output;
    }

    std::unique_ptr<MultiFxFrame> frame { new MultiFxFrame() };
    EQScenes* eq = nullptr;
};

using stereonoise::largestDifference;
using stereonoise::noise;

/** The band elements of every scene in a document. */
inline juce::Array<juce::XmlElement*> bandElements (juce::XmlElement& document)
{
    juce::Array<juce::XmlElement*> found;

    std::function<void (juce::XmlElement&)> walk = [&] (juce::XmlElement& e)
    {
        if (e.hasTagName ("eqscene"))
            if (auto* list = e.getChildByName ("audioitemlist"))
                for (auto* band : list->getChildIterator())
                    if (! band->hasTagName ("selecteditems"))
                        found.add (band);

        for (auto* child : e.getChildIterator())
            walk (*child);
    };

    walk (document);
    return found;
}

/** Sets the memory budget of restores for the object's lifetime. */
struct ScopedMemoryBudget
{
    explicit ScopedMemoryBudget (juce::int64 bytes) { EQScenes::setMemoryBudget (bytes); }
    ~ScopedMemoryBudget() { EQScenes::setMemoryBudget (0); }
};

/** A saved state whose scenes hold count copies of the one band a source instance made
    (set up by the given function), each with an id of its own. */
inline std::unique_ptr<juce::XmlElement> stateWithCopies (const std::function<void (EQSceneBand&)>& setUp, int count)
{
    Instance source;
    setUp (*source.scene().createBand (nullptr, BandTypeParameter::peak, 1000.0, 6.0 / 15.0));
    const auto saved = source.save();
    auto document = AudioProcessorLight::readStateBlock (saved.getData(), (int) saved.getSize());

    for (auto* band : bandElements (*document))
    {
        auto* list = document->findParentElementOf (band);

        for (int i = 1; i < count; ++i)
        {
            auto* copy = new juce::XmlElement (*band);
            copy->setAttribute ("id", juce::Uuid().toString());
            list->insertChildElement (copy, 0); // at the front: linear in the count
        }
    }

    return document;
}

/** Removes every element with the tag from the tree. */
inline void removeAll (juce::XmlElement& e, const juce::String& tag)
{
    while (auto* child = e.getChildByName (tag))
        e.removeChildElement (child, true);

    for (auto* child : e.getChildIterator())
        removeAll (*child, tag);
}

} // namespace eq_restore_test
