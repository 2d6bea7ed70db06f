/*
 * Maps the stored values of an EQ band's width, frequency, gain and type to the figures the filter
 * designs, the text display and saved XML use. Width and frequency override setValueInternal to
 * refresh cached atomics before handing the value to the base, so readers on other threads do no
 * conversion of their own. Frequency also depends on the sample rate: until setSampleRate has
 * supplied a positive one, its angular frequency stays 0. Text and XML carry Hz, converted by
 * frequencyAt and frequencyToValue, which have to remain exact inverses. Type numbers pass from
 * one option table through the shared menu to the band.
 */
#include "dsp/BandParameters.h"
#include "core/RepaintBeforeWork.h"
#include "dsp/BiquadPeakEQCoeffs.h"

#include <cmath>

namespace
{
constexpr int altKey = 4;             // juce::ModifierKeys::altModifier
constexpr int altWithLeftButton = 20; // altModifier | leftButtonModifier

/** Alt gives the band controls the step of the same gesture without modifiers, not
    the tenfold finer step other parameters get: the drag entry and the wheel entry
    for Alt are taken from the unmodified steps as they stand now. */
void setAltSteps (SimpleParameter& p, bool wheelFromWheelDefault)
{
    const juce::ModifierKeys none;
    // setStepSize takes a number of steps, the reciprocal of what getStepSize answers. Because the
    // unmodified steps are read here, a constructor that changes them has to do so before calling
    // setAltSteps.
    const double dragSteps = 1.0 / p.getStepSize (none, false);
    const double wheelSteps = wheelFromWheelDefault ? 1.0 / p.getStepSize (none, true) : dragSteps;
    p.setStepSize (juce::ModifierKeys (altKey), true, wheelSteps);
    p.setStepSize (juce::ModifierKeys (altWithLeftButton), false, dragSteps);
}

constexpr double designFrequencyLimit = 0.49; // of the sample rate
} // namespace

//==============================================================================
BiquadWidthParameter::BiquadWidthParameter (BiquadPeakEQCoeffs* o)
    : SimpleParameter ("Q", -2.0, 2.0, 0.0), owner (o)
{
    iconName = "q";
    bipolar = true;
    setReferenceValue (0.0);
    setHostName ("Q");
    setStepSize (juce::ModifierKeys(), true, 50.0);
    // With false, Alt and the wheel move by the unmodified drag step, so the 50 wheel steps set
    // above do not carry over to Alt.
    setAltSteps (*this, false);

    // The base stored the default before the Q cache was in force.
    setValueInternal (getValue());
}

void BiquadWidthParameter::setValueInternal (double v)
{
    // The cache is written ahead of the base value, so whatever the base call sets off already
    // reads the new Q. A stored 0.3 gives 10^-0.3, about Q 0.50.
    q.store (std::pow (10.0, -v), std::memory_order_relaxed);
    SimpleParameter::setValueInternal (v);
}

juce::String BiquadWidthParameter::getName()
{
    if (owner != nullptr)
        return owner->getName() + "-width";

    return SimpleParameter::getName();
}

juce::String BiquadWidthParameter::valueToText (Parameter*, double v)
{
    return juce::String (std::pow (10.0, -v), 2);
}

double BiquadWidthParameter::textToValue (Parameter*, const juce::String& text)
{
    const double typed = text.getDoubleValue();

    // NaN passes through jlimit's comparisons unchanged and would end up as the stored value, so
    // it is caught first.
    if (std::isnan (typed))
        return getValue();

    // The limits keep zero and negative entries away from the logarithm and match the parameter's
    // range: 0.01 gives 2, 100 gives -2, and a typed 0.5 gives about 0.30.
    return -std::log10 (juce::jlimit (0.01, 100.0, typed));
}

//==============================================================================
BiquadFrequencyParameter::BiquadFrequencyParameter (BiquadPeakEQCoeffs* o)
    : SimpleParameter ("freq", 0.0, 1.0, 0.5), owner (o)
{
    setAltSteps (*this, false);
    setRecalculator (owner);
    setValue (nullptr, {}, true, getDefault());
    setIconName ("eqFreq");
    setHostName ("frequency");

    // The base stored the default before the angular frequency was in force.
    setValueInternal (getValue());
}

double BiquadFrequencyParameter::getMinFrequency()
{
    return owner->getMinFrequency();
}

double BiquadFrequencyParameter::getMaxFrequency()
{
    return owner->getMaxFrequency();
}

double BiquadFrequencyParameter::getRatio()
{
    return getMaxFrequency() / getMinFrequency();
}

double BiquadFrequencyParameter::getFrequency()
{
    return frequencyAt (getValue());
}

double BiquadFrequencyParameter::frequencyAt (double v)
{
    const double r = getRatio();
    // With bounds of 20 and 20000 Hz the ratio is 1000, and v = 0.5 gives 20000 x 31.62 / 1000 =
    // 632.46 Hz. frequencyToValue repeats this expression and compares with ==, so both must keep
    // the same operations in the same order.
    return getMaxFrequency() * std::pow (r, v) / r;
}

double BiquadFrequencyParameter::getDesignFrequency()
{
    const double hz = getFrequency();
    const double fs = sampleRate.load();
    return fs > 0.0 ? juce::jmin (hz, designFrequencyLimit * fs) : hz;
}

double BiquadFrequencyParameter::frequencyToValue (double hz)
{
    if (! std::isfinite (hz) || hz <= 0.0)
        return std::numeric_limits<double>::quiet_NaN();

    const double r = getRatio();
    const double maxHz = getMaxFrequency();
    // The inverse of frequencyAt: for 632.46 Hz between 20 and 20000, log (31.62) / log (1000) =
    // 0.5. The result is not clamped, so 40000 Hz gives about 1.1 and limiting it is left to
    // whoever stores it.
    const double v = std::log (r * hz / maxHz) / std::log (r);

    // Equal bounds make log (r) zero, and the division then gives NaN or an infinity, which is
    // answered as a refusal.
    if (! std::isfinite (v))
        return std::numeric_limits<double>::quiet_NaN();

    // The logarithm may miss by a step or two of the last digit: the value whose
    // frequency is hz exactly is taken where one lies near, so a frequency written from
    // a stored value reads back to that very value.
    const auto frequencyOf = [r, maxHz] (double x) { return maxHz * std::pow (r, x) / r; };
    constexpr double infinity = std::numeric_limits<double>::infinity();

    double up = v, down = v;

    // The search moves outward one representable number at a time on both sides, so the nearest
    // exact match wins. A frequency that no nearby value reproduces exactly falls through to the
    // plain logarithm.
    for (int step = 0; step < 64; ++step)
    {
        if (frequencyOf (up) == hz)
            return up;

        if (frequencyOf (down) == hz)
            return down;

        up = std::nextafter (up, infinity);
        down = std::nextafter (down, -infinity);
    }

    return v;
}

void BiquadFrequencyParameter::setSampleRate (double fs)
{
    // The rate goes in first because setValueInternal reads it. Storing the unchanged value again
    // is what refreshes both caches, and the change is announced only after that.
    sampleRate = fs;
    setValueInternal (getValue());
    sendChangeMessage();
}

double BiquadFrequencyParameter::getAngularFrequencyAt (double fs) const noexcept
{
    // Starts from the frequency before any limit, since the limit depends on the rate asked for:
    // 23000 Hz is held to 21609 at 44100 but stays 23000 at 96000. Before a rate has been stored
    // hertz is 0, and so is the angle.
    return angleOf (hertz.load (std::memory_order_relaxed), fs);
}

double BiquadFrequencyParameter::angleOf (double hz, double fs) noexcept
{
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (! (fs > 0.0))
        return 0.0;

    // 1000 Hz at 48000 gives about 0.131 radians per sample; the limit caps the result at 0.98 pi.
    return 2.0 * juce::MathConstants<double>::pi * juce::jmin (hz, designFrequencyLimit * fs) / fs;
}

double BiquadFrequencyParameter::angleAt (double v) noexcept
{
    const double fs = sampleRate.load();
    // The rate is tested before frequencyAt is called, because frequencyAt asks the owner for its
    // bounds.
    return fs > 0.0 ? angleOf (frequencyAt (v), fs) : 0.0;
}

void BiquadFrequencyParameter::setValueInternal (double v)
{
    // Until a rate is known the owner may still be under construction: nothing asks it.
    if (const double fs = sampleRate.load(); fs > 0.0)
    {
        const double hz = frequencyAt (v);
        // The two caches are separate relaxed atomics, so a reader on another thread may briefly
        // see one updated and the other not. Code needing a consistent pair should derive the
        // angle from hertz, as getAngularFrequencyAt does.
        hertz.store (hz, std::memory_order_relaxed);
        angularFrequency.store (angleOf (hz, fs), std::memory_order_relaxed);
    }
    else
    {
        angularFrequency.store (0.0, std::memory_order_relaxed);
    }

    SimpleParameter::setValueInternal (v);
}

juce::String BiquadFrequencyParameter::getName()
{
    return owner->getName() + "-frequency";
}

juce::String BiquadFrequencyParameter::valueToText (Parameter*, double v)
{
    return juce::String (frequencyAt (v), 2) + "Hz";
}

double BiquadFrequencyParameter::textToValue (Parameter*, const juce::String& text)
{
    const double v = frequencyToValue (text.getDoubleValue());
    return std::isnan (v) ? getValue() : v;
}

void BiquadFrequencyParameter::setUpSlider (juce::Slider& slider)
{
    // JUCE works out the skew from the range the slider has at this moment, so a range in Hz that
    // contains 1000 must already be set.
    slider.setSkewFactorFromMidPoint (1000.0);
}

void BiquadFrequencyParameter::writeAbsolute (juce::XmlElement& element)
{
    element.setAttribute ("absolute", 1);
    // Replaces the 0 .. 1 figure under "value", so this has to run after the base has written the
    // element. The "absolute" mark tells the readers which of the two meanings applies.
    setDoubleAttribute (element, "value", getFrequency());
}

juce::XmlElement* BiquadFrequencyParameter::createParameterXml (const juce::String& suffix, int flags)
{
    auto* element = SimpleParameter::createParameterXml (suffix, flags);
    writeAbsolute (*element);
    return element;
}

void BiquadFrequencyParameter::toXml (juce::XmlElement& element, int flags)
{
    SimpleParameter::toXml (element, flags);
    writeAbsolute (element);
}

std::unique_ptr<juce::XmlElement> BiquadFrequencyParameter::withStoredValue (const juce::XmlElement& element,
                                                                             const juce::String& fullName)
{
    auto copy = std::make_unique<juce::XmlElement> (element);
    // The current frequency is the fallback, and the exact search in frequencyToValue turns it
    // back into the current stored value.
    const double v = frequencyToValue (readDoubleAttribute (element, "value", getFrequency()));

    // A figure under the parameter's full name would not be converted, so it is dropped and cannot
    // reach the base reader as a stored value.
    if (fullName.isNotEmpty())
        copy->removeAttribute (fullName);

    if (std::isnan (v))
        copy->removeAttribute ("value");
    else
        setDoubleAttribute (*copy, "value", v);

    return copy;
}

void BiquadFrequencyParameter::loadFromParametersXml (const juce::XmlElement& element, int flags,
                                                      VexoHistory* history, const juce::String& suffix)
{
    const auto fullName = getName() + suffix;
    auto* found = findParametersXml (element, fullName);

    // An element without the mark is taken to hold the 0 .. 1 value itself and needs no
    // conversion.
    if (found == nullptr || ! found->getBoolAttribute ("absolute", false))
    {
        SimpleParameter::loadFromParametersXml (element, flags, history, suffix);
        return;
    }

    // The base reader is handed the stored value that the frequency stands for, so the
    // value is applied once (range-clamped, undoable, recalculated) and the
    // modulations and step tables are read as for any parameter.
    juce::XmlElement converted ("parameters");
    // The parent element takes ownership of the child, hence the release.
    converted.addChildElement (withStoredValue (*found, fullName).release());

    // The base reader sees only the converted element, so the step tables beside the parameter
    // must be copied into it or they would be lost. They are copies because the originals still
    // belong to the source element.
    for (auto* step : element.getChildWithTagNameIterator ("stepsize"))
        converted.addChildElement (new juce::XmlElement (*step));

    SimpleParameter::loadFromParametersXml (converted, flags, history, suffix);
}

void BiquadFrequencyParameter::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    if (element.getBoolAttribute ("absolute", false))
        SimpleParameter::fromXml (*withStoredValue (element, {}), flags, history);
    else
        SimpleParameter::fromXml (element, flags, history);
}

//==============================================================================
BiquadGainParameter::BiquadGainParameter (BiquadPeakEQCoeffs* o)
    : DBParameter ("gain", -1.0, 1.0, 0.0), owner (o)
{
    // With true, Alt and the wheel keep the unmodified wheel step, unlike width and frequency,
    // where they take the drag step.
    setAltSteps (*this, true);
    setIconName ("eqGain");
    setHostName ("gain");
}

juce::String BiquadGainParameter::getName()
{
    return owner->getName() + "-gain";
}

juce::String BiquadGainParameter::valueToText (Parameter*, double v)
{
    // Only the level role reaches the dB line below the switch: with a maximum gain of 24, a value
    // of 0.5 reads "12.00dB".
    switch (owner->getGainRole())
    {
        case BiquadPeakEQCoeffs::GainRole::q:    return "Q " + juce::String (owner->getQForGainValue (v), 2);
        case BiquadPeakEQCoeffs::GainRole::none: return "unused";
        case BiquadPeakEQCoeffs::GainRole::level: break;
    }

    return juce::String (v * owner->getMaxGain(), 2) + "dB";
}

//==============================================================================
namespace
{
struct TypeOption
{
    const char* name;
    const char* icon;
    int value;
};

// Row order is menu order, while the value column is what gets stored. Moving a row only
// rearranges the menu, but changing a value changes what saved bands mean.
constexpr TypeOption typeOptions[] = {
    { "peak", "pk", BandTypeParameter::peak },
    { "low shelf", "ls", BandTypeParameter::lowShelf },
    { "high shelf", "hs", BandTypeParameter::highShelf },
    { "band pass", "bp", BandTypeParameter::bandPass },
    { "low pass", "lp", BandTypeParameter::lowPass },
    { "high pass", "hp", BandTypeParameter::highPass },
    { "high pass (18db)", "hp", BandTypeParameter::highPass18 },
    { "high pass (6db)", "hp", BandTypeParameter::highPass6 },
    { "low pass (6db)", "lp", BandTypeParameter::lowPass6 },
    { "notch", "nt", BandTypeParameter::notch },
    { "gain", "volume", BandTypeParameter::gain },
};
} // namespace

BandTypeParameter::BandTypeParameter (BiquadPeakEQCoeffs* o)
    : SimpleParameter ("type", 0.0, 10.0, 0.0), owner (o)
{
    setHostName ("type");

    // Built once, when the first instance is constructed, then shared read-only by every band
    // instead of each holding its own list.
    static const auto shared = [] {
        auto list = std::make_shared<OptionList>();

        for (auto& option : typeOptions)
            list->add (new ParameterOption (option.name, option.icon, option.value));

        return std::shared_ptr<const OptionList> (std::move (list));
    }();

    shareOptions (shared);
}

juce::String BandTypeParameter::getName()
{
    if (owner != nullptr)
        return owner->getName() + "-type";

    return "type";
}

BandTypeParameter& BandTypeParameter::getSharedInstance()
{
    // Created on first use (thread-safe static initialisation); nothing sets its value.
    static BandTypeParameter shared (nullptr);
    return shared;
}

int BandTypeParameter::buildTypeMenu (juce::PopupMenu& menu)
{
    return getSharedInstance().addOptionsToMenu (menu, 0);
}

int BandTypeParameter::typeForMenuResult (int result)
{
    // Menu ids start at 1 and the list at 0: result 10 is row 9, notch, which answers type 6. A
    // dismissed menu reports 0 and so looks up index -1, which relies on the list answering null
    // outside its range.
    auto* option = getSharedInstance().getOptions()[result - 1];
    return option != nullptr ? static_cast<int> (option->getValue()) : -1;
}

bool BandTypeParameter::applyTypeMenuResult (int result, BiquadPeakEQCoeffs& band, VexoHistory* history)
{
    const int chosen = typeForMenuResult (result);

    // Type 0 is peak, a valid choice, so only negative numbers count as no choice.
    if (chosen < 0)
        return false;

    band.setType (chosen, history);
    return true;
}

void BandTypeParameter::showTypeMenu (std::function<void (int)> onResult)
{
    juce::PopupMenu menu;
    buildTypeMenu (menu);
    // The call returns before the user chooses, so the callback is captured by value; an empty one
    // is allowed and ignored.
    menu.showMenuAsync (juce::PopupMenu::Options(), RepaintBeforeWork::choice<int> (nullptr, [onResult] (int result) {
        if (onResult)
            onResult (typeForMenuResult (result));
    }));
}
