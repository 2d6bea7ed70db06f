/*
 * Turns a band's type, gain, frequency and width into one normalised biquad section and measures
 * its magnitude. Each design takes one path: readDesignInputs gathers the values and an angular
 * frequency, designFrom derives amplitude and Q, and designSection works out the coefficients. On
 * the model's thread, recalculate stores the result through designFromValues and then refreshes
 * the icons from the cached type. The computeDesign variants return a copy and leave the stored
 * design alone; a DesignMemo spares them the powers and sines while the inputs stay the same.
 */
#include "dsp/BiquadPeakEQCoeffs.h"
#include "dsp/SectionDesign.h"

#include <cmath>
#include <cstring>

namespace
{
// Built at the first call, so a band constructed during static initialisation finds a valid, empty
// function, and its constructor then skips the help texts.
std::function<juce::String (const juce::String&, int)>& descriptionLookup()
{
    static std::function<juce::String (const juce::String&, int)> lookup;
    return lookup;
}

/** Qs outside this range (or not numbers) are held to it: the cookbook sections
    divide by Q and by its sine term. */
constexpr double minimumQ = 1.0e-6, maximumQ = 1.0e6;

double heldQ (double q)
{
    // The negated comparison also catches a NaN, which fails q >= minimumQ and so becomes
    // minimumQ.
    if (! (q >= minimumQ))
        return minimumQ;

    return q > maximumQ ? maximumQ : q;
}
} // namespace

double gainToDecibels (double x)
{
    // Zero, negative and NaN inputs fail the comparison and give -1000. At the threshold the
    // logarithm gives about -1000.9, so the two branches meet within 1 dB.
    return x >= 9e-51 ? 20.0 * std::log10 (x) : -1000.0;
}

//==============================================================================
BiquadPeakEQCoeffs::BiquadPeakEQCoeffs (int initialType)
{
    if (auto& lookup = descriptionLookup())
    {
        type.setHelpText (lookup ("EQBand", 5));
        gain.setHelpText (lookup ("EQBand", 0));
        frequency.setHelpText (lookup ("EQBand", 1));
        width.setHelpText (lookup ("EQBand", 2));
    }

    setName ("EQBand", false);
    // Sets the cached type alone; the next designFromValues replaces it with the type parameter's
    // own value.
    cachedType = initialType;

    gain.setRecalculator (this);
    width.setRecalculator (this);
    type.setRecalculator (this);
}

BiquadPeakEQCoeffs::~BiquadPeakEQCoeffs() = default;

void BiquadPeakEQCoeffs::setDescriptionLookup (std::function<juce::String (const juce::String&, int)> lookup)
{
    descriptionLookup() = std::move (lookup);
}

void BiquadPeakEQCoeffs::setName (const juce::String& newName, bool force)
{
    SimpleNamableObject::setName (newName, force);
}

void BiquadPeakEQCoeffs::setSampleRate (double fs)
{
    if (! std::isfinite (fs) || fs <= 0.0)
        return;

    sampleRate = fs;
    // The design takes its angular frequency from this parameter, so the parameter needs the new
    // rate before recalculate runs.
    frequency.setSampleRate (fs);
    recalculate (nullptr);
}

void BiquadPeakEQCoeffs::setType (int newType, VexoHistory* history)
{
    if (newType == getCachedType())
        return;

    type.setValue (history, {}, true, newType);
}

double BiquadPeakEQCoeffs::getGainDb()
{
    return gain.getValue() * getMaxGain();
}

double BiquadPeakEQCoeffs::getA()
{
    // 0.025 is 1 / 40, so A is the square root of the linear gain: 12 dB gives about 1.995.
    // designFrom derives its own amplitude from the dB value, so overriding this does not alter
    // the section.
    return std::pow (10.0, getGainDb() * 0.025);
}

double BiquadPeakEQCoeffs::getQ()
{
    return width.getQ();
}

BiquadPeakEQCoeffs::GainRole BiquadPeakEQCoeffs::getGainRole()
{
    const int t = getTypeNow();
    // Relies on the type numbering: the peak and both shelves lie at or below highShelf, while the
    // plain gain needs its own test.
    return t <= BandTypeParameter::highShelf || t == BandTypeParameter::gain ? GainRole::level : GainRole::none;
}

void BiquadPeakEQCoeffs::parameterMouseDown (Parameter* p, const juce::MouseEvent&)
{
    if (p == &gain || p == &width)
        p->beginChange();
}

//==============================================================================
void BiquadPeakEQCoeffs::updateParameterIcons()
{
    struct Icons
    {
        const char* frequency;
        const char* gain;
        const char* width;
    };

    static constexpr Icons icons[] = {
        { "pk-freq", "pk-gain", "q" },  { "ls-freq", "ls-gain", "q" }, { "hs-freq", "hs-gain", "q" },
        { "bp-freq", "q", "empty" },    { "lp-freq", "q", "empty" },   { "hp-freq", "q", "empty" },
        { "nt-freq", "q", "empty" },    { "empty", "volume", "empty" },
    };

    // Rows are indexed by the cached type, so recalculate has to store the design first. A type
    // without a row leaves the icons as they were.
    const int t = getCachedType();

    if (t < 0 || t > 7)
        return;

    const auto& i = icons[t];
    frequency.setIconName (i.frequency);
    gain.setIconName (i.gain);
    width.setIconName (i.width);
}

double BiquadPeakEQCoeffs::shelfSlope (double q)
{
    // For example, q 0.5 gives 0.5, q 4 gives 1.02 and q 100 gives 1.1.
    return q <= 1.0 ? q : 1.0 + 0.1 * std::sqrt (0.01 * q);
}

double BiquadPeakEQCoeffs::shelfFactor (double a, double slope)
{
    // With a = 30 and slope = 1.1 this is about 819.1 - 841 = -21.9, so the floor applies and the
    // factor is 0.01. A NaN fails the comparison below and takes the floor too.
    const double radicand = (a * a + 1.0) / slope - (a - 1.0) * (a - 1.0);
    return std::sqrt (radicand >= minimumShelfRadicand ? radicand : minimumShelfRadicand);
}

void BiquadPeakEQCoeffs::recalculate (Parameter*)
{
    designFromValues();
    updateParameterIcons();
}

BiquadPeakEQCoeffs::DesignInputs BiquadPeakEQCoeffs::readDesignInputs (double omega) noexcept
{
    // Reads the parameters alone (atomics), never the stored design, which the thread
    // that changes the model writes while the audio thread designs from the values.
    return { getTypeNow(), getGainDb(), getQ(), omega };
}

BiquadPeakEQCoeffs::Design BiquadPeakEQCoeffs::designFrom (const DesignInputs& in) noexcept
{
    Design d { in.type, 1.0, in.q, BiquadCoefficients(), in.omega };

    switch (d.type)
    {
        case BandTypeParameter::peak:
            d.amplitude = std::pow (10.0, in.gainDb / 40.0);
            break;

        case BandTypeParameter::lowShelf:
        case BandTypeParameter::highShelf:
            d.amplitude = std::pow (10.0, in.gainDb / 40.0);
            // From here d.q holds the shelf factor, not a Q. The Q is held first because
            // shelfFactor divides by the slope, which equals the Q up to 1.
            d.q = shelfFactor (d.amplitude, shelfSlope (heldQ (d.q)));
            break;

        case BandTypeParameter::gain:
            // The plain gain applies this factor directly, hence 20; a peak reaches the square of
            // its amplitude at its centre, hence 40 above.
            d.amplitude = std::pow (10.0, in.gainDb / 20.0);
            break;

        default:
            break;
    }

    if (d.type >= 0 && d.type <= 7)
        d.section = designSection (d.type, d.amplitude, in.omega, d.q);

    return d;
}

BiquadPeakEQCoeffs::Design BiquadPeakEQCoeffs::computeDesign() noexcept
{
    return designFrom (readDesignInputs (frequency.getAngularFrequency()));
}

BiquadPeakEQCoeffs::Design BiquadPeakEQCoeffs::computeDesign (DesignMemo& memo) noexcept
{
    return designWithMemo (readDesignInputs (frequency.getAngularFrequency()), memo);
}

BiquadPeakEQCoeffs::Design BiquadPeakEQCoeffs::computeDesignAt (double fs, DesignMemo& memo) noexcept
{
    return designWithMemo (readDesignInputs (frequency.getAngularFrequencyAt (fs)), memo);
}

BiquadPeakEQCoeffs::Design BiquadPeakEQCoeffs::computeDesignAt (double fs) noexcept
{
    return designFrom (readDesignInputs (frequency.getAngularFrequencyAt (fs)));
}

BiquadPeakEQCoeffs::Design BiquadPeakEQCoeffs::designWithMemo (const DesignInputs& in, DesignMemo& memo) noexcept
{
    const auto& last = memo.inputs;

    // Compared as bits: a NaN input equals itself, and -0 is not taken for +0.
    const auto same = [] (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; };

    // valid is tested first: a fresh memo holds zeros, which could equal real inputs although
    // nothing was designed from them.
    if (! memo.valid || in.type != last.type || ! same (in.gainDb, last.gainDb) || ! same (in.q, last.q) || ! same (in.omega, last.omega))
    {
        memo.inputs = in;
        memo.design = designFrom (in);
        memo.valid = true;
    }

    return memo.design;
}

bool BiquadPeakEQCoeffs::designFromValues() noexcept
{
    // Stored only when something differs (a recalculation that changes nothing writes
    // nothing).
    auto d = computeDesign();

    // The other types keep the section and A they had.
    if (d.type < 0 || d.type > 7)
    {
        // Taking over the stored values makes the comparison below find them unchanged; the type
        // and the Q still follow the parameters.
        d.amplitude = A;
        d.section = coefficients;
    }

    const auto& c = d.section;
    const bool changed = d.type != getCachedType() || d.q != qField || d.amplitude != A || c.a1 != coefficients.a1
                      || c.a2 != coefficients.a2 || c.b0 != coefficients.b0 || c.b1 != coefficients.b1
                      || c.b2 != coefficients.b2;

    // Field by field: a type without a section of its own leaves the section and A
    // untouched, so a thread reading them meanwhile reads what no one writes.
    if (changed)
    {
        // The relaxed store publishes the type alone: a thread that sees the new type must not
        // conclude that the coefficients are written too.
        cachedType.store (d.type, std::memory_order_relaxed);

        if (d.q != qField)
            qField = d.q;

        if (d.amplitude != A)
            A = d.amplitude;

        if (std::memcmp (&c, &coefficients, sizeof (c)) != 0)
            coefficients = c;
    }

    return changed;
}

BiquadCoefficients BiquadPeakEQCoeffs::designSection (int sectionType, double a, double w, double q)
{
    return designSectionAtAngle (sectionType, a, std::sin (w), std::cos (w), q);
}

BiquadCoefficients designSectionAtAngle (int sectionType, double a, double sinW, double cosW, double q)
{
    BiquadCoefficients c;

    if (sectionType == BandTypeParameter::gain)
    {
        c.b0 = a;
        return c;
    }

    if (sectionType == BandTypeParameter::lowShelf || sectionType == BandTypeParameter::highShelf)
    {
        // q is the shelf factor k here: beta = 2 sqrt (A) alpha of the cookbook shelf.
        const double beta = sinW * q;
        // s flips the sign of the terms in which the low and the high shelf differ. With a = 1
        // both come out flat, as numerator and denominator coefficients are equal.
        const double s = sectionType == BandTypeParameter::lowShelf ? 1.0 : -1.0;
        const double ap1 = a + 1.0, am1 = a - 1.0;
        const double inv = 1.0 / (ap1 + s * am1 * cosW + beta);
        c.a1 = -2.0 * s * (am1 + s * ap1 * cosW) * inv;
        c.a2 = (ap1 + s * am1 * cosW - beta) * inv;
        c.b0 = a * (ap1 - s * am1 * cosW + beta) * inv;
        c.b1 = 2.0 * s * a * (am1 - s * ap1 * cosW) * inv;
        c.b2 = a * (ap1 - s * am1 * cosW - beta) * inv;
        return c;
    }

    if (sectionType == BandTypeParameter::peak)
    {
        // The gain at the centre is alphaTimesA / alphaOverA = a * a, so a = 1.995 gives about
        // 3.98, or 12 dB.
        const double alphaOverA = sinW / (2.0 * a * heldQ (q));
        const double alphaTimesA = a * a * alphaOverA;
        const double inv = 1.0 / (1.0 + alphaOverA);
        c.a1 = -2.0 * cosW * inv;
        c.a2 = (1.0 - alphaOverA) * inv;
        c.b0 = (1.0 + alphaTimesA) * inv;
        c.b1 = c.a1;
        c.b2 = (1.0 - alphaTimesA) * inv;
        return c;
    }

    // Relies on the four remaining types being numbered without a gap from bandPass to notch, so
    // that the default branch below means the notch alone.
    if (sectionType < BandTypeParameter::bandPass || sectionType > BandTypeParameter::notch)
        return c;

    const double alpha = sinW / (2.0 * heldQ (q));
    const double inv = 1.0 / (1.0 + alpha);
    c.a1 = -2.0 * cosW * inv;
    c.a2 = (1.0 - alpha) * inv;

    switch (sectionType)
    {
        case BandTypeParameter::bandPass:
            c.b0 = alpha * inv;
            c.b1 = 0.0;
            c.b2 = -c.b0;
            break;

        case BandTypeParameter::lowPass:
            // Numerator and denominator add up to the same sum, so the gain at 0 Hz is 1. With w =
            // pi / 2 and q = 0.5, inv is 0.5 and the numerator is 0.25, 0.5, 0.25.
            c.b0 = 0.5 * (1.0 - cosW) * inv;
            c.b1 = 2.0 * c.b0;
            c.b2 = c.b0;
            break;

        case BandTypeParameter::highPass:
            c.b0 = 0.5 * (1.0 + cosW) * inv;
            c.b1 = -2.0 * c.b0;
            c.b2 = c.b0;
            break;

        default: // notch
            c.b0 = inv;
            c.b1 = c.a1;
            c.b2 = inv;
            break;
    }

    return c;
}

//==============================================================================
double BiquadPeakEQCoeffs::getMagnitudeAt (double hz)
{
    return magnitudeOf (coefficients, hz / sampleRate);
}

double BiquadPeakEQCoeffs::magnitudeOf (const BiquadCoefficients& c, double normalisedFrequency) noexcept
{
    // |b0 + b1 z^-1 + b2 z^-2|^2 on the unit circle, written with phi = sin^2 (w / 2)
    // instead of cos w and cos 2w: the same value, but without the cancellation of
    // terms near 1 that costs the cosine form its precision at low frequencies and
    // near a section's poles and zeros.
    const double s = std::sin (juce::MathConstants<double>::pi * normalisedFrequency);
    const double phi = s * s;

    const auto squared = [phi] (double c0, double c1, double c2) {
        const double sum = c0 + c1 + c2;
        // At phi = 0 (0 Hz) this leaves sum * sum; at phi = 1 (half the rate) it reduces to the
        // square of c0 - c1 + c2.
        return sum * sum - 4.0 * phi * (c0 * c1 + c1 * c2 + 4.0 * c0 * c2) + 16.0 * c0 * c2 * phi * phi;
    };

    const double numerator = squared (c.b0, c.b1, c.b2);
    // The leading 1 is the normalised a0. The floor applied to this below keeps a pole on the unit
    // circle from dividing by zero.
    const double denominator = squared (1.0, c.a1, c.a2);

    // Rounding can leave a notch's numerator slightly below 0 at its centre.
    return std::sqrt (juce::jmax (numerator, 0.0) / juce::jmax (denominator, std::numeric_limits<double>::min()));
}
