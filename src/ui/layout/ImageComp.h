#pragma once

#include "core/ComponentServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Shows the image of a managed file, stretched; a file of no image format keeps the
    image shown before. */
class ImageComp : public juce::ChangeListener,
                  public juce::Component
{
public:
    explicit ImageComp (ManagedFile* file);
    ~ImageComp() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;

    const juce::Image& getImage() const { return image; }
    const juce::File& getFile() const { return file; }

private:
    juce::Image image;
    juce::File file;
    juce::WeakReference<ManagedFile> managedFile;
};
