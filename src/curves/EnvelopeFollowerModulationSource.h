#pragma once

#include "curves/SourceEditorHooks.h"
#include "params/ModulationList.h"

/** A modulation source that follows the level of an audio signal: a peak detector
    with one-pole attack and release (time constants fs·t² samples, so a value is the
    square root of its time constant in seconds) and a gain, written into the mono
    buffer. The channel choice picks what is followed. */
class EnvelopeFollowerModulationSource : public ModulationSource,
                                         public ParamaterRecalculator
{
public:
    VEXO_XMLABLE (EnvelopeFollowerModulationSource)

    EnvelopeFollowerModulationSource();
    ~EnvelopeFollowerModulationSource() override;

    juce::String getIconName() override { return "envelopefollower"; }

    /** Buffers like every source, the detector's rate and its coefficients. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    /** The rate and coefficients the follower shows for a new processing rate while
        blocks run it: its buffer and the level it follows are left as the blocks run
        them (they take the rate themselves, followBlockRate). */
    void followProcessingRate (double sampleRate);

    /** Audio thread, before a block at the processing rate fs: the detector follows at
        fs from here on, from the level it holds, with the same attack and release in
        seconds. Until it is told a rate, it follows at the one it was prepared at. */
    void followBlockRate (double fs) noexcept { blockRate = fs > 0.0 ? fs : blockRate; }

    ModulationConnection* createConnection (ModulationTarget* target, int targetIndex) override;
    ModulationSourceRenderer* createRenderer() override { return nullptr; }

    juce::Component* createEditor() override { return SourceEditorHooks<EnvelopeFollowerModulationSource>::editor().make (*this); }
    juce::Component* createComponent() override;

    /** Follows n stereo samples (either channel may be null for silence) and writes n
        values from index 0 of the mono buffer, up to its prepared size, with the attack
        and release as they stand at the rate the blocks run. Audio thread; no
        allocation. */
    void process (const double* left, const double* right, int n) noexcept;

    /** Forgets the followed level. */
    void reset() noexcept { level = 0.0; }

    void recalculate (Parameter* parameter) override;

    /** "parameter" children gain, attack and release, then the source's attributes. */
    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    PercentageParameter& getAttackParameter() { return attack; }
    PercentageParameter& getReleaseParameter() { return release; }
    DBParameter& getGainParameter() { return gain; }
    TargetChannelParameter& getChannelParameter() { return channel; }

    double getAttackCoefficient() const { return attackCoefficient.load(); }
    double getReleaseCoefficient() const { return releaseCoefficient.load(); }
    double getSampleRate() const { return sampleRate.load (std::memory_order_relaxed); }

    /** 1 − exp(−1 / (fs·t² + 1e-20)): 1 for t = 0 or before prepare. */
    static double coefficientFor (double t, double sampleRate);

private:
    PercentageParameter attack { "attack", 0.01, 0.0, 1.0 };
    PercentageParameter release { "release", 0.2, 0.0, 3.0 };
    DBParameter gain { "gain", -48.0, 48.0, 0.0 };
    TargetChannelParameter channel;
    std::atomic<double> attackCoefficient { 1.0 }, releaseCoefficient { 1.0 };
    std::atomic<double> sampleRate { 0.0 }; // prepared, or followed from the processing rate

    /** The audio thread's: the level followed, the rate the blocks run (0: the prepared
        one) and the coefficients in use with what they were computed from. */
    double level = 0.0;
    double blockRate = 0.0;

    struct Coefficients
    {
        double attack = -1.0, release = -1.0, rate = -1.0; // computed from
        double up = 1.0, down = 1.0;
    };

    Coefficients inUse;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EnvelopeFollowerModulationSource)
};
