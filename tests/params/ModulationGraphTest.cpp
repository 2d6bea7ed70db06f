/*
 * Tests the graph that joins modulation sources to parameters through connections. A parameter
 * asks for a connection, which then registers with the source's mono or poly list and with the
 * parameter's per-sample or voice-constant list; muting or a zero depth takes it out again.
 * Further tests save and load connections, including ones whose source is not there yet, and use
 * the menu ids to add and remove them. Several tests move sources and connections through the
 * trash and back, checking that a source made for a connection follows it and that nothing is left
 * pointing at a target or source that has gone.
 */
#include "ModulationTestObjects.h"

#include <gtest/gtest.h>

namespace modulation_graph_test
{

namespace
{

/** A connection list, one source list with two sources, and two parameters wired to
    the graph through their ModulationInfo. */
struct Graph : TestModulationGraph
{
    // Both lists are prepared before they get members, and the info is complete before the
    // parameters take it over.
    Graph()
    {
        sources.prepareToPlay (44100.0, 64);
        connections.prepareToPlay (44100.0, 64);
        info.addFactory (&sources);

        (lfo = new TestSource ("lfo"))->moveTo (&sources);
        (host = new TestSource ("host", true))->moveTo (&sources);

        a.setFrom (info);
        b.setFrom (info);
    }

    static void flush (Parameter& p) { p.dispatchPendingMessages(); }

    VexoHistory history;
    // Being members of the derived struct, the parameters are destroyed before the lists of the
    // base, so their connections can still be taken out of those lists.
    SimpleParameter a { "a", 0.0, 1.0, 0.5 }, b { "b", 0.0, 1.0, 0.5 };
    // Plain pointers for the tests to use; the source list owns both objects after moveTo.
    TestSource *lfo = nullptr, *host = nullptr;
};

/** The component above a control: the history and the element's lock it finds. */
struct Editor : public juce::Component, public HistorySource, public LockSource
{
    // The control becomes a child of this component so that code given only the control can reach
    // the history and the lock through its parents.
    explicit Editor (VexoHistory& h) : history (&h) { addChildComponent (control); }
    VexoHistory* getHistory() override { return history; }
    juce::CriticalSection& getLock() override { return lock; }

    VexoHistory* history;
    juce::CriticalSection lock;
    juce::Component control;
};

// Asks for both ends: the connection is registered, and its target reads it per sample. A
// voice-constant connection is kept in another list of the target, so this is false for it.
bool wired (ModulationConnection* c)
{
    return c->isRegistered() && c->getTarget()->getPerSampleConnections().contains (c);
}

} // namespace

TEST (ModulationBuffer, StorageOnlyGrows)
{
    TestSource source;
    // A block size of zero is allowed. The last index is the size minus one, hence -1.
    source.prepareToPlay (44100.0, 0);
    EXPECT_EQ (source.buffer.size, 0);
    EXPECT_EQ (source.buffer.lastIndex, -1.0f);

    source.prepareToPlay (44100.0, 1024);
    auto* storage = source.buffer.data;
    // Marks a value beyond the 512 samples of the next prepare, to see whether it is touched.
    source.buffer.data[700] = 5.0;
    source.prepareToPlay (44100.0, 512);
    // The smaller block reuses the memory: the same pointer and 1024 allocated values, with only
    // the size going down to 512.
    EXPECT_EQ (source.buffer.allocated, 1024);
    EXPECT_EQ (source.buffer.data, storage);
    EXPECT_EQ (source.buffer.size, 512);
    EXPECT_EQ (source.buffer.lastIndex, 511.0f);
    EXPECT_EQ (source.buffer.data[511], 0.0);
    EXPECT_EQ (source.buffer.data[700], 5.0); // only the valid values are cleared

    source.releaseResources();
    EXPECT_EQ (source.polyBuffer.size, 0);
    // Releasing gives up no memory, so preparing again at up to 1024 needs no new allocation.
    EXPECT_EQ (source.buffer.allocated, 1024);
}

TEST (ModulationConnection, DefaultsAndWiringTable)
{
    Graph g;
    auto* c = g.a.connectSource (g.lfo, 0, nullptr);
    ASSERT_NE (c, nullptr);

    // A new connection acts at full depth and without lag; the depth may also be negative, which
    // turns the modulation round.
    EXPECT_DOUBLE_EQ (c->getDepth().getValue(), 1.0);
    EXPECT_DOUBLE_EQ (c->getDepth().getMinimum(), -1.0);
    EXPECT_DOUBLE_EQ (c->getDepth().getMaximum(), 1.0);
    EXPECT_DOUBLE_EQ (c->getLag().getSpeed().getValue(), 0.0);
    EXPECT_EQ (c->getStepping(), 1.0f);
    EXPECT_FALSE (c->isPoly());
    EXPECT_FALSE (c->isVoiceConstant());
    EXPECT_EQ (c->getTargetIndex(), 0);

    EXPECT_TRUE (wired (c));
    // Without lag or poly the connection needs no buffer of its own and reads the source's
    // directly.
    EXPECT_EQ (c->getOutputBuffer(), &g.lfo->buffer);
    EXPECT_TRUE (g.lfo->monoConnections.contains (c));

    struct Step { const char* description; std::function<void()> change; bool wiredAfter; };
    // The steps build on each other and must stay in this order; each mute, for example, needs the
    // connection wired by the step before. Depth changes take effect only once their messages are
    // dispatched, while the mute calls act at once.
    const Step steps[] = {
        { "depth 0 unwires", [&] { c->getDepth().setValue (nullptr, {}, true, 0.0); c->getDepth().dispatchPendingMessages(); }, false },
        { "non-zero depth wires", [&] { c->getDepth().setValue (nullptr, {}, true, 0.5); c->getDepth().dispatchPendingMessages(); }, true },
        { "muted connection", [&] { c->setMuted (true); }, false },
        { "unmuted connection", [&] { c->setMuted (false); }, true },
        { "muted source", [&] { g.lfo->setMuted (true); }, false },
        { "unmuted source", [&] { g.lfo->setMuted (false); }, true },
    };

    for (auto& s : steps)
    {
        s.change();
        EXPECT_EQ (wired (c), s.wiredAfter) << s.description;
    }

    // A lag reads the connection's own buffer; poly reads the source's poly buffer.
    c->getLag().getSpeed().setValue (nullptr, {}, true, 0.3);
    c->getLag().getSpeed().dispatchPendingMessages();
    // Lagged values differ from the source's, so they need storage that belongs to this connection
    // alone.
    EXPECT_EQ (c->getOutputBuffer(), &c->getOwnBuffer());

    // The lag is switched off again first, so that the choice of buffer below depends on poly
    // alone.
    c->getLag().getSpeed().setValue (nullptr, {}, true, 0.0);
    c->getLag().getSpeed().dispatchPendingMessages();
    c->setPoly (true);
    EXPECT_EQ (c->getOutputBuffer(), &g.lfo->polyBuffer);
    EXPECT_TRUE (g.lfo->polyConnections.contains (c));
    // A connection is in one of the source's two lists, never in both, so changing to poly has to
    // take it out of the mono list.
    EXPECT_FALSE (g.lfo->monoConnections.contains (c));

    c->setVoiceConstant (true);
    // The same holds on the target's side: a voice-constant connection leaves the per-sample list.
    EXPECT_TRUE (g.a.getVoiceConstantConnections().contains (c));
    EXPECT_FALSE (g.a.getPerSampleConnections().contains (c));

    // A host-automation source's connections read their own buffer.
    auto* h = g.b.connectSource (g.host, 0, nullptr);
    ASSERT_NE (h, nullptr);
    // This holds even without lag or poly, unlike for the lfo above.
    EXPECT_EQ (h->getOutputBuffer(), &h->getOwnBuffer());
}

TEST (ModulationConnection, XmlOrderAndSourceChild)
{
    Graph g;
    auto* c = g.a.connectSource (g.lfo, 0, nullptr);
    ASSERT_NE (c, nullptr);

    // createXml hands its element to the caller, so each result is held by a unique_ptr.
    std::unique_ptr<juce::XmlElement> plain (c->createXml (0));
    EXPECT_EQ (plain->getTagName(), "modulationconnection");

    juce::StringArray attributes;
    for (int i = 0; i < plain->getNumAttributes(); ++i)
        attributes.add (plain->getAttributeName (i));
    // The order is checked too, since the attributes are joined as they were written.
    EXPECT_EQ (attributes.joinIntoString (","), "sourceid,poly,voiceconstant,stepping,targetindex,muted,soloed,name,id,active");
    EXPECT_EQ (plain->getStringAttribute ("sourceid"), g.lfo->getId().toString());

    juce::StringArray children;
    for (auto* child : plain->getChildIterator())
        children.add (child->getTagName() + ":" + child->getStringAttribute ("name"));
    // The two child parameters are written with the lag's speed first and the depth after it.
    EXPECT_EQ (children.joinIntoString (","), "parameter:speed,parameter:modmodedepth");

    // Of the values tried here, 0 and 2 leave the source out and only 1 writes it into the
    // connection.
    for (int flags : { 0, 2 })
    {
        std::unique_ptr<juce::XmlElement> e (c->createXml (flags));
        EXPECT_EQ (e->getChildByName ("source"), nullptr);
    }

    std::unique_ptr<juce::XmlElement> withSource (c->createXml (1));
    ASSERT_NE (withSource->getChildByName ("source"), nullptr);
    // The child "source" is just a wrapper; the source's own element lies inside it, tagged with
    // its class name.
    EXPECT_NE (withSource->getChildByName ("source")->getChildByName ("testsource"), nullptr);
}

TEST (ModulationTarget, ConnectionsRoundTripInOrderAndUnresolvedOnesWait)
{
    Graph g;
    auto* other = new TestSource ("other");
    other->moveTo (&g.sources);
    auto* first = g.a.connectSource (g.lfo, 0, nullptr);
    auto* second = g.a.connectSource (other, 0, nullptr);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // Differs from the default of 1, so finding 0.25 after loading proves that the depth was read.
    first->getDepth().setValue (nullptr, {}, true, 0.25);

    juce::XmlElement saved ("band");
    g.a.addToXml (saved, 0);

    // Read back into a fresh parameter of the same graph: same sources, same order.
    SimpleParameter copy ("a", 0.0, 1.0, 0.5);
    // The copy needs the graph's info before it loads, otherwise it could not look up the source
    // ids. It is also called "a", so that it finds the element "aparameter".
    copy.setFrom (g.info);
    copy.loadFromParent (saved, 0, nullptr);
    auto made = copy.getConnections();
    ASSERT_EQ (made.size(), 2);
    EXPECT_EQ (made[0]->getSource(), g.lfo);
    EXPECT_EQ (made[1]->getSource(), other);
    EXPECT_DOUBLE_EQ (made[0]->getDepth().getValue(), 0.25);
    EXPECT_TRUE (made[0]->isShownInList()); // "active" is written and read
    // Removes the copy's connections, leaving only the two of g.a for the rest of the test.
    copy.removeAllConnections (nullptr);

    // An unknown source id: the element waits, the target is pending, a save keeps it.
    juce::XmlElement foreign ("state");
    auto* element = foreign.createNewChildElement ("aparameter");
    element->setAttribute ("name", "a");
    auto* stored = element->createNewChildElement ("modulations")->createNewChildElement ("modulationconnection");
    // Exists but is in no list yet, so its id is real and still cannot be found.
    TestSource* later = new TestSource ("later");
    stored->setAttribute ("sourceid", later->getId().toString());

    SimpleParameter waiting ("a", 0.0, 1.0, 0.5);
    waiting.setFrom (g.info);
    waiting.loadFromParent (foreign, 0, nullptr);
    EXPECT_FALSE (waiting.hasConnections());
    EXPECT_TRUE (g.connections.isPending (&waiting));

    juce::XmlElement resaved ("band");
    // Saving while the source is missing must write the waiting element out again, or the
    // connection would be lost by a load followed by a save.
    waiting.addToXml (resaved, 0);
    auto* modulations = resaved.getFirstChildElement()->getChildByName ("modulations");
    ASSERT_EQ (modulations->getNumChildElements(), 1);
    EXPECT_EQ (modulations->getFirstChildElement()->getStringAttribute ("sourceid"), later->getId().toString());

    // An attempt without success must not use up the stored element.
    g.connections.resolvePending (0, nullptr);
    EXPECT_TRUE (g.connections.isPending (&waiting)); // still missing, waits once more

    // Now the id can be found, so the next attempt makes the connection and the parameter stops
    // waiting.
    later->moveTo (&g.sources);
    g.connections.resolvePending (0, nullptr);
    EXPECT_TRUE (waiting.hasConnections());
    EXPECT_EQ (waiting.getConnections()[0]->getSource(), later);
    EXPECT_FALSE (g.connections.isPending (&waiting));
    waiting.removeAllConnections (nullptr);
}

TEST (ModulationTarget, MenuAddsThenRemovesAndFactoriesMakeOwnedSources)
{
    Graph g;
    Editor editor (g.history);
    auto& control = editor.control;

    juce::PopupMenu menu;
    g.a.addModulationMenu (menu, 0);
    juce::StringArray ids;
    // The true makes the iterator go into submenus as well. Entries with id 0 cannot be chosen and
    // are skipped.
    for (juce::PopupMenu::MenuItemIterator i (menu, true); i.next();)
        if (i.getItem().itemID != 0)
            ids.add (i.getItem().text + "=" + juce::String (i.getItem().itemID));
    // Existing sources are numbered from 100 by their place in the list, and the entries that
    // create a new source start at 1000.
    EXPECT_EQ (ids.joinIntoString (" "), "lfo=100 host=101 LFO=1000");

    // The control is passed along so that the handler can find the history above it and record the
    // step.
    EXPECT_TRUE (g.a.handleModulationMenu (100, &control, 0));
    EXPECT_EQ (g.history.getUndoDescription(), "add modulation");
    ASSERT_TRUE (g.a.hasConnections());
    EXPECT_EQ (g.connections.getTargetConnections().size(), 1);

    // The connected source now offers "remove connection" under the same id.
    juce::PopupMenu again;
    g.a.addModulationMenu (again, 0);
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator i (again, true); i.next();)
        texts.add (i.getItem().text);
    EXPECT_TRUE (texts.contains ("remove connection"));

    // The same id now does the opposite, because the handler looks at whether the source is
    // already connected.
    EXPECT_TRUE (g.a.handleModulationMenu (100, &control, 0));
    EXPECT_EQ (g.history.getUndoDescription(), "remove modulation");
    EXPECT_FALSE (g.a.hasConnections());

    g.history.undo();
    EXPECT_TRUE (g.a.hasConnections());

    // A factory item makes a new, owned source and connects it.
    EXPECT_TRUE (g.b.handleModulationMenu (1000, &control, 0));
    ASSERT_TRUE (g.b.hasConnections());
    auto* owned = g.b.getConnections()[0]->getSource();
    EXPECT_TRUE (owned->isOwned());
    // The two sources of the fixture and the one just made.
    EXPECT_EQ (g.sources.getNumSources(), 3);

    // An id that belongs to no source and no factory is reported as not handled.
    EXPECT_FALSE (g.a.handleModulationMenu (5, &control, 0));
}

TEST (ModulationList, ConnectRules)
{
    Graph g;
    EXPECT_NE (g.a.connectSource (g.host, 0, nullptr), nullptr);
    // Refused although g.b has no connection at all: the limit belongs to the host slot, which g.a
    // is using.
    EXPECT_FALSE (g.b.canConnect (g.host)); // a host slot drives one parameter
    EXPECT_EQ (g.b.connectSource (g.host, 0, nullptr), nullptr);

    EXPECT_NE (g.a.connectSource (g.lfo, 0, nullptr), nullptr);
    EXPECT_EQ (g.a.connectSource (g.lfo, 0, nullptr), nullptr); // once per pair and index
    EXPECT_NE (g.b.connectSource (g.lfo, 0, nullptr), nullptr); // an LFO feeds many

    g.b.getRefusedSources().add (g.lfo);
    EXPECT_FALSE (g.b.canConnect (g.lfo));
    // A missing target is answered with false, like any other refusal.
    EXPECT_FALSE (g.connections.canConnect (g.lfo, nullptr));

    // With no sources to check, the answer is the value passed in as the second argument.
    EXPECT_TRUE (g.a.canConnectAll ({}, true));
    EXPECT_FALSE (g.a.canConnectAll ({}, false));


}

TEST (ModulationConnection, OwnedSourcesTravelWithTheirConnectionThroughTheTrash)
{
    Graph g;
    auto* owned = new TestSource ("owned");
    // Marks the source as belonging to its connections, which is what lets it go to the trash with
    // them.
    owned->setOwned (true);
    owned->moveTo (&g.sources);

    auto* c = g.a.connectSource (owned, 0, nullptr);
    ASSERT_NE (c, nullptr);

    g.history.beginNewTransaction ("remove modulation");
    // Only the connection is moved here; the source must follow by itself.
    c->moveToTrash (&g.history);
    EXPECT_EQ (owned->getList(), &g.history.getTrashList());
    EXPECT_FALSE (wired (c));
    EXPECT_FALSE (g.a.hasConnections());

    // Both moves are in one transaction, so a single undo brings back the source and the
    // connection and wires them again.
    g.history.undo();
    EXPECT_EQ (owned->getList(), &g.sources);
    EXPECT_EQ (c->getList(), &g.connections);
    EXPECT_TRUE (wired (c));
    EXPECT_TRUE (c->isShownInList());
    EXPECT_TRUE (g.connections.getActiveMembers().contains (c));
}

TEST (ModulationConnection, AnOwnedSourceGoesWithItsLastConnectionNotItsFirst)
{
    // A source made from one control's menu, then dragged onto a second control:
    // removing the first connection leaves the source and the second connection; the
    // second one's removal takes the source along. Undo brings each step back.
    Graph g;
    Editor editor (g.history);
    ASSERT_TRUE (g.a.handleModulationMenu (1000, &editor.control, 0));
    auto* first = g.a.getConnections()[0];
    auto* owned = first->getSource();
    ASSERT_TRUE (owned->isOwned());
    auto* second = g.b.connectSource (owned, 0, &g.history);
    ASSERT_NE (second, nullptr);

    // Each removal gets a transaction of its own, so the undos below can take them back one at a
    // time.
    g.history.beginNewTransaction ("remove modulation");
    first->moveToTrash (&g.history);
    EXPECT_EQ (owned->getList(), &g.sources);
    EXPECT_EQ (second->getList(), &g.connections);
    EXPECT_TRUE (wired (second));
    EXPECT_FALSE (g.a.hasConnections());

    g.history.beginNewTransaction ("remove modulation");
    second->moveToTrash (&g.history);
    EXPECT_EQ (owned->getList(), &g.history.getTrashList());
    EXPECT_FALSE (g.b.hasConnections());

    // Takes back only the later removal: the source and the second connection return, while the
    // first stays in the trash.
    ASSERT_TRUE (g.history.undo());
    EXPECT_EQ (owned->getList(), &g.sources);
    EXPECT_TRUE (wired (second));
    EXPECT_FALSE (g.a.hasConnections());

    ASSERT_TRUE (g.history.undo());
    EXPECT_TRUE (wired (first));
    EXPECT_TRUE (wired (second));
    // Both connections are registered with the same source object again, which was moved about and
    // never made anew.
    EXPECT_EQ (owned->getConnections().size(), 2);
}

TEST (ModulationSource, GoingAwayUnwiresItsConnections)
{
    Graph g;
    auto* c = g.a.connectSource (g.lfo, 0, nullptr);
    ASSERT_TRUE (wired (c));

    g.history.beginNewTransaction ("remove source");
    // Trashing a source takes along the connections that read it, even for a source that is not
    // owned.
    g.lfo->moveToTrash (&g.history);
    EXPECT_FALSE (g.a.getPerSampleConnections().contains (c));
    EXPECT_EQ (c->getList(), &g.history.getTrashList());

    // Deleting a source (the history cleared) leaves no connection reading it.
    g.history.undo();
    ASSERT_TRUE (wired (c));
    g.lfo->setMuted (false);
    // This time the source is taken out directly and deleted, with no history involved. Its end
    // alone has to unwire the connection, or the parameter would go on reading a buffer that no
    // longer exists.
    g.sources.removeItem (g.lfo);
    delete g.lfo;
    EXPECT_FALSE (g.a.getPerSampleConnections().contains (c));
}

TEST (ModulationInfo, CopyUnlinkAndSetFrom)
{
    Graph g;
    ModulationInfo twice;
    // Copying adds to what is already there, so doing it twice lists the same source list twice.
    // The connection list is a single pointer and stays the same.
    twice.copyFrom (g.info);
    twice.copyFrom (g.info);
    EXPECT_EQ (twice.getSourceLists().size(), 2);
    EXPECT_EQ (twice.getModulationList(), &g.connections);

    // Unlinking an info from itself has to leave it completely empty, including the entry that was
    // added twice.
    twice.unlink (twice);
    EXPECT_TRUE (twice.getSourceLists().isEmpty());
    EXPECT_TRUE (twice.getFactories().isEmpty());
    EXPECT_EQ (twice.getModulationList(), nullptr);

    twice.setFrom (g.info);
    EXPECT_EQ (twice.getSourceLists().size(), 1);

    // Sources of the held connections, once each, fixed ones left out.
    g.a.connectSource (g.lfo, 0, nullptr);
    g.b.connectSource (g.lfo, 0, nullptr);
    g.connections.showTargetConnections (&g.a);
    // The lfo drives both parameters and is still reported as one source.
    EXPECT_EQ (g.connections.getSources().size(), 1);
}

TEST (ModulationHistory, UndoAndRedoReplayRecordedStepsWithoutNewOnes)
{
    // Each step is replayed and undone twice; the history must keep its size (a hook
    // that performed into the live history would add steps or trip an assertion).
    Graph g;
    Editor editor (g.history);
    auto& control = editor.control;

    // "create new source": an owned source and its connection in one transaction.
    ASSERT_TRUE (g.a.handleModulationMenu (1000, &control, 0));
    ASSERT_TRUE (g.a.hasConnections());
    auto* c = g.a.getConnections()[0];
    auto* owned = c->getSource();
    ASSERT_TRUE (owned->isOwned());

    // A second round finds faults that only show once a step has been replayed, such as a redo
    // that leaves the history changed.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        // The source and its connection share a transaction, so one undo puts both in the trash.
        // They are moved and not deleted, so the pointers stay valid for the redo.
        ASSERT_TRUE (g.history.undo());
        EXPECT_FALSE (g.a.hasConnections());
        EXPECT_EQ (owned->getList(), &g.history.getTrashList());
        EXPECT_EQ (c->getList(), &g.history.getTrashList());

        ASSERT_TRUE (g.history.redo());
        EXPECT_EQ (owned->getList(), &g.sources);
        EXPECT_TRUE (wired (c));
    }

    // "remove modulation" with an owned source: the source follows its connection.
    g.a.handleModulationMenu (100 + g.sources.indexOf (owned), &control, 0);
    // The id used was 100 plus the source's place. The new source stands third, behind "lfo" and
    // "host", which gives 102.
    ASSERT_EQ (g.history.getUndoDescription(), "remove modulation");
    // The size of the history once the removal is recorded. Each redo below must come back to
    // exactly this number.
    const int units = g.history.getNumberOfUnitsTakenUpByStoredCommands();
    ASSERT_EQ (owned->getList(), &g.history.getTrashList());

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (g.history.undo());
        EXPECT_EQ (owned->getList(), &g.sources);
        EXPECT_TRUE (wired (c));
        // With the removal undone, the creation is the next step to undo, so no other step has
        // slipped in between.
        EXPECT_EQ (g.history.getUndoDescription(), "add modulation");

        ASSERT_TRUE (g.history.redo());
        EXPECT_EQ (owned->getList(), &g.history.getTrashList());
        EXPECT_EQ (c->getList(), &g.history.getTrashList());
        EXPECT_FALSE (g.a.hasConnections());
        EXPECT_EQ (g.history.getNumberOfUnitsTakenUpByStoredCommands(), units);
        EXPECT_FALSE (g.history.canRedo());
    }
}

TEST (ModulationTarget, ATargetThatGoesAwayLeavesNothingBehind)
{
    Graph g;

    // Waiting for a source that never comes, then destroyed: resolving must not
    // reach it.
    {
        auto waiting = std::make_unique<SimpleParameter> ("w", 0.0, 1.0, 0.5);
        waiting->setFrom (g.info);
        juce::XmlElement state ("state");
        auto* element = state.createNewChildElement ("wparameter");
        element->createNewChildElement ("modulations")->createNewChildElement ("modulationconnection")
            ->setAttribute ("sourceid", juce::Uuid().toString());
        waiting->loadFromParent (state, 0, nullptr);
        ASSERT_TRUE (g.connections.isPending (waiting.get()));
    }
    // The waiting parameter was destroyed at the end of the block above, so it must have taken
    // itself off the pending list.
    g.connections.resolvePending (0, nullptr);

    // A destroyed parameter wired to a host slot frees the slot for another one, and
    // its connection is neither listed nor counted any more.
    {
        auto bound = std::make_unique<SimpleParameter> ("bound", 0.0, 1.0, 0.5);
        bound->setFrom (g.info);
        ASSERT_NE (bound->connectSource (g.host, 0, nullptr), nullptr);
        // Confirms that the slot is taken first; without this, the success after the block would
        // prove nothing.
        ASSERT_FALSE (g.b.canConnect (g.host));
    }
    EXPECT_EQ (g.connections.size(), 0);
    EXPECT_FALSE (g.host->hasConnections());
    EXPECT_NE (g.b.connectSource (g.host, 0, nullptr), nullptr);

    // A trashed connection whose target has gone comes back from an undo as an
    // orphan that no source counts.
    {
        // The target dies while its connection is in the trash, so the connection is not in the
        // list when its target goes.
        auto gone = std::make_unique<SimpleParameter> ("gone", 0.0, 1.0, 0.5);
        gone->setFrom (g.info);
        auto* c = gone->connectSource (g.lfo, 0, nullptr);
        g.history.beginNewTransaction ("remove modulation");
        c->moveToTrash (&g.history);
    }
    g.history.undo();
    EXPECT_FALSE (g.lfo->hasConnections());
}

TEST (ModulationTarget, ALoadReplacesWhatWasWaiting)
{
    Graph g;
    juce::XmlElement withMissingSource ("state");
    auto* element = withMissingSource.createNewChildElement ("aparameter");
    element->createNewChildElement ("modulations")->createNewChildElement ("modulationconnection")
        ->setAttribute ("sourceid", juce::Uuid().toString());
    // The id is freshly made and matches no source, so the parameter stores the element and waits.
    g.a.loadFromParent (withMissingSource, 0, nullptr);
    ASSERT_NE (g.a.getStoredModulations(), nullptr);
    ASSERT_TRUE (g.connections.isPending (&g.a));

    struct Case { const char* description; bool withModulations; };
    for (auto c : { Case { "no modulations element", false }, Case { "an empty one", true } })
    {
        SCOPED_TRACE (c.description);
        // Puts the parameter back into the waiting state, so that the second case does not start
        // from what the first one cleared.
        g.a.loadFromParent (withMissingSource, 0, nullptr);

        juce::XmlElement plain ("state");
        auto* e = plain.createNewChildElement ("aparameter");
        e->setAttribute ("value", 0.25);
        if (c.withModulations)
            e->createNewChildElement ("modulations");
        // This state says nothing about the missing source. Loading it must forget the stored
        // element instead of keeping it beside the new value.
        g.a.loadFromParent (plain, 0, nullptr);

        EXPECT_FALSE (g.connections.isPending (&g.a));
        juce::XmlElement saved ("state");
        g.a.addToXml (saved, 0);
        EXPECT_EQ (saved.getFirstChildElement()->getChildByName ("modulations"), nullptr) << "no connection, no element";
    }
}

TEST (ModulationTarget, PolyReachesEveryConnection)
{
    Graph g;
    auto* c = g.a.connectSource (g.lfo, 0, nullptr);
    ASSERT_FALSE (c->isPoly());

    // Goes both ways and back, so that leaving a list is checked as well as joining it.
    for (const bool poly : { true, false, true })
    {
        // Set on the parameter alone; its existing connections have to follow and change lists at
        // their source.
        g.a.setPoly (poly);
        EXPECT_EQ (g.a.isPoly(), poly);
        EXPECT_EQ (c->isPoly(), poly);
        EXPECT_EQ (g.lfo->polyConnections.contains (c), poly);
        EXPECT_EQ (g.lfo->monoConnections.contains (c), ! poly);
    }
}

//==============================================================================
// Sources of one name (free host slots all read "--") are numbered by place in the
// menu, every source of that list then; a list of distinct names is left as it is.
TEST (ModulationSourceList, MenuNumbersAListWhoseSourcesShareAName)
{
    Graph g;
    EXPECT_EQ (g.sources.getMenuNames(), juce::StringArray ("lfo", "host"));

    (new TestSource ("--", true))->moveTo (&g.sources);
    (new TestSource ("--", true))->moveTo (&g.sources);
    // Two sources called "--" are enough to number the whole list, "lfo" and "host" included. The
    // numbers start at 1 and give the place in the list.
    EXPECT_EQ (g.sources.getMenuNames(), juce::StringArray ("1: lfo", "2: host", "3: --", "4: --"));

    juce::PopupMenu menu;
    g.a.addModulationMenu (menu, 0);
    juce::StringArray texts;

    for (juce::PopupMenu::MenuItemIterator i (menu, true); i.next();)
        texts.add (i.getItem().text);

    // The menu has to show the numbered names, since the two free slots could not be told apart
    // otherwise.
    EXPECT_TRUE (texts.contains ("3: --") && texts.contains ("4: --")) << texts.joinIntoString (", ");
}

// A target that does not follow signals as it stands keeps its connections and says
// why; the host slots, which carry no signal, still bind it.
TEST (ModulationTarget, AnUnfollowedReasonLeavesTheHostSlotsFollowed)
{
    Graph g;
    auto* fromLfo = g.a.connectSource (g.lfo, 0, nullptr);
    auto* fromHost = g.a.connectSource (g.host, 0, nullptr);
    ASSERT_TRUE (fromLfo != nullptr && fromHost != nullptr);
    EXPECT_TRUE (g.a.follows (*fromLfo));

    // A reason that is not empty is what stops the following; there is no separate switch.
    g.a.setUnfollowedReason ("not now");
    EXPECT_EQ (g.a.getUnfollowedReason(), "not now");
    EXPECT_FALSE (g.a.follows (*fromLfo));
    EXPECT_TRUE (g.a.follows (*fromHost));
    EXPECT_TRUE (wired (fromLfo)) << "the connection stays, to act again later";

    // Clearing the reason is enough for the lfo to be followed again, as its connection was never
    // removed.
    g.a.setUnfollowedReason ({});
    EXPECT_TRUE (g.a.follows (*fromLfo));
}

} // namespace modulation_graph_test
