// The editor the program assembles under load: many bands, and a window nobody touches.
// Views are made for what the window shows, not one per band, and a change is followed
// once, not once per band; an untouched window in silence repaints nothing. Needs a
// display (scripts/display-tests.sh).

#include "EQJourneySteps.h"

#include "editor/VexoFrameGUI.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"
#include "eqeditor/EQBandGUIGraphic.h"
#include "dsp/MeterGUI.h"
#include "eqeditor/EQBandListGUI.h"
#include "eqeditor/EQSceneReferenceGUI.h"
#include "support/RepaintCatcher.h"
#include "ui/layout/UIState.h"
#include "ui/lists/ListComp.h"

#include <set>

namespace editor_load_journey_test
{

using namespace eqjourney;

namespace
{
int tilesMade (AssembledEditor& app)
{
    return app.findAll<EQBandListGUI>().size();
}

void showBandList (AssembledEditor& app)
{
    auto* toggle = dynamic_cast<UIControllButton*> (app.findById ("BandListButton"));
    ASSERT_NE (toggle, nullptr);
    app.click (toggle->getButton());
    ASSERT_TRUE (app.pumpUntil ([&] {
        auto* row = app.findById ("BandList");
        return row != nullptr && row->isShowing();
    }));
}

/** Tiles a list view of the band list's width can show at once, and one view's length
    of them either side. */
int tilesInReach (AssembledEditor& app)
{
    auto* row = app.findById ("BandList");
    const int tile = 6 * 24;
    return row != nullptr ? 4 * (row->getWidth() / tile + 2) : 0;
}
} // namespace

// The band list makes the tiles of the bands in view (and a view's length either side),
// none while it is hidden; scrolling brings the others.
TEST (EditorLoadJourney, TheBandListMakesTilesForTheBandsInViewOnly)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    makeBands (app, 200);
    EXPECT_LE (tilesMade (app), 1) << "the band list is hidden";

    showBandList (app);
    ASSERT_TRUE (app.pumpUntil ([&] { return tilesMade (app) > 3; })) << "the band list shows no tiles of the 200 bands";
    app.dispatchWaiting();
    const int reach = tilesInReach (app);
    ASSERT_GT (reach, 0);
    EXPECT_GT (tilesMade (app), 3);
    EXPECT_LE (tilesMade (app), reach) << "200 bands";

    // The last band selected: the list scrolls to it, and its tile is there and shown.
    auto* last = app.getEQ().getChildren().getBandView().getItem (199);
    app.getEQ().getChildren().getBandView().getSelection().selectOnly (last);
    auto* tile = viewOf<EQBandListGUI> (app, dynamic_cast<EQSceneBand*> (last));
    ASSERT_NE (tile, nullptr);
    EXPECT_TRUE (app.getWindow().getLocalBounds().intersects (app.areaOf (*tile)));
    EXPECT_LE (tilesMade (app), 2 * reach);
}

// Duplicating every band, undoing and redoing it: one undo step, the graph follows with
// a handle per band, and the band list with the tiles in view; the scene publishes its
// plan once for the gesture, not once per band.
TEST (EditorLoadJourney, DuplicatingManyBandsIsFollowedOnceByViewsOfWhatIsShown)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    showBandList (app);
    makeBands (app, 60);

    auto& view = app.getEQ().getChildren().getBandView();

    for (int i = 0; i < view.size(); ++i)
        view.getSelection().addToSelection (view.getItem (i));

    app.dispatchWaiting();
    auto* handle = app.find<EQBandGUIGraphic> (nullptr, [] (EQBandGUIGraphic& h) { return h.isShowing(); });
    ASSERT_NE (handle, nullptr);

    // The band menu's "duplicate", as its window hands the choice back.
    int duplicate = 0;
    const auto menu = handle->createBandMenu();

    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        if (items.getItem().text == "duplicate")
            duplicate = items.getItem().itemID;

    ASSERT_NE (duplicate, 0);

    // One band soloed: whatever the gesture adds or takes away, the bands heard are the
    // soloed ones once it is over (who is heard is sifted once, at its end).
    app.getBands()[7]->setSoloed (true);
    const auto heardAreTheSoloed = [&] (int soloed)
    {
        int heard = 0, solos = 0;

        for (auto* b : app.getBands())
        {
            heard += b->isAudible() ? 1 : 0;
            solos += b->isSoloed() ? 1 : 0;

            if (b->isAudible() != b->isSoloed())
                return false;
        }

        return heard == soloed && solos == soloed;
    };

    ASSERT_TRUE (heardAreTheSoloed (1));
    handle->applyBandMenuResult (duplicate);

    const auto settled = [&] (int bands)
    {
        return app.pumpUntil ([&] { return app.getBands().size() == bands && shownHandles (app) == bands; });
    };

    ASSERT_TRUE (settled (120));
    EXPECT_EQ (app.getUndoNames().joinIntoString ("|"), "duplicate");
    EXPECT_LE (tilesMade (app), tilesInReach (app));
    EXPECT_TRUE (heardAreTheSoloed (2)) << "the soloed band and its copy";

    // The copies' handles go without moving while they show (a showing component that
    // moves asks the window a round trip to the X server), though the bands are reset
    // as they go. The handles that stay may grow back as the graph thins out.
    struct MovesWhileShown : juce::ComponentListener
    {
        void componentMovedOrResized (juce::Component& c, bool moved, bool) override
        {
            if (moved && c.isVisible())
                movedWhileShown.insert (&c);
        }

        std::set<const juce::Component*> movedWhileShown;
    } moves;

    const auto handles = app.findAll<EQBandGUIGraphic>();

    for (auto* h : handles)
        h->addComponentListener (&moves);

    ASSERT_TRUE (app.getHistory().undo());
    EXPECT_TRUE (settled (60));

    int goneMoved = (int) moves.movedWhileShown.size();

    for (auto* h : app.findAll<EQBandGUIGraphic>())
        if (h->isVisible() && moves.movedWhileShown.count (h) > 0)
            --goneMoved;

    EXPECT_EQ (goneMoved, 0) << "handles of the copies an undo removed moved on the screen as they went";

    for (auto* h : app.findAll<EQBandGUIGraphic>())
        h->removeComponentListener (&moves);

    EXPECT_TRUE (heardAreTheSoloed (1));
    ASSERT_TRUE (app.getHistory().redo());
    EXPECT_TRUE (settled (120));
    EXPECT_LE (tilesMade (app), tilesInReach (app));
    EXPECT_TRUE (heardAreTheSoloed (2));
}

namespace
{
/** Counts the frames of the window (its vertical blanks). */
struct FrameCounter
{
    explicit FrameCounter (juce::Component& c) : attachment (&c, [this] { ++frames; }) {}

    int frames = 0;
    juce::VBlankAttachment attachment;
};

/** Plays blocks through the processor, the message loop running between them at the
    window's pace: a block for each frame of the window, however loaded the machine;
    make fills each block. */
struct Player
{
    explicit Player (AssembledEditor& a) : app (a) {}

    /** Plays until the condition holds (false when it did not within the time). */
    bool playUntil (const std::function<bool()>& condition, int milliseconds,
                    const std::function<void (juce::AudioBuffer<float>&)>& make = {})
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;

            playBlock (make);
        }

        return true;
    }

    /** A block, then the message loop until the window has shown its next frame. */
    void playBlock (const std::function<void (juce::AudioBuffer<float>&)>& make)
    {
        processBlock (make);
        const int shown = frames.frames;
        EXPECT_TRUE (app.pumpUntil ([&] { return frames.frames > shown; })) << "the window showed no frame";
    }

    /** One block while the message thread does something else. */
    void processBlock (const std::function<void (juce::AudioBuffer<float>&)>& make)
    {
        block.clear();

        if (make)
            make (block);

        app.getProcessor().processBlock (block, midi);
    }

    AssembledEditor& app;
    FrameCounter frames { app.getEditor() };
    juce::AudioBuffer<float> block { 2, 512 };
    juce::MidiBuffer midi;
};

/** The components of the window whose own timers run. */
juce::StringArray timedViews (AssembledEditor& app)
{
    juce::StringArray names;

    app.visit (&app.getWindow(), [&] (juce::Component& c) {
        if (auto* timer = dynamic_cast<juce::Timer*> (&c); timer != nullptr && timer->isTimerRunning())
            names.add (typeid (c).name() + juce::String (" ") + c.getComponentID());
    });

    return names;
}

/** Catches what the component asks to have repainted from now on (the component owns
    it). */
RepaintCatcher& catchRepaints (juce::Component& c)
{
    auto* catcher = new RepaintCatcher (c);
    c.setCachedComponentImage (catcher);
    catcher->clear(); // what installing it asked for
    return *catcher;
}

} // namespace

// Nobody touches the window and silence plays: nothing in the window asks to be
// repainted (a view that repaints on its timer whatever it shows, or a paint that asks
// for the next, would), and no view's timer runs (each would wake the message loop
// however little it did).
TEST (EditorLoadJourney, AnUntouchedWindowInSilenceRepaintsNothing)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    makeBands (app, 8);
    Player player (app);
    auto& editor = app.getEditor();

    // The views settle: no view's timer has run for half a second of the window's frames.
    {
        FrameCounter settling (editor);
        int quietSince = 0;
        player.playUntil ([&] {
            if (! timedViews (app).isEmpty())
                quietSince = settling.frames;

            return settling.frames - quietSince >= 30;
        }, 10000);
    }

    // A second and a half of the window's frames in silence.
    app.dispatchWaiting();
    auto& catcher = catchRepaints (editor);
    FrameCounter frames (editor);
    EXPECT_TRUE (player.playUntil ([&] { return frames.frames >= 90; }, 60000)) << "the window showed no frames";
    const auto asked = catcher.areas;
    const auto timed = timedViews (app);
    editor.setCachedComponentImage (nullptr);
    editor.setBufferedToImage (true);

    EXPECT_TRUE (asked.isEmpty()) << "repainted: " << asked.getBounds().toString();
    EXPECT_TRUE (timed.isEmpty()) << "timers running: " << timed.joinIntoString (", ");
}

// The analyser and the meters at rest in silence wake as soon as signal arrives: the
// meters and the analyser's refresh within a frame or two of the window, and a window's length of signal (blocks that
// came while the message thread was busy) is on its curves within its refresh period.
// Both are counted in the window's frames, not in milliseconds, so a loaded machine
// does not fail it.
TEST (EditorLoadJourney, SignalAfterSilenceIsShownAtOnce)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    makeBands (app, 8);
    Player player (app);
    auto* layer = app.find<EQSceneReferenceGUI>();
    ASSERT_NE (layer, nullptr);
    auto* meter = app.find<MeterGUI>();
    ASSERT_NE (meter, nullptr);

    // Silence until the analyser and the meter rest (half a second of the window's
    // frames at least), the window's frame rate measured meanwhile.
    double framesPerSecond = 0.0;
    {
        FrameCounter settleFrames (app.getEditor());
        const auto settleStart = juce::Time::getMillisecondCounter();
        player.playUntil ([&] { return settleFrames.frames >= 30 && ! layer->isTimerRunning() && ! meter->isTimerRunning(); }, 10000);
        framesPerSecond = settleFrames.frames * 1000.0 / juce::jmax (1u, juce::Time::getMillisecondCounter() - settleStart);
    }

    ASSERT_TRUE (layer->isReading());
    EXPECT_FALSE (layer->isTimerRunning()) << "the analyser rests in silence";
    auto& catcher = catchRepaints (*layer);
    ASSERT_TRUE (meter->isShowing());
    EXPECT_FALSE (meter->isTimerRunning()) << "the meter rests in silence";
    auto& meterCatcher = catchRepaints (*meter);
    double phase = 0.0;

    const auto sine = [&] (juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < b.getNumSamples(); ++i, phase += 0.06)
            for (int c = 0; c < b.getNumChannels(); ++c)
                b.setSample (c, i, 0.5f * (float) std::sin (phase));
    };

    for (int i = 0; i < 32; ++i)
        player.processBlock (sine);

    FrameCounter counter (app.getEditor());
    int framesUntilAwake = -1, framesUntilShown = -1, framesUntilMeter = -1;
    const auto start = juce::Time::getMillisecondCounter();

    while (juce::Time::getMillisecondCounter() - start < 5000 && (framesUntilShown < 0 || framesUntilMeter < 0))
    {
        player.playBlock (sine);

        if (framesUntilAwake < 0 && layer->isTimerRunning())
            framesUntilAwake = counter.frames;

        if (framesUntilShown < 0 && ! catcher.areas.isEmpty())
            framesUntilShown = counter.frames;

        if (framesUntilMeter < 0 && ! meterCatcher.areas.isEmpty())
            framesUntilMeter = counter.frames;
    }

    layer->setCachedComponentImage (nullptr);
    meter->setCachedComponentImage (nullptr);
    ASSERT_GE (framesUntilMeter, 0) << "the meter never moved";
    EXPECT_LE (framesUntilMeter, 2);
    ASSERT_GE (framesUntilShown, 0) << "the signal was never shown";
    EXPECT_LE (framesUntilAwake, 2);
    const auto framesPerPeriod = (int) std::ceil (framesPerSecond / 20.0); // the default 20 refreshes a second
    EXPECT_LE (framesUntilShown, framesPerPeriod + 2) << framesPerSecond << " frames a second";
    EXPECT_TRUE (layer->isTimerRunning()) << "refreshed at its rate while signal plays";
}

} // namespace editor_load_journey_test
