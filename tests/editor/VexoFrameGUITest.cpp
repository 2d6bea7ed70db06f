/*
 * Opens the real editor window over an equaliser product and checks it from outside: sizes and
 * layout, commands and undo, saving, help texts, the settings panel and skins. A fixture builds
 * the frame, the product and the window, in that order, and puts its own answers in place of the
 * dialogs. Tests act through commands, clicks, parameter values or direct calls, then read the
 * result from the components, the undo history or the files written. Where a result arrives by
 * message or timer, the test runs the message loop first. The dialog, save and quit hooks are
 * static, so they are shared beyond one window and are cleared after each test.
 */
#include "../ui/UITestSupport.h"
#include "plugin/PluginTestSupport.h"

#include "editor/DemoSkin.h"
#include "editor/DocTool.h"
#include "editor/MultiFXEditor.h"
#include "editor/SkinGUI.h"
#include "editor/VexoSkin.h"
#include "editor/VexoFrameGUI.h"
#include "eq/BandFootprint.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxProduct.h"
#include "support/TestPictures.h"
#include "ui/params/ParameterPopup.h"

namespace vexo_frame_gui_test
{

using namespace uitest;

namespace
{
/** An editor window on a real equaliser product, with the questions answered by the
    test. */
struct WindowFixture : LookFixture
{
    WindowFixture()
    {
        // The toolbar and settings rows show parameters through this control, so it is registered
        // before an editor is built.
        ParameterSlider::registerAsParameterControl();
        // Answers inside the call, so a command that asks has its answer before perform returns.
        // The lambda reads answerYes at the time of the question: a test sets it before the
        // command, not after. It captures the fixture and must not outlive it.
        EditorDialogs::setAsker ([this] (const juce::String& title, const juce::String& message, std::function<void (bool)> answer)
        {
            questions.add (title);
            askedMessages.add (message);
            answer (answerYes);
        });

        // The product is built on the frame before the window opens, as the window takes its
        // content from there. The fixture keeps a plain pointer and does not delete it.
        product = new MultiFxProduct (frame, new EQScenes::Factory ("Orbalinde"));
        editor = std::make_unique<VexoFrameGUI> (&frame);
    }

    ~WindowFixture() override
    {
        // The window goes first, while the frame and the product it shows still exist. The static
        // hooks are cleared after it: the asker captures this fixture, and the save and quit
        // handlers capture locals of a test body that has already ended.
        editor.reset();
        EditorDialogs::setAsker (nullptr);
        VexoFrameGUI::setSaveChooser (nullptr);
        VexoFrameGUI::setQuitHandler (nullptr);
    }

    bool perform (int id)
    {
        // Calls the window's command target directly, without key mappings. The answer is whether
        // the window took the command, not whether anything changed.
        juce::ApplicationCommandTarget::InvocationInfo info (id);
        return editor->perform (info);
    }

    juce::ApplicationCommandInfo infoFor (int id)
    {
        // The flags and the short name describe the moment of the call, so a test asks again after
        // each change of the history.
        juce::ApplicationCommandInfo info (id);
        editor->getCommandInfo (id, info);
        return info;
    }

    /** Makes one named undo step on the power switch. */
    void makeStep (const juce::String& name)
    {
        // The transaction begins before the change is recorded, so the change lands in a step of
        // its own under this name. Two calls give two steps to undo.
        frame.getHistory()->beginNewTransaction (name);
        auto& power = frame.getPowerParameter();
        power.beginChange();
        // Flips the switch so that each step is a real change: from on it goes to 0.0, and the
        // next call takes it back to 1.0.
        power.setValue (nullptr, {}, true, power.isOn() ? 0.0 : 1.0);
        power.recordChange (frame.getHistory(), {});
    }

    // Members are destroyed in reverse order, so the folders are made before the frame and are
    // still there when it goes.
    ScopedDataFolders folders;
    MultiFxFrame frame;
    MultiFxProduct* product = nullptr;
    std::unique_ptr<VexoFrameGUI> editor;
    juce::StringArray questions, askedMessages;
    // Questions are refused unless a test says otherwise.
    bool answerYes = false;
};

} // namespace

TEST (VexoFrameGUIStatic, StatusBarGrowsForNarrowContents)
{
    // This test has no fixture, so it fetches the look itself.
    ShottyLook::getInstance();
    // Pairs on both sides of each edge: 301 gives one row of 28 while 300 gives 48, and 201 gives
    // 48 while 200 gives 72. Width 0 is a case of its own and gets 28, not the tallest bar.
    const std::pair<int, int> cases[] = { { 1000, 28 }, { 301, 28 }, { 300, 48 }, { 250, 48 }, { 201, 48 },
                                          { 200, 72 }, { 151, 72 }, { 0, 28 } };

    for (auto [width, height] : cases)
        EXPECT_EQ (VexoFrameGUI::statusHeight (width), height) << width;
}

TEST_F (WindowFixture, OpensAtTheStoredSizeWithItsPartsLaidOutAndWritesTheSizeBack)
{
    EXPECT_EQ (editor->getComponentID(), "UI");
    EXPECT_EQ (editor->getWidth(), 900);
    // 28 for the toolbar, 500 for the content and 28 for the status bar.
    EXPECT_EQ (editor->getHeight(), 556);

    juce::Array<juce::CommandID> ids;
    editor->getAllCommands (ids);
    // Arrays compare element by element, so the order counts too: 8 comes before 7.
    EXPECT_EQ (ids, juce::Array<juce::CommandID> ({ 3, 5, 6, 8, 7, 9, 10, 12, 13, 15 }));

    ASSERT_NE (editor->getToolbar(), nullptr);
    ASSERT_NE (editor->getStatusBar(), nullptr);
    auto* content = dynamic_cast<MultiFXEditorII*> (editor->getContent());
    ASSERT_NE (content, nullptr);

    EXPECT_EQ (editor->getToolbar()->getBounds(), juce::Rectangle<int> (0, 0, 900, 28));
    EXPECT_EQ (editor->getStatusBar()->getBounds(), juce::Rectangle<int> (0, 528, 900, 28));
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 28, 900, 500));
    EXPECT_EQ (editor->getStatusBar()->getComponentID(), "InlineHelpBar");

    // Resizing stores the new size in the frame, but the smallest size stays at 900 x 556.
    editor->setSize (1000, 700);
    EXPECT_EQ (frame.getEditorWidth(), 1000);
    EXPECT_EQ (frame.getEditorHeight(), 700);
    EXPECT_EQ (editor->getConstrainer().getMinimumWidth(), 900);
    EXPECT_EQ (editor->getConstrainer().getMinimumHeight(), 556);

    // A new editor opens at the stored size; without a parent the limits hold.
    editor = std::make_unique<VexoFrameGUI> (&frame);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1000, 700));
    // Both stored values are below the minimum, so 700 x 400 becomes 900 x 556. The callback is
    // called directly, which needs no message loop.
    frame.setEditorSize (700, 400);
    editor->changeListenerCallback (nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 900, 556));
}

TEST_F (WindowFixture, UndoAndRedoAreCommandsNineAndTenBoundToCtrlZAndCtrlYOnly)
{
    auto undo = infoFor (9);
    // With an empty history the command still exists, but disabled and with a text that says why.
    EXPECT_NE (undo.flags & juce::ApplicationCommandInfo::isDisabled, 0);
    EXPECT_EQ (undo.shortName, "nothing to undo");

    makeStep ("add band");
    undo = infoFor (9);
    EXPECT_EQ (undo.flags & juce::ApplicationCommandInfo::isDisabled, 0);
    EXPECT_EQ (undo.shortName, "undo: add band");
    ASSERT_EQ (undo.defaultKeypresses.size(), 1);
    EXPECT_EQ (undo.defaultKeypresses[0], juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_EQ (infoFor (10).defaultKeypresses[0], juce::KeyPress ('y', juce::ModifierKeys::ctrlModifier, 0));

    // Ctrl+Z reaches command 9 once, through the editor's key mappings.
    makeStep ("second");
    // Two steps are on the history, which makes a double delivery visible: it would undo "add
    // band" as well and leave nothing in the undo list. The messages run first, so that a late
    // second call would be seen too.
    EXPECT_TRUE (frame.getKeyMappings()->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0), editor.get()));
    runMessages (50);
    EXPECT_EQ (frame.getHistory()->getUndoDescriptions(), juce::StringArray ("add band"));
    EXPECT_EQ (frame.getHistory()->getRedoDescriptions(), juce::StringArray ("second"));

    // Takes back "add band", the last step left. The redo and undo that follow put it back on the
    // redo side, where the name of command 10 is read.
    EXPECT_TRUE (perform (9));
    EXPECT_FALSE (frame.getHistory()->canUndo());
    EXPECT_TRUE (perform (10));
    EXPECT_TRUE (perform (9));
    EXPECT_EQ (infoFor (10).shortName, "redo: add band");

    // A second editor of the same frame registers nothing again.
    VexoFrameGUI another (&frame);
    // The first window's command still works while a second one is open on the same frame.
    EXPECT_TRUE (perform (10));
    EXPECT_TRUE (frame.getHistory()->canUndo());

    // No other command of the window or its undo strip takes either key.
    juce::Array<juce::CommandID> ids;
    // Both calls add to the same array, so the loop covers the window's commands and those of the
    // undo strip.
    editor->getAllCommands (ids);
    editor->getToolbar()->getHistoryStrip().getAllCommands (ids);

    for (auto id : ids)
    {
        if (id == 9 || id == 10)
            continue;

        juce::ApplicationCommandInfo info (id);
        // Both targets fill the same info, so a key given by either one is found below.
        editor->getCommandInfo (id, info);
        editor->getToolbar()->getHistoryStrip().getCommandInfo (id, info);

        for (auto& key : info.defaultKeypresses)
            for (auto taken : { juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0), juce::KeyPress ('y', juce::ModifierKeys::ctrlModifier, 0) })
                EXPECT_FALSE (key == taken) << id;
    }

    juce::ApplicationCommandInfo group (11);
    VexoCommandTarget::getStandardCommandInfo (11, group);
    // An index past the end of a JUCE array gives a default value, so this also holds when command
    // 11 has no key at all.
    EXPECT_FALSE (group.defaultKeypresses[0] == juce::KeyPress ('y', juce::ModifierKeys::ctrlModifier, 0));
}

// "new" asks a question that says what happens, then resets the product to the
// state a new instance gets as one step that undo takes back; quit saves like the
// window's close button, so it asks nothing and never resets.
TEST_F (WindowFixture, NewResetsToTheDefaultStateAsOneUndoableStepAndQuitAsksNothing)
{
    // An earlier step that has to survive: first the commands that must not touch the history,
    // later the reset and its undo.
    makeStep ("edit");

    for (int id : { 6, 8, 13 })
        EXPECT_TRUE (perform (id));
    EXPECT_TRUE (frame.getHistory()->canUndo());
    EXPECT_TRUE (questions.isEmpty());

    // The bands are what a user edits: two of them, where a new instance has none.
    auto& scene = dynamic_cast<EQScenes&> (*product->getMainElement()).getScene();
    // Counted, not assumed, so the checks below compare with what this product really starts with.
    const auto fresh = scene.getBands().size();
    scene.createBand (nullptr, 0, 300.0, 0.7);
    scene.createBand (nullptr, 0, 3000.0, 0.2);
    const auto edited = scene.getBands().size();
    ASSERT_EQ (edited, fresh + 2);

    // The refused answer comes first: the two added bands must still be there before the confirmed
    // reset removes them.
    answerYes = false;
    EXPECT_TRUE (perform (7));
    EXPECT_EQ (questions, juce::StringArray ("new"));
    EXPECT_TRUE (askedMessages[0].contains ("default state")) << "the question says what happens";
    EXPECT_EQ (scene.getBands().size(), edited) << "refused: nothing reset";

    answerYes = true;
    perform (7);
    EXPECT_EQ (scene.getBands().size(), fresh) << "confirmed: the state a new instance gets";
    EXPECT_EQ (frame.getHistory()->getUndoDescription(), "new");

    // A single undo has to restore both bands. A reset recorded in several steps would bring back
    // only part of them.
    ASSERT_TRUE (frame.getHistory()->undo());
    EXPECT_EQ (scene.getBands().size(), edited) << "one step brings the settings back";
    EXPECT_TRUE (frame.getHistory()->canUndo()) << "the earlier steps are kept";

    // In a plug-in quit does nothing at all; the stand-alone program quits at once.
    questions.clear();
    // No quit handler is set at this point, which stands for the plug-in case. The command is
    // still taken, and the band count at the end shows that nothing was reset.
    EXPECT_TRUE (perform (12));

    int quits = 0;
    VexoFrameGUI::setQuitHandler ([&] { ++quits; });
    perform (12);
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (questions.isEmpty());
    EXPECT_EQ (scene.getBands().size(), edited);
}

TEST_F (WindowFixture, SaveWritesAPresetOfTheWholeStateAndReportsAFailedWrite)
{
    juce::File target;
    // The chooser answers at once with whatever target holds at that moment, as it is captured by
    // reference. Each case below only assigns target and performs command 5.
    VexoFrameGUI::setSaveChooser ([&] (std::function<void (const juce::File&)> chosen) { chosen (target); });
    auto& scene = dynamic_cast<EQScenes&> (*product->getMainElement()).getScene();
    scene.createBand (nullptr, 0, 300.0, 0.7);

    // A preset of the product's list, named after the file, which the list then has as
    // its current preset; not the processor's document.
    target = folders.root.getChildFile ("state");
    EXPECT_TRUE (perform (5));
    // The chosen name was "state" without an extension; the file is expected at "state.xml", so
    // the save adds it.
    target = target.withFileExtension ("xml");
    auto written = juce::parseXML (target);
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getStringAttribute ("type"), "Orbalinde");
    EXPECT_EQ (written->getStringAttribute ("presetName"), "state");
    EXPECT_FALSE (written->hasAttribute ("guiw"));
    ASSERT_NE (written->getChildByName ("eqscene"), nullptr);
    // One band was created above, and the saved scene has to hold exactly that one.
    EXPECT_EQ (BandFootprint::countScene (*written->getChildByName ("eqscene"), {}).bands, 1) << "the band";
    ASSERT_NE (product->getStatePresets(), nullptr);
    EXPECT_EQ (product->getStatePresets()->getLastFile(), target);
    EXPECT_EQ (product->getStatePresets()->getDisplayName(), "state");
    EXPECT_TRUE (folders.warnings.isEmpty());

    // "state.xml" is an ordinary file since the first save, so no folder can be made in its place.
    // The write fails whatever the rights of the user are.
    target = folders.root.getChildFile ("state.xml").getChildFile ("under-a-file.xml"); // cannot be written
    perform (5);
    EXPECT_FALSE (target.existsAsFile());
    EXPECT_EQ (folders.warnings.size(), 1);

    // An empty file means the chooser was cancelled. The count stays at the one warning from the
    // failed write: cancelling is not an error.
    target = juce::File(); // cancelled
    perform (5);
    EXPECT_EQ (folders.warnings.size(), 1);
}

TEST_F (WindowFixture, PowerOffVeilsTheWholeWindow)
{
    // Set explicitly, so the first picture does not depend on the switch's default.
    frame.getPowerParameter().setValue (nullptr, {}, true, 1.0);
    const auto on = snapshot (*editor);
    frame.getPowerParameter().setValue (nullptr, {}, true, 0.0);
    const auto off = snapshot (*editor);

    // Bright pixels (icons, texts, bars) in the toolbar and in the content are all dimmed.
    const auto bright = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Counts the pixels above half brightness in one part of the picture. A veil that misses a
        // part leaves some of them there.
        return countPixels (image.getClippedImage (area), [] (juce::Colour c) { return c.getBrightness() > 0.5f; });
    };

    for (auto area : { juce::Rectangle<int> (0, 0, 900, 28), juce::Rectangle<int> (0, 28, 900, 500) })
    {
        // Without this check an empty picture would pass the test for zero bright pixels below.
        EXPECT_GT (bright (on, area), 100) << area.toString();
        EXPECT_EQ (bright (off, area), 0) << area.toString();
    }

    frame.getPowerParameter().setValue (nullptr, {}, true, 1.0);
    // Switching on again has to bring back the same number of bright pixels, so nothing of the
    // veil stays behind.
    EXPECT_EQ (bright (snapshot (*editor), { 0, 0, 900, 28 }), bright (on, { 0, 0, 900, 28 }));

    testsupport::savePicture (on, "orbalinde-window-900x556");
}

TEST_F (WindowFixture, StatusBarShowsTooltipsOrAnEllipsisAndParameterRows)
{
    // The label is not inside the window: the help is asked for directly, with neither a mouse nor
    // a delay.
    juce::Label plain;
    plain.setTooltip ("a short tip");
    editor->showHelpForComponent (&plain);
    auto* line = dynamic_cast<juce::Label*> (editor->getStatusBar()->getChildComponent (0));
    ASSERT_NE (line, nullptr);
    EXPECT_EQ (line->getText(), "a short tip");

    // One clean line: cut at a word, never the raw help with its markup and lines.
    plain.setTooltip (juce::String::repeatedString ("much too long for the bar ", 60));
    // 60 times 26 characters make 1560, far more than a bar 900 pixels wide can show.
    editor->showHelpForComponent (&plain);
    // New help replaces the old line instead of adding one, so the label is fetched again after
    // each call.
    EXPECT_EQ (editor->getStatusBar()->getNumChildComponents(), 1);
    line = dynamic_cast<juce::Label*> (editor->getStatusBar()->getChildComponent (0));
    EXPECT_TRUE (line->getText().startsWith ("much too long for the bar much"));
    // The dots follow the last word directly; a space before them would mean that the cut left the
    // gap between two words.
    EXPECT_TRUE (line->getText().endsWith ("...") && ! line->getText().endsWith (" ..."));
    EXPECT_LE (line->getFont().getStringWidthFloat (line->getText()), (float) editor->getStatusBar()->getWidth());

    auto helpFolder = folders.root.getChildFile ("statushelp");
    // Creating the file also makes its missing folder, which replaceWithText needs.
    helpFolder.getChildFile ("help.txt").create();
    helpFolder.getChildFile ("help.txt").replaceWithText ("#StatusTestDocumented/Documented\nStores the settings.\n+Saving\nSettings are saved later.\n");
    DocTool::getInstance()->loadHelpFrom (helpFolder);
    juce::Component documented;
    documented.setComponentID ("StatusTestDocumented");
    editor->showHelpForComponent (&documented);
    line = dynamic_cast<juce::Label*> (editor->getStatusBar()->getChildComponent (0));
    // Only the text under the title is shown, not the title itself or the "+Saving" section.
    EXPECT_EQ (line->getText(), "Stores the settings.");

    // The undo button's help names the change it would undo.
    makeStep ("add band");
    runMessages (30);
    auto& undo = editor->getToolbar()->getHistoryStrip().getUndoButton();
    editor->showHelpForComponent (&undo);
    line = dynamic_cast<juce::Label*> (editor->getStatusBar()->getChildComponent (0));
    EXPECT_EQ (line->getText(), "undo: add band");

    ToolbarSlider slider (&frame.getPowerParameter(), {}, false);
    editor->showHelpFor (&slider);
    // For a parameter control the bar holds a parameter row instead of a label, and the row fills
    // the whole bar.
    ASSERT_NE (dynamic_cast<ParameterAnalyzer*> (editor->getStatusBar()->getChildComponent (0)), nullptr);
    EXPECT_EQ (editor->getStatusBar()->getChildComponent (0)->getBounds(), juce::Rectangle<int> (0, 0, 900, 28));
}

//==============================================================================
TEST_F (WindowFixture, ToolbarCellsInOneRowAndTwoRows)
{
    juce::Component parent;
    FrameToolbar bar (&frame);
    parent.addAndMakeVisible (bar);

    parent.setSize (383, 100);
    // A width of 0 makes the toolbar use its parent's width: 383 needs two rows, 28 + 29 = 57, and
    // 384 fits in one.
    EXPECT_EQ (bar.getPreferredHeight (0), 57);
    parent.setSize (384, 100);
    EXPECT_EQ (bar.getPreferredHeight (0), 28);
    // A width that is given wins over the parent, which is still 384 wide here.
    EXPECT_EQ (bar.getPreferredHeight (383), 57);

    parent.setSize (900, 100);
    bar.setBounds (0, 0, 900, 28);
    // The cells join without gaps: 28 + 28 + 420 puts the history strip at 476, and its 368 put
    // the help switch at 844.
    EXPECT_EQ (bar.getPowerSlider()->getBounds(), juce::Rectangle<int> (0, 0, 28, 28));
    EXPECT_EQ (bar.getSettingsButton().getBounds(), juce::Rectangle<int> (28, 0, 28, 28));
    ASSERT_NE (bar.getPresetBar(), nullptr);
    EXPECT_EQ (bar.getPresetBar()->getBounds(), juce::Rectangle<int> (56, 0, 420, 28));
    EXPECT_EQ (bar.getHistoryStrip().getBounds(), juce::Rectangle<int> (476, 0, 368, 28));
    EXPECT_EQ (bar.getHelpSlider()->getBounds(), juce::Rectangle<int> (844, 0, 28, 28));

    parent.setSize (300, 100);
    bar.setBounds (0, 0, 300, 57);
    EXPECT_EQ (bar.getPowerSlider()->getBounds(), juce::Rectangle<int> (0, 0, 28, 28));
    EXPECT_EQ (bar.getSettingsButton().getBounds(), juce::Rectangle<int> (28, 0, 28, 28));
    EXPECT_EQ (bar.getHistoryStrip().getBounds(), juce::Rectangle<int> (56, 0, 216, 28));
    // In two rows the presets move to the second one and take its full width, while the history
    // strip shrinks to 216.
    EXPECT_EQ (bar.getPresetBar()->getBounds(), juce::Rectangle<int> (0, 28, 300, 29));

    // The window's own toolbar switches to two rows with it.
    editor->setSize (300, 556);
    EXPECT_EQ (editor->getToolbar()->getHeight(), 57);
}

TEST_F (WindowFixture, SettingsPanelOpensInTheProductSlotAndSurvivesReopeningTheEditor)
{
    auto& gear = editor->getToolbar()->getSettingsButton();
    auto* provider = LayoutSlotProvider::findFor (editor.get());
    ASSERT_NE (provider, nullptr);

    click (gear, { 5, 5 });
    EXPECT_TRUE (gear.getToggleState());
    EXPECT_EQ (provider->getModalOwner(), product);
    auto* panel = editor->getToolbar()->getSettingsPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getComponentID(), "AdvancedSettings");
    EXPECT_TRUE (editor->isParentOf (panel));
    // The panel's bounds are relative to its parent, so they are converted to the window's
    // coordinates first. With the content at (0, 28, 900, 500) this is (10, 38, 880, 480).
    EXPECT_EQ (editor->getLocalArea (panel->getParentComponent(), panel->getBounds()),
               editor->getContent()->getBounds().reduced (10));

    // Its first section holds the product's global settings: a row for each setting
    // and the button that saves the default state.
    auto* properties = dynamic_cast<juce::PropertyPanel*> (panel);
    ASSERT_NE (properties, nullptr);
    EXPECT_EQ (properties->getSectionNames()[0], "global settings");
    juce::Array<Parameter*> rows;
    int saveButtons = 0;

    // The rows lie nested inside the panel's sections, so the whole tree is searched. The function
    // has a name because it calls itself.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        if (auto* row = dynamic_cast<ParameterPropertyComp*> (&c))
            rows.add (row->getSlider().getMainParameter());

        if (dynamic_cast<Product::SafeDefaultButton*> (&c) != nullptr)
            ++saveButtons;

        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (*properties);

    // The casts give the settings one common type, which the list in the loop needs.
    for (auto* setting : { (Parameter*) &frame.getPowerParameter(), (Parameter*) &frame.getShowHelpParameter(),
                           (Parameter*) &product->getHelpDelayParameter(), (Parameter*) &product->getOpenGLParameter(),
                           (Parameter*) &frame.getCompensateParameter() })
        EXPECT_TRUE (rows.contains (setting)) << setting->getName();

    EXPECT_EQ (saveButtons, 1);

    // A new editor shows the panel again and its button says so.
    editor = std::make_unique<VexoFrameGUI> (&frame);
    // The old provider and the old gear button went with the old window, so both are looked up
    // again. The panel pointer is still good: the same panel has moved into the new window.
    provider = LayoutSlotProvider::findFor (editor.get());
    EXPECT_EQ (provider->getModalOwner(), product);
    EXPECT_TRUE (editor->isParentOf (panel));
    EXPECT_TRUE (editor->getToolbar()->getSettingsButton().getToggleState());

    click (editor->getToolbar()->getSettingsButton(), { 5, 5 });
    EXPECT_FALSE (editor->getToolbar()->getSettingsButton().getToggleState());
    EXPECT_EQ (provider->getModalOwner(), nullptr);
    EXPECT_EQ (editor->getToolbar()->getSettingsPanel(), nullptr) << "the store deleted it";

    click (editor->getToolbar()->getSettingsButton(), { 5, 5 });
    EXPECT_NE (editor->getToolbar()->getSettingsPanel(), nullptr) << "a new panel";
}

TEST_F (WindowFixture, TheGearOfOneElementEditorShowsTheSettingsInEveryEditorOfTheElement)
{
    auto* element = product->getMainElement();
    // Two editors of one element, both outside the window, so what they share can only come from
    // the element.
    MultiFXEditorII first (element, nullptr), second (element, nullptr);
    first.setSize (400, 300);
    second.setSize (400, 300);

    click (first.getGearButton(), { 5, 5 });
    runMessages (50);

    for (auto* e : { &first, &second })
    {
        EXPECT_TRUE (e->getGearButton().getToggleState());
        EXPECT_TRUE (e->getSettingsPanel().isVisible());
        EXPECT_TRUE (e->getBackDrop().isVisible());
        // The gear's strip takes the top 24 pixels, which leaves 300 - 24 = 276 for the panel.
        EXPECT_EQ (e->getSettingsPanel().getBounds(), juce::Rectangle<int> (0, 24, 400, 276));
        EXPECT_GT (e->getSettingsPanel().getTotalContentHeight(), 0);
    }

    // Closing from the other editor shows that the state is shared in both directions.
    click (second.getGearButton(), { 5, 5 });
    runMessages (50);
    EXPECT_FALSE (first.getSettingsPanel().isVisible());
    EXPECT_FALSE (first.getGearButton().getToggleState());
}

TEST_F (WindowFixture, HoverHelpCalloutFollowsModifiersAndHelpSwitchWithoutTakingFocus)
{
    auto helpFolder = folders.root.getChildFile ("help");
    helpFolder.createDirectory();
    helpFolder.getChildFile ("help.txt").replaceWithText ("#WindowTestDocumented/Documented\nWhat it does.\n");
    DocTool::getInstance()->loadHelpFrom (helpFolder);

    juce::Label documented;
    documented.setComponentID ("WindowTestDocumented");
    documented.setBounds (100, 100, 80, 20);
    editor->addAndMakeVisible (documented);
    juce::Component plain;
    plain.setBounds (300, 100, 80, 20);
    editor->addAndMakeVisible (plain);

    // Hands the window a mouse event that comes from the component given, so the real mouse plays
    // no part.
    const auto move = [&] (juce::Component& c, juce::ModifierKeys mods) { editor->mouseMove (mouseEvent (c, { 5, 5 }, mods)); };
    const juce::ModifierKeys ctrlAlt (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier);

    move (documented, {});
    EXPECT_EQ (editor->getHelpCallout(), nullptr) << "help off, no modifiers";

    move (documented, ctrlAlt);
    ASSERT_NE (editor->getHelpCallout(), nullptr);
    EXPECT_EQ (editor->getHelpTarget(), &documented);
    EXPECT_EQ (editor->getHelpCallout()->getParentComponent(), editor.get());
    EXPECT_FALSE (editor->hasKeyboardFocus (true)) << "hover help never takes the keyboard";

    // This component has no help of its own: what stays open is the callout of the one before. It
    // closes with the next move without alt.
    move (plain, juce::ModifierKeys::altModifier);
    EXPECT_NE (editor->getHelpCallout(), nullptr) << "alt keeps it while the mouse travels";
    move (plain, {});
    EXPECT_EQ (editor->getHelpCallout(), nullptr);

    frame.getShowHelpParameter().setValue (nullptr, {}, true, 1.0);
    move (documented, {});
    EXPECT_NE (editor->getHelpCallout(), nullptr) << "the help switch on";
    frame.getShowHelpParameter().setValue (nullptr, {}, true, 0.0);
}

TEST_F (WindowFixture, HoveredTooltipsReachTheStatusBarAfterTheHelpDelay)
{
    // The parameter is in seconds and the window's delay in milliseconds: 0.2 becomes 200.
    product->getHelpDelayParameter().setValue (nullptr, {}, true, 0.2);
    EXPECT_EQ (editor->getHelpDelay(), 200);

    juce::Label tipped;
    tipped.setTooltip ("shown later");
    editor->addAndMakeVisible (tipped);

    const auto start = juce::Time::getMillisecondCounter();
    editor->mouseEnter (mouseEvent (tipped, { 2, 2 }, {}));
    EXPECT_TRUE (editor->isHelpPending());
    EXPECT_EQ (editor->getStatusBar()->getNumChildComponents(), 0);

    ASSERT_TRUE (runMessagesUntil ([&] { return editor->getStatusBar()->getNumChildComponents() == 1; }));
    // Slightly less than the 200 ms set, to leave room for the resolution of timer and counter.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 190u);
    EXPECT_EQ (dynamic_cast<juce::Label*> (editor->getStatusBar()->getChildComponent (0))->getText(), "shown later");

    // Hovering inside the status bar changes nothing.
    juce::Label inBar;
    inBar.setTooltip ("inside");
    editor->getStatusBar()->addAndMakeVisible (inBar);
    editor->mouseEnter (mouseEvent (inBar, { 2, 2 }, {}));
    EXPECT_FALSE (editor->isHelpPending());
    editor->getStatusBar()->removeChildComponent (&inBar);
}

TEST_F (WindowFixture, ASkinnedProductOpensAtTheSkinsSizeAndKeepsItsProportions)
{
    // The window is closed before the skin is chosen, so the next one opens with it instead of
    // switching over.
    editor.reset();
    // The folder's name is the name by which the skin is selected.
    DemoSkin::writeTo (folders.commonMaker().getChildFile ("Orbalinde/skins/demo"));
    ASSERT_TRUE (product->selectSkin ("demo"));
    ASSERT_TRUE (product->hasSkinFile());
    const auto skin = product->getSkinBounds();
    // The ratio below is worked out from this width, so an empty skin must stop the test here.
    ASSERT_GT (skin.getWidth(), 0);

    editor = std::make_unique<VexoFrameGUI> (&frame);
    ASSERT_NE (dynamic_cast<SkinGUI*> (editor->getContent()), nullptr);

    const int toolbarHeight = editor->getToolbar()->getPreferredHeight (skin.getWidth());
    EXPECT_EQ (editor->getWidth(), skin.getWidth());
    EXPECT_EQ (editor->getHeight(), VexoFrameGUI::statusHeight (skin.getWidth()) + toolbarHeight + skin.getHeight());
    EXPECT_EQ (editor->getContent()->getBounds(), juce::Rectangle<int> (0, toolbarHeight, skin.getWidth(), skin.getHeight()));

    // The proportions are those of the whole window, not of the skin alone. A skin of 800 x 600
    // with a toolbar and a status bar of 28 each would give 800 / 656, about 1.22.
    const double ratio = (double) skin.getWidth()
                         / (double) (toolbarHeight + VexoFrameGUI::statusHeight (skin.getWidth()) + skin.getHeight());
    EXPECT_NEAR (editor->getConstrainer().getFixedAspectRatio(), ratio, 1e-4);
}

// The installed skin is a choice in the settings panel beside the standard editor; a
// choice rebuilds the open editor's content at once.
TEST_F (WindowFixture, TheSettingsPanelChoosesTheSkinOrTheStandardEditorAndTheEditorFollows)
{
    // Installing a skin does not select it: the window that is already open keeps the standard
    // editor.
    DemoSkin::writeTo (folders.commonMaker().getChildFile ("Orbalinde/skins/demo"));
    ASSERT_FALSE (product->hasSkinFile()) << "no skin is chosen at first";
    ASSERT_EQ (dynamic_cast<SkinGUI*> (editor->getContent()), nullptr);

    click (editor->getToolbar()->getSettingsButton(), { 5, 5 });
    auto* panel = editor->getToolbar()->getSettingsPanel();
    ASSERT_NE (panel, nullptr);

    ParameterPropertyComp* chooser = nullptr;
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        // Rows without a parameter are passed over, and the row wanted is found by its parameter's
        // name.
        if (auto* row = dynamic_cast<ParameterPropertyComp*> (&c))
            if (auto* p = row->getSlider().getMainParameter(); p != nullptr && p->getName() == "skins")
                chooser = row;

        for (auto* child : c.getChildren())
            find (*child);
    };
    find (*panel);
    ASSERT_NE (chooser, nullptr) << "one installed skin is enough for a choice";

    auto& choice = *chooser->getSlider().getMainParameter();
    // The standard editor comes first, followed by the one installed skin.
    ASSERT_EQ (choice.getNumOptions(), 2);
    EXPECT_EQ (choice.getOptions()[0]->getName(), MultiFxProduct::standardEditorChoice);
    EXPECT_EQ (choice.getOptions()[1]->getName(), "demo");

    // Sets the value of the option, not its index. The product and the window follow later by
    // message, hence the two waits.
    choice.setValue (nullptr, {}, true, choice.getOptions()[1]->getValue());
    EXPECT_TRUE (runMessagesUntil ([&] { return product->hasSkinFile(); }));
    ASSERT_TRUE (runMessagesUntil ([&] { return dynamic_cast<SkinGUI*> (editor->getContent()) != nullptr; }))
        << "the open editor shows the skin without a restart";
    EXPECT_EQ (editor->getWidth(), product->getSkinBounds().getWidth());

    choice.setValue (nullptr, {}, true, choice.getOptions()[0]->getValue());
    EXPECT_TRUE (runMessagesUntil ([&] { return ! product->hasSkinFile(); }));
    // The cast also gives null when there is no content at all, so the second condition waits
    // until the new editor is really there.
    ASSERT_TRUE (runMessagesUntil ([&] { return dynamic_cast<SkinGUI*> (editor->getContent()) == nullptr && editor->getContent() != nullptr; }));
    EXPECT_GE (editor->getWidth(), 900) << "the standard editor's minimum size";
    // 0 means that no proportions are kept: the skin's ratio has to go with the skin.
    EXPECT_EQ (editor->getConstrainer().getFixedAspectRatio(), 0.0);

    // The choice of the standard editor is kept in the state.
    juce::XmlElement state ("Orbalinde");
    // The state is written while the standard editor is chosen. Selecting the skin afterwards
    // gives fromXml something to change, otherwise the last check would pass without it.
    product->toXml (state, 0);
    ASSERT_TRUE (product->selectSkin ("demo"));
    product->fromXml (state, 0, nullptr);
    EXPECT_FALSE (product->hasSkinFile());
}

} // namespace vexo_frame_gui_test
