// MIDI modulation under the threads a host runs at once: its audio thread (short blocks
// full of notes, controllers and bends that drive the MIDI sources), a thread of its own
// that writes parameters, restores states and saves them, and the message thread
// completing what they leave. Run these under ThreadSanitizer: a restore rewrites the
// sources' and connections' tables and wiring while the blocks read them.

#include "../eq/ModulatedEQ.h"
#include "../support/AllFinite.h"
#include "../support/ThreadWorkers.h"
#include "params/SimpleParameter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace midi_modulation_threads_test
{

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int blockSize = 64;
constexpr int numBands = 12;

/** The host's MIDI for block n: a note (velocity and key changing from block to block),
    controllers 1, 7 and 11, a bend, and the note's end. */
juce::MidiBuffer midiForBlock (int n)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, (n * 11) % 128, (juce::uint8) (1 + (n * 37) % 127)), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, (n * 13) % 128), 10);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, (n * 29) % 128), 20);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 11, (n * 53) % 128), 30);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, (n * 997) % 16384), 40);
    midi.addEvent (juce::MidiMessage::noteOff (1, (n * 11) % 128), 50);
    return midi;
}

/** Quiet noise, the same for every call with the same seed. */
juce::AudioBuffer<float> noise (int numSamples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (2, numSamples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, 0.1f * (random.nextFloat() - 0.5f));

    return b;
}

/** A MIDI connection from the source to the target, with its depth, its lag and its own
    map drawn as steps rising from low to high. */
MidiModulationConnection* connectMidi (MidiModulationNode& source, Parameter& target, double depth, double lag,
                                       double low, double high)
{
    auto* c = dynamic_cast<MidiModulationConnection*> (target.connectSource (&source, 0, nullptr));
    EXPECT_NE (c, nullptr);

    if (c == nullptr)
        return nullptr;

    c->getDepth().setValue (nullptr, {}, false, depth);
    c->getLag().getSpeed().setValue (nullptr, {}, true, lag);

    auto& map = c->getMap();
    std::vector<double> steps ((size_t) map.getNumSteps());

    for (size_t i = 0; i < steps.size(); ++i)
        steps[i] = low + (high - low) * (double) i / (double) juce::jmax ((size_t) 1, steps.size() - 1);

    map.getDrawn().setSteps (steps.data(), (int) steps.size());
    map.setMode (1);
    return c;
}

int indexNamed (MultiFxFrame& frame, const juce::String& name)
{
    for (int i = 0; i < frame.getHostParameters().size(); ++i)
        if (frame.getParameterName (i) == name)
            return i;

    return -1;
}

/** The output of the instance for the input and the MIDI of midiForBlock, block by block. */
juce::AudioBuffer<float> render (ModulatedEQ& p, const juce::AudioBuffer<float>& input)
{
    auto output = input;

    for (int start = 0, n = 0; start < output.getNumSamples(); start += blockSize, ++n)
    {
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, blockSize);
        auto midi = midiForBlock (n);
        p.frame->processBlock (block, midi);
    }

    return output;
}
} // namespace

// The MIDI sources alone, as the blocks drive them: a blocks' thread hands notes,
// controller 7 and bends to the hub and reads every wired connection's value as the
// driver does, while the message thread connects the velocity, the key and controller 7
// to parameters, restores the connections' maps and lags from saved elements, and takes
// the connections away again. The blocks reach only connections made whole and wired, and
// read whole tables and lags (ThreadSanitizer reports a read of a table, a lag or a
// connection array as it is written; AddressSanitizer a connection read once freed).
TEST (MidiModulationThreads, ConnectionsComeAndGoAndTheirMapsAreRestoredWhileNotesSetTheirValues)
{
    ModulationList connections;
    connections.prepareToPlay (44100.0, blockSize);
    MidiRemoteHub hub;
    ModulationInfo info;
    info.setModulationList (&connections);
    info.addSourceList (&hub);
    auto& midi = hub.getMidiSources();
    SimpleParameter gain { "gain", 0.0, 1.0, 0.5 }, width { "width", 0.0, 1.0, 0.5 };
    gain.setFrom (info);
    width.setFrom (info);

    // Two saved maps: drawn steps rising, and a flat half.
    std::unique_ptr<juce::XmlElement> maps[2];

    for (int k = 0; k < 2; ++k)
    {
        VeloMap map ("map", ClassicMidiModulationSources::noteTableSize, 1.0);
        std::vector<double> steps ((size_t) map.getNumSteps(), 0.5);

        for (size_t i = 0; k == 0 && i < steps.size(); ++i)
            steps[i] = (double) i / (double) (steps.size() - 1);

        map.getDrawn().setSteps (steps.data(), (int) steps.size(), false);
        map.setMode (1);
        maps[k].reset (map.createXml (0));
    }

    std::atomic<bool> running { true }, allFinite { true };
    std::atomic<int> blocks { 0 };
    testsupport::Workers workers;

    workers.start ([&]
    {
        for (int n = 0; running.load() || n < 50; ++n)
        {
            hub.processMidi (midiForBlock (n));

            for (auto* node : { midi.getFixedSource ("velocity"), midi.getFixedSource ("key"), midi.getFixedSource ("bendUp") })
                for (const auto& wired : node->monoConnections.read())
                    if (auto* c = dynamic_cast<MidiModulationConnection*> (wired.connection))
                        if (! std::isfinite (c->valueFor (*node, node->getCurrentIndex()) * c->getLag().getComplement()))
                            allFinite = false;

            blocks = n + 1;
        }
    });

    workers.finish ([&]
    {
        for (int round = 0; round < 60; ++round)
        {
            MidiModulationNode* sources[] = { midi.getFixedSource ("velocity"), midi.getFixedSource ("key"),
                                              midi.getFixedSource ("bendUp"), midi.getControllerSource (7) };

            for (auto* source : sources)
            {
                auto* c = dynamic_cast<MidiModulationConnection*> ((round % 2 == 0 ? gain : width).connectSource (source, 0, nullptr));
                ASSERT_NE (c, nullptr);
                c->getMap().restoreFromXml (maps[(size_t) (round % 2)].get(), 0, nullptr);
                c->getLag().getSpeed().setValue (nullptr, {}, true, 0.1 * (round % 5));
            }

            for (const int until = blocks.load() + 2; blocks.load() < until;)
                std::this_thread::yield();

            gain.removeAllConnections (nullptr);
            width.removeAllConnections (nullptr);

            if (round % 3 == 2)
                ClassicMidiModulationSources::UndoableControllerLearn (&midi, 7, -1).perform();
        }

        running = false;
    });

    EXPECT_TRUE (allFinite.load()) << "a block read a MIDI connection's value that was not a number";
    EXPECT_FALSE (gain.hasConnections());
}

// Twelve bells with velocity mapped to each one's gain through a lagged connection of its
// own map, learned controllers, the bend and the key on other parameters. The host's
// audio thread plays 64-frame blocks full of MIDI; a host thread writes a slot bound to a
// continuous parameter, one bound to a choice, one bound to a switch, a free slot and
// "global enabled", and restores and saves two states whose maps, lags and controllers
// differ (a restore replaces the connections and rewrites the tables) while the message
// thread completes the writes. No block reads a table, a wiring or a lag as it is written
// (ThreadSanitizer reports any), every block is finite, and afterwards the instance plays
// a state restored as a fresh instance restored from it does.
TEST (MidiModulationThreads, NotesAndControllersDriveTheBandsWhileAHostThreadWritesRestoresAndSaves)
{
    ModulatedEQ p (blockSize);
    auto& midi = p.sources().getMidiHub().getMidiSources();
    std::vector<EQSceneBand*> bands;

    for (int k = 0; k < numBands; ++k)
        bands.push_back (p.addBell (80.0 * std::pow (1.6, k), 0.0));

    std::vector<MidiModulationConnection*> velocity;

    for (int k = 0; k < numBands; ++k)
        velocity.push_back (connectMidi (*midi.getFixedSource ("velocity"), bands[(size_t) k]->gain, 0.3, 0.4, 0.0, 1.0));

    connectMidi (*midi.getControllerSource (7), bands[0]->frequency, 0.2, 0.0, 0.2, 0.8);
    connectMidi (*midi.getControllerSource (1), bands[1]->width, 0.2, 0.6, 1.0, 0.0);
    connectMidi (*midi.getFixedSource ("bendUp"), bands[2]->frequency, 0.3, 0.2, 0.0, 1.0);
    connectMidi (*midi.getFixedSource ("key"), bands[3]->width, 0.2, 0.0, 0.0, 1.0);

    auto& slots = p.sources().getHostSlots();
    ASSERT_NE (bands[4]->frequency.connectSource (slots.getSlot (0), 0, nullptr), nullptr);
    ASSERT_NE (bands[5]->type.connectSource (slots.getSlot (1), 0, nullptr), nullptr);
    ASSERT_NE (bands[6]->bypassDynamics.connectSource (slots.getSlot (2), 0, nullptr), nullptr);
    ModulatedEQ::deliverMessages();

    const auto stateOf = [&]
    {
        juce::MemoryBlock block;
        p.frame->getStateInformation (block);
        return block;
    };

    const auto stateA = stateOf();

    // The other state: other maps and lags, and controller 11 in place of the mod wheel.
    for (auto* c : velocity)
    {
        std::vector<double> steps ((size_t) c->getMap().getNumSteps(), 0.6);
        c->getMap().getDrawn().setSteps (steps.data(), (int) steps.size());
        c->getLag().getSpeed().setValue (nullptr, {}, true, 0.9);
    }

    bands[1]->width.removeAllConnections (nullptr);
    connectMidi (*midi.getControllerSource (11), bands[1]->gain, 0.4, 0.3, 1.0, 0.0);
    ModulatedEQ::deliverMessages();
    const auto stateB = stateOf();

    const int written[] = { p.hostIndexOfSlot (0), p.hostIndexOfSlot (1), p.hostIndexOfSlot (2), p.hostIndexOfSlot (3),
                            indexNamed (*p.frame, "global enabled") };
    ASSERT_GE (written[4], 0);

    std::atomic<bool> hosting { true }, allFinite { true };
    std::atomic<int> blocks { 0 }, restores { 0 };
    testsupport::Workers workers;

    workers.start ([&]
    {
        const auto input = noise (blockSize, 3);

        for (int n = 0; hosting.load() || n < 50; ++n)
        {
            auto block = input;
            auto events = midiForBlock (n);
            p.frame->processBlock (block, events);

            if (! testsupport::allFinite (block))
                allFinite = false;

            blocks = n + 1;
        }
    });

    workers.start ([&]
    {
        for (int round = 0; round < 24; ++round)
        {
            for (int k = 0; k < 5; ++k)
                p.frame->setParameter (written[k], k == 4 ? (round % 6 == 5 ? 0.0f : 1.0f) : (float) ((round * 7 + k * 3) % 10) / 10.0f);

            const auto& state = round % 2 == 0 ? stateB : stateA;
            p.frame->setStateInformation (state.getData(), (int) state.getSize());
            ++restores;

            juce::MemoryBlock saved;
            p.frame->getStateInformation (saved);

            // A few blocks play each state.
            for (const int until = blocks.load() + 4; blocks.load() < until;)
                std::this_thread::yield();
        }

        p.frame->setParameter (written[4], 1.0f);
        hosting = false;
    });

    workers.finish ([&]
    {
        while (hosting.load())
        {
            ModulatedEQ::deliverMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    EXPECT_TRUE (allFinite.load()) << "a block of the MIDI-modulated bands was not finite";
    EXPECT_EQ (restores.load(), 24);

    // The state restored last is what the blocks play: the same output as a fresh
    // instance restored from it, once the smoothing of what came before has settled.
    p.frame->setStateInformation (stateA.getData(), (int) stateA.getSize());
    ModulatedEQ::deliverMessages();
    int wiredVelocity = 0;

    for (const auto& wired : midi.getFixedSource ("velocity")->monoConnections.read())
        wiredVelocity += wired.connection != nullptr ? 1 : 0;

    EXPECT_EQ (wiredVelocity, numBands) << "the restored state's notes do not reach every bell";

    ModulatedEQ fresh (blockSize);
    fresh.frame->setStateInformation (stateA.getData(), (int) stateA.getSize());
    ModulatedEQ::deliverMessages();

    const auto input = noise (blockSize * 1024, 4);
    const auto played = render (p, input);
    const auto expected = render (fresh, input);
    float worst = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int i = input.getNumSamples() / 2; i < input.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (played.getSample (c, i) - expected.getSample (c, i)));

    EXPECT_LT (worst, 1.0e-5f) << "the instance plays the restored state with its MIDI modulation otherwise than a fresh one";
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace midi_modulation_threads_test
