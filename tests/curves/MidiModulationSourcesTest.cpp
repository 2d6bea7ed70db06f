/*
 * Follows MIDI input on its way to a modulated parameter: a message sets the current index of a
 * source node, and a connection looks that index up in its own map to get the scalar for its
 * target. Most tests start from a MidiGraph, which ties one hub, one connection list and one
 * parameter together, and then change the sources through undoable actions or saved XML. Sources
 * are compared by pointer as well as by content, because connections and undo steps depend on the
 * same object staying in place. The listener and key range tests stand apart and build their
 * objects directly.
 */
#include "core/VexoHistory.h"
#include "curves/MidiModulationSources.h"
#include "params/SimpleParameter.h"

#include <gtest/gtest.h>

namespace midi_modulation_sources_test
{

namespace
{

/** Counts what a listener is handed. */
struct NoteLog : MidiListener
{
    using MidiListener::MidiListener;
    void handleNoteOn (const juce::MidiMessage&) override { log.add ("on"); }
    void handleNoteOff (const juce::MidiMessage&) override { log.add ("off"); }
    juce::StringArray log;
};

/** The hub's sources offered to one parameter through a connection list. */
struct MidiGraph
{
    // The info gets the list and the hub first, so that it is complete when setFrom passes it to
    // the target.
    MidiGraph()
    {
        connections.prepareToPlay (44100.0, 64);
        info.setModulationList (&connections);
        info.addSourceList (&hub);
        target.setFrom (info);
    }

    ClassicMidiModulationSources& sources() { return hub.getMidiSources(); }

    // Members are destroyed in reverse order: the target goes first, while the hub and the
    // connection list it was wired to still exist, and the history goes last.
    VexoHistory history;
    ModulationList connections;
    MidiRemoteHub hub;
    ModulationInfo info;
    SimpleParameter target { "gain", 0.0, 1.0, 0.5 };
};

// Puts the k-th message at sample k, so the messages keep the order of the list and no two share a
// position.
juce::MidiBuffer bufferOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer b;
    int t = 0;

    for (auto& m : messages)
        b.addEvent (m, t++);

    return b;
}

} // namespace

TEST (MidiRemoteHub, FixedSourcesAndControllerSources)
{
    MidiRemoteHub hub;
    auto& list = hub.getMidiSources();
    EXPECT_EQ (hub.getName(), "MIDI");
    EXPECT_EQ (hub.getIconName(), "midi");
    ASSERT_EQ (hub.getNumSources(), 4);

    struct Fixed
    {
        const char* name;
        int tableSize;
        const char* menuName; // what menus of sources show
    };

    // The bend sizes fit a 14-bit wheel split at its centre, 8192: the values 8192 to 16383 make
    // 8192 entries, and 0 to 8192 make 8193, with the centre counted on both sides. Velocity and
    // key take the 128 values of a 7-bit MIDI byte.
    const Fixed expected[] = { { "bendUp", 8192, "bend up" }, { "bendDown", 8193, "bend down" },
                               { "velocity", 128, "velocity" }, { "key", 128, "key" } };

    for (int i = 0; i < 4; ++i)
    {
        auto* node = dynamic_cast<MidiModulationNode*> (hub.getSource (i));
        ASSERT_NE (node, nullptr);
        EXPECT_EQ (node->getName(), expected[i].name);
        EXPECT_EQ (node->getMenuName(), expected[i].menuName);
        EXPECT_EQ (node->getSourceId(), expected[i].name);
        EXPECT_EQ (node->getTableSize(), expected[i].tableSize);
        EXPECT_FALSE (node->isRemovable());
    }

    // One past the last source gives null, so a caller may probe an index without checking the
    // count.
    EXPECT_EQ (hub.getSource (4), nullptr);

    // getControllerSource creates the source on the first request and returns the same one
    // afterwards. Asking for 7 twice and 3 once therefore adds two sources to the four fixed ones,
    // which gives 6.
    auto* volume = list.getControllerSource (7);
    EXPECT_EQ (volume->getName(), "Volume (coarse)");
    EXPECT_EQ (volume->getSourceId(), "cc7");
    EXPECT_EQ (list.getControllerSource (7), volume);
    // Controller 3 has no name in the MIDI standard, so the source is named after its number.
    EXPECT_EQ (list.getControllerSource (3)->getName(), "CC:3");
    EXPECT_EQ (hub.getNumSources(), 6);
    EXPECT_TRUE (volume->isRemovable());

    // Every insertion appends.
    auto* late = new ControllerModulationSource (20, &list);
    // The call passes 0, yet the source lands at index 6, behind the four fixed sources and
    // controllers 7 and 3.
    late->moveTo (&list, 0, nullptr);
    EXPECT_EQ (hub.getSource (6), late);
    EXPECT_EQ (list.findControllerSource (20), late);
}

TEST (MidiListener, MessageRoutingAndRegistry)
{
    MidiSender sender;
    // Construction registers the listener with its sender but does not make it active;
    // setListening does that further down.
    auto listener = std::make_unique<NoteLog> (&sender);
    EXPECT_EQ (sender.getRegisteredListeners().size(), 1);

    // A note-on with velocity 0 is a note-off by MIDI convention, so the second case expects
    // "off". A controller event reaches neither note handler and leaves the log empty.
    const struct
    {
        juce::MidiMessage message;
        const char* expected;
    } cases[] = {
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), "on" },
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), "off" },
        { juce::MidiMessage::noteOff (1, 60), "off" },
        { juce::MidiMessage::controllerEvent (1, 7, 90), "" },
    };

    for (auto& c : cases)
    {
        // The log accumulates, so without clearing it the second case would read "on,off".
        listener->log.clear();
        listener->handleMessage (c.message);
        EXPECT_EQ (listener->log.joinIntoString (","), c.expected) << c.message.getDescription();
    }

    // Only active listeners receive what the sender gets.
    listener->log.clear();
    sender.sendBuffer (bufferOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1) }));
    EXPECT_TRUE (listener->log.isEmpty());
    listener->setListening (true);
    sender.sendBuffer (bufferOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), juce::MidiMessage::noteOff (1, 60) }));
    EXPECT_EQ (listener->log.joinIntoString (","), "on,off");

    // Destruction has to take the listener out of both lists; an entry left in the active one
    // would be called through a dangling pointer by the next sendBuffer.
    listener.reset();
    EXPECT_TRUE (sender.getRegisteredListeners().isEmpty());
    EXPECT_TRUE (sender.getActiveListeners().isEmpty());

    // A listener that outlives its sender touches nothing.
    auto orphan = std::make_unique<NoteLog> (nullptr);
    {
        // The new listener is assigned inside the scope, so the sender dies first at the closing
        // brace and has to clear the listener's pointer to it.
        MidiSender shortLived;
        orphan = std::make_unique<NoteLog> (&shortLived);
    }
    EXPECT_EQ (orphan->getSender(), nullptr);
    orphan->setListening (true);
}

TEST (KeyRange, ClampsAndTracksKeys)
{
    KeyRange range;
    // Keys are held to the MIDI range 0 to 127, so -5 becomes 0 and 200 becomes 127.
    range.setLowKey (-5);
    EXPECT_EQ (range.getLowKey(), 0);
    range.setHighKey (200);
    EXPECT_EQ (range.getHighKey(), 127);

    range.setLowKey (48);
    range.setHighKey (72);
    range.setRootKey (60);
    // Tracking is the frequency ratio to the root, 2^((key - root) / 12): key 72 over root 60
    // gives 2^1 = 2, and key 48 gives 2^-1 = 0.5.
    EXPECT_DOUBLE_EQ (range.getKeyTracking (72), 2.0);
    EXPECT_DOUBLE_EQ (range.getKeyTracking (48), 0.5);
    EXPECT_DOUBLE_EQ (range.getKeyTracking (60), 1.0);
    EXPECT_EQ (range.getTranspose(), 0);
    EXPECT_TRUE (range.isInRange (48));
    EXPECT_FALSE (range.isInRange (73));

    // A high key below the low key stops at the low key, so 10 becomes 48 and the range never
    // turns inside out.
    range.setHighKey (10);
    EXPECT_EQ (range.getHighKey(), 48);
    range.setRootKey (48);
    // Both checks of the transpose fit 60 - root: root 60 gives 0 and root 48 gives 12.
    EXPECT_EQ (range.getTranspose(), 12);
}

TEST (ClassicMidiModulationSources, LearningAndForgettingAreUndoable)
{
    MidiGraph g;
    auto& list = g.sources();

    g.history.beginNewTransaction ("learn");
    // The two numbers are the controller before and after the action, with -1 for none: (-1, 11)
    // learns 11, and (11, -1) forgets it.
    EXPECT_TRUE (g.history.perform (new ClassicMidiModulationSources::UndoableControllerLearn (&list, -1, 11)));
    auto* learned = list.findControllerSource (11);
    ASSERT_NE (learned, nullptr);
    learned->setEncoderMode (1);

    // Learning it again makes no second source.
    g.history.perform (new ClassicMidiModulationSources::UndoableControllerLearn (&list, -1, 11));
    EXPECT_EQ (list.getNumSources(), 5);

    // A new transaction keeps the forgetting apart from the learning, so the first undo below
    // brings the source back and the second takes it away again.
    g.history.beginNewTransaction ("forget");
    g.history.perform (new ClassicMidiModulationSources::UndoableControllerLearn (&list, 11, -1));
    EXPECT_EQ (list.findControllerSource (11), nullptr);
    EXPECT_EQ (list.getNumSources(), 4);

    g.history.undo();
    EXPECT_EQ (list.findControllerSource (11), learned) << "the forgotten source itself comes back";
    // The encoder mode was set outside the history, so it survives only because the same object
    // returns; a newly built source would have lost it.
    EXPECT_EQ (learned->getEncoderMode(), 1);

    g.history.undo();
    EXPECT_EQ (list.findControllerSource (11), nullptr);
    g.history.redo();
    // Checks only that a source exists, so redo is free to supply a different object from the one
    // first learned.
    EXPECT_NE (list.findControllerSource (11), nullptr);

    // Forgetting a number nobody learned changes nothing.
    ClassicMidiModulationSources::UndoableControllerLearn (&list, 99, -1).perform();
    // The four fixed sources and the redone controller 11 remain. This action is performed
    // directly and leaves no step in the history.
    EXPECT_EQ (list.getNumSources(), 5);
}

TEST (ClassicMidiModulationSources, RestoreKeepsFixedSourcesAndWritesControllersOnce)
{
    MidiGraph saved;
    // Called for its side effect: asking for controller 7 creates the source that is to be saved.
    saved.sources().getControllerSource (7);
    saved.sources().getFixedSource ("velocity")->getMap().setMode (1);
    juce::XmlElement parent ("state");
    saved.sources().addToXml (parent, 0);
    auto* element = parent.getChildByName ("classicmidimodulationsources");
    ASSERT_NE (element, nullptr);
    // Four fixed sources plus controller 7 make five children. Controllers come after the fixed
    // sources, so cc7 is child 4.
    EXPECT_EQ (element->getNumChildElements(), 5);
    EXPECT_EQ (element->getChildElement (4)->getStringAttribute ("id"), "cc7");
    EXPECT_EQ (element->getChildElement (4)->getIntAttribute ("ccno"), 7);

    MidiGraph restored;
    auto* bendUp = restored.sources().getFixedSource ("bendUp");
    // Controller 3 is missing from the saved state, so the restore has to remove it, while the
    // fixed sources must stay the same objects.
    restored.sources().getControllerSource (3);
    restored.sources().loadFromParent (parent, 0, nullptr);

    EXPECT_EQ (restored.sources().getNumSources(), 5);
    EXPECT_EQ (restored.sources().getFixedSource ("bendUp"), bendUp);
    EXPECT_EQ (bendUp->getTableSize(), 8192);
    EXPECT_EQ (restored.sources().getFixedSource ("bendDown")->getTableSize(), 8193);
    EXPECT_EQ (restored.sources().findControllerSource (3), nullptr);
    ASSERT_NE (restored.sources().findControllerSource (7), nullptr);
    EXPECT_EQ (restored.sources().getFixedSource ("velocity")->getMap().getMode(), 1);
    // Mode 1 reads the drawn ramp i / 127, so the last entry, 127, is 1. This shows that the table
    // was rebuilt after the mode was restored.
    EXPECT_NEAR (restored.sources().getFixedSource ("velocity")->getTableValue (127), 1.0f, 1e-6);
}

TEST (MidiModulationConnection, MidiInputReachesTheConnectionThroughItsMap)
{
    MidiGraph g;
    auto* volume = g.sources().getControllerSource (7);
    auto* c = dynamic_cast<MidiModulationConnection*> (g.target.connectSource (volume, 0, nullptr));
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getTableSize(), 128);
    EXPECT_EQ (c->getMap().getMode(), 2);
    // Before any input the connection passes full scale.
    EXPECT_FLOAT_EQ (c->getScalarValue(), 1.0f);

    c->getMap().setMode (1); // the drawn ramp i / 127
    // The controller value itself becomes the table index. The tolerance of 1e-4 is tight enough
    // to tell 64 / 127, about 0.504, from 64 / 128 = 0.5.
    g.hub.processMidi (bufferOf ({ juce::MidiMessage::controllerEvent (1, 7, 64) }));
    EXPECT_EQ (volume->getCurrentIndex(), 64);
    EXPECT_NEAR (c->getScalarValue(), 64.0f / 127.0f, 1e-4);

    // Other controllers and notes leave it alone; notes reach velocity and key.
    g.hub.processMidi (bufferOf ({ juce::MidiMessage::controllerEvent (1, 8, 5), juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90) }));
    EXPECT_EQ (volume->getCurrentIndex(), 64);
    EXPECT_EQ (g.sources().getFixedSource ("velocity")->getCurrentIndex(), 90);
    EXPECT_EQ (g.sources().getFixedSource ("key")->getCurrentIndex(), 40);

    // A bend connection gets the large table.
    auto* bend = g.target.connectSource (g.sources().getFixedSource ("bendDown"), 1, nullptr);
    ASSERT_NE (dynamic_cast<MidiModulationConnection*> (bend), nullptr);
    EXPECT_EQ (dynamic_cast<MidiModulationConnection*> (bend)->getTableSize(), 8193);
}

TEST (MidiModulationConnection, MapRoundTripsAndTrashForgetsTheController)
{
    MidiGraph g;
    auto* volume = g.sources().getControllerSource (7);
    auto* c = dynamic_cast<MidiModulationConnection*> (g.target.connectSource (volume, 0, nullptr));
    ASSERT_NE (c, nullptr);
    c->getMap().setMode (1);
    // Index 32 on the ramp gives about 0.252, well away from the initial 1, so the comparison
    // after the restore below can tell a loaded map from an untouched one.
    volume->setInputValue (32);

    std::unique_ptr<juce::XmlElement> xml (c->createXml (0));
    EXPECT_EQ (xml->getStringAttribute ("type"), "midi");
    ASSERT_NE (xml->getChildByName ("velomap"), nullptr);

    // The copy is built on the same source and so shares its index of 32; once the maps agree, the
    // values must agree too.
    MidiModulationConnection copy (volume, &g.target, 128);
    EXPECT_FLOAT_EQ (copy.getScalarValue(), 1.0f);
    copy.fromXml (*xml, 0, nullptr);
    EXPECT_EQ (copy.getMap().getMode(), 1);
    EXPECT_FLOAT_EQ (copy.getScalarValue(), c->getScalarValue());

    // Trashing the connection of a learned controller forgets the controller; undo
    // brings both back.
    g.history.beginNewTransaction ("delete");
    c->moveToTrash (&g.history);
    EXPECT_EQ (g.sources().findControllerSource (7), nullptr);
    g.history.undo();
    // The very same source returns, which keeps the volume pointer valid for the next check.
    EXPECT_EQ (g.sources().findControllerSource (7), volume);
    EXPECT_TRUE (volume->hasConnections());

    // A fixed source's connection leaves the sources alone.
    auto* velocity = g.target.connectSource (g.sources().getFixedSource ("velocity"), 2, nullptr);
    g.history.beginNewTransaction ("delete velocity");
    velocity->moveToTrash (&g.history);
    // Four fixed sources and controller 7, which the undo above brought back.
    EXPECT_EQ (g.sources().getNumSources(), 5);
}

TEST (MidiModulationConnection, DeletingSelectedMapNodesSkipsFixedNodes)
{
    MidiGraph g;
    auto* c = dynamic_cast<MidiModulationConnection*> (g.target.connectSource (g.sources().getFixedSource ("key"), 0, nullptr));
    ASSERT_NE (c, nullptr);
    auto& curve = c->getMap().getCurve();
    auto* added = curve.addNode (false, nullptr, 0.5f, 0.5f);
    ASSERT_NE (added, nullptr);
    const int before = curve.getNumNodes();

    // Selects the fixed nodes as well, so that the deletion itself has to pass over them.
    for (int i = 0; i < before; ++i)
        curve.getSelection().addToSelection (curve.getNode (i));

    // Delivers the selection's change message at once, as no message loop runs here to do it.
    curve.getSelection().dispatchPendingMessages();
    int fixedCount = 0;

    for (int i = 0; i < before; ++i)
        fixedCount += curve.getNode (i)->isFixed() ? 1 : 0;

    // The curve must hold both kinds of node; otherwise the count below could match with nothing
    // skipped or nothing removed.
    ASSERT_GT (fixedCount, 0);
    ASSERT_LT (fixedCount, before);
    c->deleteSelectedMapNodes (&g.history);
    EXPECT_EQ (curve.getNumNodes(), fixedCount);
    // The test opens no transaction of its own, so this name comes from deleteSelectedMapNodes.
    EXPECT_EQ (g.history.getCurrentTransactionName(), "remove nodes");
}

} // namespace midi_modulation_sources_test
