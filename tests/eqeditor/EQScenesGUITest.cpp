// The equaliser's editor: its rows, the holders of the band editor and band list, the
// purge menu, the monitor switch, and the editor window that opens it.

#include "EQEditorTestSupport.h"
#include "plugin/PluginTestSupport.h"

#include "editor/MultiFXEditor.h"
#include "editor/VexoFrameGUI.h"
#include "eqeditor/EQBandEditorGUI.h"
#include "eqeditor/EQToolbar.h"
#include "ui/items/AudioItemEditor.h"
#include "ui/lists/ListComp.h"

using namespace graphtest;
using namespace eqeditortest;

namespace
{
struct EQScenesEditor : TwoInstances
{
    EQScenesEditor()
    {
        EQScenesGUI::setReferencesPaneMaker ([] (EQScenes&) { return std::make_unique<juce::Component>(); });
    }

    ~EQScenesEditor() override
    {
        gui.reset();
        EQScenesGUI::setReferencesPaneMaker (nullptr);
    }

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
        EXPECT_EQ (g.getRow (i)->component.get(), rows[i].component) << i;
        EXPECT_EQ (rows[i].component->getComponentID(), rows[i].id) << i;
        EXPECT_EQ (rows[i].component->isVisible(), rows[i].visible) << i;
    }

    EXPECT_EQ (g.getHeader()->getHeight(), 48);
    EXPECT_EQ (g.getEditorHolder()->getHeight(), 48);
    EXPECT_GT (g.getGraphPanel()->getHeight(), 400);
    EXPECT_FALSE (g.getResizeBorder().isVisible());

    g.getBandListHolder()->setVisible (true);
    settle();
    EXPECT_EQ (g.getBandListHolder()->getHeight(), 168);
}

TEST_F (EQScenesEditor, TheHoldersFollowTheCurrentInstance)
{
    auto* own = addBand (a, 0, 0.3, 0.0);
    addBand (b, 0, 0.4, 0.0);
    addBand (b, 0, 0.6, 0.0);
    auto& g = open();
    settle();

    auto listedBands = [&g] {
        auto* view = dynamic_cast<ListCompViewPort*> (g.getBandListHolder()->getContent());
        return view != nullptr ? view->getListComp()->getShownItems().size() : -1;
    };

    EXPECT_EQ (listedBands(), 1);
    auto& view = a.getChildren().getBandView();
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

    a.getChildren().getCurveSelection().deselectAll();
    settle();
    EXPECT_EQ (listedBands(), 1);
}

TEST_F (EQScenesEditor, AltHeldMutesTheMonitorBandAndReleasingItUnmutesIt)
{
    auto& g = open();
    auto* monitor = a.getScene().getMonitorBand();
    juce::ModifierKeys mods;
    g.modifierQuery = [&mods] { return mods; };

    mods = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    EXPECT_FALSE (g.keyStateChanged (true, &g));
    EXPECT_TRUE (monitor->isMuted());
    EXPECT_FALSE (monitor->getEnabledFlag());

    mods = juce::ModifierKeys();
    g.keyStateChanged (false, &g);
    EXPECT_FALSE (monitor->isMuted());
    EXPECT_TRUE (monitor->getEnabledFlag());
}

TEST_F (EQScenesEditor, PurgeRemovesReferencesToGoneInstancesInOneUndoableStep)
{
    auto& g = open();
    auto gone = std::make_unique<EQScenes>();
    settle();
    const auto id = gone->getId();
    ASSERT_NE (a.getChildren().findReferenceById (id), nullptr);
    gone.reset();
    settle();
    ASSERT_NE (a.getChildren().findReferenceById (id), nullptr);

    juce::PopupMenu menu;
    g.buildPurgeMenu (menu);
    const auto items = menuItems (menu);
    ASSERT_EQ (items.size(), 1);
    EXPECT_EQ (items[0].text, "purge stored references");

    // A right click on the references pane opens it.
    int shown = 0;
    g.presentMenu = [&shown] (juce::PopupMenu&, std::function<void (int)>) { ++shown; };
    g.mouseUp (uitest::mouseEvent (*g.getReferencesPane(), { 2.0f, 2.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (shown, 1);
    g.mouseUp (uitest::mouseEvent (*g.getReferencesPane(), { 2.0f, 2.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (shown, 1);

    g.applyPurgeMenuResult (EQScenesGUI::purgeId);
    EXPECT_EQ (a.getChildren().findReferenceById (id), nullptr);
    EXPECT_NE (a.getChildren().findReferenceById (b.getId()), nullptr);
    EXPECT_EQ (host.history.getUndoDescription(), "purge items");

    host.history.undo();
    EXPECT_NE (a.getChildren().findReferenceById (id), nullptr);
}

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
    host.removeChildComponent (&toolbar);
}

//==============================================================================
namespace
{
struct EQEditorWindow : uitest::LookFixture
{
    EQEditorWindow() { ParameterSlider::registerAsParameterControl(); }

    /** A processor with its product and an open editor. */
    struct Instance
    {
        Instance()
        {
            product = new MultiFxProduct (frame, new EQScenes::Factory ("Orbalinde"));
            editor = std::make_unique<VexoFrameGUI> (&frame);
        }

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
        Instance first;
        auto* bandList = first.find ("BandList");
        ASSERT_NE (bandList, nullptr);
        EXPECT_FALSE (bandList->isVisible());

        auto& toggle = dynamic_cast<EQToolbar*> (first.editor->getToolbar())->getBandListToggle().getButton();
        toggle.setToggleState (true, juce::sendNotificationSync);
        EXPECT_TRUE (bandList->isVisible());
    }

    EXPECT_TRUE (folders.commonMaker().getChildFile ("config.xml").existsAsFile());

    Instance second;
    auto* bandList = second.find ("BandList");
    ASSERT_NE (bandList, nullptr);
    EXPECT_TRUE (bandList->isVisible());
    EXPECT_TRUE (dynamic_cast<EQToolbar*> (second.editor->getToolbar())->getBandListToggle().getButton().getToggleState());
}
