// Modulation of the equaliser's bands, measured through the processor: an LFO wired to
// a band's gain or frequency moves the level of a sine at the band's frequency at the
// LFO's rate.

#include "ModulatedEQ.h"
#include "../support/AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace eq_band_modulation_test
{

namespace
{

using namespace sinemeasurement;
constexpr int blockSize = 512;

std::pair<double, double> spread (const std::vector<double>& v)
{
    auto [lo, hi] = std::minmax_element (v.begin(), v.end());
    return { *lo, *hi };
}

} // namespace

TEST (EQBandModulation, AnLFOOnABellsGainSwingsTheLevelByTheDepthAtTheLFOsRate)
{
    ModulatedEQ eq;
    auto* bell = eq.addBell (1000.0, 0.0);
    ASSERT_NE (bell, nullptr);

    const auto still = spread (eq.levels());
    EXPECT_NEAR (still.first, 0.0, 0.1);
    EXPECT_NEAR (still.second, 0.0, 0.1);

    // Depth 0.4 of the gain's range (15 dB): the LFO's -1 .. 1 swings the bell by
    // 6 dB either way.
    eq.wire (bell->gain, 0.4);
    const auto moving = eq.levels();
    const auto [lo, hi] = spread (moving);
    EXPECT_NEAR (hi, 6.0, 0.3);
    EXPECT_NEAR (lo, -6.0, 0.3);

    // One cycle every half second (100 windows of 5 ms).
    double samePhase = 0.0, halfPhase = 0.0;

    for (size_t i = 0; i + 100 < moving.size(); ++i)
    {
        samePhase = std::max (samePhase, std::abs (moving[i + 100] - moving[i]));
        halfPhase = std::max (halfPhase, std::abs (moving[i + 50] - moving[i]));
    }

    EXPECT_LT (samePhase, 0.5);
    EXPECT_GT (halfPhase, 2.0);
}

namespace
{
/** Holds the thread that changes the oversampling inside every change while it lives,
    once everything for the new rate is made (the modulation sources' part included) and
    before it is handed to the blocks, for as long as hook runs. */
struct HeldRateChanges
{
    explicit HeldRateChanges (std::function<void (EQScenes&)> hook) { EQScenes::setRateChangeHookForTesting (std::move (hook)); }
    ~HeldRateChanges() { EQScenes::setRateChangeHookForTesting ({}); }
};

/** The 2 Hz component of a level curve in dB (one value per window of 441 frames, ten
    periods of 1 kHz) over two whole cycles from window `from`: its amplitude in dB and its
    phase in cycles at time 0. */
std::pair<double, double> twoHertzOf (const std::vector<double>& db, size_t from)
{
    constexpr size_t windows = 100; // one second
    double re = 0.0, im = 0.0;

    for (size_t w = from; w < from + windows; ++w)
    {
        const double t = (441.0 * (double) w + 220.5) / rate;
        re += db[w] * std::cos (twoPi * 2.0 * t);
        im += db[w] * std::sin (twoPi * 2.0 * t);
    }

    return { 2.0 * std::sqrt (re * re + im * im) / windows, std::atan2 (re, im) / twoPi };
}
} // namespace

// The oversampling changes while a host's blocks go on, an LFO moving a bell's gain by 6 dB
// either way at 2 Hz: the thread that changes it is held inside the change (once the
// modulation sources have followed the new rate, before the blocks are handed it) for 30
// blocks that run meanwhile at the old rate. The level of a sine at the bell goes on
// swinging at 2 Hz from the same phase: the LFO neither lags nor runs ahead across the
// change, before it is heard or after.
TEST (EQBandModulation, AnLFOOnABellsGainKeepsItsRateAndPhaseThroughAnOversamplingChangeUnderRunningBlocks)
{
    struct Change { int from, to; const char* name; }; // in doublings

    for (const auto& c : { Change { 0, 1, "x1 to x2" }, Change { 1, 0, "x2 to x1" }, Change { 0, 2, "x1 to x4" } })
    {
        SCOPED_TRACE (c.name);
        constexpr int block = 256, changeBlock = 270, blocksHeld = 30, blocksAfter = 220;
        ModulatedEQ eq (block);
        auto& ratio = eq.eq->getRealtimeOverSampler().getRatioParameter();
        ratio.setValue (nullptr, {}, true, c.from);
        eq.wire (eq.addBell (1000.0, 0.0)->gain, 0.4);
        ModulatedEQ::deliverMessages();

        std::atomic<int> blocksRun { 0 }, heldFrom { -1 }, heldFor { 0 }, allocations { -1 };
        std::atomic<bool> released { false }, changed { false };
        const auto waitUntil = [] (const std::function<bool()>& done)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (60);

            while (! done() && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();

            return done();
        };

        const HeldRateChanges held ([&] (EQScenes& e)
        {
            if (&e != eq.eq || heldFrom.load() >= 0)
                return;

            heldFrom = blocksRun.load();
            waitUntil ([&] { return blocksRun.load() >= heldFrom.load() + blocksHeld; });
            heldFor = blocksRun.load() - heldFrom.load();
            released = true;
        });

        std::vector<float> out;
        std::vector<int> factors;
        bool blocksGoOn = true;

        // The host's audio thread: blocks one after another, through the held change; once
        // the change is let go, the next block waits for it to be handed over (only so that
        // the measurement knows where it starts: the blocks take it at their own pace).
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            constexpr int mostBlocks = changeBlock + 100 * blocksHeld + 1;
            out.reserve ((size_t) mostBlocks * block);
            factors.reserve ((size_t) mostBlocks);
            const testsupport::AllocationCounter counter;

            for (int b = 0; blocksGoOn; ++b)
            {
                if (released.load() && ! waitUntil ([&] { return changed.load(); }))
                    blocksGoOn = false;

                for (int i = 0; i < block; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, (float) (0.25 * std::sin (twoPi * 1000.0 * (b * block + i) / rate)));

                eq.frame->processBlock (buffer, midi);
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
                factors.push_back (eq.eq->getProcessingFactor());
                blocksRun = b + 1;

                if (b >= changeBlock)
                {
                    const auto taken = std::find (factors.begin() + changeBlock, factors.end(), 1 << c.to);
                    blocksGoOn = blocksGoOn && (taken == factors.end() || factors.end() - taken < blocksAfter)
                              && b + 1 < mostBlocks;
                }
            }

            allocations = counter.count();
        });

        const bool started = waitUntil ([&] { return blocksRun.load() >= changeBlock; });
        ratio.setValue (nullptr, {}, true, c.to);
        changed = true;
        audio.join();

        ASSERT_TRUE (started) << "the blocks never reached the change";
        EXPECT_GE (heldFor.load(), blocksHeld) << "the change was never held while blocks ran";
        EXPECT_EQ (allocations.load(), 0) << "allocations on the blocks' thread";
        const auto taken = std::find (factors.begin() + changeBlock, factors.end(), 1 << c.to);
        ASSERT_NE (taken, factors.end()) << "the blocks never ran the new oversampling";
        ASSERT_GE (factors.end() - taken, blocksAfter);
        const auto takenAt = (size_t) (taken - factors.begin()) * block;

        // The level of the sine in each window of 441 frames, in dB.
        std::vector<double> db;

        for (size_t from = 0; from + 441 <= out.size(); from += 441)
        {
            double re = 0.0, im = 0.0;

            for (size_t i = from; i < from + 441; ++i)
            {
                re += out[i] * std::cos (twoPi * 1000.0 * (double) i / rate);
                im += out[i] * std::sin (twoPi * 1000.0 * (double) i / rate);
            }

            db.push_back (juce::Decibels::gainToDecibels (2.0 * std::sqrt (re * re + im * im) / 441.0 / 0.25, -200.0));
        }

        // Two cycles well before the change, and two from a tenth of a second after the
        // first block at the new rate.
        const auto before = twoHertzOf (db, 50);
        const auto after = twoHertzOf (db, (takenAt + 4410) / 441 + 1);
        double shift = after.second - before.second;
        shift -= std::round (shift);

        EXPECT_NEAR (before.first, 6.0, 0.5) << "the level swung by " << before.first << " dB before the change";
        EXPECT_NEAR (after.first, 6.0, 0.5) << "the level swung by " << after.first << " dB at 2 Hz after the change";
        EXPECT_LT (std::abs (shift), 0.02) << "the LFO came out of the change " << shift / 2.0 * 1000.0
                                           << " ms " << (shift < 0.0 ? "late" : "early") << " on its own phase";
    }
}

TEST (EQBandModulation, AnLFOOnABellsFrequencyMovesItAcrossTheSine)
{
    ModulatedEQ eq;
    auto* bell = eq.addBell (1000.0, 12.0);
    bell->width.setValue (nullptr, {}, true, -0.5); // narrow: Q about 3
    eq.eq->getScene().dispatchPendingMessages();

    const auto still = spread (eq.levels());
    EXPECT_NEAR (still.second, 12.0, 0.3);

    // The LFO moves the centre up to a third of the frequency axis away from 1 kHz.
    eq.wire (bell->frequency, 0.33);
    const auto [lo, hi] = spread (eq.levels());
    EXPECT_GT (hi, 11.0);
    EXPECT_LT (lo, 3.0);
}

TEST (EQBandModulation, AMutedSourceLeavesTheBandAsItWas)
{
    ModulatedEQ eq;
    auto* bell = eq.addBell (1000.0, 6.0);
    auto* lfo = eq.wire (bell->gain, 0.2);
    lfo->setMuted (true);
    const auto [lo, hi] = spread (eq.levels());
    EXPECT_NEAR (lo, 6.0, 0.1);
    EXPECT_NEAR (hi, 6.0, 0.1);

    lfo->setMuted (false);
    const auto moving = spread (eq.levels());
    EXPECT_NEAR (moving.first, 3.0, 0.3);
    EXPECT_NEAR (moving.second, 9.0, 0.3);
}

TEST (EQBandModulation, MidiSourcesOnABellsGainMoveItsLevelByTheirMappedValue)
{
    // Depth 0.4 of the gain (15 dB): a MIDI value at the top of its range lifts the
    // bell by 6 dB, one at a quarter of it by 1.5 dB (the sources' maps are straight
    // ramps); before any event the level is the bell's own.
    struct Case
    {
        const char* source;
        juce::MidiMessage full, quarter;
    };

    const Case cases[] = {
        { "velocity", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), juce::MidiMessage::noteOn (1, 60, (juce::uint8) 32) },
        { "key", juce::MidiMessage::noteOn (1, 127, (juce::uint8) 90), juce::MidiMessage::noteOn (1, 32, (juce::uint8) 90) },
        { "bendUp", juce::MidiMessage::pitchWheel (1, 16383), juce::MidiMessage::pitchWheel (1, 8192 + 2048) },
        { "bendDown", juce::MidiMessage::pitchWheel (1, 0), juce::MidiMessage::pitchWheel (1, 8192 - 2048) },
        { "cc7", juce::MidiMessage::controllerEvent (1, 7, 127), juce::MidiMessage::controllerEvent (1, 7, 32) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source);
        ModulatedEQ eq;
        auto* bell = eq.addBell (1000.0, 0.0);
        auto& midiSources = eq.sources().getMidiHub().getMidiSources();
        ModulationSource* source = juce::String (c.source) == "cc7" ? midiSources.getControllerSource (7)
                                                                    : midiSources.getFixedSource (c.source);
        ASSERT_NE (source, nullptr);
        auto* connection = bell->gain.connectSource (source, 0, nullptr);
        ASSERT_NE (connection, nullptr);
        connection->getDepth().setValue (nullptr, {}, false, 0.4);

        const auto [restLo, restHi] = spread (eq.levels());
        EXPECT_NEAR (restLo, 0.0, 0.1);
        EXPECT_NEAR (restHi, 0.0, 0.1);

        for (const auto& [message, db] : { std::pair { c.full, 6.0 }, std::pair { c.quarter, 1.5 } })
        {
            juce::MidiBuffer midi;
            midi.addEvent (message, 100);
            const auto [lo, hi] = spread (eq.levels (1000.0, midi));
            EXPECT_NEAR (lo, db, 0.2);
            EXPECT_NEAR (hi, db, 0.2);
        }
    }
}

namespace
{
/** How a band is set up for the walk over its parameters: a type and its values, so
    that every parameter a signal can move has something to move (a dynamic band off
    the sine's frequency, crossing its threshold with bursts). */
struct BandSetup
{
    int type;
    bool linear;
};

/** A sine of 1 kHz in bursts of 60 ms, through the equaliser with one band set up so;
    an LFO of full depth is wired to the parameter at `index` of the band unless it is
    -1. Answers the output's left channel. */
std::vector<float> burstsThrough (const BandSetup& setup, int index)
{
    ModulatedEQ eq;
    auto* band = eq.eq->getScene().createBand (nullptr, setup.type, 1400.0, 9.0 / 15.0);
    band->width.setValue (nullptr, {}, true, -0.5);
    band->ratio.setValue (nullptr, {}, true, 0.3);
    band->getCompressor().threshold.setValue (nullptr, {}, true, -20.0);
    band->getCompressor().attack.setValue (nullptr, {}, true, 0.5);
    band->getCompressor().release.setValue (nullptr, {}, true, 0.5);
    band->gainQInteraction.setValue (nullptr, {}, true, 0.5);
    band->linearPhase.setValue (nullptr, {}, true, setup.linear ? 1.0 : 0.0);
    eq.eq->getScene().dispatchPendingMessages();

    if (index >= 0)
        eq.wire (*band->getParameters()[index], 1.0);

    const int total = (int) rate;
    auto signal = sine (1000.0, total);

    for (int i = 0; i < total; ++i)
        if ((i / (int) (0.06 * rate)) % 2 != 0)
            for (int c = 0; c < 2; ++c)
                signal.setSample (c, i, 0.0f);

    juce::MidiBuffer midi;

    // As a real-time host: the designers have the time for the linear-phase kernels due
    // before the next block (a kernel late in real time is heard a hop late, as a slow
    // run would hear it, and two runs would differ).
    for (int start = 0; start < total; start += blockSize)
    {
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, total - start));
        eq.frame->processBlock (block, midi);
        EXPECT_TRUE (testsupport::waitForKernelDesigns (eq.eq->getScene())) << "the linear-phase kernels due were never designed";
    }

    return { signal.getReadPointer (0), signal.getReadPointer (0) + total };
}

/** The names of the modulation menu's submenus and whether it offers new sources. */
std::pair<juce::StringArray, bool> modulationMenuOf (Parameter& p)
{
    juce::PopupMenu menu;
    p.addModulationMenu (menu, 0);
    juce::StringArray submenus;
    bool creates = false;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (it.getItem().subMenu != nullptr)
            submenus.add (it.getItem().text);

        creates = creates || it.getItem().itemID >= 1000;
    }

    return { submenus, creates };
}
} // namespace

TEST (EQBandModulation, EveryParameterAMenuOffersASignalForMovesTheOutputAndNoOtherIsOffered)
{
    // Which parameters take signals, per setup; the rest are offered host slots alone.
    struct Case
    {
        const char* what;
        BandSetup setup;
        juce::StringArray moved;
    };

    const juce::StringArray dynamics { "threshold", "attack", "release", "ratio", "range" };
    juce::StringArray bell { "frequency", "gain", "width", "gainQinteraction", "boostRatio" };
    juce::StringArray shelf { "frequency", "gain" }, pass { "frequency", "gain", "width" }, gainOnly { "gain" };
    juce::StringArray butterworth { "frequency" };

    for (auto* set : { &bell, &shelf, &pass, &gainOnly, &butterworth })
        set->addArray (dynamics);

    const Case cases[] = {
        { "bell", { BandTypeParameter::peak, false }, bell },
        { "low shelf", { BandTypeParameter::lowShelf, false }, shelf },
        { "low pass", { BandTypeParameter::lowPass, false }, pass },
        { "gain", { BandTypeParameter::gain, false }, gainOnly },
        { "Butterworth high pass", { BandTypeParameter::highPass18, false }, butterworth },
        { "linear-phase bell", { BandTypeParameter::peak, true }, {} },
    };

    for (const auto& c : cases)
    {
        ModulatedEQ probe;
        auto* band = probe.eq->getScene().createBand (nullptr, c.setup.type, 1400.0, 0.6);
        band->linearPhase.setValue (nullptr, {}, true, c.setup.linear ? 1.0 : 0.0);
        probe.eq->getScene().dispatchPendingMessages();
        const auto still = burstsThrough (c.setup, -1);
        double stillEnergy = 0.0;

        for (auto v : still)
            stillEnergy += (double) v * v;

        const auto parameters = band->getParameters();
        juce::StringArray offered;

        for (int i = 0; i < parameters.size(); ++i)
        {
            auto* p = parameters[i];
            const auto name = p == &band->boostRatio ? juce::String ("boostRatio")
                              : p == &band->gain    ? juce::String ("gain")
                              : p == &band->frequency ? juce::String ("frequency")
                              : p == &band->width   ? juce::String ("width")
                                                    : p->getName();
            SCOPED_TRACE (juce::String (c.what) + ": " + name);
            const auto [submenus, creates] = modulationMenuOf (*p);

            if (! creates)
            {
                EXPECT_EQ (submenus, juce::StringArray { "host automation" });
                continue;
            }

            offered.add (name);

            const auto moved = burstsThrough (c.setup, i);
            double difference = 0.0;

            for (size_t k = 0; k < still.size(); ++k)
                difference += ((double) moved[k] - still[k]) * ((double) moved[k] - still[k]);

            // Unmoved, the output is the same to the bit; the dynamics' times move it
            // least, by some 40 dB below the signal.
            EXPECT_GT (difference, stillEnergy * 1.0e-4) << "a full-depth LFO changes the output";
        }

        offered.sort (true);
        auto expected = c.moved;
        expected.sort (true);
        EXPECT_EQ (offered, expected) << c.what;
    }
}

// A linear-phase band's menus offer host slots alone, so what it applies must be no
// more: a connection it kept from before it was switched (or one made by other means)
// leaves its output as it is, to the bit, on its filter and on its dynamics.
TEST (EQBandModulation, ALinearPhaseBandIgnoresTheConnectionsItKept)
{
    const BandSetup linear { BandTypeParameter::peak, true };
    const auto still = burstsThrough (linear, -1);

    ModulatedEQ probe;
    auto* band = probe.eq->getScene().createBand (nullptr, linear.type, 1400.0, 0.6);
    const auto parameters = band->getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        SCOPED_TRACE (parameters[i]->getName());
        EXPECT_TRUE (burstsThrough (linear, i) == still);
    }
}

TEST (EQBandModulation, TheScenePowerIsOfferedHostSlotsAlone)
{
    ModulatedEQ eq;
    const auto [submenus, creates] = modulationMenuOf (eq.eq->getScene().getPowerParameter());
    EXPECT_FALSE (creates);
    EXPECT_EQ (submenus, juce::StringArray { "host automation" });
}

TEST (EQBandModulation, ASignalWiredToAStaticBandsRatioBringsItsDetectorBandFirst)
{
    // The ratio of 0 makes no detector band; the wiring of a source that moves the ratio
    // makes it, at the band's rate, before any block hears the source.
    ModulatedEQ eq;
    auto* band = eq.eq->getScene().createBand (nullptr, BandTypeParameter::peak, 1400.0, 9.0 / 15.0);
    ASSERT_TRUE (band->hasDetectorBand());
    EXPECT_EQ (band->getDetectorBand(), nullptr);

    eq.wire (band->ratio, 1.0);
    ASSERT_NE (band->getDetectorBand(), nullptr);
    EXPECT_EQ (band->getDetectorBand()->getCachedType(), BandTypeParameter::bandPass);
    EXPECT_EQ (band->getDetectorBand()->getBandSampleRate(), band->getBandSampleRate());
}

} // namespace eq_band_modulation_test
