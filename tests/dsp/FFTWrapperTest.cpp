/*
 * Checks the real Fourier transform of stereo frames, in which the two lanes are transformed side
 * by side but independently. Small sizes are held against sums worked by hand and sizes up to 1024
 * against a direct DFT that writes its result in the same layout. Sizes too large for that are
 * covered by going forward, back and rescaling, which has to return the random input block. The
 * remaining tests cover in-place calls, refused sizes and the shared instance.
 */
#include "dsp/FFTWrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

namespace fft_wrapper_test
{

namespace
{
/** A block of N random frames, independent lanes. */
void fillRandom (SSE2Buffer& b, int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    b.setSize (n);

    for (int i = 0; i < n; ++i)
    {
        // The left value is drawn in a statement of its own because C++ leaves the order of
        // evaluating arguments open; two draws inside one call could swap lanes between compilers.
        const double l = dist (rng);
        b.frames[i] = frame::make (l, dist (rng));
    }
}

/** The expected layout entries of one lane by a direct O(N^2) DFT. */
std::vector<double> naiveLayout (const SSE2Buffer& time, int lane)
{
    const int n = time.size;
    std::vector<std::complex<double>> x (n);

    for (int k = 0; k < n; ++k)
    {
        std::complex<double> sum;

        for (int i = 0; i < n; ++i)
        {
            // Taking k * i modulo n drops whole turns, which leaves the value unchanged and keeps
            // the angle small and precise: n = 8, k = 3, i = 5 gives 15 % 8 = 7, an angle of -7/4
            // pi.
            const double angle = -2.0 * juce::MathConstants<double>::pi * (double) ((long long) k * i % n) / n;
            sum += frame::lane (time.frames[i], lane) * std::polar (1.0, angle);
        }

        x[(size_t) k] = sum;
    }

    // For n = 8, entries 0 to 4 hold the real parts of bins 0 to 4, and entries 5 to 7 the negated
    // imaginary parts of bins 1 to 3. Bins 0 and n / 2 of a real signal have no imaginary part, so
    // n entries hold everything.
    std::vector<double> layout ((size_t) n);

    for (int k = 0; k <= n / 2; ++k)
        layout[(size_t) k] = x[(size_t) k].real();

    for (int k = 1; k < n / 2; ++k)
        layout[(size_t) (n / 2 + k)] = -x[(size_t) k].imag();

    return layout;
}

// Lane index 1 is the left channel and 0 the right.
std::vector<double> lane (const SSE2Buffer& b, int laneIndex)
{
    std::vector<double> v;

    for (int i = 0; i < b.size; ++i)
        v.push_back (frame::lane (b.frames[i], laneIndex));

    return v;
}
} // namespace

TEST (FFTWrapper, SmallSizesGiveTheSumsAndDifferencesOfTheLayout)
{
    FFTWrapper fft;
    SSE2Buffer time (4), spectrum (4);

    // N = 2: x0 + x1, x0 - x1 (left lane 3, 5; right lane -2, 7).
    time.setSize (2);
    spectrum.setSize (2);
    time.frames[0] = frame::make (3.0, -2.0);
    time.frames[1] = frame::make (5.0, 7.0);
    ASSERT_TRUE (fft.forward (spectrum, time, 1));
    // Exact comparison works here because the inputs and their sums are exactly representable in
    // binary: left 3 + 5 = 8 and 3 - 5 = -2.
    EXPECT_EQ (lane (spectrum, 1), (std::vector<double> { 8.0, -2.0 }));
    EXPECT_EQ (lane (spectrum, 0), (std::vector<double> { 5.0, -9.0 }));

    // N = 4: x0+x1+x2+x3, x0-x2, x0-x1+x2-x3, x1-x3.
    const double x[4] = { 1.0, 2.0, 4.0, 8.0 }, y[4] = { -3.0, 0.5, 0.25, 6.0 };
    time.setSize (4);
    spectrum.setSize (4);

    for (int i = 0; i < 4; ++i)
        time.frames[i] = frame::make (x[i], y[i]);

    ASSERT_TRUE (fft.forward (spectrum, time, 2));
    const auto expectFor = [] (const double* v)
    {
        // In layout order: the real parts of bins 0, 1 and 2, then the negated imaginary part of
        // bin 1. For x this gives 15, -3, -5, -6.
        return std::vector<double> { v[0] + v[1] + v[2] + v[3], v[0] - v[2], v[0] - v[1] + v[2] - v[3], v[1] - v[3] };
    };
    EXPECT_EQ (lane (spectrum, 1), expectFor (x));
    EXPECT_EQ (lane (spectrum, 0), expectFor (y));
}

TEST (FFTWrapper, ImpulseOnTheLeftGivesAFlatRealSpectrumAndASilentRight)
{
    FFTWrapper fft;
    const int n = 64;
    SSE2Buffer time (n), spectrum (n);
    time.clear();
    time.frames[0] = frame::make (1.0, 0.0);

    ASSERT_TRUE (fft.forward (spectrum, time, 6));

    for (int i = 0; i < n; ++i)
    {
        // An impulse at frame 0 makes every bin 1 + 0i, so entries 0 to 32 are 1 and the 31
        // imaginary entries after them 0.
        EXPECT_NEAR (frame::left (spectrum.frames[i]), i <= n / 2 ? 1.0 : 0.0, 1e-15) << i;
        EXPECT_EQ (frame::right (spectrum.frames[i]), 0.0) << i;
    }
}

TEST (FFTWrapper, MatchesADirectDFTPerLaneUpTo1024)
{
    FFTWrapper fft;

    // The direct sum takes n * n terms per lane, about a million at 1024.
    for (int log2n = 1; log2n <= 10; ++log2n)
    {
        const int n = 1 << log2n;
        SSE2Buffer time, spectrum (n);
        fillRandom (time, n, (unsigned) log2n);
        ASSERT_TRUE (fft.forward (spectrum, time, log2n));

        for (int l = 0; l < 2; ++l)
        {
            const auto expected = naiveLayout (time, l);

            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (frame::lane (spectrum.frames[i], l), expected[(size_t) i], 1e-9)
                    << "N " << n << " lane " << l << " entry " << i;
        }
    }
}

TEST (FFTWrapper, EverySizeRoundTripsAndTheInverseIsUnscaled)
{
    FFTWrapper fft;

    for (int log2n = 1; log2n <= FFTWrapper::maxLog2Size; ++log2n)
    {
        const int n = 1 << log2n;
        SSE2Buffer time, spectrum (n), back (n), spectrumCopy (n);
        fillRandom (time, n, 100u + (unsigned) log2n);

        ASSERT_TRUE (fft.forward (spectrum, time, log2n));
        std::memcpy (spectrumCopy.frames, spectrum.frames, sizeof (StereoFrame) * (size_t) n);
        ASSERT_TRUE (fft.inverse (spectrum, back, log2n));

        // The inverse leaves its input alone and gives N times the block.
        EXPECT_EQ (std::memcmp (spectrumCopy.frames, spectrum.frames, sizeof (StereoFrame) * (size_t) n), 0);
        // The tolerance grows with n because the values themselves are still n times too large
        // before rescale().
        EXPECT_NEAR (frame::left (back.frames[n - 1]), n * frame::left (time.frames[n - 1]), 1e-9 * n);

        ASSERT_TRUE (fft.rescale (back, log2n));
        double maxError = 0.0;

        for (int i = 0; i < n; ++i)
            for (int l = 0; l < 2; ++l)
                maxError = std::max (maxError, std::abs (frame::lane (back.frames[i], l) - frame::lane (time.frames[i], l)));

        EXPECT_LE (maxError, 1e-12) << "N " << n;
    }
}

TEST (FFTWrapper, InPlaceCallsGiveTheSameResultAsSeparateArrays)
{
    FFTWrapper fft;
    const int log2n = 9, n = 1 << log2n;
    SSE2Buffer time, spectrum (n), work (n);
    fillRandom (time, n, 7u);
    // The copy has to be made before the in-place call, which overwrites its own input.
    std::memcpy (work.frames, time.frames, sizeof (StereoFrame) * (size_t) n);

    fft.forward (spectrum, time, log2n);
    fft.forward (work, work, log2n);
    EXPECT_EQ (std::memcmp (work.frames, spectrum.frames, sizeof (StereoFrame) * (size_t) n), 0);

    SSE2Buffer back (n);
    fft.inverse (spectrum, back, log2n);
    fft.inverse (work, work, log2n);
    EXPECT_EQ (std::memcmp (work.frames, back.frames, sizeof (StereoFrame) * (size_t) n), 0);
}

TEST (FFTWrapper, RefusesSizesOutsideTwoToTwentyAndMismatchedBuffers)
{
    FFTWrapper fft;
    SSE2Buffer a (4), b (4);
    a.clear();
    // A marker: a is all zeros, so a transform that ran in spite of the refusal would overwrite
    // the 9.
    b.frames[0] = frame::make (9.0, 9.0);

    // 0 and 21 lie just outside the accepted range. The calls below pass bare pointers to four
    // frames, so a refusal has to come before any frame is touched.
    for (int log2n : { -1, 0, 21, 31 })
    {
        EXPECT_FALSE (FFTWrapper::isSupportedLog2Size (log2n));
        EXPECT_FALSE (fft.prepare (log2n));
        EXPECT_FALSE (fft.forward (b.frames, a.frames, log2n));
        EXPECT_FALSE (fft.inverse (a.frames, b.frames, log2n));
        EXPECT_FALSE (fft.rescale (b.frames, log2n));
    }

    // A buffer that does not hold exactly N frames is refused too.
    EXPECT_FALSE (fft.forward (b, a, 3));
    EXPECT_EQ (frame::left (b.frames[0]), 9.0);
    EXPECT_TRUE (fft.prepare (20));
    EXPECT_TRUE (fft.isPrepared (20));
}

TEST (FFTWrapper, TheSharedInstanceIsCreatedOnceWhateverThreadAsksFirst)
{
    std::vector<FFTWrapper*> seen (8, nullptr);
    std::vector<std::thread> threads;

    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = FFTWrapper::getInstance(); });

    for (auto& t : threads)
        t.join();

    for (auto* p : seen)
        EXPECT_EQ (p, seen.front());

    // The loop above would also pass if every thread had received null.
    EXPECT_NE (seen.front(), nullptr);
}

} // namespace fft_wrapper_test
