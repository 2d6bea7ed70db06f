#include "params/SimpleParameter.h"

#include <cmath>

namespace
{
// A parameter keeps steps for a modifier combination or two: a few slots hold them, where
// the map's default table costs every parameter of every band two blocks of 101 slots.
constexpr int stepSlots = 3;
} // namespace

SimpleParameter::SimpleParameter (const juce::String& name, double min, double max, double def)
    : Parameter (name), dragSteps (stepSlots), wheelSteps (stepSlots), defaultValue (def), minimum (min), maximum (max)
{
    setTextReader (this);
    setValue (nullptr, {}, true, getDefault());
}

SimpleParameter::~SimpleParameter() = default;

double SimpleParameter::storeRoundedValue (double v)
{
    if (integer)
        v = roundHalfToEven (v);

    storeValue (v);
    return v;
}

void SimpleParameter::setValueInternal (double v)
{
    Parameter::setValueInternal (storeRoundedValue (v));
}

juce::String SimpleParameter::getIconName()
{
    if (iconName.isNotEmpty())
        return iconName;

    return Parameter::getIconName();
}

double SimpleParameter::getStepSize (const juce::ModifierKeys& keys, bool wheel)
{
    const int flags = keys.getRawFlags();
    auto& steps = wheel ? wheelSteps : dragSteps;
    double s = steps.contains (flags) ? steps[flags] : 0.0;

    if (s != 0.0)
        return 1.0 / s;

    if (! wheel)
    {
        s = 500.0;
    }
    else
    {
        s = wheelSteps.contains (0) ? wheelSteps[0] : 0.0;

        if (s == 0.0)
        {
            s = getRange();

            if (s <= 2.0)
                s *= 100.0;
        }
    }

    if ((flags & 0xf) != 0)
        s *= 10.0;

    return 1.0 / s;
}

void SimpleParameter::setStepSize (const juce::ModifierKeys& keys, bool wheel, double steps)
{
    // A step count that is no number (a damaged state's "nan") keeps the one before.
    if (std::isfinite (steps))
        (wheel ? wheelSteps : dragSteps).set (keys.getRawFlags(), steps);
}

void SimpleParameter::addToParametersXml (juce::XmlElement& parent, int flags, const juce::String& suffix)
{
    Parameter::addToParametersXml (parent, flags, suffix);

    // Each step element names its parameter, so that the parameters read from one
    // "parameters" element take only their own steps.
    for (juce::HashMap<int, double>::Iterator i (dragSteps); i.next();)
    {
        auto* step = parent.createNewChildElement ("stepsize");
        step->setAttribute ("name", getName() + suffix);
        step->setAttribute ("flags", i.getKey());
        setDoubleAttribute (*step, "value", i.getValue());
    }
}

void SimpleParameter::loadFromParametersXml (const juce::XmlElement& element, int flags, VexoHistory* history,
                                             const juce::String& suffix)
{
    Parameter::loadFromParametersXml (element, flags, history, suffix);

    const auto fullName = getName() + suffix;

    for (auto* step : element.getChildWithTagNameIterator ("stepsize"))
    {
        // Older files wrote no name: such steps belong to every parameter.
        if (step->hasAttribute ("name") && step->getStringAttribute ("name") != fullName)
            continue;

        setStepSize (juce::ModifierKeys (step->getIntAttribute ("flags", 0)), false, readDoubleAttribute (*step, "value", 0.0));
    }
}

double SimpleParameter::textToValue (Parameter* parameter, const juce::String& text)
{
    if (parameter->getNumOptions() == 0)
        return text.getDoubleValue();

    double result = parameter->getValue();

    for (auto* option : parameter->getOptions())
        if (option->getName().equalsIgnoreCase (text))
            result = option->getValue();

    return result;
}
