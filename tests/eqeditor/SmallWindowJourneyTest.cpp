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
    app.click (toggle->getButton());
    app.pump (50);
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
    app.pump (50);
    clickToggle (app, "BandListButton"); // the rows take what they need first
    ASSERT_TRUE (makeAnLFOOnABell (app));
    auto* area = app.getEditor().getSourceEditor();
    app.pump (100);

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
// Hiding both the bands and the spectrum leaves nothing in the graph: instead of an
// empty grid that looks like a graph with nothing in it, the panel says what is hidden
// and how to show it; either one shown brings the grid back.
TEST (SmallWindowJourney, AGraphWithNothingToShowSaysWhatIsHidden)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* graph = app.find<EQMasterGUI>();
    ASSERT_NE (graph, nullptr);
    const juce::Point<int> centre (graph->getWidth() / 2, graph->getHeight() / 2);
    const auto background = ShottyLook::getInstance()->backgroundColour;

    clickToggle (app, "EQGraphToggle");
    EXPECT_TRUE (graph->getGrid().isVisible()) << "the spectrum still shows";
    EXPECT_TRUE (graph->getHiddenHint().isEmpty());
    clickToggle (app, "AnalyserToggle");
    ASSERT_TRUE (app.pumpUntil ([&] { return ! graph->getGrid().isVisible(); })) << "no empty grid";
    EXPECT_TRUE (graph->getHiddenHint().containsIgnoreCase ("hidden")) << graph->getHiddenHint();

    // The hint is drawn where the graph was: some pixels of its text are not background.
    app.pump (50);
    const auto picture = app.render();
    int written = 0;

    for (int x = -200; x <= 200; x += 2)
        for (int y = -12; y <= 12; ++y)
            written += distance (app.pixelAt (picture, *graph, centre.translated (x, y)), background) > 60 ? 1 : 0;

    EXPECT_GT (written, 20) << "the hint is drawn";

    clickToggle (app, "EQGraphToggle");
    ASSERT_TRUE (app.pumpUntil ([&] { return graph->getGrid().isVisible(); }));
    EXPECT_TRUE (graph->getHiddenHint().isEmpty());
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
    app.pump (100);
    const auto before = app.pixelAt (app.render(), *graph, point);

    EQSceneBand* band = nullptr;

    for (int i = 0; i < 30; ++i)
    {
        band = app.getScene().createBand (nullptr, BandTypeParameter::peak, 300.0 * std::pow (1.15, i), 0.3);
        ASSERT_NE (band, nullptr);
        band->width.setValue (nullptr, {}, true, 1.0); // Q 0.1: wide
    }

    ASSERT_NE (handleOf (app, band), nullptr);
    app.pump (200);
    const auto after = app.pixelAt (app.render(), *graph, point);
    const auto tint = graph::bandColour (&app.getEQ(), -1, &app.getEQ());

    // The share of the tint in the pixel: 1 for a solid fill.
    const float share = (float) distance (after, before) / (float) juce::jmax (1, distance (tint, before));
    EXPECT_LT (share, 0.6f) << "before " << before.toDisplayString (false) << ", after " << after.toDisplayString (false)
                            << ", tint " << tint.toDisplayString (false);
}

} // namespace small_window_journey_test
