#pragma once

#include "core/ClassMessage.h"
#include "core/CoreTestObjects.h"
#include "curves/AutomationLoop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace curvetest
{

/** Records the class messages of the broadcasters it listens to. */
struct MessageLog : public ClassMessageListener
{
    void classMessage (ClassMessageBroadcaster*, juce::pointer_sized_int message) override { messages.add (message); }
    int count (juce::int32 message) const { return (int) std::count (messages.begin(), messages.end(), message); }

    juce::Array<juce::int32> messages;
};

using coretest::ChangeCounter;

/** A part of a fixed length (beats). */
struct FixedPart : public Part
{
    explicit FixedPart (double l) : length (l) {}
    double getLength() override { return length; }
    double length;
};

/** Adds a node at the position with the value and shape, without a history. */
inline AutomationNode* addNode (AutomationLoop& loop, double position, double value, int mode = SegmentShape::Linear)
{
    auto* node = loop.createItem (nullptr);
    node->setPosition (false, position);
    node->setValue (value);
    node->setMode (mode);
    node->moveTo (&loop);
    return node;
}

/** The positions of the loop's nodes, in list order. */
inline juce::Array<double> positionsOf (AutomationLoop& loop)
{
    juce::Array<double> result;

    for (int i = 0; i < loop.getNumNodes(); ++i)
        result.add (loop.getNode (i)->getPosition());

    return result;
}

} // namespace curvetest
