// What the window tells a user and what it does with keys, in the editor the program
// assembles: the status line's help for every control touched, the grid's info bar over
// the graph, the linear-phase warning, the hover popup of a removed band, and keys that
// never act through a focus nobody sees. Needs a display (scripts/display-tests.sh).

#include "EQJourneySteps.h"

#include "editor/DocTool.h"
#include "editor/VexoFrameGUI.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"
#include "eqeditor/BandGainSlider.h"
#include "eqeditor/EQBandEditorGUI.h"
#include "eqeditor/EQPopup.h"
#include "ui/analysers/GritComp.h"
#include "ui/items/AudioItemComp.h"
#include "ui/layout/UIState.h"
#include "ui/params/ParameterPopup.h"
#include "ui/popup/CompPopup.h"

#include <cmath>
#include <typeinfo>

namespace eq_window_help_journey_test
{

using namespace eqjourney;

namespace
{
/** What the status bar says now: a parameter row's whole help text, else its line. */
juce::String statusHelp (AssembledEditor& app)
{
    auto* bar = app.findById ("InlineHelpBar");
    auto* shown = bar != nullptr ? bar->getChildComponent (0) : nullptr;

    if (auto* row = dynamic_cast<ParameterAnalyzer*> (shown))
        return row->getHelpText().trim();

    if (auto* line = dynamic_cast<juce::Label*> (shown))
        return line->getText().trim();

    return {};
}

/** Whether what the status bar shows is the start of the text (a line may be cut at a
    word, with "..."). */
bool showsStartOf (const juce::String& shown, const juce::String& text)
{
    const auto start = shown.endsWith ("...") ? shown.dropLastCharacters (3) : shown;
    return start.isNotEmpty() && text.trim().startsWith (start.trim());
}

/** A bell added on the graph and selected by a click on its handle. */
EQSceneBand* addSelectedBell (AssembledEditor& app)
{
    auto* band = addBandByDoubleClick (app, 0.5f, 0.5f);

    if (auto* handle = band != nullptr ? handleOf (app, band) : nullptr)
        app.click (*handle);

    return band;
}

EQPopup* shownPopup()
{
    auto* window = CompPopup::getInstanceWithoutCreating();
    auto* popup = window != nullptr && window->isVisible() ? dynamic_cast<EQPopup*> (window->getContent()) : nullptr;
    return popup != nullptr && popup->isShowing() ? popup : nullptr;
}
} // namespace

//==============================================================================
// Every control a user touches explains itself in the status line with its own help:
// the band panel's controls, a band tile's boost ratio, the toolbar's row toggles, the
// master strip, the modulation depth and the LFO's rate; moving on never leaves the
// previous control's text.
TEST (EQHelpJourney, EveryControlShowsItsOwnHelpInTheStatusLine)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* bell = addSelectedBell (app);
    ASSERT_NE (bell, nullptr);

    // An LFO on the gain shows the connection's depth and the LFO's editor below.
    auto* gain = panelSlider (app, "BandGain");
    ASSERT_NE (gain, nullptr);
    app.rightClick (*gain);
    ASSERT_TRUE (app.pumpUntil ([&] { return app.getMenuItems().contains ("lfo"); }));
    ASSERT_TRUE (app.chooseMenuItem ("lfo"));
    ASSERT_TRUE (app.pumpUntil ([&] { return app.findById ("ModulationDepth") != nullptr && app.findById ("ModulationDepth")->isShowing(); }));
    ASSERT_TRUE (app.pumpUntil ([&] { return app.findById ("LFORate") != nullptr && app.findById ("LFORate")->isShowing(); }));

    // The band list shows the cells the panel has no room for (the boost ratio).
    auto* listToggle = dynamic_cast<UIControllButton*> (app.findById ("BandListButton"));
    ASSERT_NE (listToggle, nullptr);
    app.click (listToggle->getButton());
    ASSERT_TRUE (app.pumpUntil ([&] { return app.findById ("BandList") != nullptr && app.findById ("BandList")->isShowing(); }));

    auto* panel = app.findById ("SelectedBand");
    auto* list = app.findById ("BandList");
    ASSERT_NE (panel, nullptr);
    auto* help = DocTool::getInstance();

    struct Control
    {
        const char* id;
        juce::Component* within;
    };

    const Control controls[] = {
        { "BandFrequency", panel }, { "BandGain", panel }, { "BandWidth", panel }, { "BandTypeControl", panel },
        { "Ratio", panel }, { "BoostRatio", list }, { "ModulationDepth", nullptr }, { "LFORate", nullptr },
        { "EQMasterGain", nullptr }, { "MonitorVolume", nullptr }, { "BandListButton", nullptr },
        { "ContextEditorButton", nullptr }, { "EQGraphToggle", nullptr },
    };

    juce::String previous;

    for (const auto& c : controls)
    {
        SCOPED_TRACE (c.id);
        auto* control = app.findById (c.id, c.within);
        ASSERT_NE (control, nullptr);
        ASSERT_TRUE (control->isShowing());

        const auto own = help->getText (c.id).trim();
        ASSERT_TRUE (own.isNotEmpty()) << "the control has a help entry";

        app.move (*control);
        EXPECT_TRUE (app.pumpUntil ([&] { return showsStartOf (statusHelp (app), own); })) << "shows: " << statusHelp (app);
        EXPECT_NE (statusHelp (app), previous) << "not the previous control's text";
        previous = statusHelp (app);
    }

    // The master gain and the LFO's rate do not borrow a band's help.
    for (auto* id : { "EQMasterGain", "LFORate" })
        EXPECT_FALSE (help->getText (id).containsIgnoreCase ("of the band")) << id;
}

//==============================================================================
// The handle's read-out in the status line follows its band while the pointer is on
// the handle: during and after a drag, after wheel steps, and after a write from
// elsewhere (the host's, here), never the values it had when the pointer arrived.
TEST (EQHelpJourney, TheHandlesReadOutFollowsItsBandWhileThePointerIsOnIt)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* band = addSelectedBell (app);
    ASSERT_NE (band, nullptr);
    auto* handle = handleOf (app, band);
    ASSERT_NE (handle, nullptr);
    auto* layer = handle->getParentComponent();
    ASSERT_NE (layer, nullptr);

    const auto readOutIsCurrent = [&] { return statusHelp (app) == BandGainSlider::describe (*band).trim(); };

    app.move (*handle);
    ASSERT_TRUE (app.pumpUntil (readOutIsCurrent)) << "the read-out shows when the pointer arrives: " << statusHelp (app);
    const auto arrived = statusHelp (app);

    // A drag right and up, the button still held, then released.
    const auto start = layer->getLocalPoint (handle, handle->getLocalBounds().getCentre()).toFloat();
    app.press (*layer, start);

    for (int step = 1; step <= 4; ++step)
        app.dragTo (*layer, start.translated (20.0f * (float) step, -8.0f * (float) step));

    EXPECT_TRUE (app.pumpUntil (readOutIsCurrent)) << "during the drag the status line said \"" << statusHelp (app)
                                                   << "\" while the band is at " << band->frequency.getText();
    EXPECT_TRUE (statusHelp (app).contains (band->frequency.getText()));
    app.release (*layer, start.translated (80.0f, -32.0f));
    EXPECT_TRUE (app.pumpUntil (readOutIsCurrent)) << "after the drag: " << statusHelp (app);
    EXPECT_NE (statusHelp (app), arrived) << "the read-out moved with the band";

    // Wheel steps on the handle change the Q.
    const auto beforeWheel = statusHelp (app);
    app.wheel (*handle, 1.0f);
    app.wheel (*handle, 1.0f);
    EXPECT_TRUE (app.pumpUntil (readOutIsCurrent)) << "after the wheel the status line said \"" << statusHelp (app)
                                                   << "\", the band is " << BandGainSlider::describe (*band);
    EXPECT_NE (statusHelp (app), beforeWheel) << "the wheel changed the Q the line shows";

    // A write from elsewhere (the host's) while the pointer stays on the handle.
    const auto beforeWrite = statusHelp (app);
    band->width.setValue (nullptr, {}, true, band->width.getValue() + 0.3);
    EXPECT_TRUE (app.pumpUntil (readOutIsCurrent)) << "after the host's write the status line said \"" << statusHelp (app)
                                                   << "\", the band is " << BandGainSlider::describe (*band);
    EXPECT_NE (statusHelp (app), beforeWrite);
}

//==============================================================================
// Over the graph the status bar shows the grid's info bar (the frequency under the
// pointer), not the add-band area's hint, in the window itself.
TEST (EQHelpJourney, OverTheGraphTheStatusBarShowsTheGridsInfoBar)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto& pane = addAreas (app);
    auto* bar = app.findById ("InlineHelpBar");
    ASSERT_NE (bar, nullptr);

    const auto infoBarShown = [&] { return dynamic_cast<GritComp::InfoBar*> (bar->getChildComponent (0)) != nullptr; };

    for (auto x : { 0.5f, 0.05f, 0.95f })
    {
        SCOPED_TRACE (x);
        // Off the graph first (the toolbar's clear button), then onto the area.
        if (auto* clear = app.findById ("EQClearButton"))
            app.move (*clear);

        app.dispatchWaiting();
        app.move (pane, at (pane, x, 0.5f));
        app.move (pane, at (pane, x + 0.01f, 0.52f));
        EXPECT_TRUE (app.pumpUntil (infoBarShown)) << "shows: " << statusHelp (app);
        // Past the help delay: once no help waits for it, nothing is left to replace the bar.
        auto* renderer = HelpRenderer::findFor (&pane);
        EXPECT_TRUE (app.pumpUntil ([&] { return renderer == nullptr || ! renderer->isHelpPending(); }))
            << "the help waited for its delay for ever";
        app.dispatchWaiting();
        EXPECT_TRUE (infoBarShown()) << "the info bar gave way to " << statusHelp (app);
    }

    const auto picture = app.render();
    AssembledEditor::save (picture, "orbalinde-infobar");
}

//==============================================================================
// A linear-phase band the DFT size cannot render says so in the status line when its
// switch is hovered (the window has no tooltips).
TEST (EQHelpJourney, TheDFTSizeWarningIsReadInTheStatusLine)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* band = addSelectedBell (app);
    ASSERT_NE (band, nullptr);
    band->gain.setValue (nullptr, {}, true, -1.0);
    band->frequency.setValue (nullptr, {}, true, band->frequency.frequencyToValue (40.0));
    band->width.setValue (nullptr, {}, true, -std::log10 (8.0));
    band->linearPhase.setValue (nullptr, {}, true, 1.0);

    auto* editor = app.find<EQBandEditorGUI>();
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (app.pumpUntil ([&] { return editor->isSizeTooSmallForBand(); }));

    auto* panel = app.findById ("SelectedBand");
    auto* linear = panel != nullptr ? app.findById ("LinearPhaseSwitch", panel) : nullptr;
    ASSERT_NE (linear, nullptr);
    app.move (*linear);
    EXPECT_TRUE (app.pumpUntil ([&] { return statusHelp (app) == EQBandEditorGUI::sizeTooSmallText(); })) << statusHelp (app);

    auto* row = dynamic_cast<ParameterAnalyzer*> (app.findById ("InlineHelpBar")->getChildComponent (0));
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (row->getTextLabel().getText().startsWith ("DFT size too small")) << row->getTextLabel().getText();

    AssembledEditor::save (app.render(), "orbalinde-dft-warning");
}

//==============================================================================
// The hover popup of a band removed by a double-click on its handle closes at once;
// nothing of it edits the removed band, and undo brings the band back as it was.
TEST (EQPopupJourney, ThePopupOfABandRemovedByADoubleClickCloses)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    app.getEQ().getShowPopUps().setValue (nullptr, {}, true, 1.0);
    auto* band = addBandByDoubleClick (app, 0.5f, 0.5f);
    ASSERT_NE (band, nullptr);
    band->gain.setValue (nullptr, {}, true, 9.0 / 15.0);
    auto* handle = handleOf (app, band);
    ASSERT_NE (handle, nullptr);

    app.move (*handle);
    EQPopup* popup = nullptr;
    ASSERT_TRUE (app.pumpUntil ([&] { return (popup = shownPopup()) != nullptr; }));
    juce::Component::SafePointer<juce::Component> popupGain (popup->getGainSlider());

    app.doubleClick (*handle);
    ASSERT_FALSE (app.getBands().contains (band));
    EXPECT_TRUE (app.pumpUntil ([&] { return shownPopup() == nullptr; })) << "the popup closed";

    // Were its gain still there, a drag on it would edit nothing.
    const double gainNow = band->gain.getValue();

    if (auto* g = popupGain.getComponent(); g != nullptr && g->isShowing())
    {
        const auto centre = g->getLocalBounds().toFloat().getCentre();
        app.drag (*g, centre, centre.translated (0.0f, -30.0f));
    }

    EXPECT_DOUBLE_EQ (band->gain.getValue(), gainNow);

    app.getHistory().undo();
    ASSERT_TRUE (app.getBands().contains (band));
    EXPECT_NEAR (band->getGainDb(), 9.0, 0.01);
}

//==============================================================================
// Keys never act through a focus the user cannot see: Tab reaches no button, Return
// presses none, and a clicked button does not keep the focus for Return to press it
// again. Whatever holds the focus shows it.
TEST (EQKeysJourney, TabAndReturnNeverPressAControlNobodySeesFocused)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    int saveDialogs = 0;
    VexoFrameGUI::setSaveChooser ([&saveDialogs] (std::function<void (const juce::File&)>) { ++saveDialogs; });

    auto* band = app.getScene().createBand (nullptr, 0, 1000.0, 9.0 / 15.0);
    ASSERT_NE (band, nullptr);
    auto* handle = handleOf (app, band);
    ASSERT_NE (handle, nullptr);
    app.click (*handle);
    ASSERT_TRUE (app.getEQ().getChildren().getBandView().getSelection().isSelected (band));
    const double heard = app.measureGainDb (1000.0);
    ASSERT_GT (heard, 6.0);

    // No control that keys work on (a button, a chooser, a slider) holds the focus
    // unseen: a text field or an item row shows it, a panel takes keys for its commands.
    const auto focusIsSeen = [] {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused == nullptr || dynamic_cast<juce::TextEditor*> (focused) != nullptr
               || dynamic_cast<AudioItemCompLight*> (focused) != nullptr
               || (dynamic_cast<juce::Button*> (focused) == nullptr && dynamic_cast<juce::ComboBox*> (focused) == nullptr
                   && dynamic_cast<juce::Slider*> (focused) == nullptr);
    };

    for (bool bandList : { false, true })
    {
        SCOPED_TRACE (bandList ? "with the band list" : "without the band list");

        if (bandList)
        {
            auto* toggle = dynamic_cast<UIControllButton*> (app.findById ("BandListButton"));
            ASSERT_NE (toggle, nullptr);
            app.click (toggle->getButton());
            ASSERT_TRUE (app.pumpUntil ([&] { return app.findById ("BandList") != nullptr && app.findById ("BandList")->isShowing(); }));
        }

        const auto undoSteps = app.getUndoNames();

        for (int tabs = 0; tabs < 24; ++tabs)
        {
            app.pressKey (juce::KeyPress (juce::KeyPress::tabKey));
            app.dispatchWaiting();
            EXPECT_TRUE (focusIsSeen()) << "after " << tabs + 1 << " tabs: "
                                        << typeid (*juce::Component::getCurrentlyFocusedComponent()).name();
            app.pressKey (juce::KeyPress (juce::KeyPress::returnKey));
            app.dispatchWaiting();
        }

        app.dismissMenus();
        EXPECT_TRUE (app.getBands().contains (band));
        EXPECT_EQ (app.getBands().size(), 1);
        EXPECT_EQ (app.getUndoNames(), undoSteps);
        EXPECT_EQ (saveDialogs, 0);
        EXPECT_NEAR (app.measureGainDb (1000.0), heard, 0.3);
    }

    // A click on the band panel's mute button mutes once; Return does not press it again.
    auto* panel = app.findById ("SelectedBand");
    auto* mute = panel != nullptr ? dynamic_cast<juce::Button*> (app.findById ("EQBandMuteButton", panel)) : nullptr;
    ASSERT_NE (mute, nullptr);
    app.click (*mute);
    app.dispatchWaiting();
    EXPECT_TRUE (focusIsSeen());
    ASSERT_NEAR (app.measureGainDb (1000.0), 0.0, 0.5) << "the click muted the band";
    app.pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    app.dispatchWaiting(); // whatever Return posted has run
    EXPECT_NEAR (app.measureGainDb (1000.0), 0.0, 0.5) << "Return pressed nothing";

    VexoFrameGUI::setSaveChooser (nullptr);
}

} // namespace eq_window_help_journey_test
