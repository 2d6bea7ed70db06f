// The settings, state files and skins as a user meets them in the window: every
// setting of the settings panel across a restart of the program, Ctrl+S and the ways
// the program opens what it saved, the marks of the preset browser, and switching
// between a skin and the standard editor. Needs a display (scripts/display-tests.sh).

#include "ShellJourneySteps.h"

#include "core/UserMessage.h"
#include "curves/ClassicModulationSources.h"
#include "curves/LFO.h"
#include "dsp/BandParameters.h"
#include "editor/DemoSkin.h"
#include "editor/FrameToolbar.h"
#include "editor/SkinGUI.h"
#include "editor/VexoFrameGUI.h"
#include "editor/VexoSkin.h"
#include "eqeditor/EQToolbar.h"
#include "plugin/ModulatableMultiFxProduct.h"
#include "plugin/MultiFxFrame.h"
#include "plugin/PresetList.h"
#include "ui/layout/LayoutSlotProvider.h"
#include "ui/presets/PresetListGUI.h"
#include "ui/UITestSupport.h"

namespace settings_and_files_journey_test
{

using namespace shelljourney;

//==============================================================================
namespace
{
/** Opens the settings panel with the gear unless it is open; the panel, or null. */
juce::PropertyPanel* openSettings (AssembledEditor& app)
{
    auto* panel = dynamic_cast<juce::PropertyPanel*> (app.findById ("AdvancedSettings"));

    if (panel == nullptr || ! panel->isShowing())
        if (auto* gear = app.findById ("GlobalSettings"))
            app.click (*gear);

    panel = dynamic_cast<juce::PropertyPanel*> (app.findById ("AdvancedSettings"));
    return panel != nullptr && app.pumpUntil ([panel] { return panel->isShowing(); }) ? panel : nullptr;
}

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

//==============================================================================
namespace
{
/** Where "save" and the preset bar's "open preset" ask for a file: each answers the
    file the test names. */
struct ScopedFileChoosers
{
    ScopedFileChoosers()
    {
        VexoFrameGUI::setSaveChooser ([this] (std::function<void (const juce::File&)> chosen) { chosen (toSave); });
        PresetListGUI::setOpenFileChooser ([this] (const juce::File&, std::function<void (const juce::File&)> chosen) { chosen (toOpen); });
    }

    ~ScopedFileChoosers()
    {
        VexoFrameGUI::setSaveChooser (nullptr);
        PresetListGUI::setOpenFileChooser (nullptr);
    }

    juce::File toSave, toOpen;
};

/** The preset browser's menu as the preset bar shows it, kept open here until the test
    chooses in it or closes it. The pop-up menu opens at the pointer, so the folder under
    the pointer opens its sub-menu over the others as soon as the menu's timer comes round
    (on a busy machine, before the test had read the folders' entries), and it closes
    itself whenever the program loses the focus. */
struct ShownBrowserMenu
{
    ShownBrowserMenu()
    {
        PresetListBase::setBrowserMenuShower ([this] (juce::PopupMenu& menu, std::function<void (int)> chosen)
        {
            shown = std::make_unique<juce::PopupMenu> (menu);
            onChosen = std::move (chosen);
        });
    }

    ~ShownBrowserMenu() { PresetListBase::setBrowserMenuShower (nullptr); }

    bool isOpen() const { return shown != nullptr; }

    /** The entry of that text in the menu, or in its sub-menu of that text. */
    const juce::PopupMenu::Item* find (const juce::String& text, const juce::String& folder = {}) const
    {
        const auto* menu = shown.get();

        if (menu != nullptr && folder.isNotEmpty())
        {
            auto* sub = entryOf (*menu, folder);
            menu = sub != nullptr ? sub->subMenu.get() : nullptr;
        }

        return menu != nullptr ? entryOf (*menu, text) : nullptr;
    }

    /** The entries of the menu, or of its sub-menu, for a failure. */
    juce::String describe (const juce::String& folder = {}) const
    {
        if (shown == nullptr)
            return "no menu is open";

        auto* sub = folder.isEmpty() ? nullptr : entryOf (*shown, folder);
        const auto& menu = sub != nullptr && sub->subMenu != nullptr ? *sub->subMenu : *shown;
        juce::StringArray texts;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().text);

        return (folder.isEmpty() ? "the menu offers: " : "the folder " + folder + " offers: ") + texts.joinIntoString (", ");
    }

    /** The icon of an entry as the menu draws it (with the default look, as the menu has
        none of its own): the square at the left of the entry's row, or nothing when the
        entry is missing. */
    juce::Image iconOf (const juce::String& text, const juce::String& folder = {}) const
    {
        auto* item = find (text, folder);

        if (item == nullptr)
            return {};

        auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
        const juce::PopupMenu::Options options;
        int width = 0, height = 0;
        look.getIdealPopupMenuItemSizeWithOptions (item->text, false, options.getStandardItemHeight(), width, height, options);
        juce::Image row (juce::Image::ARGB, juce::jmax (width, 1), juce::jmax (height, 1), true);

        {
            juce::Graphics g (row);
            look.drawPopupMenuItemWithOptions (g, row.getBounds(), false, *item, options);
        }

        const auto inner = row.getBounds().reduced (1);
        return row.getClippedImage (inner.withWidth (inner.getHeight() * 5 / 4).reduced (3)).createCopy();
    }

    /** Chooses the entry as a click on it does; false when it is missing. */
    bool choose (const juce::String& text, const juce::String& folder = {})
    {
        auto* item = find (text, folder);

        if (item == nullptr || onChosen == nullptr)
            return false;

        close (item->itemID);
        return true;
    }

    /** Closes the menu as a click elsewhere does. */
    void dismiss() { close (0); }

private:
    static const juce::PopupMenu::Item* entryOf (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text)
                return &it.getItem();

        return nullptr;
    }

    void close (int result)
    {
        auto chosen = std::move (onChosen);
        onChosen = nullptr;
        shown.reset();

        if (chosen != nullptr)
            chosen (result);
    }

    std::unique_ptr<juce::PopupMenu> shown;
    std::function<void (int)> onChosen;
};

/** The preset bar of the whole state, in the window's top toolbar. */
PresetListGUI* statePresetBar (AssembledEditor& app)
{
    auto* toolbar = app.getEditor().getToolbar();
    return toolbar != nullptr ? toolbar->getPresetBar() : nullptr;
}

void setGainDb (EQSceneBand& band, double db)
{
    band.gain.setValue (nullptr, {}, true, db / band.getMaxGain());
}

LFOList& lfosOf (AssembledEditor& app)
{
    auto& product = dynamic_cast<ModulatableMultiFxProduct&> (*app.getFrame().getProduct());
    return dynamic_cast<ClassicModulationSources&> (*product.getModulation()).getLFOs();
}
} // namespace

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

namespace
{
int brightPixels (const juce::Image& image)
{
    return uitest::countPixels (image, [] (juce::Colour c) { return c.getBrightness() > 0.6f; });
}

bool samePictures (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace

// The preset bar's browser shows its two folders with their icons, and marks the
// current preset's file one way while the state is as loaded and another once it was
// changed; the other files carry no mark.
TEST (SettingsAndFilesJourney, ThePresetBrowserMarksTheCurrentFileAsTheStateStands)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    ScopedFileChoosers choosers;
    ShownBrowserMenu menu;
    auto* band = addBandInTheMiddle (app);
    ASSERT_NE (band, nullptr);
    auto* bar = statePresetBar (app);
    ASSERT_NE (bar, nullptr);
    auto& list = *bar->getPresetList();

    choosers.toSave = list.getUserFolder().getChildFile ("Mine.xml");
    app.getWindow().grabKeyboardFocus();
    app.pressKey (juce::KeyPress ('s', ctrl, 0));
    ASSERT_TRUE (choosers.toSave.existsAsFile());

    // Another file in the folder, and one among the factory's.
    {
        auto other = juce::parseXML (choosers.toSave);
        ASSERT_NE (other, nullptr);
        other->setAttribute ("presetName", "Other");
        ASSERT_TRUE (other->writeTo (list.getUserFolder().getChildFile ("Other.xml")));
        other->setAttribute ("presetName", "Shipped");
        ASSERT_TRUE (list.getFactoryFolder().createDirectory());
        ASSERT_TRUE (other->writeTo (list.getFactoryFolder().getChildFile ("Shipped.xml")));
    }

    struct Marks
    {
        juce::Image factory, user, current, other;
    };

    const auto openBrowser = [&]
    {
        app.click (bar->getBrowserButton());
        EXPECT_TRUE (app.pumpUntil ([&] { return menu.isOpen(); })) << "the preset bar's browser button opened no menu";
    };

    const auto browse = [&]
    {
        Marks marks;
        openBrowser();
        marks.factory = menu.iconOf ("factory");
        marks.user = menu.iconOf ("user");
        EXPECT_NE (menu.find ("user"), nullptr) << "the preset browser shows no user folder: " << menu.describe();
        EXPECT_NE (menu.find ("Mine", "user"), nullptr) << "the user folder does not offer the saved preset: " << menu.describe ("user");
        marks.current = menu.iconOf ("Mine", "user");
        marks.other = menu.iconOf ("Other", "user");
        menu.dismiss();
        return marks;
    };

    const auto asSaved = browse();
    EXPECT_GT (brightPixels (asSaved.factory), 10) << "the factory folder's icon";
    EXPECT_GT (brightPixels (asSaved.user), 10) << "the user folder's icon";
    EXPECT_FALSE (samePictures (asSaved.factory, asSaved.user));
    ASSERT_TRUE (asSaved.current.isValid());
    EXPECT_GT (brightPixels (asSaved.current), 10) << "the current file is marked";
    ASSERT_TRUE (asSaved.other.isValid());
    EXPECT_EQ (brightPixels (asSaved.other), 0) << "another file is not";

    // A change in the window: the mark says the state no longer is the file's.
    band->gain.setValue (&app.getHistory(), "gain", true, 0.5);
    EXPECT_TRUE (app.pumpUntil ([&] { return bar->getBrowserButton().getAlpha() < 1.0f; }))
        << "the preset bar's name stayed bright: the bar never took the state as changed";
    const auto changed = browse();
    ASSERT_TRUE (changed.current.isValid());
    EXPECT_GT (brightPixels (changed.current), 10) << "still marked";
    EXPECT_FALSE (samePictures (changed.current, asSaved.current)) << "marked as changed";

    // Undone: the file's mark again, the bar's name as bright as the file's.
    app.getHistory().undo();
    EXPECT_TRUE (app.pumpUntil ([&] { return bar->getBrowserButton().getAlpha() == 1.0f; }))
        << "the preset bar's name stayed dimmed: the bar never took the state as the file's";
    EXPECT_TRUE (samePictures (browse().current, asSaved.current));
    EXPECT_EQ (bar->getBrowserButton().getAlpha(), 1.0f);

    // Redone: changed again, the name dimmed.
    app.getHistory().redo();
    EXPECT_TRUE (app.pumpUntil ([&] { return bar->getBrowserButton().getAlpha() < 1.0f; }))
        << "the preset bar's name stayed bright: the bar never took the state as changed";
    EXPECT_TRUE (samePictures (browse().current, changed.current));
    EXPECT_LT (bar->getBrowserButton().getAlpha(), 1.0f);

    // Another file opened from the browser is the state's file, until the next edit.
    openBrowser();
    ASSERT_TRUE (menu.choose ("Other", "user")) << "the user folder does not offer the other preset: " << menu.describe ("user");
    EXPECT_TRUE (app.pumpUntil ([&] { return bar->getBrowserButton().getButtonText() == "Other"; }))
        << "the preset bar names " << bar->getBrowserButton().getButtonText() << ", not the file opened";
    EXPECT_TRUE (app.pumpUntil ([&] { return bar->getBrowserButton().getAlpha() == 1.0f; }))
        << "the preset bar's name stayed dimmed after the open: the bar never took the state as the file's";
    const auto opened = browse();
    EXPECT_TRUE (samePictures (opened.other, asSaved.current)) << "the opened file is marked as the state's";
    EXPECT_EQ (brightPixels (opened.current), 0) << "the saved one is not";
    EXPECT_EQ (bar->getBrowserButton().getAlpha(), 1.0f);
    EXPECT_EQ (app.getUndoNames().strings.getLast(), "change preset");

    band = app.getBands().getFirst();
    ASSERT_NE (band, nullptr);
    band->gain.setValue (&app.getHistory(), "gain", true, 0.25);
    EXPECT_TRUE (app.pumpUntil ([&] { return bar->getBrowserButton().getAlpha() < 1.0f; }))
        << "the preset bar's name stayed bright: the bar never took the state as changed";
    EXPECT_TRUE (samePictures (browse().other, changed.current)) << "changed after the open";
    app.getHistory().undo();
    EXPECT_TRUE (app.pumpUntil ([&] { return bar->getBrowserButton().getAlpha() == 1.0f; }))
        << "the preset bar's name stayed dimmed: the bar never took the state as the file's";
    EXPECT_TRUE (samePictures (browse().other, asSaved.current)) << "undone to the open";
}

namespace
{
/** Whether a click at the middle of the component would reach it: nothing of the
    window lies over it there. */
bool isOnTop (AssembledEditor& app, juce::Component& c)
{
    auto& editor = app.getEditor();
    auto* hit = editor.getComponentAt (editor.getLocalPoint (&c, c.getLocalBounds().getCentre()));
    return hit == &c || c.isParentOf (hit);
}

/** Chooses an entry of the skin chooser in the open settings panel, leaving the panel
    as the choice leaves it. */
void chooseInPanel (AssembledEditor& app, const juce::String& entry)
{
    auto* chooser = settingsRow (app, "skins");
    ASSERT_NE (chooser, nullptr);
    app.click (chooser->getSlider());
    ASSERT_TRUE (app.chooseMenuItem (entry)) << entry;
    app.dispatchWaiting(); // the skin's change, posted by the choice
}

/** Each band's frequency setting as the window names and explains it. */
juce::StringArray frequencyTexts (AssembledEditor& app)
{
    juce::StringArray texts;

    for (auto* band : app.getBands())
        texts.add (band->frequency.getHostName() + " / " + band->frequency.getHelpText());

    return texts;
}
} // namespace

// The demo skin is chosen in the settings panel over an equaliser of three bands and
// the standard editor chosen back: the skin's band dial moves the first band of the
// list and gives no band's settings its words for good, the panel stays over what the
// window shows, the gear opens it at its first click after each switch, and the band
// list comes back without anything of the panel left on it.
TEST (SettingsAndFilesJourney, SwitchingBetweenASkinAndTheStandardEditorLeavesNothingBehind)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    ASSERT_TRUE (DemoSkin::writeTo (productOf (app).getDataFolder().getChildFile ("skins").getChildFile ("demo")));

    for (const float x : { 0.3f, 0.5f, 0.7f })
        ASSERT_NE (addBandInTheMiddle (app, x), nullptr);

    auto& bandList = app.getScene().getBandList();
    ASSERT_EQ (bandList.size(), 3);
    auto* first = dynamic_cast<EQSceneBand*> (bandList.getItem (0));
    ASSERT_NE (first, nullptr);

    auto* toggle = dynamic_cast<EQToolbar*> (app.getEditor().getToolbar());
    ASSERT_NE (toggle, nullptr);
    app.click (toggle->getBandListToggle());
    ASSERT_TRUE (app.pumpUntil ([&] { auto* l = app.findById ("BandList"); return l != nullptr && l->isShowing(); }));
    const auto texts = frequencyTexts (app);

    // The skin, chosen in the panel: the panel stays over it.
    ASSERT_NE (openSettings (app), nullptr);
    chooseInPanel (app, "demo");
    ASSERT_TRUE (app.pumpUntil ([&] { auto* v = app.find<SkinGUI>(); return v != nullptr && v->isShowing(); }, 5000));
    auto* panel = app.findById ("AdvancedSettings");
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (! panel->isShowing() || isOnTop (app, *panel)) << "an open panel is not hidden behind the skin";

    // The gear: closes what is open, then opens at its next click.
    if (panel->isShowing())
        app.click (*app.findById ("GlobalSettings"));

    ASSERT_TRUE (app.pumpUntil ([&] { auto* p = app.findById ("AdvancedSettings"); return p == nullptr || ! p->isShowing(); }));
    panel = openSettings (app);
    ASSERT_NE (panel, nullptr) << "the first click of the gear after the switch opens the panel";
    EXPECT_TRUE (isOnTop (app, *panel));
    app.click (*app.findById ("GlobalSettings"));

    // The dial moves the first band of the list, not the one made last. Ready for the
    // drag is what a user's drag reaches: the dial shown, and nothing over its centre
    // (the closed panel's backdrop, still fading, included).
    VexoSkinCompParameterSlider* dial = nullptr;
    ASSERT_TRUE (app.pumpUntil ([&] {
        dial = app.find<VexoSkinCompParameterSlider> (nullptr, [] (VexoSkinCompParameterSlider& s) {
            return s.isShowing() && dynamic_cast<BiquadFrequencyParameter*> (s.getMainParameter()) != nullptr;
        });
        return dial != nullptr && isOnTop (app, *dial);
    }, 5000)) << (dial == nullptr ? "the skin shows no band frequency dial"
                                  : "the skin's band frequency dial stays covered after the panel closed: a drag on it would not reach it");
    EXPECT_EQ (dial->getMainParameter(), &first->frequency);

    juce::Array<double> before;

    for (auto* band : app.getBands())
        before.add (band->frequency.getValue());

    const auto centre = dial->getLocalBounds().toFloat().getCentre();
    app.drag (*dial, centre, centre.translated (0.0f, -40.0f));

    for (int i = 0; i < app.getBands().size(); ++i)
    {
        auto* band = app.getBands()[i];
        EXPECT_EQ (band->frequency.getValue() != before[i], band == first)
            << (band == first ? "dragging the skin's dial left the first band's frequency where it was"
                              : "dragging the skin's dial moved band " + std::to_string (i) + ", not the first");
    }

    // Only the bound setting takes the skin's words, while the skin is chosen.
    auto named = frequencyTexts (app);
    EXPECT_EQ (first->frequency.getHostName(), "band frequency");
    int renamed = 0;

    for (int i = 0; i < named.size(); ++i)
        renamed += named[i] != texts[i] ? 1 : 0;

    EXPECT_EQ (renamed, 1) << named.joinIntoString (", ");

    // Back to the standard editor, chosen in the panel.
    ASSERT_NE (openSettings (app), nullptr);
    chooseInPanel (app, MultiFxProduct::standardEditorChoice);
    ASSERT_TRUE (app.pumpUntil ([&] { return app.find<SkinGUI>() == nullptr && app.find<EQAddAreaPane>() != nullptr; }, 5000));
    panel = app.findById ("AdvancedSettings");
    EXPECT_TRUE (panel == nullptr || ! panel->isShowing() || isOnTop (app, *panel)) << "an open panel is not hidden behind the editor";

    if (panel != nullptr && panel->isShowing())
        app.click (*app.findById ("GlobalSettings"));

    ASSERT_TRUE (app.pumpUntil ([&] { auto* p = app.findById ("AdvancedSettings"); return p == nullptr || ! p->isShowing(); }));
    auto* slots = LayoutSlotProvider::findFor (&app.getEditor());
    ASSERT_NE (slots, nullptr);
    ASSERT_TRUE (app.pumpUntil ([&] { return ! slots->getBackdrop().isVisible(); }))
        << "the closed panel's backdrop stays over the window";

    EXPECT_EQ (frequencyTexts (app), texts) << "the band's own words are back";

    // The band list as the window shows it is the band list as it paints itself now,
    // once what the switch set going has ended: its fades (run by the desktop's animator
    // on its timer), and the moment each renamed setting shows its value instead of its
    // name (a view's own timer ends it).
    auto* list = app.findById ("BandList");
    ASSERT_NE (list, nullptr);
    ASSERT_TRUE (list->isShowing());
    const auto stillChanging = [&] {
        juce::StringArray views;

        if (juce::Desktop::getInstance().getAnimator().isAnimating())
            views.add ("a fade");

        app.visit (list, [&] (juce::Component& c) {
            if (auto* timer = dynamic_cast<juce::Timer*> (&c); timer != nullptr && timer->isTimerRunning())
                views.add (c.getName().isNotEmpty() ? c.getName() : juce::String (typeid (c).name()));
        });
        return views;
    };
    ASSERT_TRUE (app.pumpUntil ([&] { return stillChanging().isEmpty(); }, 5000))
        << "the band list never settled after the switch: " << stillChanging().joinIntoString (", ") << " kept changing";
    EXPECT_TRUE (isOnTop (app, *list));
    const auto area = app.areaOf (*list);
    const auto picture = [&] { return app.render().getClippedImage (area).createCopy(); };

    // The picture the window keeps once it stays the same while the loop runs on across
    // a few frames: the views' own updates at the window's next frame (a row following
    // its band) have run. Pixels left over from something else would stay as well.
    juce::Image shown;
    ASSERT_TRUE (app.pumpUntil ([&] {
        const auto earlier = picture();
        app.pumpWhileTimerTicks (5);
        shown = picture();
        return samePictures (earlier, shown);
    }, 5000)) << "the band list's picture kept changing after the switch";

    app.getEditor().repaint();
    const auto repainted = picture();
    EXPECT_TRUE (samePictures (shown, repainted)) << "pixels of something else were left on the band list";

    // And the gear opens the panel at its first click.
    panel = openSettings (app);
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (isOnTop (app, *panel));
}

//==============================================================================
namespace
{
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
    EXPECT_TRUE (app.pumpUntil ([&] { auto* v = app.find<SkinGUI>(); return v != nullptr && v->isShowing(); }, 5000))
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
    ASSERT_TRUE (app.pumpUntil ([&] { return rows() == 1; }, 5000))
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
