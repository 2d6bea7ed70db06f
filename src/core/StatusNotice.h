#pragma once

#include <juce_events/juce_events.h>

/** A short note for the editor's status line about what a gesture or a restore could
    not do as asked (bands beyond the limit, bands heavier than real time). Posting
    tells the listeners asynchronously; the editor shows the newest text. */
class StatusNotice : public juce::ChangeBroadcaster
{
public:
    void post (const juce::String& text);
    const juce::String& getText() const noexcept { return text; }

private:
    juce::String text;
};
