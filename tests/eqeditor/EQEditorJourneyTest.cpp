// The EQ editor as the program assembles it, driven through its window: bands added
// (by a double-click, the add-band areas, the graph's menu, beyond the memory budget),
// dragged, wheeled, lassoed and removed on the graph as a user does it, with the model,
// the undo steps and the picture checked after each step. The band panel, popup and list
// are in EQBandPanelJourneyTest.cpp, the references and links in
// EQReferencesJourneyTest.cpp, the analysers in EQAnalyserJourneyTest.cpp. Needs a
// display (scripts/display-tests.sh).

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
#include "eqeditor/ParentChooser.h"
#include "eqeditor/ReferenceGUI.h"
#include "eqeditor/SideChainSourceChooser.h"
#include "ui/layout/UIState.h"
#include "ui/lists/ListComp.h"
#include "ui/popup/CompPopup.h"
#include "ui/viewport/ViewPort.h"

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
// User journeys through the graph.
namespace
{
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
