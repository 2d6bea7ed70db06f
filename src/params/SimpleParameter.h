#pragma once

#include "params/Parameter.h"

/** A parameter with its own range and default, optional integer rounding, text reading
    (numbers, or the names of its options) and per-modifier step sizes for drags and
    wheel steps on its control. */
class SimpleParameter : public virtual ParameterTextReader,
                        public Parameter
{
public:
    SimpleParameter (const juce::String& name, double minimum, double maximum, double defaultValue);
    ~SimpleParameter() override;

    double getMinimum() override { return minimum; }
    double getMaximum() override { return maximum; }
    double getDefault() override { return defaultValue; }

    void setValueInternal (double v) override;
    juce::String getIconName() override;

protected:
    /** Stores the value, rounded when integer, and answers it; the signal-path copy is
        left to the caller, so that kinds publish only their final form of it. */
    double storeRoundedValue (double v);

public:

    /** Normalised increment: a stored step count for the exact modifiers wins; else
        500 per drag, or the wheel default (one unit, or 0.01 on ranges of 2 or less),
        ten times finer with shift, ctrl, alt or command held. */
    double getStepSize (const juce::ModifierKeys& keys, bool wheel) override;

    /** Writes the "parameter" element, then one "stepsize" element per drag step. */
    void addToParametersXml (juce::XmlElement& parent, int flags, const juce::String& suffix) override;

    /** Reads the value, then the "stepsize" elements of this parameter. */
    void loadFromParametersXml (const juce::XmlElement& element, int flags, VexoHistory* history,
                                const juce::String& suffix) override;

    /** The text's leading number; with options, the value of the last option whose name
        matches ignoring case (no match keeps the current value). */
    double textToValue (Parameter* parameter, const juce::String& text) override;

    /** Stores steps per full normalised range for the exact modifier flags. */
    virtual void setStepSize (const juce::ModifierKeys& keys, bool wheel, double steps);

    void setMinimum (double v) { minimum = v; }
    void setMaximum (double v) { maximum = v; }
    void setInteger (bool shouldBeInteger) { integer = shouldBeInteger; }
    void setClamping (bool shouldClamp) { setClampingEnabled (shouldClamp); }

private:
    juce::HashMap<int, double> dragSteps { 101 }, wheelSteps { 101 };
    bool integer = false;
    double defaultValue, minimum, maximum;
};
