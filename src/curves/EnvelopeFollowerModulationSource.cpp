/*
 * Turns stereo audio into a control signal: each frame is reduced to one magnitude, smoothed by a
 * one-pole detector that rises and falls at different speeds, then scaled by the gain into the
 * mono buffer. Two sets of coefficients exist. The atomic pair is what the getters show, while
 * process keeps its own set in inUse, so a parameter or rate change reaches the audio at the next
 * block without touching the level.
 */
#include "curves/EnvelopeFollowerModulationSource.h"

EnvelopeFollowerModulationSource::EnvelopeFollowerModulationSource()
{
    SimpleNamableObject::setName ("follower", false);
    setPolyFlag (false);

    attack.setIconName ("attack");
    release.setIconName ("release");

    // Help keys of their own: the band's gain, attack and release mean other things.
    attack.setLabel ("FollowerAttack");
    release.setLabel ("FollowerRelease");
    gain.setLabel ("FollowerGain");
    channel.setLabel ("FollowerChannel");
    attack.setRecalculator (this);
    release.setRecalculator (this);
    // With the rate still 0 both coefficients come out as 1.
    recalculate (nullptr);
}

EnvelopeFollowerModulationSource::~EnvelopeFollowerModulationSource()
{
    // Off the signal path before any of it is torn down (see ~LFO).
    unwireAllConnections();
    // Weak references to this source turn null here, while its members still exist.
    masterReference.clear();
}

double EnvelopeFollowerModulationSource::coefficientFor (double t, double fs)
{
    // At 48000 Hz, t = 0.01 gives 4.8 samples and a coefficient of about 0.188; t = 0.2 gives 1920
    // samples and about 0.00052. The tiny term keeps the division finite when t or fs is 0.
    return 1.0 - std::exp (-1.0 / (fs * t * t + 1e-20));
}

void EnvelopeFollowerModulationSource::recalculate (Parameter*)
{
    attackCoefficient = coefficientFor (attack.getValue(), sampleRate.load());
    releaseCoefficient = coefficientFor (release.getValue(), sampleRate.load());
}

void EnvelopeFollowerModulationSource::prepareToPlay (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate;
    ModulationSource::prepareToPlay (newSampleRate, blockSize);
    recalculate (nullptr);
    reset();
}

void EnvelopeFollowerModulationSource::followProcessingRate (double newSampleRate)
{
    // Must be stored before recalculate, which reads it.
    sampleRate = newSampleRate;
    recalculate (nullptr);
}

ModulationConnection* EnvelopeFollowerModulationSource::createConnection (ModulationTarget* target, int targetIndex)
{
    auto* c = new ModulationConnection (this, target);
    c->setTargetIndex (targetIndex);
    return c;
}

juce::Component* EnvelopeFollowerModulationSource::createComponent()
{
    if (auto* row = SourceEditorHooks<EnvelopeFollowerModulationSource>::row().make (*this))
        return row;

    return ModulationSource::createComponent();
}

void EnvelopeFollowerModulationSource::process (const double* left, const double* right, int n) noexcept
{
    // Frames beyond the prepared buffer are neither followed nor written.
    const int count = juce::jmin (n, buffer.size);

    if (buffer.data == nullptr || count <= 0)
        return;

    // The coefficients at the rate the blocks run, computed again only where the
    // attack, the release or the rate moved.
    const double rate = blockRate > 0.0 ? blockRate : sampleRate.load (std::memory_order_relaxed);
    const double attackNow = attack.getValue(), releaseNow = release.getValue();

    // The -1 values inUse starts with lie outside both parameters' ranges, so the first block
    // always computes.
    if (attackNow != inUse.attack || releaseNow != inUse.release || rate != inUse.rate)
        inUse = { attackNow, releaseNow, rate, coefficientFor (attackNow, rate), coefficientFor (releaseNow, rate) };

    const double up = inUse.up, down = inUse.down;
    const double outputGain = gain.getLinearGain();
    const int which = Parameter::roundHalfToEven (channel.getValue());

    for (int i = 0; i < count; ++i)
    {
        const double l = left != nullptr ? left[i] : 0.0;
        const double r = right != nullptr ? right[i] : 0.0;
        double x;

        switch (which)
        {
            case TargetChannelParameter::left:  x = std::abs (l); break;
            case TargetChannelParameter::right: x = std::abs (r); break;
            case TargetChannelParameter::mid:   x = std::abs (0.5 * (l + r)); break;
            case TargetChannelParameter::side:  x = std::abs (0.5 * (l - r)); break;
            default:                            x = juce::jmax (std::abs (l), std::abs (r)); break;
        }

        if (! std::isfinite (x))
            x = 0.0; // a bad sample never sticks in the detector

        // From 0 with x held at 1 and up at 0.188, the level goes 0.188, then about 0.341.
        // Coefficients between 0 and 1 keep it from overshooting x or turning negative.
        level += (x > level ? up : down) * (x - level);

        // Ends a long decay at exact zero before it reaches denormal numbers, which can be slow to
        // compute.
        if (level < 1.0e-30)
            level = 0.0;

        // The gain stays outside the detector, so changing it never alters the level carried to
        // the next frame.
        buffer.data[i] = level * outputGain;
    }
}

void EnvelopeFollowerModulationSource::toXml (juce::XmlElement& element, int flags)
{
    gain.addToParametersXml (element, flags, {});
    attack.addToParametersXml (element, flags, {});
    release.addToParametersXml (element, flags, {});
    ModulationSource::toXml (element, flags);
}

void EnvelopeFollowerModulationSource::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    // No recalculation is needed here for the audio: process compares the loaded attack and
    // release with those in use.
    gain.loadFromParametersXml (element, flags, history, {});
    attack.loadFromParametersXml (element, flags, history, {});
    release.loadFromParametersXml (element, flags, history, {});
    ModulationSource::fromXml (element, flags, history);
}
