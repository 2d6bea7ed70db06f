#include "analysis/AnalyzerClient.h"

#include <cfloat>
#include <cmath>

AnalyzerClient::AnalyzerClient (int index) : channelIndex (index)
{
}

AnalyzerClient::~AnalyzerClient()
{
    if (auto* s = settings.get())
        s->removeChangeListener (this);
}

void AnalyzerClient::setSettings (AnalyserSettings* newSettings)
{
    if (auto* s = settings.get())
        s->removeChangeListener (this);

    settings = newSettings;

    if (newSettings != nullptr)
    {
        newSettings->addChangeListener (this);
        changeListenerCallback (newSettings);
    }
}

//==============================================================================
StereoAnalyzerClientChannel::StereoAnalyzerClientChannel (int index, StereoAnalyzerRenderer* r, const juce::String& suffix)
    : AnalyzerClient (index), renderer (r),
      now ([] { return juce::Time::getMillisecondCounterHiRes() * 0.001; })
{
    if (r != nullptr)
        if (auto* s = r->getSettings())
        {
            settings = s;
            s->addChangeListener (this);
        }

    const auto name = getChannelName (index);
    enabled = std::make_unique<OnOffParameter> ("enabled" + name + suffix, false);
    enabled->setIconName ("c_" + name);
    setColour (juce::Colours::white);
}

StereoAnalyzerClientChannel::~StereoAnalyzerClientChannel() = default;

juce::String StereoAnalyzerClientChannel::getChannelName (int index)
{
    static const char* const names[] = { "left", "right", "mid", "side" };
    return juce::isPositiveAndBelow (index, 4) ? juce::String (names[index]) : juce::String();
}

double StereoAnalyzerClientChannel::getPointFrequency (int j, int n, double axisRatio)
{
    const double t = n > 1 ? (double) j / (n - 1) : 0.0;
    return std::pow (axisRatio, t) / axisRatio * 22000.0;
}

void StereoAnalyzerClientChannel::resetPeaks()
{
    std::fill (peakCurve.begin(), peakCurve.end(), -FLT_MAX);
}

void StereoAnalyzerClientChannel::paint (juce::Graphics& g, int width, int height, juce::Colour peakColour)
{
    if (enabled->getValue() == 0.0 || width <= 0 || height <= 0)
        return;

    auto* r = renderer.get();

    if (r == nullptr)
        return;

    const auto& spectrum = r->getSpectrum();

    if (spectrum.getNumChannels() <= getChannelIndex() || spectrum.getNumSamples() == 0)
        return;

    applyRelease (spectrum.getReadPointer (juce::jmax (0, getChannelIndex())), spectrum.getNumSamples(), now());

    if (settings.get() == nullptr || releasedSpectrum.empty())
        return;

    updateCurve (width, height);

    const auto h = (float) height;
    juce::Path fill, peak;

    for (auto* p : { &fill, &peak })
    {
        p->startNewSubPath ((float) width, h);
        p->lineTo (0.0f, h);
    }

    for (int x = 0; x < width; ++x)
    {
        fill.lineTo ((float) x, juce::jlimit (0.0f, h, curvePixels[(size_t) x]));
        peak.lineTo ((float) x, juce::jlimit (0.0f, h, peakPixels[(size_t) x]));
    }

    fill.closeSubPath();

    g.setColour (peakColour.withMultipliedAlpha (0.6f));
    g.strokePath (peak, juce::PathStrokeType (0.5f));
    g.setTiledImageFill (pattern, 0, 0, 0.5f);
    g.fillPath (fill);
}

void StereoAnalyzerClientChannel::applyRelease (const float* spectrum, int numBins, double nowSeconds)
{
    auto* s = settings.get();

    if (s == nullptr || numBins <= 0)
        return;

    if ((int) releasedSpectrum.size() != numBins)
    {
        releasedSpectrum.assign ((size_t) numBins, 0.0f);
        resetPeaks();
        lastReleaseTime = nowSeconds;
    }

    // The settings' release is the decay of one frame at the refresh rate; the decay
    // follows the time that passed, so painting more often does not fall faster.
    const double elapsed = lastReleaseTime < 0.0 ? 0.0 : juce::jmax (0.0, nowSeconds - lastReleaseTime);
    lastReleaseTime = nowSeconds;
    const double frames = elapsed * juce::jmax (1.0, s->refreshRate.getValue());
    const auto r = (float) std::pow (juce::jlimit (0.0, 1.0, s->getRelease()), frames);

    for (int i = 0; i < numBins; ++i)
    {
        const float v = spectrum[i];
        const float held = releasedSpectrum[(size_t) i] * r + v * (1.0f - r);
        releasedSpectrum[(size_t) i] = std::isnan (v) ? held : juce::jmax (held, v);
    }
}

void StereoAnalyzerClientChannel::updateCurve (int n, int height)
{
    auto* s = settings.get();

    if (s == nullptr || n <= 0)
        return;

    if ((int) curve.size() != n)
    {
        curve.assign ((size_t) n, 0.0f);
        peakCurve.assign ((size_t) n, -FLT_MAX);
    }

    const double fs = s->getSampleRate();
    const int numBins = (int) releasedSpectrum.size();

    if (fs > 0.0 && numBins > 1)
    {
        // releasedSpectrum holds bins 0 .. N/2: bin k lies at k x rate / N.
        const int half = numBins - 1;
        const double nyquist = 0.5 * fs;
        binLevels.resize ((size_t) numBins);

        for (int k = 0; k < numBins; ++k)
        {
            const double v = releasedSpectrum[(size_t) k];
            const double level = v > 1.0e-15 ? 20.0 * std::log10 (v) : (double) floorDb;
            binLevels[(size_t) k] = (float) (level + s->getTiltAt (k * nyquist / half));
        }

        const double ratio = s->getFrequencyAxisRatio();
        int lo = 0;

        for (int j = 0; j < n; ++j)
        {
            const double q = getPointFrequency (j, n, ratio) / nyquist;

            if (q > 1.0 || lo > half)
            {
                curve[(size_t) j] = floorDb; // above the Nyquist frequency: no value
                continue;
            }

            const int hi = juce::jlimit (lo + 1, half + 1, (int) std::ceil (q * half));
            float level = binLevels[(size_t) lo];

            for (int k = lo + 1; k < hi; ++k)
                level = juce::jmax (level, binLevels[(size_t) k]);

            curve[(size_t) j] = level;
            lo = juce::jmin (half, (int) std::floor (q * half));
        }

        for (int j = 0; j < n; ++j)
            peakCurve[(size_t) j] = juce::jmax (peakCurve[(size_t) j], curve[(size_t) j]);
    }

    curvePixels.resize (curve.size());
    peakPixels.resize (peakCurve.size());
    mapToPixels (curve.data(), curvePixels.data(), n, height);
    mapToPixels (peakCurve.data(), peakPixels.data(), n, height);
    s->smoothCurve (curvePixels.data(), n);
    s->smoothCurve (peakPixels.data(), n);
}

void StereoAnalyzerClientChannel::mapToPixels (const float* levels, float* pixels, int count, int height)
{
    auto* s = settings.get();
    const double centre = s != nullptr ? s->getCenter() : 0.0;
    const double range = s != nullptr ? s->getGainRange() : 1.0;

    for (int i = 0; i < count; ++i)
    {
        const auto shifted = (float) (centre + levels[i]);
        const double y = -(shifted / range) * height;
        pixels[i] = std::isfinite (y) ? (float) y : (float) height;
    }
}

void StereoAnalyzerClientChannel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* s = settings.get();

    if (s == nullptr)
        return;

    if ((int) releasedSpectrum.size() != s->getFftSize() / 2 + 1 || s->hasChanged())
        resetPeaks();
}

void StereoAnalyzerClientChannel::setColour (const juce::Colour& newColour)
{
    pattern = createIcon (getChannelIndex(), newColour);
    AnalyzerClient::setColour (newColour);
}

juce::Image StereoAnalyzerClientChannel::createIcon (int index, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (image);
    g.setColour (colour.withMultipliedAlpha (0.8f));
    g.fillAll();
    g.setColour (colour);

    static const float lines[4][3][4] = {
        { { -10, -10, 20, 20 }, { 0, -10, 20, 10 }, { -10, 0, 10, 20 } },
        { { -10, 20, 20, -10 }, { -10, 10, 10, -10 }, { 0, 20, 20, 0 } },
        { { 5, 0, 5, 10 }, { 0, 0, 0, 10 }, { 10, 0, 10, 10 } },
        { { 0, 5, 10, 5 }, { 0, 0, 10, 0 }, { 0, 10, 10, 10 } },
    };

    if (juce::isPositiveAndBelow (index, 4))
        for (auto& l : lines[index])
            g.drawLine (l[0], l[1], l[2], l[3], 2.0f);

    return image;
}
