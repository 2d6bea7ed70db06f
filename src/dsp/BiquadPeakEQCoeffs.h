#pragma once

#include "dsp/BandParameters.h"
#include "dsp/StereoBiquad.h"

#include <atomic>

/** 20 log10 (x), or -1000 for x below 9e-51 (silence, a notch at its centre). */
double gainToDecibels (double x);

/** The design half of an equaliser band: owns type, gain, frequency and width and
    turns them into one normalised second-order section (peak, shelves, band pass,
    passes, notch, plain gain), recomputed at once on the thread that changes the model,
    at each change or new rate. It takes no lock: the stored design is that thread's, and
    a band's blocks design what they filter from the values themselves (computeDesignAt).
    Subclasses supply bounds, gain scales and Qs through the virtual queries. */
class BiquadPeakEQCoeffs : public ParamaterRecalculator,
                           public virtual SimpleNamableObject,
                           public ParameterInteractionListener
{
public:
    explicit BiquadPeakEQCoeffs (int initialType = 0);
    ~BiquadPeakEQCoeffs() override;

    /** Recomputes A, the Q field and the coefficients from the parameters (the
        argument is not used). Types outside 0 .. 7 leave them as they were. */
    void recalculate (Parameter* changed) override;

    /** A section and the values it was designed from (omega: its angular frequency). */
    struct Design
    {
        int type;
        double amplitude, q;
        BiquadCoefficients section;
        double omega = 0.0;
    };

    /** The design of the parameters' values as they stand at the model's rate, stored
        nowhere: wait-free, for any thread, reading the parameters alone (types outside
        0 .. 7 give the unity section). */
    Design computeDesign() noexcept;

    /** What a design is made from, as the parameters stand: atomics and arithmetic,
        none of the design's powers and sines. */
    struct DesignInputs
    {
        int type;
        double gainDb, q, omega;
    };

    /** The last design a thread made and what it was made from. */
    struct DesignMemo
    {
        DesignInputs inputs {};
        Design design {};
        bool valid = false;
    };

    /** computeDesign for a thread that designs again and again: while the inputs are
        the same to the bit, the memo's design again (the memo is the thread's own). */
    Design computeDesign (DesignMemo& memo) noexcept;

    /** computeDesign (memo) at the processing rate fs rather than the model's: the
        blocks', which design at the rate they run at (arithmetic on atomics alone: the
        stored design and the rates the model keeps are not read). */
    Design computeDesignAt (double fs, DesignMemo& memo) noexcept;

    /** The same without a memo. Any thread. */
    Design computeDesignAt (double fs) noexcept;

    /** The design part of recalculate (A, the Q field, the coefficients) without
        touching the parameters' icons: computeDesign, stored when it differs. Answers
        whether it did. The thread that changes the model alone: the stored design is
        its own (the blocks never write it, nor read it). */
    bool designFromValues() noexcept;

    /** The linear magnitude of the current section at hz. */
    virtual double getMagnitudeAt (double hz);

    /** The linear magnitude of a section at a frequency given as a share of the rate,
        without the cancellation the cosine form suffers near 0 and near poles and zeros.
        Any thread. */
    static double magnitudeOf (const BiquadCoefficients& section, double normalisedFrequency) noexcept;

    /** The gain value times getMaxGain. */
    virtual double getGainDb();

    /** 10^(dB / 40). */
    virtual double getA();

    virtual double getMinFrequency() { return 20.0; }
    virtual double getMaxFrequency() { return 20000.0; }

    /** Gives the frequency, gain and width parameters the icons of the cached type. */
    virtual void updateParameterIcons();

    virtual double getMaxGain() { return 15.0; }

    /** The Q the design uses: the width's Q. */
    virtual double getQ();

    /** What the gain control does to the sound of a type: a boost or cut in dB, the Q,
        or nothing at all. */
    enum class GainRole
    {
        level,
        q,
        none
    };

    /** The gain's role for the type as it stands: a level for the peak, the shelves and
        the plain gain; the other sections here take no gain. */
    virtual GainRole getGainRole();

    /** The Q a gain value would set where the gain's role is the Q. */
    virtual double getQForGainValue (double) { return getQ(); }

    /** A control of the gain or the width was pressed: starts the gesture there. */
    void parameterMouseDown (Parameter* p, const juce::MouseEvent& event) override;

    void setName (const juce::String& newName, bool force) override;
    using SimpleNamableObject::setName;

    /** Gives the designer and its frequency parameter a processing rate and
        recalculates; rates that are not positive finite numbers are ignored. The thread
        that changes the model: the rate is the stored design's. */
    void setSampleRate (double fs);
    double getSampleRate() const noexcept { return sampleRate; }

    /** Sets the type parameter (one undo step with a history) unless it is the cached
        type already. */
    void setType (int newType, VexoHistory* history);

    /** The type of the last recalculation. */
    int getCachedType() const noexcept { return cachedType.load (std::memory_order_relaxed); }

    /** The type parameter's value as it stands: for any thread (the cached type is the
        thread's that changes the model). */
    int getTypeNow() const noexcept { return Parameter::roundHalfToEven (static_cast<float> (type.getValue())); }

    /** The amplitude factor of the last recalculation: 10^(dB/40) for the peak and the
        shelves, the linear gain for the gain type. */
    double getAmplitude() const noexcept { return A; }

    /** The Q of the last recalculation; after a shelf its factor k. */
    double getQField() const noexcept { return qField; }

    const BiquadCoefficients& getCoefficients() const noexcept { return coefficients; }

    //==============================================================================
    /** The shelf slope S of a Q: Q itself up to 1, above it 1 + 0.1 sqrt (0.01 Q), so
        that S stays within (1, 1.1] for Q up to 100. */
    static double shelfSlope (double q);

    /** The shelf factor k = sqrt ((A^2 + 1) / S - (A - 1)^2), with the radicand held at
        or above a small positive floor: for large gains and slopes it would turn
        negative and the coefficients would not be numbers. */
    static double shelfFactor (double a, double slope);

    /** The smallest radicand of shelfFactor. */
    static constexpr double minimumShelfRadicand = 1.0e-4;

    /** The section of a type (0 .. 7; others give unity) from amplitude A (the linear
        gain for type 7), angular frequency w and Q (for the shelves the factor k); a
        band's glide redesigns with it from glided values. */
    static BiquadCoefficients designSection (int type, double a, double w, double q);

    /** Where parameter descriptions come from: the translation service registers its
        lookup (category, index) here when it starts. */
    static void setDescriptionLookup (std::function<juce::String (const juce::String&, int)> lookup);

    //==============================================================================
    BandTypeParameter type { this };
    BiquadGainParameter gain { this };
    BiquadFrequencyParameter frequency { this };
    BiquadWidthParameter width { this };
    PercentageParameter mix { "mix", 1.0, 0.0, 1.0 };

private:
    DesignInputs readDesignInputs (double omega) noexcept;
    static Design designFrom (const DesignInputs& in) noexcept;
    static Design designWithMemo (const DesignInputs& in, DesignMemo& memo) noexcept;

    // The stored design: written by the thread that changes the model alone (the type
    // is read by the blocks too, whether a build is due).
    std::atomic<int> cachedType;
    double sampleRate = 1000.0;
    double A = 1.0;
    double qField = 1.0;
    BiquadCoefficients coefficients;

    JUCE_DECLARE_NON_COPYABLE (BiquadPeakEQCoeffs)
};
