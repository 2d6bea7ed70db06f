/*
 * Tests one equaliser band on its own: its measured response, the part of the stereo signal it
 * filters, its exact pass-through at 0 dB, how it is saved and how it is created. Most
 * measurements go through PreparedBand, which feeds sines or noise to the band's process() with
 * the filter history the band itself owns, so that history carries on from one run to the next.
 * Expected levels come from a plain filter design or from arithmetic on the gain. Two tests change
 * coefficients on one thread while another reads them, and the last ones cover the separate
 * history record and the factory with its type menu hook.
 */
#include "../dsp/FilterMeasurement.h"
#include "../dsp/NoiseFill.h"
#include "eq/EQBand.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace eq_band_test
{

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 4096;

// Sets the four filter parameters from ordinary units. The gain parameter is a fraction of the
// band's largest gain, so 12 dB of 15 is stored as 0.8, and the width is the negative decimal
// logarithm of Q, so Q 1 is width 0 and Q 10 is width -1. It takes the filter's base class, so the
// same call sets up a whole EQBand or the bare design it is compared with.
void setBand (BiquadPeakEQCoeffs& band, int bandType, double hz, double gainDb, double q)
{
    band.type.setValue (nullptr, {}, true, bandType);
    band.frequency.setValue (nullptr, {}, true, band.frequency.frequencyToValue (hz));
    band.gain.setValue (nullptr, {}, true, gainDb / band.getMaxGain());
    band.width.setValue (nullptr, {}, true, -std::log10 (q));
}

/** A prepared band run block by block on its own filter state. */
struct PreparedBand
{
    PreparedBand() { band.prepareToPlay (fs, blockSize); }

    // Filters the caller's frames through work, since process() takes an SSE2Buffer and works in
    // place. The history stays in the band, so successive calls act as one continuous signal.
    void run (StereoFrame* frames, int n)
    {
        work.setSize (n);
        std::copy (frames, frames + n, work.frames);
        band.process (work, band.getStateFrames().frames);
        std::copy (work.frames, work.frames + n, frames);
    }

    /** Lane gains for a sine at hz; shape rewrites each input frame (left = sine, right
        = the sine a quarter period later) before it reaches the band. */
    template <typename Shape>
    measure::LaneGains gains (double hz, Shape&& shape)
    {
        // The shaping happens inside the measured filter, so the gains are relative to the plain
        // sine and not to what the band receives: a shape that quarters a lane already counts as
        // -12 dB before the band does anything.
        const auto filter = [this, &shape] (StereoFrame* frames, int n)
        {
            for (int i = 0; i < n; ++i)
                frames[i] = shape (frames[i]);

            run (frames, n);
        };

        // The frequency goes in as cycles per frame at fs, so this helper suits only a band that
        // runs at fs.
        return measure::sineGains (filter, hz / fs, 20000);
    }

    EQBand band;
    SSE2Buffer work { blockSize };
};

StereoFrame asIs (StereoFrame f) { return f; }
// Equal lanes: the side (L - R) is exactly zero.
StereoFrame midOnly (StereoFrame f) { return frame::make (frame::left (f), frame::left (f)); }
// Opposite lanes: the mid (L + R) is exactly zero.
StereoFrame sideOnly (StereoFrame f) { return frame::make (frame::left (f), -frame::left (f)); }

// Stricter than comparing values: 0.0 and -0.0 count as different here, so a pass-through that
// loses the sign of a zero is caught.
bool sameBits (StereoFrame a, StereoFrame b)
{
    return std::memcmp (&a, &b, sizeof (StereoFrame)) == 0;
}

double db (double gain) { return measure::toDb (gain); }
} // namespace

//==============================================================================
TEST (EQBand, GainQInteractionNarrowsPeaksOnlyAndTheFilterUsesIt)
{
    // The expected Q of a peak follows Q * (1 + g * |gain| / 24). At Q 1, 12 dB with g 0.5 gives 1
    // + 6 / 24 = 1.25, and 15 dB with g 2 gives 1 + 30 / 24 = 2.25. The shelves keep the Q they
    // were given, whatever g is.
    struct Case
    {
        int type;
        double gainDb, g, expectedQ;
    };

    const Case cases[] = {
        { BandTypeParameter::peak, 12.0, 0.5, 1.25 },
        { BandTypeParameter::peak, 12.0, 1.0, 1.5 },
        { BandTypeParameter::peak, -6.0, 2.0, 1.5 }, // a cut narrows as a boost does
        { BandTypeParameter::peak, 6.0, 2.0, 1.5 },
        { BandTypeParameter::peak, 15.0, 2.0, 2.25 },
        { BandTypeParameter::lowShelf, 12.0, 0.5, 1.0 },
        { BandTypeParameter::highShelf, 12.0, 0.5, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.type) + " " + juce::String (c.gainDb) + " dB, g " + juce::String (c.g));
        PreparedBand p;
        p.band.gainQInteraction.setValue (nullptr, {}, true, c.g);
        setBand (p.band, c.type, 1000.0, c.gainDb, 1.0);
        EXPECT_NEAR (p.band.getEffectiveQ(), c.expectedQ, 1e-12);

        // The band's filter, measured, against a plain design at the expected Q and
        // at the width's own Q, off the centre where the two differ.
        BiquadPeakEQCoeffs expected, unscaled;
        expected.setSampleRate (fs);
        unscaled.setSampleRate (fs);
        setBand (expected, c.type, 1000.0, c.gainDb, c.expectedQ);
        setBand (unscaled, c.type, 1000.0, c.gainDb, 1.0);

        for (double hz : { 500.0, 1800.0 })
        {
            const double measured = db (p.gains (hz, asIs).left);
            EXPECT_NEAR (measured, db (expected.getMagnitudeAt (hz)), 0.01) << hz << " Hz";

            // Guards against a comparison that proves nothing: the response must also differ
            // clearly from the design that ignores the interaction. The shelves are left out
            // because for them both designs are the same.
            if (c.expectedQ != 1.0)
            {
                EXPECT_GT (std::abs (measured - db (unscaled.getMagnitudeAt (hz))), 0.2) << hz << " Hz";
            }
        }
    }
}

// At 0 dB these types must return their input to the bit, whichever channel target is chosen. A
// filter that merely computes a gain of one could round the last bits, and for the mid and side
// targets so could splitting and rejoining the lanes.
TEST (EQBand, ZeroDecibelBandPassesEveryBlockBitForBit)
{
    for (int bandType : { (int) BandTypeParameter::peak, (int) BandTypeParameter::lowShelf,
                          (int) BandTypeParameter::highShelf, (int) BandTypeParameter::gain })
    {
        for (int target = 0; target <= 4; ++target)
        {
            SCOPED_TRACE (juce::String ("type ") + juce::String (bandType) + " target " + juce::String (target));
            PreparedBand p;
            // A strong interaction and a Q of 4 keep the other settings away from neutral, so the
            // pass-through has to follow from the zero gain alone.
            p.band.gainQInteraction.setValue (nullptr, {}, true, 2.0);
            p.band.channel.setValue (nullptr, {}, true, target);
            setBand (p.band, bandType, 3000.0, 0.0, 4.0);

            SSE2Buffer in (1000), out (1000);
            fillNoise (in, bandType * 10 + target);
            std::copy (in.frames, in.frames + in.size, out.frames);

            p.band.process (out, p.band.getStateFrames().frames);
            // The second pass filters the first one's output in place, so the single comparison
            // with the input below covers both passes.
            p.band.process (out, p.band.getStateFrames().frames); // and again, with history

            for (int i = 0; i < in.size; ++i)
                ASSERT_TRUE (sameBits (in.frames[i], out.frames[i])) << "frame " << i;
        }
    }
}

TEST (EQBand, UnitySectionLeavesTheHistoryOnTheLastFrames)
{
    // Three different frames, one more than the history holds per side, show whether the last two
    // are kept and in which order: newest first, inputs before outputs. Input and output history
    // agree because the section passes its input, and keeping them current lets a later, real
    // filter start from the true past of the signal.
    PreparedBand p; // a fresh band holds the unity section
    SSE2Buffer block (3);
    block.frames[0] = frame::make (0.1, 0.2);
    block.frames[1] = frame::make (0.3, 0.4);
    block.frames[2] = frame::make (0.5, 0.6);

    auto* state = p.band.getStateFrames().frames;
    p.band.process (block, state);

    EXPECT_TRUE (sameBits (state[0], block.frames[2])); // x1
    EXPECT_TRUE (sameBits (state[1], block.frames[1])); // x2
    EXPECT_TRUE (sameBits (state[2], block.frames[2])); // y1
    EXPECT_TRUE (sameBits (state[3], block.frames[1])); // y2

    // An empty block has no last frame to store, so the history must stay as the previous block
    // left it.
    SSE2Buffer empty;
    p.band.process (empty, state);
    EXPECT_TRUE (sameBits (state[0], block.frames[2]));
}

TEST (EQBand, ChannelTargetsFilterTheirPartOfTheSignal)
{
    // +12 dB at 1 kHz; what each target does to left/right, mid-only and side-only
    // input, in dB per lane (NaN: the lane must pass bit for bit instead).
    const double boost = 12.0, exact = std::numeric_limits<double>::quiet_NaN();

    // Left = sin, right = cos: the mid (L + R) is boosted by G at the centre (no phase
    // there), the side passes, so each lane is 0.5 ((G + 1) L + (G - 1) R) or its mirror.
    const double g12 = std::pow (10.0, boost / 20.0);
    // Sine and cosine are a quarter period apart, so their amplitudes add as squares: 0.5 * sqrt
    // ((G + 1)^2 + (G - 1)^2) = sqrt ((G^2 + 1) / 2). With 12 dB, G is about 3.98 and the result
    // about 2.90, or 9.26 dB. The sign of the second term does not matter, so both lanes share the
    // value, for the mid and the side target alike.
    const double mixed = db (std::sqrt ((g12 * g12 + 1.0) / 2.0));

    struct Case
    {
        int target;
        StereoFrame (*shape) (StereoFrame);
        double left, right;
    };

    const Case cases[] = {
        { TargetChannelParameter::all, asIs, boost, boost },
        { TargetChannelParameter::left, asIs, boost, exact },
        { TargetChannelParameter::right, asIs, exact, boost },
        { TargetChannelParameter::mid, midOnly, boost, boost },
        { TargetChannelParameter::mid, sideOnly, exact, exact },
        { TargetChannelParameter::mid, asIs, mixed, mixed },
        { TargetChannelParameter::side, asIs, mixed, mixed },
        { TargetChannelParameter::side, sideOnly, boost, boost },
        { TargetChannelParameter::side, midOnly, exact, exact },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("target ") + juce::String (c.target));
        PreparedBand p;
        p.band.channel.setValue (nullptr, {}, true, c.target);
        setBand (p.band, BandTypeParameter::peak, 1000.0, 12.0, 1.0);

        // A level within 0.01 dB would not prove a lane untouched, so lanes marked exact are
        // compared sample by sample, on noise. With the left or right target only the other lane
        // is compared; the filtered one is measured with the sine afterwards.
        if (std::isnan (c.left) || std::isnan (c.right))
        {
            SSE2Buffer in (2000), out (2000);
            fillNoise (in, c.target);

            // The shaped noise is written back to the input too, so the output is compared with
            // what the band really received.
            for (int i = 0; i < in.size; ++i)
                out.frames[i] = in.frames[i] = c.shape (in.frames[i]);

            p.run (out.frames, out.size);

            for (int i = 0; i < in.size; ++i)
            {
                if (std::isnan (c.left))
                {
                    ASSERT_EQ (frame::left (out.frames[i]), frame::left (in.frames[i])) << i;
                }
                if (std::isnan (c.right))
                {
                    ASSERT_EQ (frame::right (out.frames[i]), frame::right (in.frames[i])) << i;
                }
            }
        }

        const auto g = p.gains (1000.0, c.shape);

        if (! std::isnan (c.left))
        {
            EXPECT_NEAR (db (g.left), c.left, 0.01);
        }
        if (! std::isnan (c.right))
        {
            EXPECT_NEAR (db (g.right), c.right, 0.01);
        }
    }
}

TEST (EQBand, MidTargetWithTheMidRemovedLeavesTheSidePart)
{
    // A notch at 1 kHz removes the mid there: left = (L - R) / 2, right = (R - L) / 2.
    PreparedBand p;
    p.band.channel.setValue (nullptr, {}, true, TargetChannelParameter::mid);
    // A notch filters even at 0 dB, unlike the types in the pass-through test.
    setBand (p.band, BandTypeParameter::notch, 1000.0, 0.0, 1.0);

    // Both lanes carry the same sine in phase, at 1 and 0.25, so what remains is a plain sine
    // whose level can be worked out by hand. Each result is relative to the full sine, which is
    // why the right lane also reads 0.375 although it went in at 0.25.
    const auto g = p.gains (1000.0, [] (StereoFrame f) { return frame::make (frame::left (f), 0.25 * frame::left (f)); });
    EXPECT_NEAR (g.left, 0.375, 1e-6);  // (1 - 0.25) / 2
    EXPECT_NEAR (g.right, 0.375, 1e-6); // |(0.25 - 1) / 2|
}

TEST (EQBand, RecalculateStoresTheRoundedChannel)
{
    EQBand band;
    EXPECT_EQ (band.channel.getIntegerChannel(), 0);

    // Halves round to the even neighbour: 2.5 becomes 2 while 3.5 becomes 4. The integer is read
    // right after setValue(), with no block processed in between, so the change itself must update
    // it.
    for (auto [value, expected] : { std::pair { 3.0, 3 }, { 2.5, 2 }, { 3.5, 4 }, { 1.4, 1 } })
    {
        band.channel.setValue (nullptr, {}, true, value);
        EXPECT_EQ (band.channel.getIntegerChannel(), expected) << value;
    }
}

TEST (EQBand, FrequencyRangeAndGainScale)
{
    PreparedBand p;
    EXPECT_EQ (p.band.getMinFrequency(), 20.0);
    EXPECT_EQ (p.band.getMaxFrequency(), 20000.0);
    // A band starts in the middle of its range on a logarithmic scale, at about 632 Hz, the
    // geometric mean of 20 Hz and 20 kHz.
    EXPECT_NEAR (p.band.frequency.getFrequency(), std::sqrt (20.0 * 20000.0), 1e-9);

    // The gain runs -1 .. 1 and 1 means 15 dB.
    EXPECT_EQ (p.band.gain.getMinimum(), -1.0);
    EXPECT_EQ (p.band.gain.getMaximum(), 1.0);
    p.band.frequency.setValue (nullptr, {}, true, p.band.frequency.frequencyToValue (2000.0));
    p.band.gain.setValue (nullptr, {}, true, 1.0);
    EXPECT_NEAR (db (p.gains (2000.0, asIs).left), 15.0, 0.01);
    p.band.gain.setValue (nullptr, {}, true, -1.0);
    EXPECT_NEAR (db (p.gains (2000.0, asIs).right), -15.0, 0.01);
}

TEST (EQBand, DesignFollowsTheProcessingRate)
{
    PreparedBand p;
    setBand (p.band, BandTypeParameter::peak, 1000.0, 12.0, 1.0);
    EXPECT_EQ (p.band.BiquadPeakEQCoeffs::getSampleRate(), fs);

    // x2 oversampling: the effect runs at 96 kHz and the peak must stay at 1 kHz.
    p.band.getRealtimeOverSampler().getRatioParameter().setValue (nullptr, {}, true, 1.0);
    // The ratio parameter counts doublings, so 1 means twice the rate. The design has to follow at
    // once, without another prepareToPlay().
    EXPECT_EQ (p.band.BiquadPeakEQCoeffs::getSampleRate(), 2.0 * fs);

    // PreparedBand::gains() divides by fs, so the measurement is made here with the doubled rate.
    // Had the design stayed at 48 kHz, its peak would sit at 2 kHz and the level at 1 kHz would
    // fall short of 12 dB.
    const auto filter = [&p] (StereoFrame* frames, int n) { p.run (frames, n); };
    EXPECT_NEAR (db (measure::sineGains (filter, 1000.0 / (2.0 * fs), 20000).left), 12.0, 0.01);
}

TEST (EQBand, RunsInTheElementFrameOnHostBlocks)
{
    EQBand band;
    band.channel.setValue (nullptr, {}, true, TargetChannelParameter::right);
    band.prepareToPlay (fs, 256);
    // -6.0206 dB is a factor of one half, so 0.5 on the targeted right channel comes out as 0.25
    // while the left keeps its exact value.
    setBand (band, BandTypeParameter::gain, 1000.0, -6.0206, 1.0);

    juce::AudioBuffer<float> buffer (2, 256);

    for (int i = 0; i < 256; ++i)
    {
        buffer.setSample (0, i, 0.5f);
        buffer.setSample (1, i, 0.5f);
    }

    // The element's block, as a product runs its main element.
    juce::MidiBuffer midi;
    ASSERT_TRUE (band.processIfReady (buffer, midi));
    EXPECT_EQ (buffer.getSample (0, 100), 0.5f);
    EXPECT_NEAR (buffer.getSample (1, 100), 0.25f, 1e-4f);
}

TEST (EQBand, ProcessDoesNotAllocate)
{
    PreparedBand p;
    setBand (p.band, BandTypeParameter::peak, 1000.0, 6.0, 2.0);
    SSE2Buffer block (512);
    fillNoise (block, 1);

    for (int target = 0; target <= 4; ++target)
    {
        p.band.channel.setValue (nullptr, {}, true, target);
        // Counting starts after the channel has been set, so only process() is measured and the
        // parameter change may allocate.
        testsupport::AllocationCounter counter;
        p.band.process (block, p.band.getStateFrames().frames);
        EXPECT_EQ (counter.count(), 0) << target;
    }
}

TEST (EQBand, SetGainChangesOnlyADifferentValue)
{
    // Counts the notifications: setting the value the gain already has must not send another one.
    // setGain() takes the parameter's own -1 .. 1 value, not decibels.
    struct Counter : ParameterListener
    {
        void parameterChanged (Parameter*, VexoHistory*) override { ++calls; }
        int calls = 0;
    } counter;

    EQBand band;
    band.gain.addListener (&counter);
    band.setGain (0.4);
    EXPECT_EQ (counter.calls, 1);
    EXPECT_EQ (band.gain.getValue(), 0.4);
    band.setGain (0.4);
    EXPECT_EQ (counter.calls, 1);
    band.gain.removeListener (&counter);
}

TEST (EQBand, ParametersAndChannelPersistWithTheElement)
{
    EQBand source;
    source.gainQInteraction.setValue (nullptr, {}, true, 1.5);
    source.channel.setValue (nullptr, {}, true, TargetChannelParameter::side);
    setBand (source, BandTypeParameter::highShelf, 4321.0, -7.5, 2.5);

    const auto names = [] (EQBand& b)
    {
        juce::StringArray result;
        for (auto* p : b.getParameters())
            result.add (p->getName());
        return result;
    };

    // The channel is not among the listed parameters, so its way through the XML is checked
    // separately below.
    EXPECT_EQ (names (source).joinIntoString (","),
               "EQBand-frequency,EQBand-gain,EQBand-width,EQBand-type,gainQinteraction");

    juce::XmlElement parent ("parent");
    source.addToXml (parent, 0);

    EQBand restored;
    restored.loadFromParent (parent, 0, nullptr);
    EXPECT_EQ (restored.gainQInteraction.getValue(), 1.5);
    EXPECT_EQ (restored.channel.getValue(), (double) TargetChannelParameter::side);
    // The stored integer and the cached type are what loading has to refresh as well; restoring
    // the parameter values alone would not be enough.
    EXPECT_EQ (restored.channel.getIntegerChannel(), (int) TargetChannelParameter::side);
    EXPECT_EQ (restored.getCachedType(), (int) BandTypeParameter::highShelf);
    EXPECT_NEAR (restored.frequency.getFrequency(), 4321.0, 1e-6);
    EXPECT_NEAR (restored.getGainDb(), -7.5, 1e-9);
    // The restored interaction of 1.5 leaves the Q at 2.5 because the band is a shelf. A peak at
    // -7.5 dB would give 2.5 * (1 + 11.25 / 24), about 3.67.
    EXPECT_NEAR (restored.getEffectiveQ(), 2.5, 1e-9);
}

//==============================================================================
TEST (PublishedBiquadCoefficients, ReaderNeverSeesAMixedSection)
{
    PublishedBiquadCoefficients published;
    BiquadCoefficients first;
    // The first section also has five equal values, so a read that comes before the writer's first
    // one still passes both checks in the loop.
    first.a1 = first.a2 = first.b0 = first.b1 = first.b2 = 0.0;
    published.publish (first);
    std::atomic<bool> done { false };

    std::thread writer ([&]
    {
        for (int k = 1; k <= 200000; ++k)
        {
            BiquadCoefficients c;
            // All five values of a section are the same number and grow with each publish, so a
            // reader that catches parts of two sections sees unequal values, and one that gets an
            // older section sees a smaller number.
            c.a1 = c.a2 = c.b0 = c.b1 = c.b2 = (double) k;
            published.publish (c);
        }

        done = true;
    });

    int reads = 0, mixed = 0;
    double last = 0.0;

    while (! done.load())
    {
        BiquadCoefficients c;

        // A read may fail, and then its result is not looked at; only successful reads have to be
        // whole and in order.
        if (published.read (c))
        {
            ++reads;
            mixed += (c.a1 != c.a2 || c.a2 != c.b0 || c.b0 != c.b1 || c.b1 != c.b2) ? 1 : 0;
            EXPECT_GE (c.b0, last); // never an older section after a newer one
            last = c.b0;
        }
    }

    writer.join();
    EXPECT_EQ (mixed, 0);

    BiquadCoefficients final;
    // With the writer finished, a read has to succeed and return the very last section published.
    ASSERT_TRUE (published.read (final));
    EXPECT_EQ (final.b2, 200000.0);
    EXPECT_GE (reads, 0);
}

TEST (EQBand, AudioThreadReadsCoefficientsWhileTheyChange)
{
    PreparedBand p;
    setBand (p.band, BandTypeParameter::peak, 1000.0, 12.0, 1.0);
    std::atomic<bool> done { false };

    std::thread editor ([&]
    {
        for (int k = 0; k < 2000; ++k)
        {
            // The gain jumps between +12 and -12 dB while the frequency steps through three
            // places, so the six combinations repeat and the filter's history keeps meeting
            // coefficients it was not built up with.
            p.band.gain.setValue (nullptr, {}, true, (k % 2) ? 0.8 : -0.8);
            p.band.frequency.setValue (nullptr, {}, true, (k % 3) / 3.0);
        }

        done = true;
    });

    SSE2Buffer block (64);
    // Failures are gathered in a flag and checked after the join: a fatal assertion inside the
    // loop would return while the editor thread is still joinable, which ends the whole program.
    bool finite = true;

    while (! done.load())
    {
        // process() overwrites the block, so it is filled afresh for every pass.
        fillNoise (block, 3);
        p.band.process (block, p.band.getStateFrames().frames);

        for (int i = 0; i < block.size; ++i)
            finite = finite && std::isfinite (frame::left (block.frames[i])) && std::isfinite (frame::right (block.frames[i]));
    }

    editor.join();
    EXPECT_TRUE (finite);
}

//==============================================================================
TEST (BandBiquadState, BindResetAndRelease)
{
    EQBand band;
    band.prepareToPlay (fs, 64);
    setBand (band, BandTypeParameter::lowShelf, 250.0, 9.0, 0.7);

    BandBiquadState record;
    record.bind (&band);
    ASSERT_EQ (record.history.size, 8);
    // The named pointers are views into one block of eight frames, in this order, and the last two
    // frames have no name. The history owns the memory.
    StereoFrame* const views[] = { record.x0, record.x1, record.x2, record.y0, record.y1, record.y2 };

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (views[i], record.history.frames + i);

    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (sameBits (record.history.frames[i], frame::zero()));

    // Binding also copies the band's present amplitude, frequency and Q into the record.
    EXPECT_EQ (record.currentA, band.getAmplitude());
    EXPECT_EQ (record.currentOmega, band.frequency.getAngularFrequency());
    EXPECT_EQ (record.currentQ, band.getQField()); // the shelf factor, not the width's Q
    EXPECT_NE (record.currentQ, 0.7);

    // The owner's filter has run; a new rate re-reads the band and clears the history.
    *record.y1 = frame::splat (0.5);
    // Doubling the rate halves the angular frequency of the same 250 Hz, so the copy made by
    // bind() is out of date until reset() reads the band again.
    band.prepareToPlay (2.0 * fs, 64);
    record.reset();
    EXPECT_TRUE (sameBits (*record.y1, frame::zero()));
    EXPECT_EQ (record.currentOmega, band.frequency.getAngularFrequency());

    // Releasing gives up the history, so the views into it must not be used afterwards.
    record.release();
    EXPECT_EQ (record.history.frames, nullptr);

    BandBiquadState unbound;
    // Binding to no band still makes the history, which is why x0 can be written here, and leaves
    // a neutral amplitude of 1.
    unbound.bind (nullptr);
    *unbound.x0 = frame::splat (1.0);
    unbound.reset(); // does nothing without a band
    EXPECT_TRUE (sameBits (*unbound.x0, frame::splat (1.0)));
    EXPECT_EQ (unbound.currentA, 1.0);
    unbound.release();
}

//==============================================================================
TEST (EQbandFactory, NamesAndTheTypeMenuOfNewBands)
{
    int opened = 0;
    // The opener is shared by all factories and captures a local counter by reference, so it is
    // cleared at the end of the test, before the counter goes out of scope.
    EQbandFactory::setTypeMenuOpener ([&opened] (EQBand&) { ++opened; });

    EQbandFactory factory;
    EXPECT_EQ (factory.getTypeName(), "eq");
    EXPECT_EQ (factory.getProductName(), "EQBand");
    EXPECT_EQ (factory.getName(), "EQBand");
    EXPECT_EQ (factory.getIconName(), "eq");

    std::unique_ptr<XmlAbleFactoryProduct> fresh (factory.create (nullptr));
    auto* band = dynamic_cast<EQBand*> (fresh.get());
    ASSERT_NE (band, nullptr);
    // Creating from no element means a new band, which opens the type menu once; loading a saved
    // one further down must leave the count at 2.
    EXPECT_EQ (opened, 1);
    EXPECT_EQ (band->getName(), "EQBand");
    EXPECT_EQ (band->getFactory(), &factory);

    juce::WeakReference<EQBand> weak (band); // editors hold bands weakly
    {
        std::unique_ptr<XmlAbleFactoryProduct> another (factory.create (nullptr));
        juce::WeakReference<EQBand> gone (dynamic_cast<EQBand*> (another.get()));
        another.reset();
        EXPECT_EQ (gone.get(), nullptr);
    }
    // Deleting the second band clears only the weak reference to it; the one to the first still
    // holds.
    EXPECT_EQ (weak.get(), band);
    EXPECT_EQ (opened, 2);

    juce::XmlElement saved ("parent");
    band->addToXml (saved, 0);
    auto* element = saved.getFirstChildElement();
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("typename"), "eq");
    EXPECT_TRUE (factory.canCreate (*element));

    std::unique_ptr<XmlAbleFactoryProduct> loaded (factory.create (element));
    EXPECT_NE (dynamic_cast<EQBand*> (loaded.get()), nullptr);
    EXPECT_EQ (opened, 2);

    juce::XmlElement other ("element");
    // The type name is matched without regard to case, so "EQ" is accepted, while the product name
    // "EQBand" is not a type name and is refused.
    other.setAttribute ("typename", "EQ");
    EXPECT_TRUE (factory.canCreate (other));
    other.setAttribute ("typename", "EQBand");
    EXPECT_FALSE (factory.canCreate (other));

    EQbandFactory::setTypeMenuOpener (nullptr);
}

} // namespace eq_band_test
