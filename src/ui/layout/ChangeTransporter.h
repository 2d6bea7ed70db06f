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

/** A typed message list: listeners are told (sender, message) synchronously, the last
    added first; suspendMessages swallows the next messages. */
class ClassMessageBroadcaster
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void classMessageReceived (ClassMessageBroadcaster* sender, juce::pointer_sized_int message) = 0;
    };

    void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeListener (Listener* l) { listeners.removeAllInstancesOf (l); }
    int getNumListeners() const { return listeners.size(); }

    /** The next n messages are not delivered. */
    void suspendMessages (int n) { suppressCount += n; }

    void sendClassMessage (juce::pointer_sized_int message);

private:
    juce::Array<Listener*> listeners;
    int suppressCount = 0;
};
