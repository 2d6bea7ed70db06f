#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Reads a text file only when it is a regular file (links followed) of at most
    maxBytes; anything else (missing, a folder, a device or pipe, too large,
    unreadable) gives nothing. */
struct SafeFileRead
{
    static std::optional<juce::String> readText (const juce::File& file, juce::int64 maxBytes);
};
