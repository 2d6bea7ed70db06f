// Writes the example skin into the folder named on the command line.

#include "editor/DemoSkin.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: orbalinde_demo_skin <folder>\n";
        return 2;
    }

    // The framework's shared objects (the typeface cache the drawing fills, among
    // others) are made and deleted within its lifetime.
    const juce::ScopedJuceInitialiser_GUI framework;

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));

    if (! DemoSkin::writeTo (folder))
    {
        std::cerr << "could not write the skin to " << folder.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
