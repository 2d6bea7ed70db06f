// How often the pixels the graph moves are copied on their way to the window, in the
// editor the program assembles while a host moves bells: the graph's layers keep their
// own buffers and copy them into the window, so the editor's buffer neither holds nor
// copies the graph's pixels (a second copy of every moved area); switched off, the
// graph goes through the editor's buffer again, under its veil. Needs a display
// (scripts/display-tests.sh).

#include "EQJourneySteps.h"

#include "../support/DisplayPointer.h"

#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eqeditor/EQBandCurves.h"
#include "eqeditor/EQBandGUIGraphic.h"
#include "editor/VexoFrameGUI.h"
#include "plugin/VexoFrame.h"
#include "ui/look/FaintResizableBorder.h"
#include "ui/look/LookCachedImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace graph_copies_journey_test
{
namespace
{
constexpr int bells = 8;

/** Every copy of a buffer's pixels into another drawing while it lives: whose buffer
    and the area, in the editor's coordinates. */
struct CopyRecorder
{
    struct Copy
    {
        const juce::Component* owner;
        juce::Rectangle<int> area;
    };

    CopyRecorder (juce::Component& editorToUse, juce::Component& window)
        : editor (editorToUse), frames (&window, [this] { ++frame; })
    {
        LookCachedImage::copyListener() = [this] (const juce::Component& owner, juce::Rectangle<int> area)
        {
            copies.push_back ({ &owner, editor.getLocalArea (&owner, area) });
        };
    }

    ~CopyRecorder() { LookCachedImage::copyListener() = nullptr; }

    juce::Component& editor;
    int frame = 0;
    std::vector<Copy> copies;
    const juce::VBlankAttachment frames;
};

} // namespace

// Switched off, the editor veils everything it shows, the graph included: the graph,
// painted straight into the window while nothing covers it, is drawn through the
// editor's buffer again, under the veil, when it repaints.
TEST (GraphCopiesJourney, TheSwitchedOffVeilCoversTheGraph)
{
    ORBALINDE_NEEDS_DISPLAY();

    AssembledEditor app;
    app.getScene().createBand (nullptr, 0, 1000.0, 0.3);
    ASSERT_TRUE (app.pumpUntil ([&] { return eqjourney::shownHandles (app) == 1; })) << "the graph showed no handle";

    auto* layer = app.findById ("EQGraph");
    ASSERT_NE (layer, nullptr) << "the editor shows no graph";
    auto& editor = app.getEditor();
    auto& graph = *layer->getParentComponent();

    app.getFrame().getPowerParameter().setValue (nullptr, {}, true, 0.0);
    ASSERT_TRUE (app.pumpUntil ([&] { return editor.isSwitchedOff(); })) << "the editor never learnt it was switched off";
    ASSERT_TRUE (app.waitUntilDisplayed()) << "the display never showed the switched-off editor as it paints";

    CopyRecorder recorder (editor, app.getWindow());
    graph.repaint();
    ASSERT_TRUE (app.waitUntilDisplayed()) << "the display never showed the graph repainted";

    const auto area = editor.getLocalArea (&graph, graph.getLocalBounds());
    juce::RectangleList<int> veiled;

    for (const auto& copy : recorder.copies)
        if (copy.owner == &editor)
            veiled.add (copy.area.getIntersection (area));

    juce::RectangleList<int> bare (area);
    bare.subtract (veiled);
    EXPECT_TRUE (bare.isEmpty()) << "switched off, the graph was painted over the editor's veil in " << bare.getBounds().toString()
                                 << ": it showed as bright as when on";
}

// Eight bells a host moves for thirty frames: the editing layer copies what moved into
// the window, and no pixel of the graph (but under the window's border frame, which is
// drawn over it) is copied out of the editor's buffer.
TEST (GraphCopiesJourney, AMovedAreaOfTheGraphIsCopiedOnceIntoTheWindow)
{
    ORBALINDE_NEEDS_DISPLAY();

    AssembledEditor app;
    const auto bands = eqjourney::addSpreadBells (app, bells);
    ASSERT_EQ ((int) bands.size(), bells) << "the graph showed " << eqjourney::shownHandles (app) << " of the eight bells' handles";

    auto* layer = app.findById ("EQGraph");
    ASSERT_NE (layer, nullptr) << "the editor shows no graph";
    auto& editor = app.getEditor();
    const auto graph = editor.getLocalArea (layer->getParentComponent(), layer->getParentComponent()->getLocalBounds());

    // The graph's pixels under the window's border frame go through the editor's buffer.
    juce::RectangleList<int> open (graph);

    if (auto* border = app.find<FaintResizableBorder>(); border != nullptr && border->isVisible())
    {
        const auto b = editor.getLocalArea (border->getParentComponent(), border->getBounds());
        juce::RectangleList<int> frame (b);
        frame.subtract (border->getBorderThickness().subtractedFrom (b));
        open.subtract (frame);
    }

    const auto window = app.getWindow().getScreenBounds();
    ASSERT_TRUE (moveDisplayPointer (window.getRight() + 20 < 1280 ? window.getRight() + 20 : juce::jmax (0, window.getX() - 20),
                                     window.getBottom() + 20 < 1024 ? window.getBottom() + 20 : juce::jmax (0, window.getY() - 20)));
    ASSERT_TRUE (app.waitUntilDisplayed()) << "the display never showed the editor as it paints";

    CopyRecorder recorder (editor, app.getWindow());

    for (int f = 0; f < 30; ++f)
    {
        for (int i = 0; i < bells; ++i)
        {
            bands[(size_t) i]->gain.storeForSignal (0.6 * std::sin (0.2 * f + i));
            bands[(size_t) i]->gain.completeStoredWrite();
        }

        app.dispatchWaiting();
        const int frame = recorder.frame;
        ASSERT_TRUE (app.pumpUntil ([&] { return recorder.frame > frame; })) << "the window showed no frames";
    }

    auto* fills = app.find<EQBandFills>();
    ASSERT_NE (fills, nullptr);
    const auto followed = [&]
    {
        for (auto* handle : app.findAll<EQBandGUIGraphic>())
            if (handle->isShowing() && handle->getBounds().getCentre() != handle->getTargetCentre())
                return false;

        return ! fills->isUpdateDue();
    };
    ASSERT_TRUE (app.pumpUntil (followed)) << "the graph never caught up with the host's writes";
    ASSERT_TRUE (app.waitUntilDisplayed()) << "the display never showed the editor as it paints after the writes";

    juce::int64 layerPixels = 0, editorPixelsOfGraph = 0;
    juce::RectangleList<int> editorCopiedOfGraph;

    for (const auto& copy : recorder.copies)
    {
        if (copy.owner == layer)
            layerPixels += (juce::int64) copy.area.getWidth() * copy.area.getHeight();

        if (copy.owner != &editor)
            continue;

        juce::RectangleList<int> inGraph (open);
        inGraph.clipTo (copy.area);

        for (const auto& r : inGraph)
            editorPixelsOfGraph += (juce::int64) r.getWidth() * r.getHeight();

        editorCopiedOfGraph.add (inGraph);
    }

    EXPECT_GT (layerPixels, 0) << "the graph's moving curves were never drawn";
    EXPECT_EQ (editorPixelsOfGraph, 0) << "the editor's buffer copied " << editorPixelsOfGraph << " pixels of the graph (within "
                                       << editorCopiedOfGraph.getBounds().toString()
                                       << ") into the window while the host moved the bells: each moved area was copied from the "
                                          "graph's layers into the editor's buffer and again from there";
}
} // namespace graph_copies_journey_test
