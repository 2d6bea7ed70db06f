#include "dsp/StripComp.h"

#include "dsp/RecursiveState.h"
#include "params/DeZipper.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double designRate = 88200.0;
constexpr double fallbackRate = 44100.0;

/** ln (1 / 120): a 12 dB step is within 0.1 dB once the remainder is 1/120 of it. */
const double settledLog = std::log (1.0 / 120.0);
} // namespace

StripComp::StripComp()
{
    attack.setIconName ("attack");
    release.setIconName ("release");
    threshold.setIconName ("threshold");
    attack.setTextConverter (this);
    release.setTextConverter (this);
}

StripComp::~StripComp()
{
    attack.setTextConverter (nullptr);
    release.setTextConverter (nullptr);
}

void StripComp::setSampleRate (double fs)
{
    sampleRate.store (std::isfinite (fs) && fs > 0.0 ? fs : 0.0, std::memory_order_relaxed);
    envelope = 0.0;
}

double StripComp::rateOrDefault (double fs) const
{
    if (fs > 0.0 && std::isfinite (fs))
        return fs;

    const double stored = getSampleRate();
    return stored > 0.0 ? stored : fallbackRate;
}

//==============================================================================
double StripComp::attackLog88() const
{
    // k88 = 1 + (cb - 1) s + (ca - 1) (1 - s), ca = (0.99 a)^0.007, cb = (0.6 a)^0.0001,
    // s = sqrt (a); written with expm1 / log1p so that k88 near 1 keeps its digits.
    const double a = juce::jlimit (0.0, 1.0, std::isnan (attack.getValue()) ? 0.0 : attack.getValue());
    const double caMinusOne = std::expm1 (0.007 * std::log (0.99 * a));
    const double cbMinusOne = std::expm1 (0.0001 * std::log (0.6 * a));
    const double s = std::sqrt (a);
    return std::log1p (cbMinusOne * s + caMinusOne * (1.0 - s));
}

double StripComp::releaseLog88() const
{
    // k88 = (0.95 r + 0.001)^0.0001
    const double r = juce::jlimit (0.0, 1.0, std::isnan (release.getValue()) ? 0.0 : release.getValue());
    return 0.0001 * std::log (0.95 * r + 0.001);
}

double StripComp::logCoefficientAt (double log88, double fs)
{
    const double lk = log88 * (designRate / fs);

    if (std::isnan (lk))
        return -std::numeric_limits<double>::infinity(); // k = 0

    static const double logMaximum = std::log (DeZipper::maximumCoefficient());
    return std::min (lk, logMaximum);
}

double StripComp::coefficientAt (double log88, double fs)
{
    return std::exp (logCoefficientAt (log88, fs));
}

double StripComp::getAttackCoefficient (double fs) const
{
    return coefficientAt (attackLog88(), rateOrDefault (fs));
}

double StripComp::getReleaseCoefficient (double fs) const
{
    return coefficientAt (releaseLog88(), rateOrDefault (fs));
}

double StripComp::settlingFrames (double logCoefficient)
{
    // y(n) = 12 (1 - k^n) >= 11.9  <=>  n ln k <= ln (1/120); k = 0 settles in one frame.
    if (std::isnan (logCoefficient) || logCoefficient >= 0.0)
        return std::numeric_limits<double>::infinity();

    return std::max (1.0, std::ceil (settledLog / logCoefficient));
}

//==============================================================================
void StripComp::detectLevel (const SSE2Buffer& in, SSE2Buffer& out) noexcept
{
    const double fs = rateOrDefault (0.0);
    const double kAttack = coefficientAt (attackLog88(), fs);
    const double kRelease = coefficientAt (releaseLog88(), fs);
    const double gain = threshold.getLinearGain();
    const double inverseThreshold = gain > 0.0 ? 1.0 / gain : 1.0;

    const int n = std::min (in.size, out.size);
    double e = envelope;

    for (int i = 0; i < n; ++i)
    {
        const StereoFrame x = in.frames[i];
        const double p = std::max (std::abs (frame::left (x)), std::abs (frame::right (x))) * inverseThreshold;

        // Below the threshold the excess is 0 dB; only louder frames need the logarithm.
        // Non-finite samples count as no excess, so they never poison the envelope.
        const double level = p > 1.0 && p <= std::numeric_limits<double>::max() ? 20.0 * std::log10 (p) : 0.0;
        const double k = level <= e ? kRelease : kAttack;
        e = level + k * (e - level);
        out.frames[i] = frame::splat (e);
    }

    recursivestate::recover (&e, 1);
    envelope = e;
}

//==============================================================================
juce::String StripComp::valueToText (Parameter* parameter)
{
    double log88;

    if (parameter == &attack)
        log88 = attackLog88();
    else if (parameter == &release)
        log88 = releaseLog88();
    else
        return {};

    auto text = static_cast<PercentageParameter*> (parameter)->PercentageParameter::valueToText (parameter);
    const double fs = getSampleRate();

    if (fs <= 0.0)
        return text;

    const double frames = settlingFrames (logCoefficientAt (log88, fs));
    return text + " (" + juce::String (frames / fs * 1000.0, 2) + "ms)";
}

juce::String StripComp::nameToText (Parameter* parameter)
{
    return parameter != nullptr ? parameter->getHostName() : juce::String();
}
