/*
 * Loads the picture of a managed file when the file it names changes, and draws it over a plain
 * background.
 */
#include "ui/layout/ImageComp.h"

#include "ui/look/ShottyLook.h"

ImageComp::ImageComp (ManagedFile* m)
    : managedFile (m)
{
    if (m != nullptr)
        m->addChangeListener (this);

    // Loads the first image without waiting for a change message.
    changeListenerCallback (m);
    setBufferedToImage (true);
}

ImageComp::~ImageComp()
{
    if (auto* m = managedFile.get())
        m->removeChangeListener (this);
}

void ImageComp::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* m = managedFile.get();

    // Only a different path loads again; a message about the same file is ignored.
    if (m == nullptr || m->getFile() == file)
        return;

    // Recorded before the format check, so getFile() can name a file whose image is not shown.
    file = m->getFile();

    if (juce::ImageFileFormat::findImageFormatForFileExtension (file) != nullptr)
    {
        image = juce::ImageFileFormat::loadFrom (file);
        repaint();
    }
}

void ImageComp::paint (juce::Graphics& g)
{
    g.fillAll (ShottyLook::getInstance()->backgroundColour);

    if (image.isValid())
        g.drawImage (image, getLocalBounds().toFloat());
}
