/*
 * Exercises the lists that own LFOs, envelopes and followers, from making a source through menus,
 * XML, drag and drop and playback to the editor components. Most tests build a fresh set of lists,
 * change it through its public calls and compare names joined in list order, so a wrong order
 * fails as clearly as a wrong entry. The current modifier keys and the registered component makers
 * are process-wide, so a test that sets them puts them back before it ends. Sources handed out by
 * a list are used through plain pointers while the list is alive.
 */
#include "SourceTestSupport.h"

#include "core/VexoHistory.h"
#include "curves/VeloMap.h"

#include <algorithm>

namespace curve_source_lists_test
{

using namespace curvetest;

namespace
{
// Reads through the common base class, so one helper serves lists of different kinds; the result
// is in index order, which the joined strings in the tests depend on.
juce::StringArray namesOf (OwnedModulationSourceList& list)
{
    juce::StringArray names;

    for (int i = 0; i < list.getNumSources(); ++i)
        names.add (list.getSource (i)->getName());

    return names;
}

/** Drops the source on the list as a drag with the history would, with or without
    alt held. */
void drop (OwnedModulationSourceList& list, ModulationSource& source, VexoHistory& history, bool alt)
{
    // The drag receives the addresses of the caller's source and history, hence the clear() as
    // soon as the drop is over.
    auto* drag = BigShotTreeItemDragAndDropComponent::getClearedInstance();
    drag->addDraggedObject (&source);
    drag->setHistory (&history);
    drag->setDragModifiers ({});

    // JUCE keeps the current modifiers in a static, so the old value is saved here and put back
    // below; otherwise a simulated alt would leak into later tests.
    const auto previous = juce::ModifierKeys::currentModifiers;
    juce::ModifierKeys::currentModifiers = alt ? juce::ModifierKeys (juce::ModifierKeys::altModifier) : juce::ModifierKeys();

    // The list is asked first, as a drag on screen would ask it. A refused source therefore leaves
    // both lists as they were, which the test of the other kinds relies on.
    if (list.isInterestedInDrop (drag))
        list.dropDraggedObjects (0, 0, drag);

    juce::ModifierKeys::currentModifiers = previous;
    drag->clear();
}
} // namespace

// Runs the same checks on the three lists through their base class, then tries to put an LFO among
// the envelopes.
TEST (CurveSourceLists, EachListNamesItsKindAndMakesOnlyThat)
{
    CurveModulationSources all;

    struct Case
    {
        // A reference into the set of lists above, so the source added in the loop is still there
        // for the checks after it.
        OwnedModulationSourceList& list;
        const char *name, *kind, *icon, *tag, *newSourceName;
    };

    // The strings follow the order of the fields: list name, kind, icon, XML tag and the name of a
    // new source. The followers show why they are separate: name and kind are "input" while the
    // icon is "envelopefollower".
    const Case cases[] = {
        { all.lfos, "lfos", "lfo", "lfo", "lfolist", "LFO" },
        { all.envelopes, "envelopes", "envelope", "envelope", "envelopelist", "EG" },
        { all.followers, "input", "input", "envelopefollower", "envelopefollowermodulationsourcelist", "follower" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.list.getNumSources(), 0);
        EXPECT_EQ (c.list.getName(), c.name);
        EXPECT_EQ (c.list.getSourceTypeName(), c.kind);
        EXPECT_EQ (c.list.getIconName(), c.icon);
        EXPECT_EQ (c.list.getXmlTagName(), c.tag);

        auto* made = c.list.addNewSource (nullptr);
        // A null result ends the test here, before the pointer is used.
        ASSERT_NE (made, nullptr) << c.name;
        EXPECT_EQ (made->getName(), c.newSourceName);
        EXPECT_EQ (c.list.getNumSources(), 1);
    }

    ASSERT_NE (all.envelopes.getTypedSource (0), nullptr);
    // A new envelope starts with a shape that is heard, not a single flat node.
    EXPECT_GT (all.envelopes.getTypedSource (0)->getNumNodes(), 1);

    // A source of another kind is never listed.
    LFO stray;
    // The stray lives on the stack and is destroyed before the lists, so a list that kept it would
    // be left with a dangling pointer. The count stays at the one envelope made in the loop.
    all.envelopes.insertItem (&stray, -1);
    EXPECT_EQ (all.envelopes.getNumSources(), 1);
}

TEST (CurveSourceLists, TheModulationMenuOffersEachKindByItsOwnName)
{
    CurveModulationSources all;
    // Declared before the target that is given its address, so it outlives the target.
    ModulationList connections;
    SimpleParameter target { "target", 0.0, 1.0, 0.5 };
    target.setModulationList (&connections);

    // The casts to the base class are needed because a braced list must have a single element
    // type. The order given here is the order expected in the menu.
    for (auto* list : { (OwnedModulationSourceList*) &all.lfos, (OwnedModulationSourceList*) &all.envelopes, (OwnedModulationSourceList*) &all.followers })
        target.addFactory (list);

    juce::PopupMenu menu;
    target.addModulationMenu (menu, 0);
    juce::StringArray texts;

    // Entries with an id below 1000 are left out of the comparison, so the joined text holds just
    // the offered kinds.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID >= 1000)
            texts.add (it.getItem().text);

    EXPECT_EQ (texts.joinIntoString (","), "lfo,envelope,input");
}

// Saves two LFOs, two envelopes and a follower, plants elements of the wrong kind in the saved
// lists and loads the result into a fresh set.
TEST (CurveSourceLists, XmlInListOrderSkippingOtherKinds)
{
    CurveModulationSources saved;
    // Naming the class in the call picks that class's setName and bypasses virtual dispatch.
    saved.lfos.addNewSource (nullptr)->SimpleNamableObject::setName ("one");
    saved.lfos.addNewSource (nullptr)->SimpleNamableObject::setName ("two");
    saved.envelopes.addNewSource (nullptr)->SimpleNamableObject::setName ("e1");
    saved.envelopes.addNewSource (nullptr)->SimpleNamableObject::setName ("e2");
    saved.followers.addNewSource (nullptr);

    juce::XmlElement parent ("sources");
    saved.addToXml (parent, 0);

    juce::StringArray tags;

    for (auto* child : parent.getChildIterator())
        tags.add (child->getTagName());

    // There is one element per list and not one per source: five sources were saved, but the
    // parent has three children.
    EXPECT_EQ (tags.joinIntoString (","), "lfolist,envelopelist,envelopefollowermodulationsourcelist");

    // Strays of other kinds inside the lists create nothing.
    parent.getChildByName ("lfolist")->createNewChildElement ("envelopefollowermodulationsource");
    // Each list element now has three children of which two are its own kind. A loader that went
    // by the tag alone would make a third source.
    parent.getChildByName ("envelopelist")->createNewChildElement ("lfo");

    CurveModulationSources restored;
    restored.loadFromParent (parent, 0, nullptr);

    // The strays were appended last, so an accepted one would show up as a third name at the end.
    EXPECT_EQ (namesOf (restored.lfos).joinIntoString (","), "one,two");
    EXPECT_EQ (namesOf (restored.envelopes).joinIntoString (","), "e1,e2");
    EXPECT_EQ (restored.followers.getNumSources(), 1);

    // Sources are paired by index, so this fails if either the order or an id is lost on the way
    // through the XML.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (restored.lfos.getSource (i)->getId(), saved.lfos.getSource (i)->getId());
        EXPECT_EQ (restored.envelopes.getSource (i)->getId(), saved.envelopes.getSource (i)->getId());
    }
}

// Takes one envelope through a copy, an undo and a move, then offers an LFO to the envelope list
// both ways.
TEST (CurveSourceLists, DropsMoveOrCopyInOneStepAndRefuseOtherKinds)
{
    VexoHistory history;
    EnvelopeList from, to;
    LFOList lfos;
    auto* env = from.addNewSource (nullptr);
    auto* lfo = lfos.addNewSource (nullptr);

    // With alt the original stays in its list and a second envelope named "EG copy" appears in the
    // target.
    drop (to, *env, history, true);
    EXPECT_EQ (namesOf (to).joinIntoString (","), "EG copy");
    EXPECT_EQ (from.getNumSources(), 1);
    EXPECT_EQ (history.getUndoDescription(), "copy");
    // A single undo has to empty the target again, which shows that the copy is one step in the
    // history.
    history.undo();
    EXPECT_EQ (to.getNumSources(), 0);

    // Without alt the envelope changes lists: the counts go from 1 and 0 to 0 and 1.
    drop (to, *env, history, false);
    EXPECT_EQ (to.getNumSources(), 1);
    EXPECT_EQ (from.getNumSources(), 0);
    EXPECT_EQ (history.getUndoDescription(), "move");

    // An LFO would be saved where it could never be read back: refused.
    drop (to, *lfo, history, false);
    // Alt makes no difference to a refusal. The target keeps its one envelope and the LFO stays
    // where it was.
    drop (to, *lfo, history, true);
    EXPECT_EQ (to.getNumSources(), 1);
    EXPECT_EQ (lfos.getNumSources(), 1);
}

// Fills the lists in the reverse of the expected order, so the result can't come from the order in
// which the sources were made.
TEST (CurveSourceLists, TheAggregateOffersLfosThenEnvelopesButNoFollowers)
{
    CurveModulationSources all;
    all.followers.addNewSource (nullptr);

    for (auto name : { "e1", "e2", "e3" })
        all.envelopes.addNewSource (nullptr)->SimpleNamableObject::setName (name);

    for (auto name : { "l1", "l2" })
        all.lfos.addNewSource (nullptr)->SimpleNamableObject::setName (name);

    // Two LFOs and three envelopes make 5; the follower would make it 6 if it were counted.
    ASSERT_EQ (all.getNumSources(), 5);
    juce::StringArray names;

    for (auto* s : all.getSources())
        names.add (s->getName());

    EXPECT_EQ (names.joinIntoString (","), "l1,l2,e1,e2,e3");
    // Index 5 is one past the last source. It gives null and not the follower, and a negative
    // index gives null as well.
    EXPECT_EQ (all.getSource (5), nullptr);
    EXPECT_EQ (all.getSource (-1), nullptr);

    // Preparing reaches the followers too, although the aggregate doesn't offer them as sources.
    all.prepareToPlay (48000.0, 128);
    // LFOs and followers are checked on different members because an LFO is read from polyBuffer
    // and a follower from buffer.
    EXPECT_EQ (all.lfos.getSource (0)->polyBuffer.size, 128);
    EXPECT_EQ (all.followers.getSource (0)->buffer.size, 128);
    // The control step is one millisecond: 48000 / 1000 = 48 samples.
    EXPECT_EQ (dynamic_cast<FlexibleEnvelope*> (all.envelopes.getSource (2))->getControlStep(), 48);
}

// Makes one envelope before the list is given its modulation list and one after, and expects the
// same answers from both.
TEST (CurveSourceLists, EnvelopeSegmentsSeeTheListsSourcesButNotTheirOwnEnvelope)
{
    ModulationList connections;
    ModulationInfo product;
    product.setModulationList (&connections);

    EnvelopeList envelopes;
    LFOList lfos;
    auto* early = dynamic_cast<FlexibleEnvelope*> (envelopes.addNewSource (nullptr));
    envelopes.setFrom (product); // reaches envelopes made before
    auto* late = dynamic_cast<FlexibleEnvelope*> (envelopes.addNewSource (nullptr));
    auto* lfo = lfos.addNewSource (nullptr);

    for (auto* env : { early, late })
    {
        ASSERT_NE (env, nullptr);
        auto& time = env->getSegment (0)->getTimeParameter();
        EXPECT_EQ (time.getModulationList(), &connections);
        // An envelope is no valid source for the time of its own segment, so it gets no list,
        // while the LFO gets the shared one.
        EXPECT_EQ (time.getListFor (env), nullptr);
        EXPECT_EQ (time.getListFor (lfo), &connections);
    }

    // A connection to a segment parameter is the envelope's own modulation.
    auto& vol = late->getSegment (0)->getVolParameter();
    auto* c = vol.connectSource (lfo, 0, nullptr);
    ASSERT_NE (c, nullptr);
    EXPECT_TRUE (late->getInternalConnections().contains (c));
}

// Checks the components without makers, then with makers that return plain named components, so a
// name tells which maker was called.
TEST (CurveSourceLists, EditorsAndRowsComeFromTheRegisteredMakers)
{
    FlexibleEnvelope env;
    LFO lfo;
    EnvelopeFollowerModulationSource follower;
    // With no maker set both calls answer null, so these checks have to come before the makers are
    // registered below.
    EXPECT_EQ (env.createEditor(), nullptr);
    EXPECT_EQ (env.refreshComponentForRow (0, false, nullptr), nullptr);

    // The inner lambda takes its argument as auto&, so the same helper fits makers for envelopes,
    // LFOs, followers and segments.
    const auto named = [] (const char* name) { return [name] (auto&) { return new juce::Component (name); }; };
    SourceEditorHooks<FlexibleEnvelope>::editor().set (named ("envelope editor"));
    SourceEditorHooks<LFO>::row().set (named ("lfo row"));
    SourceEditorHooks<EnvelopeFollowerModulationSource>::row().set (named ("follower row"));
    FlexibleEnvelope::segmentRowMaker().set (named ("segment row"));

    // Everything is created while the makers are set. A fresh envelope has one segment, so row 0
    // gets a component and row 5 gets null in spite of the maker.
    std::unique_ptr<juce::Component> editor (env.createEditor()), lfoRow (lfo.createComponent()),
        followerRow (follower.createComponent()), segmentRow (env.refreshComponentForRow (0, false, nullptr)),
        noSegment (env.refreshComponentForRow (5, false, nullptr));

    // The makers are emptied before the first assertion, because a failing ASSERT returns at once
    // and would leave them set for other tests.
    SourceEditorHooks<FlexibleEnvelope>::editor().set ({});
    SourceEditorHooks<LFO>::row().set ({});
    SourceEditorHooks<EnvelopeFollowerModulationSource>::row().set ({});
    FlexibleEnvelope::segmentRowMaker().set ({});

    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getName(), "envelope editor");
    EXPECT_EQ (lfoRow->getName(), "lfo row");
    EXPECT_EQ (followerRow->getName(), "follower row");
    EXPECT_EQ (segmentRow->getName(), "segment row");
    EXPECT_EQ (noSegment, nullptr);
}

//==============================================================================
// A new envelope is heard at once: a voice rises, holds a level while held and falls
// to nothing on release. One read from a state keeps the nodes it was saved with.
TEST (CurveSourceLists, ANewEnvelopeIsHeardWhileHeldAndFallsSilentOnRelease)
{
    EnvelopeList list;
    auto* env = dynamic_cast<FlexibleEnvelope*> (list.addNewSource (nullptr));
    ASSERT_NE (env, nullptr);
    env->prepareToPlay (48000.0, 512);
    // The wiring has to stay alive while the voice renders, as a voice without a connection writes
    // nothing into the buffer.
    Wiring wiring (*env);
    std::unique_ptr<ModulationSourceRenderer> voice (env->createRenderer());

    voice->startVoice();
    // 96000 samples are two seconds at 48 kHz. The peak is looked for in the first half second,
    // and the held level is compared between sample 60000 and the end.
    const auto held = renderBlocks (*voice, env->polyBuffer, 96000, 512);
    EXPECT_GT (*std::max_element (held.begin(), held.begin() + 24000), 0.9) << "rises to full level";
    EXPECT_GT (held.back(), 0.3) << "holds a level while the note is held";
    EXPECT_NEAR (held.back(), held[60000], 1.0e-6) << "and that level stays";

    voice->releaseVoice();
    // One second is rendered after the release, in which the voice must reach zero and report that
    // it has finished.
    const auto released = renderBlocks (*voice, env->polyBuffer, 48000, 512);
    EXPECT_NEAR (released.front(), held.back(), 0.02) << "no jump at the release";
    EXPECT_NEAR (released.back(), 0.0, 1.0e-6);
    EXPECT_TRUE (voice->isFinished());

    // Read back from XML: the same nodes, no starting shape drawn over them.
    FlexibleEnvelope drawn;
    juce::XmlElement parent ("state");
    drawn.setOwned (true);
    drawn.addToXml (parent, 0);
    auto* read = dynamic_cast<FlexibleEnvelope*> (list.createSourceFromXml (*parent.getFirstChildElement(), nullptr));
    ASSERT_NE (read, nullptr);
    // A fresh envelope that no list has made has one node. More than one here would mean that the
    // list had applied its starting shape to a source read from XML.
    EXPECT_EQ (read->getNumNodes(), 1);
}

// The preset bars of the envelopes and of the maps name their kind in words.
TEST (CurveSourceLists, PresetBarsNameTheirKindInWords)
{
    FlexibleEnvelope env;
    VeloMap map ("velocity", 128, 1.0);
    // No preset has been chosen in either object, so the text shown is the prompt with the word
    // for its kind.
    EXPECT_EQ (env.getPresetList().getDisplayName(), "(select envelope preset)");
    EXPECT_EQ (map.getPresets().getDisplayName(), "(select map preset)");
}

} // namespace curve_source_lists_test
