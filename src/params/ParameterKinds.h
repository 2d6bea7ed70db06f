#pragma once

#include "params/SimpleParameter.h"

/** A gain in dB; the signal path sees the linear factor 10^(dB / 20). */
class DBParameter : public SimpleParameter,
                    public virtual ParameterTextReader
{
public:
    DBParameter (const juce::String& name, double minimum, double maximum, double defaultValue);

    void setValueInternal (double v) override;
    juce::String valueToText (Parameter* p, double value) override;
    double textToValue (Parameter* p, const juce::String& text) override;

    double getLinearGain() const { return linearGain.load (std::memory_order_relaxed); }

private:
    std::atomic<double> linearGain { 1.0 };
};

/** A value whose signal-path copy is squared (times, for example). */
class ExponentialParameter : public SimpleParameter
{
public:
    ExponentialParameter (const juce::String& name, double minimum, double maximum, double defaultValue);
    void setValueInternal (double v) override;
};

/** A switch with the options "off" (0) and "on" (1). */
class OnOffParameter : public SimpleParameter
{
public:
    OnOffParameter (const juce::String& name, bool defaultOn);
};

/** A pan position from -1 to 1. */
class PanParameter : public SimpleParameter
{
public:
    explicit PanParameter (const juce::String& name);
};

/** A fraction shown as a percentage ("25.00%"). */
class PercentageParameter : public SimpleParameter
{
public:
    PercentageParameter (const juce::String& name, double defaultValue, double minimum, double maximum);

    juce::String valueToText (Parameter* p, double value) override;
    double textToValue (Parameter* p, const juce::String& text) override;
};

/** A compressor ratio: the value v in 0..1 stands for 1 / (1 - v) : 1. */
class RatioParameter : public SimpleParameter
{
public:
    RatioParameter (const juce::String& name, double defaultValue);

    juce::String valueToText (Parameter* p, double value) override;
    double textToValue (Parameter* p, const juce::String& text) override;
};

/** A small integer choice with one option per integer, named in Roman numerals or in
    decimal. */
class SteppedParameter : public SimpleParameter
{
public:
    SteppedParameter (const juce::String& name, int minimum, int maximum, int defaultValue, bool romanNames);

    juce::String valueToText (Parameter* p, double value) override;
    double textToValue (Parameter* p, const juce::String& text) override;

    static juce::String toRoman (int n);

    /** The Roman numeral's value, or nullopt for a text with other characters. */
    static std::optional<int> fromRoman (const juce::String& text);
};

/** The channel a band works on: "all", "left", "right", "mid" or "side". */
class TargetChannelParameter : public SimpleParameter
{
public:
    enum Channel { all = 0, left, right, mid, side };

    TargetChannelParameter();

    /** The channel as a whole number, stored by the parameter's owner when it
        recalculates (0 until then); the editors read it. */
    int getIntegerChannel() const noexcept { return integerChannel.load (std::memory_order_relaxed); }
    void setIntegerChannel (int channel) noexcept { integerChannel.store (channel, std::memory_order_relaxed); }

private:
    std::atomic<int> integerChannel { 0 };
};
