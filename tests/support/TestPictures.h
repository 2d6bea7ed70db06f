#pragma once

#include <juce_graphics/juce_graphics.h>

namespace testsupport
{
/** The folder the tests leave the pictures they render in, for a person to look at:
    "test-pictures" beside the test binary (build/<preset>/test-pictures), wherever the
    tests are run from; never the system's temporary folder, which nobody empties. */
inline juce::File picturesFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("test-pictures");
}

/** Writes the picture as a PNG file of that name (".png" added when missing) into
    picturesFolder(), replacing one written before; answers the file. */
inline juce::File savePicture (const juce::Image& picture, const juce::String& name)
{
    const auto folder = picturesFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (name.endsWithIgnoreCase (".png") ? name : name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (picture, out);

    return file;
}
} // namespace testsupport
