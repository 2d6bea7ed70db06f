/*
 * Follows references, the list entries through which one instance shows another, as they resolve
 * by id and group, pass on colour and name, are selected, purged, copied and stored. The last
 * tests cover mix presets, which gather one entry per reference and apply the stored states back
 * to the instances. New instances and group changes reach the lists through the registry's pending
 * messages, so settle() comes before a list is read for them. Selections have messages of their
 * own, delivered by dispatching on the selection or by updating the band view directly.
 */
#include "core/UserMessage.h"
#include "core/VexoHistory.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"
#include "plugin/Product.h"

#include <gtest/gtest.h>

namespace eq_scenes_reference_test
{

namespace
{

void settle()
{
    // Takes the place of the message loop: until these messages are delivered, a new instance is
    // missing from the lists of the others.
    if (auto* registry = EQInstanceList::getInstanceWithoutCreating())
        registry->dispatchPendingMessages();
}

// Listens for as long as it lives. The broadcaster must outlive it, because the destructor still
// calls into it.
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    // Delivers pending messages at once and returns the running total, not the number since the
    // last call. Several changes before one flush arrive as a single callback, so compare with an
    // earlier count instead of expecting one per change.
    int flush()
    {
        broadcaster.dispatchPendingMessages();
        return count;
    }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

// Joins the parameter names of the channels that are on, in channel order: left pre and mid post
// give "enabledleftpre,enabledmidpost".
juce::String onChannels (EQScenesInstanceReference& reference)
{
    juce::StringArray on;

    for (auto* channel : reference.getChannels())
        if (channel->isOn())
            on.add (channel->getEnabled().getName());

    return on.joinIntoString (",");
}

/** Two instances a ("EQ") and b ("EQ1") of group 1, their lists rebuilt. */
struct Pair
{
    // Both members exist by the time the body runs, so this one call puts each instance into the
    // other's list.
    Pair() { settle(); }

    // Gives null if the target is not listed. A reference found here may still fail to resolve, as
    // after a group change.
    EQScenesInstanceReference* ref (EQScenes& holder, EQScenes& target) { return holder.getChildren().findReferenceById (target.getId()); }
    /** The first band's frequency, normalised. */
    static double firstBand (EQScenes& eq) { return eq.getScene().getBandList().getTypedMembers().getFirst()->frequency.getValue(); }
    // Needs a scene with at least one band, since getFirst() on an empty array gives null.
    static void setFirstBand (EQScenes& eq, double v) { eq.getScene().getBandList().getTypedMembers().getFirst()->frequency.setValue (nullptr, {}, true, v); }

    EQScenes a, b;
    // Declared last and therefore destroyed first, while the instances whose references may sit in
    // its trash list still exist.
    VexoHistory history;
};

} // namespace

//==============================================================================
TEST (EQScenesInstanceReference, ANewReferenceShowsPostMidOnlyAndResolvesToItsOwner)
{
    EQScenes owner;
    owner.getReferenceGroup().setValue (nullptr, {}, true, 7.0);
    // The cast picks the constructor that takes its id from an object. The one further down takes
    // a bare Uuid.
    EQScenesInstanceReference own (static_cast<IdObject*> (&owner), &owner);

    EXPECT_EQ (own.getChannels().size(), 8);
    EXPECT_EQ (onChannels (own), "enabledmidpost");
    // The second argument chooses post over pre: (2, true) is mid post, while (0, false) in the
    // next test is left pre.
    EXPECT_EQ (own.getChannel (2, true)->getEnabled().getIconName(), "c_mid");
    EXPECT_EQ (own.getAnalyserMode(), 1);
    EXPECT_EQ (own.getCurveMode(), 1);
    EXPECT_EQ (own.findReferencedScenes(), &owner);
    EXPECT_TRUE (own.isOwnInstance());
    EXPECT_EQ (own.getInstanceName(), owner.getName());
    EXPECT_EQ (own.getColour(), owner.getColour());

    // A mode set to the value it has is still announced.
    ChangeCounter counter (own);
    // Clears whatever the construction left pending, so that the count taken next is a true
    // baseline for the repeated mode.
    counter.flush();
    const int before = counter.count;
    own.setAnalyserMode (1);
    EXPECT_GT (counter.flush(), before);

    // An id that no instance carries never resolves.
    EQScenesInstanceReference stranger (juce::Uuid(), &owner);
    EXPECT_EQ (stranger.findReferencedScenes(), nullptr);
    EXPECT_FALSE (stranger.isOwnInstance());
    EXPECT_EQ (stranger.getColour(), juce::Colour());
    // The caller owns the returned element, so the wrapper frees it should the result ever not be
    // null.
    EXPECT_EQ (std::unique_ptr<juce::XmlElement> (stranger.getStateXml()), nullptr);
}

TEST (EQScenesInstanceReference, XmlRoundTripAndMissingModesKeepTheirValues)
{
    EQScenes owner;
    EQScenesInstanceReference reference (static_cast<IdObject*> (&owner), &owner);
    // 0 and 5 both differ from the initial 1, so the values read back can't be mere defaults.
    reference.setAnalyserMode (0);
    reference.setCurveMode (5);
    reference.getChannel (0, false)->getEnabled().setValue (nullptr, {}, true, 1.0);

    juce::XmlElement parent ("p");
    reference.addToXml (parent, 0);
    auto* element = parent.getChildByName ("eqscenesinstancereference");
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("type"), "eqscenesinstancereference");
    EXPECT_EQ (element->getStringAttribute ("id"), owner.getId().toString());
    EXPECT_EQ (element->getChildElement (0)->getStringAttribute ("name"), "enabledsidepost"); // last channel first

    EQScenesInstanceReference restored (juce::Uuid(), &owner);
    // Starts from a random id and finds its element by tag inside the parent. The stored id
    // replaces the random one.
    restored.loadFromParent (parent, 0, nullptr);
    EXPECT_EQ (restored.getId(), owner.getId());
    EXPECT_EQ (restored.getAnalyserMode(), 0);
    EXPECT_EQ (restored.getCurveMode(), 5);
    EXPECT_EQ (onChannels (restored), "enabledleftpre,enabledmidpost");

    juce::XmlElement bare ("eqscenesinstancereference");
    EQScenesInstanceReference fresh (juce::Uuid(), &owner);
    // An element without attributes leaves both modes at their initial 1 instead of turning them
    // into 0.
    fresh.fromXml (bare, 0, nullptr);
    EXPECT_EQ (fresh.getAnalyserMode(), 1);
    EXPECT_EQ (fresh.getCurveMode(), 1);
}

TEST (EQScenesInstanceReference, TheTargetsColourAndNameReachEveryReferenceAndChannel)
{
    Pair pair;
    auto* aToB = pair.ref (pair.a, pair.b);
    auto* bOwn = pair.b.getChildren().getOwnReference();
    ASSERT_NE (aToB, nullptr);

    // No messages are dispatched before the checks, so the colour has to reach the references and
    // their channels within this call.
    pair.b.setColour (juce::Colours::orange);

    for (auto* reference : { aToB, bOwn })
    {
        EXPECT_EQ (reference->getOwnColour(), juce::Colours::orange);

        for (auto* channel : reference->getChannels())
            EXPECT_EQ (channel->getColour(), juce::Colours::orange);
    }

    // A colour arriving through a reference (its row's picker) goes to the instance.
    aToB->colourChanged (juce::Colours::teal);
    // The colour went in through a's reference, up to instance b, and from there down to b's own
    // reference.
    EXPECT_EQ (pair.b.getColour(), juce::Colours::teal);
    EXPECT_EQ (bOwn->getOwnColour(), juce::Colours::teal);

    pair.b.setUniqueName ("Drums");
    // The name is checked after the instance's own messages are delivered. These are not the
    // registry's, so settle() would not be the call to make.
    pair.b.dispatchPendingMessages();
    EXPECT_EQ (aToB->getInstanceName(), "Drums");
    EXPECT_EQ (aToB->getIdentity(), "Drums");
}

//==============================================================================
TEST (EQScenesChildren, InstancesOfOneGroupResolveToEachOtherAndAGroupChangeUnresolves)
{
    Pair pair;

    for (auto* eq : { &pair.a, &pair.b })
    {
        auto& list = eq->getChildren();
        // Each list holds a reference to its own instance next to the one for the other, which
        // makes two.
        EXPECT_EQ (list.size(), 2);
        EXPECT_EQ (list.getResolvedReferences().size(), 2);
    }

    EXPECT_EQ (pair.ref (pair.a, pair.b)->findReferencedScenes(), &pair.b);
    EXPECT_EQ (pair.ref (pair.b, pair.a)->findReferencedScenes(), &pair.a);

    pair.b.getReferenceGroup().setValue (nullptr, {}, true, 2.0);
    settle();

    auto* aToB = pair.ref (pair.a, pair.b);
    ASSERT_NE (aToB, nullptr); // stays listed
    EXPECT_EQ (aToB->findReferencedScenes(), nullptr);
    EXPECT_EQ (pair.ref (pair.b, pair.a)->findReferencedScenes(), nullptr);
    // Being attached and resolving are separate: the attachment keeps the instance last shown,
    // while findReferencedScenes() also asks for a matching group.
    EXPECT_EQ (aToB->getAttachedTarget(), &pair.b); // still showing its old target
    // The one left is a's reference to itself, which a group change of b does not affect.
    EXPECT_EQ (pair.a.getChildren().getResolvedReferences().size(), 1);

    pair.a.getChildren().purgeUnresolved (nullptr);
    EXPECT_EQ (pair.a.getChildren().size(), 2); // nothing removed without a history

    pair.history.beginNewTransaction ("purge stored references");
    // With a history the reference moves to the trash list instead of being deleted, so aToB stays
    // valid and undo brings back the same object.
    pair.a.getChildren().purgeUnresolved (&pair.history);
    EXPECT_EQ (pair.a.getChildren().size(), 1);
    EXPECT_EQ (aToB->getList(), &pair.history.getTrashList());

    pair.history.undo();
    EXPECT_EQ (pair.ref (pair.a, pair.b), aToB);

    // Back in the group, it resolves again.
    pair.b.getReferenceGroup().setValue (nullptr, {}, true, 1.0);
    settle();
    EXPECT_EQ (aToB->findReferencedScenes(), &pair.b);
}

TEST (EQScenesChildren, AChildIsListedInItsMastersChildrenViewOnly)
{
    Pair pair;
    ASSERT_TRUE (pair.b.setMaster (&pair.a));
    settle();

    // The view shows the list's own reference objects, not copies, so the pointers can be compared
    // directly.
    auto& view = pair.a.getChildren().getChildrenView();
    ASSERT_EQ (view.size(), 1);
    EXPECT_EQ (view.getItem (0), pair.ref (pair.a, pair.b));
    EXPECT_EQ (pair.b.getChildren().getChildrenView().size(), 0);

    // The search box filters by the instance's name.
    auto& filter = pair.a.getChildren().getTextFilter();
    juce::TextEditor editor;
    editor.addListener (&filter);
    editor.setText ("eq1");
    // Called directly because the editor tells its listeners of new text through a posted message,
    // which would not arrive here.
    filter.textEditorTextChanged (editor);
    // The match ignores case: "eq1" is found in "EQ1" but not in "EQ".
    EXPECT_TRUE (filter.matches (pair.ref (pair.a, pair.b)));
    EXPECT_FALSE (filter.matches (pair.ref (pair.a, pair.a)));
}

TEST (EQScenesChildren, BandViewCurrentReferenceAndCurveColoursFollowTheSelections)
{
    Pair pair;
    // One band in a and two in b let the size of the view tell whose bands it shows: 1 for a, 2
    // for b, 3 for both.
    pair.a.getScene().createBand (nullptr, 0, 100.0, 0.5);
    pair.b.getScene().createBand (nullptr, 0, 200.0, 0.5);
    pair.b.getScene().createBand (nullptr, 0, 300.0, 0.5);
    auto& list = pair.a.getChildren();

    // Nothing selected: the owner's bands, curves by channel.
    EXPECT_EQ (list.getBandView().size(), 1);
    EXPECT_EQ (list.getCurrentReference(), &pair.a);
    EXPECT_EQ (pair.a.getCurveColour (0, &pair.a), ChannelSwitches::getDefaultColour (0));
    // Channel -1 takes the default colour at index 4.
    EXPECT_EQ (pair.a.getCurveColour (-1, &pair.a), ChannelSwitches::getDefaultColour (4));

    // A list selection alone empties the band view.
    list.getSelection().selectOnly (pair.ref (pair.a, pair.b));
    // Rebuilds the view directly, so the list selection's own messages need not be delivered
    // first.
    list.updateBandView();
    EXPECT_EQ (list.getBandView().size(), 0);
    EXPECT_EQ (pair.a.getCurveColour (0, &pair.b), pair.b.getColour());
    // An instance selected in the list affects both curve colours and band view, so it must be
    // cleared before the curve selection is tested alone.
    list.getSelection().deselectAll();

    // A curve selection shows its instances' bands and names the current reference.
    list.getCurveSelection().selectOnly (pair.ref (pair.a, pair.b));
    list.getCurveSelection().dispatchPendingMessages();
    EXPECT_EQ (list.getBandView().size(), 2);
    EXPECT_EQ (list.getCurrentReference(), &pair.b);

    list.getCurveSelection().addToSelection (pair.ref (pair.a, pair.a));
    list.getCurveSelection().dispatchPendingMessages();
    EXPECT_EQ (list.getBandView().size(), 3);
    EXPECT_EQ (list.getCurrentReference(), &pair.a);

    // A reference that stops resolving no longer counts as current.
    list.getCurveSelection().selectOnly (pair.ref (pair.a, pair.b));
    pair.b.getReferenceGroup().setValue (nullptr, {}, true, 4.0);
    settle();
    // The curve selection still holds the reference to b, but b is now in group 4 and a in group
    // 1, so the owner takes its place.
    EXPECT_EQ (list.getCurrentReference(), &pair.a);

    // A reference leaving the list leaves the selections.
    list.getAnalyserSelection().isEmpty();
    list.getAnalyserSelectionSet().addToSelection (pair.ref (pair.a, pair.b));
    pair.history.beginNewTransaction ("purge");
    // Purging takes the reference out of the list, and both the curve and the analyser selection
    // have to let go of it.
    list.purgeUnresolved (&pair.history);
    EXPECT_EQ (list.getCurveSelection().getNumSelected(), 0);
    EXPECT_TRUE (list.getAnalyserSelection().isEmpty());
}

TEST (EQScenesChildren, AnInstanceLeavingDetachesItsReferencesAndTheListRebuilds)
{
    EQScenes a;
    auto b = std::make_unique<EQScenes>();
    settle();
    auto* aToB = a.getChildren().findReferenceById (b->getId());
    ASSERT_NE (aToB, nullptr);
    a.getChildren().getCurveSelection().selectOnly (aToB);
    a.getChildren().getCurveSelection().dispatchPendingMessages();
    // One reader means that the view follows the bands of one instance, here b, the only one
    // selected.
    ASSERT_EQ (a.getChildren().getBandView().getNumReaders(), 1);

    // Nothing is dispatched between here and the checks, so the leaving instance has to detach its
    // references while it is being destroyed.
    b.reset();

    EXPECT_EQ (aToB->getAttachedTarget(), nullptr);
    EXPECT_EQ (aToB->findReferencedScenes(), nullptr);
    EXPECT_EQ (a.getChildren().getCurrentReference(), &a);
    // The curve selection resolves to nothing and the list selection is empty: the
    // owner's bands are shown.
    a.getScene().createBand (nullptr, 0, 100.0, 0.5);
    EXPECT_EQ (a.getChildren().getBandView().size(), 1);
    // The reference to the destroyed instance stays listed without a target, since nothing has
    // purged it.
    EXPECT_EQ (a.getChildren().size(), 2);
}

TEST (EQScenesChildren, ListXmlKeepsItsReferencesAndDropsCopyOrMove)
{
    Pair pair;
    auto& list = pair.a.getChildren();
    // The list refuses to make a blank item, because a reference needs the id of an instance.
    EXPECT_EQ (list.createItem (nullptr), nullptr);

    juce::XmlElement parent ("p");
    list.addToXml (parent, 0);
    auto* element = parent.getChildByName ("audioitemlist");
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("type"), "audioitemlist");
    EXPECT_EQ (element->getNumChildElements(), 2);

    EQScenes c; // the same list read into another instance resolves against that owner
    // c is in the same group as b, so the stored id finds the live instance from here as well.
    c.getChildren().loadFromParent (parent, 0, nullptr);
    EXPECT_EQ (c.getChildren().findReferenceById (pair.b.getId())->findReferencedScenes(), &pair.b);

    // Copy: a fresh id that never resolves, the modes and switches kept.
    auto* aToB = pair.ref (pair.a, pair.b);
    aToB->setCurveMode (0);
    aToB->getChannel (3, false)->getEnabled().setValue (nullptr, {}, true, 1.0);
    list.moveOrCopy (aToB, EQScenesChildren::copyMode, &pair.history);
    ASSERT_EQ (list.size(), 3);
    // The copy is appended, so it is the last member.
    auto* copy = list.getTypedMembers().getLast();
    EXPECT_NE (copy->getId(), aToB->getId());
    EXPECT_EQ (copy->findReferencedScenes(), nullptr);
    EXPECT_EQ (copy->getCurveMode(), 0);
    EXPECT_EQ (onChannels (*copy), onChannels (*aToB));

    // Move: to the end, undoable.
    auto* first = list.getTypedMembers().getFirst();
    list.moveOrCopy (first, EQScenesChildren::moveMode, &pair.history);
    EXPECT_EQ (list.getTypedMembers().getLast(), first);
    pair.history.undo();
    EXPECT_EQ (list.getTypedMembers().getFirst(), first);
}

//==============================================================================
TEST (EQScenesMixPresets, EntriesPerReferenceAndHowTheyAreApplied)
{
    Pair pair;
    pair.a.getScene().createBand (nullptr, 0, 1000.0, 0.5);
    pair.b.getScene().createBand (nullptr, 0, 2000.0, 0.5);
    auto& list = pair.a.getChildren();

    // An unresolved entry: a stored reference whose instance left the group.
    EQScenes c;
    // c must be listed before it leaves the group. This call adds its reference, and the one after
    // the group change makes that reference stop resolving.
    settle();
    c.getReferenceGroup().setValue (nullptr, {}, true, 5.0);
    settle();
    ASSERT_EQ (list.size(), 3);

    const double savedA = Pair::firstBand (pair.a), savedB = Pair::firstBand (pair.b);
    std::unique_ptr<Preset> preset (list.createPreset (&list.getMixPresets(), 1));
    EXPECT_EQ (preset->getTagName(), "audioitemlist");
    EXPECT_EQ (preset->getStringAttribute ("type"), "audioitemlist");
    EXPECT_TRUE (list.getMixPresets().isPresetOfThisKind (*preset));
    EXPECT_EQ (list.getMixPresets().getDisplayName(), "(select mix preset)") << "a word a user reads, not the kind";
    ASSERT_EQ (preset->getNumChildElements(), 3);

    // Entries come last reference first.
    const auto members = list.getTypedMembers();
    // With three members, child 0 belongs to members[2], which is c, and child 2 to members[0].
    // The checks below rely on this order.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (preset->getChildElement (i)->getStringAttribute ("id"), members[2 - i]->getId().toString());

    auto* unresolved = preset->getChildElement (0);
    EXPECT_EQ (unresolved->getStringAttribute ("name"), c.getName());
    // An entry that doesn't resolve stores its id and name but no state, so there is nothing to
    // apply to c later.
    EXPECT_EQ (unresolved->getNumChildElements(), 0);
    EXPECT_EQ (preset->getChildElement (1)->getFirstChildElement()->getTagName(), "state");

    // Change everything, then apply: the entry without state is skipped, b is locked.
    c.getScene().createBand (nullptr, 0, 70.0, 0.5);
    // Each value differs from the one stored, so the checks can tell a restored band from one left
    // alone.
    Pair::setFirstBand (pair.a, 0.1);
    Pair::setFirstBand (pair.b, 0.2);
    Pair::setFirstBand (c, 0.3);
    pair.b.getLockParameterOfInstance().setValue (nullptr, {}, true, 1.0);

    // Hands over a copy, because the original is applied again further down.
    list.getMixPresets().setCurrentPreset (new Preset (*preset), nullptr, 1);
    EXPECT_DOUBLE_EQ (Pair::firstBand (pair.a), savedA);
    EXPECT_DOUBLE_EQ (Pair::firstBand (pair.b), 0.2);
    EXPECT_DOUBLE_EQ (Pair::firstBand (c), 0.3);
    EXPECT_EQ (list.size(), 3); // the list itself is not read from a mix preset

    // With a list selection only the selected references take part.
    pair.b.getLockParameterOfInstance().setValue (nullptr, {}, true, 0.0);
    // The last apply put a back to its saved value, so it is moved away again. b still holds 0.2
    // from before and is now unlocked.
    Pair::setFirstBand (pair.a, 0.1);
    list.getSelection().selectOnly (pair.ref (pair.a, pair.b));
    list.applyPreset (&list.getMixPresets(), preset.get(), nullptr, 1);
    EXPECT_DOUBLE_EQ (Pair::firstBand (pair.b), savedB);
    EXPECT_DOUBLE_EQ (Pair::firstBand (pair.a), 0.1);
    // With b still selected, the final apply would pass over a.
    list.getSelection().deselectAll();

    // Made with other instances: ids differ, names match.
    for (auto* entry : preset->getChildIterator())
        entry->setAttribute ("id", juce::Uuid().toString());

    // No stored id matches a reference any more, so a's entry is found by its name and brings a
    // back from 0.1.
    list.applyPreset (&list.getMixPresets(), preset.get(), nullptr, 1);
    EXPECT_DOUBLE_EQ (Pair::firstBand (pair.a), savedA);
}

TEST (EQScenesMixPresets, FilesAreSavedByNameAndBadFilesChangeNothing)
{
    // A random folder name keeps runs from meeting each other's files.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orbalinde-mix-" + juce::Uuid().toString());
    Product::setSystemFolders (root.getChildFile ("common"), root.getChildFile ("user"));
    juce::StringArray warnings;
    // The handler holds a reference to the local list, so it has to be taken out again before this
    // test returns.
    UserMessage::setHandler ([&warnings] (const juce::String& title, const juce::String&) { warnings.add (title); });

    {
        // The inner block destroys the instances before the handler and the folders are reset.
        Pair pair;
        pair.b.getScene().createBand (nullptr, 0, 2000.0, 0.5);
        auto& presets = pair.a.getChildren().getMixPresets();

        // Names with a path separator and the empty name are refused with null, so a saved preset
        // can't land outside the preset folder by its name.
        EXPECT_EQ (presets.saveNamed ("../escape"), nullptr);
        EXPECT_EQ (presets.saveNamed ("a/b"), nullptr);
        EXPECT_EQ (presets.saveNamed (""), nullptr);
        ASSERT_NE (presets.saveNamed ("mix one"), nullptr);

        const auto folder = presets.getUserFolder();
        EXPECT_TRUE (folder.getChildFile ("mix one.xml").existsAsFile());
        EXPECT_FALSE (root.getChildFile ("common/escape.xml").existsAsFile());

        folder.getChildFile ("broken.xml").replaceWithText ("mixpreset, but not XML <");
        // Well-formed, and with the tag and type of a mix preset, but the state sits directly
        // under the root instead of inside a reference's entry. It names b, so a looser reader
        // would touch b's band.
        folder.getChildFile ("bands.xml").replaceWithText ("<audioitemlist type=\"audioitemlist\"><state id=\"" + pair.b.getId().toString() + "\"/></audioitemlist>");

        const double saved = Pair::firstBand (pair.b);
        Pair::setFirstBand (pair.b, 0.2);
        const juce::StringArray files { folder.getChildFile ("broken.xml").getFullPathName(),
                                        folder.getChildFile ("bands.xml").getFullPathName(),
                                        folder.getChildFile ("mix one.xml").getFullPathName() };

        // The result counts files from one: 1 is broken.xml, 2 is bands.xml and 3, used below, is
        // the real preset.
        for (int result : { 1, 2 })
        {
            warnings.clear();
            EXPECT_EQ (presets.handleBrowseResult (result, files, &pair.history), nullptr);
            // A refused file gives one warning, returns null and leaves the band at 0.2.
            EXPECT_EQ (warnings.size(), 1) << result;
            EXPECT_DOUBLE_EQ (Pair::firstBand (pair.b), 0.2);
        }

        // Only the real mix preset is offered by the browser, and it applies.
        EXPECT_EQ (presets.getAllPresetFiles(), juce::StringArray { files[2] });
        pair.history.beginNewTransaction ("load");
        ASSERT_NE (presets.handleBrowseResult (3, files, &pair.history), nullptr);
        EXPECT_DOUBLE_EQ (Pair::firstBand (pair.b), saved);
    }

    UserMessage::setHandler (nullptr);
    // Empty files put the folder override back, so that later tests don't use the directory
    // deleted next.
    Product::setSystemFolders ({}, {});
    root.deleteRecursively();
}

} // namespace eq_scenes_reference_test
