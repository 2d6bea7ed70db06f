#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class AudioProcessorLight;

/** What the host holds for one entry of the processor's host list ("pluginParameters"):
    the framework's parameter object, answering every question from the entry at its
    index (for a host-automation slot, from the slot's binding). Text of any value and
    the value of any text come from the entry's own conversions, so a host that lists
    a stepped parameter's options, or types a value, reads what the parameter does.

    getValue and setValue run on any thread, the audio thread included: they read
    atomics and the binding held only. */
class HostParameter : public juce::AudioProcessorParameterWithID
{
public:
    HostParameter (AudioProcessorLight& owner, int index, const juce::String& id);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;

    /** A parameter with options has one step per option; others are continuous. */
    int getNumSteps() const override;
    bool isDiscrete() const override;

    /** Two options of off and on. */
    bool isBoolean() const override;

    bool isAutomatable() const override { return true; }

private:
    AudioProcessorLight& owner;
    const int index;

    JUCE_DECLARE_NON_COPYABLE (HostParameter)
};
