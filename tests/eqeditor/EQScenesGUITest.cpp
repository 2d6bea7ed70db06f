// The equaliser's editor: its rows, the holders of the band editor and band list, the
// purge menu, the monitor switch, and the editor window that opens it.

#include "EQEditorTestSupport.h"
#include "ReferenceTestSupport.h"
#include "plugin/PluginTestSupport.h"

#include "editor/MultiFXEditor.h"
#include "editor/VexoFrameGUI.h"
#include "eqeditor/EQBandEditorGUI.h"
#include "eqeditor/EQToolbar.h"
#include "eqeditor/ParentChooser.h"
#include "eqeditor/ReferencesPane.h"
#include "eqeditor/SideChainSourceChooser.h"
#include "ui/items/AudioItemEditor.h"
#include "ui/lists/ListComp.h"

namespace eq_scenes_gui_test
{

using namespace graphtest;
using namespace eqeditortest;

namespace
{
// Fixture for tests that drive an EQScenesGUI directly, without the editor window. The editor is
// built by open() and not by the constructor, so that a test can first add bands, rename instances
// or install another references pane maker, and then see what a newly built editor makes of that
// state.
struct EQScenesEditor : TwoInstances
{
    EQScenesEditor()
    {
        // A plain component stands in for the references pane, so tests about rows and menus need
        // no reference entries. A test that wants the real pane installs its own maker over this
        // one before it calls open().
        EQScenesGUI::setReferencesPaneMaker ([] (EQScenes&) { return std::make_unique<juce::Component>(); });
    }

    ~EQScenesEditor() override
    {
        // The editor goes first, while the instance it was built on, the host it sits in and the
        // pane maker are all still there.
        gui.reset();
        // The maker is static and outlives the fixture; left in place, it would carry over into
        // the next test of the process.
        EQScenesGUI::setReferencesPaneMaker (nullptr);
    }

    // Builds the editor on instance a at 1000 x 600, the size that the height checks count on. The
    // returned reference is good until the fixture resets gui. A test that needs b's editor fills
    // gui itself.
    EQScenesGUI& open()
    {
        gui = std::make_unique<EQScenesGUI> (&a);
        host.addAndMakeVisible (*gui);
        gui->setBounds (0, 0, 1000, 600);
        return *gui;
    }

    ScopedEQEditor makers;
    std::unique_ptr<EQScenesGUI> gui;
};
} // namespace

// Pins the row order, since each entry's place in the table is also its row index, and the start
// visibility of the rows. The header and the band editor begin shown, the references and the band
// list hidden.
TEST_F (EQScenesEditor, AFreshEditorShowsHeaderBandEditorAndGraphAndHidesReferencesAndBandList)
{
    auto& g = open();
    EXPECT_EQ (g.getComponentID(), "EQMainLayout");
    ASSERT_EQ (g.getNumRows(), 5);

    struct Row { juce::Component* component; const char* id; bool visible; };
    const Row rows[] = {
        { g.getHeader(), "EQMasterUI", true },        { g.getEditorHolder(), "SelectedBand", true },
        { g.getGraphPanel(), "", true },              { g.getReferencesPane(), "ReferencesList", false },
        { g.getBandListHolder(), "BandList", false },
    };

    for (int i = 0; i < 5; ++i)
    {
        // Compares pointers, so a row holding another component of the same kind would fail here.
        EXPECT_EQ (g.getRow (i)->component.get(), rows[i].component) << i;
        EXPECT_EQ (rows[i].component->getComponentID(), rows[i].id) << i;
        EXPECT_EQ (rows[i].component->isVisible(), rows[i].visible) << i;
    }

    EXPECT_EQ (g.getHeader()->getHeight(), 48);
    EXPECT_EQ (g.getEditorHolder()->getHeight(), 48);
    // The two 48 pixel rows leave 600 - 2 * 48 = 504 for the graph and whatever lies between the
    // rows; the loose bound of 400 keeps the test free of the exact bar heights.
    EXPECT_GT (g.getGraphPanel()->getHeight(), 400);
    EXPECT_FALSE (g.getResizeBorder().isVisible());

    g.getBandListHolder()->setVisible (true);
    settle();
    // 168 is seven times 24, the height that the window tests below spell out as 7 * 24.
    EXPECT_EQ (g.getBandListHolder()->getHeight(), 168);
}

// Instance a gets one band and b gets two, so the number of listed bands alone tells which
// instance the holders are showing.
TEST_F (EQScenesEditor, TheHoldersFollowTheCurrentInstance)
{
    auto* own = addBand (a, 0, 0.3, 0.0);
    addBand (b, 0, 0.4, 0.0);
    addBand (b, 0, 0.6, 0.0);
    auto& g = open();
    settle();

    // Reads the content anew on every call, because the holder may have replaced it since the last
    // one. The answer -1 means that the holder has no list view, which can't be confused with an
    // empty list's 0.
    auto listedBands = [&g] {
        auto* view = dynamic_cast<ListCompViewPort*> (g.getBandListHolder()->getContent());
        return view != nullptr ? view->getListComp()->getShownItems().size() : -1;
    };

    EXPECT_EQ (listedBands(), 1);
    auto& view = a.getChildren().getBandView();
    // The band editor follows the selection in a's band view, so a band has to be selected before
    // the holder can be asked for its editor.
    view.getSelection().selectOnly (own);
    settle();
    auto* editor = dynamic_cast<AudioItemListEditorComp*> (g.getEditorHolder()->getContent());
    ASSERT_NE (editor, nullptr);
    EXPECT_NE (dynamic_cast<EQBandEditorGUI*> (editor->getContent()), nullptr);
    EXPECT_EQ (editor->getShownItem(), static_cast<AudioItem*> (own));

    // Editing b rebuilds both with b's bands; deselecting returns to a's.
    a.getChildren().getCurveSelection().selectOnly (ref (a, b));
    settle();
    EXPECT_EQ (listedBands(), 2);

    // With nothing selected among the curves, the current instance falls back to the one the
    // editor was built on, so the count drops from 2 to 1.
    a.getChildren().getCurveSelection().deselectAll();
    settle();
    EXPECT_EQ (listedBands(), 1);
}

TEST_F (EQScenesEditor, KeysNeverSwitchTheMonitorBandOnAndLettingGoOfAltEndsListening)
{
    // Any key (Escape, ctrl+Z, Delete, typing) reaches the editor as a key-state change
    // with or without alt: none of them may turn listening on, or the output would become
    // the monitor band's band pass without the user holding anything.
    auto& g = open();
    auto* monitor = a.getScene().getMonitorBand();
    juce::ModifierKeys mods;
    // Replaces the editor's view of the modifier keys. The lambda holds mods by reference, so
    // assigning to mods below changes what the editor reads at its next key change.
    g.modifierQuery = [&mods] { return mods; };

    // Either sign counts as listening: an unmuted monitor band or a set enabled flag. A false
    // result therefore proves that the band is both muted and disabled.
    const auto listening = [monitor] { return ! monitor->isMuted() || monitor->getEnabledFlag(); };
    ASSERT_FALSE (listening());

    // No modifier, one without alt, alt alone, and alt together with shift. The casts give the
    // braced list a single element type, which the loop needs to deduce it.
    for (int flags : { 0, (int) juce::ModifierKeys::ctrlModifier, (int) juce::ModifierKeys::altModifier,
                       (int) (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier) })
    {
        SCOPED_TRACE (flags);
        mods = juce::ModifierKeys (flags);
        // Returning false tells JUCE that the key was not consumed, so other components still get
        // it. Press and release are both checked, as either could flip the monitor band.
        EXPECT_FALSE (g.keyStateChanged (true, &g));
        EXPECT_FALSE (listening());
        g.keyStateChanged (false, &g);
        EXPECT_FALSE (listening());
    }

    // Listening switched on by a gesture (a handle pressed with alt) ends when alt is let go.
    a.getScene().unmuteMonitorBand();
    mods = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    // A further key going down while alt is held must not end the listening; the editor has to go
    // by the modifier state and not by the mere fact of a key change.
    g.keyStateChanged (true, &g);
    EXPECT_TRUE (listening()) << "alt still held";
    mods = juce::ModifierKeys();
    // Now the query reports no alt, and this key change is what mutes the monitor band again.
    g.keyStateChanged (false, &g);
    EXPECT_FALSE (listening());
}

TEST_F (EQScenesEditor, PurgeRemovesReferencesToGoneInstancesInOneUndoableStep)
{
    auto& g = open();
    auto gone = std::make_unique<EQScenes>();
    settle();
    // The id is copied while the instance lives, since the reference is looked up by it after the
    // instance has been destroyed.
    const auto id = gone->getId();
    ASSERT_NE (a.getChildren().findReferenceById (id), nullptr);
    gone.reset();
    settle();
    // Destroying an instance leaves its reference stored. Without this check the purge below could
    // pass with nothing to remove.
    ASSERT_NE (a.getChildren().findReferenceById (id), nullptr);

    juce::PopupMenu menu;
    g.buildPurgeMenu (menu);
    const auto items = menuItems (menu);
    ASSERT_EQ (items.size(), 1);
    EXPECT_EQ (items[0].text, "purge stored references");

    // A right click on the references pane opens it.
    int shown = 0;
    // Counts the requests instead of opening a menu. The answer callback is dropped, so the menu's
    // choice is applied by hand further down.
    g.presentMenu = [&shown] (juce::PopupMenu&, std::function<void (int)>) { ++shown; };
    // The event goes to the editor's own mouseUp but carries the pane as its component; the editor
    // decides by that component and by the button whether to open the menu.
    g.mouseUp (uitest::mouseEvent (*g.getReferencesPane(), { 2.0f, 2.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (shown, 1);
    g.mouseUp (uitest::mouseEvent (*g.getReferencesPane(), { 2.0f, 2.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (shown, 1);

    // Only the gone instance's reference may go; b is still alive and has to keep its own.
    g.applyPurgeMenuResult (EQScenesGUI::purgeId);
    EXPECT_EQ (a.getChildren().findReferenceById (id), nullptr);
    EXPECT_NE (a.getChildren().findReferenceById (b.getId()), nullptr);
    EXPECT_EQ (host.history.getUndoDescription(), "purge items");

    // A single undo brings the reference back, which shows that the purge was recorded as one
    // step.
    host.history.undo();
    EXPECT_NE (a.getChildren().findReferenceById (id), nullptr);
}

// The toolbar is given the instance and the product but not the editor, so the test also covers
// how the toggle reaches the rows of an editor under the same host. Header and references pane
// swap places in both directions.
TEST_F (EQScenesEditor, TheReferencesToggleSwapsTheHeaderAndTheReferencesPane)
{
    auto& g = open();
    MultiFxFrame frame;
    auto* product = new MultiFxProduct (frame, new EQScenes::Factory ("Orbalinde"));
    EQToolbar toolbar (&a, product);
    host.addAndMakeVisible (toolbar);

    auto& button = toolbar.getReferencesToggle().getButton();
    button.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (g.getReferencesPane()->isVisible());
    EXPECT_FALSE (g.getHeader()->isVisible());

    button.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (g.getReferencesPane()->isVisible());
    EXPECT_TRUE (g.getHeader()->isVisible());
    // The toolbar is local to this test while host belongs to the fixture, so it is taken out
    // before it is destroyed.
    host.removeChildComponent (&toolbar);
}

//==============================================================================
namespace
{
// Fixture for tests of the whole editor window. Each Instance stands for one loaded plug-in; the
// data folders belong to the fixture, so they outlast the instances of a test and carry settings
// from one to the next.
struct EQEditorWindow : uitest::LookFixture
{
    EQEditorWindow() { ParameterSlider::registerAsParameterControl(); }

    /** A processor with its product and an open editor. */
    struct Instance
    {
        Instance()
        {
            // The product is created on the frame before the window is, because the window looks
            // for the product's editor and toolbar as it is built.
            product = new MultiFxProduct (frame, new EQScenes::Factory ("Orbalinde"));
            editor = std::make_unique<VexoFrameGUI> (&frame);
        }

        // The window was built on a pointer to frame, so it is destroyed while frame still exists.
        ~Instance() { editor.reset(); }

        juce::Component* find (const juce::String& id) { return UIController::findComponentByID (editor.get(), id); }

        MultiFxFrame frame;
        MultiFxProduct* product = nullptr;
        std::unique_ptr<VexoFrameGUI> editor;
    };

    ScopedDataFolders folders;
    ScopedEQEditor makers;
};
} // namespace

// Follows the nesting that the later tests rely on: the window's content is a MultiFXEditorII,
// whose own content is the EQScenesGUI.
TEST_F (EQEditorWindow, TheWindowOpensTheEQEditorWithItsToolbar)
{
    Instance instance;
    EXPECT_NE (dynamic_cast<EQToolbar*> (instance.editor->getToolbar()), nullptr);

    auto* frameEditor = dynamic_cast<MultiFXEditorII*> (instance.editor->getContent());
    ASSERT_NE (frameEditor, nullptr);
    auto* gui = dynamic_cast<EQScenesGUI*> (frameEditor->getContent());
    ASSERT_NE (gui, nullptr);
    EXPECT_FALSE (gui->getResizeBorder().isVisible());
    EXPECT_GT (gui->getGraphPanel()->getHeight(), 200);
}

TEST_F (EQEditorWindow, AShownBandListSurvivesARestartThroughTheGlobalSettings)
{
    {
        // The inner scope closes the first window and its processor before the second one opens,
        // as a restart would.
        Instance first;
        auto* bandList = first.find ("BandList");
        ASSERT_NE (bandList, nullptr);
        EXPECT_FALSE (bandList->isVisible());

        auto& toggle = dynamic_cast<EQToolbar*> (first.editor->getToolbar())->getBandListToggle().getButton();
        toggle.setToggleState (true, juce::sendNotificationSync);
        EXPECT_TRUE (bandList->isVisible());
    }

    EXPECT_TRUE (folders.commonMaker().getChildFile ("config.xml").existsAsFile());

    // This instance has its own frame and product, and nobody touches its toggle. Both the row and
    // the button must come up switched on, or the first click would do the reverse of what the
    // user sees.
    Instance second;
    auto* bandList = second.find ("BandList");
    ASSERT_NE (bandList, nullptr);
    EXPECT_TRUE (bandList->isVisible());
    EXPECT_TRUE (dynamic_cast<EQToolbar*> (second.editor->getToolbar())->getBandListToggle().getButton().getToggleState());
}

namespace
{
/** Where a component lies in the editor window, or an empty rectangle when it is hidden
    or not inside it. */
juce::Rectangle<int> boundsInWindow (VexoFrameGUI& editor, juce::Component* c)
{
    // isParentOf() covers indirect parents too and is false for the editor itself. The loop below
    // depends on it: for a component outside the window, the walk would run past the topmost
    // parent to null.
    if (c == nullptr || ! editor.isParentOf (c))
        return {};

    // A component counts as hidden when it or a parent below the window is hidden. The walk stops
    // before the window, so the window's own visibility does not matter.
    for (auto* p = c; p != &editor; p = p->getParentComponent())
        if (! p->isVisible())
            return {};

    return editor.getLocalArea (c, c->getLocalBounds());
}

/** A parent that keeps its editor at one size, as a host that does not let plug-ins
    resize their windows. */
struct FixedSizeHost : juce::Component
{
    void childBoundsChanged (juce::Component* child) override
    {
        // setBounds() calls this handler again. On that second call the bounds equal fixed, so the
        // comparison is what ends the recursion.
        if (child != nullptr && child->getBounds() != fixed)
            child->setBounds (fixed);
    }

    // Set it before the child gets its bounds; a default rectangle is empty and would squash the
    // child to nothing.
    juce::Rectangle<int> fixed;
};
} // namespace

TEST_F (EQEditorWindow, RowsShownFromTheToolbarGrowTheWindowAroundThemAndHidingShrinksItBack)
{
    // At the minimum size and at a large one.
    for (const auto size : { juce::Point<int> (900, 556), juce::Point<int> (1500, 1000) })
    {
        Instance instance;
        auto& editor = *instance.editor;
        juce::Component host;
        host.setVisible (true);
        host.addAndMakeVisible (editor);
        editor.setSize (size.x, size.y);
        auto* gui = dynamic_cast<EQScenesGUI*> (dynamic_cast<MultiFXEditorII*> (editor.getContent())->getContent());
        ASSERT_NE (gui, nullptr);
        auto& toolbar = *dynamic_cast<EQToolbar*> (editor.getToolbar());
        // Measured before any row is toggled, as the value that the graph must keep while the
        // window grows and shrinks.
        const int graphHeight = gui->getGraphPanel()->getHeight();

        // The band list: the window grows by the row and the bar above it, the graph
        // keeps its height, and hiding the row gives the space back.
        auto& bandList = toolbar.getBandListToggle();
        uitest::click (bandList, { 5.0f, 5.0f });
        uitest::runMessages (20);
        ASSERT_TRUE (gui->getBandListHolder()->isVisible());
        EXPECT_EQ (editor.getWidth(), size.x);
        // The row takes 7 * 24 = 168 and the bar 6, together 174, so a window of 556 becomes 730
        // and one of 1000 becomes 1174.
        EXPECT_EQ (editor.getHeight(), size.y + 7 * 24 + 6);
        EXPECT_EQ (gui->getGraphPanel()->getHeight(), graphHeight) << "the graph keeps its height";
        auto shown = boundsInWindow (editor, gui->getBandListHolder());
        // The exact height also rules out the empty rectangle that boundsInWindow() returns for a
        // hidden row.
        EXPECT_EQ (shown.getHeight(), 7 * 24);
        EXPECT_TRUE (editor.getContent()->getBounds().contains (shown)) << shown.toString();

        uitest::click (bandList, { 5.0f, 5.0f });
        uitest::runMessages (20);
        EXPECT_FALSE (gui->getBandListHolder()->isVisible());
        EXPECT_EQ (editor.getHeight(), size.y) << "hiding gives the space back";
        EXPECT_EQ (gui->getGraphPanel()->getHeight(), graphHeight);

        // The references pane takes the header's place; it lies inside the window too.
        auto& references = toolbar.getReferencesToggle();
        uitest::click (references, { 5.0f, 5.0f });
        uitest::runMessages (20);
        ASSERT_TRUE (gui->getReferencesPane()->isVisible());
        EXPECT_FALSE (gui->getHeader()->isVisible());
        shown = boundsInWindow (editor, gui->getReferencesPane());
        EXPECT_GT (shown.getHeight(), 24);
        EXPECT_TRUE (editor.getContent()->getBounds().contains (shown)) << shown.toString();
        // The pane replaces the header instead of adding to it, so the growth is not a fixed sum;
        // the test asks only that the window has not shrunk.
        EXPECT_GE (editor.getHeight(), size.y);

        uitest::click (references, { 5.0f, 5.0f });
        uitest::runMessages (20);
        EXPECT_FALSE (gui->getReferencesPane()->isVisible());
        EXPECT_TRUE (gui->getHeader()->isVisible());
        EXPECT_TRUE (editor.getContent()->getBounds().contains (boundsInWindow (editor, gui->getHeader())));

        host.removeChildComponent (&editor);
    }
}

TEST_F (EQEditorWindow, WhereTheWindowCannotGrowTheBandListTakesItsSpaceFromTheGraph)
{
    Instance instance;
    auto& editor = *instance.editor;
    FixedSizeHost host;
    // The fixed size is in place before the editor is added, so that every later resize is set
    // back to 900 x 556.
    host.fixed = { 0, 0, 900, 556 };
    host.addAndMakeVisible (editor);
    editor.setBounds (host.fixed);
    auto* gui = dynamic_cast<EQScenesGUI*> (dynamic_cast<MultiFXEditorII*> (editor.getContent())->getContent());
    ASSERT_NE (gui, nullptr);
    const int graphHeight = gui->getGraphPanel()->getHeight();

    uitest::click (dynamic_cast<EQToolbar*> (editor.getToolbar())->getBandListToggle(), { 5.0f, 5.0f });
    uitest::runMessages (20);

    // The host undoes the attempt to grow, so the window ends up as it was and the row has to be
    // fitted in otherwise.
    EXPECT_EQ (editor.getBounds(), host.fixed);
    const auto list = boundsInWindow (editor, gui->getBandListHolder());
    EXPECT_EQ (list.getHeight(), 7 * 24);
    EXPECT_TRUE (editor.getContent()->getBounds().contains (list)) << list.toString();
    // The same 168 + 6 = 174 pixels that a window free to grow would add are taken from the graph
    // here.
    EXPECT_EQ (gui->getGraphPanel()->getHeight(), graphHeight - (7 * 24 + 6));

    host.removeChildComponent (&editor);
}

TEST_F (EQScenesEditor, ThePurgeMenuOpensOnTheReferencesListsEmptyAreaAndNotOnItsControls)
{
    // The reference entries are rows of the program's maker, as the creation function installs it.
    ReferenceGUI::registerAsReferenceRow();
    // Takes the place of the fixture's plain component. It has to come before open(), which builds
    // the pane; the fixture's destructor removes this maker as well.
    EQScenesGUI::setReferencesPaneMaker ([] (EQScenes& s) { return std::make_unique<ReferencesPane> (&s); });
    auto& g = open();
    auto* pane = dynamic_cast<ReferencesPane*> (g.getReferencesPane());
    ASSERT_NE (pane, nullptr);
    pane->setVisible (true);
    settle();

    int shown = 0;
    g.presentMenu = [&shown] (juce::PopupMenu&, std::function<void (int)>) { ++shown; };
    auto* rows = pane->getList().getListComp();
    ASSERT_NE (rows, nullptr);
    // Two things hang on this: the list has an entry to click on, and the table below holds no
    // null component.
    ASSERT_NE (rows->getRowFor (0), nullptr);

    struct Case
    {
        juce::Component* clicked;
        int opens;
    };

    // The expected count is 1 where the click lands on the list's background and 0 where it lands
    // on something with clicks of its own.
    const Case cases[] = {
        { &pane->getList(), 1 },        // below the rows
        { rows, 1 },                    // the rows' container itself
        { pane, 1 },
        { rows->getRowFor (0), 0 },     // a reference's entry keeps its own clicks
        { &pane->getGroupSlider(), 0 }, // so do the strip's controls
        { &pane->getClearButton(), 0 },
    };

    for (const auto& c : cases)
    {
        shown = 0;
        g.mouseUp (uitest::mouseEvent (*c.clicked, { 2.0f, 2.0f }, juce::ModifierKeys::rightButtonModifier));
        EXPECT_EQ (shown, c.opens) << c.clicked->getComponentID();
        // The count is not reset between the two clicks, so it must still equal the right click's
        // result: 1 stays 1 and 0 stays 0.
        g.mouseUp (uitest::mouseEvent (*c.clicked, { 2.0f, 2.0f }, juce::ModifierKeys::leftButtonModifier));
        EXPECT_EQ (shown, c.opens) << "a left click opens nothing";
    }
}

TEST_F (EQScenesEditor, TheHeaderChoosesAMasterSoThatABandCanTakeItsKeyFromAnotherInstance)
{
    // b's editor: its header names b's master; once a is b's master, the key source
    // chooser of b's dynamic band offers a.
    reftest::CaughtMenu caught;
    // The presenter is static and writes into the local caught, so it is removed again at the end
    // of the test, before caught goes out of scope.
    ReferenceMenuPanels::setPresenter ([&caught] (juce::PopupMenu& m, juce::Component& target, std::function<void (int)> answer) {
        caught.menu = m;
        caught.target = &target;
        caught.answer = std::move (answer);
        ++caught.shown;
    });

    ReferenceGUI::registerAsReferenceRow();
    a.setName ("drums");
    b.setName ("bass");
    auto* band = addBand (b, 0, 0.5, 0.3);
    band->ratio.setValue (nullptr, {}, true, 0.5);
    // Built by hand because open() would put the editor on a, while here b is the one that gets a
    // master.
    gui = std::make_unique<EQScenesGUI> (&b);
    host.addAndMakeVisible (*gui);
    gui->setBounds (0, 0, 1000, 600);
    // The key source chooser is part of the selected band's editor, so the band must be selected
    // before the chooser can be found in the holder.
    b.getChildren().getBandView().getSelection().selectOnly (band);
    settle();

    auto* master = dynamic_cast<ParentChooser*> (UIController::findComponentByID (gui->getHeader(), "InstanceParent"));
    ASSERT_NE (master, nullptr);
    EXPECT_TRUE (master->isVisible());
    EXPECT_GE (master->getWidth(), 48) << "room for an instance's name";
    EXPECT_EQ (master->getText(), "-");

    master->mouseUp (uitest::mouseEvent (*master, { 3.0f, 3.0f }, juce::ModifierKeys::leftButtonModifier));
    ASSERT_EQ (caught.shown, 1);
    const auto offered = menuItems (caught.menu);
    const auto* itemForA = findItem (offered, a.getName());
    ASSERT_NE (itemForA, nullptr);
    // Answers with the entry's id, as the menu would after a click, and so runs the chooser's own
    // handling of the choice.
    caught.answer (itemForA->itemID);
    settle();
    EXPECT_EQ (b.getMaster(), &a);
    EXPECT_EQ (master->getText(), a.getName());

    auto* keySource = dynamic_cast<SideChainSourceChooser*> (UIController::findComponentByID (gui->getEditorHolder(), "DynamicKeySource"));
    ASSERT_NE (keySource, nullptr);
    EXPECT_TRUE (keySource->isVisible());
    EXPECT_TRUE (keySource->isEnabled());

    juce::PopupMenu keyMenu;
    std::function<void (int)> keyAnswer;
    // This chooser has a presenter member of its own, so the static one above does not catch its
    // menu. Menu and answer are kept to be examined after mouseUp() has returned.
    keySource->presentMenu = [&] (juce::PopupMenu& m, std::function<void (int)> answer) { keyMenu = m; keyAnswer = std::move (answer); };
    keySource->mouseUp (uitest::mouseEvent (*keySource, { 3.0f, 3.0f }, juce::ModifierKeys::leftButtonModifier));
    ASSERT_TRUE (keyAnswer != nullptr);
    const auto keyItems = menuItems (keyMenu);
    const auto* keyItem = findItem (keyItems, a.getName());
    ASSERT_NE (keyItem, nullptr) << "another instance is offered as key source";
    EXPECT_TRUE (keyItem->isEnabled) << "the master itself may key the band";
    keyAnswer (keyItem->itemID);
    settle();
    EXPECT_EQ (dynamic_cast<EQScenes*> (band->findSideChainSource()), &a);
    EXPECT_EQ (keySource->getText(), a.getName());

    ReferenceMenuPanels::setPresenter (nullptr);
}

} // namespace eq_scenes_gui_test
