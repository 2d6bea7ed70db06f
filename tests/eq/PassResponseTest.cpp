// The high and low passes of every slope the band types offer, heard through the
// processor (impulse in, the whole response out, its spectrum at chosen frequencies),
// against the analogue prototypes they are bilinear transforms of: a second-order
// section of the band's Q, Butterworth passes of orders 1 and 3. Minimum and linear
// phase, at 44.1, 48 and 96 kHz, without and with oversampling.

#include "../plugin/PluginTestSupport.h"
#include "PluginEqualiser.h"
#include "eq/EQSceneBand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace passresponse
{
constexpr double pi = 3.14159265358979323846;
constexpr int hostBlock = 512;

/** The analogue prototype of a pass: its order, whether it passes the highs, and for
    the second-order sections their Q (the Butterworth passes have their pole Qs). */
struct Prototype
{
    int order;
    bool high;
    double q = 0.0; // second order only

    /** |H(j w)| at the frequency w relative to the corner. */
    double magnitude (double w) const
    {
        if (order == 2)
        {
            const double d = (1.0 - w * w) * (1.0 - w * w) + w * w / (q * q);
            return (high ? w * w : 1.0) / std::sqrt (d);
        }

        const double p = std::pow (w, 2 * order);
        return std::sqrt ((high ? p : 1.0) / (1.0 + p));
    }
};

/** The prototype's level at hz, for a design made by the bilinear transform at the
    rate the band runs at, its frequency axis warped to meet the prototype at the corner. */
double prototypeDb (const Prototype& p, double corner, double hz, double bandRate)
{
    const double w = std::tan (pi * hz / bandRate) / std::tan (pi * corner / bandRate);
    return 20.0 * std::log10 (p.magnitude (w));
}

/** The equaliser with its oversampling set. */
struct Equaliser : PluginEqualiser
{
    Equaliser (double hostRate, int doublings, int oversamplingType)
        : PluginEqualiser (hostRate, passresponse::hostBlock)
    {
        auto& os = eq->getActiveOverSampler();
        os.getTypeParameter().setValue (nullptr, {}, true, oversamplingType);
        os.getRatioParameter().setValue (nullptr, {}, true, doublings);
        deliverMessages();
    }

    /** The left channel's answer to a unit impulse, after a second of silence (past the
        glides, and long enough for a linear-phase stage to have started). */
    std::vector<double> impulseResponse (int length)
    {
        juce::AudioBuffer<float> silence (2, (int) rate);
        silence.clear();
        process (silence);

        constexpr float height = 0.5f;
        juce::AudioBuffer<float> b (2, length);
        b.clear();
        b.setSample (0, 0, height);
        b.setSample (1, 0, height);
        process (b);

        std::vector<double> h ((size_t) length);

        for (int i = 0; i < length; ++i)
            h[(size_t) i] = b.getSample (0, i) / height;

        return h;
    }
};

/** The level in dB of a finite response at hz (its transform, exact at any frequency). */
double levelDb (const std::vector<double>& h, double hz, double rate)
{
    std::complex<double> sum;
    const auto step = std::polar (1.0, -2.0 * pi * hz / rate);
    std::complex<double> z (1.0, 0.0);

    for (double v : h)
    {
        sum += v * z;
        z *= step;
    }

    return 20.0 * std::log10 (std::abs (sum));
}

struct Pass
{
    const char* name;
    int type;
    double corner;
    Prototype prototype;
    double gainDb = 0.0; // the passes of types 4 and 5 take their Q from the gain
};

/** The gain in dB that gives a second-order pass its Q: the gain's share of the scene's
    scale (15 dB) is the power of 100 that the Q is. */
double gainDbForQ (double q) { return 15.0 * std::log10 (q) / 2.0; }
} // namespace passresponse

TEST (PassResponse, EverySlopeMeasuresAsItsAnaloguePrototypeAtEveryRateAndPhase)
{
    using namespace passresponse;
    ScopedDataFolders folders;

    const double butterworthQ = std::sqrt (0.5);
    const Pass passes[] = {
        { "high pass, Butterworth Q", BandTypeParameter::highPass, 400.0, { 2, true, butterworthQ }, gainDbForQ (butterworthQ) },
        { "low pass, Butterworth Q", BandTypeParameter::lowPass, 3400.0, { 2, false, butterworthQ }, gainDbForQ (butterworthQ) },
        { "high pass at 0 dB (Q 1)", BandTypeParameter::highPass, 400.0, { 2, true, 1.0 }, 0.0 },
        { "low pass, Q 3", BandTypeParameter::lowPass, 9000.0, { 2, false, 3.0 }, gainDbForQ (3.0) },
        { "high pass (18db)", BandTypeParameter::highPass18, 400.0, { 3, true } },
        { "high pass (6db)", BandTypeParameter::highPass6, 400.0, { 1, true } },
        { "low pass (6db)", BandTypeParameter::lowPass6, 9000.0, { 1, false } },
    };

    struct Setting
    {
        const char* name;
        int doublings, oversamplingType;
    };

    const Setting settings[] = { { "x1", 0, 0 }, { "x2 polyphase", 1, 0 }, { "x4 linear phase", 2, 1 } };
    const double ratios[] = { 0.125, 0.25, 0.5, 0.8, 1.0, 1.25, 2.0, 2.5, 4.0 };

    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& setting : settings)
            for (bool linear : { false, true })
                for (const auto& pass : passes)
                {
                    SCOPED_TRACE (juce::String (pass.name) + ", " + setting.name + (linear ? ", linear phase, " : ", minimum phase, ")
                                  + juce::String (rate) + " Hz");
                    Equaliser e (rate, setting.doublings, setting.oversamplingType);
                    auto* band = e.eq->getScene().createBand (nullptr, pass.type, pass.corner, pass.gainDb / 15.0);
                    ASSERT_NE (band, nullptr);
                    band->linearPhase.setValue (nullptr, {}, true, linear ? 1.0 : 0.0);
                    e.deliverMessages();

                    const auto h = e.impulseResponse (1 << 15);
                    const double bandRate = rate * (1 << setting.doublings);

                    for (double r : ratios)
                    {
                        const double hz = pass.corner * r;
                        const double expected = prototypeDb (pass.prototype, pass.corner, hz, bandRate);

                        // Up to 0.4 of the host rate, where the oversampler's filters are
                        // flat, and down to -40 dB.
                        if (hz > 0.4 * rate || expected < -40.0)
                            continue;

                        // 0.01 dB, and an error floor below the input: the float samples'
                        // in minimum phase; in linear phase the kernel's, whose taps span
                        // half its transform (4097 of 8192 at x1), which resolves the
                        // passes' stop bands near 50 Hz to about -60 dB.
                        const double floor = linear ? 1.0e-3 : 1.0e-5;
                        const double tolerance = 0.01 + 20.0 * std::log10 (1.0 + floor / std::pow (10.0, expected / 20.0));
                        EXPECT_NEAR (levelDb (h, hz, rate), expected, tolerance) << hz << " Hz";
                    }
                }
}
