#include "plugin/Skin.h"

void Skin::loadFromFile (const juce::File& file)
{
    // Reading the skin's images and controls belongs to the skinned editor; the model
    // keeps which file is in force.
    loadedFile = file;
    sendChangeMessage();
}

void Skin::setScale (double newScale, bool notify)
{
    if (! std::isfinite (newScale) || newScale <= 0.0)
        return;

    scale = newScale;

    if (notify)
        sendChangeMessage();
}
