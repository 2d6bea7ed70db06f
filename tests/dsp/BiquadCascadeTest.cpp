#include "FilterMeasurement.h"
#include "NoiseFill.h"
#include "dsp/BiquadCascade.h"
#include "dsp/BiquadPeakEQCoeffs.h"
#include "support/StereoFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace biquad_cascade_test
{

namespace
{
constexpr double fs = 44100.0;
constexpr double pi = 3.14159265358979323846;

/** Puts the cascade on one path for the scope of a test, and gives the choice back. */
struct PathChoice
{
    explicit PathChoice (bool sse2) { biquadcascade::forceSse2 (sse2); }
    ~PathChoice() { biquadcascade::forceSse2 (false); }
};

/** Sections designed like bands: peaks and shelves from 30 Hz up, +-9 dB, on the
    targets given, each with its own history. */
struct Chain
{
    explicit Chain (std::vector<int> targets)
    {
        states.resize (targets.size());
        const int types[] = { BandTypeParameter::peak, BandTypeParameter::lowShelf, BandTypeParameter::highShelf };

        for (size_t j = 0; j < targets.size(); ++j)
        {
            const double hz = 30.0 * std::pow (1.28, (double) j); // up to 11 kHz for 25 sections
            const double a = std::pow (10.0, (j % 2 == 0 ? 9.0 : -9.0) / 40.0);
            CascadeSection s;
            s.coefficients = BiquadPeakEQCoeffs::designSection (types[j % 3], a, 2.0 * pi * hz / fs, 0.8 + 0.1 * (double) j);
            s.state = &states[j];
            s.target = targets[j];
            sections.push_back (s);
        }
    }

    void run (StereoFrame* frames, int n) { biquadcascade::process (frames, n, sections.data(), (int) sections.size()); }

    /** The sections one after the other over the whole block, each the way a single
        band filters: encode for its target, filter, rebuild the frame. */
    void runOneByOne (StereoFrame* frames, int n)
    {
        StereoFrames filtered ((size_t) n);

        for (auto& s : sections)
        {
            for (int i = 0; i < n; ++i)
                filtered[(size_t) i] = encodeForChannelTarget (s.target, frames[i]);

            processStereoBiquad (filtered.data(), n, s.coefficients, *s.state);

            for (int i = 0; i < n; ++i)
                frames[i] = s.target == TargetChannelParameter::all ? filtered[(size_t) i]
                                                                     : decodeForChannelTarget (s.target, filtered[(size_t) i], frames[i]);
        }
    }

    std::vector<CascadeSection> sections;
    std::vector<StereoBiquadState> states;
};

bool sameBits (StereoFrame a, StereoFrame b) { return std::memcmp (&a, &b, sizeof (StereoFrame)) == 0; }

double largestDifference (const SSE2Buffer& a, const SSE2Buffer& b)
{
    double d = 0.0;

    for (int i = 0; i < a.size; ++i)
        d = std::max ({ d, std::abs (frame::left (a.frames[i]) - frame::left (b.frames[i])),
                        std::abs (frame::right (a.frames[i]) - frame::right (b.frames[i])) });

    return d;
}

using Targets = std::vector<int>;
constexpr int all = TargetChannelParameter::all, left = TargetChannelParameter::left, right = TargetChannelParameter::right,
              mid = TargetChannelParameter::mid, side = TargetChannelParameter::side;

const std::vector<Targets> chains {
    Targets (8, all),                                                   // the common case: one group, no encoding
    Targets (3, all),                                                   // a group smaller than the registers hold
    { left, mid, all, side, right, all, mid },                          // every target
    { all, all, all, all, all, all, all, all, all, left, all, all, mid, // more sections than one group
      all, all, all, all, side, all, all, all, right, all, all, all },
};
} // namespace

//==============================================================================
TEST (BiquadCascade, Sse2PathEqualsTheSectionsOneByOneBitForBit)
{
    const PathChoice sse2 (true);

    for (size_t c = 0; c <= chains.size(); ++c)
    {
        SCOPED_TRACE (c);

        // Last: the common case again, from histories that do not follow one another
        // (bands that just joined), which the cascade must take as they are.
        const bool scrambled = c == chains.size();
        const auto& targets = scrambled ? chains[0] : chains[c];
        Chain cascade (targets), reference (targets);
        SSE2Buffer x (300), y (300);

        if (scrambled)
        {
            for (auto* chain : { &cascade, &reference })
            {
                juce::Random random (7);

                for (auto& s : chain->states)
                    for (auto* f : { &s.x1, &s.x2, &s.y1, &s.y2 })
                        *f = frame::make (random.nextDouble() - 0.5, random.nextDouble() - 0.5);
            }
        }

        // Several blocks of odd lengths, so that the histories carry across calls.
        for (int block = 0; block < 4; ++block)
        {
            x.setSize (300 - 97 * (block % 2));
            y.setSize (x.size);
            fillNoise (x, (int) c * 10 + block);
            std::memcpy (y.frames, x.frames, sizeof (StereoFrame) * (size_t) x.size);

            cascade.run (x.frames, x.size);
            reference.runOneByOne (y.frames, y.size);

            for (int i = 0; i < x.size; ++i)
                ASSERT_TRUE (sameBits (x.frames[i], y.frames[i])) << "block " << block << " frame " << i;
        }
    }
}

TEST (BiquadCascade, Avx2FmaPathMatchesTheSse2PathWithinRounding)
{
    if (! biquadcascade::machineHasAvx2Fma())
        GTEST_SKIP() << "no AVX2/FMA on this machine";

    {
        const PathChoice sse2 (true);
        EXPECT_EQ (biquadcascade::getPath(), biquadcascade::Path::sse2);
    }

    EXPECT_EQ (biquadcascade::getPath(), biquadcascade::Path::avx2Fma);

    for (size_t c = 0; c < chains.size(); ++c)
    {
        SCOPED_TRACE (c);
        Chain wide (chains[c]), narrow (chains[c]);
        SSE2Buffer x (4096), y (4096);
        double largest = 0.0;
        bool anyDifferent = false;

        for (int block = 0; block < 8; ++block)
        {
            fillNoise (x, block);
            std::memcpy (y.frames, x.frames, sizeof (StereoFrame) * 4096);
            {
                const PathChoice fma (false);
                wide.run (x.frames, x.size);
            }
            {
                const PathChoice sse2 (true);
                narrow.run (y.frames, y.size);
            }

            largest = std::max (largest, largestDifference (x, y));

            for (int i = 0; i < x.size && ! anyDifferent; ++i)
                anyDifferent = ! sameBits (x.frames[i], y.frames[i]);
        }

        // Fused multiply-adds round differently (so the paths really differ), and
        // the difference stays at rounding level on full-scale noise.
        EXPECT_TRUE (anyDifferent);
        EXPECT_LT (largest, 1e-10);
    }
}

TEST (BiquadCascade, MeasuredResponseIsTheProductOfTheSectionsOnTheirTargets)
{
    // A +12 dB peak on the left only, then a -6 dB peak on both lanes, at 1 kHz.
    std::vector<StereoBiquadState> states (2);
    const double w = 2.0 * pi * 1000.0 / fs;
    const CascadeSection sections[] = {
        { BiquadPeakEQCoeffs::designSection (BandTypeParameter::peak, std::pow (10.0, 12.0 / 40.0), w, 1.0), &states[0], left },
        { BiquadPeakEQCoeffs::designSection (BandTypeParameter::peak, std::pow (10.0, -6.0 / 40.0), w, 1.0), &states[1], all },
    };

    for (const bool sse2 : { true, false })
    {
        const PathChoice path (sse2);

        for (auto& s : states)
            s.reset();

        const auto g = measure::sineGains ([&] (StereoFrame* f, int n) { biquadcascade::process (f, n, sections, 2); },
                                           1000.0 / fs, 20000);
        EXPECT_NEAR (measure::toDb (g.left), 6.0, 1e-6);
        EXPECT_NEAR (measure::toDb (g.right), -6.0, 1e-6);
    }
}

TEST (BiquadCascade, NonFiniteInputRestartsEverySectionFromSilence)
{
    for (const bool sse2 : { true, false })
    {
        const PathChoice path (sse2);
        Chain chain (Targets (10, all));
        SSE2Buffer x (64);
        fillNoise (x, 3);
        x.frames[20] = frame::make (std::nan (""), 0.0);
        chain.run (x.frames, x.size);

        for (auto& s : chain.states)
            for (auto f : { s.x1, s.x2, s.y1, s.y2 })
                EXPECT_TRUE (sameBits (f, frame::zero()));

        // The next block is filtered from silence again: finite throughout.
        fillNoise (x, 4);
        chain.run (x.frames, x.size);

        for (int i = 0; i < x.size; ++i)
            ASSERT_TRUE (std::isfinite (frame::left (x.frames[i])) && std::isfinite (frame::right (x.frames[i])));
    }
}

TEST (BiquadCascade, PairOfBlocksEqualsEachSectionOnItsOwn)
{
    // A band and its detector: two sections on two blocks in one pass.
    for (const bool sse2 : { true, false })
    {
        const PathChoice path (sse2);

        for (const auto& targets : { Targets { all, all }, Targets { mid, left }, Targets { side, all } })
        {
            Chain together (targets), apart (targets);
            SSE2Buffer a (200), b (200), ra (200), rb (200), source (200);

            // Blocks 0 and 2 filter a in place and read b from another block; block 1
            // the other way round.
            for (int block = 0; block < 3; ++block)
            {
                fillNoise (a, block);
                fillNoise (b, block + 50);
                std::memcpy (ra.frames, a.frames, sizeof (StereoFrame) * 200);
                std::memcpy (rb.frames, b.frames, sizeof (StereoFrame) * 200);

                if (block == 1)
                {
                    std::memcpy (source.frames, a.frames, sizeof (StereoFrame) * 200);
                    biquadcascade::processPair (source.frames, a.frames, b.frames, b.frames, 200, together.sections[0], together.sections[1]);
                }
                else
                {
                    std::memcpy (source.frames, b.frames, sizeof (StereoFrame) * 200);
                    biquadcascade::processPair (a.frames, a.frames, source.frames, b.frames, 200, together.sections[0], together.sections[1]);
                }

                biquadcascade::process (ra.frames, 200, &apart.sections[0], 1);
                biquadcascade::process (rb.frames, 200, &apart.sections[1], 1);

                // The pair runs each section as a single one does, on either path,
                // and leaves a separate input as it was.
                for (int i = 0; i < 200; ++i)
                    ASSERT_TRUE (sameBits (a.frames[i], ra.frames[i]) && sameBits (b.frames[i], rb.frames[i]))
                        << "frame " << i;

                SSE2Buffer expected (200);
                fillNoise (expected, block == 1 ? block : block + 50);

                for (int i = 0; i < 200; ++i)
                    ASSERT_TRUE (sameBits (source.frames[i], expected.frames[i])) << "frame " << i;
            }
        }
    }
}

TEST (BiquadCascade, Avx2FmaPathGivesTheSameBitsHoweverTheBlockIsCutAndMatchesSse2)
{
    if (! biquadcascade::machineHasAvx2Fma())
        GTEST_SKIP() << "no AVX2/FMA on this machine";

    // Section counts around the register pairs and groups; block pieces shorter and
    // longer than the chain, so each piece starts and ends its schedule afresh.
    const int pieces[] = { 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 64, 200, 4, 6 };
    int total = 0;

    for (int p : pieces)
        total += p;

    for (int count : { 4, 5, 6, 7, 8, 9, 12, 16 })
    {
        SCOPED_TRACE (count);
        Chain whole (Targets ((size_t) count, all)), cut (Targets ((size_t) count, all)), narrow (Targets ((size_t) count, all));
        SSE2Buffer x (total), y (total), z (total);

        for (int block = 0; block < 3; ++block)
        {
            fillNoise (x, 40 + block);
            std::memcpy (y.frames, x.frames, sizeof (StereoFrame) * (size_t) total);
            std::memcpy (z.frames, x.frames, sizeof (StereoFrame) * (size_t) total);

            whole.run (x.frames, total);

            for (int start = 0, k = 0; start < total; start += pieces[k++])
                cut.run (y.frames + start, pieces[k]);

            {
                const PathChoice sse2 (true);
                narrow.run (z.frames, total);
            }

            for (int i = 0; i < total; ++i)
                ASSERT_TRUE (sameBits (x.frames[i], y.frames[i])) << "block " << block << " frame " << i;

            EXPECT_LT (largestDifference (x, z), 1e-10) << "block " << block;
        }

        for (int j = 0; j < count; ++j)
            EXPECT_TRUE (sameBits (whole.states[(size_t) j].y1, cut.states[(size_t) j].y1)) << "section " << j;
    }
}

} // namespace biquad_cascade_test
