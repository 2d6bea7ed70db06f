#include "core/ItemNames.h"

#include <set>

namespace ItemNames
{
TakenNames::TakenNames (const juce::StringArray& names)
{
    uses.reserve ((size_t) names.size());

    for (const auto& name : names)
        add (name);
}

void TakenNames::add (const juce::String& name)
{
    ++uses[keyOf (name)];
}

void TakenNames::remove (const juce::String& name)
{
    if (const auto found = uses.find (keyOf (name)); found != uses.end() && --found->second <= 0)
        uses.erase (found);
}

bool TakenNames::contains (const juce::String& name) const
{
    return uses.find (keyOf (name)) != uses.end();
}

namespace
{
/** The numbers n for which a name of taken reads prefix followed by n as juce::String
    writes it (ignoring case), in one pass: trying the names "Band 1", "Band 2", ...
    one after another against a scene of a thousand bands took a good part of adding
    one. */
std::set<int> numbersAfter (const juce::String& prefix, const juce::StringArray& taken)
{
    std::set<int> numbers;

    for (const auto& name : taken)
    {
        if (! name.startsWithIgnoreCase (prefix))
            continue;

        const auto digits = name.substring (prefix.length());

        if (digits.isNotEmpty() && digits.length() < 10 && digits.containsOnly ("0123456789") && ! digits.startsWithChar ('0'))
            numbers.insert (digits.getIntValue());
    }

    return numbers;
}

/** The lowest number from first that numbers does not hold. */
int lowestFree (const std::set<int>& numbers, int first)
{
    int n = first;

    while (numbers.count (n) > 0)
        ++n;

    return n;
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
    const auto prefix = stem + " ";
    return prefix + juce::String (lowestFree (numbersAfter (prefix, taken), 1));
}

juce::String copyOf (const juce::String& name, const juce::StringArray& taken)
{
    return copyOf (name, TakenNames (taken));
}

juce::String copyOf (const juce::String& name, const TakenNames& taken)
{
    const auto base = withoutCopySuffix (name);
    const auto first = base + " copy";

    if (! taken.contains (first))
        return first;

    // Each copy has a number of its own, written as juce::String writes it: the first
    // number from 2 that no name uses.
    const auto prefix = first + " ";
    int n = 2;

    while (taken.contains (prefix + juce::String (n)))
        ++n;

    return prefix + juce::String (n);
}
} // namespace ItemNames
