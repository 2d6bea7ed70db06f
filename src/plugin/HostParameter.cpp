/*
 * Forwards the host's questions by a fixed entry index and keeps no value or parameter pointer.
 * Values pass through the owner's getHostValue and writeHostValue; the other answers come from a
 * lambda run on the Parameter the entry stands for during that call.
 */
#include "plugin/HostParameter.h"

#include "params/ParameterKinds.h"
#include "plugin/AudioProcessorLight.h"

HostParameter::HostParameter (AudioProcessorLight& o, int i, const juce::String& id)
    : juce::AudioProcessorParameterWithID (id, {}), owner (o), index (i)
{
}

float HostParameter::getValue() const
{
    return owner.getHostValue (index);
}

void HostParameter::setValue (float newValue)
{
    owner.writeHostValue (index, newValue);
}

float HostParameter::getDefaultValue() const
{
    return owner.readHostEntry (index, [] (Parameter& p) { return (float) juce::jlimit (0.0, 1.0, p.getNormalisedDefault()); });
}

juce::String HostParameter::getName (int maximumStringLength) const
{
    return owner.readHostEntry (index, [] (Parameter& p) { return p.getHostName(); }).substring (0, maximumStringLength);
}

juce::String HostParameter::getText (float normalisedValue, int maximumStringLength) const
{
    // The position is clamped before conversion, so 1.2 gives the text for 1.0.
    return owner.readHostEntry (index, [normalisedValue] (Parameter& p)
                                { return p.textForValue (p.valueAtPosition (juce::jlimit (0.0, 1.0, (double) normalisedValue))); })
        .substring (0, maximumStringLength);
}

float HostParameter::getValueForText (const juce::String& text) const
{
    return owner.readHostEntry (index, [&text] (Parameter& p)
    {
        const double min = p.getMinimum(), max = p.getMaximum();
        // An empty range returns 0 to avoid dividing by zero. With a range of -20 to 20, text read
        // as 10 gives 30 / 40 = 0.75.
        return max == min ? 0.0f : (float) juce::jlimit (0.0, 1.0, (p.valueForText (text) - min) / (max - min));
    });
}

int HostParameter::getNumSteps() const
{
    const int options = owner.readHostEntry (index, [] (Parameter& p) { return p.getNumOptions(); });
    // Keep this threshold matched with isDiscrete.
    return options > 1 ? options : juce::AudioProcessor::getDefaultNumParameterSteps();
}

bool HostParameter::isDiscrete() const
{
    return owner.readHostEntry (index, [] (Parameter& p) { return p.getNumOptions() > 1; });
}

bool HostParameter::isBoolean() const
{
    // Decided by class, so a two-option parameter of another kind answers false.
    return owner.readHostEntry (index, [] (Parameter& p) { return dynamic_cast<OnOffParameter*> (&p) != nullptr; });
}
