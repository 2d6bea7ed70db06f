// An offline render is the same to the bit whatever else runs beside it: in another
// process, beside other instances rendering on threads of their own, while the designers
// and the builder are held up, on a busy machine. Eight linear-phase bells, one's gain
// automated by a host slot written before every block, the mode told by the host's
// thread before every block, the first one included.

#include "HostedEqualiser.h"
#include "../support/ChildProcess.h"
#include "../support/HeldDesigners.h"
#include "../support/KernelDesigns.h"
#include "core/BackgroundBuilder.h"
#include "dsp/FFTWorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace offline_render_test
{
namespace
{
constexpr int blockSize = HostedEqualiser::blockSize;
constexpr int numBells = 8;

/** What a render is made of. */
struct RenderSetup
{
    int instances = 4;
    int blocks = 200;
    bool offlineApart = false; // the offline oversampling set apart from the real-time one ("sync" off)
    int bells = numBells;
    bool blocksVary = false; // blocks of 1 .. blockSize frames, as hosts cut them at automation points
    int playedBefore = 0;    // blocks played in real time before the render (the same each run), then the host's reset
};

/** Both channels of a render, one after the other. */
using Samples = std::vector<float>;

std::unique_ptr<HostedEqualiser> makeInstance (const RenderSetup& setup)
{
    auto h = std::make_unique<HostedEqualiser>();
    EQSceneBand* automated = nullptr;

    for (int i = 0; i < setup.bells; ++i)
    {
        auto* band = h->addBell (60.0 * std::pow (1.8, i), i % 2 == 0 ? 6.0 : -6.0);
        band->linearPhase.setValue (nullptr, {}, true, 1.0);
        automated = automated != nullptr ? automated : band;
    }

    h->bind (0, automated->gain);

    if (setup.offlineApart)
    {
        // Twice the rate offline, polyphase, the real-time oversampling left off.
        auto& offline = h->eq->getOfflineOverSampler();
        offline.getTypeParameter().setValue (nullptr, {}, true, 0);
        offline.getRatioParameter().setValue (nullptr, {}, true, 1);
        offline.getSyncParameter().setValue (nullptr, {}, true, 0.0);
    }

    HostedEqualiser::pumpMessages (10);
    return h;
}

/** What a user played before an export, in real time (the same noise and the position
    the render starts from; afterEachBlock runs after each block), then the host's reset. */
void playThenReset (HostedEqualiser& h, int blocks, const std::function<void()>& afterEachBlock = {})
{
    juce::AudioBuffer<float> played (2, blockSize);
    juce::Random random (7);

    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                played.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));

        h.frame->setNonRealtime (false);
        h.frame->setParameter (h.indexOfSlot (0), 0.5f);
        juce::MidiBuffer midi;
        h.frame->processBlock (played, midi);

        if (afterEachBlock)
            afterEachBlock();
    }

    h.frame->reset();
}

/** The host's render on the calling thread: before each block the mode and the slot's
    position, then a block of noise of its own seed. */
Samples render (HostedEqualiser& h, int blocks, bool blocksVary = false, int playedBefore = 0)
{
    if (playedBefore > 0)
        playThenReset (h, playedBefore);

    Samples left, right;
    left.reserve ((size_t) (blocks * blockSize));
    right.reserve ((size_t) (blocks * blockSize));
    juce::AudioBuffer<float> buffer (2, blockSize);
    const int slot = h.indexOfSlot (0);

    for (int b = 0; b < blocks; ++b)
    {
        juce::Random random (1000 + b);
        const int frames = blocksVary ? 1 + random.nextInt (blockSize) : blockSize;
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, frames);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                block.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));

        h.frame->setNonRealtime (true);
        h.frame->setParameter (slot, (float) (0.5 + 0.45 * std::sin (2.0 * juce::MathConstants<double>::pi * b / 97.0)));
        juce::MidiBuffer midi;
        h.frame->processBlock (block, midi);
        left.insert (left.end(), block.getReadPointer (0), block.getReadPointer (0) + frames);
        right.insert (right.end(), block.getReadPointer (1), block.getReadPointer (1) + frames);
    }

    left.insert (left.end(), right.begin(), right.end());
    return left;
}

/** Renders with every instance on a host thread of its own, all at once, while this
    (message) thread runs its loop beside them. */
std::vector<Samples> renderInParallel (const RenderSetup& setup)
{
    std::vector<std::unique_ptr<HostedEqualiser>> instances;

    for (int i = 0; i < setup.instances; ++i)
        instances.push_back (makeInstance (setup));

    std::vector<Samples> renders ((size_t) setup.instances);
    std::atomic<int> running { setup.instances };
    std::vector<std::thread> hosts;

    for (int i = 0; i < setup.instances; ++i)
        hosts.emplace_back ([&, i]
        {
            renders[(size_t) i] = render (*instances[(size_t) i], setup.blocks, setup.blocksVary, setup.playedBefore);
            --running;
        });

    while (running.load() > 0)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

    for (auto& t : hosts)
        t.join();

    instances.clear();
    HostedEqualiser::pumpMessages (10);
    return renders;
}

std::uint64_t hashOf (const Samples& samples)
{
    std::uint64_t hash = 1469598103934665603ull;

    for (float s : samples)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &s, sizeof (bits));
        hash = (hash ^ bits) * 1099511628211ull;
    }

    return hash;
}

/** Where two renders part: the first differing sample (in frames of a channel) and the
    largest difference; -1 where they are the same. */
struct Parting
{
    long first = -1;
    long differing = 0;
    float largest = 0.0f;
};

Parting partingOf (const Samples& a, const Samples& b)
{
    Parting p;
    const size_t channel = a.size() / 2;

    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
        {
            const long frame = (long) (i % channel);
            p.first = p.first < 0 ? frame : std::min (p.first, frame);
            ++p.differing;
            p.largest = std::max (p.largest, std::abs (a[i] - b[i]));
        }

    return p;
}

/** The setup a probe run takes from ORBALINDE_RENDER_PROBE ("instances,blocks,apart,bells,vary,played"). */
RenderSetup probeSetup()
{
    RenderSetup setup;

    if (const char* text = std::getenv ("ORBALINDE_RENDER_PROBE"))
    {
        const auto fields = juce::StringArray::fromTokens (text, ",", {});
        setup.instances = fields.size() > 0 ? fields[0].getIntValue() : setup.instances;
        setup.blocks = fields.size() > 1 ? fields[1].getIntValue() : setup.blocks;
        setup.offlineApart = fields.size() > 2 && fields[2].getIntValue() != 0;
        setup.bells = fields.size() > 3 ? fields[3].getIntValue() : setup.bells;
        setup.blocksVary = fields.size() > 4 && fields[4].getIntValue() != 0;
        setup.playedBefore = fields.size() > 5 ? fields[5].getIntValue() : 0;
    }

    return setup;
}

/** A render made as a host makes it, whole: the mode told before the first block by the
    message thread, which switches the oversampling at once, and the designers free. */
Samples referenceRender (const RenderSetup& setup)
{
    auto h = makeInstance (setup);
    h->frame->setNonRealtime (true);
    HostedEqualiser::pumpMessages (10);
    Samples samples;
    std::atomic<bool> rendered { false };
    std::thread host ([&]
    {
        samples = render (*h, setup.blocks, setup.blocksVary);
        rendered.store (true, std::memory_order_release);
    });

    // The message thread serves the render until it ends; the samples are read only
    // once the rendering thread has let them go.
    while (! rendered.load (std::memory_order_acquire))
        HostedEqualiser::pumpMessages (5);

    host.join();
    h.reset();
    HostedEqualiser::pumpMessages (10);
    return samples;
}

/** Holds the process's builder thread in a pass of its own while alive, until release:
    nothing asked of it meanwhile (a switch of the rendering mode) is done. */
class HeldBuilder : private BackgroundBuilder::Client
{
public:
    HeldBuilder()
    {
        BackgroundBuilder::join (*this);
        ask();
        held = entered.wait (30000);
    }

    ~HeldBuilder() override
    {
        release();
        BackgroundBuilder::leave (*this);
    }

    void release() { go.signal(); }

    bool held = false; // the builder is in this pass

private:
    void build() override
    {
        entered.signal();
        go.wait (60000); // never for ever, were a test to forget it
    }

    juce::WaitableEvent entered, go { true };
};

void expectSameRender (const Samples& expected, const Samples& rendered, const juce::String& what)
{
    const auto p = partingOf (expected, rendered);
    EXPECT_LT (p.first, 0) << what << " differs from the render made alone from " << p.first / 44100.0 << " s on ("
                           << p.differing << " samples, up to " << p.largest << " apart): the same export gave another file";
}

/** The hashes a child process's probe printed, in order. */
std::vector<std::uint64_t> hashesPrinted (const juce::String& output)
{
    std::vector<std::uint64_t> hashes;

    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("render hash "))
            hashes.push_back ((std::uint64_t) line.fromFirstOccurrenceOf (": ", false, false).upToFirstOccurrenceOf (" ", false, false)
                                  .getHexValue64());

    return hashes;
}
} // namespace

// The probe: renders in parallel (ORBALINDE_RENDER_PROBE: "instances,blocks,apart,bells,vary,played") and
// prints each instance's hash on a line of its own ("render hash i: h"), and where an
// instance parted from the first.
TEST (OfflineRenders, DISABLED_PrintTheHashesOfParallelRenders)
{
    const auto setup = probeSetup();
    const auto renders = renderInParallel (setup);

    for (size_t i = 0; i < renders.size(); ++i)
    {
        const auto p = partingOf (renders[0], renders[i]);
        std::printf ("render hash %d: %016llx", (int) i, (unsigned long long) hashOf (renders[i]));

        if (p.first >= 0)
            std::printf ("  parts from render 0 at %.3f s, %ld samples, up to %g", p.first / 44100.0, p.differing, (double) p.largest);

        std::printf ("\n");
    }
}

// Four instances rendering at once on host threads of their own, each told "offline" by
// its thread before every block (the first one included), render what one instance
// renders alone, told before its render by the message thread; and so does another
// process. With the offline oversampling set apart from the real-time one, the blocks
// told "offline" run it from the first on, though another thread switches to it.
TEST (OfflineRenders, InstancesInParallelAndAnotherProcessRenderWhatOneRendersAlone)
{
    struct Case
    {
        const char* name;
        bool offlineApart;
    };

    for (const auto& c : { Case { "offline oversampling as in real time", false }, Case { "offline oversampling set apart", true } })
    {
        SCOPED_TRACE (c.name);
        RenderSetup setup;
        setup.offlineApart = c.offlineApart;
        const auto alone = referenceRender (setup);
        const auto parallel = renderInParallel (setup);

        for (size_t i = 0; i < parallel.size(); ++i)
            expectSameRender (alone, parallel[i], "instance " + juce::String ((int) i + 1) + " of four rendering at once");

        const auto child = testsupport::runTestInChildProcess ("OfflineRenders.DISABLED_PrintTheHashesOfParallelRenders",
                                                               "ORBALINDE_RENDER_PROBE=2," + juce::String (setup.blocks) + ","
                                                                   + juce::String (c.offlineApart ? 1 : 0));
        ASSERT_TRUE (child.endedWell) << child.how << "\n" << child.output;
        const auto hashes = hashesPrinted (child.output);
        ASSERT_EQ (hashes.size(), 2u) << child.output;

        for (auto hash : hashes)
            EXPECT_EQ (hash, hashOf (alone)) << "another process rendered the same export differently:\n" << child.output;
    }
}

// A render while the "fft" designers design nothing (its jobs design every kernel
// themselves), and one while the builder's thread is held past the first block (the
// switch to the offline oversampling, set apart, is left to it), render what one
// renders with both free.
TEST (OfflineRenders, ARenderIsTheSameWhileTheDesignersOrTheBuilderAreHeld)
{
    RenderSetup setup;
    setup.instances = 1;
    setup.offlineApart = true;
    const auto alone = referenceRender (setup);

    {
        SCOPED_TRACE ("designers held");
        const testsupport::HeldDesigners held;
        auto h = makeInstance (setup);
        Samples samples;
        std::thread host ([&] { samples = render (*h, setup.blocks); });
        host.join();
        expectSameRender (alone, samples, "the render while the designers were held");
    }

    {
        SCOPED_TRACE ("builder held");
        auto h = makeInstance (setup);
        HeldBuilder builder;
        ASSERT_TRUE (builder.held);
        Samples samples;
        std::atomic<bool> done { false };
        std::thread host ([&] { samples = render (*h, setup.blocks); done = true; });

        // Released once the first block waits for the switch (or the render has ended
        // without waiting).
        while (! done.load() && h->eq->getBlocksThatAwaitedTheMode() == 0)
            std::this_thread::yield();

        builder.release();
        host.join();
        EXPECT_EQ (h->eq->getBlocksThatAwaitedTheMode(), 1) << "the first block did not wait for the offline oversampling";
        expectSameRender (alone, samples, "the render while the builder was held");
    }

    HostedEqualiser::pumpMessages (10);
}

namespace
{
/** An export after the user played in real time and the host reset the instance renders
    the same whether the designers kept up with that play or fell behind it: nothing the
    real-time blocks heard late reaches the render. */
void expectTheSameRenderAfterPlayingWhateverTheDesignersPace (bool offlineApart)
{
    RenderSetup setup;
    setup.instances = 1;
    setup.offlineApart = offlineApart;

    auto keptUp = makeInstance (setup);
    playThenReset (*keptUp, 40, [&] { EXPECT_TRUE (testsupport::waitForKernelDesigns (keptUp->eq->getScene())); });
    const auto expected = render (*keptUp, setup.blocks);

    auto fellBehind = makeInstance (setup);
    {
        const testsupport::HeldDesigners held;
        playThenReset (*fellBehind, 40);
    }
    expectSameRender (expected, render (*fellBehind, setup.blocks), "the export after playing while the designers fell behind");
    HostedEqualiser::pumpMessages (10);
}
} // namespace

TEST (OfflineRenders, ARenderAfterPlayingAndAResetIsTheSameWhateverTheDesignersPaceWasWhileItPlayed)
{
    for (const bool apart : { false, true })
    {
        SCOPED_TRACE (apart ? "offline oversampling set apart" : "offline oversampling as in real time");
        expectTheSameRenderAfterPlayingWhateverTheDesignersPace (apart);
    }
}
} // namespace offline_render_test
