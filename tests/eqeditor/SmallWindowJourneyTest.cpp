// The graph and the source editor when room is short, in the editor the program
// assembles: an LFO's curve keeps a workable height in the least window, a graph with
// nothing to show says so instead of showing an empty grid, and many stacked bands
// leave their handles visible. Needs a display (scripts/display-tests.sh).

#include "EQJourneySteps.h"

#include "editor/VexoFrameGUI.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "eqeditor/EQMasterGUI.h"
#include "eqeditor/EQScenesGUI.h"
#include "ui/context/ContextEditorDisplay.h"
#include "ui/layout/UIState.h"
#include "ui/look/ShottyLook.h"

namespace small_window_journey_test
{

using namespace eqjourney;

namespace
{
void clickToggle (AssembledEditor& app, const juce::String& toggleId)
{
    auto* toggle = dynamic_cast<UIControllButton*> (app.findById (toggleId));
    ASSERT_NE (toggle, nullptr) << toggleId;
    const bool wasOn = toggle->getButton().getToggleState();
    app.click (toggle->getButton());
    ASSERT_TRUE (app.pumpUntil ([&] { return toggle->getButton().getToggleState() != wasOn; }))
        << "the " << toggleId << " toggle stayed " << (wasOn ? "lit" : "dark") << " when clicked";
    app.dispatchWaiting(); // the panels it shows or hides are laid out
}

/** How far a colour lies from another, summed over its channels. */
int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}
} // namespace

//==============================================================================
// In the least window, at the bottom of the display where it cannot grow, with the band
// list shown, an LFO made from a band's gain menu shows a curve a user can draw on, not
// a sliver under its preset bar and tabs.
TEST (SmallWindowJourney, AnLFOsCurveKeepsAWorkableHeightInTheLeastWindow)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app (900, 556);
    auto& window = app.getWindow();
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    window.setTopLeftPosition (window.getX(), screen.getBottom() - window.getHeight());
    app.waitUntilPlaced();
    clickToggle (app, "BandListButton"); // the rows take what they need first
    ASSERT_TRUE (makeAnLFOOnABell (app));
    auto* area = app.getEditor().getSourceEditor();
    app.dispatchWaiting(); // the window lays itself out around the LFO's editor

    // The shape editor's open tab (the curve or the drawn map).
    auto* tabs = app.find<juce::TabbedComponent> (area->getEditor());
    ASSERT_NE (tabs, nullptr);
    auto* curve = tabs->getCurrentContentComponent();
    ASSERT_NE (curve, nullptr);
    EXPECT_TRUE (curve->isShowing());
    EXPECT_GE (curve->getHeight(), 48) << "the curve is drawn on, not a sliver";
    EXPECT_TRUE (app.getWindow().getLocalBounds().contains (app.areaOf (*curve)));
}

//==============================================================================
// A window made smaller than its rows need from outside (a window system that resizes
// it without asking the editor) keeps the equaliser's graph: the source editor below
// gives way first, then the other rows whole from the bottom up, and only then does
// the graph go below its least height. Nothing is ever squeezed: a row either has its
// height or none. Made large again, everything is back.
TEST (SmallWindowJourney, AWindowMadeTooSmallLosesTheRowsBelowBeforeTheGraph)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    clickToggle (app, "BandListButton");
    ASSERT_TRUE (makeAnLFOOnABell (app));
    auto& editor = app.getEditor();
    auto* area = editor.getSourceEditor();
    auto* rows = app.find<EQScenesGUI>();
    ASSERT_TRUE (area != nullptr && rows != nullptr);
    auto* graph = rows->getGraphPanel();
    ASSERT_NE (graph, nullptr);
    const int u = ShottyLook::getInstance()->rowHeight;
    const int graphLeast = EQScenesGUI::graphMinimumRows * u;
    const auto opened = app.getWindow().getBounds();

    for (const auto size : { juce::Point<int> (900, 520), juce::Point<int> (700, 520), juce::Point<int> (500, 400), juce::Point<int> (300, 200) })
    {
        SCOPED_TRACE (size.toString().toStdString());
        app.getWindow().setSize (size.x, size.y);
        app.dispatchWaiting();

        const int room = editor.getContent()->getHeight() + area->getHeight();
        const bool areaShown = area->getHeight() > 0;
        EXPECT_TRUE (! areaShown || area->getHeight() >= area->getMinimumHeight())
            << "the source editor is squeezed to " << area->getHeight() << " px";
        EXPECT_GT (graph->getHeight(), 0) << "the graph is gone from a window with " << room << " px for the rows";

        // Every other row of the equaliser has its height or none.
        for (int i = 0; i < rows->getNumRows(); ++i)
        {
            auto* row = rows->getRow (i);

            if (row->fill || ! row->component->isVisible())
                continue;

            const int h = row->component->getHeight();
            SCOPED_TRACE (row->component->getComponentID().toStdString());
            EXPECT_TRUE (h == 0 || std::abs (h - (int) row->size) <= 1) << "a row squeezed to " << h << " px";

            if (graph->getHeight() < graphLeast)
            {
                EXPECT_EQ (h, 0) << "the graph has " << graph->getHeight() << " px, less than its least, while this row keeps its height";
            }
        }

        if (graph->getHeight() < graphLeast)
        {
            EXPECT_FALSE (areaShown) << "the graph has " << graph->getHeight() << " px while the source editor keeps " << area->getHeight();
        }
    }

    // Large again: every row and the source editor are back.
    app.getWindow().setBounds (opened);
    app.dispatchWaiting();
    EXPECT_GE (graph->getHeight(), graphLeast);
    EXPECT_GE (area->getHeight(), area->getMinimumHeight());

    for (int i = 0; i < rows->getNumRows(); ++i)
        if (auto* row = rows->getRow (i); ! row->fill && row->component->isVisible())
        {
            EXPECT_NEAR (row->component->getHeight(), row->size, 1.0) << row->component->getComponentID();
        }
}

//==============================================================================
// Hiding both the bands and the spectrum leaves nothing in the graph: instead of an
// empty grid the size of a graph, the panel keeps one row that says what is hidden and
// how to show it, and gives its room to what is shown (the window takes it back, the
// source editor below takes what the window keeps); either one shown again brings the
// graph back at its height.
TEST (SmallWindowJourney, AGraphWithNothingToShowGivesItsRoomToWhatIsShown)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    clickToggle (app, "BandListButton");
    ASSERT_TRUE (makeAnLFOOnABell (app));
    auto* graph = app.find<EQMasterGUI>();
    auto* rows = app.find<EQScenesGUI>();
    auto* area = app.getEditor().getSourceEditor();
    ASSERT_TRUE (graph != nullptr && rows != nullptr && area != nullptr);
    app.dispatchWaiting();
    const int graphHeight = graph->getHeight(), areaHeight = area->getHeight(), windowHeight = app.getEditor().getHeight();
    const int u = ShottyLook::getInstance()->rowHeight;
    const auto background = ShottyLook::getInstance()->backgroundColour;

    clickToggle (app, "EQGraphToggle");
    EXPECT_TRUE (graph->getGrid().isVisible()) << "the spectrum still shows";
    EXPECT_TRUE (graph->getHiddenHint().isEmpty());
    EXPECT_EQ (graph->getHeight(), graphHeight);
    clickToggle (app, "AnalyserToggle");
    ASSERT_TRUE (app.pumpUntil ([&] { return ! graph->getGrid().isVisible() && graph->getHeight() <= u; }))
        << "an empty graph of " << graph->getHeight() << " px";
    EXPECT_TRUE (graph->getHiddenHint().containsIgnoreCase ("hidden")) << graph->getHiddenHint();
    EXPECT_GT (graph->getHeight(), 0) << "the hint keeps a row";
    app.dispatchWaiting(); // the window and the source editor take the room

    // Its room went to what is shown: the window gave it back, or the area below took it.
    const int freed = graphHeight - graph->getHeight();
    const int given = (windowHeight - app.getEditor().getHeight()) + (area->getHeight() - areaHeight);
    EXPECT_NEAR (given, freed, 2) << "the window shrank by " << windowHeight - app.getEditor().getHeight()
                                  << " and the source editor grew by " << area->getHeight() - areaHeight << " of the " << freed << " px freed";

    auto* last = rows->getBandListHolder();
    ASSERT_NE (last, nullptr);
    EXPECT_EQ (last->getBottom(), rows->getHeight()) << "no blank area under the rows";

    // The hint is drawn in its row: some pixels of its text are not background.
    const auto picture = app.render();
    int written = 0;

    for (int x = graph->getWidth() / 2 - 200; x <= graph->getWidth() / 2 + 200; x += 2)
        for (int y = 0; y < graph->getHeight(); ++y)
            written += distance (app.pixelAt (picture, *graph, { x, y }), background) > 60 ? 1 : 0;

    EXPECT_GT (written, 20) << "the hint is drawn";

    clickToggle (app, "EQGraphToggle");
    ASSERT_TRUE (app.pumpUntil ([&] { return graph->getGrid().isVisible(); }));
    EXPECT_TRUE (graph->getHiddenHint().isEmpty());
    EXPECT_TRUE (app.pumpUntil ([&] { return graph->getHeight() == graphHeight; })) << "the graph is back at " << graph->getHeight();
    EXPECT_EQ (area->getHeight(), areaHeight);
    clickToggle (app, "AnalyserToggle");
}

//==============================================================================
// Many bands on one another: their fills stay translucent together, so the graph under
// them and the handles over them stay visible.
TEST (SmallWindowJourney, ManyStackedFillsStayTranslucent)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* graph = app.find<EQMasterGUI>();
    ASSERT_NE (graph, nullptr);

    // A point a little above the 0 dB line, where every wide peak's fill lies.
    const juce::Point<int> point (graph->getWidth() / 2 + 37, graph->getHeight() / 2 - 6);
    app.dispatchWaiting();
    const auto before = app.pixelAt (app.render(), *graph, point);

    EQSceneBand* band = nullptr;

    for (int i = 0; i < 30; ++i)
    {
        band = app.getScene().createBand (nullptr, BandTypeParameter::peak, 300.0 * std::pow (1.15, i), 0.3);
        ASSERT_NE (band, nullptr);
        band->width.setValue (nullptr, {}, true, 1.0); // Q 0.1: wide
    }

    ASSERT_NE (handleOf (app, band), nullptr);
    auto* editors = app.find<EQGraphicEditors> (graph);
    ASSERT_TRUE (editors != nullptr && editors->getFills() != nullptr);
    ASSERT_TRUE (app.pumpUntil ([&] { return editors->getFills()->getBands().size() >= app.getBands().size(); }))
        << "the graph drew no fill for some of the 30 bands";
    app.dispatchWaiting(); // the fills traced
    const auto after = app.pixelAt (app.render(), *graph, point);
    const auto tint = graph::bandColour (&app.getEQ(), -1, &app.getEQ());

    // The share of the tint in the pixel: 1 for a solid fill.
    const float share = (float) distance (after, before) / (float) juce::jmax (1, distance (tint, before));
    EXPECT_LT (share, 0.6f) << "before " << before.toDisplayString (false) << ", after " << after.toDisplayString (false)
                            << ", tint " << tint.toDisplayString (false);
}

//==============================================================================
// Many bands next to one another with their handles at 150 %, in the least window: the
// handles do not merge into a bar of their colour over the curve; between their rings
// and icons the graph under them shows.
TEST (SmallWindowJourney, ManyStackedHandlesAtALargeScaleLeaveTheGraphVisible)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app (900, 556);
    app.getEQ().getDotScale().setValue (nullptr, {}, true, 1.5);
    auto* graph = app.find<EQMasterGUI>();
    ASSERT_NE (graph, nullptr);
    EQSceneBand* band = nullptr;

    for (int i = 0; i < 30; ++i)
    {
        band = app.getScene().createBand (nullptr, BandTypeParameter::peak, 300.0 * std::pow (1.12, i), 0.3);
        ASSERT_NE (band, nullptr);
    }

    auto* handle = handleOf (app, band);
    ASSERT_NE (handle, nullptr);
    ASSERT_TRUE (app.pumpUntil ([&] { return shownHandles (app) == app.getBands().size(); }))
        << "only " << shownHandles (app) << " of the 30 bands' handles showed";
    app.dispatchWaiting();

    // The handles' area, and the colour the handles are drawn in.
    juce::Rectangle<int> span;

    for (auto* h : app.findAll<EQBandGUIGraphic> (graph, [] (EQBandGUIGraphic& g) { return g.isShowing(); }))
        span = span.isEmpty() ? graph->getLocalArea (h, h->getLocalBounds()) : span.getUnion (graph->getLocalArea (h, h->getLocalBounds()));

    ASSERT_FALSE (span.isEmpty());
    const auto tint = graph::bandColour (&app.getEQ(), -1, &app.getEQ());
    const auto picture = app.render();
    AssembledEditor::save (picture, "orbalinde-stacked-handles");

    int solid = 0, all = 0;

    for (int y = span.getY(); y < span.getBottom(); ++y)
        for (int x = span.getX(); x < span.getRight(); ++x, ++all)
            solid += distance (app.pixelAt (picture, *graph, { x, y }), tint) < 60 ? 1 : 0;

    const float share = (float) solid / (float) juce::jmax (1, all);
    EXPECT_LT (share, 0.5f) << juce::roundToInt (share * 100.0f) << " % of the handles' area is their solid colour: a bar over the curve";
}

} // namespace small_window_journey_test
