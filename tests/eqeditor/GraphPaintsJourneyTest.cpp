// What the window's thread paints of the graph while a host moves eight bells every
// block, in the editor the program assembles: the graph's editing layer is drawn again at
// most once in each frame slot, and once the host stops the window shows what the graph
// paints afresh. Needs a display (scripts/display-tests.sh).

#include "EQJourneySteps.h"

#include "../support/DisplayPicture.h"
#include "../support/DisplayPointer.h"

#include "core/FrameUpdater.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eqeditor/EQBandCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace graph_paints_journey_test
{
namespace
{
constexpr int bells = 8;

/** A see-through component on top of the graph's editing layer that notes, for every
    paint that draws the layer (the layer keeps its picture in a buffer: it is painted
    only where that buffer is drawn again), the window's frame it came in and the slot
    the views counted that frame in (a paint the window put off until its next frame
    counts there). The slot is the one the views counted the frame in: a clock read of
    the test's own, at a frame that begins at a slot's end, could fall on the other side
    of the boundary from theirs. */
struct PaintWitness : juce::Component
{
    PaintWitness() { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics&) override { framesBySlot[FrameUpdater::slotOfFrame (getPeer())].insert (frame); }

    /** A frame of the window begins. */
    void frameBegins() { ++frame; }

    int frame = 0;
    std::map<juce::int64, std::set<int>> framesBySlot;
};

/** The largest difference of a colour channel between the display's pixels and a
    picture, ignoring alpha, and where those above tolerance lie. */
struct ShownAgainstPainted
{
    ShownAgainstPainted (const juce::Image& shown, const juce::Image& painted, int tolerance)
    {
        const juce::Image::BitmapData a (shown, juce::Image::BitmapData::readOnly), b (painted, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < juce::jmin (shown.getHeight(), painted.getHeight()); ++y)
            for (int x = 0; x < juce::jmin (shown.getWidth(), painted.getWidth()); ++x)
            {
                const auto p = a.getPixelColour (x, y), q = b.getPixelColour (x, y);
                const int d = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                          std::abs (p.getBlue() - q.getBlue()));
                largest = juce::jmax (largest, d);

                if (d > tolerance)
                    where = where.getUnion ({ x, y, 1, 1 });
            }
    }

    int largest = 0;
    juce::Rectangle<int> where;
};

/** Forgets every buffered picture in the component and its children, so that the next
    picture of it is painted afresh. */
void forgetBuffers (juce::Component& c)
{
    if (auto* cached = c.getCachedComponentImage())
        cached->invalidateAll();

    for (auto* child : c.getChildren())
        forgetBuffers (*child);
}
} // namespace

// Eight bells whose gains a host writes four times a frame (blocks of a twelfth of a
// frame's time, a host writing before each), for sixty frames of the window: the graph's
// editing layer (fills, curves, handles) is drawn again in at most one frame of each
// slot, and when the writes stop the display shows, pixel for pixel, the graph a paint
// of every layer afresh gives: nothing stale is left of the moving curves anywhere.
TEST (GraphPaintsJourney, AHostMovingEightBellsRedrawsTheLayerOnceASlotAndLeavesNothingStale)
{
    ORBALINDE_NEEDS_DISPLAY();
    ASSERT_FALSE (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());

    AssembledEditor app;
    const auto bands = eqjourney::addSpreadBells (app, bells);
    ASSERT_EQ ((int) bands.size(), bells) << "the graph showed " << eqjourney::shownHandles (app) << " of the eight bells' handles";

    auto* layer = app.findById ("EQGraph");
    ASSERT_NE (layer, nullptr) << "the editor shows no graph";

    // The display's pointer off the window: over the graph it shows the info bar, over a
    // handle it highlights the band.
    const auto window = app.getWindow().getScreenBounds();
    ASSERT_TRUE (moveDisplayPointer (window.getRight() + 20 < 1280 ? window.getRight() + 20 : juce::jmax (0, window.getX() - 20),
                                     window.getBottom() + 20 < 1024 ? window.getBottom() + 20 : juce::jmax (0, window.getY() - 20)));

    PaintWitness witness;
    const juce::VBlankAttachment frames { &app.getWindow(), [&witness] { witness.frameBegins(); } };
    layer->addAndMakeVisible (witness);
    witness.setBounds (layer->getLocalBounds());
    ASSERT_TRUE (app.waitUntilDisplayed()) << "the display never showed the editor as it paints";
    witness.framesBySlot.clear();

    constexpr int writesAFrame = 4, writtenFrames = 60;

    for (int f = 0; f < writtenFrames; ++f)
    {
        for (int w = 0; w < writesAFrame; ++w)
        {
            for (int i = 0; i < bells; ++i)
            {
                const auto step = f * writesAFrame + w;
                bands[(size_t) i]->gain.storeForSignal (0.6 * std::sin (0.05 * step + i));
                bands[(size_t) i]->gain.completeStoredWrite();
            }

            app.dispatchWaiting();
        }

        const int frame = witness.frame;
        ASSERT_TRUE (app.pumpUntil ([&] { return witness.frame > frame; })) << "the window showed no frames";
    }

    int slotsDrawn = 0;

    for (const auto& [slot, drawnFrames] : witness.framesBySlot)
    {
        ++slotsDrawn;
        EXPECT_LE (drawnFrames.size(), 1u) << "the graph's curves and fills were drawn in " << drawnFrames.size()
                                           << " frames of one " << FrameUpdater::pacePeriodMs
                                           << " ms slot while the host moved the bells: the window's thread drew faster than the graph moves";
    }

    EXPECT_GE (slotsDrawn, 2) << "the graph hardly followed the host's writes";

    // The last writes followed by every layer and handle, and the display holding the
    // window's picture.
    auto* fills = app.find<EQBandFills>();
    auto* curve = app.find<EQBandGraph>();
    ASSERT_TRUE (fills != nullptr && curve != nullptr);
    const auto followed = [&]
    {
        for (auto* handle : app.findAll<EQBandGUIGraphic>())
            if (handle->isShowing() && handle->getBounds().getCentre() != handle->getTargetCentre())
                return false;

        return ! fills->isUpdateDue() && ! curve->isUpdateDue();
    };
    ASSERT_TRUE (app.pumpUntil (followed)) << "the graph never caught up with the host's last writes";
    ASSERT_TRUE (app.waitUntilDisplayed()) << "the display never showed the editor as it paints after the writes";

    layer->removeChildComponent (&witness);
    auto& graph = *layer->getParentComponent(); // the panel: grid, spectrum and editing layer
    const auto area = graph.getScreenBounds().getIntersection (juce::Desktop::getInstance().getDisplays().getTotalBounds (false));
    const auto shown = grabDisplay (area);
    ASSERT_TRUE (shown.isValid());

    forgetBuffers (app.getEditor());
    const auto fresh = app.getWindow().createComponentSnapshot (app.getWindow().getLocalArea (nullptr, area), true, 1.0f);
    const ShownAgainstPainted difference (shown, fresh, 4);

    AssembledEditor::save (shown, "graph-after-host-writes-shown");
    AssembledEditor::save (fresh, "graph-after-host-writes-fresh");
    EXPECT_TRUE (difference.where.isEmpty()) << "after the host's writes the window showed stale pixels of the graph in "
                                             << difference.where.toString() << " (up to " << difference.largest
                                             << " levels off the graph painted afresh)";
}
} // namespace graph_paints_journey_test
