// Writes the factory presets into the folder named on the command line.

#include "program/FactoryPresets.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: orbalinde_factory_presets <folder>\n";
        return 2;
    }

    // The framework has to be up before writeTo makes a processor, and stays up until main
    // returns.
    const juce::ScopedJuceInitialiser_GUI framework;
    // A relative path counts from the working directory; an absolute one is taken as it stands.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto written = FactoryPresets::writeTo (folder);

    if (written.size() != (int) FactoryPresets::getAll().size())
    {
        std::cerr << "wrote " << written.size() << " of " << FactoryPresets::getAll().size() << " presets to "
                  << folder.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
