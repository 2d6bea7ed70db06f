#include "dsp/DryLine.h"
#include "support/StereoFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace dry_line_test
{
namespace
{
constexpr double hostRate = 44100.0;

/** A 1 kHz sine at factor times the host rate: frame i of a stream that started at 0. */
StereoFrame toneAt (long long i, int factor)
{
    const double v = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / (hostRate * factor));
    return frame::make (v, -v);
}

/** Runs host blocks of the tone through the line, each block at the factor and latency
    (in frames of that factor) the callback gives, with a crossfade of fade frames where
    the latency changes; answers the left lane of every frame at the host rate's time
    (the first frame of each host frame). */
struct Played
{
    DryLine line { 4096 };
    std::vector<double> heard; // one value per host frame
    long long hostFrames = 0;

    void blocks (int count, int factor, int latency, int fade = 0)
    {
        for (int b = 0; b < count; ++b)
        {
            StereoFrames frames ((size_t) (64 * factor));

            for (size_t i = 0; i < frames.size(); ++i)
                frames[i] = toneAt (hostFrames * factor + (long long) i, factor);

            line.process (frames.data(), (int) frames.size(), latency, factor, fade);
            fade = 0;

            for (int i = 0; i < 64; ++i)
                heard.push_back (frame::left (frames[(size_t) (i * factor)]));

            hostFrames += 64;
        }
    }

    /** The tone delayed by `delay` host frames at host frame i (silence before it began). */
    static double expected (long long i, double delay)
    {
        return i - delay < 0 ? 0.0 : frame::left (toneAt ((long long) std::llround ((i - delay) * 8), 8));
    }
};
} // namespace

// Settled, each frame comes out exactly its latency late, whatever the blocks' lengths
// against the latency and the ring: a latency shorter than a block (a frame read that the
// same block wrote), the whole ring (the slot read is the one written), blocks that
// straddle the ring's end.
TEST (DryLine, EveryFrameComesOutExactlyItsLatencyLate)
{
    const struct
    {
        int capacity, latency;
        std::vector<int> blocks;
    } cases[] = {
        { 4096, 6, { 512, 17, 1, 300 } },
        { 1000, 1000, { 512, 333, 1, 999 } },
        { 1000, 999, { 256, 513, 7 } },
        { 1000, 1, { 64, 65, 1000 } },
        { 300, 257, { 1024, 5, 300, 301 } },
    };

    for (const auto& c : cases)
    {
        DryLine line (c.capacity);
        long long fed = 0;

        for (int round = 0; round < 12; ++round)
            for (const int length : c.blocks)
            {
                // Frame t carries t in both lanes (negated on the left).
                StereoFrames frames ((size_t) length);

                for (int i = 0; i < length; ++i)
                    frames[(size_t) i] = frame::make (-(double) (fed + i), (double) (fed + i));

                line.process (frames.data(), length, c.latency, 1, 0);

                for (int i = 0; i < length; ++i)
                {
                    const long long t = fed + i - c.latency;
                    const double wanted = t < 0 ? 0.0 : (double) t;
                    ASSERT_EQ (frame::right (frames[(size_t) i]), wanted)
                        << "a line of " << c.capacity << " frames at latency " << c.latency << ": frame " << fed + i
                        << " let out the wrong input (blocks of " << length << ")";
                    ASSERT_EQ (frame::left (frames[(size_t) i]), -wanted);
                }

                fed += length;
            }
    }
}

// The dry signal waits for the latency, and across a change of the processing factor
// goes on the same time late: what the line held is converted to the new factor, so no
// frame falls silent and the sine keeps its place (to within a frame's hold).
TEST (DryLine, ANewFactorGoesOnTheSameTimeLate)
{
    const struct { int from, to; } cases[] = { { 1, 2 }, { 2, 1 }, { 2, 4 }, { 4, 16 }, { 16, 4 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        Played run;
        const int delayHost = 96; // host frames
        run.blocks (8, c.from, delayHost * c.from);
        const auto changeAt = (size_t) run.hostFrames;
        run.blocks (8, c.to, delayHost * c.to);

        for (size_t i = (size_t) delayHost + 1; i < run.heard.size(); ++i)
            EXPECT_NEAR (run.heard[i], Played::expected ((long long) i, delayHost), 0.08) << "host frame " << i << ", the change at " << changeAt;
    }
}

// A latency that changes with a fade crosses from the old one to the new one where the
// line holds both; without one, the new latency starts from silence.
TEST (DryLine, ALatencyChangeCrossfadesOrStartsFromSilence)
{
    Played faded, cut;

    for (auto* run : { &faded, &cut })
        run->blocks (8, 1, 100);

    faded.blocks (8, 1, 160, 64);
    cut.blocks (8, 1, 160);
    const size_t change = 8 * 64;

    // Crossed over: every frame between the two delays' tones, and the new delay's after.
    for (size_t i = change; i < change + 64; ++i)
    {
        const double a = Played::expected ((long long) i, 100), b = Played::expected ((long long) i, 160);
        EXPECT_GE (faded.heard[i], std::min (a, b) - 1.0e-9);
        EXPECT_LE (faded.heard[i], std::max (a, b) + 1.0e-9);
    }

    for (size_t i = change + 64; i < faded.heard.size(); ++i)
        EXPECT_NEAR (faded.heard[i], Played::expected ((long long) i, 160), 1.0e-9);

    // Started again: silence for the new latency, then the tone from the change on.
    for (size_t i = change; i < change + 160; ++i)
        EXPECT_EQ (cut.heard[i], 0.0);

    EXPECT_NEAR (cut.heard[change + 160], Played::expected ((long long) change + 160, 160), 1.0e-9);
}

// A line handed over (grown ahead) takes over what the line before held, at the factor
// the blocks now run; one restarted holds nothing.
TEST (DryLine, ALineHandedOverGoesOnFromTheOneBefore)
{
    Played run;
    run.blocks (8, 2, 200);

    DryLine grown (8192);
    grown.continueFrom (run.line, 4);

    StereoFrames frames (64 * 4);

    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = toneAt (run.hostFrames * 4 + (long long) i, 4);

    auto restarted = frames;
    grown.process (frames.data(), (int) frames.size(), 400, 4, 0);

    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR (frame::left (frames[(size_t) (4 * i)]), Played::expected (run.hostFrames + i, 100), 0.08) << i;

    DryLine fresh (8192);
    fresh.continueFrom (run.line, 4);
    fresh.restart();
    fresh.process (restarted.data(), (int) restarted.size(), 400, 4, 0);

    for (const auto& f : restarted)
        EXPECT_EQ (frame::left (f), 0.0);
}
} // namespace dry_line_test
