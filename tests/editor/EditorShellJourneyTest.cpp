// The editor's shell as the program assembles it, driven through its window as a new
// user drives it: keys with the focus on the window, the settings panel, "new", the
// undo strip's "clear", hover help, and a skin chosen from the window that moves a
// band. Needs a display (scripts/display-tests.sh).

#include "ShellJourneySteps.h"

#include "editor/DemoSkin.h"
#include "editor/FrameToolbar.h"
#include "editor/MiniHistoryGUI.h"
#include "editor/SkinGUI.h"
#include "editor/VexoFrameGUI.h"
#include "editor/VexoSkin.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "eqeditor/EQAddAreaPane.h"
#include "plugin/MultiFxFrame.h"
#include "plugin/MultiFxProduct.h"
#include "ui/params/ParameterPopup.h"

namespace editor_shell_journey_test
{

using namespace shelljourney;

namespace
{
/** The questions the editor asks, answered as the test says. */
struct ScopedAnswers
{
    explicit ScopedAnswers (bool yes)
    {
        EditorDialogs::setAsker ([this, yes] (const juce::String& title, const juce::String& message, std::function<void (bool)> answer) {
            titles.add (title);
            messages.add (message);
            answer (yes);
        });
    }

    ~ScopedAnswers() { EditorDialogs::setAsker (nullptr); }

    juce::StringArray titles, messages;
};

/** Chooses an entry of the skin chooser in the settings panel, as a user does: the
    gear, a click on the chooser's row, the entry of its menu; then closes the panel. */
juce::StringArray chooseSkin (AssembledEditor& app, const juce::String& entry)
{
    auto* gear = app.findById ("GlobalSettings");

    if (gear == nullptr)
        return {};

    if (app.findById ("AdvancedSettings") == nullptr || ! app.findById ("AdvancedSettings")->isShowing())
        app.click (*gear);

    auto* chooser = settingsRow (app, "skins");

    if (chooser == nullptr)
        return {};

    app.click (chooser->getSlider());
    const auto offered = app.getMenuItems();
    EXPECT_TRUE (app.chooseMenuItem (entry)) << entry;
    app.dispatchWaiting(); // the skin's change, posted by the choice

    if (auto* open = app.findById ("AdvancedSettings"); open != nullptr && open->isShowing())
        app.click (*app.findById ("GlobalSettings"));

    return offered;
}
} // namespace

//==============================================================================
// A user without root finds the example skin the build copied into the own data folder
// in the settings panel's skin chooser, and chooses it.
TEST (EditorShellJourney, TheExampleSkinInTheUsersOwnDataFolderIsOfferedAndChosen)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto& product = productOf (app);
    ASSERT_TRUE (DemoSkin::writeTo (product.getUserDataFolder().getChildFile ("skins").getChildFile ("demo")));

    const auto offered = chooseSkin (app, "demo");
    EXPECT_TRUE (offered.contains ("demo")) << offered.joinIntoString (",");
    EXPECT_TRUE (app.pumpUntil ([&] {
        auto* skinView = app.find<SkinGUI>();
        return skinView != nullptr && skinView->isShowing();
    })) << "the editor shows the skin";
}

//==============================================================================
// With the focus on the window itself (not on anything inside the editor) the keys
// still run their commands, each once.
TEST (EditorShellJourney, KeysRunTheirCommandsWithTheFocusOnTheWindow)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    ASSERT_NE (addBandInTheMiddle (app, 0.4f), nullptr);
    ASSERT_NE (addBandInTheMiddle (app, 0.6f), nullptr);
    const auto steps = app.getUndoNames();
    ASSERT_GE (steps.size(), 2);

    auto& window = app.getWindow();
    window.grabKeyboardFocus();
    ASSERT_TRUE (app.pumpUntil ([&] { return juce::Component::getCurrentlyFocusedComponent() == &window; }))
        << "the window never took the keyboard focus";

    app.pressKey (juce::KeyPress ('z', ctrl, 0));
    EXPECT_EQ (app.getBands().size(), 1) << "ctrl+z with the focus on the window";
    EXPECT_EQ (app.getUndoNames().size(), steps.size() - 1);

    app.pressKey (juce::KeyPress ('y', ctrl, 0));
    EXPECT_EQ (app.getBands().size(), 2) << "ctrl+y";

    // With the focus inside the editor the key is used up there: still one step.
    app.getEditor().grabKeyboardFocus();
    ASSERT_TRUE (app.pumpUntil ([&] { return juce::Component::getCurrentlyFocusedComponent() == &app.getEditor(); }))
        << "the editor never took the keyboard focus";
    app.pressKey (juce::KeyPress ('z', ctrl, 0));
    EXPECT_EQ (app.getUndoNames().size(), steps.size() - 1);
    EXPECT_EQ (app.getBands().size(), 1);
}

// The gear opens the product's own settings, and they work from there.
TEST (EditorShellJourney, TheSettingsPanelHoldsTheProductsSettings)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto& frame = dynamic_cast<MultiFxFrame&> (app.getFrame());
    auto& product = productOf (app);

    auto* gear = app.findById ("GlobalSettings");
    ASSERT_NE (gear, nullptr);
    app.click (*gear);
    auto* panel = dynamic_cast<juce::PropertyPanel*> (app.findById ("AdvancedSettings"));
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (panel->isShowing());

    const std::pair<Parameter*, const char*> settings[] = {
        { &frame.getPowerParameter(), "power" },       { &frame.getShowHelpParameter(), "help switch" },
        { &product.getHelpDelayParameter(), "help delay" }, { &product.getOpenGLParameter(), "openGL" },
        { &frame.getCompensateParameter(), "latency-compensated bypass" },
    };

    for (const auto& setting : settings)
    {
        auto* wanted = setting.first;
        EXPECT_NE (app.find<ParameterPropertyComp> (panel, [wanted] (ParameterPropertyComp& row) {
                       return row.getSlider().getMainParameter() == wanted;
                   }),
                   nullptr)
            << setting.second;
    }

    // "save as default", as the user finds it in the panel.
    auto* saveDefault = app.find<Product::SafeDefaultButton> (panel);
    ASSERT_NE (saveDefault, nullptr);
    ASSERT_TRUE (scrollIntoView (app, *panel, *saveDefault));
    auto* button = app.find<juce::Button> (saveDefault);
    ASSERT_NE (button, nullptr);
    product.getDefaultStateFile().deleteFile();
    app.click (*button);
    EXPECT_TRUE (app.pumpUntil ([&] { return product.getDefaultStateFile().existsAsFile(); }));
}

// The panel speaks the user's words: no row is named by an internal camel-case name.
TEST (EditorShellJourney, TheSettingsPanelNamesEveryRowInWords)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* gear = app.findById ("GlobalSettings");
    ASSERT_NE (gear, nullptr);
    app.click (*gear);
    auto* panel = app.findById ("AdvancedSettings");
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (app.pumpUntil ([&] { return panel->isShowing(); }));

    const auto camelCase = [] (const juce::String& name) {
        for (int i = 1; i < name.length(); ++i)
            if (juce::CharacterFunctions::isLowerCase (name[i - 1]) && juce::CharacterFunctions::isUpperCase (name[i]))
                return true;

        return false;
    };

    const auto rows = app.findAll<juce::PropertyComponent> (panel);
    ASSERT_FALSE (rows.isEmpty());

    // "openGL" is the graphics library's own name, not an internal one.
    for (auto* row : rows)
    {
        if (row->getName() != "openGL")
        {
            EXPECT_FALSE (camelCase (row->getName())) << row->getName();
        }
    }
}

// "new" says what it does, resets the bands and the snapshots, and undo brings them
// back.
TEST (EditorShellJourney, NewResetsTheBandsAndSnapshotsAsOneStepThatUndoTakesBack)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    ScopedAnswers answers (true);
    ASSERT_NE (addBandInTheMiddle (app), nullptr);

    // A snapshot taken with the toolbar's snapshot button.
    auto* snapshotButton = app.findById ("SnapShotButton", app.findById ("GlobalMenu"));
    ASSERT_NE (snapshotButton, nullptr);
    app.click (*snapshotButton);
    auto* list = dynamic_cast<PresetListBase*> (app.getFrame().getProduct()->getStateObject());
    ASSERT_NE (list, nullptr) << "the toolbar's presets are the session's";
    ASSERT_TRUE (app.pumpUntil ([&] { return list->getNumSnapshots() == 1; }));

    app.getWindow().grabKeyboardFocus();
    app.pressKey (juce::KeyPress ('n', ctrl, 0));
    ASSERT_EQ (answers.titles, juce::StringArray ("new"));
    EXPECT_TRUE (answers.messages[0].contains ("default state")) << answers.messages[0];
    EXPECT_EQ (app.getBands().size(), 0);
    EXPECT_EQ (list->getNumSnapshots(), 0) << "every setting is reset, the snapshots too";
    EXPECT_TRUE (app.pumpUntil ([&] { return app.findById ("SnapShotLoadButton") == nullptr; })) << "the strip shows none";
    EXPECT_EQ (app.getHistory().getUndoDescription(), "new");

    app.pressKey (juce::KeyPress ('z', ctrl, 0));
    EXPECT_EQ (app.getBands().size(), 1);
    EXPECT_EQ (list->getNumSnapshots(), 1);
}

// What "new" says is what it does: each setting it leaves as it was is named among
// those that stay, and none is said to be reset. The real-time oversampling (with the
// latency it brings), the grid contrast, the handles' scale and listening with a band
// pass are set away from their defaults first.
TEST (EditorShellJourney, NewSaysWhichSettingsStayAsTheyAre)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    ScopedAnswers answers (true);
    ASSERT_NE (addBandInTheMiddle (app), nullptr);
    auto& eq = app.getEQ();

    struct Setting
    {
        Parameter* parameter;
        double value;
        const char* named; // the words the question names it by
    };

    const Setting settings[] = {
        { &eq.getRealtimeOverSampler().getRatioParameter(), 1.0, "oversampling" },
        { &eq.getGridContrast(), 0.8, "grid contrast" },
        { &eq.getDotScale(), 1.5, "scale of graph handles" },
        { &eq.getMonitorLegacyMode(), 1.0, "how a band is listened to" },
    };

    for (const auto& setting : settings)
        setting.parameter->setValue (nullptr, {}, true, setting.value);

    app.getWindow().grabKeyboardFocus();
    app.pressKey (juce::KeyPress ('n', ctrl, 0));
    ASSERT_EQ (answers.titles, juce::StringArray ("new"));
    const auto question = answers.messages[0];
    EXPECT_EQ (app.getBands().size(), 0) << "the bands are reset";
    EXPECT_FALSE (question.containsIgnoreCase ("every setting")) << question;

    for (const auto& setting : settings)
    {
        SCOPED_TRACE (setting.named);

        if (setting.parameter->getValue() == setting.value)
        {
            EXPECT_TRUE (question.contains (setting.named)) << "\"" << setting.parameter->getHostName()
                                                            << "\" stayed as it was, but the question does not say so: " << question;
        }
    }
}

// The undo strip's "clear" is there to click.
TEST (EditorShellJourney, TheUndoStripsClearButtonClearsTheHistory)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    ASSERT_NE (addBandInTheMiddle (app), nullptr);
    ASSERT_TRUE (app.getHistory().canUndo());

    auto* strip = app.find<MiniHistoryGUI>();
    ASSERT_NE (strip, nullptr);
    auto& clear = strip->getClearButton();
    ASSERT_TRUE (clear.isShowing());
    ASSERT_GE (clear.getWidth(), 10);
    ASSERT_GE (clear.getHeight(), 10);

    // The program's own OK/cancel box: its message is drawn once (the box keeps a
    // transparent copy of it for screen readers, which stays unseen), and "Cancel"
    // keeps the history.
    app.click (clear);
    juce::AlertWindow* box = nullptr;
    ASSERT_TRUE (app.pumpUntil ([&] {
        for (auto* w : app.getOtherWindows())
            if ((box = dynamic_cast<juce::AlertWindow*> (w)) != nullptr)
                return box->isShowing();
        return false;
    }));
    app.dispatchWaiting(); // the box laid out

    // A null test: the box's picture is the same with and without each hidden copy.
    int copies = 0;

    for (auto* label : app.findAll<juce::Label> (box))
    {
        if (! label->findColour (juce::Label::textColourId).isTransparent())
            continue;

        const auto with = box->createComponentSnapshot (box->getLocalBounds());
        label->setVisible (false);
        const auto without = box->createComponentSnapshot (box->getLocalBounds());
        label->setVisible (true);
        int differing = 0;

        for (int y = 0; y < with.getHeight(); ++y)
            for (int x = 0; x < with.getWidth(); ++x)
                differing += with.getPixelAt (x, y) != without.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (differing, 0) << "the hidden copy \"" << label->getText() << "\" is drawn";
        ++copies;
    }

    EXPECT_GT (copies, 0);

    auto* cancel = app.find<juce::TextButton> (box, [] (juce::TextButton& b) { return b.getButtonText().equalsIgnoreCase ("cancel"); });
    ASSERT_NE (cancel, nullptr);
    app.click (*cancel);
    EXPECT_TRUE (app.pumpUntil ([&] { return app.getOtherWindows().isEmpty(); }));
    EXPECT_TRUE (app.getHistory().canUndo()) << "cancelled";

    ScopedAnswers yes (true);
    app.click (clear);
    EXPECT_FALSE (app.getHistory().canUndo());
    EXPECT_EQ (app.getBands().size(), 1) << "the bands stay";
}

// A new user without help or translation files: every control's tooltip is plain text,
// the empty graph says how to add a band, and the undo button names the change; the
// status bar shows one clean line.
TEST (EditorShellJourney, HoverHelpGuidesANewUser)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    productOf (app).getHelpDelayParameter().setValue (nullptr, {}, true, 0.05);

    app.visit (nullptr, [] (juce::Component& c) {
        if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
        {
            const auto tip = client->getTooltip();
            EXPECT_FALSE (tip.matchesWildcard ("*$*$*", false) || tip.startsWith ("!!"))
                << c.getComponentID() << ": " << tip;
        }
    });

    // A documented control with a long help text: its first line, nothing of the rest.
    auto* gear = app.findById ("GlobalSettings");
    ASSERT_NE (gear, nullptr);
    app.move (*gear);
    ASSERT_TRUE (app.pumpUntil ([&] { return statusLine (app).isNotEmpty(); }));
    EXPECT_FALSE (statusLine (app).containsAnyOf ("\n+")) << statusLine (app);

    auto* pane = app.find<EQAddAreaPane>();
    ASSERT_NE (pane, nullptr);
    // Over the graph the grid's info bar reads the frequency there, then the area's hint.
    app.move (*pane, pane->getLocalBounds().toFloat().getCentre());
    app.move (*pane, pane->getLocalBounds().toFloat().getCentre().translated (2.0f, 0.0f));
    EXPECT_TRUE (app.pumpUntil ([&] { return statusLine (app).contains ("Double-click to add a peak band"); }))
        << statusLine (app);

    ASSERT_NE (addBandInTheMiddle (app), nullptr);
    auto* strip = app.find<MiniHistoryGUI>();
    ASSERT_NE (strip, nullptr);
    const auto change = app.getHistory().getUndoDescription();
    ASSERT_TRUE (change.isNotEmpty());
    app.move (strip->getUndoButton());
    EXPECT_TRUE (app.pumpUntil ([&] { return statusLine (app) == "undo: " + change; })) << statusLine (app);
}

// The installed skin is chosen from the window's settings panel; the open editor turns
// into the skin, its band dial moves the first band as one undo step, its scale applies
// when the drag ends and keeps the window on the screen, and the standard editor is a
// choice back.
TEST (EditorShellJourney, ASkinChosenInTheWindowMovesABand)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto& product = productOf (app);
    ASSERT_TRUE (DemoSkin::writeTo (product.getDataFolder().getChildFile ("skins").getChildFile ("demo")));
    auto* band = addBandInTheMiddle (app);
    ASSERT_NE (band, nullptr);

    const auto offered = chooseSkin (app, "demo");
    EXPECT_TRUE (offered.contains (MultiFxProduct::standardEditorChoice)) << offered.joinIntoString (",");
    EXPECT_TRUE (offered.contains ("demo")) << offered.joinIntoString (",");

    SkinGUI* skinView = nullptr;
    ASSERT_TRUE (app.pumpUntil ([&] {
        skinView = app.find<SkinGUI>();
        return skinView != nullptr && skinView->isShowing();
    })) << "the open editor shows the skin";
    EXPECT_EQ (app.find<EQAddAreaPane>(), nullptr);

    VexoSkinCompParameterSlider* dial = nullptr;
    ASSERT_TRUE (app.pumpUntil ([&] {
        dial = app.find<VexoSkinCompParameterSlider> (nullptr, [band] (VexoSkinCompParameterSlider& s) {
            return s.getMainParameter() == &band->frequency && s.isShowing();
        });
        return dial != nullptr && dial->getWidth() > 0;
    })) << "the band dial is bound to the first band's frequency";
    ASSERT_TRUE (app.pumpUntil ([&] { return skinView->getSkin() != nullptr && skinView->getSkin()->getLoader().getProgress() >= 1.0; }));

    const auto dialArea = app.areaOf (*dial);
    const auto before = app.render().getClippedImage (dialArea).createCopy();
    const double frequency = band->frequency.getValue();
    const auto steps = app.getUndoNames().size();
    const auto centre = dial->getLocalBounds().toFloat().getCentre();
    app.drag (*dial, centre, centre.translated (0.0f, -60.0f));

    EXPECT_GT (band->frequency.getValue(), frequency) << "the dial moved the band";
    EXPECT_EQ (app.getUndoNames().size(), steps + 1) << "one undo step";
    const auto after = app.render().getClippedImage (dialArea);
    int changed = 0;

    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            changed += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (changed, 20) << "the dial shows another frame";

    // The scale row sits over the skin it resizes: the window keeps its size until the
    // drag ends, then stays on the screen.
    app.click (*app.findById ("GlobalSettings"));
    auto* panel = dynamic_cast<juce::PropertyPanel*> (app.findById ("AdvancedSettings"));
    ASSERT_NE (panel, nullptr);
    auto* scaleRow = app.findById ("SkinScale", panel);
    ASSERT_NE (scaleRow, nullptr);
    ASSERT_TRUE (scrollIntoView (app, *panel, *scaleRow));
    auto* scale = app.find<juce::Slider> (scaleRow);
    ASSERT_NE (scale, nullptr);

    const auto window = app.getWindow().getBounds();
    const double scaleBefore = product.getSkin()->getSkinScale();
    const auto along = [&] (float x) { return juce::Point<float> ((float) scale->getWidth() * x, (float) scale->getHeight() * 0.5f); };
    app.press (*scale, along (0.5f));
    app.dragTo (*scale, along (0.5f).translated (6.0f, 0.0f));
    app.dragTo (*scale, along (0.05f));
    app.pumpWhileTimerTicks (5); // the loop runs on with the button held: nothing is applied
    EXPECT_EQ (app.getWindow().getBounds(), window) << "nothing moves while dragging";
    EXPECT_EQ (product.getSkin()->getSkinScale(), scaleBefore);

    app.release (*scale, along (0.05f));
    EXPECT_TRUE (app.pumpUntil ([&] { return product.getSkin()->getSkinScale() < scaleBefore; }));
    EXPECT_TRUE (app.pumpUntil ([&] { return app.getWindow().getWidth() < window.getWidth(); })) << "applied on release";

    // The largest scale: the window stays on the screen.
    scaleRow = app.findById ("SkinScale", panel);
    ASSERT_NE (scaleRow, nullptr);
    ASSERT_TRUE (scrollIntoView (app, *panel, *scaleRow));
    scale = app.find<juce::Slider> (scaleRow);
    ASSERT_NE (scale, nullptr);
    const auto small = app.getWindow().getBounds();
    app.press (*scale, along (0.02f));
    app.dragTo (*scale, along (0.5f));
    app.dragTo (*scale, along (0.99f));
    app.release (*scale, along (0.99f));
    EXPECT_TRUE (app.pumpUntil ([&] { return app.getWindow().getWidth() > small.getWidth(); }));
    app.dispatchWaiting(); // the window kept on the screen
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_LE (app.getWindow().getWidth(), screen.getWidth());
    EXPECT_LE (app.getWindow().getHeight(), screen.getHeight());

    // And back to the standard editor, without a restart.
    chooseSkin (app, MultiFxProduct::standardEditorChoice);
    EXPECT_TRUE (app.pumpUntil ([&] {
        auto* areas = app.find<EQAddAreaPane>();
        return app.find<SkinGUI>() == nullptr && areas != nullptr && areas->isShowing();
    })) << "the equaliser's editor is back";
}

// A skin chosen in the window and the standard editor chosen back: the window has the
// size the user gave it before the skin, not the skin's.
TEST (EditorShellJourney, TheStandardEditorComesBackFromASkinAtItsSize)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app (1000, 760);
    ASSERT_TRUE (DemoSkin::writeTo (productOf (app).getDataFolder().getChildFile ("skins").getChildFile ("demo")));
    const auto size = app.getEditor().getBounds().getBottomRight();

    chooseSkin (app, "demo");
    ASSERT_TRUE (app.pumpUntil ([&] { auto* v = app.find<SkinGUI>(); return v != nullptr && v->isShowing(); }));
    ASSERT_TRUE (app.pumpUntil ([&] { return app.getEditor().getBounds().getBottomRight() != size; })) << "the skin has a size of its own";

    chooseSkin (app, MultiFxProduct::standardEditorChoice);
    ASSERT_TRUE (app.pumpUntil ([&] { auto* a = app.find<EQAddAreaPane>(); return app.find<SkinGUI>() == nullptr && a != nullptr && a->isShowing(); }));
    EXPECT_TRUE (app.pumpUntil ([&] { return app.getEditor().getBounds().getBottomRight() == size; }))
        << "the window came back at " << app.getEditor().getWidth() << " x " << app.getEditor().getHeight()
        << ", not at the " << size.x << " x " << size.y << " it had";
}

// A skin at scale 1 keeps the whole toolbar in the window (it takes two rows); at the
// largest scale the window stays on the screen wherever it was, with the skin's bottom
// above the status bar; the scale row shows the scale applied; and a skin change that
// closes the settings panel leaves the gear dark, ready to open the panel again.
TEST (EditorShellJourney, ASkinsScaleKeepsTheWindowOnTheScreenAndTheScaleRowShowsIt)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto& product = productOf (app);
    ASSERT_TRUE (DemoSkin::writeTo (product.getDataFolder().getChildFile ("skins").getChildFile ("demo")));
    chooseSkin (app, "demo");
    ASSERT_TRUE (app.pumpUntil ([&] { auto* v = app.find<SkinGUI>(); return v != nullptr && v->isShowing(); }));

    auto* gear = dynamic_cast<juce::Button*> (app.findById ("GlobalSettings"));
    ASSERT_NE (gear, nullptr);
    auto* panel = app.findById ("AdvancedSettings");
    const bool open = panel != nullptr && panel->isShowing();
    EXPECT_EQ (gear->getToggleState(), open) << "the gear is lit while the panel is open";

    if (! open)
    {
        app.click (*gear);
        panel = app.findById ("AdvancedSettings");
        ASSERT_TRUE (panel != nullptr && panel->isShowing()) << "the next click opens the panel";
    }

    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const auto windowOnScreen = [&] (const char* step) {
        SCOPED_TRACE (step);
        app.dispatchWaiting(); // the window laid out at the new scale
        EXPECT_TRUE (screen.contains (app.getWindow().getScreenBounds())) << app.getWindow().getScreenBounds().toString();
        auto& editor = app.getEditor();
        EXPECT_LE (editor.getContent()->getBottom(), editor.getStatusBar()->getY()) << "the skin's bottom is shown";

        for (auto* id : { "History", "EQClearButton", "GlobalSettings", "ReferenceButton" })
        {
            auto* c = app.findById (id);
            ASSERT_NE (c, nullptr) << id;
            EXPECT_TRUE (c->isShowing()) << id;
            EXPECT_TRUE (app.getWindow().getLocalBounds().contains (app.areaOf (*c))) << id << " " << app.areaOf (*c).toString();
            EXPECT_GT (c->getWidth(), 0) << id;
        }

        auto* strip = app.find<MiniHistoryGUI>();
        ASSERT_NE (strip, nullptr);
        EXPECT_TRUE (app.getWindow().getLocalBounds().contains (app.areaOf (strip->getClearButton()))) << "the undo strip's clear";
        auto* help = dynamic_cast<FrameToolbar*> (app.getEditor().getToolbar())->getHelpSlider();
        EXPECT_TRUE (app.getWindow().getLocalBounds().contains (app.areaOf (*help))) << "the help switch";
    };

    // Scale 1, set from the panel's row as a typed value would.
    auto* skin = dynamic_cast<Skin*> (product.getSkin());
    ASSERT_NE (skin, nullptr);
    skin->getScaleValue() = 1.0;
    ASSERT_TRUE (app.pumpUntil ([&] { return product.getSkin()->getSkinScale() == 1.0; }));
    windowOnScreen ("scale 1");

    // The largest scale, dragged in the panel with the window placed low on the right.
    app.getWindow().setTopLeftPosition (screen.getRight() - app.getWindow().getWidth() - 10,
                                        screen.getBottom() - app.getWindow().getHeight() - 10);
    app.waitUntilPlaced();
    auto* scaleRow = app.findById ("SkinScale", panel);
    ASSERT_NE (scaleRow, nullptr);
    ASSERT_TRUE (scrollIntoView (app, *dynamic_cast<juce::PropertyPanel*> (panel), *scaleRow));
    auto* scale = app.find<juce::Slider> (scaleRow);
    ASSERT_NE (scale, nullptr);
    const auto along = [&] (float x) { return juce::Point<float> ((float) scale->getWidth() * x, (float) scale->getHeight() * 0.5f); };
    app.press (*scale, along (0.5f));
    app.dragTo (*scale, along (0.7f));
    app.dragTo (*scale, along (0.99f));
    app.release (*scale, along (0.99f));
    // The whole window is laid out again at the new scale: slow on a two-core Debug run.
    EXPECT_TRUE (app.pumpUntil ([&] { return product.getSkin()->getSkinScale() > 1.0; }));
    windowOnScreen ("the largest scale");

    scaleRow = app.findById ("SkinScale", panel);
    ASSERT_NE (scaleRow, nullptr);
    scale = app.find<juce::Slider> (scaleRow);
    ASSERT_NE (scale, nullptr);
    EXPECT_TRUE (app.pumpUntil ([&] { return std::abs (scale->getValue() - product.getSkin()->getSkinScale()) < 1.0e-6; }))
        << "the row shows " << scale->getValue() << ", the skin has " << product.getSkin()->getSkinScale();
    EXPECT_EQ (scale->getTextFromValue (2.0), "2.00") << "a scale reads as a size, not with seven decimals";
}

} // namespace editor_shell_journey_test
