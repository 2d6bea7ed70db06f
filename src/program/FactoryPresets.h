#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The presets the program comes with: equaliser curves to start from, written as the
    equaliser's own preset list saves them, so that they load like any preset a user
    saved. The build writes them (orbalinde_factory_presets) for the factory folder. */
namespace FactoryPresets
{
/** One band of a preset: type (the band types' numbers), frequency in Hz, gain in dB,
    Q, and the channel (0 all, 1 left, 2 right, 3 mid, 4 side). */
struct Band
{
    int type;
    double hz, db, q;
    int channel = 0;
};

struct Preset
{
    const char* name;
    std::vector<Band> bands;
};

/** The presets, in the order the files are written. */
const std::vector<Preset>& getAll();

/** Writes every preset into the folder ("<name>.xml") through the preset list of an
    equaliser made as the program makes it, in data folders of its own (so no saved
    default state of the user's slips in). Answers the files written; fewer than
    getAll() holds when a write failed. */
juce::Array<juce::File> writeTo (const juce::File& folder);
} // namespace FactoryPresets
