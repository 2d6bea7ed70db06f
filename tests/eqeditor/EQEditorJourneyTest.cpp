// The EQ editor as the program assembles it, driven through its window: bands added,
// selected, edited and removed as a user does it, with the model, the undo steps and the
// picture checked after each step. Needs a display (scripts/display-tests.sh).

#include "EQJourneySteps.h"

#include "analysis/polyviewIO.h"
#include "editor/VexoFrameGUI.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"
#include "eqeditor/EQAddAreaPane.h"
#include "eqeditor/EQAnalyserLayers.h"
#include "eqeditor/EQBandEditorGUI.h"
#include "eqeditor/GraphSubscriptions.h"
#include "eqeditor/EQBandGUIGraphic.h"
#include "eqeditor/EQBandGraphDotPane.h"
#include "eqeditor/EQBandListGUI.h"
#include "eqeditor/EQPopup.h"
#include "eqeditor/ParentChooser.h"
#include "eqeditor/ReferenceGUI.h"
#include "eqeditor/SideChainSourceChooser.h"
#include "ui/layout/UIState.h"
#include "ui/lists/ListComp.h"
#include "ui/params/ParameterSlider.h"
#include "ui/popup/CompPopup.h"
#include "ui/viewport/ViewPort.h"

#include <algorithm>
#include <cfloat>
#include <array>
#include <functional>
#include <optional>

namespace eq_editor_journey_test
{

using namespace eqjourney;

//==============================================================================
TEST (EQEditorJourney, AddBandByDoubleClickInTheMiddle)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto& pane = addAreas (app);
    ASSERT_TRUE (pane.isShowing());

    auto* band = addBandByDoubleClick (app, 0.5f, 0.5f);
    ASSERT_NE (band, nullptr);
    EXPECT_EQ (typeOf (*band), 0) << "peak";
    EXPECT_NEAR (band->getGainDb(), 0.0, 0.5);
    EXPECT_EQ (app.getUndoNames().joinIntoString ("|"), "add band");

    auto* handle = handleOf (app, band);
    ASSERT_NE (handle, nullptr);
    EXPECT_NEAR (app.areaOf (*handle).getCentreX(), app.areaOf (pane).getCentreX(), 2);
}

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
        }, 4000));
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
// "chooseOnCreate": with it on, a double-click in the middle offers the band types
// (ctrl adds the default type at once); with it off, ctrl asks for the menu.
struct ChooseOnCreateCase
{
    bool chooseOnCreate;
    bool ctrl;
    bool offersMenu;
};

class EQAddBandJourney : public ::testing::TestWithParam<ChooseOnCreateCase>
{
};

TEST_P (EQAddBandJourney, ChooseOnCreateOffersTheTypeMenu)
{
    ORBALINDE_NEEDS_DISPLAY();
    const auto c = GetParam();
    AssembledEditor app;
    app.getEQ().getChooseOnCreate().setValue (nullptr, {}, true, c.chooseOnCreate ? 1.0 : 0.0);

    auto* band = addBandByDoubleClick (app, 0.5f, 0.5f, c.ctrl ? juce::ModifierKeys::ctrlModifier : juce::ModifierKeys());
    ASSERT_NE (band, nullptr);
    const auto items = app.getMenuItems();

    if (! c.offersMenu)
    {
        EXPECT_TRUE (items.isEmpty()) << items.joinIntoString (", ");
        EXPECT_EQ (typeOf (*band), 0);
        return;
    }

    ASSERT_TRUE (items.contains ("notch")) << items.joinIntoString (", ");
    ASSERT_TRUE (app.chooseMenuItem ("notch"));
    EXPECT_EQ (typeOf (*band), 6);
    EXPECT_EQ (app.getUndoNames().joinIntoString ("|"), "add band") << "the choice belongs to the step";
}

INSTANTIATE_TEST_SUITE_P (States, EQAddBandJourney,
                          ::testing::Values (ChooseOnCreateCase { false, false, false },
                                             ChooseOnCreateCase { false, true, true },
                                             ChooseOnCreateCase { true, false, true },
                                             ChooseOnCreateCase { true, true, false }),
                          [] (const auto& instance) {
                              return std::string (instance.param.chooseOnCreate ? "ChooseOnCreate" : "AddAtOnce")
                                   + (instance.param.ctrl ? "WithCtrl" : "");
                          });

//==============================================================================
// User journeys through the graph, the band panel, the popup and the band list.
namespace
{
/** Whether two pictures differ anywhere inside the area. */
bool differs (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return true;

    return false;
}

struct AreaCase
{
    const char* area;
    float x, y;
    bool alt;
    int type;
};
} // namespace

TEST (EQEditorJourney, EachAddBandAreaAddsItsTypeAsOneUndoableStep)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto& pane = addAreas (app);

    const AreaCase cases[] = {
        { "middle", 0.5f, 0.5f, false, 0 },       { "left upper", 0.05f, 0.25f, false, 1 },
        { "right upper", 0.95f, 0.25f, false, 2 }, { "top", 0.5f, 0.05f, false, 3 },
        { "right lower", 0.95f, 0.75f, false, 4 }, { "left lower", 0.05f, 0.75f, false, 5 },
        { "bottom", 0.5f, 0.95f, false, 6 },       { "left lower, alt", 0.05f, 0.92f, true, 8 },
        { "right lower, alt", 0.95f, 0.92f, true, 10 },
    };

    int added = 0;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.area);
        const auto before = app.render();
        auto* band = addBandByDoubleClick (app, c.x, c.y, c.alt ? juce::ModifierKeys::altModifier : juce::ModifierKeys());
        ASSERT_NE (band, nullptr);
        ++added;
        EXPECT_EQ (typeOf (*band), c.type);
        EXPECT_EQ (app.getUndoNames().size(), added);
        EXPECT_EQ (app.getUndoNames()[added - 1], "add band");
        EXPECT_TRUE (app.getScene().getBandList().getSelection().isSelected (band)) << "the new band is selected";

        // Its handle is drawn where the click was, a corner's cut no lower than 30 Hz and
        // no higher than 16 kHz; the height of a type whose gain sets its Q is that of
        // the type's usual Q.
        auto* handle = handleOf (app, band);
        ASSERT_NE (handle, nullptr);
        const auto gain = EQAddAreaPane::gainForNewBand (c.type, 1.0 - 2.0 * c.y);
        const auto hz = EQAddAreaPane::frequencyForNewBand (c.type, graph::frequencyAtPosition (app.getScene(), c.x));
        const auto x = (float) band->frequency.frequencyToValue (hz);
        const auto click = app.areaOf (pane).getTopLeft() + at (pane, x, (float) (0.5 - 0.5 * gain)).roundToInt();
        EXPECT_LE (app.areaOf (*handle).getCentre().getDistanceFrom (click), handle->getWidth());
        EXPECT_TRUE (differs (before, app.render(), app.areaOf (*handle)));
    }

    // Undo takes the bands away one at a time; redo brings them back.
    for (int i = added; --i >= 0;)
    {
        app.getHistory().undo();
        EXPECT_EQ (app.getBands().size(), i);
    }

    EXPECT_TRUE (app.pumpUntil ([&] { return shownHandles (app) == 0; }));

    for (int i = 0; i < added; ++i)
        app.getHistory().redo();

    EXPECT_EQ (app.getBands().size(), added);
}

// The graph's outermost pixels at the window's left and right edges are the graph's: a
// double-click there adds the edge's band, as further in, not a press on the window's
// border.
TEST (EQEditorJourney, ADoubleClickAtTheGraphsLeftOrRightEdgeAddsItsBand)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto& pane = addAreas (app);
    const float w = (float) pane.getWidth(), h = (float) pane.getHeight();
    const auto inEditor = app.getEditor().getLocalArea (&pane, pane.getLocalBounds());
    ASSERT_EQ (inEditor.getX(), 0) << "the graph does not start at the window's left edge";
    ASSERT_EQ (inEditor.getRight(), app.getEditor().getWidth()) << "the graph does not end at the window's right edge";

    struct EdgeCase
    {
        const char* where;
        float x, y;
        int type;
    };

    const EdgeCase cases[] = { { "5 px from the left, upper half", 5.0f, 0.25f * h, BandTypeParameter::lowShelf },
                               { "2 px from the left, lower half", 2.0f, 0.75f * h, BandTypeParameter::highPass },
                               { "5 px from the right, lower half", w - 5.0f, 0.75f * h, BandTypeParameter::lowPass },
                               { "2 px from the right, upper half", w - 2.0f, 0.25f * h, BandTypeParameter::highShelf } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        const auto before = app.getBands();
        app.doubleClick (pane, juce::Point<float> (c.x, c.y));
        const bool added = app.pumpUntil ([&] { return app.getBands().size() == before.size() + 1; });
        ASSERT_TRUE (added) << "a double-click " << c.where << " of the graph added no band";

        for (auto* band : app.getBands())
        {
            if (! before.contains (band))
            {
                EXPECT_EQ (typeOf (*band), c.type) << "the band added is not the edge's";
            }
        }
    }
}

TEST (EQEditorJourney, ARightClickOnTheGraphOffersTheTypesAndAddsTheChosenOne)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto& pane = addAreas (app);
    addBandByDoubleClick (app, 0.3f, 0.5f);
    ASSERT_EQ (app.getBands().size(), 1);

    auto* first = app.getBands().getFirst();
    app.rightClick (pane, at (pane, 0.6f, 0.4f));
    ASSERT_TRUE (app.getMenuItems().contains ("high shelf")) << app.getMenuItems().joinIntoString (", ");
    ASSERT_TRUE (app.chooseMenuItem ("high shelf"));
    ASSERT_EQ (app.getBands().size(), 2);
    auto* band = app.getBands()[app.getBands()[0] == first ? 1 : 0];
    EXPECT_EQ (typeOf (*band), 2);
    EXPECT_GT (band->gain.getValue(), 0.0) << "above mid height";
    EXPECT_EQ (app.getUndoNames().joinIntoString ("|"), "add band|add band");

    // Dismissing the menu adds nothing.
    app.rightClick (pane, at (pane, 0.7f, 0.4f));
    ASSERT_FALSE (app.getMenuItems().isEmpty());
    app.dismissMenus();
    EXPECT_EQ (app.getBands().size(), 2);

    app.getHistory().undo();
    EXPECT_EQ (app.getBands().size(), 1);
}

TEST (EQEditorJourney, AHandleIsDraggedWheeledAndDoubleClickedAwayOneStepEach)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* band = addBandByDoubleClick (app, 0.4f, 0.5f);
    ASSERT_NE (band, nullptr);
    auto* handle = handleOf (app, band);
    ASSERT_NE (handle, nullptr);

    // Drag up and right: higher frequency and gain, one "drag band" step.
    const auto frequency = band->frequency.getValue(), gain = band->gain.getValue();
    const auto start = app.areaOf (*handle);
    const auto before = app.render();
    const auto centre = handle->getLocalBounds().toFloat().getCentre();
    app.drag (*handle, centre, centre.translated (60.0f, -50.0f));
    EXPECT_GT (band->frequency.getValue(), frequency);
    EXPECT_GT (band->gain.getValue(), gain);
    EXPECT_EQ (app.getUndoNames().joinIntoString ("|"), "add band|drag band");
    // The handle follows its band at the window's next frame.
    const bool followed = app.pumpUntil ([&] { return std::abs (app.areaOf (*handle).getCentreX() - (start.getCentreX() + 60)) <= 3; });
    EXPECT_TRUE (followed) << "the dragged handle stayed " << std::abs (app.areaOf (*handle).getCentreX() - start.getCentreX())
                           << " px from where it was instead of following the pointer's 60 px";
    const auto dragged = app.render();
    EXPECT_TRUE (differs (before, dragged, start)) << "the handle left its place";
    EXPECT_TRUE (differs (before, dragged, app.areaOf (*handle))) << "and is drawn at the new one";

    // Wheel: Q up, consecutive notches share one "changeQ" step.
    const auto width = band->width.getValue();
    app.wheel (*handle, 0.5f);
    app.wheel (*handle, 0.5f);
    EXPECT_GT (band->width.getValue(), width);
    EXPECT_EQ (app.getUndoNames().joinIntoString ("|"), "add band|drag band|changeQ");

    app.getHistory().undo();
    EXPECT_DOUBLE_EQ (band->width.getValue(), width);
    app.getHistory().undo();
    EXPECT_DOUBLE_EQ (band->frequency.getValue(), frequency);
    EXPECT_DOUBLE_EQ (band->gain.getValue(), gain);
    app.getHistory().redo();
    app.getHistory().redo();
    EXPECT_GT (band->width.getValue(), width);

    // Double-click removes it as "remove"; undo brings it and its handle back.
    handle = handleOf (app, band);
    ASSERT_NE (handle, nullptr);
    app.doubleClick (*handle);
    EXPECT_FALSE (app.getBands().contains (band));
    EXPECT_EQ (app.getUndoNames().getReference (app.getUndoNames().size() - 1), "remove");
    EXPECT_TRUE (app.pumpUntil ([&] { return shownHandles (app) == 0; }));

    app.getHistory().undo();
    EXPECT_EQ (app.getBands().size(), 1);
    EXPECT_NE (handleOf (app, app.getBands().getFirst()), nullptr);
}

// A drag along one axis leaves the other as it was, to the bit: a horizontal drag of a
// low pass keeps its Q, of a bell its gain; a vertical drag keeps the frequency.
TEST (EQEditorJourney, ADragAlongOneAxisLeavesTheOtherAsItWas)
{
    ORBALINDE_NEEDS_DISPLAY();

    struct Case
    {
        const char* what;
        float x, y;      // where it is added
        float dx, dy;    // the drag
    };

    const Case cases[] = { { "low pass, left", 0.95f, 0.8f, -80.0f, 0.0f },
                           { "bell, right", 0.3f, 0.37f, 90.0f, 0.0f },
                           { "bell, down", 0.5f, 0.4f, 0.0f, 40.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AssembledEditor app;
        auto* band = addBandByDoubleClick (app, c.x, c.y);
        ASSERT_NE (band, nullptr);
        auto* handle = handleOf (app, band);
        ASSERT_NE (handle, nullptr);

        const auto gain = band->gain.getValue(), frequency = band->frequency.getValue();
        const auto q = band->getEffectiveQ();
        const auto centre = handle->getLocalBounds().toFloat().getCentre();
        app.drag (*handle, centre, centre.translated (c.dx, c.dy));

        if (c.dy == 0.0f)
        {
            EXPECT_NE (band->frequency.getValue(), frequency) << "the drag moved the band";
            EXPECT_EQ (band->gain.getValue(), gain) << "a horizontal drag changed the Q from " << q << " to " << band->getEffectiveQ();
        }
        else
        {
            EXPECT_NE (band->gain.getValue(), gain) << "the drag moved the band";
            EXPECT_EQ (band->frequency.getValue(), frequency) << "a vertical drag changed the frequency";
        }
    }
}

TEST (EQEditorJourney, ALassoSelectsTheBandsItEnclosesAndThePanelEditsThemTogether)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* a = addBandByDoubleClick (app, 0.35f, 0.5f);
    auto* b = addBandByDoubleClick (app, 0.45f, 0.5f);
    auto* outside = addBandByDoubleClick (app, 0.8f, 0.5f);
    ASSERT_TRUE (a != nullptr && b != nullptr && outside != nullptr);
    ASSERT_NE (handleOf (app, outside), nullptr);

    auto& pane = addAreas (app);
    app.drag (pane, at (pane, 0.3f, 0.3f), at (pane, 0.5f, 0.7f));
    auto& selection = app.getEQ().getChildren().getBandView().getSelection();
    EXPECT_TRUE (selection.isSelected (a));
    EXPECT_TRUE (selection.isSelected (b));
    EXPECT_FALSE (selection.isSelected (outside));

    // The panel's gain moves both selected bands in one step, the third stays.
    auto* gain = panelSlider (app, "BandGain");
    ASSERT_NE (gain, nullptr);
    const auto steps = app.getUndoNames().size();
    const auto g = outside->gain.getValue();
    const auto centre = gain->getLocalBounds().toFloat().getCentre();
    app.drag (*gain, centre, centre.translated (0.0f, -40.0f));
    EXPECT_GT (a->gain.getValue(), 0.0);
    EXPECT_GT (b->gain.getValue(), 0.0);
    EXPECT_EQ (outside->gain.getValue(), g);
    EXPECT_EQ (app.getUndoNames().size(), steps + 1);

    // A click on empty graph space deselects all.
    app.click (pane, at (pane, 0.9f, 0.9f));
    EXPECT_EQ (selection.getNumSelected(), 0);

    app.getHistory().undo();
    EXPECT_NEAR (a->gain.getValue(), 0.0, 0.02);
    EXPECT_NEAR (b->gain.getValue(), 0.0, 0.02);
}

//==============================================================================
// A band chosen and edited in the band list shown from the EQ toolbar.
namespace
{
/** Shows the row with the EQ toolbar's toggle of the ID, by a click on it. */
void showRowByToolbar (AssembledEditor& app, const juce::String& toggleId, const juce::String& rowId)
{
    auto* toggle = dynamic_cast<UIControllButton*> (app.findById (toggleId));
    ASSERT_NE (toggle, nullptr) << toggleId;
    app.click (toggle->getButton());
    ASSERT_TRUE (app.pumpUntil ([&] {
        auto* row = app.findById (rowId);
        return row != nullptr && row->isShowing();
    })) << rowId;
}
} // namespace

TEST (EQBandListJourney, ATileSelectsItsBandForThePanelAndEditsOnlyItsBand)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* peak = addBandByDoubleClick (app, 0.5f, 0.5f);
    auto* shelf = addBandByDoubleClick (app, 0.05f, 0.3f);
    ASSERT_TRUE (peak != nullptr && shelf != nullptr);
    showRowByToolbar (app, "BandListButton", "BandList");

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

    showRowByToolbar (app, "ReferenceButton", "ReferencesList");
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
    ASSERT_TRUE (app.pumpUntil ([&] { return app.getMenuItems().contains ("purge stored references"); }, 1000))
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
        return app.pumpUntil ([&] { return app.getMenuItems().contains (text); }, 1000);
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

//==============================================================================
namespace
{
/** The assembled editor with its analyser's toggle, layers and taps, and blocks played
    through the processor as the host's audio callback would play them. */
class EQAnalyserJourney : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ORBALINDE_NEEDS_DISPLAY();
        editor = std::make_unique<AssembledEditor>();
        toggle = editor->findById ("AnalyserToggle");
        analysers = dynamic_cast<EQAnalysers*> (editor->findById ("Analyser"));
        taps = dynamic_cast<polyviewIO*> (editor->getEQ().getAnalyserTaps());
        ASSERT_NE (toggle, nullptr);
        ASSERT_NE (analysers, nullptr);
        ASSERT_NE (taps, nullptr);
        ASSERT_TRUE (analysers->isShowing());
        ASSERT_EQ (analysers->getLayers().size(), 1);
    }

    /** Plays blocks whose channels all hold signal (t) at t seconds. */
    void play (int blocks, const std::function<double (double)>& signal)
    {
        auto& processor = editor->getProcessor();
        const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> block (channels, processor.getBlockSize());
        juce::MidiBuffer midi;

        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block.getNumSamples(); ++i, time += 1.0 / processor.getSampleRate())
                for (int c = 0; c < channels; ++c)
                    block.setSample (c, i, (float) signal (time));

            processor.processBlock (block, midi);
        }
    }

    std::unique_ptr<AssembledEditor> editor;
    juce::Component* toggle = nullptr;
    EQAnalysers* analysers = nullptr;
    polyviewIO* taps = nullptr;
    double time = 0.0;
};
} // namespace

//==============================================================================
// The analyser switched off in the toolbar computes no spectrum and leaves its tap
// without a reader while audio plays; switched on again it reads at once, and its curve
// shows the sound of now, no peak held from before.
TEST_F (EQAnalyserJourney, SwitchedOffTheAnalyserComputesNothingAndComesBackWithTheCurveOfNow)
{
    auto& app = *editor;

    // The longest release: what the curve and its peak line saw is held for good.
    taps->getSettings().getSettings().release.setValue (nullptr, {}, true, 1.0);
    auto* source = dynamic_cast<EQReferenceAnalyserSource*> (analysers->getLayers()[0]->getSource());
    ASSERT_NE (source, nullptr);
    const auto& renderer = source->getRenderer (true);
    auto& post = taps->getPost().getAnalyser();

    // Blocks of a 1 kHz sine of the amplitude (0 for silence).
    const auto play = [&] (double amplitude, int blocks)
    {
        EQAnalyserJourney::play (blocks, [amplitude] (double t) { return amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t); });
    };

    // The highest point of the post mid curve's peak line, in dB.
    const auto heldPeak = [&]
    {
        auto clients = source->getClients();
        auto* curve = clients.isEmpty() ? nullptr : dynamic_cast<StereoAnalyzerClientChannel*> (clients[0]);
        const auto& peak = curve != nullptr ? curve->getPeakCurve() : std::vector<float>();
        return peak.empty() ? -FLT_MAX : *std::max_element (peak.begin(), peak.end());
    };

    play (0.5, 40);
    // (The default tilt and smoothing lower the sine's point well below -6 dB.)
    ASSERT_TRUE (app.pumpUntil ([&] { return heldPeak() > -60.0f; })) << "the sine is drawn";

    app.click (*toggle);
    ASSERT_FALSE (analysers->isShowing());
    EXPECT_FALSE (post.hasReaders()) << "the tap sees no reader";
    EXPECT_FALSE (taps->getPre().getAnalyser().hasReaders());

    const int requests = renderer.getNumRequests(), transforms = renderer.getNumTransforms();

    for (int frame = 0; frame < 6; ++frame)
    {
        play (0.5, 4);
        app.pumpWhileTimerTicks (5); // as long as a refresh at the default rate takes
    }

    EXPECT_EQ (renderer.getNumRequests(), requests) << "no spectrum asked for while switched off";
    EXPECT_EQ (renderer.getNumTransforms(), transforms);

    app.click (*toggle);
    ASSERT_TRUE (analysers->isShowing());
    EXPECT_TRUE (post.hasReaders());
    play (0.0, 40);
    EXPECT_TRUE (app.pumpUntil ([&] { return renderer.getNumTransforms() > transforms; }, 500)) << "read again at once";
    // With the longest release a peak held from before would stay for good.
    EXPECT_TRUE (app.pumpUntil ([&] { return heldPeak() <= StereoAnalyzerClientChannel::floorDb; }))
        << "silence plays, and the analyser's peak line still holds " << heldPeak() << " dB from before it was switched off";
}

//==============================================================================
// With a signal playing, the window shows each analyser curve's fill right below its
// line: the picture is untouched above every line of a column and tinted below them,
// against the same window with the analyser switched off.
TEST_F (EQAnalyserJourney, TheWindowShowsTheCurvesFillBelowItsLineAndNothingAbove)
{
    auto& app = *editor;
    auto& layer = *analysers->getLayers()[0];

    // The longest release holds what the lines saw once the signal stops.
    taps->getSettings().getSettings().release.setValue (nullptr, {}, true, 1.0);

    // Three tones and a little noise.
    juce::Random random (3);
    play (60, [&] (double t)
    {
        const auto tone = [t] (double hz) { return std::sin (juce::MathConstants<double>::twoPi * hz * t); };
        return 0.2 * (tone (150.0) + tone (1100.0) + tone (6300.0)) + 0.01 * (random.nextDouble() - 0.5);
    });

    std::vector<StereoAnalyzerClientChannel*> curves;

    const auto drawn = [&]
    {
        curves.clear();

        for (auto* client : layer.getSource()->getClients())
            if (auto* c = dynamic_cast<StereoAnalyzerClientChannel*> (client); c != nullptr && (int) c->getCurvePixels().size() == layer.getWidth())
                curves.push_back (c);

        return ! curves.empty();
    };

    ASSERT_TRUE (app.pumpUntil (drawn)) << "the curves are drawn";

    // The pointer rests where the click that hides the analysers puts it, so the two
    // pictures differ by the analysers alone (the graph's add areas darken the one the
    // pointer is over, wherever the display left it).
    app.move (*toggle);

    // The window painted at display scales of 1 and 2 (a display of twice the pixels
    // per point, where the curves are drawn on the display's own pixels).
    // Each picture with the lines it shows (a refresh between pictures moves them).
    using Lines = std::vector<std::pair<std::vector<float>, std::vector<float>>>;
    const auto linesNow = [&]
    {
        Lines lines;

        for (auto* c : curves)
            lines.emplace_back (c->getCurvePixels(), c->getPeakPixels());

        return lines;
    };

    // The refreshes raise the lines to the signal held: a good part of the panel lies
    // under every line (the rows below the lowest line of each column).
    const auto roomUnderTheLines = [&]
    {
        int room = 0;

        if (! drawn())
            return 0;

        for (int x = 0; x < layer.getWidth(); ++x)
        {
            float lowest = 0.0f;

            for (const auto& [curvePixels, peakPixels] : linesNow())
                lowest = std::max (lowest, juce::jlimit (0.0f, (float) layer.getHeight(), curvePixels[(size_t) x]));

            room += juce::jmax (0, layer.getHeight() - (int) lowest);
        }

        return room;
    };

    ASSERT_TRUE (app.pumpUntil ([&] { return roomUnderTheLines() > 4000; }, 5000))
        << "the analyser's lines never rose from the panel's bottom with the tones held";
    app.dispatchWaiting(); // the hover under the pointer painted

    const auto shown = app.render();
    const auto linesAt1 = linesNow();
    const auto shownAt2 = app.render (2.0f);
    const auto linesAt2 = linesNow();
    app.click (*toggle);
    ASSERT_FALSE (analysers->isShowing());
    const auto without = app.render(), withoutAt2 = app.render (2.0f);

    for (const int scale : { 1, 2 })
    {
        SCOPED_TRACE ("display scale " + std::to_string (scale));
        const auto& on = scale == 1 ? shown : shownAt2;
        const auto& off = scale == 1 ? without : withoutAt2;
        const auto& lines = scale == 1 ? linesAt1 : linesAt2;

        // How many of the display's pixels of a point of the layer differ between the two.
        const auto changedAt = [&] (int x, int y)
        {
            const auto p = (app.areaOf (layer).getTopLeft() + juce::Point<int> (x, y)) * scale;
            int changed = 0;

            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    changed += on.getPixelAt (p.x + dx, p.y + dy) != off.getPixelAt (p.x + dx, p.y + dy) ? 1 : 0;

            return changed;
        };

        const int w = layer.getWidth(), h = layer.getHeight();
        int above = 0, changedAbove = 0, below = 0, tintedBelow = 0;

        for (int x = 1; x + 1 < w; ++x)
        {
            // The rows every line of the column and its neighbours leaves clear, above and below.
            float highest = (float) h, lowest = 0.0f;

            for (const auto& [curvePixels, peakPixels] : lines)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const float curve = juce::jlimit (0.0f, (float) h, curvePixels[(size_t) (x + dx)]);
                    const float peak = juce::jlimit (0.0f, (float) h, peakPixels[(size_t) (x + dx)]);
                    highest = std::min ({ highest, curve, peak });
                    lowest = std::max (lowest, curve);
                }

            for (int y = 0; y < h; ++y)
            {
                const int changed = changedAt (x, y);

                if ((float) y + 3.0f < highest)
                {
                    ++above;
                    changedAbove += changed > 0 ? 1 : 0;
                }
                else if ((float) y > lowest + 3.0f && y < h - 3)
                {
                    ++below;
                    tintedBelow += changed > 0 ? 1 : 0; // an opaque line over the panel may cover some of a point's pixels
                }
            }
        }

        if (changedAbove > 0 || tintedBelow < below)
            AssembledEditor::save (on, "analyser-fill-at-" + juce::String (scale));

        EXPECT_GT (above, 1000);
        EXPECT_GT (below, 1000) << "the signal fills a good part of the panel";
        EXPECT_EQ (changedAbove, 0) << "pixels changed above the lines";
        EXPECT_EQ (tintedBelow, below) << "pixels left untinted below the lines";
    }
}

//==============================================================================
// Where the memory budget ends a double-click adds nothing, and the status line says why.
TEST (EQEditorJourney, ADoubleClickBeyondTheMemoryAddsNothingAndTheStatusLineSaysWhy)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    constexpr int capacity = 12;
    EQScenes::setMemoryBudget (capacity * BandFootprint::bandBytes (app.getEQ().getBandContext()) + 1024);

    for (int i = 0; i < capacity - 1; ++i)
        app.getScene().createBand (nullptr, 0, 20.0 + i * 10.0, 0.0);

    app.pump();
    // Away from the 0 dB line, where the handles of the bands made above lie.
    const bool addedTheLast = addBandByDoubleClick (app, 0.3f, 0.25f) != nullptr;
    const bool addedBeyond = addBandByDoubleClick (app, 0.6f, 0.25f) != nullptr;
    const int bands = app.getBands().size();

    auto* bar = app.getEditor().getStatusBar();
    const bool told = bar != nullptr && app.pumpUntil ([bar]
    {
        auto* line = dynamic_cast<juce::Label*> (bar->getChildComponent (0));
        return line != nullptr && line->getText().contains ("memory for 12 bands");
    });

    EQScenes::setMemoryBudget (0);
    EXPECT_TRUE (addedTheLast);
    EXPECT_FALSE (addedBeyond);
    EXPECT_EQ (bands, capacity);
    EXPECT_TRUE (told);
}

} // namespace eq_editor_journey_test
