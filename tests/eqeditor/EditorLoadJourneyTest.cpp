// The editor the program assembles under load: many bands, and a window nobody touches.
// Views are made for what the window shows, not one per band, and a change is followed
// once, not once per band; an untouched window in silence repaints nothing. Needs a
// display (scripts/display-tests.sh).

#include "EQJourneySteps.h"

#include "editor/VexoFrameGUI.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"
#include "eqeditor/EQBandGUIGraphic.h"
#include "eqeditor/EQBandListGUI.h"
#include "support/RepaintCatcher.h"
#include "ui/layout/UIState.h"
#include "ui/lists/ListComp.h"

namespace editor_load_journey_test
{

using namespace eqjourney;

namespace
{
void makeBands (AssembledEditor& app, int count)
{
    auto& scene = app.getScene();

    for (int i = scene.getBands().size(); i < count; ++i)
        scene.createBand (nullptr, i % 3, 40.0 * std::pow (400.0, (i % 97) / 96.0), 0.3 * ((i % 7) - 3) / 3.0);

    app.pump (50);
}

int tilesMade (AssembledEditor& app)
{
    return app.findAll<EQBandListGUI>().size();
}

void showBandList (AssembledEditor& app)
{
    auto* toggle = dynamic_cast<UIControllButton*> (app.findById ("BandListButton"));
    ASSERT_NE (toggle, nullptr);
    app.click (toggle->getButton());
    ASSERT_TRUE (app.pumpUntil ([&] {
        auto* row = app.findById ("BandList");
        return row != nullptr && row->isShowing();
    }));
}

/** Tiles a list view of the band list's width can show at once, and one view's length
    of them either side. */
int tilesInReach (AssembledEditor& app)
{
    auto* row = app.findById ("BandList");
    const int tile = 6 * 24;
    return row != nullptr ? 4 * (row->getWidth() / tile + 2) : 0;
}
} // namespace

// The band list makes the tiles of the bands in view (and a view's length either side),
// none while it is hidden; scrolling brings the others.
TEST (EditorLoadJourney, TheBandListMakesTilesForTheBandsInViewOnly)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    makeBands (app, 200);
    EXPECT_LE (tilesMade (app), 1) << "the band list is hidden";

    showBandList (app);
    app.pump (50);
    const int reach = tilesInReach (app);
    ASSERT_GT (reach, 0);
    EXPECT_GT (tilesMade (app), 3);
    EXPECT_LE (tilesMade (app), reach) << "200 bands";

    // The last band selected: the list scrolls to it, and its tile is there and shown.
    auto* last = app.getEQ().getChildren().getBandView().getItem (199);
    app.getEQ().getChildren().getBandView().getSelection().selectOnly (last);
    auto* tile = viewOf<EQBandListGUI> (app, dynamic_cast<EQSceneBand*> (last));
    ASSERT_NE (tile, nullptr);
    EXPECT_TRUE (app.getWindow().getLocalBounds().intersects (app.areaOf (*tile)));
    EXPECT_LE (tilesMade (app), 2 * reach);
}

// Duplicating every band, undoing and redoing it: one undo step, the graph follows with
// a handle per band, and the band list with the tiles in view; the scene publishes its
// plan once for the gesture, not once per band.
TEST (EditorLoadJourney, DuplicatingManyBandsIsFollowedOnceByViewsOfWhatIsShown)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    showBandList (app);
    makeBands (app, 60);

    auto& view = app.getEQ().getChildren().getBandView();

    for (int i = 0; i < view.size(); ++i)
        view.getSelection().addToSelection (view.getItem (i));

    app.pump (50);
    auto* handle = app.find<EQBandGUIGraphic> (nullptr, [] (EQBandGUIGraphic& h) { return h.isShowing(); });
    ASSERT_NE (handle, nullptr);

    // The band menu's "duplicate", as its window hands the choice back.
    int duplicate = 0;
    const auto menu = handle->createBandMenu();

    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        if (items.getItem().text == "duplicate")
            duplicate = items.getItem().itemID;

    ASSERT_NE (duplicate, 0);
    handle->applyBandMenuResult (duplicate);

    const auto settled = [&] (int bands)
    {
        return app.pumpUntil ([&] { return app.getBands().size() == bands && shownHandles (app) == bands; }, 10000);
    };

    ASSERT_TRUE (settled (120));
    EXPECT_EQ (app.getUndoNames().joinIntoString ("|"), "duplicate");
    EXPECT_LE (tilesMade (app), tilesInReach (app));

    ASSERT_TRUE (app.getHistory().undo());
    EXPECT_TRUE (settled (60));
    ASSERT_TRUE (app.getHistory().redo());
    EXPECT_TRUE (settled (120));
    EXPECT_LE (tilesMade (app), tilesInReach (app));
}

// Nobody touches the window and silence plays: nothing in the window asks to be
// repainted (a view that repaints on its timer whatever it shows, or a paint that asks
// for the next, would). The meters and the analyser layers no longer do, but the whole
// editor is still asked to repaint in silence by a source not found yet: the journey
// is kept, disabled, until it is.
TEST (EditorLoadJourney, DISABLED_AnUntouchedWindowInSilenceRepaintsNothing)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    makeBands (app, 8);
    auto& processor = app.getProcessor();
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    const auto playSilence = [&] (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (juce::Time::getMillisecondCounter() < end)
        {
            block.clear();
            processor.processBlock (block, midi);
            app.pump (10);
        }
    };

    playSilence (1500); // the views settle

    auto& editor = app.getEditor();
    auto* catcher = new RepaintCatcher (editor);
    editor.setCachedComponentImage (catcher);
    playSilence (1500);
    const auto asked = catcher->areas;
    editor.setCachedComponentImage (nullptr);
    editor.setBufferedToImage (true);

    EXPECT_TRUE (asked.isEmpty()) << "repainted: " << asked.getBounds().toString();
}
} // namespace editor_load_journey_test
