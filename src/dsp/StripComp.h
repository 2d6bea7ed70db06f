#pragma once

#include "dsp/SSE2Buffer.h"
#include "params/ParameterKinds.h"

#include <atomic>

/** The level detector of a dynamic band: per frame, the smoothed excess in dB of the
    louder channel over the threshold. Attack and release are one-pole coefficients
    designed at 88200 Hz and raised to 88200 / rate, so times match at every rate. Its
    texts give the time a 12 dB step takes to come within 0.1 dB ("30.00% (433.63ms)").
    detectLevel runs on the audio thread, reading the parameters once per block. */
class StripComp : public ParameterTextConverter
{
public:
    StripComp();
    ~StripComp() override;

    /** Stores the rate and restarts the envelope at 0 dB. A rate that is not a positive
        finite number leaves the rate unset. */
    void setSampleRate (double fs);

    /** The stored rate; 0 while unset. */
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    /** out[i] = the envelope after frame i of in, in dB above the threshold, in both
        lanes; out must hold at least as many frames as in. With the rate unset the
        detector runs at 44100 Hz. Allocates nothing. */
    void detectLevel (const SSE2Buffer& in, SSE2Buffer& out) noexcept;

    /** How a dynamic band turns the envelope e into a crossfade: g = clamp (e slope, 0,
        depth) / depth, then every frame becomes rangeGain ((1 - g) from + g toward),
        from the unfiltered frame toward the filtered one for a boost and the other way
        round for a cut. depth > 0. */
    struct Crossfade
    {
        double slope = 1.0;     // |ratio|
        double depth = 1.0;     // the band's gain magnitude in dB
        double rangeGain = 1.0; // the range as a linear gain
        bool boost = true;
        double attack = -1.0, release = -1.0; // for this block (below 0: the parameters' own)
    };

    /** detectLevel on detector, and frame by frame the crossfade of x (unfiltered, in
        place) with y (filtered) by the envelope after that frame; as many frames as the
        shortest of the three. Returns g after the last frame (lastGain for no frame).
        Allocates nothing. */
    double detectAndCrossfade (const SSE2Buffer& detector, SSE2Buffer& x, const SSE2Buffer& y, const Crossfade& crossfade,
                               double lastGain) noexcept;

    /** A block's coefficients and the threshold's inverse gain (1 for no threshold). */
    struct BlockSettings
    {
        double kAttack, kRelease, inverseThreshold;
    };

    /** The envelope's current value in dB. */
    double getEnvelope() const noexcept { return envelope; }

    /** The coefficients for the current settings at a rate (the rate used when not
        positive: the stored one, else 44100 Hz). */
    double getAttackCoefficient (double fs = 0.0) const;
    double getReleaseCoefficient (double fs = 0.0) const;

    /** Frames a 12 dB step takes, through a one-pole with coefficient k in [0, 1), to
        come within 0.1 dB of its goal: the smallest n >= 1 with k^n <= 1/120, from the
        coefficient's natural logarithm (exact near k = 1). */
    static double settlingFrames (double logCoefficient);

    /** For "attack" and "release": the percentage text, then " (<time>ms)" with the
        settling time in milliseconds with two decimals; the time is left out while
        the rate is unset. Empty for any other parameter. */
    juce::String valueToText (Parameter* parameter, double value) override;
    juce::String nameToText (Parameter* parameter) override;

    PercentageParameter attack { "attack", 0.0, 0.0, 1.0 };
    PercentageParameter release { "release", 0.3, 0.0, 1.0 };
    DBParameter threshold { "threshold", -50.0, 0.0, 0.0 };

private:
    /** ln k at 88200 Hz for a setting (below 0: the parameter's own). */
    double attackLog88 (double value = -1.0) const;
    double releaseLog88 (double value = -1.0) const;

    double rateOrDefault (double fs) const;

    /** The settings for the block about to run, from the parameters now or the
        attack and release given (below 0: the parameters'). */
    BlockSettings blockSettings (double attackValue = -1.0, double releaseValue = -1.0) const;

    /** Keeps the envelope after a block, recovered (finite, no subnormal). */
    void keepEnvelope (double e) noexcept;

    /** ln k = ln k88 x 88200 / fs, with k held to [0, 1); -inf for k = 0. */
    static double logCoefficientAt (double log88, double fs);
    static double coefficientAt (double log88, double fs);

    std::atomic<double> sampleRate { 0.0 };
    double envelope = 0.0;
};
