#include "AnalyserTestSupport.h"
#include "analysis/AnalyzerClient.h"
#include "support/AllocationCounter.h"
#include "support/LockCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace stereo_analyzer_test
{

using namespace analysertest;

namespace
{
struct Tap
{
    Tap (double rate = 44100.0, int order = 12, double slope = 0.0)
    {
        configure (settings, rate, order, slope);
    }

    void push (const Frames& frames) { analyser.pushSamples (frames.data(), (int) frames.size()); }

    /** The level in dB that a curve of the channel shows at its loudest point. */
    float loudestPoint (int channel, int width = 600)
    {
        StereoAnalyzerClientChannel client (channel, &renderer, {});
        const auto& spectrum = renderer.getSpectrum();
        client.applyRelease (spectrum.getReadPointer (channel), spectrum.getNumSamples(), 0.0);
        client.updateCurve (width, 100);
        const auto& curve = client.getCurve();
        return *std::max_element (curve.begin(), curve.end());
    }

    AnalyserSettings settings;
    StereoAnalyzer analyser { &settings };
    StereoAnalyzerRenderer renderer { &analyser, &settings };
};
} // namespace

TEST (StereoAnalyzerRing, FloatChannelsLandAsTheFramesTheyMakeWhateverTheBlockLength)
{
    // The same stream as float channels and as packed frames, in blocks that end
    // inside the ring, wrap it, and exceed it; a mono block feeds both lanes.
    Tap fromChannels, fromFrames;
    int next = 0;

    for (const int length : { 3, 65533, 7, 70001, 1 })
    {
        std::vector<float> left ((size_t) length), right ((size_t) length);
        Frames frames ((size_t) length);

        for (int i = 0; i < length; ++i)
        {
            left[(size_t) i] = (float) (next + i) * 0.5f;
            right[(size_t) i] = length == 1 ? left[(size_t) i] : -(float) (next + i);
            frames[(size_t) i] = frame::make (left[(size_t) i], right[(size_t) i]);
        }

        fromChannels.analyser.pushChannels (left.data(), length == 1 ? left.data() : right.data(), length);
        fromFrames.push (frames);
        next += length;

        ASSERT_EQ (fromChannels.analyser.getWriteIndex(), fromFrames.analyser.getWriteIndex());
        Frames a (StereoAnalyzer::ringSize), b (StereoAnalyzer::ringSize);
        fromChannels.analyser.copyNewest (a.data(), StereoAnalyzer::ringSize);
        fromFrames.analyser.copyNewest (b.data(), StereoAnalyzer::ringSize);

        for (int i = 0; i < StereoAnalyzer::ringSize; ++i)
            ASSERT_EQ (0, std::memcmp (&a[(size_t) i], &b[(size_t) i], sizeof (StereoFrame))) << "length " << length << " frame " << i;
    }
}

TEST (StereoAnalyzerRing, KeepsTheNewestFramesOldestFirstAcrossTheWrap)
{
    Tap tap;
    Frames frames (70000);

    for (int i = 0; i < 70000; ++i)
        frames[(size_t) i] = frame::make (i, -i);

    // More than a ring's length at once: the oldest frames that find no room are dropped.
    tap.push (frames);
    EXPECT_EQ (tap.analyser.getDroppedFrames(), 70000 - StereoAnalyzer::ringSize);

    Frames newest (StereoAnalyzer::ringSize);
    tap.analyser.copyNewest (newest.data(), StereoAnalyzer::ringSize);
    EXPECT_EQ (frame::left (newest.front()), 70000 - StereoAnalyzer::ringSize);
    EXPECT_EQ (frame::left (newest.back()), 69999);
    EXPECT_EQ (frame::right (newest.back()), -69999);

    // Blocks that each wrap the ring keep the same order.
    tap.push (Frames (1000, frame::make (1.0, 2.0)));
    tap.analyser.copyNewest (newest.data(), 1001);
    EXPECT_EQ (frame::left (newest[0]), 69999);
    EXPECT_EQ (frame::left (newest[1000]), 1.0);
}

TEST (StereoAnalyzerRing, AnOrderChangeZeroesTheRing)
{
    Tap tap;
    tap.push (constantFrames (100, 1.0, 1.0));
    tap.settings.order.setValue (nullptr, {}, true, 13.0);

    Frames newest (100);
    tap.analyser.copyNewest (newest.data(), 100);

    for (size_t i = 0; i < newest.size(); ++i)
        ASSERT_EQ (frame::left (newest[i]), 0.0);
}

namespace
{
/** Where a copy of the ring's newest frames is not one stretch of the counting stream
    (left = frame number, right = its negative): the index of the first frame that
    does not follow its predecessor, or -1. Frames never written (zeros) lead. */
int firstGap (const Frames& frames)
{
    size_t i = 0;

    while (i < frames.size() && frame::left (frames[i]) == 0.0)
        ++i;

    for (size_t k = i + 1; k < frames.size(); ++k)
        if (frame::left (frames[k]) != frame::left (frames[k - 1]) + 1.0 || frame::right (frames[k]) != -frame::left (frames[k]))
            return (int) k;

    return -1;
}
} // namespace

TEST (StereoAnalyzerRing, NoPushLeavesAGapWhileAReaderCopiesContinuouslyAndNoneWaits)
{
    // The audio thread pushes a counting stream, paced faster than real time, while a
    // reader copies the whole ring without pause: the pushes take no lock and allocate
    // nothing, and as the reader keeps up no frame is dropped, so every copy and the
    // final ring are one stretch of the stream.
    Tap tap;
    std::atomic<bool> stop { false }, started { false };
    std::atomic<int> badCopies { 0 }, copies { 0 };

    std::thread reader ([&]
    {
        Frames copy (StereoAnalyzer::ringSize);

        while (! stop)
        {
            tap.analyser.copyNewest (copy.data(), StereoAnalyzer::ringSize);
            started = true;
            ++copies;

            if (firstGap (copy) >= 0)
                ++badCopies;
        }
    });

    while (! started)
        std::this_thread::yield();

    Frames block (512);
    double next = 1.0;
    int locks = 0, allocations = 0;

    for (int pushes = 0; pushes < 400 || copies.load() < 20; ++pushes)
    {
        for (size_t i = 0; i < block.size(); ++i, next += 1.0)
            block[i] = frame::make (next, -next);

        {
            const testsupport::LockCounter lockCounter;
            const testsupport::AllocationCounter allocationCounter;
            tap.push (block);
            locks += lockCounter.count() + lockCounter.tries() + lockCounter.posts();
            allocations += allocationCounter.count();
        }

        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }

    stop = true;
    reader.join();

    if (testsupport::LockCounter::counts())
    {
        EXPECT_EQ (locks, 0);
    }

    EXPECT_EQ (allocations, 0);

    // A reader held up for longer than the queue holds loses frames (and would see a
    // gap); one that keeps up loses none.
    if (tap.analyser.getDroppedFrames() == 0)
    {
        EXPECT_EQ (badCopies.load(), 0);

        Frames ring (StereoAnalyzer::ringSize);
        tap.analyser.copyNewest (ring.data(), StereoAnalyzer::ringSize);
        EXPECT_EQ (firstGap (ring), -1);
        EXPECT_EQ (frame::left (ring.back()), next - 1.0);
        EXPECT_EQ (tap.analyser.getWriteIndex(), (int) std::fmod (next - 1.0, StereoAnalyzer::ringSize));
    }
}

TEST (StereoAnalyzerSpectrum, IsTransformedOnlyWhenFramesArrived)
{
    Tap tap;
    tap.push (constantFrames (10, 1.0, 1.0));
    tap.renderer.getSpectrum();
    tap.renderer.getSpectrum();
    EXPECT_EQ (tap.renderer.getNumTransforms(), 1);

    tap.push ({});
    tap.renderer.getSpectrum();
    EXPECT_EQ (tap.renderer.getNumTransforms(), 2);

    // Four channels of the bins 0 .. N/2.
    EXPECT_EQ (tap.renderer.getSpectrum().getNumChannels(), 4);
    EXPECT_EQ (tap.renderer.getSpectrum().getNumSamples(), 4096 / 2 + 1);
}

TEST (StereoAnalyzerSpectrum, ARendererWithoutAnalyserOrAfterItIsGoneReadsZeros)
{
    AnalyserSettings settings;
    StereoAnalyzerRenderer empty (nullptr, &settings);
    EXPECT_EQ (empty.getSpectrum().getNumChannels(), 0);

    auto analyser = std::make_unique<StereoAnalyzer> (&settings);
    StereoAnalyzerRenderer renderer (analyser.get(), &settings);
    auto frames = constantFrames (5000, 1.0, 1.0);
    analyser->pushSamples (frames.data(), (int) frames.size());
    EXPECT_GT (renderer.getSpectrum().getSample (0, 0), 0.0f);

    analyser.reset();
    const auto& spectrum = renderer.getSpectrum();
    EXPECT_EQ (spectrum.getMagnitude (0, spectrum.getNumSamples()), 0.0f);
}

// Levels as a curve shows them at slope 0: a constant reads its value, a sine centred
// on a bin its amplitude, whatever its phase; mid and side are the halved sum and
// difference; fewer frames than N read as zeros around them.
TEST (StereoAnalyzerSpectrum, CalibratedLevelsThroughTheCurve)
{
    const int n = 4096;
    const double amplitude = std::pow (10.0, -6.0 / 20.0);
    const double binCentred = 100.0 / n;

    struct Case
    {
        const char* what;
        Frames frames;
        int channel;
        double expectedDb;
    };

    const Case cases[] = {
        { "DC on the left", constantFrames (n, 0.5, 0.0), 0, toDb (0.5) },
        { "DC on the right", constantFrames (n, 0.0, 0.25), 1, toDb (0.25) },
        { "sine, phase 0", sineFrames (n, amplitude, binCentred, 0.0), 0, -6.0 },
        { "sine, phase pi/2", sineFrames (n, amplitude, binCentred, juce::MathConstants<double>::halfPi), 0, -6.0 },
        { "sine, phase pi", sineFrames (n, amplitude, binCentred, juce::MathConstants<double>::pi), 1, -6.0 },
        { "mid of a centred sine", sineFrames (n, amplitude, binCentred, 0.3), 2, -6.0 },
        { "side of an inverted sine", sineFrames (n, amplitude, binCentred, 0.3, -1.0), 3, -6.0 },
    };

    for (const auto& c : cases)
    {
        Tap tap (44100.0, 12);
        tap.push (c.frames);
        EXPECT_NEAR (tap.loudestPoint (c.channel), c.expectedDb, 0.1) << c.what;
    }

    // Identical sides have no side signal; opposite ones no mid.
    Tap same;
    same.push (sineFrames (n, amplitude, binCentred, 0.0));
    EXPECT_LT (same.loudestPoint (3), -200.0f);

    Tap opposite;
    opposite.push (sineFrames (n, amplitude, binCentred, 0.0, -1.0));
    EXPECT_LT (opposite.loudestPoint (2), -200.0f);

    // Half a block of DC: the older half is zeros, so the windowed mean is halved.
    Tap half;
    half.push (constantFrames (n / 2, 0.5, 0.5));
    EXPECT_NEAR (half.renderer.getSpectrum().getSample (0, 0), 0.25f, 1.0e-3f);
}

TEST (StereoAnalyzerSpectrum, AKilohertzSineAtFullSizeReadsWithinTheWindowsScallopingLoss)
{
    Tap tap (44100.0, 14);
    tap.push (sineFrames (16384, 0.5, 1000.0 / 44100.0, 0.2));
    const float level = tap.loudestPoint (0, 1000);
    EXPECT_LE (level, toDb (0.5) + 0.1);
    EXPECT_GE (level, toDb (0.5) - 1.43 - 0.1); // the Hann window loses at most 1.42 dB between bins
}

} // namespace stereo_analyzer_test
