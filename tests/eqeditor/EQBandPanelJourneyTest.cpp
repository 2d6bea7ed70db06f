// The band panel, the hover popup's sliders and the band list of the EQ editor as the
// program assembles it, driven through its window: each edits the band it was chosen for
// as a user does it; keys leave the sound alone and listening lasts while its gesture
// holds. Needs a display (scripts/display-tests.sh).

#include "EQJourneySteps.h"

#include "editor/VexoFrameGUI.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"
#include "eqeditor/EQAddAreaPane.h"
#include "eqeditor/EQBandEditorGUI.h"
#include "eqeditor/GraphSubscriptions.h"
#include "eqeditor/EQBandGUIGraphic.h"
#include "eqeditor/EQBandListGUI.h"
#include "eqeditor/EQPopup.h"
#include "eqeditor/ParentChooser.h"
#include "eqeditor/ReferenceGUI.h"
#include "ui/layout/UIState.h"
#include "ui/lists/ListComp.h"
#include "ui/params/ParameterSlider.h"
#include "ui/popup/CompPopup.h"
#include "ui/viewport/ViewPort.h"

#include <array>
#include <optional>

namespace eq_band_panel_journey_test
{

using namespace eqjourney;

//==============================================================================
// The band panel edits the band the graph selected, whatever the scene's band list had
// selected before.
TEST (EQBandPanelJourney, ThePanelEditsAndDeletesTheBandPressedOnTheGraph)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* peak = addBandByDoubleClick (app, 0.5f, 0.5f);
    auto* shelf = addBandByDoubleClick (app, 0.05f, 0.3f);
    ASSERT_NE (peak, nullptr);
    ASSERT_NE (shelf, nullptr);
    ASSERT_EQ (typeOf (*shelf), 1) << "low shelf";

    auto* handle = handleOf (app, peak);
    ASSERT_NE (handle, nullptr);
    app.click (*handle);
    ASSERT_TRUE (app.getEQ().getChildren().getBandView().getSelection().isSelected (peak));

    auto* gain = panelSlider (app, "BandGain");
    ASSERT_NE (gain, nullptr);
    ASSERT_TRUE (gain->isShowing());
    EXPECT_TRUE (gain->getParameters().contains (juce::WeakReference<Parameter> (&peak->gain)));
    EXPECT_FALSE (gain->getParameters().contains (juce::WeakReference<Parameter> (&shelf->gain)));

    // The panel's cells show values, not their captions.
    EXPECT_NE (gain->getText(), "gain");

    const auto peakGain = peak->gain.getValue(), shelfGain = shelf->gain.getValue();
    const auto centre = gain->getLocalBounds().toFloat().getCentre();
    app.drag (*gain, centre, centre.translated (0.0f, -40.0f));
    EXPECT_NE (peak->gain.getValue(), peakGain) << "the pressed band moves";
    EXPECT_EQ (shelf->gain.getValue(), shelfGain) << "the other band stays";

    auto* row = app.findById ("SelectedBand");
    auto* trash = app.findById ("EQBandClearButton", row);
    ASSERT_NE (trash, nullptr);
    app.click (*trash);
    EXPECT_FALSE (app.getBands().contains (peak));
    EXPECT_TRUE (app.getBands().contains (shelf));
}

//==============================================================================
// The hover popup's sliders are the program's parameter sliders. The popup is one
// window for the process: shown again for an editor opened since it last showed, it
// lies above that editor's window, and the pointer reaches its sliders.
namespace
{
EQPopup* hoverUntilPopupShows (AssembledEditor& app, EQSceneBand& band)
{
    auto* handle = handleOf (app, &band);

    if (handle == nullptr)
        return nullptr;

    app.move (*handle);
    EQPopup* popup = nullptr;
    app.pumpUntil ([&] {
        auto* window = CompPopup::getInstanceWithoutCreating();
        popup = window != nullptr ? dynamic_cast<EQPopup*> (window->getContent()) : nullptr;
        return popup != nullptr && popup->isShowing();
    });
    return popup != nullptr && popup->isShowing() ? popup : nullptr;
}
} // namespace

class EQPopupSlidersJourney : public ::testing::TestWithParam<bool>
{
};

TEST_P (EQPopupSlidersJourney, HoveringAHandleShowsTheBandsParameterSlidersThatEditIt)
{
    ORBALINDE_NEEDS_DISPLAY();

    if (GetParam())
    {
        // An earlier editor shows the popup and closes it; the window stays.
        AssembledEditor earlier;
        earlier.getEQ().getShowPopUps().setValue (nullptr, {}, true, 1.0);
        auto* band = addBandByDoubleClick (earlier, 0.5f, 0.5f);
        ASSERT_NE (band, nullptr);
        ASSERT_NE (hoverUntilPopupShows (earlier, *band), nullptr);
        earlier.move (earlier.getEditor(), juce::Point<float> (2.0f, 2.0f));
        CompPopup::closeAfter (0);
        ASSERT_TRUE (earlier.pumpUntil ([] {
            auto* window = CompPopup::getInstanceWithoutCreating();
            return window != nullptr && ! window->isVisible();
        }));
    }

    AssembledEditor app;
    app.getEQ().getShowPopUps().setValue (nullptr, {}, true, 1.0);
    auto* band = addBandByDoubleClick (app, 0.5f, 0.5f);
    ASSERT_NE (band, nullptr);
    auto* popup = hoverUntilPopupShows (app, *band);
    ASSERT_NE (popup, nullptr);

    auto* gain = dynamic_cast<ParameterSlider*> (popup->getGainSlider());
    ASSERT_NE (gain, nullptr) << "the program's parameter slider";
    EXPECT_EQ (gain->getMainParameter(), &band->gain);
    EXPECT_NE (dynamic_cast<ParameterSlider*> (popup->getFrequencySlider()), nullptr);
    EXPECT_NE (dynamic_cast<ParameterSlider*> (popup->getWidthSlider()), nullptr);

    const auto steps = app.getUndoNames().size();
    const auto before = band->gain.getValue();
    const auto centre = gain->getLocalBounds().toFloat().getCentre();
    app.drag (*gain, centre, centre.translated (0.0f, -30.0f));
    EXPECT_GT (band->gain.getValue(), before);
    EXPECT_GT (app.getUndoNames().size(), steps) << "the drag is undoable";

    delete CompPopup::getInstanceWithoutCreating();
}

INSTANTIATE_TEST_SUITE_P (FirstOrAgain, EQPopupSlidersJourney, ::testing::Bool(),
                          [] (const auto& instance) { return instance.param ? std::string ("AfterAnEarlierEditorShowedIt") : std::string ("FirstShown"); });

//==============================================================================
// A band chosen and edited in the band list shown from the EQ toolbar.
TEST (EQBandListJourney, ATileSelectsItsBandForThePanelAndEditsOnlyItsBand)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* peak = addBandByDoubleClick (app, 0.5f, 0.5f);
    auto* shelf = addBandByDoubleClick (app, 0.05f, 0.3f);
    ASSERT_TRUE (peak != nullptr && shelf != nullptr);
    toggleRow (app, "BandListButton", "BandList", true);

    // The shelf, added last, is selected; a click on the peak's tile selects the peak.
    auto* tile = viewOf<EQBandListGUI> (app, peak);
    ASSERT_NE (tile, nullptr);
    ASSERT_TRUE (app.getWindow().getLocalBounds().contains (app.areaOf (*tile))) << "the tile lies inside the window";
    // A spot of the tile's own that the window shows (the list may clip the tile).
    std::optional<juce::Point<float>> spot;
    auto& window = app.getWindow();

    for (int y = 2; y < tile->getHeight() - 2 && ! spot; y += 3)
        for (int x = 2; x < tile->getWidth() - 2 && ! spot; x += 3)
            if (tile->getComponentAt (x, y) == tile
                && window.getComponentAt (window.getLocalPoint (tile, juce::Point<int> (x, y))) == tile)
                spot = juce::Point<float> ((float) x, (float) y);

    ASSERT_TRUE (spot.has_value());
    app.click (*tile, spot);
    auto& selection = app.getEQ().getChildren().getBandView().getSelection();
    EXPECT_TRUE (selection.isSelected (peak));
    EXPECT_FALSE (selection.isSelected (shelf));

    EXPECT_TRUE (app.pumpUntil ([&] {
        auto* panelGain = panelSlider (app, "BandGain");
        return panelGain != nullptr && panelGain->isShowing() && panelGain->getMainParameter() == &peak->gain;
    })) << "the panel follows the tile";

    // The tile's own gain slider edits its band alone, in one step; the curve moves.
    auto* tileGain = tile->findSlider ("BandGain");
    ASSERT_NE (tileGain, nullptr);
    ASSERT_TRUE (tileGain->isShowing());
    const auto steps = app.getUndoNames().size();
    const auto peakGain = peak->gain.getValue(), shelfGain = shelf->gain.getValue();
    auto* graph = app.findById ("EQGraph");
    ASSERT_NE (graph, nullptr);
    const auto before = app.render();
    const auto centre = tileGain->getLocalBounds().toFloat().getCentre();
    app.drag (*tileGain, centre, centre.translated (0.0f, -40.0f));
    EXPECT_GT (peak->gain.getValue(), peakGain);
    EXPECT_EQ (shelf->gain.getValue(), shelfGain);
    EXPECT_EQ (app.getUndoNames().size(), steps + 1);
    EXPECT_TRUE (app.pumpUntil ([&] { return differs (before, app.render(), app.areaOf (*graph)); })) << "the graph shows the edit";

    app.getHistory().undo();
    EXPECT_DOUBLE_EQ (peak->gain.getValue(), peakGain);
}

//==============================================================================
// Keys never change what the user hears; listening lasts while its gesture holds.
TEST (EQListenJourney, KeysLeaveTheSoundAloneAndLettingGoOfAltEndsListening)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;

    // A +6 dB bell at 1 kHz, made without an undo step so that undo keys find nothing.
    auto* band = app.getScene().createBand (nullptr, 0, 1000.0, 6.0 / 15.0);
    ASSERT_NE (band, nullptr);
    ASSERT_NE (handleOf (app, band), nullptr);
    ASSERT_TRUE (app.getUndoNames().isEmpty());

    const auto sound = [&app] {
        return std::array<double, 3> { app.measureGainDb (20.0), app.measureGainDb (1000.0), app.measureGainDb (15000.0) };
    };

    const auto heard = sound();
    ASSERT_NEAR (heard[0], 0.0, 0.5);
    ASSERT_GT (heard[1], 4.0);
    ASSERT_NEAR (heard[2], 0.0, 0.5);

    const juce::KeyPress keys[] = {
        juce::KeyPress (juce::KeyPress::escapeKey),
        juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 'z'),
        juce::KeyPress ('y', juce::ModifierKeys::ctrlModifier, 'y'),
        juce::KeyPress (juce::KeyPress::deleteKey),
        juce::KeyPress ('3', {}, '3'),
        juce::KeyPress ('a', juce::ModifierKeys::altModifier, 'a'),
        juce::KeyPress (juce::KeyPress::escapeKey),
    };

    // With the focus where a click on empty graph space leaves it (nothing selected),
    // and inside the EQ editor, where a click on the header's instance name puts it.
    auto& pane = addAreas (app);
    auto* layout = app.findById ("EQMainLayout");
    auto* header = app.findById ("EQMasterUI");
    ASSERT_TRUE (layout != nullptr && header != nullptr);
    auto* name = app.findById ("InstanceName", header);
    ASSERT_NE (name, nullptr);

    for (int place = 0; place < 2; ++place)
    {
        SCOPED_TRACE (place == 0 ? "focus from the graph" : "focus in the header");

        if (place == 0)
            app.click (pane, at (pane, 0.9f, 0.9f));
        else
            app.click (*name);

        if (place == 1)
        {
            ASSERT_TRUE (layout->isParentOf (juce::Component::getCurrentlyFocusedComponent())) << "keys pass through the EQ editor";
        }

        for (const auto& key : keys)
        {
            SCOPED_TRACE (key.getTextDescription());
            app.pressKey (key);
            const auto now = sound();

            for (size_t i = 0; i < now.size(); ++i)
                EXPECT_NEAR (now[i], heard[i], 0.3) << "measurement " << i;
        }

        app.dismissMenus();
    }

    EXPECT_EQ (app.getBands().size(), 1);

    // Alt held on the handle: the band is heard alone (the low end drops); letting go of
    // alt with the button still down ends it.
    auto* handle = handleOf (app, band);
    ASSERT_NE (handle, nullptr);
    app.press (*handle, {}, juce::ModifierKeys (AssembledEditor::left).withFlags (juce::ModifierKeys::altModifier));
    ASSERT_LT (app.measureGainDb (20.0), heard[0] - 10.0) << "listening";
    app.holdKeys ({});
    EXPECT_NEAR (app.measureGainDb (20.0), heard[0], 0.3) << "alt let go";
    app.release (*handle);
    EXPECT_NEAR (app.measureGainDb (20.0), heard[0], 0.3);
}

} // namespace eq_band_panel_journey_test
