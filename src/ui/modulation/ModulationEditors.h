#pragma once

/** Plugs the modulation editors into the model: the rows of connections and sources,
    the MIDI sources' editors and the maps' context editors. */
struct ModulationEditors
{
    static void install();
};
