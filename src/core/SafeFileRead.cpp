/*
 * Reads a whole file as text, checking its type and size before opening it and its length again
 * while reading.
 */
#include "core/SafeFileRead.h"

#include <filesystem>

std::optional<juce::String> SafeFileRead::readText (const juce::File& file, juce::int64 maxBytes)
{
    std::error_code error;
    const std::filesystem::path path (file.getFullPathName().toStdString());

    // Tested before opening, since opening a pipe could block until something writes to it.
    if (! std::filesystem::is_regular_file (path, error) || error)
        return std::nullopt;

    const auto size = std::filesystem::file_size (path, error);

    if (error || (juce::int64) size > maxBytes)
        return std::nullopt;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return std::nullopt;

    // Asking for one byte more than the limit tells a full file from a larger one: with 100, a
    // count of 101 is refused.
    juce::MemoryBlock data;

    // The file may have grown since it was measured: never more than the limit.
    if (in.readIntoMemoryBlock (data, maxBytes + 1) > (size_t) maxBytes)
        return std::nullopt;

    return juce::String::createStringFromData (data.getData(), (int) data.getSize());
}
