// A host restores and saves the state on a thread of its own while the editor is open:
// the window follows once the message thread runs, and paints beside the host's thread
// without reading what that thread rewrites. Needs a display (scripts/display-tests.sh);
// the races themselves show under ThreadSanitizer (the tsan preset).

#include "support/AssembledEditor.h"

#include "editor/VexoFrameGUI.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eqeditor/EQBandGUIGraphic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace host_restore_journey_test
{
namespace
{
int shownHandles (AssembledEditor& app)
{
    return app.findAll<EQBandGUIGraphic> (nullptr, [] (EQBandGUIGraphic& h) { return h.isShowing(); }).size();
}

juce::MemoryBlock save (AssembledEditor& app)
{
    juce::MemoryBlock state;
    app.getProcessor().getStateInformation (state);
    return state;
}

void restore (AssembledEditor& app, const juce::MemoryBlock& state)
{
    app.getProcessor().setStateInformation (state.getData(), (int) state.getSize());
}

/** A see-through layer over the whole editor that counts the times the editor redrew
    it. The count is relaxed: a host thread that looks at it learns nothing else of the
    message thread's work, so a race between the two stays visible to the sanitizer. */
struct PaintCounter : public juce::Component
{
    PaintCounter()
    {
        setInterceptsMouseClicks (false, false);
        setOpaque (false);
    }

    void paint (juce::Graphics&) override { painted.fetch_add (1, std::memory_order_relaxed); }

    int count() const { return painted.load (std::memory_order_relaxed); }

    std::atomic<int> painted { 0 };
};
} // namespace

TEST (HostRestoreJourney, AStateRestoredOnAHostThreadShowsInTheOpenWindow)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;

    auto restoreOnAHostThread = [&] (const juce::MemoryBlock& state)
    {
        std::thread ([&] { restore (app, state); }).join();
    };

    const auto none = save (app);
    app.getScene().createBand (nullptr, 0, 200.0, 0.4);
    app.getScene().createBand (nullptr, 0, 3000.0, -0.4);
    ASSERT_TRUE (app.pumpUntil ([&] { return shownHandles (app) == 2; }));
    const auto two = save (app);

    restoreOnAHostThread (none);
    EXPECT_TRUE (app.pumpUntil ([&] { return shownHandles (app) == 0; })) << "the window shows " << shownHandles (app) << " bands";
    EXPECT_EQ (app.getBands().size(), 0);

    restoreOnAHostThread (two);
    EXPECT_TRUE (app.pumpUntil ([&] { return shownHandles (app) == 2; })) << "the window shows " << shownHandles (app) << " bands";
    ASSERT_EQ (app.getBands().size(), 2);
    EXPECT_NEAR (app.measureGainDb (200.0), 0.4 * 15.0, 1.0);
    EXPECT_NEAR (app.measureGainDb (3000.0), -0.4 * 15.0, 1.0);
}

TEST (HostRestoreJourney, AHostRestoringAndSavingOnItsThreadWhileTheWindowPaintsLeavesBothWhole)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;

    const auto none = save (app);
    app.getScene().createBand (nullptr, 0, 200.0, 0.4);
    app.getScene().createBand (nullptr, 0, 3000.0, -0.4);
    ASSERT_TRUE (app.pumpUntil ([&] { return shownHandles (app) == 2; }));
    const auto two = save (app);

    PaintCounter counter;
    app.getEditor().addAndMakeVisible (counter);
    counter.setBounds (app.getEditor().getLocalBounds());

    // Each round swaps the bands (the views' bands, curves, fills, preset name and undo
    // strip all change under them) and saves between, as a host does; the next round
    // starts once the window has painted since this one started, so every round meets
    // at least one paint, most of them one under way.
    constexpr int rounds = 12;
    std::atomic<int> roundsDone { 0 };
    std::atomic<bool> giveUp { false };
    bool savesWhole = true;

    std::thread host ([&]
    {
        for (int i = 0; i < rounds && ! giveUp.load (std::memory_order_relaxed); ++i)
        {
            const int paintedBefore = counter.count();
            restore (app, none);
            savesWhole = savesWhole && save (app).getSize() > 0;
            restore (app, two);
            savesWhole = savesWhole && save (app).getSize() > 0;

            while (counter.count() == paintedBefore && ! giveUp.load (std::memory_order_relaxed))
                std::this_thread::yield();

            roundsDone.store (i + 1, std::memory_order_relaxed);
        }
    });

    // The window is asked to redraw whole at every turn of the loop, so that its views
    // read the model again and again while the host's thread rewrites it.
    const bool allRounds = app.pumpUntil ([&]
    {
        app.getEditor().repaint();
        return roundsDone.load (std::memory_order_relaxed) == rounds;
    }, 120000);

    giveUp = true;
    host.join();
    app.getEditor().removeChildComponent (&counter);

    EXPECT_TRUE (allRounds) << "the window stopped painting while a host restored on its own thread: "
                            << roundsDone.load() << " of " << rounds << " restores were followed by a paint";
    EXPECT_TRUE (savesWhole) << "a host's save beside the painting window came back empty";

    // The last restore was of the two bands: the window shows them and they are heard.
    EXPECT_TRUE (app.pumpUntil ([&] { return shownHandles (app) == 2; })) << "the window shows " << shownHandles (app) << " bands";
    ASSERT_EQ (app.getBands().size(), 2);
    EXPECT_NEAR (app.measureGainDb (200.0), 0.4 * 15.0, 1.0);
    EXPECT_NEAR (app.measureGainDb (3000.0), -0.4 * 15.0, 1.0);
}
} // namespace host_restore_journey_test
