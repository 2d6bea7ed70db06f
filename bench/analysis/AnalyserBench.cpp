// The analyser taps' costs: feeding a 512-frame host block to a tap (audio thread),
// read by a renderer or by nobody, one spectrum with one curve update (or four
// curves of one renderer) at N = 16384, and a refresh of the four curves as a window
// paints them at display scales 1 and 2, by columns and as paths (message thread). Each case
// also reports its cost per second of audio at 44.1 kHz, with the views refreshed
// 20 times a second; the baseline is a plain copy of the block's two channels into
// stereo frames, so the figures read as ratios against it.

#include "analysis/AnalyzerClient.h"
#include "analysis/polyviewIO.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace analyser_bench
{

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 44100.0;
constexpr double refreshRate = 20.0;

juce::AudioBuffer<float> noiseBlock()
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::Random random (3);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (c, i, random.nextFloat() - 0.5f);

    return block;
}

/** Seconds per call, and seconds per second of audio when it runs callsPerSecond
    times a second. */
void setCounters (benchmark::State& state, double callsPerSecond)
{
    const auto calls = double (state.iterations());
    state.counters["s/call"] = benchmark::Counter (calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["s/s audio"] = benchmark::Counter (calls / callsPerSecond,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BlockToFramesBaseline (benchmark::State& state)
{
    const auto block = noiseBlock();
    SSE2Buffer frames (blockSize);

    for (auto _ : state)
    {
        const float* l = block.getReadPointer (0);
        const float* r = block.getReadPointer (1);

        for (int i = 0; i < blockSize; ++i)
            frames.frames[i] = frame::make (l[i], r[i]);

        benchmark::DoNotOptimize (frames.frames);
        benchmark::ClobberMemory();
    }

    setCounters (state, sampleRate / blockSize);
}

/** Feeding a tap that a renderer reads (argument 1) and one nothing reads (0). */
void BM_TapFeed (benchmark::State& state)
{
    polyviewIO taps;
    taps.prepare (sampleRate, blockSize);
    const auto block = noiseBlock();
    std::unique_ptr<StereoAnalyzerRenderer> reader;

    if (state.range (0) != 0)
        reader = std::make_unique<StereoAnalyzerRenderer> (&taps.getPost().getAnalyser(), &taps.getSettings().getSettings());

    for (auto _ : state)
    {
        taps.feedPost (block);
        benchmark::ClobberMemory();
    }

    setCounters (state, sampleRate / blockSize);
}

void BM_SpectrumAndCurve16384 (benchmark::State& state)
{
    polyviewIO taps;
    auto& settings = taps.getSettings().getSettings();
    settings.order.setValue (nullptr, {}, true, 14.0);
    taps.prepare (sampleRate, blockSize);
    const auto block = noiseBlock();

    for (int i = 0; i < 40; ++i)
        taps.feedPost (block);

    StereoAnalyzerRenderer renderer (&taps.getPost().getAnalyser(), &settings);
    StereoAnalyzerClientChannel curve (2, &renderer, "post");
    const int width = (int) state.range (0);

    for (auto _ : state)
    {
        taps.feedPost (block); // new frames, so the spectrum is computed again
        const auto& spectrum = renderer.getSpectrum();
        curve.applyRelease (spectrum.getReadPointer (2), spectrum.getNumSamples(), 0.0);
        curve.updateCurve (width, 300);
        benchmark::DoNotOptimize (curve.getCurvePixels().data());
    }

    setCounters (state, refreshRate);
}

/** The four curves of one renderer (left, right, mid, side) at N = 16384, enabled,
    after some blocks of noise. */
struct FourCurves
{
    FourCurves()
    {
        settings.order.setValue (nullptr, {}, true, 14.0);
        taps.prepare (sampleRate, blockSize);

        for (int channel = 0; channel < 4; ++channel)
        {
            curves.add (new StereoAnalyzerClientChannel (channel, &renderer, "post"));
            curves.getLast()->getEnabledParameter().setValue (nullptr, {}, true, 1.0);
        }

        for (int i = 0; i < 40; ++i)
            taps.feedPost (block);
    }

    polyviewIO taps;
    AnalyserSettings& settings = taps.getSettings().getSettings();
    const juce::AudioBuffer<float> block = noiseBlock();
    StereoAnalyzerRenderer renderer { &taps.getPost().getAnalyser(), &settings };
    juce::OwnedArray<StereoAnalyzerClientChannel> curves;
};

/** A refresh of the four curves on a view 900 pixels wide: one spectrum, four curves. */
void BM_SpectrumAndFourCurves16384 (benchmark::State& state)
{
    FourCurves four;

    for (auto _ : state)
    {
        four.taps.feedPost (four.block);
        const auto& spectrum = four.renderer.getSpectrum();

        for (auto* curve : four.curves)
        {
            curve->applyRelease (spectrum.getReadPointer (curve->getChannelIndex()), spectrum.getNumSamples(), 0.0);
            curve->updateCurve (900, 300);
            benchmark::DoNotOptimize (curve->getCurvePixels().data());
        }
    }

    setCounters (state, refreshRate);
}

/** The analyser's refresh as a window shows it: the four curves computed and painted
    over a background, into a view of 900 x 300 shown at a display scale (the first
    argument: 1 or 2, a window's pixels per point). Its curves are drawn by columns; the
    path of each (the fill's outline and the peak line, as a path fill draws them) is
    the baseline of the same refresh, with the curve's fill as it is (second argument
    0: the renderer resamples the pattern at each pixel of a scaled display) or as the
    columns give it to the renderer, resampled to the display once (1). */
template <bool byColumns>
void analyserRefresh (benchmark::State& state)
{
    FourCurves four;
    constexpr int width = 900, height = 300;
    const int scale = (int) state.range (0);
    const bool fillAtDisplayScale = state.range (1) != 0;
    juce::Image window (juce::Image::ARGB, width * scale, height * scale, true);
    DisplayScaledFill displayFill;

    for (auto _ : state)
    {
        four.taps.feedPost (four.block);
        juce::Graphics g (window);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        g.fillAll (juce::Colours::darkgrey);

        for (auto* curve : four.curves)
        {
            curve->prepareFrame (width, height);

            if (byColumns)
            {
                curve->paint (g, width, height, juce::Colours::white);
                continue;
            }

            juce::Path fill, peak;
            fill.startNewSubPath ((float) width, (float) height);
            fill.lineTo (0.0f, (float) height);
            peak = fill;

            for (int x = 0; x < width; ++x)
            {
                fill.lineTo ((float) x, juce::jlimit (0.0f, (float) height, curve->getCurvePixels()[(size_t) x]));
                peak.lineTo ((float) x, juce::jlimit (0.0f, (float) height, curve->getPeakPixels()[(size_t) x]));
            }

            fill.closeSubPath();
            g.setColour (juce::Colours::white.withAlpha (0.6f));
            g.strokePath (peak, juce::PathStrokeType (0.5f));
            const auto pattern = curve->patternFill();
            g.setFillType (fillAtDisplayScale ? displayFill.of (pattern, (float) scale) : pattern);
            g.fillPath (fill);
        }

        benchmark::DoNotOptimize (window.getPixelData());
    }

    setCounters (state, refreshRate);
}

void BM_AnalyserRefreshByColumns (benchmark::State& state) { analyserRefresh<true> (state); }
void BM_AnalyserRefreshByPaths (benchmark::State& state) { analyserRefresh<false> (state); }
} // namespace

BENCHMARK (BM_BlockToFramesBaseline);
BENCHMARK (BM_TapFeed)->Arg (1)->Arg (0);
BENCHMARK (BM_SpectrumAndCurve16384)->Arg (1000);
BENCHMARK (BM_SpectrumAndFourCurves16384);
BENCHMARK (BM_AnalyserRefreshByPaths)->Args ({ 1, 0 })->Args ({ 2, 0 })->Args ({ 2, 1 });
BENCHMARK (BM_AnalyserRefreshByColumns)->Args ({ 1, 0 })->Args ({ 2, 0 });

} // namespace analyser_bench
