// The reference rows of an analyser view, their add menu and the references' graph.

#include "AnalyserViewTestSupport.h"

#include "ui/analysers/AnalyserReferenceGUI.h"
#include "ui/analysers/AnalyzerReferencesGraph.h"

namespace analyser_reference_gui_test
{

using namespace anviewtest;
using namespace uitest;

namespace
{
/** Analyser taps of instances in one process, and the rows of the first one's "post"
    references inside a host with an undo history. */
struct ReferenceRows : LookFixture
{
    // The first instance has to exist before the rows do, because they are built over its "post"
    // references. Settling in between runs the pass that follows a registration, so the rows start
    // from a resolved list.
    ReferenceRows()
    {
        instances.add (new polyviewIO());
        settle();
        rows = std::make_unique<AnalyzerReferencesGUI> (&references());
        host.addAndMakeVisible (*rows);
        rows->setBounds (0, 0, 96, rows->getHeight());
    }

    // Takes things down from the view to the model: the rows leave the host, are deleted, and then
    // the instances they refer to go. The last settle() delivers what the removals sent while the
    // grid list and the view makers are still in place.
    ~ReferenceRows() override
    {
        host.removeAllChildren();
        rows.reset();
        instances.clear();
        settle();
    }

    polyviewIO& add()
    {
        auto* io = instances.add (new polyviewIO());
        settle();
        return *io;
    }

    // Looks up the first instance at the time of the call. Once that instance is removed, the next
    // one moves to index 0 and this would give its references instead.
    AnalyserReferences& references() { return instances[0]->getPost().getReferences(); }

    // The returned row lasts until the list is rebuilt, which happens in settle() after a
    // reference is added or removed. Tests therefore ask for the row again after such a step
    // instead of keeping it.
    StereoAnalyzerReference::UI& row (int index)
    {
        auto* ui = dynamic_cast<StereoAnalyzerReference::UI*> (rows->getRow (index));
        EXPECT_NE (ui, nullptr) << "row " << index;
        return *ui;
    }

    /** The items of a menu: id, text and tick. */
    static juce::StringArray itemsOf (const juce::PopupMenu& menu)
    {
        juce::StringArray items;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            items.add (juce::String (item.itemID) + " " + item.text + (item.isTicked ? " ticked" : ""));
        }

        return items;
    }

    // Menu ids are the position in the shared "post" list plus one, so the first analyser has id
    // 1. That leaves 0 free, which JUCE reports when a menu is closed without a choice.
    static int idOf (StereoAnalyzer& a) { return AnalyzerList::getShared ("post")->getAnalysers().indexOf (&a) + 1; }

    /** The analysers the references point at, in list order. */
    juce::Array<Analyser*> referenced()
    {
        juce::Array<Analyser*> result;

        // An orphaned reference adds a null entry here, so the result has as many entries as there
        // are references.
        for (int i = 0; i < references().size(); ++i)
            result.add (references().getReference (i)->getAnalyser());

        return result;
    }

    // Members are built in this order and destroyed in reverse. The grid list and the view makers
    // are thus ready before the first instance is made, and remain until the instances and rows
    // are gone.
    GridList gridList { 100.0f, 1000.0f, 10000.0f };
    ScopedViews views;
    EditHost host;
    juce::OwnedArray<polyviewIO> instances;
    std::unique_ptr<AnalyzerReferencesGUI> rows;
};
} // namespace

TEST_F (ReferenceRows, AloneTheMastersRowIsOneRowHighWithItsSwitchesAndTheAddButton)
{
    const int s = look.rowHeight;
    ASSERT_EQ (rows->getNumRows(), 1);
    EXPECT_EQ (rows->getHeight(), s);

    auto& master = row (0);
    EXPECT_EQ (master.getBounds(), juce::Rectangle<int> (0, 0, 96, s));
    EXPECT_TRUE (master.getAddButton().isVisible());
    EXPECT_FALSE (master.getDeleteButton().isVisible());
    // The add button is a square of one row height at the right edge, and the switches take the
    // other 96 - s pixels.
    EXPECT_EQ (master.getAddButton().getBounds(), juce::Rectangle<int> (96 - s, 0, s, s));
    EXPECT_EQ (master.getSwitcher().getBounds(), juce::Rectangle<int> (0, 0, 96 - s, s));
    EXPECT_TRUE (master.getNameLabel().getBounds().isEmpty()) << "the master shows no name";

    // In a lone instance the menu offers nothing, and choosing nothing changes nothing.
    const auto menu = master.buildAddMenu();
    EXPECT_EQ (menu.getNumItems(), 0);
    master.applyAddMenuResult (0);
    // The empty menu did not offer 1, so this answer has to be ignored just like the 0 of a
    // dismissed menu.
    master.applyAddMenuResult (1);
    EXPECT_EQ (references().size(), 1);
    // An ignored choice must not leave an empty step in the history either.
    EXPECT_FALSE (host.history.canUndo());
}

TEST_F (ReferenceRows, TheAddMenuAddsAndRemovesReferencesAsUndoSteps)
{
    auto& b = add();
    auto& c = add();
    auto& bPost = b.getPost().getAnalyser();
    auto& cPost = c.getPost().getAnalyser();
    const auto bName = b.getSettings().getNameObject().getName();
    const auto cName = c.getSettings().getNameObject().getName();

    // The own analyser's number is skipped, not reused.
    EXPECT_EQ (itemsOf (row (0).buildAddMenu()),
               juce::StringArray (juce::String (idOf (bPost)) + " " + bName, juce::String (idOf (cPost)) + " " + cName));

    // This answers the menu that was built for the comparison above. Without that call the row
    // would have no menu to look the id up in, and nothing would be added.
    row (0).applyAddMenuResult (idOf (cPost));
    settle();
    EXPECT_EQ (referenced(), juce::Array<Analyser*> ({ &instances[0]->getPost().getAnalyser(), &cPost }));
    EXPECT_EQ (host.undoSteps(), juce::StringArray ({ "add reference" }));

    // The rows were rebuilt: a second row two rows high with the name above the
    // switches and the delete button.
    const int s = look.rowHeight;
    // Two rows make three row heights: one for the master and two for the reference, which has a
    // name line above its switches.
    ASSERT_EQ (rows->getNumRows(), 2);
    EXPECT_EQ (rows->getHeight(), 3 * s);
    auto& second = row (1);
    EXPECT_EQ (second.getBounds(), juce::Rectangle<int> (0, s, 96, 2 * s));
    EXPECT_EQ (second.getNameLabel().getText(), cName);
    EXPECT_EQ (second.getNameLabel().getBounds(), juce::Rectangle<int> (0, 0, 96, s));
    EXPECT_EQ (second.getDeleteButton().getBounds(), juce::Rectangle<int> (96 - s, s, s, s));
    EXPECT_EQ (second.getSwitcher().getBounds(), juce::Rectangle<int> (0, s, 96 - s, s));
    // A reference whose analyser is alive has an enabled label at full opacity; an orphaned one is
    // disabled and drawn at half.
    EXPECT_TRUE (second.getNameLabel().isEnabled());
    EXPECT_NEAR (second.getNameLabel().getAlpha(), 1.0f, 0.01f);

    // Each answer belongs to the menu built before it.
    row (0).applyAddMenuResult (idOf (bPost));
    EXPECT_EQ (references().size(), 2) << "the rebuilt row has not shown a menu yet";
    (void) row (0).buildAddMenu();
    // The same id that was ignored two lines earlier works now, because this row has built a menu
    // in the meantime.
    row (0).applyAddMenuResult (idOf (bPost));
    settle();
    // References keep the order in which they were added, so c comes before b here, while the menu
    // goes by the shared list and names b first.
    EXPECT_EQ (referenced(), juce::Array<Analyser*> ({ &instances[0]->getPost().getAnalyser(), &cPost, &bPost }));
    EXPECT_EQ (itemsOf (row (0).buildAddMenu()),
               juce::StringArray (juce::String (idOf (bPost)) + " " + bName + " ticked",
                                  juce::String (idOf (cPost)) + " " + cName + " ticked"));

    // A ticked item removes its reference; undo puts it back at its place.
    (void) row (0).buildAddMenu();
    row (0).applyAddMenuResult (idOf (cPost));
    settle();
    EXPECT_EQ (referenced(), juce::Array<Analyser*> ({ &instances[0]->getPost().getAnalyser(), &bPost }));
    // The history lists the newest step first.
    EXPECT_EQ (host.undoSteps(), juce::StringArray ({ "remove reference", "add reference", "add reference" }));

    // c was removed from index 1, between the own analyser and b, and has to return there.
    // Returning at the end would also give three rows, so the order is compared as well as the
    // count.
    host.history.undo();
    settle();
    EXPECT_EQ (referenced(), juce::Array<Analyser*> ({ &instances[0]->getPost().getAnalyser(), &cPost, &bPost }));
    EXPECT_EQ (rows->getNumRows(), 3);

    // The two remaining steps are the additions of b and c. Undoing both leaves the own analyser's
    // reference, which was there before the history began.
    host.history.undo();
    host.history.undo();
    settle();
    EXPECT_EQ (references().size(), 1);
}

TEST_F (ReferenceRows, AMenuIdStandsForTheAnalyserItNamedWhenTheMenuWasBuilt)
{
    auto& b = add();
    auto& c = add();
    auto* cPost = &c.getPost().getAnalyser();
    // The ids are taken as plain numbers while b still exists, since b can't be asked for its
    // place after it has been deleted.
    const int bId = idOf (b.getPost().getAnalyser());
    const int cId = idOf (*cPost);

    // The menu stays open while b leaves the process and a newcomer takes its place
    // in the list; then the user picks b and c.
    (void) row (0).buildAddMenu();
    // If the own analyser, b and c have ids 1, 2 and 3, then after this c has 2 and the newcomer d
    // has 3. The open menu still means b by 2.
    instances.removeObject (&b);
    auto& d = add();
    // These are assertions because the test would prove nothing unless the old number of b now
    // belonged to another living analyser.
    ASSERT_NE (idOf (d.getPost().getAnalyser()), bId);
    ASSERT_EQ (idOf (*cPost), bId) << "c moved up to b's place";

    row (0).applyAddMenuResult (bId);
    settle();
    EXPECT_EQ (references().size(), 1) << "b is gone: nothing happens, and c (now at that index) is not taken";
    EXPECT_FALSE (host.history.canUndo());

    (void) row (0).buildAddMenu();
    // The number is the same as in the ignored answer, but the menu has been built anew since b
    // left, so now it stands for c.
    row (0).applyAddMenuResult (idOf (*cPost));
    settle();
    EXPECT_EQ (referenced(), juce::Array<Analyser*> ({ &instances[0]->getPost().getAnalyser(), cPost }));
    (void) cId;
}

TEST_F (ReferenceRows, TheButtonsShowTheMenuAndDeleteTheirReference)
{
    auto& b = add();
    auto* bPost = &b.getPost().getAnalyser();

    // Clicking "add" builds the menu and applies what is chosen once it closes.
    auto saved = StereoAnalyzerReference::UI::menuShower();
    juce::StringArray shown;
    // The shower is shared by the rows, so it is swapped for one that answers at once without
    // opening a window. The lambda refers to locals of this test and must be replaced by the saved
    // one before they go out of scope.
    StereoAnalyzerReference::UI::menuShower() = [&] (juce::PopupMenu& menu, juce::Component&, std::function<void (int)> chosen)
    {
        shown = itemsOf (menu);
        chosen (idOf (*bPost));
    };

    // JUCE posts a triggered click as a message, so nothing has happened when this returns. The
    // message loop runs until the reference shows up.
    row (0).getAddButton().triggerClick();
    runMessagesUntil ([&] { return references().size() == 2; });
    StereoAnalyzerReference::UI::menuShower() = saved;
    EXPECT_EQ (shown.size(), 1);
    settle();
    ASSERT_EQ (rows->getNumRows(), 2);

    row (1).getDeleteButton().triggerClick();
    runMessagesUntil ([&] { return references().size() == 1; });
    settle();
    EXPECT_EQ (references().size(), 1);
    EXPECT_EQ (host.undoSteps()[0], "remove reference");

    host.history.undo();
    settle();
    EXPECT_EQ (referenced(), juce::Array<Analyser*> ({ &instances[0]->getPost().getAnalyser(), bPost }));

    // Without a history the row deletes nothing.
    AnalyzerReferencesGUI loose (&references());
    loose.setBounds (0, 0, 96, loose.getHeight());
    // This list was not added to the host, so its rows find no history to work with. The reference
    // count after settling shows that the call had no effect.
    dynamic_cast<StereoAnalyzerReference::UI*> (loose.getRow (1))->removeReference();
    settle();
    EXPECT_EQ (references().size(), 2);
}

TEST_F (ReferenceRows, AnOrphanedReferenceShowsItsNameDimmedAndCannotBeRenamed)
{
    auto& b = add();
    (void) row (0).buildAddMenu();
    row (0).applyAddMenuResult (idOf (b.getPost().getAnalyser()));
    settle();

    // Deleting the instance takes away the analyser but not the reference to it, which stays in
    // the list with a null analyser.
    instances.removeObject (&b);
    settle();
    ASSERT_EQ (references().size(), 2) << "the reference stays, orphaned";
    ASSERT_EQ (references().getReference (1)->getAnalyser(), nullptr);

    // A second list is built after the loss, so its row meets a reference that is already orphaned
    // when it is created.
    AnalyzerReferencesGUI fresh (&references());
    fresh.setBounds (0, 0, 96, fresh.getHeight());
    auto* orphan = dynamic_cast<StereoAnalyzerReference::UI*> (fresh.getRow (1));
    ASSERT_NE (orphan, nullptr);
    EXPECT_NEAR (orphan->getNameLabel().getAlpha(), 0.5f, 0.01f);
    EXPECT_FALSE (orphan->getNameLabel().isEnabled());
    EXPECT_FALSE (orphan->getNameLabel().isEditableOnSingleClick());
}

TEST_F (ReferenceRows, RowsDoNothingOnceTheirReferencesAreGone)
{
    auto& b = add();
    (void) row (0).buildAddMenu();
    row (0).applyAddMenuResult (idOf (b.getPost().getAnalyser()));
    settle();
    ASSERT_EQ (rows->getNumRows(), 2);

    // The pointers are kept across the removal on purpose: these very rows, made for references
    // that then disappear, have to cope with the calls below.
    auto* master = &row (0);
    auto* second = &row (1);
    (void) master->buildAddMenu();
    // From here on references() would give those of b, so the rest of the test goes through the
    // rows alone.
    instances.remove (0); // the view's own taps go while the rows live
    settle();

    second->removeReference();
    master->applyAddMenuResult (1);
    EXPECT_EQ (master->buildAddMenu().getNumItems(), 0);
    // Stands in for a change message that arrives after its sender has gone. The new width on the
    // next line then makes the list lay itself out without a model.
    rows->changeListenerCallback (nullptr);
    rows->setSize (120, rows->getHeight());
    (void) snapshot (*rows);
}

//==============================================================================
TEST_F (ReferenceRows, TheGraphRepaintsAtTheRefreshRateAndOwnsNoCurvesOfStereoAnalysers)
{
    auto& settings = instances[0]->getSettings().getSettings();
    AnalyzerReferencesGraph graph (&references());
    EXPECT_EQ (graph.getSettings(), &settings) << "the own analyser's settings by default";

    struct Case
    {
        double rate;
        int interval;
    };

    // The interval is 1000 ms divided by the rate, in whole milliseconds: 25 gives 40, 20 gives
    // 50, and 30 gives 33.3, which becomes 33.
    for (const auto& c : { Case { 25.0, 40 }, Case { 30.0, 33 }, Case { 20.0, 50 } })
    {
        settings.refreshRate.setValue (nullptr, {}, true, c.rate);
        // Delivers the parameter's change at once, so the graph has taken up the new rate before
        // its timer is read.
        settings.refreshRate.dispatchPendingMessages();
        EXPECT_EQ (graph.getTimerInterval(), c.interval) << c.rate;
    }

    // The stereo analyser offers no curves of its own.
    EXPECT_EQ (graph.getNumCurves(), 0);
    graph.setBounds (0, 0, 100, 50);
    EXPECT_EQ (countPixels (snapshot (graph), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
    // Both flags start as true, so the check below can pass only if the graph reports false
    // itself.
    bool self = true, children = true;
    graph.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self) << "the grid under it keeps the pointer";
}

} // namespace analyser_reference_gui_test
