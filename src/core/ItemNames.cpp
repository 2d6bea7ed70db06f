#include "core/ItemNames.h"

namespace ItemNames
{
namespace
{
bool isTaken (const juce::StringArray& taken, const juce::String& name)
{
    return taken.contains (name, true);
}

/** The name without a trailing " copy" or " copy <number>". */
juce::String withoutCopySuffix (const juce::String& name)
{
    const auto trimmed = name.trimEnd();
    const int at = trimmed.lastIndexOfIgnoreCase (" copy");

    if (at < 0)
        return trimmed;

    const auto rest = trimmed.substring (at + 5);

    if (rest.isEmpty() || (rest.startsWithChar (' ') && rest.substring (1).containsOnly ("0123456789")
                           && rest.length() > 1))
        return trimmed.substring (0, at);

    return trimmed;
}
} // namespace

juce::String numbered (const juce::String& stem, const juce::StringArray& taken)
{
    for (int n = 1;; ++n)
    {
        const auto name = stem + " " + juce::String (n);

        if (! isTaken (taken, name))
            return name;
    }
}

juce::String copyOf (const juce::String& name, const juce::StringArray& taken)
{
    const auto base = withoutCopySuffix (name);
    const auto first = base + " copy";

    if (! isTaken (taken, first))
        return first;

    for (int n = 2;; ++n)
    {
        const auto next = first + " " + juce::String (n);

        if (! isTaken (taken, next))
            return next;
    }
}
} // namespace ItemNames
