/*
 * Checks how items move between lists, who owns them afterwards, and how the history takes such
 * moves back. The move tests share one set of lists and a table of cases: each case runs once
 * without a history and once with one, and the lists are compared as a line of text. The later
 * tests build smaller lists of their own and check listener order, clearing, the limits of the
 * history, loading from XML and the add and clear buttons. An item belongs to the list it is in,
 * the trash included, so a test that leaves an item in no list has to delete it or leave that to
 * the fixture.
 */
#include "CoreTestObjects.h"

namespace list_test
{

using namespace coretest;

namespace
{

/** Lists A = [a1, a2, a3] and B = [b1], a history with its trash, all items tracked. */
struct Lists
{
    // The items go in without a history, so a test starts with nothing to undo and an empty trash.
    Lists()
    {
        for (auto* n : { "a1", "a2", "a3" })
            add (n)->moveTo (&a);

        add ("b1")->moveTo (&b);
    }

    // This body runs before the members are destroyed, so the lists that getList() points to still
    // exist. It reads every pointer in `all`, so an item deleted during a test must be taken out
    // of `all` first.
    ~Lists()
    {
        // Items left in no list belong to nobody; everything else is owned.
        for (auto* item : all)
            if (item->getList() == nullptr)
                delete item;
    }

    // The new item is in no list yet. If the test never moves it into one, the destructor deletes
    // it.
    Item* add (const juce::String& name)
    {
        auto* item = new Item (name);
        all.add (item);
        return item;
    }

    // Searches the tracked items rather than the lists, so an item is found wherever it has moved
    // to, also in the trash or in no list. The first match wins.
    Item* item (const juce::String& name)
    {
        for (auto* i : all)
            if (i->getName() == name)
                return i;

        return nullptr;
    }

    // Any other key, such as "none", gives nullptr, which as a move target means out of every
    // list.
    List* list (const juce::String& key)
    {
        if (key == "A") return &a;
        if (key == "B") return &b;
        if (key == "T") return &history.getTrashList();
        return nullptr;
    }

    // The fixture starts as "A=a1,a2,a3|B=b1|T=", so one comparison covers the contents and the
    // order of both lists and the trash.
    juce::String state()
    {
        return "A=" + namesOf (a) + "|B=" + namesOf (b) + "|T=" + namesOf (history.getTrashList());
    }

    // Declared first and so destroyed last: the trash outlives both lists.
    VexoHistory history;
    ItemList a, b;
    // Tracks without owning; an item's list, or ~Lists() for an item in none, deletes it.
    juce::Array<Item*> all;
};

struct MoveCase
{
    const char* description;
    bool parkInTrashFirst; // a1 is moved to the trash (directly) before the case runs
    const char* item;
    const char* op;        // "to", "up" or "down"
    const char* target;    // "A", "B", "T" or "none", for "to"
    // The place the item has after the move, counted without the item itself: a1 to index 2 of
    // a1,a2,a3 gives a2,a3,a1. Both -1 and an index past the end append. Not used by "up" and
    // "down".
    int index;
    // In the form of Lists::state(). For "up" and "down" it holds when a history is given.
    const char* expected;
};

// Rows start from A=a1,a2,a3|B=b1|T=, or from A=a2,a3|B=b1|T=a1 when a1 is parked first.
const MoveCase moveCases[] = {
    { "within, forward", false, "a1", "to", "A", 2, "A=a2,a3,a1|B=b1|T=" },
    { "within, to front", false, "a3", "to", "A", 0, "A=a3,a1,a2|B=b1|T=" },
    { "within, -1 re-appends", false, "a1", "to", "A", -1, "A=a2,a3,a1|B=b1|T=" },
    { "across, to front", false, "a2", "to", "B", 0, "A=a1,a3|B=a2,b1|T=" },
    { "across, to end", false, "a2", "to", "B", -1, "A=a1,a3|B=b1,a2|T=" },
    { "across, past end appends", false, "a2", "to", "B", 7, "A=a1,a3|B=b1,a2|T=" },
    { "to trash", false, "a2", "to", "T", -1, "A=a1,a3|B=b1|T=a2" },
    { "out of every list", false, "a2", "to", "none", -1, "A=a1,a3|B=b1|T=" },
    { "from trash", true, "a1", "to", "B", 0, "A=a2,a3|B=a1,b1|T=" },
    { "up", false, "a2", "up", "", 0, "A=a2,a1,a3|B=b1|T=" },
    { "up on the first goes to the end", false, "a1", "up", "", 0, "A=a2,a3,a1|B=b1|T=" },
    { "down", false, "a2", "down", "", 0, "A=a1,a3,a2|B=b1|T=" },
    { "down on the last stays", false, "a3", "down", "", 0, "A=a1,a2,a3|B=b1|T=" },
};

// Any op other than "up" and "down" is taken as "to". The history may be null and is passed on as
// it is.
void runMove (Lists& l, const MoveCase& c, VexoHistory* history)
{
    auto* item = l.item (c.item);
    const juce::String op (c.op);

    if (op == "up")
        item->moveUp (history);
    else if (op == "down")
        item->moveDown (history);
    else
        item->moveTo (l.list (c.target), c.index, history);
}

} // namespace

TEST (ListItemMove, CaseTableWithoutHistory)
{
    for (auto& c : moveCases)
    {
        SCOPED_TRACE (c.description);
        Lists l;

        if (c.parkInTrashFirst)
            l.item ("a1")->moveTo (&l.history.getTrashList());

        // Taken after the parking, so that it is the state right before the move under test.
        const auto before = l.state();
        runMove (l, c, nullptr);

        // Up and down act only with a history.
        const bool needsHistory = juce::String (c.op) != "to";
        EXPECT_EQ (l.state(), needsHistory ? before : juce::String (c.expected));
    }
}

TEST (ListItemMove, CaseTableWithHistoryUndoesAndRedoes)
{
    for (auto& c : moveCases)
    {
        SCOPED_TRACE (c.description);
        Lists l;

        // Parked without a history, so the parking is no undo step: undoing the case must bring a1
        // back to the trash, not to A.
        if (c.parkInTrashFirst)
            l.item ("a1")->moveTo (&l.history.getTrashList());

        const auto before = l.state();
        // Puts the move in a transaction of its own, so that a single undo() takes back exactly
        // this move.
        l.history.beginNewTransaction ("move");
        runMove (l, c, &l.history);
        EXPECT_EQ (l.state(), juce::String (c.expected));

        // Must hold for "down on the last stays" too: a move that changes nothing visible still
        // leaves a step to undo.
        EXPECT_TRUE (l.history.undo());
        EXPECT_EQ (l.state(), before);

        EXPECT_TRUE (l.history.redo());
        EXPECT_EQ (l.state(), juce::String (c.expected));
    }
}

TEST (ListItemMove, HooksFollowTheKindOfMove)
{
    Lists l;
    auto* a2 = l.item ("a2");

    l.history.beginNewTransaction ("move");
    a2->moveTo (&l.b, -1, &l.history);
    // The fixture had already moved a2 into A without a history, and that move is not in the
    // count.
    EXPECT_EQ (a2->listAboutToChangeCalls, 1);
    EXPECT_EQ (a2->willMoveToTrashCalls, 0);

    a2->moveToTrash (&l.history);
    EXPECT_EQ (a2->willMoveToTrashCalls, 1);
    EXPECT_EQ (a2->movedToTrashCalls, 1);
    EXPECT_EQ (a2->getList(), &l.history.getTrashList());

    // Without a history, moveToTrash does nothing.
    auto* a1 = l.item ("a1");
    a1->moveToTrash (nullptr);
    EXPECT_EQ (a1->getList(), &l.a);
}

TEST (ListItemMove, ReappendingWithinTheListNotifiesRemoveThenAdd)
{
    Lists l;
    juce::StringArray log;
    RecordingListener listener ("L", log);
    l.a.addListener (&listener);

    l.item ("a3")->moveTo (&l.a, -1);

    // a3 is already the last item, so the order stays the same, yet listeners hear a removal and
    // an addition.
    EXPECT_EQ (log.joinIntoString (" "), "L-a3 L+a3");
    EXPECT_EQ (namesOf (l.a), "a1,a2,a3");
    // The listener is destroyed before the lists, so it has to be unregistered while both exist.
    l.a.removeListener (&listener);
}

TEST (ListItemMove, AnItemFromNowhereIsUndoneIntoTheTrash)
{
    Lists l;
    auto* loose = l.add ("loose");

    l.history.beginNewTransaction ("add");
    EXPECT_TRUE (loose->moveTo (&l.b, 0, &l.history));
    EXPECT_EQ (namesOf (l.b), "loose,b1");

    // The item had no list to go back to. The trash takes it, so that it has an owner and a redo
    // can still find it.
    l.history.undo();
    EXPECT_EQ (namesOf (l.b), "b1");
    EXPECT_EQ (namesOf (l.history.getTrashList()), "loose");
    EXPECT_EQ (loose->getList(), &l.history.getTrashList());
}

TEST (ListItemMove, AStepWhoseItemIsGoneDoesNothingAndFails)
{
    VexoHistory history;
    ItemList list;
    bool deleted = false;
    auto* item = new Item ("x", &deleted);

    history.beginNewTransaction ("add");
    item->moveTo (&list, -1, &history);
    // Taken out of the list before it is deleted, so the list keeps no pointer to it. The step
    // recorded in the history still refers to it.
    list.removeItem (item);
    delete item;
    ASSERT_TRUE (deleted);

    auto* other = new Item ("y");
    // Run by hand instead of through the history, so that the results of perform() and undo() can
    // be checked directly.
    MoveListItem step (other, &list, &history, -1);
    EXPECT_TRUE (step.perform());
    list.removeItem (other);
    delete other;
    EXPECT_FALSE (step.undo());
    EXPECT_FALSE (step.perform());

    // The manager drops its whole history when a step fails.
    history.undo();
    EXPECT_EQ (list.size(), 0);
    EXPECT_FALSE (history.canUndo());
}

TEST (ListItemMove, AMoveIntoAListThatIsGoneLeavesTheItemInNone)
{
    VexoHistory history;
    ItemList a;
    auto* item = new Item ("x");
    item->moveTo (&a);

    {
        // The inner scope ends the life of the target list. The undo brings the item back into `a`
        // first, since `b` would otherwise delete it along with itself.
        ItemList b;
        history.beginNewTransaction ("move");
        item->moveTo (&b, -1, &history);
        history.undo();
        EXPECT_EQ (item->getList(), &a);
    }

    EXPECT_TRUE (history.redo()); // target list deleted: the item leaves a and stays in none
    EXPECT_EQ (item->getList(), nullptr);
    EXPECT_EQ (a.size(), 0);
    // In no list, the item has no owner left but the test.
    delete item;
}

//==============================================================================
TEST (OwnedList, ListenersHearNewestFirstBeforeTheChangeMessage)
{
    ItemList list;
    juce::StringArray log;
    RecordingListener first ("L1", log), second ("L2", log);
    list.addListener (&first);
    list.addListener (&second);
    list.addListener (&first); // no duplicate
    ChangeCounter changes (list);

    auto* item = new Item ("x");
    item->moveTo (&list);
    // L2 was added last and hears first. L1 appears once, although it was added twice.
    EXPECT_EQ (log.joinIntoString (" "), "L2+x L1+x");
    // Listeners are called during the move itself, while the change message stays pending until
    // flush() delivers it.
    EXPECT_EQ (changes.count, 0);
    EXPECT_EQ (changes.flush(), 1);

    // Inserting an item already present does not duplicate it but still notifies.
    log.clear();
    list.insertItem (item, 0);
    EXPECT_EQ (list.size(), 1);
    EXPECT_EQ (log.joinIntoString (" "), "L2+x L1+x");

    log.clear();
    list.removeListener (&second);
    list.removeItem (item);
    EXPECT_EQ (log.joinIntoString (" "), "L1-x");
    EXPECT_EQ (item->getList(), &list); // removeItem leaves the owner link to moveTo
    // The list no longer holds the item, so the test deletes it, although getList() still names
    // the list.
    delete item;
}

TEST (OwnedList, IndexOfAnswersMinusOneForAbsentItems)
{
    // Supplies just the lock, the items and the size, so that indexOf() runs as the interface
    // itself provides it.
    struct View : public ListReadInterface
    {
        juce::CriticalSection& getLock() override { return lock; }
        ListItem* getItem (int i) override { return items[i]; }
        int size() override { return items.size(); }
        juce::CriticalSection lock;
        juce::Array<ListItem*> items;
    };

    ItemList owned;
    auto* inside = new Item ("in");
    inside->moveTo (&owned);
    // Lives on the stack and so must never enter an owning list, which would delete it.
    Item outside ("out");
    OtherItem foreign;

    View view;
    view.items.add (inside);

    struct Case { ListReadInterface* list; ListItem* item; int expected; };
    const Case cases[] = {
        { &view, inside, 0 },
        { &view, &outside, -1 },
        { &owned, inside, 0 },
        { &owned, &outside, -1 },
        { &owned, &foreign, -1 },
        { &owned, nullptr, -1 },
    };

    for (auto& c : cases)
        EXPECT_EQ (c.list->indexOf (c.item), c.expected);

    EXPECT_EQ (owned.getItem (1), nullptr);
    EXPECT_EQ (owned.getItem (-1), nullptr);

    // A typed list refuses an item of another class, but still notifies.
    OwnedList<Item> typed;
    juce::StringArray log;
    RecordingListener listener ("L", log);
    typed.addListener (&listener);
    // The refusal also matters for ownership: `foreign` is on the stack, and a list that took it
    // would delete it.
    typed.insertItem (&foreign, -1);
    EXPECT_EQ (typed.size(), 0);
    EXPECT_EQ (typed.indexOf (&foreign), -1);
    EXPECT_EQ (log.size(), 1);
    typed.removeListener (&listener);
}

TEST (OwnedList, NeighboursAndSelection)
{
    Lists l;
    auto* a1 = l.item ("a1");
    auto* a3 = l.item ("a3");

    EXPECT_EQ (a1->getNext(), l.item ("a2"));
    EXPECT_EQ (a3->getNext(), nullptr);
    EXPECT_EQ (a3->getNextCyclic(), a1);
    EXPECT_EQ (a1->getPreviousCyclic(), a3);
    EXPECT_LT (ListItem::compareByIndex (a1, a3), 0);

    Item loose ("loose");
    // An item in no list answers with -1, nullptr or false instead of failing.
    EXPECT_EQ (loose.getIndex(), -1);
    EXPECT_EQ (loose.getNextCyclic(), nullptr);
    EXPECT_FALSE (loose.isSelected());

    l.a.getSelection().addToSelection (a3);
    EXPECT_TRUE (a3->isSelected());
    EXPECT_FALSE (a1->isSelected());

    ChangeCounter highlight (*a1);
    a1->setHighlighted (true);
    a1->setHighlighted (true);
    // Pending change messages are merged into one, so the two calls count once.
    EXPECT_EQ (highlight.flush(), 1);
}

//==============================================================================
TEST (ListClear, WithHistoryParksRemovableItemsInOneTransaction)
{
    Lists l;
    l.item ("a2")->removable = false; // a locked item
    l.a.getSelection().addToSelection (l.item ("a1"));

    l.history.beginNewTransaction ("clear list");
    l.a.clear (&l.history);

    // The trash holds a3 before a1 because clearing works from the end of the list. The locked a2
    // stays where it is.
    EXPECT_EQ (l.state(), "A=a2|B=b1|T=a3,a1");
    EXPECT_EQ (l.a.getSelection().getNumSelected(), 0);
    EXPECT_EQ (l.item ("a1")->movedToTrashCalls, 1);

    EXPECT_TRUE (l.history.undo()); // one transaction brings all back in place
    EXPECT_EQ (l.state(), "A=a1,a2,a3|B=b1|T=");

    EXPECT_TRUE (l.history.redo());
    EXPECT_EQ (l.state(), "A=a2|B=b1|T=a3,a1");
}

TEST (ListClear, WithoutHistoryDeletesRemovableItemsAndKeepsLockedOnes)
{
    ItemList list;
    bool deleted[3] = {};

    for (int i = 0; i < 3; ++i)
        (new Item (juce::String ("i") + juce::String (i), &deleted[i]))->moveTo (&list);

    dynamic_cast<Item*> (list.getItem (1))->removable = false;
    // Without a history nothing could bring the items back, so they are deleted instead of parked.
    list.clear (nullptr);

    EXPECT_EQ (namesOf (list), "i1");
    EXPECT_TRUE (deleted[0]);
    EXPECT_FALSE (deleted[1]);
    EXPECT_TRUE (deleted[2]);
}

TEST (VexoHistory, ClearHistoryDeletesTheTrashSilently)
{
    Lists l;
    bool deleted = false;
    auto* doomed = l.add ("doomed");
    doomed->deleted = &deleted;
    doomed->moveTo (&l.a);

    l.history.beginNewTransaction ("clear list");
    l.a.clear (&l.history);
    // The three items of the fixture and "doomed".
    ASSERT_EQ (l.history.getTrashList().size(), 4);

    juce::StringArray log;
    RecordingListener trashListener ("T", log);
    // Added after the list was cleared, so the log would show just what clearHistory() reports.
    l.history.getTrashList().addListener (&trashListener);
    ChangeCounter trashChanges (l.history.getTrashList());

    // ~Lists() would otherwise call getList() on items that clearHistory() has deleted. b1 needs
    // no tracking, as list B owns it.
    l.all.clear(); // the history now owns them
    l.history.clearHistory();

    EXPECT_TRUE (deleted);
    EXPECT_EQ (l.history.getTrashList().size(), 0);
    EXPECT_TRUE (log.isEmpty());
    EXPECT_EQ (trashChanges.flush(), 0);
    EXPECT_FALSE (l.history.canUndo());
    EXPECT_FALSE (l.history.canRedo());
    EXPECT_FALSE (l.history.undo());
}

TEST (VexoHistory, KeepsAtLeastThirtyTransactionsBeyondTheUnitLimit)
{
    VexoHistory history;
    MuteSoloItem target;
    juce::XmlElement state ("a");

    // 40 transactions of 100 steps (1000 units each) exceed 30000 units.
    for (int t = 0; t < 40; ++t)
    {
        history.beginNewTransaction ("t" + juce::String (t));

        for (int s = 0; s < 100; ++s)
        {
            // Numbers the steps through, so the value tells which step was the last: transaction t
            // ends at t * 100 + 99.
            state.setAttribute ("value", t * 100 + s);
            history.perform (new XmlAbleUndoableAction (&target, state, 0));
        }
    }

    int undone = 0;

    while (history.undo())
        ++undone;

    EXPECT_EQ (undone, 30);
    // Of the 40 transactions, t0 to t9 can no longer be undone. The last of them ended at 9 * 100
    // + 99 = 999.
    EXPECT_EQ (target.value, 10 * 100 - 1); // back to the end of the last dropped transaction
}

TEST (VexoHistory, XmlActionRestoresStateButNeverIdentity)
{
    VexoHistory history;
    MuteSoloItem target;
    target.value = 1;
    const auto id = target.getId();

    juce::XmlElement newState ("mutesoloitem");
    // A foreign id, which the action must not hand to the target.
    newState.setAttribute ("id", juce::Uuid().toString());
    newState.setAttribute ("value", 2);

    history.beginNewTransaction ("change");
    EXPECT_TRUE (history.perform (new XmlAbleUndoableAction (&target, newState, 0)));
    EXPECT_EQ (target.value, 2);

    EXPECT_TRUE (history.undo());
    EXPECT_EQ (target.value, 1);
    EXPECT_EQ (target.getId(), id);

    auto* gone = new MuteSoloItem();
    history.beginNewTransaction ("change gone");
    history.perform (new XmlAbleUndoableAction (gone, newState, 0));
    // The history still holds a step for this object and has to notice that it is gone.
    delete gone;
    history.undo(); // the step fails, and the manager drops its history
    EXPECT_FALSE (history.canUndo());
    // The failed undo leaves the other object as it was.
    EXPECT_EQ (target.value, 1);
}

TEST (VexoHistory, KeepsTheLockItIsGiven)
{
    juce::CriticalSection frameLock;
    // Given a lock, a history uses that one, so that it can be shared; without one it has its own.
    VexoHistory shared (&frameLock), own;
    EXPECT_EQ (&shared.getLock(), &frameLock);
    EXPECT_NE (&own.getLock(), &frameLock);
}

//==============================================================================
TEST (XmlAbleList, RoundTripsItsItemsAndRecordsAdditions)
{
    ItemList source;

    for (auto* n : { "x", "y" })
    {
        auto* item = new Item (n);
        item->value = juce::String (n) == "x" ? 1 : 2;
        item->moveTo (&source);
    }

    juce::XmlElement parent ("root");
    source.addToXml (parent, 0);
    auto* listElement = parent.getChildByName ("itemlist");
    ASSERT_NE (listElement, nullptr);
    EXPECT_EQ (listElement->getNumChildElements(), 2);
    EXPECT_EQ (listElement->getChildElement (1)->getStringAttribute ("name"), "y");

    VexoHistory history;
    ItemList restored;
    history.beginNewTransaction ("load");
    // Items made by createItem() start out named "new", so the names x and y below show that
    // fromXml() ran on them.
    restored.loadFromParent (parent, 0, &history);

    EXPECT_EQ (namesOf (restored), "x,y");
    // Loading takes over the saved id, unlike the undoable XML action, which leaves the id alone.
    EXPECT_EQ (restored.getId(), source.getId());
    EXPECT_EQ (dynamic_cast<Item*> (restored.getItem (1))->value, 2);

    history.undo();
    EXPECT_EQ (restored.size(), 0);
    // Both additions fall into the one transaction. The items came from no list, so the undo parks
    // them in the trash.
    EXPECT_EQ (history.getTrashList().size(), 2);
}

TEST (XmlAbleList, AddAndClearButtonsUseTheHistoryAboveThem)
{
    // Stands in for a window that owns a history. The buttons are its children, and their
    // listeners reach the history through the button that was clicked.
    struct Editor : public juce::Component, public HistorySource
    {
        VexoHistory* getHistory() override { return &history; }
        VexoHistory history;
    };

    Editor editor;
    juce::TextButton add, clear;
    editor.addAndMakeVisible (add);
    editor.addAndMakeVisible (clear);

    ItemList list;

    // Called directly, so no mouse click or message loop is needed. The test begins no
    // transaction: the description checked below comes from the listener.
    list.getAddButtonListener().buttonClicked (&add);
    EXPECT_EQ (namesOf (list), "new");
    EXPECT_EQ (editor.history.getUndoDescription(), "add item");

    list.getClearButtonListener().buttonClicked (&clear);
    EXPECT_EQ (list.size(), 0);
    EXPECT_EQ (editor.history.getUndoDescription(), "clear list");

    editor.history.undo();
    EXPECT_EQ (namesOf (list), "new");

    // A list without a factory adds nothing.
    SimpleOwnedList plain;
    EXPECT_EQ (plain.addNewItem (&editor.history), nullptr);
}

TEST (List, MoveAllItemsToIgnoresRemovability)
{
    Lists l;
    l.item ("a2")->removable = false;
    // The locked a2 moves along with the others, and they are appended after b1 in their old
    // order.
    l.a.moveAllItemsTo (&l.b, nullptr);
    EXPECT_EQ (l.state(), "A=|B=b1,a1,a2,a3|T=");
}

} // namespace list_test
