#pragma once

// Included by the VST3 wrapper's translation unit ahead of JUCE's wrapper (see
// CMakeLists.txt): what the wrapper's parameter refresh adds to the title and units it
// refreshes itself, and the lock that keeps a host's read of the info whole.

#include <juce_core/juce_core.h>

#include <utility>

namespace orbalinde
{
/** Held while the wrapper's controllers rewrite their parameter info (on the thread that
    announced the change, the plug-in's message thread) and while a host reads it (on the
    host's thread), so a host never reads a title, step count or default half rewritten.
    Neither is an audio thread. */
inline juce::CriticalSection& parameterInfoLock()
{
    static juce::CriticalSection lock;
    return lock;
}

/** Takes the parameter's step count and default into the host's parameter info, by the
    rule the wrapper applies when it first builds the info (a discrete parameter of n
    values has n - 1 steps; anything else is continuous). True when either changed. */
template <typename Info, typename Parameter>
bool refreshStepsAndDefault (Info& info, const Parameter& parameter)
{
    const int values = parameter.isDiscrete() ? parameter.getNumSteps() : 0;
    const auto steps = static_cast<decltype (info.stepCount)> (values > 0 && values < 0x7fffffff ? values - 1 : 0);
    const auto defaultValue = static_cast<decltype (info.defaultNormalizedValue)> (parameter.getDefaultValue());

    const bool stepsChanged = std::exchange (info.stepCount, steps) != steps;
    const bool defaultChanged = std::exchange (info.defaultNormalizedValue, defaultValue) != defaultValue;
    return stepsChanged || defaultChanged;
}
} // namespace orbalinde
