// The equaliser's responses measured through the processor: a linear-phase band drawn
// as it sounds at every rate, the range drawn where dynamics apply it, and the product's
// response to tones on each channel.

#include "EQProcessorTestSupport.h"

namespace eq_processor_test
{

//==============================================================================
namespace
{
/** The processor's gain in dB at each of the frequencies, from its impulse response:
    after a second of silence an impulse goes in, and the whole linear-phase kernel
    (3 hops of latency and half a hop either side) comes out. */
std::vector<double> impulseGainsDb (Processor& p, double rate, const std::vector<double>& frequencies)
{
    const int latency = p.frame->getLatencySamples();
    // The FFT's length in host frames.
    const int ratio = juce::jmax (1, p.eq->getActiveOverSampler().getRatio());
    const int n = (1 << p.eq->getScene().getBandTransformerOrder()) / ratio;
    p.runSilence ((int) rate);

    const int at = 100, length = at + latency + n;
    juce::AudioBuffer<float> impulse (2, length);
    impulse.clear();
    impulse.setSample (0, at, 1.0f);
    impulse.setSample (1, at, 1.0f);
    const auto out = p.run (impulse);

    std::vector<double> gains;

    for (double hz : frequencies)
    {
        double re = 0.0, im = 0.0;

        for (int i = 0; i < length; ++i)
        {
            const double w = sinemeasurement::twoPi * hz * i / rate;
            re += out.getSample (0, i) * std::cos (w);
            im -= out.getSample (0, i) * std::sin (w);
        }

        gains.push_back (toDb (std::sqrt (re * re + im * im)));
    }

    return gains;
}

/** The band's drawn gain in dB at hz: its curve on the graph, read back. */
double drawnDb (EQSceneBand& band, EQScene& scene, double hz, bool withDynamics = false)
{
    const double r = scene.getFrequencyAxisRatio();
    const double x = 1.0 + std::log (hz / scene.getNyquistFrequency()) / std::log (r);
    return (0.5 - band.getCurveY (x, withDynamics)) * 2.0 * scene.getRange();
}
} // namespace

TEST (EQProcessor, ALinearPhaseBandIsDrawnAsItSoundsAndItsKernelSpansTheSameTimeAtEveryRate)
{
    // Narrow low bands at the default DFT size (8192 at 44.1 kHz), which cannot render
    // them whole: what the graph draws is what the processor does, measured by impulse,
    // at the centre and on both flanks. At higher host rates and with oversampling the
    // kernel grows with the processing rate, so the 40 Hz cut is as deep as at 44.1 kHz
    // (x16 at 192 kHz runs an FFT of 2^19); the reported latency stays the impulse's delay.
    ScopedDataFolders folders;
    const double scale = 15.0;

    struct Case { const char* name; double rate; int doublings; int type; double hz, db, q; };
    const Case cases[] = {
        { "40 Hz Q 8 cut", 44100.0, 0, BandTypeParameter::peak, 40.0, -15.0, 8.0 },
        { "50 Hz Q 4 boost", 44100.0, 0, BandTypeParameter::peak, 50.0, 12.0, 4.0 },
        // A notch's Q comes from its gain: 100^(gain / scale) = 8.
        { "60 Hz Q 8 notch", 44100.0, 0, BandTypeParameter::notch, 60.0, scale * std::log10 (8.0) / 2.0, 8.0 },
        { "40 Hz Q 8 cut at 96 kHz", 96000.0, 0, BandTypeParameter::peak, 40.0, -15.0, 8.0 },
        { "40 Hz Q 8 cut at 192 kHz", 192000.0, 0, BandTypeParameter::peak, 40.0, -15.0, 8.0 },
        { "40 Hz Q 8 cut at x16", 44100.0, 4, BandTypeParameter::peak, 40.0, -15.0, 8.0 },
        { "40 Hz Q 8 cut at x16 at 192 kHz", 192000.0, 4, BandTypeParameter::peak, 40.0, -15.0, 8.0 },
    };

    double centreAt44k = 0.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processor p (c.rate);

        if (c.doublings > 0)
            p.setOversampling (c.doublings, 1); // linear phase: the impulse's peak is its delay

        auto* band = p.addBand (c.type, c.hz, c.db, true);

        if (c.type == BandTypeParameter::peak)
            setQ (*band, c.q);

        p.deliverChangeMessages();
        ASSERT_NEAR (p.scene().getRange(), scale, 1e-9);

        const int latency = p.frame->getLatencySamples();
        EXPECT_EQ (p.impulseDelay(), latency);

        const std::vector<double> frequencies { 0.8 * c.hz, c.hz, 1.2 * c.hz, 4.0 * c.hz };
        const auto measured = impulseGainsDb (p, c.rate, frequencies);

        for (size_t i = 0; i < frequencies.size(); ++i)
        {
            const double drawn = drawnDb (*band, p.scene(), frequencies[i]);

            // Within 0.05 dB; far down (a notch's centre) within 0.5 dB.
            if (measured[i] < -40.0)
            {
                EXPECT_LT (drawn, -40.0) << frequencies[i] << " Hz";
            }
            else
                EXPECT_NEAR (drawn, measured[i], measured[i] < -20.0 ? 0.5 : 0.05) << frequencies[i] << " Hz";
        }

        if (c.rate == 44100.0 && c.doublings == 0 && c.hz == 40.0)
        {
            centreAt44k = measured[1];
        }
        else if (c.hz == 40.0)
        {
            // The sizes are powers of two: at 96 and 192 kHz the kernel spans 44.1 / 48 of
            // its time at 44.1 kHz, so the cut may be a little shallower, never much.
            EXPECT_NEAR (measured[1], centreAt44k, 0.75) << "the cut at 44.1 kHz reaches " << centreAt44k << " dB";
        }
    }
}

TEST (EQProcessor, TheDrawnCurveShowsRangeOnlyWhereTheDynamicsApplyIt)
{
    // A +6 dB peak at 1 kHz with a range of +6 dB, measured with a sine at the peak and
    // an octave pair away from it, against the curve the graph draws (with the band's
    // current dynamic share, as the fill shows it). "range" is a gain of the dynamics'
    // crossfade: a static band, a band with dynamics bypassed and a dynamic band without
    // a gain sound as their filter alone; a dynamic boost whose detector stays below its
    // threshold sounds as the range alone, and one driven far over it as filter plus range.
    ScopedDataFolders folders;

    struct Case { const char* name; double gainDb, ratio; bool bypassDynamics; double thresholdDb; };
    const Case cases[] = {
        { "static", 6.0, 0.0, false, 0.0 },
        { "dynamics bypassed", 6.0, 1.0, true, -50.0 },
        { "dynamic without gain", 0.0, 1.0, false, -50.0 },
        { "dynamic boost at rest", 6.0, 1.0, false, 0.0 },
        { "dynamic boost driven to its range", 6.0, 1.0, false, -50.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (double hz : { 1000.0, 125.0 })
        {
            Processor p;
            auto* band = p.addBand (BandTypeParameter::peak, 1000.0, c.gainDb);
            band->range.setValue (nullptr, {}, true, 6.0);
            band->ratio.setValue (nullptr, {}, true, c.ratio);
            band->bypassDynamics.setValue (nullptr, {}, true, c.bypassDynamics ? 1.0 : 0.0);
            band->getCompressor().threshold.setValue (nullptr, {}, true, c.thresholdDb);
            p.deliverChangeMessages();

            const double measured = measuredGainDb (p, hz);
            EXPECT_NEAR (drawnDb (*band, p.scene(), hz, true), measured, 0.1) << hz << " Hz";
        }
    }
}

//==============================================================================
namespace
{
/** Tones of amplitude 0.1 at whole hertz, fed to the left and right inputs with the
    given weights; answers the output's amplitude at each tone on each channel, over
    the last second after the latency, relative to 0.1. */
struct ToneResponse
{
    std::vector<double> left, right;
};

ToneResponse toneResponse (Processor& p, const std::vector<double>& tones, float leftWeight, float rightWeight)
{
    const int rate = (int) sampleRate;
    const int length = p.frame->getLatencySamples() + 2 * rate;
    juce::AudioBuffer<float> in (2, length);
    in.clear();

    for (int i = 0; i < length; ++i)
    {
        double v = 0.0;

        for (double hz : tones)
            v += 0.1 * std::sin (sinemeasurement::twoPi * hz * i / sampleRate);

        in.setSample (0, i, (float) v * leftWeight);
        in.setSample (1, i, (float) v * rightWeight);
    }

    const auto out = p.run (in);
    const int from = length - rate;
    ToneResponse r;

    for (double hz : tones)
    {
        for (int c = 0; c < 2; ++c)
        {
            double re = 0.0, im = 0.0;

            for (int i = 0; i < rate; ++i)
            {
                const double w = sinemeasurement::twoPi * hz * (from + i) / sampleRate;
                re += out.getSample (c, from + i) * std::cos (w);
                im += out.getSample (c, from + i) * std::sin (w);
            }

            (c == 0 ? r.left : r.right).push_back (2.0 * std::sqrt (re * re + im * im) / rate / 0.1);
        }
    }

    return r;
}

/** What the audible static bands of the scene do at hz to a tone fed with the given
    weights to both inputs, as amplitudes on each output: the product of their
    magnitudes per channel target, mid and side first, then left and right (the
    magnitudes of zero-phase kernels, so the channels' contributions add in phase). */
std::pair<double, double> expectedAmplitudes (Processor& p, double hz, double l, double r)
{
    double g[5] = { 1.0, 1.0, 1.0, 1.0, 1.0 };

    for (auto* band : p.scene().getBands())
        if (band->isAudible() && ! band->isDynamic())
            g[juce::jlimit (0, 4, (int) band->channel.getValue())] *= band->getMagnitudeAt (hz);

    const double mid = g[3], side = g[4];
    const double left = 0.5 * ((mid + side) * l + (mid - side) * r) * g[0] * g[1];
    const double right = 0.5 * ((mid - side) * l + (mid + side) * r) * g[0] * g[2];
    return { std::abs (left), std::abs (right) };
}

/** How many linear-phase stages run: the segments' and the dynamic bands' own. */
int runningTransformers (Processor& p)
{
    int n = (int) p.scene().getPlannedStages().size();

    for (auto* band : p.scene().getBands())
        n += band->findOwnStage() != nullptr && band->findOwnStage()->isConfigured() ? 1 : 0;

    return n;
}

/** Every tone of a response within 0.006 (0.05 dB at unity) of what the bands give,
    for a tone on the left input alone, on the right alone and on both. */
void expectProductResponse (Processor& p, const std::vector<double>& tones)
{
    for (auto [l, r] : { std::pair { 1.0f, 0.0f }, std::pair { 0.0f, 1.0f }, std::pair { 1.0f, 1.0f } })
    {
        const auto measured = toneResponse (p, tones, l, r);

        for (size_t i = 0; i < tones.size(); ++i)
        {
            const auto [left, right] = expectedAmplitudes (p, tones[i], l, r);
            EXPECT_NEAR (measured.left[i], left, 0.006) << tones[i] << " Hz, input (" << l << ", " << r << "), left";
            EXPECT_NEAR (measured.right[i], right, 0.006) << tones[i] << " Hz, input (" << l << ", " << r << "), right";
        }
    }
}
} // namespace

TEST (EQProcessor, AStaticLinearPhaseRunFiltersEachChannelByTheProductOfItsBandsThroughOneTransformer)
{
    ScopedDataFolders folders;

    // Static linear-phase bands on every channel target share one transformer: each
    // output channel is the product of the bands that reach it (mid and side through
    // both channels), the impulse comes out as late as reported, and that is one
    // transformer's latency.
    struct BandCase { int type; double hz, db; int target; };
    const BandCase bands[] = {
        { BandTypeParameter::peak, 100.0, 6.0, 0 },    { BandTypeParameter::peak, 1000.0, -5.0, 1 },
        { BandTypeParameter::highShelf, 4000.0, 4.0, 2 }, { BandTypeParameter::peak, 300.0, 5.0, 3 },
        { BandTypeParameter::peak, 2000.0, -6.0, 4 },  { BandTypeParameter::lowShelf, 150.0, -3.0, 0 },
        { BandTypeParameter::peak, 600.0, 3.0, 1 },    { BandTypeParameter::peak, 7000.0, -4.0, 0 },
    };

    Processor p;

    for (const auto& b : bands)
    {
        auto* band = p.addBand (b.type, b.hz, b.db, true);
        band->channel.setValue (nullptr, {}, true, b.target);
    }

    p.deliverChangeMessages();
    EXPECT_EQ (runningTransformers (p), 1);

    const int reported = p.frame->getLatencySamples();
    EXPECT_EQ (reported, SpectralTransformer::latencyFor (13, blockSize));
    EXPECT_EQ (p.impulseDelay(), reported);

    expectProductResponse (p, { 100.0, 300.0, 600.0, 1000.0, 2000.0, 4000.0, 7000.0 });
}

TEST (EQProcessor, EditingMutingOrRemovingABandOfALinearPhaseRunChangesOnlyItsOwnContribution)
{
    ScopedDataFolders folders;
    Processor p;
    EQSceneBand* band[4] = {};
    const double hz[] = { 120.0, 500.0, 1500.0, 5000.0 };

    for (int i = 0; i < 4; ++i)
        band[i] = p.addBand (BandTypeParameter::peak, hz[i], i % 2 == 0 ? 6.0 : -6.0, true);

    const std::vector<double> tones { 120.0, 500.0, 1500.0, 5000.0, 10000.0 };
    const int latency = p.frame->getLatencySamples();

    struct Step { const char* what; std::function<void()> change; };

    const Step steps[] = {
        { "four bands", [] {} },
        { "the second band's gain edited", [&] { band[1]->gain.setValue (nullptr, {}, true, 9.0 / 15.0); } },
        { "the head's frequency edited", [&] { band[0]->frequency.setValue (nullptr, {}, true, 200.0); } },
        { "the third band muted", [&] { band[2]->setMuted (true); } },
        { "the third band heard again", [&] { band[2]->setMuted (false); } },
        { "the last band removed", [&] { band[3]->moveToSpares (nullptr); } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        p.deliverChangeMessages();

        EXPECT_EQ (runningTransformers (p), 1);
        EXPECT_EQ (p.frame->getLatencySamples(), latency);
        EXPECT_EQ (p.impulseDelay(), latency);

        const auto measured = toneResponse (p, tones, 1.0f, 1.0f);

        for (size_t i = 0; i < tones.size(); ++i)
        {
            const double expected = expectedAmplitudes (p, tones[i], 1.0, 1.0).first;
            EXPECT_NEAR (measured.left[i], expected, 0.006) << tones[i] << " Hz";
            EXPECT_NEAR (measured.right[i], expected, 0.006) << tones[i] << " Hz";
        }
    }
}

TEST (EQProcessor, LinearPhaseRunsMixWithMinimumPhaseAndDynamicBands)
{
    ScopedDataFolders folders;

    // [linear A, minimum-phase M, linear left B, dynamic linear D, linear C, linear side E]:
    // M and D stay on their own paths, D ends the first run, so {A, B} and {C, E} each
    // share a transformer and D runs its own. D's detector never reaches its threshold
    // (0 dB), so it filters nothing and only delays. The response is the product of the
    // static bands (M's phase is the same on both channels) and the latency that of
    // three transformers, as an impulse measures it.
    Processor p;
    p.addBand (BandTypeParameter::peak, 150.0, 6.0, true);
    p.addBand (BandTypeParameter::peak, 700.0, -4.0, false);
    p.addBand (BandTypeParameter::peak, 2500.0, 5.0, true)->channel.setValue (nullptr, {}, true, 1.0);
    auto* dynamic = p.addBand (BandTypeParameter::peak, 1000.0, 9.0, true);
    dynamic->ratio.setValue (nullptr, {}, true, 0.5);
    dynamic->getCompressor().threshold.setValue (nullptr, {}, true, 0.0);
    p.addBand (BandTypeParameter::lowShelf, 300.0, -3.0, true);
    p.addBand (BandTypeParameter::peak, 5000.0, 4.0, true)->channel.setValue (nullptr, {}, true, 4.0);
    p.deliverChangeMessages();

    EXPECT_EQ (runningTransformers (p), 3);
    const int reported = p.frame->getLatencySamples();
    EXPECT_EQ (reported, 3 * SpectralTransformer::latencyFor (13, blockSize));
    EXPECT_EQ (p.impulseDelay(), reported);

    expectProductResponse (p, { 150.0, 300.0, 700.0, 1000.0, 2500.0, 5000.0 });
}

} // namespace eq_processor_test
