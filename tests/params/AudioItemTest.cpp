/*
 * Exercises items and the lists that own them: who is audible in a mute/solo set, what is written
 * to and read from XML, how copies are named, and what an undo brings back. Most tests start from
 * one fixture, a prepared list of three bands beside a history, change it through the public
 * calls, and then compare the member names joined into one string, so that order and membership
 * are checked together. Drop tests write small preset files and pass them through one shared drag
 * object, which each stage clears before use. Later tests cover views over several lists, text
 * filtering, colour listeners and dependency walks.
 */
#include "params/AudioItemList.h"
#include "core/ColorableObject.h"
#include "core/ListViews.h"
#include "core/UserMessage.h"
#include "params/BigShotTreeItemDragAndDropComponent.h"

#include <gtest/gtest.h>

namespace audio_item_test
{

namespace
{

// Counts the prepare and release calls it gets, so that a test can tell what a list or the trash
// did to it without any audio running.
class Band : public AudioItem
{
public:
    VEXO_XMLABLE (Band)

    explicit Band (const juce::String& name = "Band") { SimpleNamableObject::setName (name); }

    // Keeps the rate of the last call; the duplicate test reads it to prove that a copy was
    // prepared by the list it landed in.
    void prepareToPlay (double rate, int) override { preparedRate = rate; ++prepares; }
    void releaseResources() override { ++releases; }

    double preparedRate = 0.0;
    int prepares = 0, releases = 0;
};

// A second item kind, used to show that a typed list of bands turns down an item of another class.
class Other : public AudioItem
{
public:
    VEXO_XMLABLE (Other)
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
};

// Makes a plain Band whatever the element says. Names, ids and flags must therefore be read into
// the new item afterwards, which the round-trip test relies on.
class BandList : public TypedAudioItemList<Band>
{
public:
    VEXO_XMLABLE (BandList)
    AudioItem* createItem (const juce::XmlElement*) override { return new Band(); }
};

// Works on what the set hands its listener. Each item has to be a NamedObject as well, because the
// result of the cast is used without a check.
juce::String names (const juce::Array<MuteSoloItem*>& items)
{
    juce::StringArray result;
    for (auto* i : items)
        result.add (dynamic_cast<NamedObject*> (i)->getName());
    return result.joinIntoString (",");
}

/** Logs the names of the audible items of every decision of a mute/solo set. */
struct AudibleRecorder : MuteSoloSet::Listener
{
    // Adds one entry per decision, even when the audible items are the same as before. The size of
    // the log is thus the number of decisions, and its last entry is the current state.
    void setActiveItems (const juce::Array<MuteSoloItem*>& audible) override { log.add (names (audible)); }
    juce::StringArray log;
};

// Accepts any container of pointers whose targets have getName, such as typed members, active
// members or the items of a view. The names keep the container's order.
template <typename Array>
juce::String namesOf (const Array& items)
{
    juce::StringArray result;
    for (auto* i : items)
        result.add (i->getName());
    return result.joinIntoString (",");
}

/** A list of three bands a, b, c with a history. */
struct Bands
{
    Bands()
    {
        // Prepared before the first band arrives, so bands join a list that already has its rate,
        // and later copies can be checked against 48000.
        list.prepareToPlay (48000.0, 64);

        for (auto* n : { "a", "b", "c" })
            (new Band (n))->moveTo (&list);
    }

    // Looks the band up by its present place, so the same number can mean another band after a
    // move or removal: once "a" has left, band (0) is "b".
    Band* band (int i) { return list.getTypedMembers()[i]; }

    // Declared ahead of the list, so on destruction the list goes first and the history, with its
    // trash, after it.
    VexoHistory history;
    BandList list;
};

// Collects the titles of user messages while it lives, which lets a test count refusals. The
// handler captures this object, so the destructor takes it out again; otherwise a later message
// would call into a dead object.
struct Warnings
{
    Warnings() { UserMessage::setHandler ([this] (const juce::String& title, const juce::String&) { seen.add (title); }); }
    ~Warnings() { UserMessage::setHandler (nullptr); }
    juce::StringArray seen;
};

// Writes the text to a file in the process's temporary folder and returns that file. A second call
// with the same name replaces the earlier content, so each test uses names of its own.
juce::File writePreset (const juce::String& fileName, const juce::String& text)
{
    // One folder per process (the tests run in parallel processes), gone with it.
    static const struct Folder
    {
        juce::File path = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("orbalinde-tests-" + juce::Uuid().toString());
        ~Folder() { path.deleteRecursively(); }
    } folder;

    auto file = folder.path.getChildFile (fileName);
    // The Folder object only chooses a path, so the directory is made here before the first write.
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

} // namespace

//==============================================================================
TEST (MuteSolo, AudibilityTable)
{
    // Declared before the set and the bands, so it is destroyed last and can still take a decision
    // made while they go away.
    AudibleRecorder recorder;

    MuteSoloSet set;
    set.addListener (&recorder);
    Band a ("A"), b ("B"), c ("C");

    for (auto* item : { &a, &b, &c })
        item->setMuteSoloSet (&set);

    // Nobody is soloed, so everyone but the muted A is audible. The names come out with the latest
    // to join first: A, B, C joined in that order, and the log reads "C,B".
    a.setMuted (true);
    EXPECT_EQ (recorder.log.strings.getLast(), "C,B");
    EXPECT_FALSE (a.isAudible());

    // A is now muted and soloed at once. As soon as one item is soloed only the soloed ones are
    // heard, and the mute of a soloed item does not count.
    a.setSoloed (true);
    EXPECT_EQ (recorder.log.strings.getLast(), "A"); // soloed wins over muted

    b.setSoloed (true);
    EXPECT_EQ (recorder.log.strings.getLast(), "B,A");
    EXPECT_FALSE (c.isAudible());

    // With both solos gone the mute from the first step decides again, since soloing never cleared
    // it: A is silent, and B and C are heard.
    a.setSoloed (false);
    b.setSoloed (false);
    EXPECT_EQ (recorder.log.strings.getLast(), "C,B");

    // Setting a flag to its value recomputes nothing.
    const int calls = recorder.log.size();
    // B was never muted, so this call changes nothing and the log must keep its length.
    b.setMuted (false);
    EXPECT_EQ (recorder.log.size(), calls);

    // Missing attributes clear the flags.
    juce::XmlElement element ("band");
    // A is still muted here and the element has no attributes at all. Reading it must clear the
    // flag, not leave the old value standing.
    a.fromXml (element, 0, nullptr);
    EXPECT_FALSE (a.isMuted());
    EXPECT_FALSE (a.isSoloed());

    // Leaving the set recomputes it; a dead set is ignored.
    c.setMuteSoloSet (nullptr);
    // C has left and A lost its mute through the empty element, so the two remaining members are
    // both audible, B listed ahead of A.
    EXPECT_EQ (recorder.log.strings.getLast(), "B,A");
}

TEST (MuteSolo, HeldSetDecidesOnceWhenTheOutermostHoldEnds)
{
    AudibleRecorder recorder;

    MuteSoloSet set;
    set.addListener (&recorder);
    Band a ("A"), b ("B"), c ("C");
    // Joins before any hold, so this decision is made at once and is the first entry of the log.
    a.setMuteSoloSet (&set);

    {
        const MuteSoloSet::Hold outer (set);

        {
            // Nested on purpose: the end of this inner hold must not trigger a decision while the
            // outer one is still alive.
            const MuteSoloSet::Hold inner (set);
            b.setMuteSoloSet (&set);
            c.setMuteSoloSet (&set);
            // Three changes are now waiting: two items joined and one was soloed. None of them has
            // reached the log.
            b.setSoloed (true);
        }

        a.setMuteSoloSet (nullptr); // leaving waits as well
        EXPECT_EQ (recorder.log.size(), 1); // a joining, before the hold
        // C still has the audible state it started with, although B's solo will silence it once
        // the set decides.
        EXPECT_TRUE (c.isAudible()); // not decided yet
    }

    // One decision, with every change made while held.
    ASSERT_EQ (recorder.log.size(), 2);
    // The decision sees only the final state: A has left, B and C are members, and B is soloed,
    // which leaves "B". Deciding per change would have logged several entries.
    EXPECT_EQ (recorder.log[1], "B");
    EXPECT_TRUE (b.isAudible());
    EXPECT_FALSE (c.isAudible());

    // A hold in which nothing changed decides nothing.
    {
        const MuteSoloSet::Hold idle (set);
    }

    EXPECT_EQ (recorder.log.size(), 2);
}

TEST (MuteSolo, UndoableMuteChange)
{
    VexoHistory history;
    Band item;
    history.beginNewTransaction ("toggle mute");
    // Built without a value, the change flips the item's present state, so the unmuted band
    // becomes muted.
    history.perform (new UndoAbleMutoSoloChange (&item));
    EXPECT_TRUE (item.isMuted());
    history.undo();
    EXPECT_FALSE (item.isMuted());

    history.redo();
    // After the redo the item is muted, and this call unmutes it behind the history's back. The
    // undo must put back the stored state; if it flipped the current one, the band would end up
    // muted.
    item.setMuted (false); // set back by other means
    history.undo();
    EXPECT_FALSE (item.isMuted());

    // The step is made while the item exists and performed after it has been deleted. It has to
    // notice that and return false instead of reaching for the item.
    auto gone = std::make_unique<Band>();
    UndoAbleMutoSoloChange step (gone.get(), true);
    gone.reset();
    EXPECT_FALSE (step.perform());
}

//==============================================================================
TEST (AudioItem, WritesItsAttributesInOrderAndRoundTrips)
{
    Bands bands;
    bands.band (1)->setMuted (true);

    juce::XmlElement parent ("scene");
    bands.list.addToXml (parent, 0);
    // Tags are the class names in lower case, so BandList is found as "bandlist" and its members
    // as "band".
    auto* listElement = parent.getChildByName ("bandlist");
    ASSERT_NE (listElement, nullptr);
    // Children are written in list order, so the element at 1 belongs to "b", the muted band.
    auto* bandElement = listElement->getChildElement (1);

    juce::StringArray attributes;
    // XmlElement keeps attributes in the order they were set, so joining the names checks the
    // order of writing and not only their presence.
    for (int i = 0; i < bandElement->getNumAttributes(); ++i)
        attributes.add (bandElement->getAttributeName (i));
    EXPECT_EQ (attributes.joinIntoString (","), "type,id,muted,soloed,name");
    EXPECT_EQ (bandElement->getTagName(), "band");
    EXPECT_EQ (bandElement->getStringAttribute ("id"), bands.band (1)->getId().toString());

    // A list that was never prepared and starts empty, so everything compared below has come from
    // the XML.
    BandList restored;
    restored.loadFromParent (parent, 0, nullptr);
    EXPECT_EQ (namesOf (restored.getTypedMembers()), "a,b,c");
    EXPECT_TRUE (restored.getTypedMembers()[1]->isMuted());
    EXPECT_EQ (restored.getTypedMembers()[1]->getId(), bands.band (1)->getId());
    // The mute flag that was read back must also take effect: "b" is a member but not an active
    // one.
    EXPECT_EQ (namesOf (restored.getActiveMembers()), "a,c");
}

TEST (AudioItem, DuplicateIsNamedCopyWithANewIdAndUndoable)
{
    Bands bands;
    // The qualified call runs the base class version directly, past any override further down.
    bands.band (0)->SimpleNamableObject::setName ("Band");

    bands.history.beginNewTransaction ("copy");
    auto* copy = bands.band (0)->duplicate (nullptr, &bands.history);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->getName(), "Band copy");
    EXPECT_NE (copy->getId(), bands.band (0)->getId());
    // The three bands hold places 0 to 2, so a copy put at the end gets 3.
    EXPECT_EQ (copy->getIndex(), 3);
    EXPECT_EQ (copy->getParentList(), &bands.list);
    EXPECT_DOUBLE_EQ (dynamic_cast<Band*> (copy)->preparedRate, 48000.0);

    // Copies of the band and of its copy are numbered, not "Band copy copy".
    auto* second = bands.band (0)->duplicate (nullptr, &bands.history);
    auto* third = copy->duplicate (nullptr, &bands.history);
    ASSERT_NE (second, nullptr);
    ASSERT_NE (third, nullptr);
    // The plain "Band copy" counts as the first, so numbering begins at 2. The third copy is taken
    // from "Band copy" and still continues the same series with 3.
    EXPECT_EQ (second->getName(), "Band copy 2");
    EXPECT_EQ (third->getName(), "Band copy 3");

    // All three copies were made inside the one transaction "copy", so a single undo takes the
    // list from six members back to three.
    bands.history.undo();
    EXPECT_EQ (bands.list.size(), 3);
}

// Runs one sequence of copies, renames, removals and insertions twice and expects the same names
// both times. The second run keeps a CopyNaming alive, which must follow every change to the list
// to give the same answers as reading the names afresh.
TEST (AudioItem, CopiesOfOneGestureAreNamedAsOneByOneWhileItemsComeGoAndAreRenamed)
{
    // The same steps with the list's names read per copy and as one set for the gesture.
    for (const bool oneGesture : { false, true })
    {
        Bands bands;
        std::unique_ptr<AudioItemList::CopyNaming> naming;

        if (oneGesture)
            naming = std::make_unique<AudioItemList::CopyNaming> (bands.list);

        juce::StringArray named;
        // Notes each name as it was given, because some copies are renamed or removed later. A
        // failed copy is noted as "(none)", which makes the comparison at the end fail visibly.
        const auto copyOf = [&] (AudioItem* item)
        {
            auto* copy = item->duplicate (nullptr, nullptr);
            named.add (copy != nullptr ? copy->getName() : "(none)");
            return copy;
        };

        auto* a = bands.band (0);
        auto* first = copyOf (a);                          // a copy
        // Renaming the first copy frees "a copy", and the next copy of "a" must take it again.
        first->setName ("x");
        copyOf (a);                                        // a copy (free again)
        auto* second = copyOf (a);                         // a copy 2
        // Takes number 3 in capitals and on an item that is not a copy. The next copy is "a copy
        // 4", so names are compared without regard to case.
        bands.band (1)->setName ("A COPY 3");
        copyOf (second);                                   // a copy 4
        // Takes ownership before the removal, since removeItem gives the item up without deleting
        // it. With it gone, "a copy 2" is free for the next copy.
        std::unique_ptr<AudioItem> gone (second);
        bands.list.removeItem (second);
        copyOf (a);                                        // a copy 2 (free again)
        // Arrives through moveTo and not through duplicate, yet it occupies number 5, so the next
        // copy of "a" becomes 6.
        auto* outsider = new Band ("a copy 5");
        outsider->moveTo (&bands.list);
        copyOf (first);                                    // x copy
        copyOf (a);                                        // a copy 6
        // Ends the gesture in the second run and does nothing in the first. The last copy is then
        // named from the list itself, and 7 shows that both ways agree on what is taken.
        naming.reset();
        copyOf (a);                                        // a copy 7

        EXPECT_EQ (named.joinIntoString ("|"),
                   "a copy|a copy|a copy 2|a copy 4|a copy 2|x copy|a copy 6|a copy 7") << oneGesture;
    }
}

TEST (AudioItem, TrashRoundTripKeepsParentAndSelection)
{
    Bands bands;
    auto* b = bands.band (1);
    b->selectInParentList (true);
    ASSERT_TRUE (b->isSelected());

    bands.history.beginNewTransaction ("remove");
    // The band changes lists but is not deleted, so the pointer b stays valid through the removal
    // and the undo.
    b->moveToTrash (&bands.history);

    EXPECT_EQ (b->getList(), &bands.history.getTrashList());
    EXPECT_EQ (b->getParentList(), &bands.list); // kept while in the trash
    // Leaving the list released the band exactly once, and its selection went with it.
    EXPECT_EQ (b->releases, 1);
    EXPECT_FALSE (b->isSelected());
    EXPECT_EQ (namesOf (bands.list.getActiveMembers()), "a,c");

    bands.history.undo();
    // The undo puts the band back between "a" and "c" and not at the end, and selects it again.
    EXPECT_EQ (b->getIndex(), 1);
    EXPECT_TRUE (b->isSelected());
    EXPECT_EQ (namesOf (bands.list.getActiveMembers()), "a,b,c");

    // A locked item is not removable.
    bands.band (0)->getLockParameter().setValue (nullptr, {}, true, 1.0);
    bands.history.beginNewTransaction ("clear");
    // Clearing goes through the members and leaves the locked one: "b" and "c" go, "a" stays.
    bands.list.clear (&bands.history);
    EXPECT_EQ (namesOf (bands.list.getTypedMembers()), "a");
}

TEST (AudioItemList, SelectionIsRestoredOnlyForWholeStates)
{
    Bands bands;
    juce::XmlElement element ("bandlist");
    bands.list.toXml (element, 0);
    // The stored selection is a list of places, so the value 1 means "b", the second member.
    element.createNewChildElement ("selecteditems")->createNewChildElement ("item")->setAttribute ("value", 1);

    // Both flag values load all three members; only with 0 is the stored selection applied as
    // well.
    for (int flags : { 0, 7 })
    {
        BandList list;
        list.fromXml (element, flags, nullptr);
        ASSERT_EQ (list.size(), 3);
        EXPECT_EQ (list.getSelection().getNumSelected(), flags == 0 ? 1 : 0);
        EXPECT_EQ (list.getFirstSelected(), flags == 0 ? list.getItem (1) : nullptr);
    }

    // Names place 0 but brings no members. The list stays empty, and the selection must not point
    // at an item that does not exist.
    juce::XmlElement onlySelection ("bandlist");
    onlySelection.createNewChildElement ("selecteditems")->createNewChildElement ("item")->setAttribute ("value", 0);
    BandList empty;
    empty.fromXml (onlySelection, 0, nullptr);
    EXPECT_EQ (empty.size(), 0);
    EXPECT_EQ (empty.getSelection().getNumSelected(), 0);
}

TEST (AudioItemList, ActiveMembersFollowMuteAndVisibilityInListOrder)
{
    Bands bands;
    bands.band (0)->setMuted (true);
    EXPECT_EQ (namesOf (bands.list.getActiveMembers()), "b,c");
    bands.band (0)->setMuted (false);
    EXPECT_EQ (namesOf (bands.list.getActiveMembers()), "a,b,c");

    // A hidden item stays a member but is not active, just like a muted one.
    bands.band (1)->setShownInList (false);
    EXPECT_EQ (namesOf (bands.list.getActiveMembers()), "a,c");
    // The solo leaves only "c": "a" is silenced by it, and "b" is hidden anyway.
    bands.band (2)->setSoloed (true);
    EXPECT_EQ (namesOf (bands.list.getActiveMembers()), "c");

    // A foreign item or a second insertion changes nothing.
    Other other;
    // This item lives on the stack, so the list must refuse it completely; had it taken ownership,
    // it would later delete an object it cannot delete.
    bands.list.insertItem (&other, 0);
    bands.list.insertItem (bands.band (0), 0);
    EXPECT_EQ (namesOf (bands.list.getTypedMembers()), "a,b,c");
    EXPECT_EQ (bands.list.size(), 3);
}

TEST (AudioItemList, ItemMenuBuilderAndHandler)
{
    Bands bands;
    juce::PopupMenu menu;
    bands.list.buildItemMenu (menu, bands.band (1));

    juce::StringArray entries;
    // Separators are skipped, and the entry for the current item is marked with a star.
    for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
    {
        auto& item = i.getItem();
        if (! item.isSeparator)
            entries.add (item.text + "=" + juce::String (item.itemID) + (item.isTicked ? "*" : ""));
    }
    // Members come last to first, each with its place plus 3 as id: "a" at 0 gives 3, "c" at 2
    // gives 5. Ids 1 and 2 are kept for "new" and "none".
    EXPECT_EQ (entries.joinIntoString (" "), "c=5 b=4* a=3 none=2 new=1");

    // Takes the offset off again: result 3 means place 0, which is "a".
    EXPECT_EQ (bands.list.handleItemMenuResult (3, nullptr), bands.band (0));
    EXPECT_EQ (bands.list.handleItemMenuResult (2, bands.band (0)), nullptr);
    // A popup menu returns 0 when it is dismissed, so the item passed in as current is returned
    // unchanged.
    EXPECT_EQ (bands.list.handleItemMenuResult (0, bands.band (2)), bands.band (2));

    auto* made = bands.list.handleItemMenuResult (1, nullptr);
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getIndex(), 3);
    // The new band is in the list, but no step for it was recorded in the history.
    EXPECT_FALSE (bands.history.canUndo());

    BandList empty;
    juce::PopupMenu emptyMenu;
    empty.buildItemMenu (emptyMenu, nullptr);
    int count = 0;
    for (juce::PopupMenu::MenuItemIterator i (emptyMenu); i.next();)
        count += i.getItem().isSeparator ? 0 : 1;
    // With no members only "none" and "new" are left.
    EXPECT_EQ (count, 2);
}

//==============================================================================
TEST (Preset, IsSameXmlTable)
{
    struct Case { const char* a; const char* b; bool same; };
    // Plain decimals are compared as numbers with a small tolerance: at 1000 a difference of
    // 0.0000000004 passes and 0.000000001 does not. Exponent notation is not treated as a number,
    // so "1e-3" and "0.001" differ as text. Other text must match exactly, including its case.
    const Case cases[] = {
        { "0.5", "0.5", true },
        { "0.5", "0.5000000001", true },
        { "0.5", "0.501", false },
        { "1e-3", "0.001", false },
        { "1000", "1000.000000001", false },
        { "1000", "1000.0000000004", true },
        { "1000000000000", "1000000000000", true },
        { "2000000000000", "1000000000000", false },
        { "-9300000000.5", "-9300000000.5", true },
        { "abc", "abc", true },
        { "abc", "ABC", false },
    };

    for (auto& c : cases)
    {
        juce::XmlElement a ("x"), b ("y"); // tags do not matter
        a.setAttribute ("v", c.a);
        b.setAttribute ("v", c.b);
        EXPECT_EQ (Preset::isSameXml (a, b), c.same) << c.a << " vs " << c.b;
    }

    // Ids never make two states differ, at any depth; the top-level name neither.
    juce::XmlElement a ("state"), b ("state");
    // The ids differ inside a child and the refids at the top, so both attributes and both depths
    // are covered by one comparison.
    a.createNewChildElement ("band")->setAttribute ("id", "1");
    b.createNewChildElement ("band")->setAttribute ("id", "2");
    a.setAttribute ("refid", "x");
    b.setAttribute ("refid", "y");
    EXPECT_TRUE (Preset::isSameXml (a, b));

    Preset pa (a), pb (b);
    pa.setName ("one");
    pb.setName ("two");
    EXPECT_TRUE (pa.isSameAs (pb));
    // Unlike "name", "presetName" is part of the compared state, so the two now differ.
    pa.setAttribute ("presetName", "one");
    pb.setAttribute ("presetName", "two");
    EXPECT_TRUE (pa.isDifferentFrom (pb));

    // The name is left out at the top only, whichever side has it; below, it is state.
    Preset named (a), unnamed (a);
    named.setName ("one");
    unnamed.removeAttribute ("name");
    EXPECT_TRUE (named.isSameAs (unnamed));
    EXPECT_TRUE (unnamed.isSameAs (named));
    Preset inner (named);
    // The same attribute one level down, on the "band" child, does make a difference.
    inner.getChildElement (0)->setAttribute ("name", "inner");
    EXPECT_TRUE (named.isDifferentFrom (inner));
    EXPECT_TRUE (inner.isDifferentFrom (named));

    // An additional child is enough to make two states differ, even one without attributes.
    b.createNewChildElement ("extra");
    EXPECT_FALSE (Preset::isSameXml (a, b));

    // An empty "modulations" element (older files write one in every parameter) says
    // what its absence says; one holding a connection does not.
    juce::XmlElement older ("parameter"), newer ("parameter");
    older.createNewChildElement ("modulations");
    EXPECT_TRUE (Preset::isSameXml (older, newer));
    EXPECT_TRUE (Preset::isSameXml (newer, older));
    // The same element now has content, so it can no longer be treated as absent.
    older.getChildByName ("modulations")->createNewChildElement ("modulationconnection");
    EXPECT_FALSE (Preset::isSameXml (older, newer));
}

TEST (Preset, FilesNamesAndCopies)
{
    // Holds both kinds of name, to show that getName prefers "presetName" to "name".
    auto file = writePreset ("bright.xml", "<preset type=\"Orbalinde\" presetName=\"Bright\" name=\"x\"/>");
    Preset preset (file);
    EXPECT_TRUE (preset.isValid());
    EXPECT_EQ (preset.getType(), "Orbalinde");
    EXPECT_EQ (preset.getName(), "Bright");
    EXPECT_EQ (preset.getFile(), file);

    // A copy keeps the name, but neither the file it was read from nor the type.
    Preset copy (preset);
    EXPECT_EQ (copy.getFile(), juce::File());
    EXPECT_EQ (copy.getType(), "");
    EXPECT_EQ (copy.getName(), "Bright");

    // Text that is not XML and a file that does not exist both give an invalid preset that can
    // still be asked for its name.
    Preset broken (writePreset ("broken.xml", "garbage <<"));
    EXPECT_FALSE (broken.isValid());
    Preset missing (juce::File ("/nonexistent/orbalinde.xml"));
    EXPECT_FALSE (missing.isValid());
    EXPECT_EQ (missing.getName(), "");

    Preset made ("Orbalinde", 2.2);
    EXPECT_EQ (made.getTagName(), "preset");
    EXPECT_EQ (made.getType(), "Orbalinde");
    EXPECT_NEAR (made.getDoubleAttribute ("version"), 2.2, 1e-12);
}

TEST (AudioItem, PresetsApplyNameAndId)
{
    Band source ("Source"), target ("Target");
    // The caller owns the preset that createPreset returns.
    std::unique_ptr<Preset> preset (source.createPreset (nullptr, 0));
    EXPECT_EQ (preset->getTagName(), "band");

    target.presetChanged (nullptr, preset.get(), nullptr, 1);
    EXPECT_EQ (target.getName(), "Source");
    // Applying the preset also takes over the id, so source and target have the same one
    // afterwards.
    EXPECT_EQ (target.getId(), source.getId());
}

//==============================================================================
TEST (AudioItemDrops, ReplacingFromAPresetKeepsThePlaceAndUndoes)
{
    Warnings warnings;
    Bands bands;
    // One shared object serves every drag, so each stage asks for it cleared and then adds its own
    // item.
    auto* drag = BigShotTreeItemDragAndDropComponent::getClearedInstance();
    drag->setHistory (&bands.history);

    // A file that does not parse is refused and changes nothing.
    SimpleTaggedItem bad (writePreset ("bad.xml", "garbage").getFullPathName(), "band", "band");
    drag->addDraggedObject (&bad);
    // The match goes by the tags given to the dragged item and not by the file's content, so even
    // an unreadable file is accepted up to this point. It is refused when it is read.
    ASSERT_TRUE (bands.band (1)->matchesPreset (drag));
    bands.band (1)->replaceFromPreset (0, 0, drag);
    EXPECT_EQ (namesOf (bands.list.getTypedMembers()), "a,b,c");
    EXPECT_EQ (warnings.seen.size(), 1);
    EXPECT_FALSE (bands.history.canUndo());

    // A preset of another kind is refused too.
    drag = BigShotTreeItemDragAndDropComponent::getClearedInstance();
    SimpleTaggedItem foreign (writePreset ("foreign.xml", "<lfo type=\"lfo\"/>").getFullPathName(), "band", "band");
    drag->addDraggedObject (&foreign);
    // The item is tagged "band" but the file's root is "lfo", so the refusal comes from the
    // content and brings the second warning.
    bands.band (1)->replaceFromPreset (0, 0, drag);
    EXPECT_EQ (warnings.seen.size(), 2);

    drag = BigShotTreeItemDragAndDropComponent::getClearedInstance();
    SimpleTaggedItem good (writePreset ("good.xml", "<band type=\"band\" name=\"loaded\" muted=\"0\" soloed=\"0\"/>").getFullPathName(),
                           "band", "band");
    drag->addDraggedObject (&good);
    // The history set at the start is still in use although the drag object was cleared twice
    // since; the undo below depends on that.
    bands.band (1)->replaceFromPreset (0, 0, drag);
    EXPECT_EQ (namesOf (bands.list.getTypedMembers()), "a,loaded,c");

    bands.history.undo();
    EXPECT_EQ (namesOf (bands.list.getTypedMembers()), "a,b,c");

    // Without a history the replacement is applied directly.
    drag->setHistory (nullptr);
    // The drag still carries the good preset, which can be applied more than once.
    bands.band (2)->replaceFromPreset (0, 0, drag);
    EXPECT_EQ (namesOf (bands.list.getTypedMembers()), "a,b,loaded");
    // The dragged items are locals of this test while the drag object outlives it, so it is
    // emptied before they go.
    drag->clear();
}

TEST (AudioItemDrops, ListsMoveCopyOrLoadWithOrWithoutHistory)
{
    Warnings warnings;
    Bands from, to;
    // Renamed so that the "a" dropped from the other list can be told from this list's own first
    // band.
    to.list.getTypedMembers()[0]->SimpleNamableObject::setName ("x");

    auto* drag = BigShotTreeItemDragAndDropComponent::getClearedInstance();
    drag->addDraggedObject (from.band (0));
    // Set explicitly, because the shared object may still hold the history of an earlier drag.
    drag->setHistory (nullptr);
    drag->setDragModifiers ({});
    ASSERT_TRUE (to.list.isInterestedInDrop (drag));

    to.list.dropDraggedObjects (0, 0, drag); // no history: moved directly
    EXPECT_EQ (namesOf (from.list.getTypedMembers()), "b,c");
    EXPECT_EQ (namesOf (to.list.getTypedMembers()), "x,b,c,a");

    drag = BigShotTreeItemDragAndDropComponent::getClearedInstance();
    drag->addDraggedObject (from.band (0));
    drag->setHistory (&to.history);
    // The drop reads the current modifiers, which are global to the process. They are put back
    // straight after the drop so that later code does not see a held alt key.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    to.list.dropDraggedObjects (0, 0, drag); // alt: copy
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    EXPECT_EQ (namesOf (to.list.getTypedMembers()), "x,b,c,a,b copy");
    EXPECT_EQ (to.history.getUndoDescription(), "copy");
    // Only the copy is taken back. The earlier move had no history, so "a" stays and four members
    // are left.
    to.history.undo();
    EXPECT_EQ (to.list.size(), 4);

    // Presets of the list's kind are loaded as new members; bad files are refused.
    drag = BigShotTreeItemDragAndDropComponent::getClearedInstance();
    SimpleTaggedItem good (writePreset ("listgood.xml", "<band type=\"band\" name=\"fromfile\"/>").getFullPathName(), "band", "band");
    SimpleTaggedItem bad (writePreset ("listbad.xml", "not xml").getFullPathName(), "band", "band");
    // The bad file goes first, to show that a refusal does not stop the items after it from being
    // loaded.
    drag->addDraggedObject (&bad);
    drag->addDraggedObject (&good);
    EXPECT_TRUE (from.list.isInterestedInDrop (drag));
    from.list.dropDraggedObjects (0, 0, drag);
    EXPECT_EQ (namesOf (from.list.getTypedMembers()), "b,c,fromfile");
    EXPECT_EQ (warnings.seen.size(), 1);
    drag->clear();
}

//==============================================================================
TEST (ListViews, AggregateReadsTheLastListFirstAndFollowsChanges)
{
    BandList a, b;
    (new Band ("a1"))->moveTo (&a);
    (new Band ("a2"))->moveTo (&a);
    (new Band ("b1"))->moveTo (&b);

    AggregatedOwnedListReader aggregate;
    aggregate.addList (&a);
    aggregate.addList (&b);
    aggregate.addList (&a); // kept once
    EXPECT_EQ (aggregate.getNumReaders(), 2);
    EXPECT_EQ (aggregate.size(), 3);
    // Lists are read from the last one added to the first, while the items inside each keep their
    // own order.
    EXPECT_EQ (namesOf (aggregate.getItems()), "b1,a1,a2");
    EXPECT_EQ (aggregate.getItem (3), nullptr);

    auto* added = new Band ("a3");
    added->moveTo (&a);
    // An item added to one of the lists becomes the only selected item of the whole view.
    EXPECT_TRUE (aggregate.getSelection().isSelected (added));
    EXPECT_EQ (aggregate.getSelection().getNumSelected(), 1);

    // The list gives the item up without deleting it, and the view drops it from its selection
    // while it still exists. Deleting it is left to the test.
    a.removeItem (added);
    EXPECT_EQ (aggregate.getSelection().getNumSelected(), 0);
    delete added;

    aggregate.removeAllReaders();
    EXPECT_EQ (aggregate.size(), 0);
}

TEST (ListViews, WrapperAndTextFilter)
{
    // A band that also offers an identity text, which is what the filter searches.
    struct Reference : public Band, public IdentityTextSource
    {
        explicit Reference (juce::String identity) : text (std::move (identity)) {}
        juce::String getIdentity() override { return text; }
        juce::String text;
    };

    Reference ref ("Kick Drum EQ"), other ("Vocal");
    Band plain;
    TextEditorListItemFilter filter;
    // Without a search text any item with an identity passes; the plain band has none and is left
    // out even then.
    EXPECT_TRUE (filter.matches (&ref));
    EXPECT_FALSE (filter.matches (&plain));

    juce::TextEditor editor;
    // The false keeps the editor from announcing the change, so the filter is called directly and
    // exactly once.
    editor.setText ("drum", false);
    filter.textEditorTextChanged (editor);
    // "drum" is found inside "Kick Drum EQ", so the search ignores case and accepts any part of
    // the text.
    EXPECT_TRUE (filter.matches (&ref));
    EXPECT_FALSE (filter.matches (&other));

    BandList owner;
    (new Band ("x"))->moveTo (&owner);
    // The wrapper has its own choice of items but shares the selection object of the list it
    // wraps, so selecting in one shows in the other.
    ListReadInterfaceArrayWrapper wrapper (&owner);
    wrapper.setItems ({ owner.getItem (0) });
    EXPECT_EQ (wrapper.size(), 1);
    EXPECT_EQ (&wrapper.getSelection(), &owner.getSelection());
    EXPECT_EQ (wrapper.indexOf (&plain), -1);
}

//==============================================================================
TEST (ColourAndDependency, ColourChangesAndDependencyChains)
{
    struct Follower : ColorListener
    {
        void colourChanged (const juce::Colour& c) override { seen.add (c); }
        juce::Array<juce::Colour> seen;
    } follower;

    SimpleColorableObject object, taker;
    // The second listener is itself a colourable object, which takes over the colour it is told
    // about.
    object.addColourListener (&follower);
    object.addColourListener (&taker);
    object.setColour (juce::Colours::red);
    // The same colour again is not a change, so the follower has still seen only one.
    object.setColour (juce::Colours::red);
    EXPECT_EQ (follower.seen.size(), 1);
    EXPECT_EQ (taker.getColour(), juce::Colours::red);

    struct Node : DependecyNode
    {
        juce::Array<Dependency*> getDependencies() override { return deps; }
        juce::Array<Dependency*> deps;
    } a, b, c, d, lonely;

    // Builds the chain a, b, c, d, with each node naming only its direct dependency. That a
    // depends on d can only be found by walking on.
    a.deps.add (&b);
    b.deps.add (&c);
    c.deps.add (&d);
    EXPECT_TRUE (a.dependsOn (&d));
    EXPECT_FALSE (a.dependsOn (&lonely));

    d.deps.add (&a); // a cycle ends the walk instead of recursing forever
    EXPECT_FALSE (a.dependsOn (&lonely));
    // Inside the cycle the answer is still right: d leads to a, then b, then c.
    EXPECT_TRUE (d.dependsOn (&c));
}

} // namespace audio_item_test
