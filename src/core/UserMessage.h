#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Tells the user about something that was refused or failed (a preset file that does
    not parse, a file that could not be written). Shown in an asynchronous alert when a
    desktop is available; tests and headless runs install their own handler. */
struct UserMessage
{
    using Handler = std::function<void (const juce::String& title, const juce::String& text)>;

    static void warn (const juce::String& title, const juce::String& text);

    /** Replaces the handler (null restores the alert window). */
    static void setHandler (Handler handler);
};
