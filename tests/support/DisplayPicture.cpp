/*
 * Asks the X server for window positions and screen pixels over one lazily opened connection that
 * both functions share. Coordinates are the root window's, so an origin from the first can place
 * the area given to the second.
 */
#include "support/DisplayPicture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// Opened once for the process; the display outlives every test.
Display* testsDisplay()
{
    // A failed open is kept as well: later calls get the same null and do not try again.
    static Display* const display = XOpenDisplay (nullptr);
    return display;
}
} // namespace

std::optional<juce::Point<int>> displayedWindowOrigin (void* nativeWindow)
{
    auto* display = testsDisplay();

    if (display == nullptr || nativeWindow == nullptr)
        return std::nullopt;

    int x = 0, y = 0;
    Window child = 0;

    if (! XTranslateCoordinates (display, (Window) (juce::pointer_sized_uint) nativeWindow, DefaultRootWindow (display), 0, 0, &x, &y, &child))
        return std::nullopt;

    return juce::Point<int> (x, y);
}

juce::Image grabDisplay (juce::Rectangle<int> area)
{
    auto* display = testsDisplay();

    if (display == nullptr || area.isEmpty())
        return {};

    // What the server holds once it has handled every request sent before this one.
    XSync (display, False);
    // The area must lie wholly within the root window, or the server answers with a BadMatch
    // error.
    auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                             (unsigned) area.getHeight(), AllPlanes, ZPixmap);

    if (image == nullptr)
        return {};

    juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            // The fixed shifts need 8-bit channels with red on top: 0x336699 gives 0x33, 0x66,
            // 0x99.
            picture.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel & image->red_mask) >> 16),
                                                    (juce::uint8) ((pixel & image->green_mask) >> 8),
                                                    (juce::uint8) (pixel & image->blue_mask)));
        }

    XDestroyImage (image);
    return picture;
}
