/*
 * Feeds constant levels, sines and broken samples to an envelope follower and checks the values it
 * leaves in its buffer. A follower is prepared with a rate and a block size, given its parameters
 * and then run block by block; every block overwrites the buffer, so the helper copies it after
 * each call. Other tests compare the smoothing coefficients with their formula, move a running
 * follower to another rate and send its settings through XML.
 */
#include "SourceTestSupport.h"

namespace envelope_follower_test
{

using namespace curvetest;

namespace
{
/** Follows a stereo sine for a second and answers the followed values. */
std::vector<double> follow (EnvelopeFollowerModulationSource& f, double amplitude, double rightFactor = 1.0)
{
    // Rate and block size come from the follower, so prepareToPlay has to be called first; with a
    // block of 0 the outer loop could not advance.
    const double fs = f.getSampleRate();
    const int block = f.buffer.size;
    std::vector<double> left ((size_t) block), right ((size_t) block), out;

    for (int done = 0; done < (int) fs; done += block)
    {
        for (int i = 0; i < block; ++i)
        {
            // The phase counts from the first sample of the whole run, so the sine has no jump at
            // block borders. At 48 kHz a period has 48 samples.
            left[(size_t) i] = amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (done + i) / fs);
            right[(size_t) i] = rightFactor * left[(size_t) i];
        }

        f.process (left.data(), right.data(), block);
        out.insert (out.end(), f.buffer.data, f.buffer.data + block);
    }

    return out;
}

// Leaves out the first half, in which the follower is still rising: of 48000 values it looks at
// those from 24000 on. The vector must not be empty, since both iterators are dereferenced.
std::pair<double, double> rangeOfSecondHalf (const std::vector<double>& v)
{
    const auto [lo, hi] = std::minmax_element (v.begin() + (std::ptrdiff_t) (v.size() / 2), v.end());
    return { *lo, *hi };
}
} // namespace

TEST (EnvelopeFollower, CoefficientsFollowTheTimesAndTheRate)
{
    struct Case { double attack, release, rate, attackCoefficient, releaseCoefficient, tolerance; };

    // The time constant in samples is the rate times the square of the parameter: release 0.2 at
    // 44100 Hz gives 44100 * 0.04 = 1764, and 3.0 gives 44100 * 9 = 396900. Attack 0.01 gives 4.41
    // samples, so 1 - exp (-1 / 4.41) is about 0.2029. A time of zero gives a coefficient of 1,
    // which follows at once.
    const Case cases[] = {
        { 0.01, 0.2, 44100.0, 0.2029, 1.0 - std::exp (-1.0 / 1764.0), 1.0e-4 },
        { 0.01, 0.2, 48000.0, 0.1881, 1.0 - std::exp (-1.0 / 1920.0), 1.0e-4 },
        { 0.0, 3.0, 44100.0, 1.0, 1.0 - std::exp (-1.0 / 396900.0), 1.0e-12 },
        { 0.01, 0.2, 0.0, 1.0, 1.0, 0.0 }, // never prepared
    };

    for (const auto& c : cases)
    {
        EnvelopeFollowerModulationSource f;
        f.getAttackParameter().setValue (nullptr, {}, true, c.attack);
        f.getReleaseParameter().setValue (nullptr, {}, true, c.release);

        // The last row leaves the follower unprepared on purpose; both coefficients must then be
        // 1.
        if (c.rate > 0.0)
            f.prepareToPlay (c.rate, 64);

        EXPECT_NEAR (f.getAttackCoefficient(), c.attackCoefficient, c.tolerance) << c.rate;
        EXPECT_NEAR (f.getReleaseCoefficient(), c.releaseCoefficient, c.tolerance) << c.rate;
    }

    EnvelopeFollowerModulationSource f;
    EXPECT_EQ (f.getName(), "follower");
    EXPECT_EQ (f.getIconName(), "envelopefollower");
    EXPECT_FALSE (f.isPoly());
    EXPECT_EQ (f.getAttackParameter().getText(), "1.00%");
}

TEST (EnvelopeFollower, TracksASineAtItsPeakLevelWithGainAndChannel)
{
    // The low and high limits enclose the settled output. A gain of 6.0206 dB doubles the peak of
    // 0.5 to 1.0, and the right channel at half the left peaks at 0.25. With a release constant of
    // 1920 samples even a whole period of 48 loses about 2.5 %, from 0.5 to about 0.488, which is
    // still above 0.48.
    struct Case { const char* what; double gainDb; int channel; double rightFactor; double low, high; };

    // -6 dBFS is a peak of 0.5; release (0.04 s) lets little go between two peaks.
    const Case cases[] = {
        { "-6 dBFS", 0.0, TargetChannelParameter::all, 1.0, 0.48, 0.501 },
        { "+6 dB gain", 6.0206, TargetChannelParameter::all, 1.0, 0.96, 1.002 },
        { "side of equal channels is silent", 0.0, TargetChannelParameter::side, 1.0, 0.0, 1.0e-12 },
        { "right only", 0.0, TargetChannelParameter::right, 0.5, 0.24, 0.2505 },
    };

    for (const auto& c : cases)
    {
        EnvelopeFollowerModulationSource f;
        f.prepareToPlay (48000.0, 480);
        f.getGainParameter().setValue (nullptr, {}, true, c.gainDb);
        f.getChannelParameter().setValue (nullptr, {}, true, c.channel);

        const auto [lo, hi] = rangeOfSecondHalf (follow (f, 0.5, c.rightFactor));
        EXPECT_GE (lo, c.low) << c.what;
        EXPECT_LE (hi, c.high) << c.what;
    }
}

TEST (EnvelopeFollower, IsPreparedAndConnectedLikeEverySource)
{
    EnvelopeFollowerModulationSource f;
    f.prepareToPlay (48000.0, 256);
    EXPECT_EQ (f.buffer.size, 256);

    Wiring wiring (f, false);
    ASSERT_NE (wiring.connection, nullptr);
    // A follower is not poly, so its connection reads the buffer shared by all voices and not
    // polyBuffer.
    EXPECT_EQ (wiring.connection->getOutputBuffer(), &f.buffer);

    std::unique_ptr<ModulationConnection> atIndex (f.createConnection (&wiring.target, 3));
    EXPECT_EQ (atIndex->getTargetIndex(), 3);
    // There is no renderer per voice, because the values are written by process().
    EXPECT_EQ (f.createRenderer(), nullptr);
}

TEST (EnvelopeFollower, ABadSampleNeverSticksAndProcessingAllocatesNothing)
{
    EnvelopeFollowerModulationSource f;
    f.prepareToPlay (48000.0, 64);
    // The two bad samples are in every block, so the follower has to recover 100 times and not
    // just once.
    std::vector<double> left (64, 0.25);
    left[3] = std::numeric_limits<double>::quiet_NaN();
    left[4] = std::numeric_limits<double>::infinity();

    // Counting starts after the vectors and the buffer have been allocated, so it covers just the
    // processing.
    testsupport::AllocationCounter allocations;

    // Passing null for the right channel is allowed and stands for mono input.
    for (int block = 0; block < 100; ++block)
        f.process (left.data(), nullptr, 64);

    EXPECT_EQ (allocations.count(), 0);
    EXPECT_TRUE (std::isfinite (f.buffer.data[63]));
    EXPECT_NEAR (f.buffer.data[63], 0.25, 1.0e-3);
}

// The blocks run at another processing rate from one block on (the oversampling
// changed): the follower goes on from the level it holds, and releases from it as one
// prepared at that rate does, in the same time in seconds, whether or not the rate it
// shows follows too.
TEST (EnvelopeFollower, ABlockAtAnotherRateGoesOnFromTheLevelWithTheSameTimesInSeconds)
{
    struct Case { double to; bool shownRateFollows; };

    for (const auto c : { Case { 96000.0, false }, Case { 44100.0, true }, Case { 192000.0, true } })
    {
        EnvelopeFollowerModulationSource switched, reference;
        switched.prepareToPlay (48000.0, 512);
        reference.prepareToPlay (c.to, 512);
        // Both followers first run 40 blocks, 20480 samples, at 0.5. They hold the same level
        // before the change, so any later difference comes from the release.
        const std::vector<double> half (512, 0.5), silence (512, 0.0);

        for (int block = 0; block < 40; ++block)
        {
            switched.process (half.data(), nullptr, 512);
            reference.process (half.data(), nullptr, 512);
        }

        ASSERT_NEAR (switched.buffer.data[511], 0.5, 1.0e-12);
        ASSERT_NEAR (reference.buffer.data[511], 0.5, 1.0e-12);

        if (c.shownRateFollows)
            switched.followProcessingRate (c.to);

        // The new block rate is announced before the first block that runs at it.
        switched.followBlockRate (c.to);

        // Compares a tenth of a second of release, rounded up to whole blocks: 9600 values at 96
        // kHz take 19 blocks of 512.
        for (int done = 0; done < (int) (c.to / 10); done += 512)
        {
            switched.process (silence.data(), nullptr, 512);
            reference.process (silence.data(), nullptr, 512);

            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR (switched.buffer.data[i], reference.buffer.data[i], 1.0e-9)
                    << "the release at " << c.to << " Hz, " << done + i << " values after the change";
        }

        // followBlockRate alone changes the speed but not the rate shown, which stays at 48000
        // unless followProcessingRate was called as well.
        EXPECT_DOUBLE_EQ (switched.getSampleRate(), c.shownRateFollows ? c.to : 48000.0);
    }
}

TEST (EnvelopeFollower, XmlBringsEachValueBackToItsOwnParameter)
{
    EnvelopeFollowerModulationSource f;
    // The three values differ from each other, so a value loaded into the wrong parameter is
    // noticed.
    f.getGainParameter().setValue (nullptr, {}, true, -12.0);
    f.getAttackParameter().setValue (nullptr, {}, true, 0.3);
    f.getReleaseParameter().setValue (nullptr, {}, true, 1.7);
    f.setMuted (true);

    juce::XmlElement parent ("state");
    f.addToXml (parent, 0);
    ASSERT_NE (parent.getChildByName ("envelopefollowermodulationsource"), nullptr);

    EnvelopeFollowerModulationSource copy;
    // The copy is prepared before it is loaded, so loading itself has to renew the coefficient.
    // For 1.7 the constant is 2.89 * 48000 = 138720 samples.
    copy.prepareToPlay (48000.0, 64);
    copy.loadFromParent (parent, 0, nullptr);

    EXPECT_EQ (copy.getId(), f.getId());
    EXPECT_TRUE (copy.isMuted());
    EXPECT_DOUBLE_EQ (copy.getGainParameter().getValue(), -12.0);
    EXPECT_DOUBLE_EQ (copy.getAttackParameter().getValue(), 0.3);
    EXPECT_DOUBLE_EQ (copy.getReleaseParameter().getValue(), 1.7);
    EXPECT_EQ (copy.getReleaseParameter().getName(), "release");
    EXPECT_NEAR (copy.getReleaseCoefficient(), EnvelopeFollowerModulationSource::coefficientFor (1.7, 48000.0), 1.0e-15);
}

} // namespace envelope_follower_test
