// The EQ editor's references and links between instances, as the program assembles the
// editor, driven through its window: the first editor's header is its own entry, the
// references list purges gone instances, and two instances of one process are linked by
// master and key source. Needs a display (scripts/display-tests.sh).

#include "EQJourneySteps.h"

#include "editor/VexoFrameGUI.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"
#include "eqeditor/EQBandEditorGUI.h"
#include "eqeditor/GraphSubscriptions.h"
#include "eqeditor/EQBandGUIGraphic.h"
#include "eqeditor/ParentChooser.h"
#include "eqeditor/ReferenceGUI.h"
#include "eqeditor/SideChainSourceChooser.h"
#include "ui/layout/UIState.h"
#include "ui/lists/ListComp.h"
#include "ui/popup/CompPopup.h"
#include "ui/viewport/ViewPort.h"

#include <optional>

namespace eq_references_journey_test
{

using namespace eqjourney;

//==============================================================================
// The first editor of the program shows its own instance's entry as the header row.
TEST (EQReferenceHeaderJourney, TheFirstEditorsHeaderIsTheReferenceEntry)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* header = app.findById ("EQMasterUI");
    ASSERT_NE (header, nullptr);
    EXPECT_TRUE (header->isShowing());
    EXPECT_NE (dynamic_cast<ReferenceGUI*> (header), nullptr);
    EXPECT_NE (app.findById ("InstanceName", header), nullptr);
}

//==============================================================================
TEST (EQReferencesJourney, ARightClickOnTheReferencesListsEmptyAreaPurgesGoneInstances)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto gone = std::make_unique<EQScenes>();
    const auto id = gone->getId();
    auto& children = app.getEQ().getChildren();
    ASSERT_TRUE (app.pumpUntil ([&] { return children.findReferenceById (id) != nullptr; }));
    gone.reset();
    app.dispatchWaiting(); // what the instance's end posted has run
    ASSERT_NE (children.findReferenceById (id), nullptr) << "stored until purged";

    toggleRow (app, "ReferenceButton", "ReferencesList", true);
    auto* pane = app.findById ("ReferencesList");
    ASSERT_NE (pane, nullptr);

    // A spot where the window delivers a click to the list's empty area (or the pane).
    std::optional<juce::Point<float>> spot;
    auto& window = app.getWindow();

    for (int y = 2; y < pane->getHeight() - 2 && ! spot; y += 3)
        for (int x = pane->getWidth() / 4; x < pane->getWidth() - 2 && ! spot; x += 3)
            if (auto* hit = window.getComponentAt (window.getLocalPoint (pane, juce::Point<int> (x, y)));
                hit == pane || dynamic_cast<ViewPort*> (hit) != nullptr || dynamic_cast<ListComp*> (hit) != nullptr)
                spot = juce::Point<float> ((float) x, (float) y);

    ASSERT_TRUE (spot.has_value()) << "the pane's controls and rows cover it all";

    // A left click offers nothing; a right click offers the purge, one undo step.
    app.click (*pane, spot);
    EXPECT_TRUE (app.getMenuItems().isEmpty());
    app.rightClick (*pane, spot);
    ASSERT_TRUE (app.pumpUntil ([&] { return app.getMenuItems().contains ("purge stored references"); }))
        << app.getMenuItems().joinIntoString (", ");
    ASSERT_TRUE (app.chooseMenuItem ("purge stored references"));
    EXPECT_EQ (children.findReferenceById (id), nullptr);
    EXPECT_EQ (app.getUndoNames().joinIntoString ("|"), "purge items");

    app.getHistory().undo();
    EXPECT_NE (children.findReferenceById (id), nullptr);
}

//==============================================================================
// Two instances of one process linked from the window: the header's parent chooser
// gives the bass a master, after which the band panel offers the drums as key source.
TEST (EQLinkJourney, TwoInstancesAreLinkedFromTheWindowByMasterAndKeySource)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor drums, bass;
    bass.getWindow().setTopLeftPosition (360, 460);
    drums.getEQ().setName ("drums");
    bass.getEQ().setName ("bass");
    bass.waitUntilPlaced(); // one message loop for both windows
    const juce::String drumsName ("drums");

    const auto menuOffers = [] (AssembledEditor& app, const juce::String& text) {
        return app.pumpUntil ([&] { return app.getMenuItems().contains (text); });
    };

    // A dynamic band in the bass, pressed on its handle so that the panel shows it.
    auto* band = addBandByDoubleClick (bass, 0.5f, 0.5f);
    ASSERT_NE (band, nullptr);
    band->ratio.setValue (nullptr, {}, true, 0.5);
    auto* handle = handleOf (bass, band);
    ASSERT_NE (handle, nullptr);
    bass.click (*handle);
    const auto steps = bass.getUndoNames();

    // The header's parent chooser makes the drums the bass's master.
    auto* header = bass.findById ("EQMasterUI");
    ASSERT_NE (header, nullptr);
    auto* master = dynamic_cast<ParentChooser*> (bass.findById ("InstanceParent", header));
    ASSERT_NE (master, nullptr);
    ASSERT_TRUE (master->isShowing());
    EXPECT_EQ (master->getText(), "-");
    const auto noMaster = bass.render();
    bass.click (*master);
    ASSERT_TRUE (menuOffers (bass, drumsName)) << bass.getMenuItems().joinIntoString (", ");
    EXPECT_FALSE (bass.getMenuItems().contains ("bass")) << "its own instance is not offered";
    ASSERT_TRUE (bass.chooseMenuItem (drumsName));
    EXPECT_EQ (bass.getEQ().getMaster(), &drums.getEQ());
    EXPECT_TRUE (bass.pumpUntil ([&] { return master->getText() == drumsName; }));
    EXPECT_TRUE (differs (noMaster, bass.render(), bass.areaOf (*master))) << "the chooser shows the master";

    // The band panel's key-source chooser offers the drums and takes them.
    auto* panel = bass.findById ("SelectedBand");
    ASSERT_NE (panel, nullptr);
    auto* keySource = dynamic_cast<SideChainSourceChooser*> (bass.findById ("DynamicKeySource", panel));
    ASSERT_NE (keySource, nullptr);
    ASSERT_TRUE (bass.pumpUntil ([&] { return keySource->isShowing() && keySource->isEnabled(); }));
    EXPECT_EQ (keySource->getText(), "-");
    const auto noSource = bass.render();
    bass.click (*keySource);
    ASSERT_TRUE (menuOffers (bass, drumsName)) << bass.getMenuItems().joinIntoString (", ");
    ASSERT_TRUE (bass.chooseMenuItem (drumsName));
    EXPECT_EQ (dynamic_cast<EQScenes*> (band->findSideChainSource()), &drums.getEQ());
    EXPECT_TRUE (bass.pumpUntil ([&] { return keySource->getText() == drumsName; }));
    EXPECT_TRUE (differs (noSource, bass.render(), bass.areaOf (*keySource))) << "the chooser shows the source";

    // Neither choice is an undo step.
    EXPECT_EQ (bass.getUndoNames(), steps);
}

} // namespace eq_references_journey_test
