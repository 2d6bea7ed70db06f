// Editing in the editor the program assembles, as a user does it: the Delete key on the
// bands the window shows selected or focused, the hover popup kept inside the window,
// the undo strip's steps and texts, and the header's instance mute and solo measured at
// the outputs. Needs a display (scripts/display-tests.sh).

#include "EQJourneySteps.h"

#include "editor/MiniHistoryGUI.h"
#include "editor/VexoFrameGUI.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"
#include "eqeditor/EQBandListGUI.h"
#include "eqeditor/EQPopup.h"
#include "eqeditor/ReferenceGUI.h"
#include "ui/layout/UIState.h"
#include "ui/look/ShottyLook.h"
#include "ui/popup/CompPopup.h"

namespace eq_editing_journey_test
{

using namespace eqjourney;

namespace
{
juce::KeyPress deleteKey()
{
    return juce::KeyPress (juce::KeyPress::deleteKey);
}

void showBandList (AssembledEditor& app)
{
    auto* toggle = dynamic_cast<UIControllButton*> (app.findById ("BandListButton"));
    ASSERT_NE (toggle, nullptr);
    app.click (toggle->getButton());
    ASSERT_TRUE (app.pumpUntil ([&] { return app.findById ("BandList") != nullptr && app.findById ("BandList")->isShowing(); }));
}

EQSceneBand* bandAt (AssembledEditor& app, double hz, double gain)
{
    return app.getScene().createBand (nullptr, BandTypeParameter::peak, hz, gain);
}
} // namespace

//==============================================================================
// Delete removes what the window shows selected (the handles clicked on the graph), or
// the band tile that shows the keyboard focus, as one step that undo takes back.
TEST (EQDeleteKeyJourney, DeleteRemovesTheSelectedBandsAsOneUndoableStep)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* a = bandAt (app, 200.0, 0.4);
    auto* b = bandAt (app, 1000.0, -0.4);
    auto* c = bandAt (app, 5000.0, 0.2);
    ASSERT_TRUE (a != nullptr && b != nullptr && c != nullptr);

    auto* handleA = handleOf (app, a);
    auto* handleC = handleOf (app, c);
    ASSERT_TRUE (handleA != nullptr && handleC != nullptr);
    app.click (*handleA);
    app.click (*handleC, {}, AssembledEditor::left | juce::ModifierKeys::shiftModifier);
    ASSERT_EQ (app.getEQ().getChildren().getBandView().getSelection().getNumSelected(), 2);

    const double heard = app.measureGainDb (200.0);
    app.pressKey (deleteKey());
    ASSERT_TRUE (app.pumpUntil ([&] { return app.getBands().size() == 1; }));
    EXPECT_TRUE (app.getBands().contains (b));
    EXPECT_EQ (app.getUndoNames().joinIntoString ("|"), "delete bands");
    EXPECT_NEAR (app.measureGainDb (200.0), 0.0, 0.5) << "the removed band is no longer heard";

    app.getHistory().undo();
    EXPECT_EQ (app.getBands().size(), 3);
    EXPECT_NEAR (app.measureGainDb (200.0), heard, 0.1);

    // With nothing selected, Delete removes nothing.
    app.getEQ().getChildren().getBandView().getSelection().deselectAll();
    app.pressKey (deleteKey());
    app.dispatchWaiting(); // whatever the key posted has run: still three bands
    EXPECT_EQ (app.getBands().size(), 3);
}

TEST (EQDeleteKeyJourney, DeleteRemovesTheFocusedTileWhichShowsItsFocus)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* a = bandAt (app, 200.0, 0.4);
    auto* b = bandAt (app, 1000.0, -0.4);
    ASSERT_TRUE (a != nullptr && b != nullptr);
    showBandList (app);

    auto* tile = viewOf<EQBandListGUI> (app, b);
    ASSERT_NE (tile, nullptr);
    app.click (tile->getNameLabel());
    ASSERT_TRUE (app.pumpUntil ([&] { return tile->hasKeyboardFocus (false); }));

    // The focus is seen: the tile's edge takes the highlight colour.
    app.dispatchWaiting();
    const auto picture = app.render();
    const auto edge = app.pixelAt (picture, *tile, { 1, tile->getHeight() / 2 });
    const auto highlight = ShottyLook::getInstance()->highlightColour;
    EXPECT_LT (std::abs (edge.getRed() - highlight.getRed()) + std::abs (edge.getGreen() - highlight.getGreen())
                   + std::abs (edge.getBlue() - highlight.getBlue()), 40)
        << edge.toDisplayString (false);

    app.pressKey (deleteKey());
    ASSERT_TRUE (app.pumpUntil ([&] { return ! app.getBands().contains (b); }));
    EXPECT_TRUE (app.getBands().contains (a));
    EXPECT_EQ (app.getUndoNames().getReference (app.getUndoNames().size() - 1), "delete band");
    app.getHistory().undo();
    EXPECT_TRUE (app.getBands().contains (b));
}

//==============================================================================
// The hover popup of a handle near the bottom of the graph opens above it: inside the
// window and clear of the status bar.
TEST (EQPopupPlacementJourney, ThePopupOfAHandleAtTheBottomStaysInsideTheWindow)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    app.getEQ().getShowPopUps().setValue (nullptr, {}, true, 1.0);

    for (double gain : { -0.97, 0.97 })
    {
        SCOPED_TRACE (gain);
        auto* band = bandAt (app, 1000.0, gain);
        ASSERT_NE (band, nullptr);
        auto* handle = handleOf (app, band);
        ASSERT_NE (handle, nullptr);
        app.move (*handle);

        EQPopup* popup = nullptr;
        ASSERT_TRUE (app.pumpUntil ([&] {
            auto* window = CompPopup::getInstanceWithoutCreating();
            popup = window != nullptr ? dynamic_cast<EQPopup*> (window->getContent()) : nullptr;
            return popup != nullptr && popup->isShowing() && popup->getBand() == band;
        }));

        auto* window = CompPopup::getInstanceWithoutCreating();
        app.pumpUntil ([&] { return ! juce::Desktop::getInstance().getAnimator().isAnimating (window); });
        const auto area = window->getScreenBounds();
        const auto frame = app.getWindow().getScreenBounds();
        EXPECT_TRUE (frame.contains (area)) << area.toString() << " in " << frame.toString();

        auto* status = app.findById ("InlineHelpBar");
        ASSERT_NE (status, nullptr);
        EXPECT_FALSE (area.intersects (status->getScreenBounds())) << "clear of the status bar";
        EXPECT_FALSE (area.intersects (handle->getScreenBounds())) << "beside the handle, not over it";

        app.move (app.getEditor(), juce::Point<float> (2.0f, 2.0f));
        CompPopup::closeAfter (0);
        app.getScene().getBandList().getSelection().deselectAll();
        app.getScene().clearBands (nullptr);
        EXPECT_TRUE (app.pumpUntil ([&] {
            auto* popupWindow = CompPopup::getInstanceWithoutCreating();
            return shownHandles (app) == 0 && (popupWindow == nullptr || ! popupWindow->isShowing());
        })) << "the cleared band's handle or its popup stayed on the graph";
    }

    delete CompPopup::getInstanceWithoutCreating();
}

//==============================================================================
// The undo strip: it says when there is nothing to undo; a band renamed in the panel is
// one step; the toolbar's "clear" is one step; the output gain's step names it.
TEST (EQUndoStripJourney, EveryEditIsOneNamedStepAndTheStripSaysWhatItWouldUndo)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* strip = app.find<MiniHistoryGUI>();
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (strip->getUndoButton().getTooltip(), "nothing to undo");
    EXPECT_EQ (strip->getRedoButton().getTooltip(), "nothing to redo");

    // Renaming.
    auto* band = addBandByDoubleClick (app, 0.5f, 0.5f);
    ASSERT_NE (selectByHandle (app, band), nullptr);
    auto* panel = app.findById ("SelectedBand");
    auto* name = dynamic_cast<juce::Label*> (app.findById ("BandName", panel));
    ASSERT_NE (name, nullptr);
    const auto oldName = band->getName();
    app.doubleClick (*name);
    ASSERT_TRUE (app.pumpUntil ([&] { return name->getCurrentTextEditor() != nullptr; }));
    name->getCurrentTextEditor()->setText ("Kick", false);
    app.pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (app.pumpUntil ([&] { return band->getName() == "Kick"; }));
    EXPECT_EQ (app.getUndoNames().joinIntoString ("|"), "add band|rename \"" + oldName + "\"");
    EXPECT_TRUE (app.pumpUntil ([&] { return strip->getUndoButton().getTooltip() == "undo: rename \"" + oldName + "\""; }));
    app.getHistory().undo();
    EXPECT_EQ (band->getName(), oldName);
    app.getHistory().redo();
    EXPECT_EQ (band->getName(), "Kick");

    // "clear" from the toolbar, with a band selected and shown in the panel.
    ASSERT_NE (selectByHandle (app, bandAt (app, 300.0, 0.3)), nullptr);
    const auto before = app.getUndoNames();
    auto* clear = app.findById ("EQClearButton");
    ASSERT_NE (clear, nullptr);
    app.click (*clear);
    ASSERT_TRUE (app.pumpUntil ([&] { return app.getBands().isEmpty(); }));
    auto after = app.getUndoNames();
    ASSERT_EQ (after.size(), before.size() + 1) << after.joinIntoString ("|");
    EXPECT_EQ (after[after.size() - 1], "clear list");
    app.getHistory().undo();
    EXPECT_EQ (app.getBands().size(), 2);

    // The output gain.
    auto* header = app.findById ("EQMasterUI");
    auto* output = header != nullptr ? app.findById ("EQMasterGain", header) : nullptr;
    ASSERT_NE (output, nullptr);
    const auto centre = output->getLocalBounds().toFloat().getCentre();
    app.drag (*output, centre, centre.translated (0.0f, -20.0f));
    after = app.getUndoNames();
    EXPECT_EQ (after[after.size() - 1], "output gain");
}

//==============================================================================
// The header's instance mute silences the instance's output; its solo silences every
// other instance of the process while it is on.
TEST (EQInstanceMuteSoloJourney, TheHeadersMuteAndSoloActOnTheInstancesOutput)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app, other;

    auto* header = dynamic_cast<ReferenceGUI*> (app.findById ("EQMasterUI"));
    ASSERT_NE (header, nullptr);
    auto& mute = header->getInstanceMuteButton();
    auto& solo = header->getInstanceSoloButton();
    ASSERT_TRUE (mute.isShowing());
    ASSERT_TRUE (solo.isShowing());
    ASSERT_FALSE (mute.getBounds().isEmpty());
    ASSERT_FALSE (solo.getBounds().isEmpty());

    // The other editor's window opened last, over this one: it moves out of the way.
    other.getWindow().setTopLeftPosition (app.getWindow().getX(), app.getWindow().getBottom() + 10);
    other.waitUntilPlaced();

    const auto silent = [] (double db) { return db < -100.0; };
    ASSERT_NEAR (app.measureGainDb (1000.0), 0.0, 0.1);
    ASSERT_NEAR (other.measureGainDb (1000.0), 0.0, 0.1);

    app.click (mute);
    EXPECT_TRUE (silent (app.measureGainDb (1000.0)));
    EXPECT_NEAR (other.measureGainDb (1000.0), 0.0, 0.1);
    EXPECT_EQ (app.getUndoNames().joinIntoString ("|"), "toggle mute");
    app.click (mute);
    EXPECT_NEAR (app.measureGainDb (1000.0), 0.0, 0.1);

    app.click (solo);
    EXPECT_NEAR (app.measureGainDb (1000.0), 0.0, 0.1);
    EXPECT_TRUE (silent (other.measureGainDb (1000.0))) << "the other instance gives way";
    app.click (solo);
    EXPECT_NEAR (other.measureGainDb (1000.0), 0.0, 0.1);
}

} // namespace eq_editing_journey_test
