#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** What the display shows now in an area of the screen (screen pixels), read through a
    connection of the tests' own: the pixels the server has, whatever the program has
    painted but not yet sent. A null image where no display can be opened. */
juce::Image grabDisplay (juce::Rectangle<int> screenArea);

/** Where the display has the top-left of a window (its native handle), in screen
    pixels, as the server holds it now; nothing where it cannot say. */
std::optional<juce::Point<int>> displayedWindowOrigin (void* nativeWindow);
