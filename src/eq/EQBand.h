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

/** One parametric band as an effect element: the element frame around the band's
    coefficient design, with a channel target, a gain-Q interaction for peak bands,
    the band's frequency range and gain scale, and a direct-form-I biquad on both
    lanes as its effect.

    Channel targets ("chan"): "all" filters both lanes; "left" or "right" filters one
    lane and passes the other bit for bit; "mid" and "side" filter the sum L + R or
    the difference R - L and rebuild left and right from the filtered part and the
    untouched other part.

    The filter state is the element's four state frames: x1, x2, y1, y2. The audio
    thread takes the coefficients once per block from a lock-free hand-over that
    every recalculation refreshes. */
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

    /** recalculate's design without the parameters' icons: wait-free, for the audio
        thread (the section is handed over under the lock its process holds). Answers
        whether the section changed. */
    bool designAndPublish() noexcept;

    double getMinFrequency() override { return minFrequency; }
    double getMaxFrequency() override { return maxFrequency; }
    double getMaxGain() override { return getMaxGainDb(); }
    double getQ() override { return getEffectiveQ(); }

    /** Sets the gain parameter (no undo, notifying) unless it holds that value. */
    void setGain (double value);

    using MultiFXChainElement::getSampleRate;

    //==============================================================================
    /** A frame as the filter of a channel target sees it: for "mid" and "side" the
        left lane becomes L + R and the right lane R - L (unscaled); other targets
        take the frame as it is. */
    static StereoFrame encodeForTarget (int target, StereoFrame x) noexcept;

    /** The output frame from the filtered frame y and the unfiltered input x: "all"
        (and any unknown target) takes y; "left"/"right" take that lane of y and the
        other lane of x; "mid" and "side" rebuild left and right from the filtered
        sum (or difference) and the input's difference (or sum). */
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

/** The record of a band's biquad whose design values glide towards the band's: the
    six history frames, the amplitude, angular frequency and Q now in use, and the
    one-pole coefficient (with its complement) of the glide, which the owner sets.
    The owner runs the filter and the glide; this record only holds them. */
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

    /** With a band: clears the history and takes the band's design values again. */
    void reset();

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

    /** What opening the type menu of a new band does. By default the band-type menu
        is shown and the chosen type is given to the band if it still exists; the
        editor or a test may put something else in its place (null restores the
        default). */
    using TypeMenuOpener = std::function<void (EQBand&)>;
    static void setTypeMenuOpener (TypeMenuOpener opener);

    /** Opens the type menu of a new band as createInstance does (the opener set with
        setTypeMenuOpener, else the band-type menu); for factories of other bands. */
    static void openTypeMenu (EQBand& band);
};
