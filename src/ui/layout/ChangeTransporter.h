#pragma once

#include <juce_events/juce_events.h>

/** Relays the change messages it hears: its own (asynchronous) message, then a direct
    call on each of its direct listeners, the last first. */
class ChangeTransporter : public juce::ChangeListener,
                          public juce::ChangeBroadcaster
{
public:
    ~ChangeTransporter() override = default;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::Array<juce::ChangeListener*> directListeners;
};
