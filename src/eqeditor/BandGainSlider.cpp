/*
 * Ties a slider to a band's gain and listens to the band's type as well, since the component ID
 * depends on it. A change arrives at changeListenerCallback, which lets the base slider respond
 * first and then sets the ID from helpKeyFor. The static describe reads the same gain role to
 * build its line of text.
 */
#include "eqeditor/BandGainSlider.h"

BandGainSlider::BandGainSlider (EQSceneBand* b, bool showValueAlways)
    : ToolbarSlider (b != nullptr ? &b->gain : nullptr, juce::String(), showValueAlways), band (b)
{
    // The text and the help follow the type as well as the gain.
    if (b != nullptr)
        b->type.addChangeListener (this);

    // No change has been announced yet, so this call gives the control its first component ID.
    changeListenerCallback (nullptr);
}

BandGainSlider::~BandGainSlider()
{
    // The weak reference reads as null when the band was deleted before the slider.
    if (auto* b = band.get())
        b->type.removeChangeListener (this);
}

void BandGainSlider::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    ToolbarSlider::changeListenerCallback (source);

    if (auto* b = band.get())
        setComponentID (helpKeyFor (*b));
}

juce::String BandGainSlider::helpKeyFor (EQSceneBand& b)
{
    switch (b.getGainRole())
    {
        case BiquadPeakEQCoeffs::GainRole::q:    return "BandGainQ";
        case BiquadPeakEQCoeffs::GainRole::none: return "BandGainUnused";
        case BiquadPeakEQCoeffs::GainRole::level: break;
    }

    return "BandGain";
}

juce::String BandGainSlider::describe (EQSceneBand& b)
{
    juce::StringArray parts { b.type.getText(), b.frequency.getText() };
    const int t = b.getTypeNow();

    switch (b.getGainRole())
    {
        case BiquadPeakEQCoeffs::GainRole::level:
            parts.add (b.gain.getText());

            // The peak and the shelves have a Q of their own (the shelves' slope).
            if (t <= BandTypeParameter::highShelf)
                parts.add ("Q " + juce::String (b.getEffectiveQ(), 2));

            // Index 1 is the frequency: type, frequency and gain become type and gain.
            if (t == BandTypeParameter::gain)
                parts.remove (1);

            break;

        case BiquadPeakEQCoeffs::GainRole::q:
            parts.add (b.gain.getText());
            break;

        case BiquadPeakEQCoeffs::GainRole::none:
            break;
    }

    return parts.joinIntoString ("  ");
}
