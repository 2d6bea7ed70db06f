#include "analysis/AnalyzerClient.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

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

juce::Rectangle<int> StereoAnalyzerClientChannel::prepareFrame (int width, int height)
{
    ownerPrepares = true;
    return computeFrame (width, height);
}

juce::Rectangle<int> StereoAnalyzerClientChannel::computeFrame (int width, int height)
{
    prepared = false;
    drawnArea = {};

    if (enabled->getValue() == 0.0 || width <= 0 || height <= 0)
        return {};

    auto* r = renderer.get();

    if (r == nullptr)
        return {};

    const auto& spectrum = r->getSpectrum();

    if (spectrum.getNumChannels() <= getChannelIndex() || spectrum.getNumSamples() == 0)
        return {};

    applyRelease (spectrum.getReadPointer (juce::jmax (0, getChannelIndex())), spectrum.getNumSamples(), now());

    if (settings.get() == nullptr || releasedSpectrum.empty())
        return {};

    updateCurve (width, height);
    preparedWidth = width;
    preparedHeight = height;
    prepared = true;

    // The highest row either line reaches; silence (or nothing seen yet) lies on or
    // below the bottom edge and draws nothing.
    const auto h = (float) height;
    float top = h;

    for (int x = 0; x < width; ++x)
        top = juce::jmin (top, curvePixels[(size_t) x], peakPixels[(size_t) x]);

    if (! (top < h))
        return {};

    // The stroke reaches half its width above the highest row.
    const int y = juce::jmax (0, (int) std::floor (top) - 1);
    drawnArea = { 0, y, width, height - y };
    return drawnArea;
}

bool StereoAnalyzerClientChannel::getFrameLines (std::vector<float>& curveRows, std::vector<float>& peakRows)
{
    curveRows.clear();
    peakRows.clear();

    if (! prepared || drawnArea.isEmpty())
        return true;

    const auto h = (float) preparedHeight;

    for (auto [from, to] : { std::pair (&curvePixels, &curveRows), std::pair (&peakPixels, &peakRows) })
    {
        to->resize ((size_t) preparedWidth);

        for (size_t x = 0; x < to->size(); ++x)
            (*to)[x] = juce::jlimit (0.0f, h, (*from)[x]);
    }

    return true;
}

void StereoAnalyzerClientChannel::paint (juce::Graphics& g, int width, int height, juce::Colour peakColour)
{
    // Where the owner prepares the frames, a paint draws the last one prepared for
    // this size as it stands (a paint of an overlapping layer must not advance the
    // curve behind the owner's back); otherwise every paint computes a frame.
    if (! (ownerPrepares && prepared && preparedWidth == width && preparedHeight == height))
        computeFrame (width, height);

    if (drawnArea.isEmpty())
        return;

    // The columns painted, each drawn from its own points: the point at its left edge
    // and the one at its right.
    const auto clip = g.getClipBounds();
    const int left = juce::jlimit (0, width, clip.getX());
    const int right = juce::jlimit (left, width, clip.getRight() + 1);
    const auto h = (float) height;
    paintedCurve.clear();
    paintedPeak.clear();

    for (int x = left; x < right; ++x)
    {
        paintedCurve.push_back (juce::jlimit (0.0f, h, curvePixels[(size_t) x]));
        paintedPeak.push_back (juce::jlimit (0.0f, h, peakPixels[(size_t) x]));
    }

    // At the right edge the fill's outline falls to the bottom row at the edge itself.
    if (right == width)
        paintedCurve.push_back (h);

    // Drawn column by column, without a path: the fill's area and the line take each
    // pixel's share exactly, at any display scale.
    columns.stroke (g, peakColour.withMultipliedAlpha (0.6f), paintedPeak.data(), left, (int) paintedPeak.size(), 0.5f);
    columns.fillBelow (g, patternFill(), paintedCurve.data(), left, (int) paintedCurve.size(), h);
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
    pendingPeakFrames += frames;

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

    // Until a level is known (no sample rate yet) a point shows nothing.
    if ((int) curve.size() != n)
    {
        curve.assign ((size_t) n, floorDb);
        peakCurve.assign ((size_t) n, -FLT_MAX);
    }

    const double fs = s->getSampleRate();
    const int numBins = (int) releasedSpectrum.size();

    if (fs > 0.0 && numBins > 1)
    {
        // The axis (the bins of each point, the tilt of each bin) is shared by the
        // curves of one renderer and built once per size and width.
        auto* r = renderer.get();
        auto& axis = r != nullptr ? r->getCurveAxis() : ownAxis;
        axis.update (numBins, n, s->getFrequencyAxisRatio(), fs, s->getSlope());

        // A point shows the loudest of its bins, tilt included: the largest tilted
        // amplitude, turned into dB once per point. Amplitudes at or below 1e-15 (and
        // NaN) count as 1e-15, the floor of -300 dB.
        for (int j = 0; j < n; ++j)
        {
            const int first = axis.getFirstBin (j), end = axis.getEndBin (j);

            if (first >= end)
            {
                curve[(size_t) j] = floorDb; // above the Nyquist frequency: no value
                continue;
            }

            double loudest = 0.0;

            for (int k = first; k < end; ++k)
            {
                const double v = releasedSpectrum[(size_t) k];
                loudest = std::max (loudest, (v > 1.0e-15 ? v : 1.0e-15) * axis.getTiltGain (k));
            }

            curve[(size_t) j] = (float) (20.0 * std::log10 (loudest));
        }

        // The held line falls a quarter as fast as the curve (in dB per frame of the
        // refresh rate), so it shows the recent peaks rather than the loudest moment
        // since the last reset; at the longest release it holds for good.
        const double release = juce::jlimit (0.0, 1.0, s->getRelease());
        const double frames = std::exchange (pendingPeakFrames, 0.0);

        if (release <= 0.0)
        {
            std::copy (curve.begin(), curve.end(), peakCurve.begin());
        }
        else
        {
            const auto fall = (float) (-20.0 * std::log10 (release) * frames * peakFallRatio);

            for (int j = 0; j < n; ++j)
            {
                auto& held = peakCurve[(size_t) j];
                const float fallen = held > floorDb ? held - fall : held;
                held = juce::jmax (fallen, curve[(size_t) j]);
            }
        }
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

    // Levels far outside the view (a peak line that has seen nothing holds -FLT_MAX)
    // give rows beyond float's range: those, and anything not finite, lie on the
    // bottom edge, so neither the smoothing nor the paths ever see an infinity.
    for (int i = 0; i < count; ++i)
    {
        const auto shifted = (float) (centre + levels[i]);
        const auto y = (float) (-(shifted / range) * height);
        pixels[i] = std::isfinite (y) ? y : (float) height;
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

void StereoAnalyzerClientChannel::restart()
{
    // The next spectrum finds no held one of its size: it is taken as it stands, with
    // the peak line reset and the release's clock started.
    releasedSpectrum.clear();
    resetPeaks();
    lastReleaseTime = -1.0;
    pendingPeakFrames = 0.0;
    prepared = false;
    drawnArea = {};
}

void StereoAnalyzerClientChannel::setColour (const juce::Colour& newColour)
{
    pattern = createIcon (getChannelIndex(), newColour);
    AnalyzerClient::setColour (newColour);
}

juce::FillType StereoAnalyzerClientChannel::patternFill() const
{
    juce::FillType fill (pattern, {});
    fill.setOpacity (0.5f);
    return fill;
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
