// A host restores and saves the state while the editor is open: on a thread of its own,
// the window follows once the message thread runs, and paints beside the host's thread
// without reading what that thread rewrites; a session reopened with its windows shown
// saves the bytes it was given, and a restored layout shows in the open window. Needs a display (scripts/display-tests.sh); the races
// themselves show under ThreadSanitizer (the tsan preset).

#include "../eqeditor/EQJourneySteps.h"
#include "support/AssembledEditor.h"

#include "core/AnyThreadBroadcaster.h"
#include "editor/VexoFrameGUI.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "eqeditor/EQBandGUIGraphic.h"
#include "eqeditor/EQScenesGUI.h"
#include "plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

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

/** A host's restore that lasts: states restored one after another as one piece of work,
    on a thread of the host's own, under the lock a restore holds (the model's wiring
    lock). The first state is restored before the user's edit starts, the others once
    the message thread has begun to deliver it, so that the edit's events come in the
    middle of the work. The flags are relaxed: neither thread learns anything else of the
    other's work from them, so a race between the two stays visible to the sanitizer. */
class LastingRestore
{
public:
    LastingRestore (AssembledEditor& app, std::vector<juce::MemoryBlock> states)
        : host ([this, &app, all = std::move (states)]
          {
              const juce::ScopedLock restoring (AnyThreadUpdater::modelWiringLock());
              restore (app, all.front());
              started.store (true, std::memory_order_relaxed);

              while (! editBegun.load (std::memory_order_relaxed))
                  std::this_thread::yield();

              for (size_t i = 1; i < all.size(); ++i)
                  restore (app, all[i]);
          })
    {
        while (! started.load (std::memory_order_relaxed))
            std::this_thread::yield();
    }

    ~LastingRestore()
    {
        editBegins();
        host.join();
    }

    /** The message thread: the edit's events follow. */
    void editBegins() { editBegun.store (true, std::memory_order_relaxed); }

private:
    std::atomic<bool> started { false }, editBegun { false };
    std::thread host;
};

juce::Array<double> frequenciesOf (AssembledEditor& app)
{
    juce::Array<double> frequencies;

    for (auto* band : app.getBands())
        frequencies.add (band->frequency.getNormalisedValue());

    return frequencies;
}
/** What the window shows of its layout: its size, each row of the equaliser's layout
    that shows, with its place, and the toolbar's row toggles that are on. */
juce::String layoutOf (AssembledEditor& app)
{
    auto& editor = app.getEditor();
    juce::String shown = "window " + juce::String (editor.getWidth()) + "x" + juce::String (editor.getHeight()) + ";";

    if (auto* rows = app.find<EQScenesGUI>())
        for (int i = 0; i < rows->getNumRows(); ++i)
            if (auto& row = *rows->getRow (i)->component; row.isShowing())
                shown << " row " << row.getComponentID() << " at " << app.areaOf (row).toString() << ";";

    for (const char* id : { "BandListButton", "ContextEditorButton", "EQGraphToggle", "AnalyserToggle", "ReferenceButton" })
        if (auto* toggle = dynamic_cast<UIControllButton*> (app.findById (id)); toggle != nullptr && toggle->getButton().getToggleState())
            shown << " " << id << " on;";

    return shown;
}

/** A bell at 200 Hz boosting and one at 3 kHz cutting; true once the window shows both. */
bool addTwoBands (AssembledEditor& app)
{
    app.getScene().createBand (nullptr, 0, 200.0, 0.4);
    app.getScene().createBand (nullptr, 0, 3000.0, -0.4);
    return app.pumpUntil ([&] { return shownHandles (app) == 2; });
}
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
    ASSERT_TRUE (addTwoBands (app)) << "the window never showed the two bands added";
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
    ASSERT_TRUE (addTwoBands (app)) << "the window never showed the two bands added";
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
// A user's drag that comes while a host restores on its own thread waits for the restore
// and then acts on what the restore left: a setting the restore kept (the output gain)
// moves from its restored value as far as the same drag moves it without a restore, and a
// band's handle moves the band it stands for then, if any, in the same way, and no other.
// The drag's events reach the window in the middle of the restore; the races themselves
// show under ThreadSanitizer.
TEST (HostRestoreJourney, AUsersDragDuringAHostsRestoreOnItsThreadActsOnWhatTheRestoreLeaves)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;

    const auto none = save (app);
    ASSERT_TRUE (addTwoBands (app)) << "the window never showed the two bands added";

    // The output gain: first how far the drag moves it without a restore.
    auto* header = app.findById ("EQMasterUI");
    auto* output = header != nullptr ? dynamic_cast<ParameterSlider*> (app.findById ("EQMasterGain", header)) : nullptr;
    ASSERT_NE (output, nullptr);
    auto& gain = app.getScene().getGainParameter();
    ASSERT_EQ (output->getMainParameter(), &gain);
    const auto centre = output->getLocalBounds().toFloat().getCentre();
    const auto up = centre.translated (0.0f, -20.0f);

    const double gainBefore = gain.getNormalisedValue();
    app.move (*output, centre);
    app.dragAtOnce (*output, centre, up);
    app.dispatchWaiting();
    const double moved = gain.getNormalisedValue() - gainBefore;
    ASSERT_GT (moved, 0.0) << "a drag up the output gain left it where it was";

    const auto two = save (app);
    const double restoredGain = gain.getNormalisedValue();
    ASSERT_LT (restoredGain + moved, 1.0) << "the drag's test needs room above the restored output gain";

    app.move (*output, centre);
    {
        LastingRestore host (app, { none, two, none, two });
        host.editBegins();
        app.dragAtOnce (*output, centre, up);
    }

    EXPECT_NEAR (gain.getNormalisedValue(), restoredGain + moved, 1.0e-9)
        << "the output gain dragged while a host restored the state ended at " << gain.getNormalisedValue()
        << " (of its range), not at the restored " << restoredGain << " moved by the drag: "
        << (gain.getNormalisedValue() == restoredGain ? "the drag was lost under the restore" : "the drag and the restore mixed");
    ASSERT_TRUE (app.pumpUntil ([&] { return shownHandles (app) == 2; })) << "the window shows " << shownHandles (app) << " bands";

    // A band's handle: first that the drag moves the band without a restore.
    auto* first = app.getBands()[0];
    auto* handle = eqjourney::handleOf (app, first);
    ASSERT_NE (handle, nullptr);
    const auto middle = handle->getLocalBounds().toFloat().getCentre();
    const auto right = middle.translated (40.0f, 0.0f);
    const double frequencyBefore = first->frequency.getNormalisedValue();
    app.move (*handle, middle);
    app.dragAtOnce (*handle, middle, right);
    app.dispatchWaiting();
    ASSERT_NE (first->frequency.getNormalisedValue(), frequencyBefore) << "a drag of a band's handle left the band where it was";

    const auto moves = save (app);
    const auto restoredFrequencies = frequenciesOf (app);
    const double bandMoved = first->frequency.getNormalisedValue() - frequencyBefore;
    handle = eqjourney::handleOf (app, first);
    ASSERT_NE (handle, nullptr);
    app.move (*handle, middle);
    {
        LastingRestore host (app, { none, moves, none, moves });
        host.editBegins();
        app.dragAtOnce (*handle, middle, right);
    }

    // The handle stands for its band object still (the views follow the restore once the
    // loop runs): a restore makes its bands anew or takes them from its spares, so that
    // object is gone, or it is a band of the restored state, which the drag then moved
    // from its restored value.
    auto* dragged = handle->getBand();
    const auto bands = app.getBands();
    const auto frequencies = frequenciesOf (app);
    ASSERT_EQ (frequencies.size(), restoredFrequencies.size());

    for (int i = 0; i < frequencies.size(); ++i)
    {
        const bool isDragged = bands[i] == dragged;
        EXPECT_NEAR (frequencies[i], restoredFrequencies[i] + (isDragged ? bandMoved : 0.0), 1.0e-9)
            << (isDragged ? "the band dragged once a host's restore had ended did not move as far from its restored value as a drag moves it"
                          : "a drag during a host's restore moved band " + std::to_string (i) + ", which it was not made on");
    }

    ASSERT_TRUE (app.pumpUntil ([&] { return shownHandles (app) == 2; })) << "the window shows " << shownHandles (app) << " bands";
    EXPECT_NEAR (gain.getNormalisedValue(), restoredGain + moved, 1.0e-9) << "the band's drag changed the output gain";
}

// A host restores, on a thread of its own, sessions whose window layouts differ while the
// window is open: one saved as the window was first shown (it holds no layout), one after
// the user showed the band list and hid the band editor row. The window shows each
// restored layout as it was saved (its size, the rows shown and where, the toolbar's
// toggles), and the state saved then is the one restored.
TEST (HostRestoreJourney, ALayoutRestoredWhileTheWindowIsOpenIsShownAndSavedBack)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    ASSERT_TRUE (addTwoBands (app)) << "the window never showed the two bands added";
    app.dispatchWaiting();
    const auto first = save (app);
    const auto firstLayout = layoutOf (app);

    eqjourney::toggleRow (app, "BandListButton", "BandList", true);
    eqjourney::toggleRow (app, "ContextEditorButton", "SelectedBand", false);
    app.dispatchWaiting();
    const auto arranged = save (app);
    const auto arrangedLayout = layoutOf (app);
    ASSERT_NE (firstLayout, arrangedLayout) << "showing the band list and hiding the band editor changed nothing in the window";

    struct Step
    {
        const char* what;
        const juce::MemoryBlock& state;
        const juce::String& layout;
    };

    for (const auto& step : { Step { "the session saved as the window was first shown", first, firstLayout },
                              Step { "the session saved with the band list shown and the band editor hidden", arranged, arrangedLayout },
                              Step { "the first session again", first, firstLayout },
                              Step { "the arranged session again", arranged, arrangedLayout } })
    {
        SCOPED_TRACE (step.what);
        std::thread ([&] { restore (app, step.state); }).join();

        EXPECT_TRUE (app.pumpUntil ([&] { return layoutOf (app) == step.layout; }))
            << "the open window did not show the restored layout:\n  saved with: " << step.layout << "\n  shows:      " << layoutOf (app);
        app.dispatchWaiting();

        const auto again = save (app);
        EXPECT_EQ (again.getSize(), step.state.getSize()) << "the session saved after the restore " << sizeChangeOf (step.state, again);
        EXPECT_TRUE (again == step.state) << "the session saved after the restore is not the one restored";
    }
}

// A host shows the plug-in's window, then loads the session (or the user loads a state
// with the window open), plays, and saves; some restore again with the window shown
// after playing. The session was saved by the program with its windows shown (their
// layouts in it), three instances of it the second a child of the first.
TEST (HostRestoreJourney, ASessionReopenedWithItsWindowsShownSavesTheBytesItWasGiven)
{
    ORBALINDE_NEEDS_DISPLAY();

    struct Case
    {
        const char* host;
        const char* steps; // after the windows are shown: "restore", "play"
        int instances;
    };

    const Case cases[] = {
        { "shows the window, then restores the session and plays", "restore play", 1 },
        { "restores, plays, then restores the session again with the window shown", "restore play restore play", 1 },
        { "shows three instances' windows, then restores them and plays", "restore play", 3 },
        { "restores three instances, plays, then restores them again with their windows shown", "restore play restore play", 3 },
    };

    const auto saveOf = [] (int instances)
    {
        std::vector<std::unique_ptr<AssembledEditor>> session;
        std::vector<juce::MemoryBlock> saved;

        for (int i = 0; i < instances; ++i)
        {
            auto& app = *session.emplace_back (std::make_unique<AssembledEditor>());
            EXPECT_TRUE (addTwoBands (app)) << "the window never showed the two bands added";
            app.getScene().createBand (nullptr, 0, 800.0 * (i + 1), 0.2)->linearPhase.setValue (nullptr, {}, true, 1.0);
        }

        if (instances > 1)
            session[1]->getEQ().setMaster (&session[0]->getEQ());

        for (auto& app : session)
            app->dispatchWaiting();

        for (auto& app : session)
            saved.push_back (save (*app));

        return saved;
    };

    const auto single = saveOf (1);
    const auto three = saveOf (3);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("a host that ") + c.host);
        const auto& program = c.instances == 1 ? single : three;

        for (int reopening = 1; reopening <= 2; ++reopening)
        {
            std::vector<std::unique_ptr<AssembledEditor>> session;

            for (int i = 0; i < c.instances; ++i)
                session.push_back (std::make_unique<AssembledEditor>());

            for (const auto& step : juce::StringArray::fromTokens (c.steps, " ", ""))
            {
                for (size_t i = 0; i < session.size(); ++i)
                {
                    if (step == "restore")
                        restore (*session[i], program[i]);
                    else
                        session[i]->measureGainDb (1000.0);
                }

                for (auto& app : session)
                    app->dispatchWaiting();
            }

            for (size_t i = 0; i < session.size(); ++i)
            {
                const auto again = save (*session[i]);
                EXPECT_EQ (again.getSize(), program[i].getSize())
                    << "reopening " << reopening << ": instance " << i << "'s session " << sizeChangeOf (program[i], again)
                    << " at the reopening with the window shown";
                EXPECT_TRUE (again == program[i]) << "reopening " << reopening << ": instance " << i
                                                  << " saved another session than it was given, with its window shown";
            }

            ASSERT_FALSE (::testing::Test::HasFailure());
        }
    }
}
} // namespace host_restore_journey_test
