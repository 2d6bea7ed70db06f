#pragma once

#include "analysis/StereoAnalyzer.h"
#include "core/ColorableObject.h"
#include "core/ColumnGraphRenderer.h"

#include <functional>
#include <vector>

/** The curve of one analyser channel over the frequency display: a filled curve that
    rises at once and falls back with the release time, and a peak-hold line. */
class AnalyzerClient : public juce::ChangeListener,
                       public SimpleColorableObject
{
public:
    explicit AnalyzerClient (int channelIndex);
    ~AnalyzerClient() override;

    /** Binds the client to other settings (null allowed) and takes them over at once. */
    void setSettings (AnalyserSettings* newSettings);
    AnalyserSettings* getSettings() const { return settings.get(); }

    int getChannelIndex() const noexcept { return channelIndex; }
    Parameter& getEnabledParameter() { return *enabled; }

    virtual bool isStereo() { return false; }

    /** Forgets what the curve held, its peak-hold line included: a view that shows the
        curve again after a time out of sight starts it afresh. */
    virtual void restart() {}

    /** Computes the next frame for a view of the size, ahead of its paint, and returns
        the area the frame draws (empty when it draws nothing). A view repaints only
        the union of that area and the previous frame's. */
    virtual juce::Rectangle<int> prepareFrame (int width, int height) { return { 0, 0, width, height }; }

    /** The rows (one per column) of the last frame's curve and peak-hold line, empty
        when it draws nothing; false when the client draws no such lines, so a view
        repaints the whole area. */
    virtual bool getFrameLines (std::vector<float>& /*curveRows*/, std::vector<float>& /*peakRows*/) { return false; }

    /** Draws into (0, 0)-(width, height) with the peak-hold line in peakColour (the
        frame prepared for that size, or a new one). */
    virtual void paint (juce::Graphics& g, int width, int height, juce::Colour peakColour) = 0;

protected:
    std::unique_ptr<Parameter> enabled;
    juce::WeakReference<AnalyserSettings> settings;

private:
    const int channelIndex;
};

/** The curve of one channel (0 left, 1 right, 2 mid, 3 side) of a renderer's spectrum.
    Each display point shows the highest bin it covers. The release is applied per
    elapsed time (getRelease() per 1 / "refreshRate" s), so it falls alike however often
    the curve is painted; the peak-hold line falls at peakFallRatio of that in dB. */
class StereoAnalyzerClientChannel : public AnalyzerClient
{
public:
    /** Level of a point that shows nothing. */
    static constexpr float floorDb = -300.0f;

    /** How fast the peak-hold line falls, as a share of the curve's fall in dB. */
    static constexpr double peakFallRatio = 0.25;

    StereoAnalyzerClientChannel (int channelIndex, StereoAnalyzerRenderer* renderer, const juce::String& suffix);
    ~StereoAnalyzerClientChannel() override;

    static juce::String getChannelName (int channelIndex);

    bool isStereo() override { return true; }
    juce::Rectangle<int> prepareFrame (int width, int height) override;
    bool getFrameLines (std::vector<float>& curveRows, std::vector<float>& peakRows) override;
    void paint (juce::Graphics& g, int width, int height, juce::Colour peakColour) override;

    /** Merges a new spectrum of numBins values, at the time in seconds. */
    void applyRelease (const float* spectrum, int numBins, double nowSeconds);

    /** Computes the dB curves of n display points and their pixel rows. */
    void updateCurve (int numPoints, int height);

    /** Peak-hold reset on a change of FFT size or of what the settings mean. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void setColour (const juce::Colour& newColour) override;

    /** The held curve, the peak-hold line and the release's clock start again from the
        next spectrum. */
    void restart() override;

    /** The fill below the curve: the channel's pattern, tiled from the view's origin, at
        half opacity. */
    juce::FillType patternFill() const;

    /** The 10 x 10 fill pattern of a channel. */
    static juce::Image createIcon (int channelIndex, juce::Colour colour);

    /** The clock of the release, in seconds (tests step it). */
    void setClock (std::function<double()> clock) { now = std::move (clock); }

    const std::vector<float>& getCurve() const noexcept { return curve; }
    const std::vector<float>& getPeakCurve() const noexcept { return peakCurve; }
    const std::vector<float>& getCurvePixels() const noexcept { return curvePixels; }
    const std::vector<float>& getPeakPixels() const noexcept { return peakPixels; }
    const std::vector<float>& getReleasedSpectrum() const noexcept { return releasedSpectrum; }

    /** The frequency of display point j of n. */
    static double getPointFrequency (int j, int n, double axisRatio);

private:
    void mapToPixels (const float* levels, float* pixels, int count, int height);
    juce::Rectangle<int> computeFrame (int width, int height);
    void resetPeaks();

    std::vector<float> curve, peakCurve, peakPixels, curvePixels, releasedSpectrum;
    std::vector<float> paintedCurve, paintedPeak; // the columns a paint draws
    ColumnGraphRenderer columns;
    AnalyserCurveAxis ownAxis; // while the renderer is gone
    juce::Rectangle<int> drawnArea;
    int preparedWidth = 0, preparedHeight = 0;
    bool prepared = false, ownerPrepares = false;
    juce::Image pattern;
    juce::WeakReference<StereoAnalyzerRenderer> renderer;
    std::function<double()> now;
    double lastReleaseTime = -1.0;
    double pendingPeakFrames = 0.0; // refresh frames elapsed since the peak line last fell

    JUCE_DECLARE_NON_COPYABLE (StereoAnalyzerClientChannel)
};
