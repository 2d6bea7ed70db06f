// The window says that the program is busy while a gesture keeps it from answering: a
// state the user loads in the stand-alone application ("Load a saved state..."), and an
// undo or redo of a large change, by key or by the undo strip. The status bar's busy line
// shows from the paint before the work until the work is done; a small undo runs at once.
// Each work is held at its first change of the band list (a list listener of the test),
// where the window is looked at, and watched as the busy sign comes and goes. Needs a display (scripts/display-tests.sh).

#include "ShellJourneySteps.h"

#include "core/ComponentServices.h"
#include "core/RepaintBeforeWork.h"
#include "core/VexoHistory.h"

#include <cmath>
#include <functional>

namespace busy_sign_journey_test
{

using namespace shelljourney;

namespace
{
bool showsBusy (const juce::String& line)
{
    return line.startsWith ("Working");
}

/** Holds each gesture's work at its first change of the band list (a band joining or
    leaving it) and looks at the window there: whether the program says it is busy, and
    what the status bar shows; and counts the bands when the busy sign goes. */
struct BusyWatch final : RepaintBeforeWork::BusyListener,
                         ListListener
{
    explicit BusyWatch (AssembledEditor& a) : app (a)
    {
        RepaintBeforeWork::addBusyListener (this);
        app.getScene().getBandList().addListener (this);
    }

    ~BusyWatch() override
    {
        app.getScene().getBandList().removeListener (this);
        RepaintBeforeWork::removeBusyListener (this);
    }

    void itemAdded (List*, ListItem*) override { hold(); }
    void itemRemoved (List*, ListItem*) override { hold(); }

    void hold()
    {
        if (held++ > 0)
            return;

        busyWhileHeld = RepaintBeforeWork::isBusy();
        lineWhileHeld = statusLine (app);
    }

    void busyChanged (bool busy) override
    {
        if (busy)
        {
            ++began;
            bandsWhenBegun = app.getBands().size();

            if (whenBusy != nullptr)
                whenBusy();

            return;
        }

        ++ended;
        bandsWhenDone = app.getBands().size();
    }

    AssembledEditor& app;
    /** Runs as the program becomes busy (after the window was told). */
    std::function<void()> whenBusy;
    int held = 0, began = 0, ended = 0, bandsWhenBegun = -1, bandsWhenDone = -1;
    bool busyWhileHeld = false;
    juce::String lineWhileHeld;
};

void addBands (EQScene& scene, int count)
{
    for (int i = 0; i < count; ++i)
        scene.createBand (nullptr, i % 3, 40.0 * std::pow (400.0, i / (double) count), 0.1);
}

/** The editor of a processor made as the given program makes it. */
std::unique_ptr<AssembledEditor> openAs (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto app = std::make_unique<AssembledEditor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return app;
}
} // namespace

// The stand-alone application hands a chosen file's bytes to the processor with the
// window open: the window shows the busy line first, the state loads after its paint,
// and the line goes once the bands are there. A plug-in's host, which reads the state
// back at once, has it applied at once.
TEST (BusySignJourney, ALoadedStateShowsTheBusySignInTheStandAloneUntilItIsLoaded)
{
    ORBALINDE_NEEDS_DISPLAY();
    constexpr int saved = 300;
    juce::MemoryBlock state;

    {
        AssembledEditor source;
        addBands (source.getScene(), saved);
        source.getProcessor().getStateInformation (state);
    }

    {
        const auto host = openAs (juce::AudioProcessor::wrapperType_VST3);
        BusyWatch watch (*host);
        host->getProcessor().setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (host->getBands().size(), saved) << "a host's restore was not applied when the host handed it over";
        EXPECT_EQ (watch.began, 0) << "a host's restore waited for the window";
    }

    const auto app = openAs (juce::AudioProcessor::wrapperType_Standalone);
    ASSERT_TRUE (app->getWindow().isShowing());
    const int before = app->getBands().size();
    ASSERT_NE (before, saved);
    BusyWatch watch (*app);

    // As the stand-alone's "Load a saved state..." does once the file is chosen.
    app->getProcessor().setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (showsBusy (statusLine (*app))) << "once the file was chosen the status bar said \"" << statusLine (*app)
                                                << "\": nothing showed that the program was busy";

    EXPECT_EQ (app->getBands().size(), before) << "the state was loaded before the window showed that it was busy";
    ASSERT_TRUE (app->pumpUntil ([&] { return watch.ended > 0; }, 20000)) << "the chosen state never loaded";
    EXPECT_EQ (watch.began, 1);
    ASSERT_GT (watch.held, 0) << "the chosen state changed no band";
    EXPECT_TRUE (watch.busyWhileHeld && showsBusy (watch.lineWhileHeld))
        << "while the state loaded the status bar said \"" << watch.lineWhileHeld << "\"";
    EXPECT_EQ (watch.bandsWhenDone, saved) << "the busy sign went before the state's bands were there";
    EXPECT_EQ (app->getBands().size(), saved);
    EXPECT_FALSE (showsBusy (statusLine (*app))) << "the status bar still said the program was busy once the state was loaded";
}

// Undo and redo of a change of many bands (ctrl+z, the undo strip's redo) show the busy
// line while they run and take it away once done; the undo of one band's change runs at
// once, with no sign.
TEST (BusySignJourney, UndoAndRedoOfALargeChangeShowTheBusySign)
{
    ORBALINDE_NEEDS_DISPLAY();
    constexpr int many = 120;
    AssembledEditor app;
    addBands (app.getScene(), many);
    ASSERT_TRUE (app.pumpUntil ([&] { return app.getBands().size() == many; }));

    auto& history = app.getHistory();
    history.beginNewTransaction ("remove every band");
    app.getScene().clearBands (&history);
    ASSERT_EQ (app.getBands().size(), 0);

    auto& window = app.getWindow();
    window.grabKeyboardFocus();
    ASSERT_TRUE (app.pumpUntil ([&] { return juce::Component::getCurrentlyFocusedComponent() == &window; }))
        << "the window never took the keyboard focus";

    auto* redo = app.findById ("RedoButton");
    ASSERT_NE (redo, nullptr) << "the undo strip shows no redo button";

    struct Case
    {
        const char* gesture;
        std::function<void()> make;
        int bandsBefore, bandsAfter;
    };

    for (const auto& c : { Case { "ctrl+z", [&] { app.pressKey (juce::KeyPress ('z', ctrl, 0)); }, 0, many },
                           Case { "the redo button", [&] { app.click (*redo); }, many, 0 } })
    {
        SCOPED_TRACE (c.gesture);
        BusyWatch watch (app);

        // The pointer rests on the redo button, and its help's delay runs out while the
        // work waits for the window's paint (as on a slow machine): in the first message
        // after the program became busy, before the one the work runs in.
        watch.whenBusy = [redoShown = juce::Component::SafePointer<juce::Component> (redo)]
        {
            juce::MessageManager::callAsync ([redoShown]
            {
                if (auto* help = redoShown != nullptr ? HelpRenderer::findFor (redoShown.getComponent()) : nullptr)
                {
                    help->setHoveredComponent (redoShown.getComponent());
                    help->timerCallback();
                }
            });
        };

        c.make();
        ASSERT_TRUE (app.pumpUntil ([&] { return watch.ended > 0; }, 20000)) << c.gesture << " showed no busy sign";
        EXPECT_EQ (watch.began, 1);
        EXPECT_EQ (watch.bandsWhenBegun, c.bandsBefore) << c.gesture << " changed the bands before the window showed that it was busy";
        ASSERT_GT (watch.held, 0) << c.gesture << " changed no band";
        EXPECT_TRUE (watch.busyWhileHeld && showsBusy (watch.lineWhileHeld))
            << "while " << c.gesture << " ran the status bar said \"" << watch.lineWhileHeld << "\"";
        EXPECT_EQ (watch.bandsWhenDone, c.bandsAfter) << "the busy sign went before " << c.gesture << " was done";
        EXPECT_FALSE (showsBusy (statusLine (app))) << "the status bar still said the program was busy after " << c.gesture;
    }

    // A small change is undone at once.
    addBands (app.getScene(), 1);
    auto* band = app.getBands().getFirst();
    const auto frequency = band->frequency.getValue();
    history.beginNewTransaction ("move a band");
    band->frequency.setValue (&history, {}, true, frequency * 0.5);

    BusyWatch watch (app);
    app.pressKey (juce::KeyPress ('z', ctrl, 0));
    EXPECT_EQ (watch.began, 0) << "the undo of one band's change showed that the program was busy";
    EXPECT_DOUBLE_EQ (band->frequency.getValue(), frequency) << "ctrl+z did not undo the band's change";
}

} // namespace busy_sign_journey_test
