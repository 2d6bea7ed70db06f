// The spectral transformer's stages and the engines they hand over between: a stage runs
// once warm and rests once nothing wants it, a stage running fully is its engine to the
// bit, and an engine for another size, another configuration in the same block or
// another rate takes over without a gap, lined up at the longer latency.

#include "SpectralTransformerTestSupport.h"

namespace spectral_transformer_test
{

TEST (SpectralTransformer, AStageRunsOnceWarmAndRestsOnceNothingWantsIt)
{
    SpectralTransformer t;
    t.configure ({ 12, 512, rate, 8 });
    const auto in = noise (40 * 2048, 5);
    Frames out (in.size());
    const auto unity = specOf ({});
    int firstRunningBlock = -1, lastRunningBlock = -1;

    for (int block = 0; block * 512 < (int) in.size(); ++block)
    {
        const bool wanted = block < 60;
        std::copy (in.data() + block * 512, in.data() + block * 512 + 512, out.data() + block * 512);

        if (t.beginBlock (wanted))
        {
            if (firstRunningBlock < 0)
                firstRunningBlock = block;

            lastRunningBlock = block;
        }
        else if (wanted)
        {
            t.designAhead (unity);
        }

        t.process (out.data() + block * 512, nullptr, 512, unity);
    }

    // It passes undelayed until it has heard its latency and more, crossfades into the
    // delayed stream, and back once nothing wants it (its kernel the unity one): it rests.
    const int latency = SpectralTransformer::latencyFor (12, 512);
    ASSERT_GT (firstRunningBlock, 0);
    EXPECT_GE (firstRunningBlock * 512, latency);
    EXPECT_EQ (lastRunningBlock, 59);
    EXPECT_TRUE (t.isResting());
    EXPECT_TRUE (sameFrames (in, out, 0, (size_t) (firstRunningBlock - 1) * 512));

    // Delayed, exactly, while it runs fully.
    for (int i = (firstRunningBlock + 1) * 512; i < 59 * 512; ++i)
        EXPECT_EQ (std::memcmp (&out[(size_t) i], &in[(size_t) (i - latency)], sizeof (StereoFrame)), 0) << i;

    // Undelayed again at the end.
    EXPECT_TRUE (sameFrames (in, out, 61 * 512, in.size()));
}

// Once it runs fully, a stage filters the block in place: each frame is its engine's, to
// the bit, and the dry frames the input delayed by the latency, whatever the blocks'
// lengths against the hop; with a kernel that treats the channels alike and with one that
// crosses them.
TEST (SpectralTransformer, AStageRunningFullyIsItsEngineToTheBit)
{
    const std::vector<int> pattern { 512, 100, 37, 1024, 7, 4096 };

    for (const auto& spec : { specOf ({ peak (6.0, 300.0, 1.0), peak (-6.0, 3000.0, 2.0) }),
                              specOf ({ peak (-9.0, 800.0, 0.7, 4), peak (4.0, 5000.0, 1.0, 1) }) })
    {
        auto engine = makeEngine (13, 512);
        const auto in = noise (40 * 4096, 6);
        const auto alone = runEngine (*engine, in, pattern, { { 0, spec } });

        // Offline, as the engine alone: every kernel there by its job.
        const parameterwrites::OfflineBlock offline (true);
        SpectralTransformer t;
        t.configure ({ 13, 512, rate, 8 });
        Frames out = in, dry (in.size());
        size_t runningFrom = 0;
        size_t next = 0;

        for (size_t start = 0; start < in.size();)
        {
            const auto n = std::min ((size_t) pattern[next++ % pattern.size()], in.size() - start);

            if (t.beginBlock (true))
            {
                if (runningFrom == 0)
                    runningFrom = start;
            }
            else
            {
                t.designAhead (spec);
            }

            t.process (out.data() + start, dry.data() + start, (int) n, spec);
            start += n;
        }

        ASSERT_GT (runningFrom, 0u) << "the stage never ran fully";
        const int latency = t.getLatency();

        for (size_t i = runningFrom; i < in.size(); ++i)
        {
            ASSERT_EQ (std::memcmp (&out[i], &alone[i], sizeof (StereoFrame)), 0)
                << "frame " << i << " of a stage running fully differs from its engine's filtered frame";
            ASSERT_EQ (std::memcmp (&dry[i], &in[i - (size_t) latency], sizeof (StereoFrame)), 0)
                << "frame " << i << " of the stage's dry output is not the input " << latency << " frames late";
        }
    }
}

TEST (SpectralTransformer, AnEngineForAnotherSizeTakesOverWithoutAGap)
{
    // A steady sine through a running stage whose FFT size changes: no block falls
    // silent (the new engine runs beside the old one until it has heard enough, then the
    // output crossfades, where the two delays' phases may meet), and the stream ends at
    // the new latency.
    SpectralTransformer t;
    t.configure ({ 13, 512, rate, 8 });
    const int total = 200 * 512;
    Frames in ((size_t) total), out ((size_t) total);

    for (int i = 0; i < total; ++i)
    {
        const double v = 0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate);
        in[(size_t) i] = frame::make (v, v);
    }

    const auto unity = specOf ({});
    double quietest = 1.0;
    bool running = false;

    for (int block = 0; block * 512 < total; ++block)
    {
        if (block == 80)
            t.configure ({ 12, 512, rate, 8 });

        std::copy (in.data() + block * 512, in.data() + block * 512 + 512, out.data() + block * 512);
        running = t.beginBlock (true) || running;
        t.process (out.data() + block * 512, nullptr, 512, unity);

        if (running && block > 40)
        {
            double energy = 0.0;

            for (int i = 0; i < 512; ++i)
                energy += juce::square (frame::left (out[(size_t) (block * 512 + i)]));

            quietest = std::min (quietest, std::sqrt (energy / 512));
        }
    }

    EXPECT_GT (quietest, 0.1);
    EXPECT_EQ (t.getLatency(), SpectralTransformer::latencyFor (12, 512));

    for (int i = total - 512; i < total; ++i)
        EXPECT_NEAR (frame::left (out[(size_t) i]), frame::left (in[(size_t) (i - t.getLatency())]), 1e-12);
}

// Two configurations within one block: the audio thread has looked at the engine
// offered first and is about to publish that it holds it, when the model offers a
// second one and looks for engines no block holds. Whichever hold the model reads
// before the blocks publish theirs, the engine the blocks took stays until they let it
// go, and the blocks run it.
TEST (SpectralTransformer, AnEngineTakenByTheBlocksIsKeptThroughASecondConfigurationInTheBlock)
{
    /** The audio thread stops once it has looked at the offer, until the model has read
        one of the holds; the model then waits until the block has begun. */
    struct Steps : SpectralTransformer::Interleaving
    {
        void offerTaken() noexcept override
        {
            if (! armed.load())
                return;

            taken.signal();
            firstRead.wait (-1);
        }

        void firstHoldRead() noexcept override
        {
            if (! armed.load())
                return;

            firstRead.signal();
            blockBegun.wait (-1);
        }

        std::atomic<bool> armed { false };
        juce::WaitableEvent taken, firstRead, blockBegun;
    };

    SpectralTransformer t;
    Steps steps;
    t.setInterleavingForTesting (&steps);
    t.configure ({ 12, 512, rate, 8 });
    Frames block (512);

    // The blocks run the first engine.
    for (int i = 0; i < 4; ++i)
    {
        t.beginBlock (true);
        t.process (block.data(), nullptr, 512, specOf ({}));
    }

    // A second engine offered, and a third while the blocks take the second.
    t.configure ({ 13, 512, rate, 8 });
    steps.armed = true;

    std::thread audio ([&]
    {
        t.beginBlock (true);
        steps.blockBegun.signal();
    });

    if (! steps.taken.wait (10000))
    {
        audio.join();
        FAIL() << "the block never looked at the engine offered";
    }

    t.configure ({ 11, 512, rate, 8 });
    audio.join();
    steps.armed = false;

    // The second engine, which the block took, is kept beside the third (offered) once
    // the first, which no block holds any more, has gone; the blocks run on it until
    // they take the third.
    t.freeUnused();
    t.setInterleavingForTesting (nullptr);
    ASSERT_EQ (t.getEnginesKept(), 2) << "the engine the blocks had just taken was freed under them";
    t.process (block.data(), nullptr, 512, specOf ({}));
}

// A steady sine through a running stage while the processing rate changes under a stream
// that goes on (another oversampling: the frames come at the new rate from the block of
// the change on). The old engine goes on at its own rate, the two engines lined up at the
// longer of their latencies: the stage counts that latency from the change on and the new
// engine's takeover leaves it where it was; the stream ends at that delay exactly, and no
// step from one frame to the next exceeds the sine's own, takeover included. Where the
// new latency is the longer one, the old engine's output is heard that much later: the
// frames before it that the stage kept come first, and the silence the stage cannot fill
// from them (a host that compensates the latency plays the element's own record over it)
// is the only one.
TEST (SpectralTransformer, AnEngineAtAnotherRateTakesOverFromTheOneHeardLinedUpAtTheLongerLatency)
{
    const struct { int fromFactor, toFactor, fromOrder, toOrder; } cases[] = {
        { 1, 2, 13, 14 }, { 2, 1, 14, 13 }, { 2, 4, 14, 15 }, { 4, 16, 15, 17 }, { 16, 4, 17, 15 }, { 4, 1, 15, 13 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("x" + juce::String (c.fromFactor) + " -> x" + juce::String (c.toFactor));
        constexpr int hostBlock = 512, hostBlocks = 160, changeBlock = 60;
        SpectralTransformer t;
        t.configure ({ c.fromOrder, hostBlock * c.fromFactor, rate * c.fromFactor, 8 });

        const auto unity = specOf ({});
        const auto tone = [] (double seconds) { return 0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * seconds); };
        const int oldLatency = (int) std::llround ((double) t.getLatency() * c.toFactor / c.fromFactor);
        const int newLatency = SpectralTransformer::latencyFor (c.toOrder, hostBlock * c.toFactor);
        const int linedUp = std::max (oldLatency, newLatency);
        std::vector<double> out;
        double own = 0.0, largest = 0.0;
        int latencyAtChange = -1, latencyMoves = 0;

        for (int block = 0; block < hostBlocks; ++block)
        {
            if (block == changeBlock)
            {
                t.configure ({ c.toOrder, hostBlock * c.toFactor, rate * c.toFactor, 8 }, SpectralTransformer::Stream::goesOnAtNewRate);
                latencyAtChange = t.getLatency();
            }

            const int factor = block < changeBlock ? c.fromFactor : c.toFactor;
            Frames frames ((size_t) (hostBlock * factor));

            for (int i = 0; i < (int) frames.size(); ++i)
            {
                const double v = tone ((block * hostBlock + (double) i / factor) / rate);
                frames[(size_t) i] = frame::make (v, v);
            }

            t.beginBlock (true);
            t.process (frames.data(), nullptr, (int) frames.size(), unity);
            latencyMoves += block > changeBlock && t.getLatency() != latencyAtChange ? 1 : 0;

            for (size_t i = 0; i < frames.size(); ++i)
                out.push_back (frame::left (frames[i]));
        }

        // What the steps are measured against: the sine's own, at the lower of the two rates
        // (the frames before the change, and the last ones).
        const size_t changeFrame = (size_t) changeBlock * hostBlock * c.fromFactor;

        for (size_t i = changeFrame - 8 * hostBlock * c.fromFactor; i < changeFrame; ++i)
            own = std::max (own, std::abs (out[i] - out[i - 1]));

        for (size_t i = out.size() - 8 * hostBlock * c.toFactor; i < out.size(); ++i)
            own = std::max (own, std::abs (out[i] - out[i - 1]));

        // The silence the stage cannot fill, only where the old engine is heard later.
        size_t heard = changeFrame;

        while (heard < out.size() && out[heard] == 0.0)
            ++heard;

        if (newLatency <= oldLatency)
            EXPECT_EQ (heard, changeFrame) << "the stage fell silent at the change, where nothing was to be heard later";
        else
            EXPECT_LT (heard - changeFrame, (size_t) (newLatency - oldLatency)) << "the stage stayed silent longer than the delay it added";

        for (size_t i = heard + 1; i < out.size(); ++i)
        {
            largest = std::max (largest, std::abs (out[i] - out[i - 1]));
            ASSERT_FALSE (out[i] == 0.0 && out[i - 1] == 0.0) << "silence at frame " << i - changeFrame << " of the new rate";
        }

        // (The crossfade between the two engines adds at most a fade step's share of what
        // the bridge's hold changed.)
        EXPECT_LE (largest, 1.25 * own) << "a step of " << largest << " where the sine's own is " << own;
        EXPECT_EQ (latencyAtChange, linedUp) << "the stage did not count the longer latency from the change on";
        EXPECT_EQ (latencyMoves, 0) << "the stage's latency moved after the change (the host would be told twice)";

        // The last block: the sine at the lined-up delay, exactly.
        for (size_t i = out.size() - (size_t) hostBlock * c.toFactor; i < out.size(); ++i)
        {
            const double t0 = (double) (changeBlock * hostBlock) / rate + (double) (i - changeFrame - (size_t) linedUp) / (rate * c.toFactor);
            ASSERT_NEAR (out[i], tone (t0), 1.0e-9) << i;
        }
    }
}

} // namespace spectral_transformer_test
