/*
 * Runs the preset bar against real preset files and a live state that is a single number. That
 * state is both the source of new presets and the listener that applies chosen ones, so saving,
 * loading and recalling all show up in its gain. The bar sits in a host whose history collects the
 * undo steps. Several updates reach the bar through messages, so tests call deliver() between a
 * change and the check of what the bar shows. Each fixture works in its own temporary folder, to
 * which the product's static folder settings point until it is destroyed.
 */
#include "UITestSupport.h"

#include "core/UserMessage.h"
#include "params/BigShotTreeItemDragAndDropComponent.h"
#include "plugin/Product.h"
#include "plugin/Translate.h"
#include "ui/presets/PresetListGUI.h"

namespace preset_list_gui_test
{

using namespace uitest;

namespace
{
/** A live state of one number: the presets' source and the listener applying them. */
struct GainState : public PresetSource, public PresetListListener
{
    Preset* createPreset (PresetListBase*, int) override
    {
        auto* p = new Preset ("Orbalinde", 1.0);
        // Stores the gain of this moment; presetChanged reads the same attribute back.
        p->setAttribute ("gain", gain);
        return p;
    }

    void presetChanged (PresetListBase*, const juce::XmlElement* preset, VexoHistory* history, int) override
    {
        const double old = gain;
        // The present gain serves as the default, so a preset without the attribute changes
        // nothing.
        gain = preset->getDoubleAttribute ("gain", gain);
        // Kept so that a test can see whether the change came with a history to record into or
        // with null.
        lastHistory = history;
        juce::ignoreUnused (old);
    }

    double gain = 0.0;
    VexoHistory* lastHistory = nullptr;
};

struct BarFixture : LookFixture
{
    BarFixture()
    {
        // Sends the product's common and user folders into the temporary root, so presets are
        // looked up there and not in a real installation.
        Product::setSystemFolders (root.getChildFile ("common"), root.getChildFile ("user"));
        UserMessage::setHandler ([this] (const juce::String& title, const juce::String&) { warnings.add (title); });
        // Set before the bar is built: a bar whose list has no preset source shows neither the
        // save nor the snapshot button.
        list.setPresetSource (&state);
        list.addListener (&state);
        bar = std::make_unique<PresetListGUI> (&list);
        host.addAndMakeVisible (*bar);
        bar->setBounds (0, 0, 400, 24);
    }

    ~BarFixture() override
    {
        // The bar goes while the list and the host it uses still exist. The message handler
        // captures this fixture and must be removed before it is gone; the folder is deleted last.
        bar.reset();
        UserMessage::setHandler (nullptr);
        Product::setSystemFolders ({}, {});
        root.deleteRecursively();
    }

    juce::File writePreset (const juce::String& path, double gain)
    {
        auto file = root.getChildFile (path);
        file.getParentDirectory().createDirectory();
        // The type has to match the list's "Orbalinde" for the bar to take the file, and the
        // preset is named after the file without its extension.
        file.replaceWithText ("<preset type=\"Orbalinde\" version=\"1\" gain=\"" + juce::String (gain) + "\" presetName=\""
                              + file.getFileNameWithoutExtension() + "\"/>");
        return file;
    }

    // Runs queued messages, so that the bar has caught up with changes to the list or the history.
    void deliver() { runMessages (30); }

    juce::StringArray stripTexts()
    {
        // One entry per button, as its text, "@" and its x position; "2@24" is the button labelled
        // 2 at x = 24. A snapshot without a button is left out, so a missing button shows as a
        // shorter list.
        juce::StringArray texts;
        auto& strip = bar->getSnapshotStrip();

        for (int i = 0; i < list.getNumSnapshots(); ++i)
            if (auto* b = strip.getButton (i))
                texts.add (b->getButtonText() + "@" + juce::String (b->getX()));

        return texts;
    }

    // The random part of the name keeps fixtures that run at the same time out of each other's
    // files.
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orbalinde-presetbar-" + juce::Uuid().toString());
    juce::StringArray warnings;
    EditHost host;
    GainState state;
    PresetList<Preset> list { "Orbalinde", "Orbalinde/presets" };
    std::unique_ptr<PresetListGUI> bar;
};
} // namespace

TEST_F (BarFixture, LaysOutItsButtonsAndHidesTheStripBelow221Pixels)
{
    EXPECT_EQ (bar->getComponentID(), "PresetListGUI");
    EXPECT_EQ (bar->getSnapshotButton().getComponentID(), "SnapShotButton");
    EXPECT_EQ (bar->getBrowserButton().getComponentID(), "PresetBrowser");

    for (int i = 0; i < 3; ++i)
        list.takeSnapshot();
    deliver();

    const int h = 24, s = bar->getSnapshotStrip().getWidth();
    // The strip is as wide as its snapshots need, one square of the bar's height each: 3 * 24 =
    // 72.
    EXPECT_EQ (s, 3 * h);

    struct Case { int width; int strip; };
    for (auto c : { Case { 221, s }, Case { 220, 0 }, Case { 400, s } })
    {
        SCOPED_TRACE (c.width);
        bar->setSize (c.width, h);
        // The browser button takes what five square buttons and the strip leave. At 221 px that is
        // 221 - 72 - 120 = 29. At 220 px the strip is hidden and the browser grows to 100. The
        // last case, 400 px, also shows that a hidden strip comes back.
        const int browser = c.width - c.strip - 5 * h;
        EXPECT_EQ (bar->getLoadButton().getBounds(), juce::Rectangle<int> (0, 0, h, h));
        EXPECT_EQ (bar->getPreviousButton().getX(), h);
        EXPECT_EQ (bar->getBrowserButton().getBounds(), juce::Rectangle<int> (2 * h, 0, browser, h));
        EXPECT_EQ (bar->getNextButton().getX(), 2 * h + browser);
        EXPECT_EQ (bar->getSaveButton().getX(), 3 * h + browser);
        EXPECT_EQ (bar->getSnapshotStrip().isVisible(), c.strip > 0);
        EXPECT_EQ (bar->getSnapshotButton().getX(), 4 * h + browser + c.strip);
    }

    // Without a preset source: load, previous, browser and next only.
    PresetList<Preset> plain ("Orbalinde", "Orbalinde/presets");
    PresetListGUI plainBar (&plain);
    plainBar.setSize (300, h);
    EXPECT_FALSE (plainBar.getSaveButton().isVisible());
    EXPECT_FALSE (plainBar.getSnapshotButton().isVisible());
    // Only three squares remain beside it: 300 - 72 = 228.
    EXPECT_EQ (plainBar.getBrowserButton().getWidth(), 300 - 3 * h);
}

TEST_F (BarFixture, DimsTheNameWhileTheStateDiffersFromThePresetFile)
{
    auto first = writePreset ("user/Vexo/Orbalinde/presets/a.xml", 1.0);
    writePreset ("user/Vexo/Orbalinde/presets/b.xml", 2.0);
    bar->loadPresetFile (first);
    deliver();

    EXPECT_EQ (host.undoSteps(), juce::StringArray ("change preset"));
    EXPECT_DOUBLE_EQ (state.gain, 1.0);
    EXPECT_EQ (bar->getBrowserButton().getAlpha(), 1.0f);

    // An edit is an undo step of the history: the bar asks again, with nobody telling
    // the list that its answer is stale. Undo brings the unmodified look back.
    struct SetGain : juce::UndoableAction
    {
        SetGain (GainState& s, double g) : state (s), gain (g) {}
        // Swapping leaves the old gain in the action, so running the same swap again is the undo:
        // 1.0 becomes 5.0 and then 1.0 again.
        bool perform() override { std::swap (state.gain, gain); return true; }
        bool undo() override { return perform(); }
        GainState& state;
        double gain;
    };

    // A transaction of its own keeps the edit apart from "change preset", so the undo below takes
    // back the gain and not the loaded preset.
    host.history.beginNewTransaction ("gain");
    host.history.perform (new SetGain (state, 5.0));
    deliver();
    // JUCE stores a component's alpha as one byte, so 0.5 comes back only approximately, while 1.0
    // is exact.
    EXPECT_NEAR (bar->getBrowserButton().getAlpha(), 0.5f, 0.01f);

    host.history.undo();
    deliver();
    EXPECT_EQ (bar->getBrowserButton().getAlpha(), 1.0f);
    EXPECT_DOUBLE_EQ (state.gain, 1.0);

    // Neighbours: one of the two ends is inactive and ignores clicks.
    const bool atFirst = ! list.hasPrevious();
    auto& inactive = atFirst ? bar->getPreviousButton() : bar->getNextButton();
    EXPECT_NEAR (inactive.getAlpha(), 0.3f, 0.01f);
    const double before = state.gain;
    // JUCE delivers a triggered click through a message, so the check has to wait for deliver().
    inactive.triggerClick();
    deliver();
    EXPECT_DOUBLE_EQ (state.gain, before);
}

TEST_F (BarFixture, SnapshotStripAppliesOnClickAndDeletesOnAltClick)
{
    // Each snapshot gets a different gain, so the value after a recall tells which one was
    // applied.
    for (double g : { 1.0, 2.0, 3.0 })
    {
        state.gain = g;
        list.takeSnapshot();
    }
    deliver();
    EXPECT_EQ (stripTexts(), juce::StringArray ({ "1@0", "2@24", "3@48" }));

    // The strip hears its buttons' clicks as their mouse listener.
    auto& strip = bar->getSnapshotStrip();
    const auto clickButton = [&] (int index, juce::ModifierKeys mods)
    {
        strip.mouseUp (mouseEvent (*strip.getButton (index), { 3, 3 }, mods));
    };

    clickButton (1, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    deliver();
    // The former third snapshot moves up: it is relabelled 2 and now stands at x = 24. Buttons are
    // numbered by position, not by when they were taken.
    EXPECT_EQ (stripTexts(), juce::StringArray ({ "1@0", "2@24" }));
    EXPECT_TRUE (host.undoSteps().isEmpty());

    clickButton (1, juce::ModifierKeys::rightButtonModifier); // any button applies
    EXPECT_DOUBLE_EQ (state.gain, 3.0) << "the former third";
    EXPECT_EQ (state.lastHistory, nullptr) << "applied directly: the recall is the undo step";
    ASSERT_EQ (host.undoSteps().size(), 1);
    host.history.undo();
    EXPECT_DOUBLE_EQ (state.gain, 3.0) << "the state before the recall (the last snapshot's gain)";

    // The menu: newest first, then "clear", which empties the strip.
    juce::PopupMenu menu;
    bar->buildSnapshotMenu (menu, false);
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (it.getItem().text + "#" + juce::String (it.getItem().itemID));
    // The text up to the first full stop is the snapshot's number; what follows it is left
    // unchecked.
    EXPECT_EQ (items[0].upToFirstOccurrenceOf (".", false, false), "2");
    EXPECT_TRUE (items[0].endsWith ("#2"));
    EXPECT_TRUE (items[1].endsWith ("#1"));
    EXPECT_EQ (items[items.size() - 1], "clear#10000");

    // With true as the second argument the chosen snapshot is deleted rather than applied, so one
    // of the two remains. Ids count from 1, like the labels.
    bar->applySnapshotMenuResult (1, true);
    deliver();
    EXPECT_EQ (list.getNumSnapshots(), 1);
    bar->applySnapshotMenuResult (PresetListGUI::clearSnapshotsId, false);
    deliver();
    EXPECT_EQ (stripTexts(), juce::StringArray());
}

TEST_F (BarFixture, ADroppedPresetFileLoadsAsOneStepAndUnreadableOnesLoadNothing)
{
    // Lies outside the preset folders: a dropped file is loaded from wherever it is.
    auto file = writePreset ("elsewhere/dropped.xml", 7.0);
    auto* drag = BigShotTreeItemDragAndDropComponent::getClearedInstance();
    drag->addFile (file.getFullPathName());

    EXPECT_TRUE (bar->isInterestedInDraggedObjects (drag));
    bar->itemsDropped (5, 5, drag);
    EXPECT_DOUBLE_EQ (state.gain, 7.0);
    // A drop names its step "load preset", while a load through loadPresetFile is recorded as
    // "change preset".
    EXPECT_EQ (host.undoSteps(), juce::StringArray ("load preset"));

    // A dragged token of this kind that names no readable file changes nothing.
    drag = BigShotTreeItemDragAndDropComponent::getClearedInstance();
    // The third argument gives the token its kind, and that alone makes the bar interested.
    // Whether the file exists matters only at the drop, which then leaves the gain at 7.0.
    SimpleTaggedItem token (root.getChildFile ("missing.xml").getFullPathName(), "missing", "Orbalinde");
    drag->addDraggedObject (&token);
    EXPECT_TRUE (bar->isInterestedInDraggedObjects (drag));
    bar->itemsDropped (5, 5, drag);
    EXPECT_DOUBLE_EQ (state.gain, 7.0);

    // Other kinds are not taken.
    drag = BigShotTreeItemDragAndDropComponent::getClearedInstance();
    auto other = root.getChildFile ("other.xml");
    // The extension is the same as a preset's, so it is the type inside the file that makes the
    // bar refuse it.
    other.replaceWithText ("<preset type=\"mixpreset\" gain=\"1\"/>");
    drag->addFile (other.getFullPathName());
    EXPECT_FALSE (bar->isInterestedInDraggedObjects (drag));
    // The drag object is shared, so it is left empty for whatever uses it next.
    BigShotTreeItemDragAndDropComponent::getClearedInstance();
}

// "Save current state..." of the stand-alone application names its file as the user
// typed it, without ".xml": the preset bar's "open preset" lists such files beside the
// presets, and one chosen loads its preset.
TEST_F (BarFixture, OpenPresetListsTheStatesTheStandAloneApplicationSavesAndLoadsThem)
{
    // The gain is 5.0 when the state is saved. Another preset then sets it to 1.0, so a return to
    // 5.0 can only come from the saved file.
    bar->loadPresetFile (writePreset ("user/Orbalinde/presets/bright.xml", 5.0));
    ASSERT_DOUBLE_EQ (state.gain, 5.0);

    // What the stand-alone application writes: the processor's state block.
    juce::XmlElement document ("Orbalinde");
    list.addToXml (document, 0);
    juce::MemoryBlock block;
    // Puts a binary header before the XML text, so the saved file cannot be read as a plain XML
    // preset.
    juce::AudioProcessor::copyXmlToBinary (document, block);
    const auto saved = root.getChildFile ("user/Orbalinde/presets/my session");
    ASSERT_TRUE (saved.replaceWithData (block.getData(), block.getSize()));

    bar->loadPresetFile (writePreset ("user/Orbalinde/presets/dark.xml", 1.0));
    ASSERT_DOUBLE_EQ (state.gain, 1.0);

    // The filter matches file names against the patterns and does not read the files, so a name
    // without an extension must fit them as well.
    const juce::WildcardFileFilter offered (PresetListGUI::openFilePatterns, "*", "open preset");

    for (const auto& name : { "bright.xml", "my session" })
        EXPECT_TRUE (offered.isFileSuitable (saved.getSiblingFile (name)))
            << "\"open preset\" does not list \"" << name << "\"";

    bar->loadPresetFile (saved);
    EXPECT_DOUBLE_EQ (state.gain, 5.0) << "the state the stand-alone application saved did not load";
    // A load that ended in a message to the user would leave its title here.
    EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString (", ").toStdString();
}

// Without a translation file (a new user's installation) the buttons' tooltips are
// plain texts, never the table's placeholders.
TEST_F (BarFixture, TooltipsArePlainTextsWithoutATranslation)
{
    // The table is emptied before this bar is built, since the fixture's own bar was made earlier,
    // with whatever table was set then.
    Translate::getInstance()->setTable ({});
    PresetListGUI fresh (&list);

    for (const auto* id : { "SnapShotButton", "PresetLoad", "PresetSave", "PresetNext", "PresetPrev", "PresetBrowser" })
    {
        auto* button = dynamic_cast<juce::Button*> (fresh.findChildWithID (id));
        ASSERT_NE (button, nullptr) << id;
        EXPECT_TRUE (button->getTooltip().isNotEmpty()) << id;
        // These two characters mark a placeholder that was never replaced by a text.
        EXPECT_FALSE (button->getTooltip().containsAnyOf ("$!")) << id << ": " << button->getTooltip();
    }
}

} // namespace preset_list_gui_test
