#include "FilterMeasurement.h"
#include "dsp/ButterworthFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace butterworth_filters_test
{

namespace
{
struct Design
{
    const char* name;
    SmoothedButterworth::Kind kind;
    int order;
};

const Design designs[] = {
    { "high pass (18db)", SmoothedButterworth::Kind::highPass, 3 },
    { "high pass (6db)", SmoothedButterworth::Kind::highPass, 1 },
    { "low pass (6db)", SmoothedButterworth::Kind::lowPass, 1 },
};

double responseDb (const SmoothedButterworth& f, double hz, double fs)
{
    return 20.0 * std::log10 (std::abs (f.getResponse (hz / fs)));
}

/** The gains of both lanes at hz, measured through a fresh filter of the design. */
measure::LaneGains measured (const Design& d, double fs, double cutoff, double hz)
{
    SmoothedButterworth f (d.kind, d.order, 0);
    f.setParameters (fs, d.order, cutoff);
    return measure::sineGains ([&] (StereoFrame* frames, int n) { f.process (frames, n); }, hz / fs, 20000);
}

/** The largest change between neighbouring samples of the left lane. */
double largestStep (const SSE2Buffer& b, int from, int to)
{
    double largest = 0.0;

    for (int i = std::max (1, from); i < to; ++i)
        largest = std::max (largest, std::abs (frame::left (b.frames[i]) - frame::left (b.frames[i - 1])));

    return largest;
}
} // namespace

TEST (SmoothedButterworth, CornerIsMinusThreeDecibels)
{
    for (auto& d : designs)
        for (double fs : { 44100.0, 48000.0, 96000.0 })
            for (double cutoff : { 50.0, 1000.0, 10000.0 })
            {
                SmoothedButterworth f (d.kind, d.order, 0);
                f.setParameters (fs, d.order, cutoff);
                EXPECT_NEAR (responseDb (f, cutoff, fs), -3.0103, 0.01) << d.name << " " << fs << " " << cutoff;

                const auto gains = measured (d, fs, cutoff, cutoff);
                EXPECT_NEAR (measure::toDb (gains.left), -3.0103, 0.01) << d.name << " " << fs << " " << cutoff;
                EXPECT_NEAR (measure::toDb (gains.right), -3.0103, 0.01) << d.name << " " << fs << " " << cutoff;
            }
}

TEST (SmoothedButterworth, ThirdOrderSlopeAndResponseAgreeWithOutput)
{
    const auto& hp3 = designs[0];
    SmoothedButterworth f (hp3.kind, 3, 0);
    f.setParameters (48000.0, 3, 1000.0);
    EXPECT_NEAR (responseDb (f, 500.0, 48000.0), -18.13, 0.1);
    EXPECT_NEAR (measure::toDb (measured (hp3, 48000.0, 1000.0, 500.0).left), -18.13, 0.1);

    for (auto& d : designs)
        for (double hz : { 30.0, 300.0, 3000.0, 15000.0 })
        {
            SmoothedButterworth g (d.kind, d.order, 0);
            g.setParameters (44100.0, d.order, 800.0);
            EXPECT_NEAR (measure::toDb (measured (d, 44100.0, 800.0, hz).left), responseDb (g, hz, 44100.0), 0.01)
                << d.name << " at " << hz;
        }
}

TEST (SmoothedButterworth, LanesKeepSeparateState)
{
    SmoothedButterworth f (SmoothedButterworth::Kind::highPass, 3, 0);
    f.setParameters (48000.0, 3, 1000.0);
    SSE2Buffer b (512);

    for (int i = 0; i < b.size; ++i)
        b.frames[i] = frame::make (i == 0 ? 1.0 : 0.0, 0.0); // an impulse on the left only

    f.process (b.frames, b.size);

    for (int i = 0; i < b.size; ++i)
        ASSERT_EQ (frame::right (b.frames[i]), 0.0) << i;

    EXPECT_NE (frame::left (b.frames[1]), 0.0);
}

TEST (SmoothedButterworth, PassesUnchangedUntilGivenParametersAndRefusesBadOnes)
{
    SmoothedButterworth f (SmoothedButterworth::Kind::lowPass, 1, 10);
    SSE2Buffer b (4);

    for (int i = 0; i < b.size; ++i)
        b.frames[i] = frame::make (i + 1.0, -(i + 1.0));

    f.process (b.frames, b.size);
    EXPECT_EQ (frame::left (b.frames[3]), 4.0);
    EXPECT_EQ (std::abs (f.getResponse (0.25)), 1.0);

    f.setParameters (48000.0, 1, 1000.0);
    const double before = responseDb (f, 1000.0, 48000.0);

    f.setParameters (48000.0, 1, std::nan (""));
    f.setParameters (0.0, 1, 500.0);
    f.setParameters (48000.0, 1, -5.0);
    f.setParameters (std::numeric_limits<double>::infinity(), 1, 500.0);
    EXPECT_EQ (responseDb (f, 1000.0, 48000.0), before);

    // A cut-off beyond Nyquist is designed at 0.49 of the rate and stays stable.
    SmoothedButterworth hp (SmoothedButterworth::Kind::highPass, 3, 0);
    hp.setParameters (32000.0, 3, 22000.0);
    EXPECT_NEAR (responseDb (hp, 0.49 * 32000.0, 32000.0), -3.0103, 0.01);
    const auto gains = measured (designs[0], 32000.0, 22000.0, 5000.0);
    EXPECT_TRUE (std::isfinite (gains.left));
    EXPECT_LT (gains.left, 0.01);
}

TEST (SmoothedButterworth, MovesToANewCutoffOverTheTransition)
{
    constexpr double fs = 44100.0;
    constexpr int transition = 441;
    SmoothedButterworth f (SmoothedButterworth::Kind::highPass, 3, transition);
    f.setParameters (fs, 3, 200.0);

    StereoFrame one = frame::zero();
    f.process (&one, 1);
    EXPECT_EQ (f.getCurrentCutoff(), 200.0);

    f.setParameters (fs, 3, 2000.0);
    const double perSample = (2000.0 - 200.0) / transition;
    double previous = f.getCurrentCutoff();

    for (int i = 1; i <= transition; ++i)
    {
        f.process (&one, 1);
        const double now = f.getCurrentCutoff();
        ASSERT_LE (std::abs (now - previous), perSample * (1.0 + 1e-9)) << i;
        ASSERT_GT (now, previous) << i;

        if (i < transition)
        {
            ASSERT_LT (now, 2000.0) << i;
        }

        previous = now;
    }

    EXPECT_EQ (f.getCurrentCutoff(), 2000.0);
    EXPECT_NEAR (responseDb (f, 2000.0, fs), -3.0103, 0.01);

    // A new target during a move starts from where the cut-off is, without a jump.
    f.setParameters (fs, 3, 100.0);
    SSE2Buffer hundred (100);
    hundred.clear();
    f.process (hundred.frames, hundred.size);
    const double halfway = f.getCurrentCutoff();
    f.setParameters (fs, 3, 1000.0);
    f.process (&one, 1);
    EXPECT_LE (std::abs (f.getCurrentCutoff() - halfway), std::abs (1000.0 - halfway) / transition * (1.0 + 1e-9));
}

TEST (SmoothedButterworth, AMoveMakesNoClick)
{
    // A sine is cut far down by the low pass before the move and passes at nearly full
    // level after it. Moved over the transition, the output never steps further between
    // two samples than the unfiltered sine does; switched at once, it does.
    constexpr double fs = 48000.0, hz = 1000.0;
    constexpr int settle = 9612, total = 3 * settle; // the move starts at a crest of the sine

    const auto largestStepOfMove = [&] (int transition) {
        SmoothedButterworth f (SmoothedButterworth::Kind::lowPass, 1, transition);
        f.setParameters (fs, 1, 20.0);
        SSE2Buffer b (total);

        for (int i = 0; i < total; ++i)
        {
            const double v = std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / fs);
            b.frames[i] = frame::make (v, v);
        }

        f.process (b.frames, settle);
        f.setParameters (fs, 1, 10000.0);
        f.process (b.frames + settle, total - settle);
        return largestStep (b, settle, total);
    };

    const double sineStep = 2.0 * std::sin (juce::MathConstants<double>::pi * hz / fs);
    EXPECT_LE (largestStepOfMove (480), sineStep);
    EXPECT_GT (largestStepOfMove (0), 1.5 * sineStep) << "the measurement sees a click";
}

TEST (SmoothedButterworth, NewOrderAndRateApplyAtOnce)
{
    SmoothedButterworth f (SmoothedButterworth::Kind::highPass, 3, 1000);
    f.setParameters (48000.0, 1, 1000.0);
    StereoFrame one = frame::zero();
    f.process (&one, 1);

    f.setParameters (48000.0, 3, 1000.0);
    f.process (&one, 1);
    EXPECT_NEAR (responseDb (f, 500.0, 48000.0), -18.13, 0.1);
    EXPECT_EQ (f.getCurrentCutoff(), 1000.0);

    f.setParameters (96000.0, 3, 1000.0);
    f.process (&one, 1);
    EXPECT_EQ (f.getCurrentCutoff(), 1000.0);

    // Orders beyond the design's maximum are held to it.
    SmoothedButterworth first (SmoothedButterworth::Kind::lowPass, 1, 0);
    first.setParameters (48000.0, 3, 1000.0);
    EXPECT_NEAR (responseDb (first, 2000.0, 48000.0), -7.0, 0.1); // 6 dB per octave, not 18
}

// The thread that runs the filter sets its parameters (a band sets them at each block):
// new rates, orders and cut-offs block after block, in the middle of every move, keep
// the output finite.
TEST (SmoothedButterworth, ParametersMayBeSetWhileItProcesses)
{
    SmoothedButterworth f (SmoothedButterworth::Kind::highPass, 3, 64);
    f.setParameters (48000.0, 3, 100.0);
    SSE2Buffer b (64);
    bool finite = true;

    for (int i = 0; i < 2000; ++i)
    {
        f.setParameters (i % 2 == 0 ? 48000.0 : 96000.0, 1 + i % 3, 50.0 + (i * 37) % 20000);

        for (int k = 0; k < b.size; ++k)
            b.frames[k] = frame::make (std::sin (0.1 * k), std::cos (0.1 * k));

        f.process (b.frames, (i % 7) * 9 + 1); // pieces of 1 to 55 frames

        for (int k = 0; k < b.size; ++k)
            finite = finite && std::isfinite (frame::left (b.frames[k])) && std::isfinite (frame::right (b.frames[k]));
    }

    EXPECT_TRUE (finite);
}

} // namespace butterworth_filters_test
