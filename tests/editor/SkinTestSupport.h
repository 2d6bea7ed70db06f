#pragma once

// Skin documents and folders for the skin tests: a temporary folder per test, documents
// written from text, the generated demo skin and a wait for the loader.

#include "editor/DemoSkin.h"
#include "editor/Skin.h"
#include "ui/UITestSupport.h"

namespace skintest
{

/** A temporary folder that goes with the object. */
struct TempFolder
{
    TempFolder() : root (juce::File::createTempFile ("orbalinde-skin")) { root.createDirectory(); }
    ~TempFolder() { root.deleteRecursively(); }

    /** Writes "skin.vexoskin" with the text into the sub-folder and answers the file. */
    juce::File writeSkin (const juce::String& name, const juce::String& document) const
    {
        auto folder = root.getChildFile (name);
        folder.createDirectory();
        auto file = folder.getChildFile ("skin.vexoskin");
        file.replaceWithText (document);
        return file;
    }

    /** The generated demo skin in the sub-folder; answers its document. */
    juce::File writeDemo (const juce::String& name = "demo") const
    {
        auto folder = root.getChildFile (name);
        EXPECT_TRUE (DemoSkin::writeTo (folder));
        return folder.getChildFile ("skin.vexoskin");
    }

    juce::File root;
};

/** A skin document of the given bounds with the controls' XML inside "comps". */
inline juce::String document (const juce::String& bounds, const juce::String& comps = {})
{
    return "<skin name=\"test\" bounds=\"" + bounds + "\"><comps>" + comps + "</comps></skin>";
}

/** Waits (up to five seconds) until the loader has finished. */
inline bool waitForLoad (Skin& skin)
{
    for (int i = 0; i < 500 && ! skin.getLoader().isFinished(); ++i)
        juce::Thread::sleep (10);

    return skin.getLoader().isFinished();
}

/** Writes a picture (PNG data under the name given) of one colour. */
inline void writePicture (const juce::File& file, int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), colour);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace skintest
