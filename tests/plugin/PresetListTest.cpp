#include "core/UserMessage.h"
#include "core/VexoHistory.h"
#include "params/SimpleParameter.h"
#include "plugin/PresetChanges.h"
#include "plugin/PresetList.h"
#include "plugin/Product.h"

#include <gtest/gtest.h>

#include <functional>

namespace preset_list_test
{

namespace
{

/** A live state of one number: the source of presets and the listener applying them. */
struct State : public PresetSource, public PresetListListener
{
    Preset* createPreset (PresetListBase*, int) override
    {
        auto* p = new Preset ("Orbalinde", version);
        p->setAttribute ("gain", gain);
        return p;
    }

    void presetChanged (PresetListBase*, const juce::XmlElement* preset, VexoHistory*, int flags) override
    {
        gain = preset->getDoubleAttribute ("gain", gain);
        lastFlags = flags;
        ++applied;
    }

    double gain = 0.0, version = 2.2;
    int applied = 0, lastFlags = -1;
};

/** Temporary maker folders with factory and user presets of two kinds. */
struct Folders
{
    Folders()
    {
        root.deleteRecursively();
        Product::setSystemFolders (root.getChildFile ("common"), root.getChildFile ("user"),
                                   root.getChildFile ("program/Orbalinde"));
        UserMessage::setHandler ([this] (const juce::String& title, const juce::String&) { warnings.add (title); });
    }

    ~Folders()
    {
        Product::setSystemFolders ({}, {});
        UserMessage::setHandler (nullptr);
        root.deleteRecursively();
    }

    juce::File write (const juce::String& where, const juce::String& text)
    {
        auto file = root.getChildFile (where);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    static juce::String preset (const juce::String& name, double gain, const juce::String& type = "Orbalinde")
    {
        return "<preset type=\"" + type + "\" version=\"2.2\" gain=\"" + juce::String (gain) + "\" presetName=\"" + name + "\"/>";
    }

    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orbalinde-presetlist-" + juce::Uuid().toString()); // one per fixture: tests run in parallel
    juce::StringArray warnings;
};

struct Fixture
{
    Fixture()
    {
        list.setPresetSource (&state);
        list.addListener (&state);
    }

    Folders folders;
    State state;
    VexoHistory history;
    PresetList<Preset> list { "Orbalinde", "Orbalinde/presets" };
};

} // namespace

TEST (PresetList, FilesUserFirstWithInitAsImplicitLastFile)
{
    Fixture f;
    auto init = f.folders.write ("common/Vexo/Orbalinde/presets/init.xml", Folders::preset ("Init", 0.0));
    f.folders.write ("common/Vexo/Orbalinde/presets/Warm.xml", Folders::preset ("Warm", 1.0));
    f.folders.write ("user/Vexo/Orbalinde/presets/Mine.xml", Folders::preset ("Mine", 2.0));
    f.folders.write ("user/Vexo/Orbalinde/presets/deep/Deeper.xml", Folders::preset ("Deeper", 3.0));
    f.folders.write ("user/Vexo/Orbalinde/presets/Other.xml", Folders::preset ("Other", 4.0, "mixpreset"));
    f.folders.write ("user/Vexo/Orbalinde/presets/notes.txt", "not a preset");

    const auto files = f.list.getAllPresetFiles();
    ASSERT_EQ (files.size(), 4);
    const int lastUser = juce::jmax (files.indexOf (f.folders.root.getChildFile ("user/Vexo/Orbalinde/presets/Mine.xml").getFullPathName()),
                                     files.indexOf (f.folders.root.getChildFile ("user/Vexo/Orbalinde/presets/deep/Deeper.xml").getFullPathName()));
    EXPECT_EQ (lastUser, 1); // user files come first, sub-folders included
    EXPECT_TRUE (f.list.isPresetFileOfThisKind (init));

    EXPECT_EQ (f.list.getLastFile(), init);

    // Neighbours follow the file order from wherever the last file stands.
    const int initIndex = files.indexOf (init.getFullPathName());
    EXPECT_EQ (f.list.hasPrevious(), initIndex > 0);
    EXPECT_EQ (f.list.hasNext(), initIndex + 1 < files.size());

    f.history.beginNewTransaction ("first");
    ASSERT_NE (f.list.handleBrowseResult (1, juce::StringArray (files[0]), &f.history), nullptr);
    EXPECT_FALSE (f.list.hasPrevious());
    EXPECT_TRUE (f.list.hasNext());

    auto* next = f.list.loadNext (&f.history);
    ASSERT_NE (next, nullptr);
    EXPECT_EQ (f.list.getLastFile().getFullPathName(), files[1]);
    EXPECT_TRUE (f.list.hasPrevious());

    // A last file outside both folders disables both neighbours.
    juce::XmlElement stored ("presetlistbase");
    stored.setAttribute ("type", "Orbalinde");
    stored.setAttribute ("lastfile", f.folders.write ("elsewhere/x.xml", Folders::preset ("X", 9.0)).getFullPathName());
    f.list.fromXml (stored, 0, nullptr);
    EXPECT_EQ (f.list.getLastFile(), init); // refused, so the factory default stands
    f.folders.root.getChildFile ("common/Vexo/Orbalinde/presets/init.xml").deleteFile();
    f.list.fromXml (stored, 0, nullptr);
    EXPECT_FALSE (f.list.hasNext());
    EXPECT_FALSE (f.list.hasPrevious());
}

TEST (PresetList, SavingWritesTheFileOrReportsAndChangesNothing)
{
    Fixture f;
    f.state.gain = 3.5;

    auto* saved = f.list.saveNamed ("My Preset");
    ASSERT_NE (saved, nullptr);
    const auto file = f.list.getUserFolder().getChildFile ("My Preset.xml");
    ASSERT_TRUE (file.existsAsFile());
    auto xml = juce::XmlDocument::parse (file);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "My Preset");
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("gain"), 3.5);
    EXPECT_EQ (f.list.getDisplayName(), "My Preset");
    EXPECT_EQ (f.list.getLastFile(), file);

    for (auto* bad : { "../x", "a/b", "", "   " })
        EXPECT_EQ (f.list.saveNamed (bad), nullptr) << bad;
    EXPECT_EQ (f.folders.warnings.size(), 4);

    // The user folder cannot be made (a file is in the way): reported, nothing changes.
    PresetList<Preset> blocked { "Blocked", "blocked/presets" };
    blocked.setPresetSource (&f.state);
    f.folders.write ("user/Vexo/blocked", "a file where a folder should be");
    EXPECT_EQ (blocked.saveNamed ("x"), nullptr);
    EXPECT_EQ (blocked.getCurrentPreset(), nullptr);
    EXPECT_EQ (blocked.getLastFile(), juce::File());
    EXPECT_EQ (f.folders.warnings.size(), 5);
}

TEST (PresetList, SaveAsAndDraggingOutGoThroughTheRegisteredChooser)
{
    Fixture f;
    std::function<void (const juce::File&)> pending;
    juce::File startedAt;
    PresetListBase::setSaveFileChooser ([&] (const juce::File& start, std::function<void (const juce::File&)> onChosen)
    {
        startedAt = start;
        pending = std::move (onChosen);
    });

    // Answered later, as the native dialog does.
    f.state.gain = 2.0;
    Preset* saved = nullptr;
    bool answered = false;
    f.list.saveAs ([&] (Preset* p) { saved = p; answered = true; });
    EXPECT_EQ (startedAt, f.list.getUserFolder());
    ASSERT_TRUE (pending != nullptr);
    EXPECT_FALSE (answered);
    pending (f.list.getUserFolder().getChildFile ("Later"));
    ASSERT_TRUE (answered);
    ASSERT_NE (saved, nullptr);
    EXPECT_TRUE (f.list.getUserFolder().getChildFile ("Later.xml").existsAsFile());

    // The unmodified state drags its own file out without asking.
    pending = nullptr;
    std::unique_ptr<TaggedItemBase> token (f.list.createTaggedItem());
    ASSERT_NE (token, nullptr);
    EXPECT_EQ (pending, nullptr);
    EXPECT_TRUE (f.list.canHandleTaggedItem (token.get())); // named by the kind
    EXPECT_EQ (token->getTagValue(), f.list.getUserFolder().getChildFile ("Later.xml").getFullPathName());

    // A changed state is saved first; a chooser answering at once gives the token.
    PresetListBase::setSaveFileChooser ([&] (const juce::File&, std::function<void (const juce::File&)> onChosen)
    {
        onChosen (f.list.getUserFolder().getChildFile ("Now"));
    });
    f.state.gain = 5.0;
    f.list.invalidateModifiedState();
    token.reset (f.list.createTaggedItem());
    ASSERT_NE (token, nullptr);
    EXPECT_EQ (token->getTagValue(), f.list.getUserFolder().getChildFile ("Now.xml").getFullPathName());

    // Cancelled: nothing saved, no token. A list gone before the answer saves nothing.
    PresetListBase::setSaveFileChooser ([&] (const juce::File&, std::function<void (const juce::File&)> onChosen)
    {
        pending = std::move (onChosen);
    });
    f.state.gain = 6.0;
    f.list.invalidateModifiedState();
    EXPECT_EQ (f.list.createTaggedItem(), nullptr);
    pending (juce::File());

    {
        PresetList<Preset> shortLived { "Orbalinde", "Orbalinde/presets" };
        shortLived.setPresetSource (&f.state);
        shortLived.saveAs();
    }
    pending (f.list.getUserFolder().getChildFile ("Orphan"));
    EXPECT_FALSE (f.list.getUserFolder().getChildFile ("Orphan.xml").existsAsFile());

    PresetListBase::setSaveFileChooser (nullptr);
}

// The first save of a fresh user: the chooser, like the native one, offers the folder
// it is given only when that folder exists (else its nearest existing parent). The
// saved preset must land where the browser and previous/next look.
TEST (PresetList, TheFirstSaveCreatesTheUserFolderSoThePresetIsListed)
{
    Fixture f;
    ASSERT_FALSE (f.list.getUserFolder().exists());
    PresetListBase::setSaveFileChooser ([] (const juce::File& start, std::function<void (const juce::File&)> onChosen)
    {
        auto folder = start;

        while (! folder.isDirectory())
            folder = folder.getParentDirectory();

        onChosen (folder.getChildFile ("First"));
    });

    Preset* saved = nullptr;
    f.list.saveAs ([&] (Preset* p) { saved = p; });
    PresetListBase::setSaveFileChooser (nullptr);

    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getFile(), f.list.getUserFolder().getChildFile ("First.xml"));
    EXPECT_TRUE (f.list.getAllPresetFiles().contains (saved->getFile().getFullPathName())) << "in the browser";
}

TEST (PresetList, ModifiedStateIsCachedAndIgnoresVersion)
{
    Fixture f;
    f.state.gain = 1.0;
    ASSERT_NE (f.list.saveNamed ("A"), nullptr);

    EXPECT_TRUE (f.list.isCurrentPresetUnmodified());
    f.state.gain = 2.0;
    EXPECT_TRUE (f.list.isCurrentPresetUnmodified()); // cached
    f.list.invalidateModifiedState();
    EXPECT_FALSE (f.list.isCurrentPresetUnmodified());

    f.state.gain = 1.0;
    f.state.version = 3.0;
    f.list.invalidateModifiedState();
    EXPECT_TRUE (f.list.isCurrentPresetUnmodified());
}

TEST (PresetList, StateRoundTripAndRefusedFiles)
{
    Fixture f;
    auto warm = f.folders.write ("common/Vexo/Orbalinde/presets/Warm.xml", Folders::preset ("Warm", 1.0));
    f.list.setClock ([] { return juce::Time (2026, 11, 12, 15, 7, 9); });
    f.state.gain = 4.0;
    f.list.takeSnapshot();
    f.list.setClock (nullptr);
    ASSERT_EQ (f.list.getNumSnapshots(), 1);
    EXPECT_EQ (f.list.getSnapshot (0)->getStringAttribute ("time"), "3:07:09pm");

    ASSERT_NE (f.list.handleBrowseResult (1, juce::StringArray (warm.getFullPathName()), nullptr), nullptr);

    juce::XmlElement parent ("state");
    f.list.addToXml (parent, 0);
    auto* element = parent.getChildByName ("presetlistbase");
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getAttributeName (0), "type");
    EXPECT_EQ (element->getStringAttribute ("type"), "Orbalinde");
    EXPECT_EQ (element->getStringAttribute ("lastfile"), "Warm.xml");
    EXPECT_EQ (element->getStringAttribute ("lastfolder"), "factory");
    EXPECT_EQ (element->getChildElement (0)->getStringAttribute ("presetName"), "Warm");
    EXPECT_EQ (element->getChildByName ("snapshots")->getNumChildElements(), 1);

    State other;
    PresetList<Preset> restored { "Orbalinde", "Orbalinde/presets" };
    restored.addListener (&other);
    restored.loadFromParent (parent, 0, nullptr);
    EXPECT_EQ (restored.getLastFile(), warm);
    EXPECT_EQ (restored.getNumSnapshots(), 1);
    EXPECT_DOUBLE_EQ (other.gain, 1.0); // the state preset was applied
    EXPECT_EQ (other.lastFlags, 0);

    // A broken file and one of another kind are refused and change nothing.
    auto broken = f.folders.write ("common/Vexo/Orbalinde/presets/Broken.xml", "<<< not xml");
    auto foreign = f.folders.write ("common/Vexo/Orbalinde/presets/Foreign.xml", Folders::preset ("F", 7.0, "mixpreset"));
    // The user's last edit is in the history; refusing a file must not touch it.
    SimpleParameter edited ("edited", 0.0, 1.0, 0.0);
    f.history.beginNewTransaction ("edit");
    edited.setValue (&f.history, {}, true, 0.5);
    f.history.beginNewTransaction ("browse");

    const double before = f.state.gain;
    const int applied = f.state.applied;
    EXPECT_EQ (f.list.handleBrowseResult (1, juce::StringArray (broken.getFullPathName()), &f.history), nullptr);
    EXPECT_EQ (f.list.handleBrowseResult (1, juce::StringArray (foreign.getFullPathName()), &f.history), nullptr);
    EXPECT_DOUBLE_EQ (f.state.gain, before);
    EXPECT_EQ (f.state.applied, applied);
    EXPECT_DOUBLE_EQ (edited.getValue(), 0.5);
    EXPECT_TRUE (f.history.canUndo());
    EXPECT_FALSE (f.history.canRedo());
    EXPECT_EQ (f.list.getLastFile(), warm);
    EXPECT_EQ (f.folders.warnings.size(), 2);
}

TEST (PresetList, TheLastFileFollowsItsFolderToAnotherMachine)
{
    Fixture f;
    auto mine = f.folders.write ("user/Vexo/Orbalinde/presets/Mine/Soft.xml", Folders::preset ("Soft", 2.0));
    ASSERT_NE (f.list.handleBrowseResult (1, juce::StringArray (mine.getFullPathName()), nullptr), nullptr);

    juce::XmlElement saved ("state");
    f.list.addToXml (saved, 0);
    auto* element = saved.getChildByName ("presetlistbase");
    EXPECT_EQ (element->getStringAttribute ("lastfile"), "Mine/Soft.xml");
    EXPECT_EQ (element->getStringAttribute ("lastfolder"), "user");

    // The same project opened where the maker folders lie elsewhere.
    Folders elsewhere;
    auto theirs = elsewhere.write ("user/Vexo/Orbalinde/presets/Mine/Soft.xml", Folders::preset ("Soft", 2.0));

    struct Case { const char* description; juce::String lastfile, lastfolder; juce::File expected; };
    const Case cases[] = {
        { "relative, as saved", "Mine/Soft.xml", "user", theirs },
        { "an absolute path inside the folders (older states)", theirs.getFullPathName(), {}, theirs },
        { "an absolute path outside them", mine.getFullPathName(), {}, {} },
        { "a relative path that climbs out", "../../Soft.xml", "user", {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        juce::XmlElement state ("state");
        auto* list = state.createNewChildElement ("presetlistbase");
        list->setAttribute ("type", "Orbalinde");
        list->setAttribute ("lastfile", c.lastfile);
        if (c.lastfolder.isNotEmpty())
            list->setAttribute ("lastfolder", c.lastfolder);
        list->addChildElement (juce::parseXML (Folders::preset ("Soft", 2.0)).release());

        State other;
        PresetList<Preset> restored { "Orbalinde", "Orbalinde/presets" };
        restored.addListener (&other);
        restored.loadFromParent (state, 0, nullptr);
        EXPECT_EQ (restored.getLastFile(), c.expected);
    }
}

TEST (PresetList, SnapshotsAndUndoOfPresetChanges)
{
    Fixture f;
    f.state.gain = 1.0;
    f.list.takeSnapshot();
    f.state.gain = 2.0;

    f.list.applySnapshot (5, nullptr);
    EXPECT_DOUBLE_EQ (f.state.gain, 2.0);
    f.list.applySnapshot (0, nullptr);
    EXPECT_DOUBLE_EQ (f.state.gain, 1.0);
    EXPECT_EQ (f.state.lastFlags, 1);

    // A snapshot needs a real preset source, not the listener fallback.
    PresetList<Preset> fallback { "Orbalinde", "Orbalinde/presets" };
    fallback.addListener (&f.state);
    EXPECT_EQ (fallback.getPresetSource(), &f.state);
    fallback.takeSnapshot();
    EXPECT_EQ (fallback.getNumSnapshots(), 0);

    auto a = f.folders.write ("user/Vexo/Orbalinde/presets/A.xml", Folders::preset ("A", 5.0));
    auto b = f.folders.write ("user/Vexo/Orbalinde/presets/B.xml", Folders::preset ("B", 6.0));

    f.history.beginNewTransaction ("change preset");
    f.list.setCurrentPreset (new Preset (a), &f.history, 1);
    f.history.beginNewTransaction ("change preset");
    f.list.setCurrentPreset (new Preset (b), &f.history, 1);
    EXPECT_EQ (f.list.getDisplayName(), "B");

    f.history.undo();
    EXPECT_EQ (f.list.getDisplayName(), "A");
    f.history.redo();
    EXPECT_EQ (f.list.getDisplayName(), "B");

    // Loading a file as one undo step restores the whole list on undo.
    f.history.beginNewTransaction ("load");
    f.history.perform (new UndoablePresetChange (&f.list, a));
    EXPECT_EQ (f.list.getDisplayName(), "A");
    f.history.undo();
    EXPECT_EQ (f.list.getLastFile(), b);

    PresetList<Preset> empty { "Orbalinde", "none" };
    EXPECT_EQ (empty.getDisplayName(), "(select Orbalinde preset)");
}

namespace
{
/** "text: icon" for each entry of the menu and its sub-menus ("text" alone without
    an icon; a ticked entry "text: ticked"). */
juce::StringArray entriesOf (const juce::PopupMenu& menu)
{
    juce::StringArray entries;

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        auto& item = it.getItem();
        entries.add (item.text + (item.image != nullptr ? ": " + item.image->getName() : item.isTicked ? ": ticked" : ""));
    }

    return entries;
}
} // namespace

// The editor's "save" of older versions wrote the state one level down, inside an
// element named after the kind: such a file loads whole through every way a list opens
// files, named after the file.
TEST (PresetList, AnOlderSaveOfTheEditorLoadsWholeThroughEveryPath)
{
    Fixture f;
    auto older = f.folders.write ("user/Vexo/Orbalinde/presets/Session.xml",
                                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<Orbalinde><multifxproduct type=\"multifxproduct\" id=\"" + juce::Uuid().toString()
                                      + "\" gain=\"6\"/></Orbalinde>");
    auto other = f.folders.write ("user/Vexo/Orbalinde/presets/Other.xml", Folders::preset ("Other", 1.0));

    std::unique_ptr<Preset> loaded (f.list.loadPresetFile (older));
    ASSERT_NE (loaded, nullptr);
    EXPECT_DOUBLE_EQ (loaded->getDoubleAttribute ("gain"), 6.0);
    EXPECT_EQ (loaded->getStringAttribute ("type"), "Orbalinde");
    EXPECT_EQ (loaded->getName(), "Session");
    EXPECT_EQ (loaded->getFile(), older);

    // The browser lists it by its file's name and loads it.
    juce::PopupMenu menu;
    juce::StringArray files;
    f.list.createPresetMenu (menu, files, 1);
    EXPECT_TRUE (entriesOf (menu).contains ("Session"));
    f.state.gain = 0.0;
    ASSERT_NE (f.list.handleBrowseResult (files.indexOf (older.getFullPathName()) + 1, files, &f.history), nullptr);
    EXPECT_DOUBLE_EQ (f.state.gain, 6.0);
    EXPECT_EQ (f.list.getDisplayName(), "Session");
    EXPECT_TRUE (f.list.isCurrentPresetUnmodified());

    // The load button's step.
    f.list.handleBrowseResult (files.indexOf (other.getFullPathName()) + 1, files, &f.history);
    EXPECT_DOUBLE_EQ (f.state.gain, 1.0);
    f.history.beginNewTransaction ("change preset");
    f.history.perform (new UndoablePresetChange (&f.list, older));
    EXPECT_DOUBLE_EQ (f.state.gain, 6.0);
    EXPECT_TRUE (f.folders.warnings.isEmpty()) << f.folders.warnings.joinIntoString (", ");

    // A preset whose root holds attributes, or more than one element, is read as it is.
    auto own = f.folders.write ("user/Vexo/Orbalinde/presets/Own.xml",
                                "<Orbalinde gain=\"2\"><a/></Orbalinde>");
    std::unique_ptr<Preset> asItIs (f.list.loadPresetFile (own));
    EXPECT_TRUE (asItIs->hasTagName ("Orbalinde"));
    EXPECT_DOUBLE_EQ (asItIs->getDoubleAttribute ("gain"), 2.0);
}

namespace
{
/** The registered maker of menu icons for a test: each picture is named by its icon id. */
struct ScopedMenuIcons
{
    ScopedMenuIcons()
    {
        PresetListBase::setMenuIconMaker ([] (const juce::String& id) -> std::unique_ptr<juce::Drawable>
        {
            auto picture = std::make_unique<juce::DrawableRectangle>();
            picture->setName (id);
            return picture;
        });
    }

    ~ScopedMenuIcons() { PresetListBase::setMenuIconMaker (nullptr); }
};
} // namespace

TEST (PresetList, TheBrowserMenuMarksTheCurrentFileAsItStandsAndShowsItsFolders)
{
    Fixture f;
    f.folders.write ("common/Vexo/Orbalinde/presets/Warm.xml", Folders::preset ("Warm", 1.0));
    auto mine = f.folders.write ("user/Vexo/Orbalinde/presets/Mine.xml", Folders::preset ("Mine", 2.0));

    // Without the program's icons the current file is ticked.
    juce::PopupMenu plain;
    juce::StringArray files;
    f.list.handleBrowseResult (1, juce::StringArray (mine.getFullPathName()), nullptr);
    f.list.createPresetMenu (plain, files, 1);
    EXPECT_EQ (entriesOf (plain), juce::StringArray ({ "factory", "Warm", "user", "Mine: ticked" }));

    ScopedMenuIcons icons;
    const auto menuNow = [&f]
    {
        juce::PopupMenu menu;
        juce::StringArray paths;
        f.list.createPresetMenu (menu, paths, 1);
        return entriesOf (menu);
    };

    EXPECT_EQ (menuNow(), juce::StringArray ({ "factory: logo", "Warm", "user: user", "Mine: checked" }));

    // The live state moves away from the file, then back to it.
    f.state.gain = 5.0;
    f.list.invalidateModifiedState();
    EXPECT_EQ (menuNow(), juce::StringArray ({ "factory: logo", "Warm", "user: user", "Mine: semiChecked" }));
    f.state.gain = 2.0;
    f.list.invalidateModifiedState();
    EXPECT_EQ (menuNow()[3], "Mine: checked");

    // No current preset: nothing is marked.
    PresetList<Preset> fresh { "Orbalinde", "Orbalinde/presets" };
    fresh.setPresetSource (&f.state);
    juce::PopupMenu menu;
    fresh.createPresetMenu (menu, files, 1);
    EXPECT_EQ (entriesOf (menu), juce::StringArray ({ "factory: logo", "Warm", "user: user", "Mine" }));
}

// The menu lists a folder's sub-folders first, then its presets, each in the order of
// the names it shows (numbers as numbers, case ignored), whatever order the files were
// written or the file system keeps them in; the previous and next buttons step in it.
TEST (PresetList, TheMenuListsFoldersThenPresetsInTheOrderOfTheirNames)
{
    Fixture f;
    const juce::String folder = "common/Vexo/Orbalinde/presets/";

    for (const auto& [file, name] : { std::pair { "a.xml", "Wider top" }, std::pair { "b.xml", "band 10" },
                                      std::pair { "c.xml", "Alpha" }, std::pair { "d.xml", "Band 9" },
                                      std::pair { "zz/e.xml", "Zed" }, std::pair { "Deep/f.xml", "deeper" },
                                      std::pair { "e.xml", "Less mud" }, std::pair { "f.xml", "Flat" } })
        f.folders.write (folder + file, Folders::preset (name, 1.0));

    juce::PopupMenu menu;
    juce::StringArray files;
    f.list.createPresetMenu (menu, files, 1);
    juce::StringArray names;

    for (const auto& entry : entriesOf (menu))
        names.add (entry.upToFirstOccurrenceOf (":", false, false));

    EXPECT_EQ (names.joinIntoString ("|"), "factory|Deep|deeper|zz|Zed|Alpha|Band 9|band 10|Flat|Less mud|Wider top|user");

    // Stepping follows the menu.
    ASSERT_EQ (files.size(), 8);
    EXPECT_TRUE (files[0].endsWith ("Deep/f.xml")) << files[0];
    EXPECT_TRUE (files[2].endsWith ("/c.xml")) << files[2];
}

// The factory presets installed into the shared data folder (which takes root) are the
// "factory" ones; while it holds none, every user has the ones the program brings along
// in "Resources" beside its binary: beside the stand-alone application, or in the VST3
// bundle beside the folder of the plug-in's binary. Nothing of a user's home counts.
TEST (PresetList, TheFactoryPresetsAreTheSharedOnesElseTheOnesBesideTheProgram)
{
    struct Case
    {
        const char* program;
        const char* shipped;
    };

    for (const auto c : { Case { "program/Orbalinde", "program/Resources/Orbalinde/presets" },
                          Case { "program/Orbalinde.vst3/Contents/x86_64-linux/Orbalinde.so",
                                 "program/Orbalinde.vst3/Contents/Resources/Orbalinde/presets" } })
    {
        SCOPED_TRACE (c.program);
        Fixture f;
        Product::setSystemFolders (f.folders.root.getChildFile ("common"), f.folders.root.getChildFile ("user"),
                                   f.folders.root.getChildFile (c.program));
        const auto shared = f.folders.root.getChildFile ("common/Vexo/Orbalinde/presets");
        const auto shipped = f.folders.root.getChildFile (c.shipped);
        EXPECT_EQ (f.list.getFactoryFolder(), shared) << "nothing anywhere";

        // What an older build copied into the user's home is not the factory's.
        f.folders.write ("user/Vexo/factory presets/Orbalinde/presets/Old.xml", Folders::preset ("Old", 0.5));
        EXPECT_EQ (f.list.getFactoryFolder(), shared);

        f.folders.write (juce::String (c.shipped) + "/Low cut.xml", Folders::preset ("Low cut", 1.0));
        shared.createDirectory();
        EXPECT_EQ (f.list.getFactoryFolder(), shipped) << "an empty shared folder gives way";

        juce::StringArray files;
        juce::PopupMenu menu;
        f.list.createPresetMenu (menu, files, 1);
        EXPECT_EQ (files, juce::StringArray (shipped.getChildFile ("Low cut.xml").getFullPathName()));
        f.history.beginNewTransaction ("factory");
        ASSERT_NE (f.list.handleBrowseResult (1, files, &f.history), nullptr) << "the shipped preset loads";
        EXPECT_EQ (f.state.gain, 1.0);

        f.folders.write ("common/Vexo/Orbalinde/presets/sub/Warm.xml", Folders::preset ("Warm", 2.0));
        EXPECT_EQ (f.list.getFactoryFolder(), shared) << "installed presets win";
    }
}

// Forgetting the snapshots ("new") is one undo step: undo brings them back in order.
TEST (PresetList, ForgottenSnapshotsComeBackWithUndo)
{
    Fixture f;

    for (double gain : { 1.0, 2.0 })
    {
        f.state.gain = gain;
        f.list.takeSnapshot();
    }

    f.history.beginNewTransaction ("new");
    f.list.forgetSnapshots (&f.history);
    EXPECT_EQ (f.list.getNumSnapshots(), 0);

    f.history.undo();
    ASSERT_EQ (f.list.getNumSnapshots(), 2);
    EXPECT_DOUBLE_EQ (f.list.getSnapshot (1)->getDoubleAttribute ("gain"), 2.0);
    f.history.redo();
    EXPECT_EQ (f.list.getNumSnapshots(), 0);

    f.history.beginNewTransaction ("again");
    f.list.forgetSnapshots (&f.history);
    EXPECT_EQ (f.history.getUndoDescription(), "new") << "with nothing to forget, nothing is recorded";
}

namespace
{
/** A change of the state's number recorded in the history, as the program's edits are. */
struct SetGain : juce::UndoableAction
{
    SetGain (State& s, double g) : state (s), before (s.gain), after (g) {}

    bool perform() override { state.gain = after; return true; }
    bool undo() override { state.gain = before; return true; }
    int getSizeInUnits() override { return 10; }

    State& state;
    double before, after;
};

/** A step of another part of the state. */
struct SetOther : juce::UndoableAction
{
    explicit SetOther (int& t) : target (t) {}
    bool perform() override { ++target; return true; }
    bool undo() override { --target; return true; }
    int& target;
};

/** A state that counts how often it is written; whole, it holds everything the history
    records (as the product's whole state does), else it is one part of it. */
struct CountedState : State
{
    Preset* createPreset (PresetListBase* list, int flags) override
    {
        ++writes;
        return State::createPreset (list, flags);
    }

    bool holdsEverythingRecorded (const PresetListBase*) override { return whole; }

    int writes = 0;
    bool whole = true;
};

struct HistoryFixture
{
    HistoryFixture()
    {
        list.setPresetSource (&state);
        list.addListener (&state);
        list.followHistory (&history);
    }

    void edit (double gain)
    {
        history.beginNewTransaction ("gain");
        history.perform (new SetGain (state, gain));
    }

    /** The mark as the preset bar asks it after a change of the history. */
    bool unmodified()
    {
        list.invalidateModifiedState();
        return list.isCurrentPresetUnmodified();
    }

    Folders folders;
    CountedState state;
    VexoHistory history;
    PresetList<Preset> list { "Orbalinde", "Orbalinde/presets" };
    juce::File a = folders.write ("user/Vexo/Orbalinde/presets/A.xml", Folders::preset ("A", 1.0));
    juce::File b = folders.write ("user/Vexo/Orbalinde/presets/B.xml", Folders::preset ("B", 2.0));
};
} // namespace

// Following the history, the mark of a state that holds everything the history records
// is told by where the history stands: unmodified where the file was loaded or saved,
// modified anywhere else, without the state being written to tell it.
TEST (PresetList, TheHistoryTellsTheMarkOfTheWholeStateWithoutWritingIt)
{
    HistoryFixture f;
    ASSERT_NE (f.list.handleBrowseResult (1, juce::StringArray (f.a.getFullPathName()), &f.history), nullptr);
    f.state.writes = 0;

    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool unmodified;
    };

    const Step steps[] = {
        { "loaded", [] {}, true },
        { "edited", [&] { f.edit (3.0); }, false },
        { "undone to the loaded point", [&] { f.history.undo(); }, true },
        { "redone", [&] { f.history.redo(); }, false },
        { "undone past the load", [&] { f.history.undo(); f.history.undo(); }, false },
        { "the load redone", [&] { f.history.redo(); }, true },
        { "an edit back to the file's values is an edit", [&] { f.edit (1.0); }, false },
    };

    for (const auto& step : steps)
    {
        step.act();
        EXPECT_EQ (f.unmodified(), step.unmodified) << step.what;
    }

    EXPECT_EQ (f.state.writes, 0) << "the mark was told without writing the state";

    // Saved: the point of the save is unmodified, and only it.
    ASSERT_NE (f.list.saveNamed ("Saved"), nullptr);
    EXPECT_TRUE (f.unmodified());
    f.history.undo();
    EXPECT_FALSE (f.unmodified());
    f.history.redo();
    EXPECT_TRUE (f.unmodified());

    // Opened as the bar's "open preset" does: applied from inside its undo step.
    f.history.beginNewTransaction ("change preset");
    f.history.perform (new UndoablePresetChange (&f.list, f.b));
    EXPECT_DOUBLE_EQ (f.state.gain, 2.0);
    EXPECT_TRUE (f.unmodified()) << "opened";
    f.edit (4.0);
    EXPECT_FALSE (f.unmodified());
    f.history.undo();
    EXPECT_TRUE (f.unmodified());
    f.history.undo(); // the open undone: the saved file and its state are back
    EXPECT_EQ (f.list.getLastFile().getFileName(), "Saved.xml");
    EXPECT_TRUE (f.unmodified());
}

// A state that is one part of what the history records (an element's, an envelope's):
// the history tells it unmodified where it stood at the load, elsewhere the state is
// compared, so that edits of other parts leave it unmodified.
TEST (PresetList, APartOfTheStateIsComparedWhereTheHistoryHasMoved)
{
    HistoryFixture f;
    f.state.whole = false;
    ASSERT_NE (f.list.handleBrowseResult (1, juce::StringArray (f.a.getFullPathName()), &f.history), nullptr);

    int other = 0;

    f.history.beginNewTransaction ("other");
    f.history.perform (new SetOther (other));
    EXPECT_TRUE (f.unmodified()) << "another part changed";
    f.edit (3.0);
    EXPECT_FALSE (f.unmodified());
    f.history.undo();
    f.history.undo();
    const auto writes = f.state.writes;
    EXPECT_TRUE (f.unmodified());
    EXPECT_EQ (f.state.writes, writes) << "at the load's point nothing is compared";

    // Without a history the list compares, as it always did.
    f.list.followHistory (nullptr);
    f.state.gain = 5.0;
    EXPECT_FALSE (f.unmodified());
    f.state.gain = 1.0;
    EXPECT_TRUE (f.unmodified());
}

// A part of the state whose file was never applied (the factory "init.xml" a list starts
// on): once it was found to differ, the steps that follow, their undo and their redo
// tell the mark without writing the state again; a point where it was found equal
// still compares the steps after it, so that edits of other parts leave it unmodified.
TEST (PresetList, APartOfTheStateIsWrittenOnlyWhileTheHistoryCannotTellItsMark)
{
    HistoryFixture f;
    f.state.whole = false;
    f.state.gain = 1.0;
    const auto init = f.folders.write ("common/Vexo/Orbalinde/presets/init.xml", Folders::preset ("init", 1.0));
    ASSERT_EQ (f.list.getLastFile(), init) << "the factory file the list starts on, never applied";

    int other = 0;

    const auto editOther = [&]
    {
        f.history.beginNewTransaction ("other");
        f.history.perform (new SetOther (other));
    };

    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool unmodified;
        int writes; // the state written to tell the mark
    };

    const Step steps[] = {
        { "as the file", [] {}, true, 1 },
        { "another part edited", editOther, true, 1 },
        { "edited", [&] { f.edit (3.0); }, false, 1 },
        { "edited again", [&] { f.edit (4.0); }, false, 0 },
        { "another part edited after", editOther, false, 0 },
        { "a drag: steps into one transaction", [&] {
              f.history.beginNewTransaction ("drag");
              for (double g : { 5.0, 6.0, 7.0 })
                  f.history.perform (new SetGain (f.state, g));
          }, false, 0 },
        { "undone", [&] { f.history.undo(); }, false, 0 },
        { "redone", [&] { f.history.redo(); }, false, 0 },
        { "an edit back to the file's values is an edit", [&] { f.edit (1.0); }, false, 0 },
        { "undone to the first edit", [&] { for (int i = 0; i < 4; ++i) f.history.undo(); }, false, 0 },
        { "undone to before it", [&] { f.history.undo(); }, true, 0 },
        { "another branch from there", editOther, true, 1 },
    };

    for (const auto& step : steps)
    {
        const auto before = f.state.writes;
        step.act();
        EXPECT_EQ (f.unmodified(), step.unmodified) << step.what;
        EXPECT_EQ (f.state.writes - before, step.writes) << step.what;
    }

    // The file applied: what was told of the one before no longer holds.
    ASSERT_NE (f.list.handleBrowseResult (1, juce::StringArray (f.b.getFullPathName()), &f.history), nullptr);
    EXPECT_TRUE (f.unmodified());
    editOther();
    EXPECT_TRUE (f.unmodified());
    f.edit (9.0);
    EXPECT_FALSE (f.unmodified());
}

} // namespace preset_list_test
