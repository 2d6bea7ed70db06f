#pragma once

#include <juce_graphics/juce_graphics.h>

/** What the display shows now in an area of the screen (screen pixels), read through a
    connection of the tests' own: the pixels the server has, whatever the program has
    painted but not yet sent. A null image where no display can be opened. */
juce::Image grabDisplay (juce::Rectangle<int> screenArea);
