// The window's rows as a user meets them in the editor the program assembles: rows
// shown from the EQ toolbar beside the source editor area, rows hidden in a window that
// cannot grow, the references pane at the first size, what a click on the header row
// shows below the editor, and the radio behaviour of a reference's analyser channels.
// Needs a display (scripts/display-tests.sh).

#include "EQJourneySteps.h"

#include "editor/VexoFrameGUI.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"
#include "eqeditor/DynamicBandThresholdSlider.h"
#include "eqeditor/EQScenesGUI.h"
#include "eqeditor/GraphButton.h"
#include "eqeditor/ReferenceGUI.h"
#include "ui/layout/UIState.h"
#include "ui/look/ShottyLook.h"

#include <cmath>

namespace window_layout_journey_test
{

using namespace eqjourney;

namespace
{
int rowHeight()
{
    return ShottyLook::getInstance()->rowHeight;
}

EQScenesGUI& rowsOf (AssembledEditor& app)
{
    auto* rows = app.find<EQScenesGUI>();
    EXPECT_NE (rows, nullptr);
    return *rows;
}

/** Every part of the window in its place: the toolbar on top, the content below it, the
    source editor area right under the content, the status bar at the bottom, all inside
    the window; in the content each shown row one under the other at its own size (the
    graph at least at its minimum), the last one reaching the content's bottom. */
void expectEverythingFits (AssembledEditor& app, const juce::String& step)
{
    SCOPED_TRACE (step.toStdString());
    app.dispatchWaiting();
    auto& editor = app.getEditor();
    auto* content = editor.getContent();
    auto* area = editor.getSourceEditor();
    auto* status = editor.getStatusBar();
    ASSERT_TRUE (content != nullptr && area != nullptr && status != nullptr);

    EXPECT_TRUE (app.getWindow().getLocalBounds().contains (app.areaOf (editor))) << app.areaOf (editor).toString();
    EXPECT_EQ (editor.getToolbar()->getBottom(), content->getY());
    EXPECT_EQ (content->getBottom(), area->getY()) << "the source editor area lies right under the content";
    EXPECT_EQ (area->getBottom(), status->getY()) << "the status bar lies right under the area";
    EXPECT_EQ (status->getBottom(), editor.getHeight()) << "the status bar is at the bottom";
    EXPECT_GE (area->getHeight(), area->getMinimumHeight()) << "the area shows its rows";

    auto& rows = rowsOf (app);
    EXPECT_EQ (app.areaOf (rows).getBottom(), app.areaOf (*content).getBottom()) << "the rows fill the content";
    const int bar = ShottyLook::getInstance()->barThickness;
    int y = 0;

    for (int i = 0; i < rows.getNumRows(); ++i)
    {
        auto* row = rows.getRow (i);
        auto& c = *row->component;

        if (! c.isVisible())
            continue;

        SCOPED_TRACE (("row " + juce::String (i) + " " + c.getComponentID()).toStdString());
        EXPECT_EQ (c.getY(), y);

        if (row->fill)
        {
            EXPECT_GE (c.getHeight(), EQScenesGUI::graphMinimumRows * rowHeight()) << "the graph keeps its least height";
        }
        else
        {
            EXPECT_NEAR (c.getHeight(), row->size, 1.0) << "the row has its whole height";
        }

        y = c.getBottom() + bar;
    }

    EXPECT_EQ (y - bar, rows.getHeight()) << "no blank area under the last row";
}

/** A row shown or hidden from the EQ toolbar. */
struct RowStep
{
    const char* toggleId;
    const char* rowId;
    bool shown;
};

/** Each row shown or hidden in turn, everything checked after each. */
void toggleRows (AssembledEditor& app, std::initializer_list<RowStep> steps)
{
    for (const auto& step : steps)
    {
        toggleRow (app, step.toggleId, step.rowId, step.shown);
        expectEverythingFits (app, juce::String (step.rowId) + (step.shown ? " shown" : " hidden"));
    }
}

/** Puts the window's bottom at the bottom of its display, so that it cannot grow. */
void placeAtTheBottom (AssembledEditor& app)
{
    auto& window = app.getWindow();
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    window.setTopLeftPosition (window.getX(), screen.getBottom() - window.getHeight());
    app.waitUntilPlaced();
}
} // namespace

//==============================================================================
// Rows from the EQ toolbar beside the source editor area, at the minimum size and at a
// large one, in a window that can grow and in one that cannot (its bottom at the
// display's): each shown row gets its height, the area and the status bar stay in the
// window, and a row hidden again leaves no hole: the graph takes the freed height back.
struct WindowCase
{
    const char* name;
    juce::Point<int> size;
    bool atTheBottom;
    /** An LFO made from a band's gain menu, so that the area below the editor shows
        its editor. */
    bool withTheArea;
    /** The rows and the area need more than the display leaves under the window (at
        the least size the band list and the references beside the graph's least height
        do): it grows upwards past its place, and keeps the height it got. */
    bool pushedUp;
};

void PrintTo (const WindowCase& c, std::ostream* os)
{
    *os << c.name;
}

class RowsBesideTheSourceEditorJourney : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P (RowsBesideTheSourceEditorJourney, EveryRowTheAreaAndTheStatusBarFitTogether)
{
    ORBALINDE_NEEDS_DISPLAY();
    const auto& param = GetParam();
    AssembledEditor app (param.size.x, param.size.y);

    if (param.atTheBottom)
        placeAtTheBottom (app);

    expectEverythingFits (app, "opened");

    if (param.withTheArea)
    {
        ASSERT_TRUE (makeAnLFOOnABell (app));
        expectEverythingFits (app, "an LFO made from the gain's menu");
    }

    const auto window = app.getWindow().getBounds();
    auto* graph = rowsOf (app).getGraphPanel();
    ASSERT_NE (graph, nullptr);
    const int graphHeight = graph->getHeight();

    toggleRows (app, { { "BandListButton", "BandList", true },
                       { "ReferenceButton", "ReferencesList", true },
                       { "BandListButton", "BandList", false },
                       { "ContextEditorButton", "SelectedBand", false },
                       { "ReferenceButton", "ReferencesList", false },
                       { "ContextEditorButton", "SelectedBand", true } });

    if (param.pushedUp)
    {
        EXPECT_GE (graph->getHeight(), graphHeight) << "the rows hidden again, the graph takes their height";
        EXPECT_GE (app.getWindow().getHeight(), window.getHeight());
    }
    else
    {
        EXPECT_EQ (graph->getHeight(), graphHeight) << "the rows hidden again, the graph has its height back";
        EXPECT_EQ (app.getWindow().getBounds(), window) << "the window is where and as it was";
    }

    if (! param.withTheArea)
        return;

    // The area closes when its source goes: the rows take the room back.
    app.getHistory().undo();
    EXPECT_TRUE (app.pumpUntil ([&] { return app.getEditor().getSourceEditor()->getPreferredHeight() == 0; }));
    expectEverythingFits (app, "the LFO undone");

    if (! param.pushedUp)
    {
        EXPECT_EQ (app.getEditor().getHeight(), param.size.y) << "the window has its first height again";
    }
}

INSTANTIATE_TEST_SUITE_P (Windows, RowsBesideTheSourceEditorJourney,
                          ::testing::Values (WindowCase { "Least", { 900, 556 }, false, true, false },
                                             WindowCase { "Large", { 1200, 900 }, false, true, false },
                                             WindowCase { "LeastAtTheBottom", { 900, 556 }, true, false, true },
                                             WindowCase { "LeastAtTheBottomWithTheArea", { 900, 556 }, true, true, true },
                                             WindowCase { "LargeAtTheBottomWithTheArea", { 1200, 900 }, true, true, false }),
                          [] (const auto& instance) { return std::string (instance.param.name); });

//==============================================================================
// The references pane shown at the first size: it gets its whole height, with an empty
// row under its entries where the purge menu opens, and keeps that height in the UI state.
TEST (WindowLayoutJourney, TheReferencesPaneGetsItsWholeHeightAtTheFirstSize)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    toggleRow (app, "ReferenceButton", "ReferencesList", true);
    expectEverythingFits (app, "references shown");

    auto* pane = app.findById ("ReferencesList");
    ASSERT_NE (pane, nullptr);
    const int entries = app.getEQ().getChildren().size();
    const int u = rowHeight();
    const int wanted = (int) std::ceil (entries * 2 * u + 2.2 * u);
    EXPECT_NEAR (pane->getHeight(), wanted, 1);

    // The list's empty area: below its last entry.
    auto* list = app.findById ("ReferencesRows", pane);
    ASSERT_NE (list, nullptr);
    int lowest = 0;

    for (auto* entry : app.findAll<ReferenceGUI> (list, [] (ReferenceGUI& r) { return r.isShowing(); }))
        lowest = juce::jmax (lowest, list->getLocalArea (entry, entry->getLocalBounds()).getBottom());

    EXPECT_GT (lowest, 0) << "the entries are shown";
    EXPECT_GE (list->getHeight() - lowest, u - 1) << "an empty row under the entries";

    auto* state = UIStateSource::findStateFor (UIStateSource::findFor (&rowsOf (app)), "EQMainLayout");
    ASSERT_NE (state, nullptr);
    auto* stored = state->getChildByAttribute ("index", "3");
    ASSERT_NE (stored, nullptr);
    EXPECT_NEAR (stored->getDoubleAttribute ("size"), pane->getHeight(), 1.0) << "the whole height is kept";
}

//==============================================================================
// A click on a control of the instance's own header row makes the instance's reference
// the active source: the area below the editor shows no second copy of the row.
TEST (WindowLayoutJourney, AClickInTheHeaderRowShowsNoSecondHeaderBelowTheEditor)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* header = app.findById ("EQMasterUI");
    ASSERT_NE (header, nullptr);
    auto& area = *app.getEditor().getSourceEditor();

    for (const char* id : { "InstanceName", "EQPower", "MonitorVolume" })
    {
        SCOPED_TRACE (id);
        auto* control = app.findById (id, header);
        ASSERT_NE (control, nullptr);
        app.click (*control);
        app.dismissMenus();
        app.dispatchWaiting();
        EXPECT_EQ (app.findAll<ReferenceGUI> (&area).size(), 0) << "no copy of the header row below";
        EXPECT_EQ (area.getEditor(), nullptr);
        expectEverythingFits (app, id);
    }

    // The instance's own entry in the references pane neither.
    toggleRow (app, "ReferenceButton", "ReferencesList", true);
    auto* pane = app.findById ("ReferencesList");
    ASSERT_NE (pane, nullptr);
    auto* entry = app.find<ReferenceGUI> (pane, [] (ReferenceGUI& r) { return r.isShowing(); });
    ASSERT_NE (entry, nullptr);
    auto* name = app.findById ("InstanceName", entry);
    ASSERT_NE (name, nullptr);
    app.click (*name);
    app.dispatchWaiting();
    EXPECT_EQ (app.findAll<ReferenceGUI> (&area).size(), 0) << "no copy of the entry below";
    expectEverythingFits (app, "an entry of the references pane clicked");
}

//==============================================================================
// A command-click on one of a reference's eight analyser channel switches, in the
// graph button's menu, makes it the only one switched on, as one undo step.
TEST (WindowLayoutJourney, ACommandClickMakesAnAnalyserChannelTheOnlyOne)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* reference = app.getEQ().getChildren().getOwnReference();
    ASSERT_NE (reference, nullptr);
    auto* header = app.findById ("EQMasterUI");
    ASSERT_NE (header, nullptr);
    auto* graphButton = dynamic_cast<GraphButton*> (app.findById ("AnalyzerGraphSettings", header));
    ASSERT_NE (graphButton, nullptr);

    const auto switchedOn = [reference] {
        juce::StringArray on;

        for (int channel = 0; channel < 4; ++channel)
            for (const bool post : { false, true })
                if (reference->getChannel (channel, post)->getEnabled().getValue() != 0.0)
                    on.add (juce::String (post ? "post " : "pre ") + juce::String (channel));

        return on.joinIntoString (",");
    };

    ASSERT_EQ (switchedOn(), "post 2") << "the post mid channel alone at first";

    // The switch of a channel in the graph button's menu (opened when it is not open).
    const auto switchOf = [&app, reference, graphButton] (int channel, bool post) -> ParameterSlider* {
        auto* wanted = &reference->getChannel (channel, post)->getEnabled();
        ParameterSlider* found = nullptr;
        const auto shown = [&] {
            found = app.find<ParameterSlider> (&app.getEditor(), [wanted] (ParameterSlider& s) {
                return s.getMainParameter() == wanted && s.isShowing();
            });
            return found != nullptr;
        };

        if (! app.pumpUntil (shown, 300))
        {
            app.click (*graphButton);
            app.pumpUntil (shown);
        }

        return found;
    };

    const auto command = juce::ModifierKeys (AssembledEditor::left).withFlags (juce::ModifierKeys::commandModifier);
    const auto steps = app.getUndoNames().size();
    auto* preLeft = switchOf (0, false);
    ASSERT_NE (preLeft, nullptr) << "the menu shows the channel switches";
    app.click (*preLeft, {}, command);
    EXPECT_EQ (switchedOn(), "pre 0");

    auto* postSide = switchOf (3, true);
    ASSERT_NE (postSide, nullptr);
    app.click (*postSide, {}, command);
    EXPECT_EQ (switchedOn(), "post 3");

    // A plain click still switches one channel alone.
    auto* preRight = switchOf (1, false);
    ASSERT_NE (preRight, nullptr);
    app.click (*preRight);
    EXPECT_EQ (switchedOn(), "pre 1,post 3");
    app.dismissMenus();

    app.getHistory().undo();
    EXPECT_EQ (switchedOn(), "post 3");
    app.getHistory().undo();
    EXPECT_EQ (switchedOn(), "pre 0") << "each command-click is one step";
    EXPECT_EQ (app.getUndoNames().size(), steps + 1);
}

//==============================================================================
// A static band's threshold and ratio in the band panel take a typed value on a
// double-click, as every other cell of the panel does.
TEST (WindowLayoutJourney, ADoubleClickOnAStaticBandsThresholdOrRatioOpensTheTextEntry)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* band = addBandByDoubleClick (app, 0.5f, 0.5f);
    ASSERT_NE (band, nullptr);
    ASSERT_FALSE (band->isDynamic());
    auto* panel = app.findById ("SelectedBand");
    ASSERT_NE (panel, nullptr);

    for (const bool ratio : { false, true })
    {
        SCOPED_TRACE (ratio ? "ratio" : "threshold");
        ParameterSlider* cell = nullptr;

        if (ratio)
            cell = app.find<DynamicBandRatioSlider> (panel);
        else
            cell = app.find<DynamicBandThresholdSlider> (panel);

        ASSERT_NE (cell, nullptr);
        ASSERT_TRUE (cell->isShowing());

        // A text entry: the cell's own, or the one of the value popup it opens.
        const auto textEntries = [&app] {
            int shown = 0;
            const auto count = [&shown] (juce::Component& c) {
                if (dynamic_cast<juce::TextEditor*> (&c) != nullptr && c.isShowing())
                    ++shown;
            };

            app.visit (nullptr, count);

            for (auto* window : app.getOtherWindows())
                app.visit (window, count);

            return shown;
        };

        const int before = textEntries();
        app.doubleClick (*cell);
        EXPECT_TRUE (app.pumpUntil ([&] { return textEntries() > before; }));
        app.pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_TRUE (app.pumpUntil ([&] { return textEntries() <= before; })) << "Escape left the cell's text entry open";
    }
}

} // namespace window_layout_journey_test
