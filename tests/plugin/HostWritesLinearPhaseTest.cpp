// Host writes that need a linear-phase kernel, engine or a pass's design built: heard in
// real time without the message thread once the build is done, in the hop an offline
// render hears them in, and rendered offline sample-identically twice.

#include "HostWritesTestSupport.h"
#include "../support/KernelDesigns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace host_writes_linear_phase_test
{

using namespace host_writes_support;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
/** Renders on a host thread of its own at the pace of real time (one block per block's
    duration) while the message thread (this one) handles nothing. */
Render renderPacedWithoutMessages (HostedEqualiser& h, const std::vector<std::vector<std::pair<int, float>>>& writes,
                                   std::function<float (juce::int64 frame)> input)
{
    Render r;
    onHostThreadWithoutMessages ([&]
    {
        const auto blockTime = std::chrono::microseconds ((juce::int64) (1.0e6 * blockSize / rate));
        auto next = std::chrono::steady_clock::now();
        juce::AudioBuffer<float> block (2, blockSize);

        for (size_t b = 0; b < writes.size(); ++b)
        {
            std::this_thread::sleep_until (next);
            next += blockTime;

            for (const auto& [index, position] : writes[b])
                h.frame->setParameter (index, position);

            r.runBlock (h, block, (int) b, input);
        }

        r.builderPosts = BackgroundBuilder::getPostsFromThisThread();
    });
    return r;
}
} // namespace

// In real time, with a message thread that never runs, the host's writes that need a
// linear-phase kernel or engine or a pass's design built (a linear-phase bell's gain and
// type, a bell's phase switch, a switch to a Butterworth type) are heard once the build is done, within a bound: the process's builder
// builds them beside the blocks, which run the band as it was until then. The audio
// thread wakes no thread for it: the builder takes the ask at its next look.
TEST (HostWrites, AHostWriteNeedingALinearPhaseBuildIsHeardInRealTimeWithoutTheMessageThread)
{
    // Generous for a Debug build on a loaded machine; a build takes tens of milliseconds.
    constexpr int boundBlocks = 130; // about 1.5 s
    constexpr int writeBlock = 40; // past the linear-phase latency of the first blocks

    struct Case
    {
        const char* name;
        bool linearPhase;
        std::function<Parameter& (EQSceneBand&)> target;
        std::function<float (Parameter&)> position;
        std::function<bool (double levelDb)> heard;
    };

    const Case cases[] = {
        { "gain of a linear-phase bell", true, [] (EQSceneBand& b) -> Parameter& { return b.gain; },
          [] (Parameter&) { return gainPosition (0.0); }, [] (double db) { return std::abs (db) < 0.5; } },
        { "type of a linear-phase bell", true, [] (EQSceneBand& b) -> Parameter& { return b.type; },
          [] (Parameter& p) { return positionOf (p, BandTypeParameter::notch); }, [] (double db) { return db < -15.0; } },
        // A Butterworth pass has a design of its own to build: -3 dB at its cutoff.
        { "a minimum-phase bell's type to an 18 dB high pass", false, [] (EQSceneBand& b) -> Parameter& { return b.type; },
          [] (Parameter& p) { return positionOf (p, BandTypeParameter::highPass18); }, [] (double db) { return std::abs (db + 3.0) < 0.5; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostedEqualiser h;
        auto* band = h.addBell (probeHz, 9.0);
        band->linearPhase.setValue (nullptr, {}, true, c.linearPhase ? 1.0 : 0.0);
        auto& target = c.target (*band);
        h.bind (0, target);
        HostedEqualiser::pumpMessages();

        std::vector<std::vector<std::pair<int, float>>> writes ((size_t) (writeBlock + boundBlocks));
        writes[(size_t) writeBlock].push_back ({ h.indexOfSlot (0), c.position (target) });
        const auto r = renderPacedWithoutMessages (h, writes, probeSample);

        EXPECT_NEAR (r.levels[(size_t) writeBlock - 1], 9.0, 0.5) << "the bell before the write";
        EXPECT_EQ (r.builderPosts, 0) << "the audio thread woke the builder";
        EXPECT_TRUE (c.heard (r.levels.back())) << "level " << r.levels.back() << " dB " << boundBlocks << " blocks after the write";

        // Never passed through unfiltered meanwhile: the bell at +9 dB until its new
        // kernel, then the new response.
        for (size_t b = (size_t) writeBlock; b < r.levels.size(); ++b)
            EXPECT_TRUE (r.levels[b] > 8.5 || c.heard (r.levels[b]) || b < (size_t) writeBlock + 30) << "block " << b << ": " << r.levels[b] << " dB";
    }
}

// A linear-phase band takes a new kernel from the first hop its transform computes after
// the block of the write, offline (where that block designs it) as in real time (where
// the builder does, beside the blocks): a hop is computed when its first frame is due,
// so a write even in the block that ends a hop leaves the builder the time until the
// next block, and the real-time render is the offline one sample for sample. The host
// here plays each block once the builder has built what the blocks before asked for
// (the others 2 ms apart), as a machine that keeps up does, however loaded this one is
// or slow a sanitizer's build.
TEST (HostWrites, ALinearPhaseWriteInRealTimeIsHeardInTheHopAnOfflineRenderHearsItIn)
{
    constexpr int numBlocks = 72;

    const auto renderOnce = [&] (int writeBlock, bool offline)
    {
        HostedEqualiser h;
        auto* band = h.addBell (probeHz, 9.0);
        band->linearPhase.setValue (nullptr, {}, true, 1.0);
        h.bind (0, band->gain);
        HostedEqualiser::pumpMessages();
        h.frame->setNonRealtime (offline);

        Render r;
        onHostThreadWithoutMessages ([&]
        {
            juce::AudioBuffer<float> block (2, blockSize);

            for (int b = 0; b < numBlocks; ++b)
            {
                if (b == writeBlock)
                    h.frame->setParameter (h.indexOfSlot (0), gainPosition (0.0));

                r.runBlock (h, block, b, probeSample);

                // The kernels' designers have a real-time block's time between blocks;
                // these come faster, so they wait for the designs due.
                if (b == writeBlock)
                    BackgroundBuilder::waitForAskedBuilds();
                else
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));

                if (! offline)
                {
                    EXPECT_TRUE (testsupport::waitForKernelDesigns (h.eq->getScene())) << "the linear-phase kernels due were never designed";
                }
            }
        });
        return r;
    };

    // The default transform's hop of 4096 frames ends with block 47, and the hop it ends
    // is computed at the start of block 48. (A write in block 48 itself is left out: a
    // builder that finishes while the host is held up between its write and that block
    // hands the kernel to the block's own hop, a hop sooner than offline.)
    for (const int writeBlock : { 46, 47 })
    {
        SCOPED_TRACE (writeBlock);
        const auto realTime = renderOnce (writeBlock, false);
        const auto offline = renderOnce (writeBlock, true);

        EXPECT_NEAR (offline.levels[(size_t) writeBlock], 9.0, 0.5) << "the write is heard from a later block";
        EXPECT_NEAR (offline.levels.back(), 0.0, 0.5) << "and is heard by the end";
        expectSampleIdentical (realTime.left, offline.left);
    }
}

// The same for a bell's phase switch, told by the shape of clicks (one every 24 blocks,
// each alone in its window of 12288 frames). A bell a host slot may switch to linear
// phase runs with that latency from the start, so every click comes out delayed by the
// latency the host was told, before the switch and after it, and none is lost; in
// minimum phase nothing comes before a click's peak, in linear phase the bell rings
// before it as after it. The message thread learns of the switch once it runs.
TEST (HostWrites, AHostSwitchToLinearPhaseIsHeardInRealTimeWithoutTheMessageThread)
{
    constexpr int spacing = 24, numClicks = 8;
    HostedEqualiser h;
    auto* band = h.addBell (probeHz, 9.0);
    h.bind (0, band->linearPhase);
    HostedEqualiser::pumpMessages();
    const int latency = h.frame->getLatencySamples();
    ASSERT_GT (latency, 2048) << "a bell a slot may switch to linear phase runs with that latency from the start";

    std::vector<std::vector<std::pair<int, float>>> writes ((size_t) (spacing * numClicks));
    writes[(size_t) spacing + 1].push_back ({ h.indexOfSlot (0), 1.0f });

    const auto r = renderPacedWithoutMessages (h, writes, [] (juce::int64 frame)
    {
        return frame % (spacing * blockSize) == 0 ? 0.5f : 0.0f;
    });

    // Per click: the frame of its largest output from the click (-1: none), and the
    // energy of the 2048 frames before that peak against the whole window's.
    std::vector<int> delays;
    std::vector<double> before;

    for (int k = 0; k < numClicks; ++k)
    {
        const auto* window = r.left.data() + (size_t) (k * spacing * blockSize);
        int peak = 0;
        float largest = 0.0f;
        double total = 0.0, early = 0.0;

        for (int i = 0; i < spacing * blockSize; ++i)
        {
            total += juce::square ((double) window[i]);

            if (const float v = std::abs (window[i]); v > largest)
                largest = v, peak = i;
        }

        for (int i = juce::jmax (0, peak - 2048); i < peak; ++i)
            early += juce::square ((double) window[i]);

        delays.push_back (largest > 0.05f ? peak : -1);
        before.push_back (total > 0.0 ? early / total : 0.0);
    }

    for (int k = 0; k < numClicks; ++k)
        EXPECT_GE (delays[(size_t) k], latency) << "click " << k << " was lost or came early";

    // Before the switch: minimum phase, nothing ahead of the peak.
    for (int k = 0; k < 2; ++k)
        EXPECT_LT (before[(size_t) k], 1.0e-6) << "click " << k;

    // Within about 1.5 s of the switch (four clicks later), and for good: linear phase,
    // the bell's ringing ahead of its peak as after it.
    for (int k = 5; k < numClicks; ++k)
        EXPECT_GT (before[(size_t) k], 1.0e-3) << "click " << k;

    // The message thread runs at last: the model hears of it, and the latency the host
    // was told stays what the blocks ran all along.
    HostedEqualiser::pumpMessages (300);
    EXPECT_EQ (band->linearPhase.getValue(), 1.0);
    EXPECT_EQ (h.frame->getLatencySamples(), latency);
}

// Two identical offline renders with linear-phase automation (a bell's phase switch, its
// frequency and gain, and a second linear-phase bell's gain, at fixed blocks), the message
// thread completing the writes beside them at moments of its own, are the same sample for
// sample: only the render builds the kernels and engines its values need, in its own
// block order, and a plan the message thread publishes meanwhile never decides a band's
// path in the render.
TEST (HostWrites, TwoOfflineRendersWithLinearPhaseAutomationAreSampleIdentical)
{
    constexpr int numBlocks = 200;
    const auto renderOnce = [&]
    {
        HostedEqualiser h;
        auto* switched = h.addBell (probeHz, 6.0);
        auto* linear = h.addBell (3000.0, -6.0);
        linear->linearPhase.setValue (nullptr, {}, true, 1.0);
        h.bind (0, switched->linearPhase);
        h.bind (1, switched->frequency);
        h.bind (2, switched->gain);
        h.bind (3, linear->gain);
        h.frame->setNonRealtime (true);
        HostedEqualiser::pumpMessages();

        std::vector<std::vector<std::pair<int, float>>> writes ((size_t) numBlocks);
        juce::Random random (5);

        for (int b = 4; b < numBlocks; b += 3)
        {
            const int slot = (b / 3) % 4;
            const float position = slot == 0 ? (float) ((b / 12) % 2) : random.nextFloat();
            writes[(size_t) b].push_back ({ h.indexOfSlot (slot), position });
        }

        const int passedBefore = h.frame->getBlocksPassedUnprocessed();
        auto left = renderBesideMessageThread (h, writes, [] (int) { std::this_thread::sleep_for (std::chrono::microseconds (300)); });
        EXPECT_EQ (h.frame->getBlocksPassedUnprocessed(), passedBefore) << "blocks the render passed unprocessed";
        return left;
    };

    expectSampleIdentical (renderOnce(), renderOnce());
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace host_writes_linear_phase_test
