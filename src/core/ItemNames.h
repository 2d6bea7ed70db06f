#pragma once

#include <juce_core/juce_core.h>

#include <unordered_map>

/** Names a user reads for items made in numbers: "Band 3", and copies that say what they
    copy without piling up ("Band 3 copy", then "Band 3 copy 2", not "... copy copy"). */
namespace ItemNames
{
/** Names in use, compared ignoring case; a name may be in use more than once. Looking
    one up costs the same however many there are. */
class TakenNames
{
public:
    TakenNames() = default;
    explicit TakenNames (const juce::StringArray& names);

    void add (const juce::String& name);
    /** One use of the name ends (nothing if it had none). */
    void remove (const juce::String& name);
    bool contains (const juce::String& name) const;

private:
    static juce::String keyOf (const juce::String& name) { return name.toUpperCase(); }

    std::unordered_map<juce::String, int> uses;
};

/** stem + " " + the lowest number from 1 that no name of taken uses (ignoring case). */
juce::String numbered (const juce::String& stem, const juce::StringArray& taken);

/** The name of a copy of an item named name: the name without a copy suffix of its own
    (" copy", " copy 2", ...) followed by the first of " copy", " copy 2", " copy 3", ...
    that no name of taken uses (ignoring case). */
juce::String copyOf (const juce::String& name, const juce::StringArray& taken);
juce::String copyOf (const juce::String& name, const TakenNames& taken);
} // namespace ItemNames
