#pragma once

#include "params/ParameterKinds.h"

#include <atomic>
#include <functional>

class BiquadPeakEQCoeffs;

/** The width of a band, stored as v in -2 .. 2 and read as Q = 10^-v (v = -2: Q 100,
    v = 0: Q 1, v = 2: Q 0.01; a larger value is a wider band).

    With an owner it is listed and stored as the owner's name + "-width"; without one
    (the EQ's default settings, a band's boost ratio) under its own name. */
class BiquadWidthParameter : public SimpleParameter
{
public:
    explicit BiquadWidthParameter (BiquadPeakEQCoeffs* owner);

    /** The Q of the stored value (1 until a value is stored). */
    double getQ() const noexcept { return q.load (std::memory_order_relaxed); }

    void setValueInternal (double v) override;
    juce::String getName() override;

    /** The Q with two decimals and no unit ("1.00"). */
    juce::String valueToText (Parameter* p, double value) override;

    /** A typed Q, held to 0.01 .. 100; text without a number reads as Q 0.01. */
    double textToValue (Parameter* p, const juce::String& text) override;

private:
    BiquadPeakEQCoeffs* owner;
    std::atomic<double> q { 1.0 };
};

/** A band's frequency, v in 0 .. 1 on a log axis between the owner's bounds (asked each
    time): Hz = fmin (fmax / fmin)^v. The angular frequency the designs use is held to
    0.49 x rate, so no design sees Nyquist. Saved in Hz ("absolute" = 1), so stored bands
    keep their frequency when the band range changes. */
class BiquadFrequencyParameter : public SimpleParameter
{
public:
    VEXO_XMLABLE (BiquadFrequencyParameter)

    explicit BiquadFrequencyParameter (BiquadPeakEQCoeffs* owner);

    double getMinFrequency();
    double getMaxFrequency();
    double getRatio();

    /** The frequency in Hz of the stored value. */
    double getFrequency();

    /** The frequency a value of this parameter stands for. */
    double frequencyAt (double value);

    /** The frequency the designs use: getFrequency held to 0.49 x the sample rate
        (unchanged while no rate is known). */
    double getDesignFrequency();

    /** 2 pi x design frequency / sample rate, radians per sample; 0 while no rate is
        known. */
    double getAngularFrequency() const noexcept { return angularFrequency.load (std::memory_order_relaxed); }

    /** The stored value for a frequency in Hz; NaN for a figure that is not a
        positive finite number (callers keep the current value then). */
    double frequencyToValue (double hz);

    /** The angular frequency of the stored value at the rate fs, as getAngularFrequency
        gives it at its own rate (0 for a rate that is not positive): arithmetic on an
        atomic alone, for the blocks, which design at the rate they run at. Any thread. */
    double getAngularFrequencyAt (double fs) const noexcept;

    /** Stores the rate, recomputes the angular frequency and announces the change. The
        thread that changes the model. */
    void setSampleRate (double fs);

    /** The angular frequency of a value at the rate stored (0 while none is known). */
    double angleAt (double v) noexcept;
    double getSampleRate() const noexcept { return sampleRate.load(); }

    void setValueInternal (double v) override;
    juce::String getName() override;

    /** The frequency with two decimals and "Hz" ("632.46Hz"). */
    juce::String valueToText (Parameter* p, double value) override;

    /** A typed frequency in Hz (unit suffixes are not read: "1k" is 1 Hz); figures
        that are not positive finite numbers keep the current value. */
    double textToValue (Parameter* p, const juce::String& text) override;

    /** Puts 1000 (Hz) at the middle of a slider's travel. */
    void setUpSlider (juce::Slider& slider) override;

    juce::XmlElement* createParameterXml (const juce::String& suffix, int flags) override;
    void toXml (juce::XmlElement& element, int flags) override;
    void loadFromParametersXml (const juce::XmlElement& element, int flags, VexoHistory* history,
                                const juce::String& suffix) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

private:
    /** 2 pi x hz, held to 0.49 x fs, / fs; 0 for a rate that is not positive. */
    static double angleOf (double hz, double fs) noexcept;

    /** Adds "absolute" and the frequency in Hz to an element that holds the value. */
    void writeAbsolute (juce::XmlElement& element);

    /** A copy of an "absolute" element holding the stored value its frequency stands
        for, or no "value" at all when that frequency is refused. */
    std::unique_ptr<juce::XmlElement> withStoredValue (const juce::XmlElement& element, const juce::String& fullName);

    BiquadPeakEQCoeffs* owner;
    // Set by a preparation on the host's thread, read by writes from any thread.
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<double> angularFrequency { 0.0 };
    // The frequency of the stored value before the rate's limit (set with the angular
    // frequency, once a rate is known): what getAngularFrequencyAt designs from.
    std::atomic<double> hertz { 0.0 };
};

/** The gain of a band, stored normalised in -1 .. 1; the owner scales it to dB by its
    maximum gain, and the text shows what the value does to the sound of the owner's type:
    the owner's dB figure ("0.00db"), the Q the owner takes from it ("Q 0.71"), or
    "unused". */
class BiquadGainParameter : public DBParameter
{
public:
    explicit BiquadGainParameter (BiquadPeakEQCoeffs* owner);

    juce::String getName() override;
    juce::String valueToText (Parameter* p, double value) override;

    BiquadPeakEQCoeffs* getOwner() const noexcept { return owner; }

private:
    BiquadPeakEQCoeffs* owner;
};

/** The type of a band: 11 options in menu order, stored by type number (the menu order
    differs from the numbers: notch is 6, gain 7, the Butterworth passes 8 .. 10). */
class BandTypeParameter : public SimpleParameter
{
public:
    enum Type
    {
        peak = 0,
        lowShelf = 1,
        highShelf = 2,
        bandPass = 3,
        lowPass = 4,
        highPass = 5,
        notch = 6,
        gain = 7,
        highPass18 = 8,
        highPass6 = 9,
        lowPass6 = 10
    };

    explicit BandTypeParameter (BiquadPeakEQCoeffs* owner);

    juce::String getName() override;

    /** The process-wide instance without an owner that the type menu is built from;
        its value stays at 0 ("peak"). */
    static BandTypeParameter& getSharedInstance();

    /** Fills a menu with the 11 types as items 1 .. 11 in list order, the current one
        of the shared instance ticked; answers the next free item id. */
    static int buildTypeMenu (juce::PopupMenu& menu);

    /** The type number a result of the type menu stands for, or -1 for a dismissed
        menu or a result that is not one of its items. */
    static int typeForMenuResult (int result);

    /** Gives the band the type a menu result stands for (one undo step with a
        history); a dismissed menu changes nothing. Answers whether a type was set. */
    static bool applyTypeMenuResult (int result, BiquadPeakEQCoeffs& band, VexoHistory* history);

    /** Shows the type menu and calls back on the message thread with the chosen type
        number, or -1 when the menu was dismissed. */
    static void showTypeMenu (std::function<void (int)> onResult);

private:
    BiquadPeakEQCoeffs* owner;
};
