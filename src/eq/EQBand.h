#pragma once

#include "dsp/BiquadPeakEQCoeffs.h"
#include "plugin/MultiFXChainElement.h"

#include <atomic>
#include <functional>

/** The coefficients of one section handed from the thread that designs them to the
    audio thread without a lock: the writer bumps a sequence number around its
    stores, the reader takes a copy and keeps it only when no write overlapped. */
class PublishedBiquadCoefficients
{
public:
    /** Stores a new section (writer side, any thread but the audio thread). */
    void publish (const BiquadCoefficients& c) noexcept;

    /** Copies the latest section into out; false (out untouched) while a write is in
        progress, so the caller keeps the section it used before. Never waits. */
    bool read (BiquadCoefficients& out) const noexcept;

private:
    std::atomic<unsigned> sequence { 0 };
    std::atomic<double> a1 { 0.0 }, a2 { 0.0 }, b0 { 1.0 }, b1 { 0.0 }, b2 { 0.0 };
};

/** One parametric band as an effect element: a direct-form-I biquad on both lanes
    (state frames x1, x2, y1, y2) on its channel target; "left"/"right" pass the other
    lane bit for bit, "mid"/"side" filter L + R or R - L and rebuild the pair. The audio
    thread takes the coefficients once per block from a lock-free hand-over that every
    recalculation refreshes. */
class EQBand : public MultiFXChainElement,
               public BiquadPeakEQCoeffs
{
public:
    EQBand();
    ~EQBand() override;

    //==============================================================================
    /** Gives the coefficient design the host rate, then prepares the element, which
        sizes and clears the filter state and announces the processing rate. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    /** The design follows the rate the effect runs at (host rate x oversampling). */
    void processingRateChanged (double processingRate) override;

    /** Filters the block in place on the channel target; state holds x1, x2, y1, y2. */
    void process (SSE2Buffer& pairs, StereoFrame* state) override;

    //==============================================================================
    /** The width's Q; for a peak band narrowed by the gain:
        Q x (1 + |gain dB| x gainQinteraction / 24). */
    virtual double getEffectiveQ();

    /** The gain in dB of the normalised gain value 1. */
    virtual double getMaxGainDb() { return 15.0; }
    virtual bool isShownInView() { return true; }

    /** Whether the band's mute/solo set lets it be heard. */
    virtual bool isAudible() { return MuteSoloItem::isAudible(); }

    /** Stores the whole-number channel, then redesigns the section and hands it to
        the audio thread. */
    void recalculate (Parameter* changed) override;

    /** recalculate's design without the parameters' icons, on the thread that changes
        the model (the section goes out to the audio thread through the published
        coefficients). Answers whether the section changed. */
    bool designAndPublish() noexcept;

    double getMinFrequency() override { return minFrequency; }
    double getMaxFrequency() override { return maxFrequency; }
    double getMaxGain() override { return getMaxGainDb(); }
    double getQ() override { return getEffectiveQ(); }

    /** Sets the gain parameter (no undo, notifying) unless it holds that value. */
    void setGain (double value);

    using MultiFXChainElement::getSampleRate;

    //==============================================================================
    /** A frame as a target's filter sees it: for "mid" and "side" the lanes become
        L + R and R - L (unscaled). */
    static StereoFrame encodeForTarget (int target, StereoFrame x) noexcept;

    /** The output from the filtered y and the input x: the target's lane of y, the other
        of x; "mid"/"side" rebuild left and right from the filtered and the unfiltered
        part; unknown targets take y. */
    static StereoFrame decodeForTarget (int target, StereoFrame y, StereoFrame x) noexcept;

    /** Whether a section passes every signal unchanged: numerator equal to the
        denominator (b1 = a1, b2 = a2, b0 = 1 to rounding), as a peak or shelf at
        0 dB is designed. */
    static bool isIdentity (const BiquadCoefficients& c) noexcept;

    //==============================================================================
    TargetChannelParameter channel;
    PercentageParameter gainQInteraction { "gainQinteraction", 0.0, 0.0, 2.0 };
    SteppedParameter passes { "passes", 1, 8, 1, false };

protected:
    double minFrequency = 20.0;
    double maxFrequency = 20000.0;

private:
    PublishedBiquadCoefficients published;
    BiquadCoefficients running; // audio thread: the section of the last block

    JUCE_DECLARE_WEAK_REFERENCEABLE (EQBand)
    JUCE_DECLARE_NON_COPYABLE (EQBand)
};

/** A band biquad's history and the design values its glide is at (with the glide's
    one-pole coefficient); the owner runs filter and glide. */
struct BandBiquadState
{
    StereoFrame* x0 = nullptr;
    StereoFrame* x1 = nullptr;
    StereoFrame* x2 = nullptr;
    StereoFrame* y0 = nullptr;
    StereoFrame* y1 = nullptr;
    StereoFrame* y2 = nullptr;
    double currentA = 1.0;
    double currentOmega = 0.0;
    double currentQ = 1.0;
    SSE2Buffer history;
    double smoothing = 1.0;
    double smoothingComplement = 0.0;
    EQBand* band = nullptr;

    static constexpr int historyFrames = 8;

    /** Makes the record (once, right after it is allocated): 8 cleared history frames
        with x0 .. y2 on frames 0 .. 5, and, with a band, the band's design values. */
    void bind (EQBand* boundBand);

    /** With a band: clears the history and takes the band's stored design values
        again. The thread that changes the model (the stored design is its own). */
    void reset();

    /** Clears the history and sets the design values at a, omega and q: the blocks',
        which start again from a design of their own. No allocation. */
    void restartAt (double a, double omega, double q) noexcept;

    /** Frees the history (before the record goes); the record is unbound after it. */
    void release();

private:
    void copyDesignValues();
};

/** The factory of plain EQ bands: type name "eq", product and factory name "EQBand",
    icon "eq". A band made without XML (a new band rather than a loaded one) opens
    the band-type menu so that the user picks its type at once. */
class EQbandFactory : public MultiFXChainElementFactory
{
public:
    juce::String getName() override { return getProductName(); }
    juce::String getTypeName() override { return "eq"; }
    virtual juce::String getProductName() { return "EQBand"; }
    juce::String getIconName() override { return "eq"; }

    XmlAbleFactoryProduct* createInstance (const juce::XmlElement* element) override;

    /** Opens a new band's type menu; the editor or a test may replace it (null restores
        the default, which gives the chosen type to the band if it still exists). */
    using TypeMenuOpener = std::function<void (EQBand&)>;
    static void setTypeMenuOpener (TypeMenuOpener opener);

    /** Opens the type menu of a new band as createInstance does (the opener set with
        setTypeMenuOpener, else the band-type menu); for factories of other bands. */
    static void openTypeMenu (EQBand& band);
};
