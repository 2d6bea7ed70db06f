// A host restores the state on a thread of its own while the editor is open: the
// window follows once the message thread runs. Needs a display
// (scripts/display-tests.sh).

#include "support/AssembledEditor.h"

#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eqeditor/EQBandGUIGraphic.h"

#include <gtest/gtest.h>

#include <thread>

namespace host_restore_journey_test
{
namespace
{
int shownHandles (AssembledEditor& app)
{
    return app.findAll<EQBandGUIGraphic> (nullptr, [] (EQBandGUIGraphic& h) { return h.isShowing(); }).size();
}
} // namespace

TEST (HostRestoreJourney, AStateRestoredOnAHostThreadShowsInTheOpenWindow)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;

    auto save = [&]
    {
        juce::MemoryBlock state;
        app.getProcessor().getStateInformation (state);
        return state;
    };

    auto restoreOnAHostThread = [&] (const juce::MemoryBlock& state)
    {
        std::thread ([&] { app.getProcessor().setStateInformation (state.getData(), (int) state.getSize()); }).join();
    };

    const auto none = save();
    app.getScene().createBand (nullptr, 0, 200.0, 0.4);
    app.getScene().createBand (nullptr, 0, 3000.0, -0.4);
    ASSERT_TRUE (app.pumpUntil ([&] { return shownHandles (app) == 2; }));
    const auto two = save();

    restoreOnAHostThread (none);
    EXPECT_TRUE (app.pumpUntil ([&] { return shownHandles (app) == 0; })) << "the window shows " << shownHandles (app) << " bands";
    EXPECT_EQ (app.getBands().size(), 0);

    restoreOnAHostThread (two);
    EXPECT_TRUE (app.pumpUntil ([&] { return shownHandles (app) == 2; })) << "the window shows " << shownHandles (app) << " bands";
    ASSERT_EQ (app.getBands().size(), 2);
    EXPECT_NEAR (app.measureGainDb (200.0), 0.4 * 15.0, 1.0);
    EXPECT_NEAR (app.measureGainDb (3000.0), -0.4 * 15.0, 1.0);
}
} // namespace host_restore_journey_test
