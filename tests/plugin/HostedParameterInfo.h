#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The parameter info a hosted VST3 instance gives its host, read through an edit
    controller of our own: made by the bundle's factory and connected to the instance's
    component as a host connects its controller. JUCE's hosting keeps each parameter's
    step count from start-up; this reads the steps as a host does once told they
    changed. */
class HostedParameterInfo
{
public:
    HostedParameterInfo (juce::AudioPluginInstance& instance, const juce::File& bundle);
    ~HostedParameterInfo();

    bool isConnected() const;

    struct Entry
    {
        juce::String title;
        int stepCount = -1;
        double defaultValue = -1.0;
    };

    /** The info of the controller's parameter at index (the processor's index). */
    Entry at (int index) const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;

    JUCE_DECLARE_NON_COPYABLE (HostedParameterInfo)
};
