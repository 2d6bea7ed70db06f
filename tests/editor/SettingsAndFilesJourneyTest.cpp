// The settings and state files as a user meets them in the window: every setting of
// the settings panel across a restart of the program, Ctrl+S and the ways the program
// opens what it saved, and what a user with nothing installed finds. The preset
// browser's marks are in PresetBrowserMarksJourneyTest.cpp, switching between a skin and
// the standard editor in SkinSwitchJourneyTest.cpp. Needs a display
// (scripts/display-tests.sh).

#include "SettingsAndFilesJourneyTestSupport.h"

namespace settings_and_files_journey_test
{

using namespace shelljourney;
using namespace settings_and_files_journey_support;

//==============================================================================
namespace
{
/** Changes the setting of a row as a user does: a click switches an on/off setting,
    a click opens the menu of a choice (the next choice is taken), a drag moves any
    other. Answers the setting's new value. */
double changeSetting (AssembledEditor& app, juce::PropertyPanel& panel, ParameterPropertyComp& row)
{
    auto& slider = row.getSlider();
    auto* p = slider.getMainParameter();
    EXPECT_TRUE (scrollIntoView (app, panel, row)) << row.getName();

    if (p->getNumOptions() == 2)
    {
        app.click (slider);
    }
    else if (p->getNumOptions() > 2)
    {
        app.click (slider);
        const auto& options = p->getOptions();
        int now = 0;

        for (int i = 0; i < options.size(); ++i)
            if (options[i]->getValue() == p->getValue())
                now = i;

        EXPECT_TRUE (app.chooseMenuItem (options[(now + 1) % options.size()]->getName())) << row.getName();
    }
    else
    {
        // Towards the far end of the range from where the setting stands.
        const auto centre = slider.getLocalBounds().toFloat().getCentre();
        const bool up = p->getNormalisedValue() < 0.5;
        app.drag (slider, centre, centre.translated (0.0f, up ? -40.0f : 40.0f));
    }

    app.dispatchWaiting();
    return p->getValue();
}

LFOList& lfosOf (AssembledEditor& app)
{
    auto& product = dynamic_cast<ModulatableMultiFxProduct&> (*app.getFrame().getProduct());
    return dynamic_cast<ClassicModulationSources&> (*product.getModulation()).getLFOs();
}

/** Collects what the program tells the user of refused files, for the journey's life. */
struct ToldUser
{
    ToldUser()
    {
        UserMessage::setHandler ([this] (const juce::String& title, const juce::String& text) { told.add (title + ": " + text); });
    }

    ~ToldUser() { UserMessage::setHandler (nullptr); }

    juce::StringArray told;
};

/** The preset bar's save button asks for its file here. */
struct ScopedPresetSaveChooser
{
    ScopedPresetSaveChooser()
    {
        PresetListBase::setSaveFileChooser ([this] (const juce::File&, std::function<void (const juce::File&)> chosen) { chosen (toSave); });
    }

    ~ScopedPresetSaveChooser() { PresetListBase::setSaveFileChooser (nullptr); }

    juce::File toSave;
};
} // namespace

// While the offline oversampling is "same as" the real-time one, its greyed rows read
// the ratio and filter that run, as the real-time rows are changed in the panel; with
// the switch off they read the offline oversampling's own again.
TEST (SettingsAndFilesJourney, TheGreyedOfflineOversamplingRowsReadWhatRuns)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto& realtime = app.getEQ().getRealtimeOverSampler();
    auto& offline = app.getEQ().getOfflineOverSampler();
    auto* panel = openSettings (app);
    ASSERT_NE (panel, nullptr);

    const auto rowOf = [&] (Parameter& p) {
        return app.find<ParameterPropertyComp> (panel, [&p] (ParameterPropertyComp& row) { return row.getSlider().getMainParameter() == &p; });
    };

    // The real-time ratio chosen in its row's menu: x16, then x2.
    for (const juce::String choice : { "x16", "x2" })
    {
        SCOPED_TRACE (choice);
        auto* row = rowOf (realtime.getRatioParameter());
        ASSERT_NE (row, nullptr);
        ASSERT_TRUE (scrollIntoView (app, *panel, *row));
        app.click (row->getSlider());
        ASSERT_TRUE (app.pumpUntil ([&] { return app.getMenuItems().contains (choice); }));
        ASSERT_TRUE (app.chooseMenuItem (choice));
        ASSERT_EQ (realtime.getRatio(), choice.substring (1).getIntValue());

        for (auto* own : { &offline.getRatioParameter(), &offline.getTypeParameter() })
        {
            auto* offlineRow = rowOf (*own);
            ASSERT_NE (offlineRow, nullptr);
            ASSERT_TRUE (scrollIntoView (app, *panel, *offlineRow));
            EXPECT_FALSE (offlineRow->getSlider().isEnabled()) << "greyed out";
            auto& inForce = own == &offline.getRatioParameter() ? realtime.getRatioParameter() : realtime.getTypeParameter();
            EXPECT_TRUE (app.pumpUntil ([&] { return offlineRow->getSlider().getText() == inForce.getText(); }))
                << "the greyed row reads \"" << offlineRow->getSlider().getText() << "\" while " << inForce.getText() << " runs";
        }
    }

    // Its own settings once the switch is off.
    offline.getSyncParameter().setValue (nullptr, {}, true, 0.0);
    auto* offlineRatio = rowOf (offline.getRatioParameter());
    ASSERT_NE (offlineRatio, nullptr);
    EXPECT_TRUE (app.pumpUntil ([&] { return offlineRatio->getSlider().isEnabled() && offlineRatio->getSlider().getText() == offline.getRatioParameter().getText(); }))
        << offlineRatio->getSlider().getText();
}

// The preset bar's load button opens the program's file chooser on the user's presets:
// it offers preset files (XML) and the states the stand-alone application saves (which
// have no extension), under a title that reads against the chooser's background.
TEST (SettingsAndFilesJourney, TheLoadChooserOffersPresetFilesUnderATitleOneCanRead)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    PresetListGUI::setOpenFileChooser (nullptr); // the program's own chooser
    auto* list = dynamic_cast<PresetListBase*> (app.getFrame().getProduct()->getStateObject());
    ASSERT_NE (list, nullptr);
    const auto folder = list->getUserFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto preset = folder.getChildFile ("Mine.xml"), state = folder.getChildFile ("Saved state");
    ASSERT_TRUE (preset.replaceWithText ("<preset/>") && state.replaceWithText ("<preset/>"));

    auto* load = app.findById ("PresetLoad", app.findById ("GlobalMenu"));
    ASSERT_NE (load, nullptr);
    app.click (*load);

    juce::FileChooserDialogBox* dialog = nullptr;
    ASSERT_TRUE (app.pumpUntil ([&] {
        for (auto* w : app.getOtherWindows())
            if (auto* d = dynamic_cast<juce::FileChooserDialogBox*> (w); d != nullptr && d->isShowing())
                dialog = d;

        return dialog != nullptr;
    })) << "the chooser opened";

    auto* browser = app.find<juce::FileBrowserComponent> (dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (browser->isFileSuitable (preset));
    EXPECT_TRUE (browser->isFileSuitable (state)) << "the chooser hides a state the stand-alone application saved";

    // The title: the pixels of its line stand out from the dialog's background.
    app.dispatchWaiting();
    auto* content = dialog->getContentComponent();
    ASSERT_NE (content, nullptr);
    const auto picture = content->createComponentSnapshot (content->getLocalBounds().removeFromTop (34));
    const auto background = dialog->getBackgroundColour();
    int legible = 0;

    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            legible += std::abs (picture.getPixelAt (x, y).getPerceivedBrightness() - background.getPerceivedBrightness()) > 0.4f ? 1 : 0;

    EXPECT_GT (legible, 30) << "the title is drawn in a colour that does not stand out from the background";
    juce::Component::SafePointer<juce::Component> closing (dialog);
    dialog->exitModalState (0);
    EXPECT_TRUE (app.pumpUntil ([&] { return closing == nullptr || ! closing->isShowing(); })) << "the chooser stayed open";
    state.deleteFile();
    preset.deleteFile();
}

// The stand-alone program keeps every setting its window offers from one run to the
// next: each is changed in the settings panel as a user changes it, the program quits
// and starts again, and the panel shows each setting as it was left.
TEST (SettingsAndFilesJourney, EverySettingTheWindowOffersIsKeptAcrossARestart)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor::Restart restart;
    juce::StringArray names;
    juce::Array<double> values;

    {
        AssembledEditor app;
        auto* panel = openSettings (app);
        ASSERT_NE (panel, nullptr);
        const auto rows = app.findAll<ParameterPropertyComp> (panel);
        ASSERT_GE (rows.size(), 15);

        for (auto* row : rows)
        {
            // Power is the last: switched off, it would veil the window.
            if (row->getSlider().getMainParameter() == &app.getFrame().getPowerParameter())
                continue;

            const double before = row->getSlider().getMainParameter()->getValue();
            const double after = changeSetting (app, *panel, *row);
            EXPECT_NE (after, before) << row->getName() << " did not change";
            names.add (row->getName());
            values.add (after);
        }

        auto& power = app.getFrame().getPowerParameter();
        auto* powerRow = app.find<ParameterPropertyComp> (panel, [&power] (ParameterPropertyComp& row) {
            return row.getSlider().getMainParameter() == &power;
        });
        ASSERT_NE (powerRow, nullptr);
        names.add (powerRow->getName());
        values.add (changeSetting (app, *panel, *powerRow));
        EXPECT_EQ (values.getLast(), 0.0) << "switched off";

        restart = app.quit();
    }

    AssembledEditor again (restart);
    auto* panel = openSettings (again);
    ASSERT_NE (panel, nullptr);
    const auto rows = again.findAll<ParameterPropertyComp> (panel);

    for (int i = 0; i < names.size(); ++i)
    {
        auto* row = again.find<ParameterPropertyComp> (panel, [&] (ParameterPropertyComp& r) { return r.getName() == names[i]; });
        ASSERT_NE (row, nullptr) << names[i];
        EXPECT_DOUBLE_EQ (row->getSlider().getMainParameter()->getValue(), values[i]) << names[i];
    }

    EXPECT_EQ (rows.size(), names.size()) << "the same rows";
}

// Ctrl+S saves the work (the bands and the modulation sources) to a file, and the
// program reads that file back whole wherever it opens state files: the preset bar's
// load button, a file dropped on the bar, its browser. A file saved by an older version
// (the state one level down) loads too.
TEST (SettingsAndFilesJourney, CtrlSSavesAFileThatLoadsBackWholeWhereverStateFilesAreOpened)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    ScopedFileChoosers choosers;
    auto* band = addBandInTheMiddle (app);
    ASSERT_NE (band, nullptr);
    const double hz = band->frequency.getFrequency();
    setGainDb (*band, 6.0);
    (new LFO())->moveTo (&lfosOf (app));
    lfosOf (app).getTypedSource (0)->getTempoParameter().setValue (nullptr, {}, true, 4.0);
    app.dispatchWaiting();
    EXPECT_NEAR (app.measureGainDb (hz), 6.0, 0.2);

    auto* bar = statePresetBar (app);
    ASSERT_NE (bar, nullptr);
    auto& list = *bar->getPresetList();
    choosers.toSave = list.getUserFolder().getChildFile ("My session");
    app.getWindow().grabKeyboardFocus();
    app.pressKey (juce::KeyPress ('s', ctrl, 0));
    const auto saved = choosers.toSave.withFileExtension ("xml");
    ASSERT_TRUE (saved.existsAsFile()) << "Ctrl+S wrote the file";
    EXPECT_TRUE (app.pumpUntil ([&] { return bar->getBrowserButton().getButtonText() == "My session"; }))
        << "the preset bar names the saved file: " << bar->getBrowserButton().getButtonText();

    // The work goes on after the save; each way of opening the file brings the saved
    // state back, the sound included.
    const auto changeTheBand = [&]
    {
        setGainDb (*band, -3.0);
        lfosOf (app).getTypedSource (0)->getTempoParameter().setValue (nullptr, {}, true, 1.0);
        app.dispatchWaiting();
        ASSERT_NEAR (app.getBands().getFirst()->getGainDb(), -3.0, 1.0e-9);
    };
    const auto savedStateIsBack = [&] (const char* how)
    {
        SCOPED_TRACE (how);
        ASSERT_EQ (app.getBands().size(), 1);
        band = app.getBands().getFirst();
        EXPECT_NEAR (band->getGainDb(), 6.0, 1.0e-9);
        EXPECT_NEAR (band->frequency.getFrequency(), hz, 1.0e-6 * hz);
        ASSERT_EQ (lfosOf (app).getNumSources(), 1);
        EXPECT_EQ (lfosOf (app).getTypedSource (0)->getTempoParameter().getValue(), 4.0) << "the LFO";
    };

    changeTheBand();
    choosers.toOpen = saved;
    app.click (bar->getLoadButton());
    savedStateIsBack ("the load button");
    EXPECT_NEAR (app.measureGainDb (hz), 6.0, 0.2);
    EXPECT_EQ (app.getHistory().getUndoDescription(), "change preset");

    changeTheBand();
    app.dropFiles (*bar, { saved.getFullPathName() });
    savedStateIsBack ("a file dropped on the preset bar");

    changeTheBand();
    const auto steps = app.getUndoNames().size();
    {
        ShownBrowserMenu menu;
        app.click (bar->getBrowserButton());
        ASSERT_TRUE (app.pumpUntil ([&] { return menu.isOpen(); })) << "the preset bar's browser button opened no menu";
        ASSERT_TRUE (menu.choose ("My session", "user")) << "the browser does not offer the saved file: " << menu.describe ("user");
    }
    EXPECT_TRUE (app.pumpUntil ([&] { return app.getUndoNames().size() > steps; })) << "the menu's choice is applied";
    savedStateIsBack ("the preset bar's browser");

    // A file saved by Ctrl+S of an older version: the product's element inside a root
    // named after the product.
    const auto older = list.getUserFolder().getChildFile ("Older session.xml");
    {
        juce::XmlElement root (app.getFrame().getProduct()->getName());
        app.getFrame().getProduct()->addToXml (root, 0);
        ASSERT_TRUE (root.writeTo (older));
    }

    changeTheBand();
    choosers.toOpen = older;
    app.click (bar->getLoadButton());
    savedStateIsBack ("an older version's file through the load button");
    EXPECT_TRUE (app.pumpUntil ([&] { return bar->getBrowserButton().getButtonText() == "Older session"; }));

    changeTheBand();
    app.dropFiles (*bar, { older.getFullPathName() });
    savedStateIsBack ("an older version's file dropped on the preset bar");
}

// Every way the program saves the work writes a file that every way it opens one reads
// back whole: the preset bar's save button, Ctrl+S and the stand-alone application's
// "Save current state..." (its Options menu writes the processor's state as the framework
// keeps it), each opened by the preset bar's load button, by a drop on the preset bar and
// by the stand-alone application's "Load a saved state...". A file that is none of them
// is refused with words that say what it is not.
TEST (SettingsAndFilesJourney, EachWayOfOpeningAFileReadsWhatEachWayOfSavingWrote)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    ScopedFileChoosers choosers;
    ScopedPresetSaveChooser barChooser;
    ToldUser user;
    auto* band = addBandInTheMiddle (app);
    ASSERT_NE (band, nullptr);
    const double hz = band->frequency.getFrequency();
    auto* bar = statePresetBar (app);
    ASSERT_NE (bar, nullptr);
    const auto folder = bar->getPresetList()->getUserFolder();
    ASSERT_TRUE (folder.createDirectory());

    struct Way
    {
        const char* name;
        std::function<void (const juce::File&)> use;
        bool tellsWhatItRefuses = true; // a drop the bar has no use for is simply not taken
    };

    // The stand-alone application's Options menu, as the framework's window does it.
    const auto saveCurrentState = [&] (const juce::File& file) {
        juce::MemoryBlock data;
        app.getProcessor().getStateInformation (data);
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    };
    const auto loadASavedState = [&] (const juce::File& file) {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        app.getProcessor().setStateInformation (data.getData(), (int) data.getSize());
        app.dispatchWaiting();
    };

    const Way savers[] = {
        { "the preset bar's save button", [&] (const juce::File& file) {
              barChooser.toSave = file;
              app.click (bar->getSaveButton());
          } },
        { "Ctrl+S", [&] (const juce::File& file) {
              choosers.toSave = file;
              app.getWindow().grabKeyboardFocus();
              app.pressKey (juce::KeyPress ('s', ctrl, 0));
          } },
        { "the stand-alone application's \"Save current state...\"", saveCurrentState },
    };
    const Way openers[] = {
        { "the preset bar's load button", [&] (const juce::File& file) {
              choosers.toOpen = file;
              app.click (bar->getLoadButton());
          } },
        { "a drop on the preset bar", [&] (const juce::File& file) { app.dropFiles (*bar, { file.getFullPathName() }); }, false },
        { "the stand-alone application's \"Load a saved state...\"", loadASavedState },
    };

    const auto setGain = [&] (double db) {
        ASSERT_EQ (app.getBands().size(), 1);
        setGainDb (*app.getBands().getFirst(), db);
        app.dispatchWaiting();
    };

    int n = 0;

    for (const auto& saver : savers)
    {
        setGain (6.0);
        const auto file = folder.getChildFile ("saved " + juce::String (++n) + ".xml");
        saver.use (file);
        ASSERT_TRUE (file.existsAsFile()) << saver.name << " wrote no file";

        for (const auto& opener : openers)
        {
            setGain (-3.0);
            opener.use (file);
            ASSERT_EQ (app.getBands().size(), 1) << opener.name << " of what " << saver.name << " wrote";
            EXPECT_NEAR (app.getBands().getFirst()->getGainDb(), 6.0, 1.0e-9)
                << opener.name << " did not bring back the band " << saver.name << " saved";
            EXPECT_NEAR (app.getBands().getFirst()->frequency.getFrequency(), hz, 1.0e-6 * hz);
        }

        EXPECT_NEAR (app.measureGainDb (hz), 6.0, 0.2) << "the band is heard as " << saver.name << " saved it";
    }

    EXPECT_TRUE (user.told.isEmpty()) << user.told.joinIntoString ("\n");

    // Not a file of the program's: nothing changes, and the user is told what it is not.
    const auto notes = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("a shopping list"));
    setGain (-3.0);

    for (const auto& opener : openers)
    {
        user.told.clear();
        opener.use (notes);
        ASSERT_EQ (app.getBands().size(), 1) << opener.name;
        EXPECT_NEAR (app.getBands().getFirst()->getGainDb(), -3.0, 1.0e-9) << opener.name << " changed the state";

        if (! opener.tellsWhatItRefuses)
            continue;

        ASSERT_EQ (user.told.size(), 1) << opener.name << " said nothing of the file";
        EXPECT_TRUE (user.told[0].contains ("notes.txt") || user.told[0].contains ("neither")) << user.told[0];
    }
}

// Another user of the machine, with nothing installed in the shared data folder and
// nothing of the program's in the home folder, has what the program brings along beside
// its binary (the folder "Resources", as the build leaves it beside the stand-alone
// application and in the VST3 bundle): the preset bar's "factory" menu lists the factory
// presets, one loads, and the settings panel offers the example skin, which shows.
TEST (SettingsAndFilesJourney, AUserWithNothingInstalledHasThePresetsAndTheSkinTheProgramBringsAlong)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* bar = statePresetBar (app);
    ASSERT_NE (bar, nullptr);
    auto& list = *bar->getPresetList();
    const auto shipped = Product::getProgramFile().getSiblingFile ("Resources").getChildFile ("Orbalinde");
    ASSERT_TRUE (DemoSkin::writeTo (shipped.getChildFile ("skins").getChildFile ("demo")));

    // A factory preset of one band, +6 dB, written as the build writes them; then the
    // window starts over without it.
    auto* band = addBandInTheMiddle (app);
    ASSERT_NE (band, nullptr);
    const double hz = band->frequency.getFrequency();
    setGainDb (*band, 6.0);
    {
        std::unique_ptr<Preset> preset (list.getPresetSource()->createPreset (&list, 1));
        ASSERT_NE (preset, nullptr);
        preset->setAttribute ("presetName", "Bright");
        ASSERT_TRUE (shipped.getChildFile ("presets").createDirectory());
        ASSERT_TRUE (preset->writeTo (shipped.getChildFile ("presets").getChildFile ("Bright.xml")));
    }
    app.getHistory().undo();
    ASSERT_TRUE (app.pumpUntil ([&] { return app.getBands().isEmpty(); }));

    {
        ShownBrowserMenu menu;
        app.click (bar->getBrowserButton());
        ASSERT_TRUE (app.pumpUntil ([&] { return menu.isOpen(); })) << "the preset bar's browser button opened no menu";
        ASSERT_NE (menu.find ("factory"), nullptr) << "the preset browser shows no factory folder: " << menu.describe();
        ASSERT_TRUE (menu.choose ("Bright", "factory"))
            << "the factory menu does not offer the preset beside the program: " << menu.describe ("factory");
    }
    ASSERT_TRUE (app.pumpUntil ([&] { return app.getBands().size() == 1; })) << "the factory preset did not load";
    EXPECT_NEAR (app.getBands().getFirst()->getGainDb(), 6.0, 1.0e-9);
    EXPECT_NEAR (app.measureGainDb (hz), 6.0, 0.2);

    ASSERT_NE (openSettings (app), nullptr);
    ASSERT_NE (settingsRow (app, "skins"), nullptr) << "the settings panel offers no skin";
    chooseInPanel (app, "demo");
    EXPECT_TRUE (app.pumpUntil ([&] { auto* v = app.find<SkinGUI>(); return v != nullptr && v->isShowing(); }))
        << "the example skin was chosen and does not show";

    // Nothing of it went into the user's own folders.
    EXPECT_FALSE (Product::getUserMakerFolder().getChildFile ("factory presets").exists());
    EXPECT_FALSE (productOf (app).getUserDataFolder().getChildFile ("skins").exists());
}

// Ctrl+S with the program's own file chooser (no test's stand-in), in the form it takes
// on a desktop without a dialog of its own, whatever the machine has installed: the
// chooser lists the files of the folder a user goes to, one is picked, the save asks
// before it overwrites that file, and the file then holds the state.
TEST (SettingsAndFilesJourney, CtrlSsChooserListsTheFilesSoOneCanBeOverwritten)
{
    ORBALINDE_NEEDS_DISPLAY();

    struct ProgramChooserInTheWindow
    {
        ProgramChooserInTheWindow() { VexoFrameGUI::setSaveChooser (VexoFrameGUI::programSaveChooser (false)); }
        ~ProgramChooserInTheWindow() { VexoFrameGUI::setSaveChooser (nullptr); }
    } chooser;

    AssembledEditor app;
    auto* band = addBandInTheMiddle (app);
    ASSERT_NE (band, nullptr);
    setGainDb (*band, 6.0);
    auto* bar = statePresetBar (app);
    ASSERT_NE (bar, nullptr);
    const auto folder = bar->getPresetList()->getUserFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto old = folder.getChildFile ("Old session.xml");
    ASSERT_TRUE (old.replaceWithText ("<preset type=\"Orbalinde\" presetName=\"Old session\"/>"));

    app.getWindow().grabKeyboardFocus();
    app.pressKey (juce::KeyPress ('s', ctrl, 0));

    // The chooser and its questions are windows of their own.
    const auto buttonNamed = [&] (const juce::String& text) -> juce::Button* {
        for (auto* w : app.getOtherWindows())
            for (auto* b : app.findAll<juce::TextButton> (w))
                if (b->isShowing() && b->getButtonText().equalsIgnoreCase (text))
                    return b;

        return nullptr;
    };

    juce::FileBrowserComponent* browser = nullptr;
    ASSERT_TRUE (app.pumpUntil ([&] {
        for (auto* w : app.getOtherWindows())
            if (auto* found = app.find<juce::FileBrowserComponent> (w))
                browser = found;

        return browser != nullptr;
    })) << "Ctrl+S opened no file chooser";

    // The user goes to the folder; its file is listed and picked.
    browser->setRoot (folder);
    juce::ListBox* files = nullptr;
    const auto rows = [&] {
        files = app.find<juce::FileListComponent> (browser);
        return files != nullptr && files->getModel() != nullptr ? files->getModel()->getNumRows() : 0;
    };
    ASSERT_TRUE (app.pumpUntil ([&] { return rows() == 1; }))
        << "the chooser lists " << rows() << " files in a folder of one: no file can be picked to overwrite";
    auto* row = files->getComponentForRowNumber (0);
    ASSERT_NE (row, nullptr);
    app.click (*row);
    ASSERT_TRUE (app.pumpUntil ([&] { return browser->getSelectedFile (0) == old; })) << "the listed file cannot be picked";

    auto* save = buttonNamed ("save");
    ASSERT_NE (save, nullptr) << "the chooser has no save button";
    app.click (*save);

    // Asked first, then overwritten.
    juce::Button* overwrite = nullptr;
    ASSERT_TRUE (app.pumpUntil ([&] { return (overwrite = buttonNamed ("overwrite")) != nullptr; }))
        << "the save did not ask before overwriting the file";
    app.click (*overwrite);

    std::unique_ptr<juce::XmlElement> written;
    ASSERT_TRUE (app.pumpUntil ([&] {
        written = juce::parseXML (old);
        return written != nullptr && written->getChildByName ("eqscene") != nullptr;
    })) << "the picked file was not overwritten with the state";
    EXPECT_EQ (written->getStringAttribute ("presetName"), "Old session");
}

} // namespace settings_and_files_journey_test
