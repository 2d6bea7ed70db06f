#pragma once

#include "core/TaggedItem.h"
#include "core/XmlAble.h"
#include "core/Preset.h"

#include <functional>
#include <optional>
#include <unordered_set>

class VexoHistory;

/** The presets of one kind of state: folders, the current preset and its file, the
    snapshots kept in the saved state, and whether the live state still equals the
    current preset. A PresetSource makes the XML and PresetListListeners apply it; this
    never touches the state itself. Unreadable or foreign files are refused with a
    message. */
class PresetListBase : public virtual XmlAble,
                       public juce::ChangeListener,
                       public TaggedItemSource,
                       public TaggedItemHandler,
                       public virtual DraggableObject
{
public:
    VEXO_XMLABLE (PresetListBase)

    /** shownKind names the kind to the user ("(select <shownKind> preset)"); the kind
        itself when empty. */
    PresetListBase (const juce::String& kind, const juce::String& subFolder, const juce::String& shownKind = {});
    ~PresetListBase() override;

    //==============================================================================
    void setPresetSource (PresetSource* source) { presetSource = source; }
    void addListener (PresetListListener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeListener (PresetListListener* l) { listeners.removeAllInstancesOf (l); }

    /** The preset source, else the first listener when it is one, else null. */
    PresetSource* getPresetSource() const;

    const juce::String& getKind() const { return kind; }
    Preset* getCurrentPreset() const { return currentPreset.get(); }

    /** The current preset's name, else "(select <shown kind> preset)". */
    juce::String getDisplayName() const;

    /** Names the kind to the user from now on by what the function answers (an
        element's own name, which may change), instead of the fixed shown kind. */
    void setShownKind (std::function<juce::String()> namer) { shownKindNamer = std::move (namer); }

    /** Makes the preset current (the list owns it): undoably with a history; the last
        file follows it and every listener applies it. */
    void setCurrentPreset (Preset* preset, VexoHistory* history, int flags);

    virtual Preset* loadPresetFile (const juce::File& file) = 0;
    virtual Preset* createPresetFromXml (const juce::XmlElement& element) = 0;

    //==============================================================================
    // XML
    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    /** The loaded preset's name and file and the snapshots, as a "presets" child of an
        owner's whole state; no copy of the live state (the owner's state is that). */
    void writeSession (juce::XmlElement& parent);

    /** Reads what writeSession wrote; a parent without it (an older state) leaves the
        list as it is. The preset is made current without being applied. */
    void readSession (const juce::XmlElement& parent);

    /** No preset is current from now on (the live state is a new, unnamed one):
        undoably with a history. The last file stays, for the next and previous. */
    void forgetCurrentPreset (VexoHistory* history);

    //==============================================================================
    // Snapshots
    void takeSnapshot();
    void applySnapshot (int index, VexoHistory* history);

    /** Makes the live state that of the preset (every listener applies it, as a
        snapshot is applied). With a history it is one undo step whose undo brings back
        the whole state from before; the current preset and the last file stay. */
    void recallState (const Preset& state, VexoHistory* history);
    void deleteSnapshot (int index);
    void clearSnapshots();

    /** Removes every snapshot, as an undo step of the history when given (undo brings
        them back); tells the views. */
    void forgetSnapshots (VexoHistory* history);
    int getNumSnapshots() const { return snapshots.size(); }
    Preset* getSnapshot (int index) const { return snapshots[index]; }

    /** Where snapshot times come from (the local clock unless a test sets one). */
    static void setClock (std::function<juce::Time()> clock);

    //==============================================================================
    // Files
    /** The shared data folder's, or, while that holds no preset, the one the program
        brings along (Product::getShippedMakerFolder) when that holds presets. */
    juce::File getFactoryFolder() const;
    juce::File getUserFolder() const;

    /** Whether the folder or one below it holds an ".xml" file. */
    static bool holdsPresetFiles (const juce::File& folder);

    /** The last file; "init.xml" of the factory folder when none is set. */
    juce::File getLastFile();

    /** Whether the file's outer element names this kind by "type", "typename" or tag,
        or, for a file that is no XML, whether it is a state the stand-alone application
        saved ("Save current state...") holding a state preset of this kind. */
    bool isPresetFileOfThisKind (const juce::File& file) const;

    /** The preset that the content of a file the program saved holds, read as a preset
        file is read (see readLoadedFile), from its bytes alone (the stand-alone
        application's "Load a saved state..." hands the processor only those); null when
        they hold no preset of this kind. */
    Preset* readPresetData (const juce::MemoryBlock& data);

    /** Whether the element holds this kind of state (the same test on an element). */
    bool isPresetOfThisKind (const juce::XmlElement& element) const;

    /** The browser menu: "factory" and "user" sub-menus (icons "logo" and "user");
        files collects the paths in id order (user first). The current preset's file is
        marked "checked" while the live state equals it, else "semiChecked". Answers the
        end of the id range. */
    int createPresetMenu (juce::PopupMenu& menu, juce::StringArray& files, int baseId);
    void addPresetsToMenu (juce::PopupMenu& menu, juce::StringArray& files, const juce::File& folder, int baseId);
    juce::StringArray getAllPresetFiles();

    bool hasNext();
    bool hasPrevious();
    Preset* loadNext (VexoHistory* history);
    Preset* loadPrevious (VexoHistory* history);

    /** Applies a result of the browser menu: the chosen file becomes current in the
        transaction "change preset". */
    Preset* handleBrowseResult (int result, const juce::StringArray& files, VexoHistory* history);

    /** Shows the browser menu and applies the choice; shown over a window (the
        component's), the choice is applied once the window shows again what the menu
        covered. */
    void browse (VexoHistory* history, juce::Component* shownOver = nullptr);

    /** Saves the live state to the file (".xml" added) and makes it current. The file
        is written through a temporary file; a failed write is reported, and then the
        current preset and the last file stay as they were. */
    Preset* save (const juce::File& file);

    /** Saves under a name into the user folder; names that are empty, or hold a path
        separator or "..", are refused. */
    Preset* saveNamed (const juce::String& name);

    /** Asks for a file (through the file-chooser hook) and saves to it; onSaved hears
        the saved preset, or null when nothing was saved. The chooser may answer later:
        a list that is gone by then saves nothing. */
    void saveAs (std::function<void (Preset*)> onSaved = {});

    /** Whether the live state equals the last file, ignoring "version" and the
        display name ("presetName", "name"); cached until invalidated. With a history
        to follow, the state is the file's wherever the history stands where it stood
        when the file was loaded or saved; elsewhere the written state is compared,
        unless the source holds everything the history records (then it differs). A
        point compared once is told from then on, and so is one the history reached by
        recorded steps from a point found to differ (a state changed and changed back
        is a changed one), so that edits after the first difference write nothing. */
    bool isCurrentPresetUnmodified();

    /** Follows the edits recorded in the history from now on (its preset bar binds the
        history the bar finds). */
    void followHistory (VexoHistory* history);
    void invalidateModifiedState();
    void changeListenerCallback (juce::ChangeBroadcaster*) override { invalidateModifiedState(); }

    /** Asks the user for a file to save to, starting at start, and hands the choice (an
        empty file when cancelled) to onChosen, now or later. The program registers the
        native chooser where it builds the product; tests register their own. */
    using SaveFileChooser = std::function<void (const juce::File& start, std::function<void (const juce::File&)> onChosen)>;
    static void setSaveFileChooser (SaveFileChooser chooser);

    /** Shows the browser menu and hands on the id of the entry chosen (0 when it was
        dismissed), now or later. Without one the menu pops up at the pointer; tests
        register their own, which depends neither on where the pointer is (the entry
        under it opens its sub-menu) nor on the window's focus (losing it closes the
        menu). */
    using BrowserMenuShower = std::function<void (juce::PopupMenu& menu, std::function<void (int)> chosen)>;
    static void setBrowserMenuShower (BrowserMenuShower shower);

    /** Makes the picture of a menu icon from its id in the program's icon sheet; the
        program registers it where it starts. Without one the browser menu has no icons
        and ticks the current preset's file. */
    using MenuIconMaker = std::function<std::unique_ptr<juce::Drawable> (const juce::String& iconId)>;
    static void setMenuIconMaker (MenuIconMaker maker);

    //==============================================================================
    bool canHandleTaggedItem (TaggedItemBase* item) override;
    void handleTaggedItem (TaggedItemBase*) override {}
    juce::String getIconName() override { return "save"; }

    /** A dragged token naming the preset file of the live state: the current file when
        the state is unmodified, else the file a save-as writes (null when the chooser
        answers later or nothing was saved). */
    TaggedItemBase* createTaggedItem() override;

protected:
    /** Loads a file as a preset of this kind; refuses (with a message) files that are
        missing, do not parse or hold another kind. */
    Preset* loadValidPresetFile (const juce::File& file);

    /** Whether a file lies inside one of the two preset folders. */
    bool isInsidePresetFolders (const juce::File& file) const;

    /** The editor's "save" of older versions wrote the state one level down: a root
        named after the kind, without attributes, around the product's own element.
        From such a preset this makes the preset of that element (typed as this kind,
        named after the file, keeping the file) and deletes the loaded one; any other
        preset is answered as it is. */
    Preset* unwrapOlderSave (Preset* loaded);

    /** What a file loaded as a preset holds: its document (an older version's save
        unwrapped, see unwrapOlderSave), or, for a file that is no XML, the state preset
        of this kind inside a state the stand-alone application saved (the framework's
        state block that "Save current state..." writes: the processor's whole
        document), named after the file and keeping it. Takes the loaded preset and
        answers the one to use (the loaded one when the file holds neither). */
    Preset* readLoadedFile (Preset* loaded);

private:
    /** The state preset of this kind in a processor's whole document, as a restore
        reads it; null without one. */
    const juce::XmlElement* findStatePreset (const juce::XmlElement& document) const;

    /** A new preset of the state preset inside a state block, or null. */
    Preset* presetInSavedState (const juce::MemoryBlock& data);

    friend class PresetChange;
    friend class UndoablePresetChange;
    friend class SnapshotRecall;
    friend class SnapshotsChange;

    /** Every listener applies the preset, the last listener first. */
    void applyToListeners (const Preset& preset, VexoHistory* history);

    Preset* loadNeighbour (int offset, VexoHistory* history);
    void writeLastFile (juce::XmlElement& element);

    /** Keeps the live state as the one that equals the last file: where the history
        stands, and, unless the source holds everything the history records, the state
        itself (written now when not given). */
    void markUnmodified (std::unique_ptr<Preset> written = nullptr);

    /** Whether the history alone tells the modified mark once the state was compared. */
    bool stampsTellState();

    /** Whether the history reached where it stands by recorded steps from a point where
        the state was found to differ from the file, passing no point where it was
        found equal: then it differs still (a state changed and changed back is a
        changed one, as for a whole state), and nothing is written to tell it. */
    bool cameFromModifiedState();
    void rememberAnswer (bool same);
    void forgetUnmodifiedState();
    static bool isSameState (const Preset& a, const Preset& b);

    juce::File readLastFile (const juce::XmlElement& element) const;
    void replaceCurrent (std::unique_ptr<Preset> preset);

    juce::String kind, shownKind, subFolder;
    std::function<juce::String()> shownKindNamer;
    std::unique_ptr<Preset> currentPreset;
    juce::File lastFile;
    int modifiedCache = -1;
    std::unique_ptr<Preset> unmodifiedState;
    juce::WeakReference<VexoHistory> followedHistory; // the history followHistory binds
    std::optional<juce::uint64> unmodifiedAt; // the history's stamp where the state was the file's; 0: nowhere
    std::unordered_set<juce::uint64> modifiedAt, sameAt; // the stamps where a comparison told the mark
    PresetSource* presetSource = nullptr;
    juce::Array<PresetListListener*> listeners;
    juce::OwnedArray<Preset> snapshots;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetListBase)
};

/** The concrete list: its presets are Preset objects read from files or copied. */
template <typename PresetType>
class PresetList : public PresetListBase
{
public:
    using PresetListBase::PresetListBase;

    Preset* loadPresetFile (const juce::File& file) override { return readLoadedFile (new PresetType (file)); }
    Preset* createPresetFromXml (const juce::XmlElement& element) override { return new PresetType (element); }
};
