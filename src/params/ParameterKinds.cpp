/*
 * Sets up the concrete parameter kinds on top of SimpleParameter. Constructors pass a range and
 * default to the base and add options or a wheel step count where needed; the text methods convert
 * between the stored value and what the user reads. DBParameter and ExponentialParameter also
 * override setValueInternal: they store the value through storeRoundedValue, then publish a
 * converted copy with setSignalValue. These overrides are not in force while the base constructor
 * runs, so both classes call them in their own constructors.
 */
#include "params/ParameterKinds.h"

#include <cmath>

DBParameter::DBParameter (const juce::String& name, double min, double max, double def)
    : SimpleParameter (name, min, max, def)
{
    bipolar = true;
    setReferenceValue (0.0);
    iconName = "volume";
    setAdditive (false);

    // The base stored the default before the dB conversion was in force.
    setValue (nullptr, {}, true, getDefault());
    // Converts the value now stored, so that a default of -20 dB leaves linearGain at 0.1 instead
    // of its initial 1.0.
    setValueInternal (getValue());
}

void DBParameter::setValueInternal (double v)
{
    // Times 0.05 divides by 20: 20 dB gives 10, 0 dB gives 1. The power takes the rounded value,
    // so gain and stored dB agree.
    const double gain = std::pow (10.0, storeRoundedValue (v) * 0.05);
    linearGain.store (gain, std::memory_order_relaxed);
    setSignalValue (static_cast<float> (gain));
}

juce::String DBParameter::valueToText (Parameter*, double v)
{
    return juce::String (v, 2) + "dB";
}

double DBParameter::textToValue (Parameter*, const juce::String& text)
{
    // Reads the leading number and ignores the unit: "-3.50dB" gives -3.5. A text without a number
    // gives 0.
    return text.getDoubleValue();
}

//==============================================================================
ExponentialParameter::ExponentialParameter (const juce::String& name, double min, double max, double def)
    : SimpleParameter (name, min, max, def)
{
    setValueInternal (getValue());
}

void ExponentialParameter::setValueInternal (double v)
{
    // Only the published copy is squared (0.5 becomes 0.25); the stored value stays as set.
    const float copy = static_cast<float> (storeRoundedValue (v));
    setSignalValue (copy * copy);
}

//==============================================================================
OnOffParameter::OnOffParameter (const juce::String& name, bool defaultOn)
    : SimpleParameter (name, 0.0, 1.0, defaultOn ? 1.0 : 0.0)
{
    // Built once, on first use, and shared by the instances.
    static const auto offOn = makeSharedOptions ({ { "off", nullptr, 0.0 }, { "on", nullptr, 1.0 } });
    shareOptions (offOn);
}

PanParameter::PanParameter (const juce::String& name)
    : SimpleParameter (name, -1.0, 1.0, 0.0)
{
    iconName = "pan";
    bipolar = true;
    setReferenceValue (0.0);
    depthMin = -2.0f;
    depthMax = 2.0f;
    depthDefault = 1.0f;
}

//==============================================================================
PercentageParameter::PercentageParameter (const juce::String& name, double def, double min, double max)
    : SimpleParameter (name, min, max, def)
{
    bipolar = true;
    // Ten wheel steps cover the range without modifiers, an increment of 0.1; getStepSize makes it
    // 0.01 when shift is held.
    setStepSize (juce::ModifierKeys(), true, 10.0);
}

juce::String PercentageParameter::valueToText (Parameter*, double v)
{
    return juce::String (v * 100.0, 2) + "%";
}

double PercentageParameter::textToValue (Parameter*, const juce::String& text)
{
    // The number is read as a percentage with or without the sign: "25" and "25%" both give 0.25.
    return text.removeCharacters ("%").getDoubleValue() * 0.01;
}

//==============================================================================
RatioParameter::RatioParameter (const juce::String& name, double def)
    : SimpleParameter (name, 0.0, 1.0, def)
{
    setStepSize (juce::ModifierKeys(), true, 10.0);
}

juce::String RatioParameter::valueToText (Parameter*, double v)
{

    // At 1 the divisor below would be 0.
    if (v >= 1.0)
        return "inf:1";

    return juce::String (1.0 / (1.0 - v), 2) + ":1";
}

double RatioParameter::textToValue (Parameter*, const juce::String& text)
{
    // Only the part before the colon counts: "4:1" and "4" both give 1 - 1/4 = 0.75.
    const auto ratioText = text.containsChar (':') ? text.upToFirstOccurrenceOf (":", false, false) : text;
    return 1.0 - 1.0 / ratioText.getDoubleValue();
}

//==============================================================================
SteppedParameter::SteppedParameter (const juce::String& name, int min, int max, int def, bool romanNames)
    : SimpleParameter (name, min, max, def)
{
    setInteger (true);

    for (int i = min; i <= max; ++i)
        addOption (new ParameterOption (romanNames ? toRoman (i) : juce::String (i), i));
}

juce::String SteppedParameter::valueToText (Parameter*, double v)
{
    return toRoman (static_cast<int> (v));
}

double SteppedParameter::textToValue (Parameter*, const juce::String& text)
{
    // Roman comes first; "12" fails at its first character and is then read as decimal.
    if (auto roman = fromRoman (text))
        return *roman;

    return text.getIntValue();
}

juce::String SteppedParameter::toRoman (int n)
{
    // Must stay in descending order with the subtractive pairs included, as toRoman takes the
    // largest fitting number first: 14 gives X, then IV.
    static const std::pair<int, const char*> pairs[] = {
        { 1000, "M" }, { 900, "CM" }, { 500, "D" }, { 400, "CD" }, { 100, "C" }, { 90, "XC" },
        { 50, "L" }, { 40, "XL" }, { 10, "X" }, { 9, "IX" }, { 5, "V" }, { 4, "IV" }, { 1, "I" }
    };

    juce::String result;

    for (auto& [number, letters] : pairs)
        while (n >= number)
        {
            result << letters;
            n -= number;
        }

    return result;
}

std::optional<int> SteppedParameter::fromRoman (const juce::String& text)
{
    auto letterValue = [] (juce::juce_wchar c) -> int
    {
        switch (juce::CharacterFunctions::toUpperCase (c))
        {
            case 'I': return 1;
            case 'V': return 5;
            case 'X': return 10;
            case 'L': return 50;
            case 'C': return 100;
            case 'D': return 500;
            case 'M': return 1000;
            default:  return 0;
        }
    };

    const int length = text.length();
    int total = 0;

    for (int i = 0; i < length; ++i)
    {
        const int v = letterValue (text[i]);

        if (v == 0)
            return std::nullopt; // bad roman format

        // A letter before a larger one is subtracted: "XIV" is 10 - 1 + 5 = 14. The last letter
        // sees 0 and is added.
        const int next = i + 1 < length ? letterValue (text[i + 1]) : 0;
        total += v >= next ? v : -v;
    }

    return total;
}

//==============================================================================
TargetChannelParameter::TargetChannelParameter()
    : SimpleParameter ("chan", 0.0, 4.0, 0.0)
{
    setHostName ("channel");

    // The values must match the Channel enumerators, 0 to 4.
    static const auto channels = makeSharedOptions ({ { "all", "c_all", 0.0 }, { "left", "c_left", 1.0 }, { "right", "c_right", 2.0 },
                                                      { "mid", "c_mid", 3.0 }, { "side", "c_side", 4.0 } });
    shareOptions (channels);
}
