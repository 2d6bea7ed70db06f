// Bad input samples through the whole processor: a NaN, an infinity or a run of
// subnormal numbers must not poison the equaliser. Once the bad samples have passed,
// the output is finite again within one block (plus the reported latency) and, when
// the filters' memories have settled, nulls against a twin processor that got
// silence in their place.

#include "../plugin/PluginTestSupport.h"
#include "PluginEqualiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace eq_processor_recovery_test
{

namespace
{
constexpr double rate = 44100.0;
constexpr int hostBlock = 512;

using SetUp = std::function<void (EQScenes&)>;

/** The plug-in's processor over the equaliser, prepared at 44.1 kHz, then set up. */
struct Equaliser : PluginEqualiser
{
    explicit Equaliser (const SetUp& setUp)
        : PluginEqualiser (eq_processor_recovery_test::rate, eq_processor_recovery_test::hostBlock) // the file's, not the members not yet made
    {
        setUp (*eq);
        deliverMessages();
    }
};

EQSceneBand& addBand (EQScenes& eq, int type, double hz, double db)
{
    return *eq.getScene().createBand (nullptr, type, hz, db / 15.0);
}

void setOversampling (EQScenes& eq, int doublings, int filterType)
{
    auto& os = eq.getActiveOverSampler();
    os.getTypeParameter().setValue (nullptr, {}, true, filterType);
    os.getRatioParameter().setValue (nullptr, {}, true, doublings);
}

void setSaturation (Saturation& s, int type)
{
    s.getTypeParameter().setValue (nullptr, {}, true, type);
    s.getMix().setValue (nullptr, {}, true, 1.0);
}

/** Noise at -12 dBFS with a 100 Hz tone, so that every band has something to filter
    and a dynamic band's detector crosses its threshold. */
juce::AudioBuffer<float> programme (int samples)
{
    juce::Random random (7);
    juce::AudioBuffer<float> b (2, samples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
        {
            const double tone = 0.2 * std::sin (6.283185307179586 * 100.0 * i / rate);
            b.setSample (c, i, (float) (0.25 * (random.nextDouble() - 0.5) + tone));
        }

    return b;
}

double energy (const juce::AudioBuffer<float>& b, int from, int to)
{
    double e = 0.0;

    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
            e += (double) b.getSample (c, i) * b.getSample (c, i);

    return e;
}

/** The first sample position from `from` on where a channel is not finite, or -1. */
int firstNonFinite (const juce::AudioBuffer<float>& b, int from, int to)
{
    for (int i = from; i < to; ++i)
        for (int c = 0; c < b.getNumChannels(); ++c)
            if (! std::isfinite (b.getSample (c, i)))
                return i;

    return -1;
}

struct Setting
{
    const char* name;
    SetUp setUp;
};

const Setting settings[] = {
    { "minimum-phase peak", [] (EQScenes& eq) { addBand (eq, BandTypeParameter::peak, 1000.0, 6.0); } },
    { "minimum-phase low shelf on the side channel", [] (EQScenes& eq)
      { addBand (eq, BandTypeParameter::lowShelf, 300.0, -9.0).channel.setValue (nullptr, {}, true, 4.0); } },
    { "high pass (18db)", [] (EQScenes& eq) { addBand (eq, BandTypeParameter::highPass18, 80.0, 0.0); } },
    { "high pass (6db)", [] (EQScenes& eq) { addBand (eq, BandTypeParameter::highPass6, 80.0, 0.0); } },
    { "low pass (6db)", [] (EQScenes& eq) { addBand (eq, BandTypeParameter::lowPass6, 5000.0, 0.0); } },
    { "dynamic peak with its band-pass detector", [] (EQScenes& eq)
      {
          auto& band = addBand (eq, BandTypeParameter::peak, 2000.0, -9.0);
          band.ratio.setValue (nullptr, {}, true, 0.5);
          band.getCompressor().threshold.setValue (nullptr, {}, true, -40.0);
          ASSERT_TRUE (band.hasDetectorBand());
      } },
    { "x2 polyphase, no bands", [] (EQScenes& eq) { setOversampling (eq, 1, 0); } },
    { "x4 polyphase, no bands", [] (EQScenes& eq) { setOversampling (eq, 2, 0); } },
    { "x2 linear-phase oversampling, no bands", [] (EQScenes& eq) { setOversampling (eq, 1, 1); } },
    { "x4 linear-phase oversampling with a peak", [] (EQScenes& eq)
      {
          setOversampling (eq, 2, 1);
          addBand (eq, BandTypeParameter::peak, 3000.0, 6.0);
      } },
    { "input saturation \"Soft\"", [] (EQScenes& eq)
      { setSaturation (eq.getScene().getInputSaturation(), Saturation::soft); } },
    { "output saturation \"Full\"", [] (EQScenes& eq)
      { setSaturation (eq.getScene().getOutputSaturation(), Saturation::full); } },
};

struct Burst
{
    const char* name;
    float value;
};

const Burst bursts[] = {
    { "NaN", std::numeric_limits<float>::quiet_NaN() },
    { "+infinity", std::numeric_limits<float>::infinity() },
    { "-infinity", -std::numeric_limits<float>::infinity() },
    { "subnormal", 1.0e-40f },
};
} // namespace

//==============================================================================
TEST (EQProcessorRecovery, OutputIsFiniteOneBlockAfterBadSamplesAndThenNullsAgainstCleanInput)
{
    ScopedDataFolders folders;

    const int length = (int) (1.5 * rate);
    // A single bad sample in one block, then a run crossing a block boundary.
    const int single = 10 * hostBlock + 100;
    const int runStart = 20 * hostBlock + 400, runEnd = runStart + 300;
    const int settledFrom = (int) (1.0 * rate);
    const auto clean = programme (length);

    for (const auto& setting : settings)
    {
        for (const auto& burst : bursts)
        {
            SCOPED_TRACE (juce::String (setting.name) + ", " + burst.name);
            Equaliser poisoned (setting.setUp), twin (setting.setUp);

            auto in = clean;
            auto reference = clean;
            in.setSample (0, single, burst.value);
            reference.setSample (0, single, 0.0f);

            for (int i = runStart; i < runEnd; ++i)
                for (int c = 0; c < 2; ++c)
                {
                    in.setSample (c, i, burst.value);
                    reference.setSample (c, i, 0.0f);
                }

            poisoned.process (in);
            twin.process (reference);

            const int latency = poisoned.frame->getLatencySamples();
            ASSERT_EQ (latency, twin.frame->getLatencySamples());

            // Finite everywhere but in the blocks that held bad samples (and the
            // latency after them).
            auto blockAfter = [&] (int sample) { return (sample / hostBlock + 1) * hostBlock + latency; };
            const std::pair<int, int> finiteRanges[] = { { 0, single },
                                                         { blockAfter (single), runStart },
                                                         { blockAfter (runEnd - 1), length } };

            for (auto [from, to] : finiteRanges)
                EXPECT_EQ (firstNonFinite (in, from, to), -1) << "from " << from;

            // The processing itself recovered: the poisoned instance sounds as the twin
            // once the filters have settled. Subnormal input reads as silence (the frame
            // flushes it), so then the two agree as soon as the run has passed.
            const bool subnormal = std::fpclassify (burst.value) == FP_SUBNORMAL;
            const int from = subnormal ? blockAfter (runEnd - 1) : settledFrom;
            double residual = 0.0;

            for (int c = 0; c < 2; ++c)
                for (int i = from; i < length; ++i)
                    residual += juce::square ((double) in.getSample (c, i) - reference.getSample (c, i));

            if (subnormal)
                EXPECT_EQ (residual, 0.0);
            else
                EXPECT_LE (10.0 * std::log10 (residual / energy (reference, from, length) + 1e-30), -120.0);
        }
    }
}

} // namespace eq_processor_recovery_test
