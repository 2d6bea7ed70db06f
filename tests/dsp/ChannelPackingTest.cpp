#include "dsp/ChannelPacking.h"
#include "dsp/VectorPath.h"
#include "support/StereoFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace channel_packing_test
{

namespace
{
/** Puts the kernels on one path for the scope of a test, and gives the choice back. */
struct PathChoice
{
    explicit PathChoice (bool sse2) { vectorpath::forceSse2 (sse2); }
    ~PathChoice() { vectorpath::forceSse2 (false); }
};

/** Samples that test the conversions: ordinary values, signed zeros, subnormals, the
    largest float, infinities and a NaN, then noise. */
std::vector<float> samples (int n, unsigned seed)
{
    const float special[] = { 0.5f, -0.0f, 0.0f, 1.0e-40f, -1.0e-42f, std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), -1.0f };
    std::vector<float> v ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        v[(size_t) i] = i < 10 ? special[(i + (int) (seed >> 28)) % 10] : (float) (seed >> 8) / 8388608.0f - 1.0f;
    }

    return v;
}

/** Doubles that do not fit a float exactly, so that narrowing has to round. */
StereoFrames frames (int n)
{
    StereoFrames f ((size_t) n);

    for (int i = 0; i < n; ++i)
        f[(size_t) i] = frame::make (std::sin (0.37 * i) / 3.0, i == 5 ? 1.0e300 : std::cos (0.11 * i) * 1.0e-3 / 7.0);

    return f;
}

/** Byte equality; empty ranges (whose vectors may hold no storage) are equal. */
bool sameBytes (const void* a, const void* b, size_t n) { return n == 0 || std::memcmp (a, b, n) == 0; }
} // namespace

TEST (ChannelPacking, PackThenUnpackGivesTheSamplesBackOnBothPaths)
{
    // Every length up to past one vector group, so that each tail length is met.
    for (const bool sse2 : { true, false })
    {
        const PathChoice path (sse2);

        for (int n = 0; n <= 19; ++n)
        {
            const auto left = samples (n, 1), right = samples (n, 2);
            StereoFrames packed ((size_t) n);
            frame::packChannels (left.data(), right.data(), packed.data(), n);

            for (int i = 0; i < n; ++i)
            {
                const double l = frame::left (packed[(size_t) i]), r = frame::right (packed[(size_t) i]);
                ASSERT_EQ (std::isnan (l), std::isnan (left[(size_t) i]));
                ASSERT_EQ (std::isnan (r), std::isnan (right[(size_t) i]));

                if (! std::isnan (l))
                {
                    ASSERT_EQ (l, (double) left[(size_t) i]) << "n " << n << " i " << i;
                }

                if (! std::isnan (r))
                {
                    ASSERT_EQ (r, (double) right[(size_t) i]) << "n " << n << " i " << i;
                }
            }

            std::vector<float> backLeft ((size_t) n), backRight ((size_t) n);
            frame::unpackChannels (packed.data(), backLeft.data(), backRight.data(), n);
            EXPECT_TRUE (sameBytes (backLeft.data(), left.data(), sizeof (float) * (size_t) n)) << "n " << n;
            EXPECT_TRUE (sameBytes (backRight.data(), right.data(), sizeof (float) * (size_t) n)) << "n " << n;
        }
    }
}

TEST (ChannelPacking, WidePathGivesTheSameBitsAsTheNarrowOne)
{
    if (! vectorpath::machineHasAvx2Fma())
        GTEST_SKIP() << "no AVX2/FMA on this machine";

    const int n = 37;
    const auto source = frames (n);
    const auto mono = samples (n, 3);
    std::vector<float> left[2], right[2], same[2];
    StereoFrames packedMono[2];

    for (int p = 0; p < 2; ++p)
    {
        const PathChoice path (p == 0);
        left[p].assign ((size_t) n, 0.0f);
        right[p].assign ((size_t) n, 0.0f);
        same[p].assign ((size_t) n, 0.0f);
        packedMono[p].assign ((size_t) n, frame::zero());

        // Narrowing rounds the same way; one channel written twice keeps the right lane;
        // one channel read twice fills both lanes.
        frame::unpackChannels (source.data(), left[p].data(), right[p].data(), n);
        frame::unpackChannels (source.data(), same[p].data(), same[p].data(), n);
        frame::packChannels (mono.data(), mono.data(), packedMono[p].data(), n);
    }

    EXPECT_TRUE (sameBytes (left[0].data(), left[1].data(), sizeof (float) * (size_t) n));
    EXPECT_TRUE (sameBytes (right[0].data(), right[1].data(), sizeof (float) * (size_t) n));
    EXPECT_TRUE (sameBytes (same[0].data(), right[0].data(), sizeof (float) * (size_t) n));
    EXPECT_TRUE (sameBytes (packedMono[0].data(), packedMono[1].data(), sizeof (StereoFrame) * (size_t) n));
    EXPECT_EQ (right[1][5], std::numeric_limits<float>::infinity()); // 1e300 overflows the float
}

} // namespace channel_packing_test
