#pragma once

#include "curves/CurveSourceLists.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace curvetest
{

/** A connection list and a target parameter, with one connection from the source to
    the target, so that the source counts as connected. */
struct Wiring
{
    explicit Wiring (ModulationSource& source, bool polyTarget = true)
    {
        connections.prepareToPlay (48000.0, 512);
        target.setModulationList (&connections);
        target.setPoly (polyTarget);
        connection = target.connectSource (&source, 0, nullptr);
    }

    ModulationList connections;
    SimpleParameter target { "target", 0.0, 1.0, 0.5 };
    ModulationConnection* connection = nullptr;
};

/** A host position at a tempo and a musical position. */
inline juce::AudioPlayHead::CurrentPositionInfo transport (double bpm, double ppq)
{
    juce::AudioPlayHead::CurrentPositionInfo info;
    info.bpm = bpm;
    info.ppqPosition = ppq;
    info.isPlaying = true;
    return info;
}

/** Renders total samples in blocks of blockSize (from index 0 of each block) and
    collects the buffer's values. */
inline std::vector<double> renderBlocks (ModulationSourceRenderer& voice, const ModulationBuffer& buffer, int total,
                                         int blockSize, const juce::AudioPlayHead::CurrentPositionInfo* position = nullptr)
{
    std::vector<double> out;

    for (int done = 0; done < total; done += blockSize)
    {
        const int n = std::min (blockSize, total - done);
        voice.render (n, 0, position);
        out.insert (out.end(), buffer.data, buffer.data + n);
    }

    return out;
}

/** The indexes where the slope of the values changes (beyond a tolerance). */
inline std::vector<int> slopeChanges (const std::vector<double>& values, double tolerance = 1.0e-9)
{
    std::vector<int> at;

    for (size_t i = 2; i < values.size(); ++i)
        if (std::abs ((values[i] - values[i - 1]) - (values[i - 1] - values[i - 2])) > tolerance)
            at.push_back ((int) i - 1);

    return at;
}

} // namespace curvetest
