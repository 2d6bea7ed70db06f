#pragma once

#include <juce_core/juce_core.h>

/** Names a user reads for items made in numbers: "Band 3", and copies that say what they
    copy without piling up ("Band 3 copy", then "Band 3 copy 2", not "... copy copy"). */
namespace ItemNames
{
/** stem + " " + the lowest number from 1 that no name of taken uses (ignoring case). */
juce::String numbered (const juce::String& stem, const juce::StringArray& taken);

/** The name of a copy of an item named name: the name without a copy suffix of its own
    (" copy", " copy 2", ...) followed by the first of " copy", " copy 2", " copy 3", ...
    that no name of taken uses (ignoring case). */
juce::String copyOf (const juce::String& name, const juce::StringArray& taken);
} // namespace ItemNames
