#include "eq/Saturation.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace saturation_test
{

namespace
{
constexpr double pi = 3.14159265358979323846;

void setUp (Saturation& s, int type, double mix)
{
    s.getTypeParameter().setValue (nullptr, {}, true, type);
    s.getMix().setValue (nullptr, {}, true, mix);
}

/** A stereo sine (right lane a third of a period later) with a little noise. */
void fillSignal (SSE2Buffer& b, int start, double amplitude, double normalisedFrequency, double noise = 0.0)
{
    juce::Random random (start + 7);

    for (int i = 0; i < b.size; ++i)
    {
        const double phase = 2.0 * pi * normalisedFrequency * (start + i);
        b.frames[i] = frame::make (amplitude * std::sin (phase) + noise * (random.nextDouble() - 0.5),
                                   amplitude * std::sin (phase + 2.0 * pi / 3.0) + noise * (random.nextDouble() - 0.5));
    }
}

bool sameBits (const SSE2Buffer& a, const SSE2Buffer& b)
{
    return a.size == b.size && std::memcmp (a.frames, b.frames, sizeof (StereoFrame) * (size_t) a.size) == 0;
}

void copy (const SSE2Buffer& from, SSE2Buffer& to)
{
    to.setSize (from.size);
    std::copy (from.frames, from.frames + from.size, to.frames);
}

/** Runs a signal block by block and answers the mean of each lane's output and the
    largest magnitude over the frames from settle on. */
struct RunSummary
{
    double meanLeft = 0.0, meanRight = 0.0, peak = 0.0;
    bool finite = true;
};

RunSummary run (Saturation& s, int totalFrames, int settleFrames, double amplitude, double normalisedFrequency, double noise = 0.0)
{
    RunSummary r;
    SSE2Buffer block (512);
    int counted = 0;

    for (int start = 0; start < totalFrames; start += block.size)
    {
        block.setSize (juce::jmin (512, totalFrames - start));
        fillSignal (block, start, amplitude, normalisedFrequency, noise);
        s.process (block, nullptr);

        for (int i = 0; i < block.size; ++i)
        {
            const double l = frame::left (block.frames[i]), rr = frame::right (block.frames[i]);
            r.finite = r.finite && std::isfinite (l) && std::isfinite (rr);

            if (start + i < settleFrames)
                continue;

            r.meanLeft += l;
            r.meanRight += rr;
            r.peak = juce::jmax (r.peak, std::abs (l), std::abs (rr));
            ++counted;
        }
    }

    r.meanLeft /= juce::jmax (1, counted);
    r.meanRight /= juce::jmax (1, counted);
    return r;
}
} // namespace

//==============================================================================
TEST (Saturation, OffAndZeroMixLeaveBlockAndStateUntouched)
{
    struct Case
    {
        int type;
        double mix;
    };

    for (const auto& c : { Case { Saturation::off, 1.0 }, Case { Saturation::soft, 0.0 },
                           Case { Saturation::agressive, 0.0 }, Case { Saturation::full, 0.0 } })
    {
        SCOPED_TRACE (juce::String (c.type) + " mix " + juce::String (c.mix));

        // Both units have run the same "Soft" block; one then sees a block it must
        // not touch. Afterwards both must go on exactly alike.
        Saturation touched, reference;
        SSE2Buffer warmUp (300), a (300), b (300);
        fillSignal (warmUp, 0, 0.8, 0.01);

        for (auto* unit : { &touched, &reference })
        {
            setUp (*unit, Saturation::soft, 0.7);
            copy (warmUp, a);
            unit->process (a, nullptr);
        }

        setUp (touched, c.type, c.mix);
        fillSignal (a, 300, 0.8, 0.013, 0.2);
        copy (a, b);
        touched.process (b, nullptr);
        EXPECT_TRUE (sameBits (a, b));

        for (auto* unit : { &touched, &reference })
            setUp (*unit, Saturation::soft, 0.7);

        copy (warmUp, a);
        copy (warmUp, b);
        touched.process (a, nullptr);
        reference.process (b, nullptr);
        EXPECT_TRUE (sameBits (a, b));
    }
}

TEST (Saturation, OffThroughTheElementIsBitExact)
{
    Saturation s;
    s.prepareToPlay (44100.0, 256);
    setUp (s, Saturation::off, 1.0);

    SSE2Buffer a (256), b (256);
    fillSignal (a, 0, 0.9, 0.02, 0.1);
    copy (a, b);
    s.processStereoPairs (b);
    EXPECT_TRUE (sameBits (a, b));
}

TEST (Saturation, AUnitIsSkippedOnlyWhenItWouldHandTheBlockBackUnchanged)
{
    // Where the unit says it may be skipped, running it must change nothing; wherever
    // running it changes the block, it must not say so.
    struct Case { const char* name; int type; double mix, dry, wet; bool skipped; };
    const Case cases[] = {
        { "off", Saturation::off, 1.0, 0.0, 1.0, true },
        { "soft at mix 0", Saturation::soft, 0.0, 0.0, 1.0, true },
        { "soft", Saturation::soft, 1.0, 0.0, 1.0, false },
        { "full", Saturation::full, 0.5, 0.0, 1.0, false },
        { "off with dry", Saturation::off, 1.0, 0.5, 1.0, false },
        { "off with the wet lowered", Saturation::off, 1.0, 0.0, 0.5, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Saturation s;
        s.prepareToPlay (44100.0, 256);
        setUp (s, c.type, c.mix);
        s.getDry().setValue (nullptr, {}, true, c.dry);
        s.getWet().setValue (nullptr, {}, true, c.wet);
        EXPECT_EQ (s.isIdle(), c.skipped);

        SSE2Buffer a (256), b (256);
        fillSignal (a, 0, 0.9, 0.02, 0.1);
        copy (a, b);
        s.processStereoPairs (b);
        EXPECT_EQ (sameBits (a, b), c.skipped);
    }
}

// A change of the unit's oversampling holds its oversamplers' locks; the block it runs in
// takes none of them: it neither waits nor passes the pairs unshaped meanwhile.
TEST (Saturation, ABlockNeverWaitsForAChangeOfTheUnit)
{
    Saturation s;
    s.prepareToPlay (44100.0, 256);
    setUp (s, Saturation::full, 1.0);

    SSE2Buffer input (256);
    fillSignal (input, 0, 0.9, 0.02);

    for (auto* overSampler : { &s.getRealtimeOverSampler(), &s.getOfflineOverSampler() })
    {
        std::promise<void> held, release;
        std::thread changer ([&]
        {
            const juce::ScopedLock sl (overSampler->getLock());
            held.set_value();
            release.get_future().wait();
        });

        held.get_future().wait();
        SSE2Buffer during (256);
        copy (input, during);
        auto block = std::async (std::launch::async, [&] { s.processStereoPairs (during); });
        const bool finished = block.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
        release.set_value();
        changer.join();

        ASSERT_TRUE (finished) << "the block waited for the unit's lock";
        EXPECT_FALSE (sameBits (input, during)) << "the block passed the unit by";
    }
}

TEST (Saturation, FullAddsNoDcOnASine)
{
    // -6 dBFS at 1102.5 Hz (40 frames a period) and 44.1 kHz, full mix: the added
    // term is never negative, so without its DC blocker the output would sit
    // about +0.6 off zero.
    Saturation s;
    s.prepare (44100.0);
    setUp (s, Saturation::full, 1.0);
    const double amplitude = std::pow (10.0, -6.0 / 20.0);

    const auto r = run (s, 3 * 44100 + 40 * 1000, 3 * 44100, amplitude, 1.0 / 40.0);
    EXPECT_TRUE (r.finite);
    EXPECT_LT (std::abs (r.meanLeft), 1e-4);
    EXPECT_LT (std::abs (r.meanRight), 1e-4);

    // Its character above DC stays: the output carries a clear added part.
    EXPECT_GT (r.peak, amplitude + 0.05);
}

TEST (Saturation, FullOnConstantInputSettlesAtTheInputAndSilenceStaysSilent)
{
    Saturation s;
    setUp (s, Saturation::full, 1.0);
    SSE2Buffer block (44100);

    for (int i = 0; i < block.size; ++i)
        block.frames[i] = frame::zero();

    s.process (block, nullptr);

    for (int i = 0; i < block.size; ++i)
        ASSERT_EQ (frame::left (block.frames[i]) + frame::right (block.frames[i]), 0.0) << i;

    for (int pass = 0; pass < 3; ++pass)
    {
        for (int i = 0; i < block.size; ++i)
            block.frames[i] = frame::make (0.3, -0.6);

        s.process (block, nullptr);
    }

    EXPECT_NEAR (frame::left (block.frames[block.size - 1]), 0.3, 1e-9);
    EXPECT_NEAR (frame::right (block.frames[block.size - 1]), -0.6, 1e-9);
}

TEST (Saturation, StableAtLowAndHighRates)
{
    for (double rate : { 8000.0, 22050.0, 44100.0, 192000.0 })
    {
        const auto k = Saturation::Coefficients::forRate (rate);

        for (double c : { k.soft, k.a1, k.a2, k.a3 })
        {
            EXPECT_GT (c, 0.0) << rate;
            EXPECT_LE (c, 1.0) << rate;
        }

        EXPECT_GE (k.dcPole, 0.0);
        EXPECT_LT (k.dcPole, 1.0);

        for (int type : { 1, 2, 3 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, type " + juce::String (type));
            Saturation s;
            s.prepare (rate);
            setUp (s, type, 1.0);

            // Two seconds of a loud low sine with noise, then a hot burst.
            const auto loud = run (s, (int) (2.0 * rate), 0, 1.0, 200.0 / rate, 0.5);
            EXPECT_TRUE (loud.finite);
            const auto hot = run (s, (int) (0.5 * rate), 0, 8.0, 3000.0 / rate, 2.0);
            EXPECT_TRUE (hot.finite);
            EXPECT_LT (hot.peak, 40.0);
        }
    }

    // 22.05 kHz is where the fast follower of "Full" reaches 1; below it stays there.
    EXPECT_EQ (Saturation::Coefficients::forRate (22050.0).a2, 1.0);
    EXPECT_EQ (Saturation::Coefficients::forRate (8000.0).a2, 1.0);
    EXPECT_NEAR (Saturation::Coefficients::forRate (192000.0).a2, 0.5 * 44100.0 / 192000.0, 1e-15);
}

TEST (Saturation, StartsAt44100AndIgnoresUnusableRates)
{
    Saturation s;
    EXPECT_EQ (s.getProcessingRate(), 44100.0);
    EXPECT_EQ (s.getCoefficients().a1, 0.01);
    EXPECT_EQ (s.getCoefficients().a2, 0.5);
    EXPECT_EQ (s.getCoefficients().a3, 0.001);
    EXPECT_NEAR (s.getCoefficients().soft, 0.1, 1e-15);
    EXPECT_NEAR (s.getCoefficients().dcPole, 0.999, 1e-15);

    for (double bad : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        s.prepare (bad);
        EXPECT_EQ (s.getProcessingRate(), 44100.0);
    }

    // The element announces its processing rate: host rate x oversampling.
    s.prepareToPlay (48000.0, 128);
    EXPECT_EQ (s.getProcessingRate(), 48000.0);
    s.getRealtimeOverSampler().getRatioParameter().setValue (nullptr, {}, true, 1.0);
    EXPECT_EQ (s.getProcessingRate(), 96000.0);
}

TEST (Saturation, ClippedTypesLoseConstantInputWithTheBlockersTimeConstant)
{
    // The output DC blocker has its pole at 0.999 at 44.1 kHz and the same time in
    // seconds at every rate: at twice the rate the same decay takes twice the frames.
    const auto remaining = [] (int type, double rate, int frames)
    {
        Saturation s;
        s.prepare (rate);
        setUp (s, type, 1.0);
        SSE2Buffer block (frames);

        for (int i = 0; i < frames; ++i)
            block.frames[i] = frame::splat (0.5);

        s.process (block, nullptr);
        return frame::left (block.frames[frames - 1]) / frame::left (block.frames[0]);
    };

    for (int type : { 1, 2 })
    {
        const double at44 = remaining (type, 44100.0, 1000);
        const double at88 = remaining (type, 88200.0, 2000);
        // The blocker's own decay over 1000 frames is 0.999^999; the follower s1
        // decays along with it, so the output falls a little faster.
        EXPECT_LT (at44, std::pow (0.999, 999) + 1e-3) << type;
        EXPECT_GT (at44, 0.2) << type;
        EXPECT_NEAR (at88, at44, 0.01) << type;
        EXPECT_LT (std::abs (remaining (type, 44100.0, 44100)), 1e-12) << type;
    }
}

TEST (Saturation, ThresholdChangesNothing)
{
    for (int type : { 1, 2, 3 })
    {
        Saturation a, b;
        setUp (a, type, 0.8);
        setUp (b, type, 0.8);
        b.getThreshold().setValue (nullptr, {}, true, -60.0);

        SSE2Buffer x (2048), y (2048);
        fillSignal (x, 0, 0.7, 0.005, 0.3);
        copy (x, y);
        a.process (x, nullptr);
        b.process (y, nullptr);
        EXPECT_TRUE (sameBits (x, y)) << type;
    }
}

TEST (Saturation, ParametersAndOptions)
{
    Saturation s;
    juce::StringArray names;

    for (auto* p : s.getParameters())
        names.add (p->getName());

    EXPECT_EQ (names.joinIntoString (","), "threshold,type,mix");

    auto& type = s.getTypeParameter();
    EXPECT_EQ (type.getValue(), 3.0);
    EXPECT_EQ (type.getHostName(), "saturation type");
    juce::StringArray options;

    for (auto* o : type.getOptions())
        options.add (o->getName() + "=" + juce::String (o->getValue()));

    EXPECT_EQ (options.joinIntoString (","), "Off=0,Soft=1,Agressive=2,Full=3");
    EXPECT_EQ (s.getMix().getValue(), 0.0);
    EXPECT_EQ (s.getThreshold().getMinimum(), -128.0);
    EXPECT_EQ (s.getThreshold().getMaximum(), 128.0);
}

TEST (Saturation, ProcessDoesNotAllocate)
{
    Saturation s;
    SSE2Buffer block (512);
    fillSignal (block, 0, 0.5, 0.01);

    for (int type : { 0, 1, 2, 3 })
    {
        setUp (s, type, 0.5);
        testsupport::AllocationCounter counter;
        s.process (block, nullptr);
        EXPECT_EQ (counter.count(), 0) << type;
    }
}

TEST (Saturation, NewRateClearsTheFollowersButNotTheBlockers)
{
    Saturation s;
    setUp (s, Saturation::full, 1.0);
    run (s, 4410, 0, 0.8, 0.01);
    s.prepare (44100.0);

    // Silence in: with s1 .. s4 cleared the added term is 0 from the first frame, so
    // only the DC blocker's kept history sounds, falling by its pole every frame.
    SSE2Buffer silence (64);
    silence.clear();
    s.process (silence, nullptr);

    const double pole = s.getCoefficients().dcPole;
    EXPECT_NE (frame::left (silence.frames[0]), 0.0);

    for (int i = 1; i < silence.size; ++i)
        ASSERT_EQ (frame::left (silence.frames[i]), pole * frame::left (silence.frames[i - 1])) << i;
}

} // namespace saturation_test
