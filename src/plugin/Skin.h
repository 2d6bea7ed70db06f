#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's skin: a background and control images loaded from a skin folder, the
    UI scale and the "show popups" setting. The product chooses the file; drawing and
    binding the controls belong to the skinned editor. */
class Skin : public juce::ChangeBroadcaster
{
public:
    virtual ~Skin() = default;

    /** Loads the skin described by the file (a skin folder's "skin.vexoskin"). */
    virtual void loadFromFile (const juce::File& file);

    /** The folder of the file loaded last, or an empty file. */
    juce::File getSkinFolder() const { return loadedFile.getParentDirectory(); }
    const juce::File& getLoadedFile() const { return loadedFile; }

    double getScale() const { return scale; }
    void setScale (double newScale, bool notify);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    const juce::String& getTitle() const { return title; }
    virtual juce::Array<juce::PropertyComponent*> getPropertyComponents() { return {}; }

    juce::Value& getShowPopups() { return showPopups; }

protected:
    juce::File loadedFile;
    double scale = 1.0;
    int width = 0, height = 0;
    juce::String title { "skin" };
    juce::Value showPopups { juce::var (false) };
};

/** The product's skin. */
class VexoSkin : public Skin
{
};
