#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace Steinberg
{
class IBStream;

namespace Vst
{
class IComponent;
class IComponentHandler;
class IEditController;
} // namespace Vst
} // namespace Steinberg

/** An edit controller of our own for a hosted VST3 instance: made by the bundle's factory
    and connected to the instance's component as a host connects its controller, so a test
    plays the host's side of the controller itself (its component handler, the state it
    hands over, the info and values it reads). JUCE's hosting keeps each parameter's step
    count from start-up and answers a restart request itself. */
class HostedEditController
{
public:
    HostedEditController (juce::AudioPluginInstance& instance, const juce::File& bundle);
    ~HostedEditController();

    /** Whether the controller was made, initialised and connected, and lists parameters. */
    bool isConnected() const;

    /** The controller; null where it could not be made. */
    Steinberg::Vst::IEditController* get() const;

    /** The VST3 component of a hosted instance, or null for an instance of another
        format. */
    static Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& instance);

    struct Entry
    {
        juce::String title;
        int stepCount = -1;
        double defaultValue = -1.0;
        juce::uint32 id = 0;
    };

    /** The info of the controller's parameter at index (the processor's index). */
    Entry at (int index) const;

    /** The handler the controller tells of edits and restarts (held by the controller
        until it is replaced or the controller ends). */
    bool setComponentHandler (Steinberg::Vst::IComponentHandler* handler);

    /** The component's state, as a host saves it. */
    juce::MemoryBlock componentState() const;

    /** Loads a state as a host loads a preset: the component's setState, then the
        controller's setComponentState with the same stream. True when the component took
        it and the controller did not refuse it. */
    bool loadPreset (const juce::MemoryBlock& state);

    /** The value the controller gives a host for a parameter (its normalised value). */
    double valueOf (juce::uint32 id) const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;

    JUCE_DECLARE_NON_COPYABLE (HostedEditController)
};
