#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "core/List.h"
#include "core/MuteSolo.h"
#include "core/TaggedItem.h"
#include "core/XmlAbleFactory.h"
#include "params/ParameterKinds.h"
#include "core/Preset.h"
#include "core/ContextEditorSource.h"

class AudioItemList;
class BigShotTreeItemDragAndDropComponent;

/** The base of every model element that lives in a list and is shown, selected, muted,
    soloed, dragged, copied, locked and saved ("type", "id", "muted", "soloed", "name").
    In the history's trash it keeps its parent-list link and releases its resources. */
class AudioItem : public virtual XmlAbleFactoryProduct,
                  public MuteSoloItem,
                  public XmlAbleListItem,
                  public virtual SimpleNamableObject,
                  public virtual AnyThreadBroadcaster,
                  public TaggedItemSource,
                  public TaggedItemHandler,
                  public virtual DraggableObject,
                  public PresetListListener,
                  public PresetSource,
                  public ContextEditorSource
{
public:
    VEXO_XMLABLE (AudioItem)

    AudioItem();
    ~AudioItem() override;

    //==============================================================================
    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    void setList (List* newList) override;
    void willMoveToTrash (VexoHistory* history) override { notifyClients (history); }

    /** Preparations before an undoable move into the trash. */
    virtual void notifyClients (VexoHistory*) {}
    void movedToTrash() override;
    virtual void parentListChanged (AudioItemList*) {}
    void listAboutToChange (List* newList, VexoHistory* history) override;

    /** A preset of the item: its tag and "type", filled by toXml. */
    Preset* createPreset (PresetListBase* list, int flags) override;
    juce::String getPresetSourceName() override { return getName(); }

    void mouseUp (const juce::MouseEvent&) override {}

    virtual void prepareToPlay (double sampleRate, int blockSize) = 0;
    virtual void releaseResources() = 0;

    juce::String getIconName() override { return "star"; }
    TaggedItemBase* createTaggedItem() override { return nullptr; }

    /** True for a tagged item named like the item's type (a preset of its kind). */
    bool canHandleTaggedItem (TaggedItemBase* item) override;
    void handleTaggedItem (TaggedItemBase*) override {}

    virtual juce::Component* createEditor() { return createContextEditor(); }

    /** The component an item editor panel shows for the item, given the one it shows
        now: a new editor by default; items may hand the present one back. */
    virtual juce::Component* getEditorGUI (juce::Component* /*present*/) { return createEditor(); }

    /** A copy with a new id, appended to the target list (or the parent list) through
        its factory; undoable with a history. It is named copyName, or "<name> copy"
        when that is empty, from its first load on: whatever is named after the item (its
        parameters) has the copy's name at once, and again after an undo and a redo. */
    virtual AudioItem* duplicate (AudioItemList* targetList, VexoHistory* history, const juce::String& copyName = {});

    /** Whether the drag holds a preset of this item's kind. */
    virtual bool matchesPreset (BigShotTreeItemDragAndDropComponent* drag);

    /** Replaces the item by the dragged preset, in the same place. A preset file that
        does not parse or is of another kind is refused and changes nothing. */
    virtual void replaceFromPreset (int x, int y, BigShotTreeItemDragAndDropComponent* drag);

    bool isInterestedInDrop (BigShotTreeItemDragAndDropComponent* drag) override { return matchesPreset (drag); }
    void dropDraggedObjects (int x, int y, BigShotTreeItemDragAndDropComponent* drag) override { replaceFromPreset (x, y, drag); }

    virtual bool isShownInList() { return shownInList; }

    /** The item's list row, made by the GUI toolkit (see setRowFactory). */
    juce::Component* createComponent() override;
    virtual juce::Component* createContextEditor() { return createComponent(); }
    virtual juce::Component* createSecondaryEditor() { return createContextEditor(); }

    /** Hook after the list made this item as a new one. */
    virtual void initialiseNewItem() {}

    bool isRemovable() override { return ! lockParameter.isOn(); }

    //==============================================================================
    AudioItemList* getParentList() const;

    /** Tells the parent list, then the listeners. */
    void nameChanged() override;

    /** Joins the list: parent link, the list's mute/solo set, prepared with the list's
        rate and block size. Called by the list under its lock. */
    void attachToList (AudioItemList* list);

    void setShownInList (bool shouldBeShown);
    bool isEnabled() const { return enabled; }

    /** Stores the flag and always announces it. */
    void setEnabled (bool shouldBeEnabled);

    OnOffParameter& getLockParameter() { return lockParameter; }

    /** Selects the item in its parent list, alone or in addition. */
    void selectInParentList (bool exclusive);

    /** Where list rows come from: the GUI toolkit registers its row maker here. */
    static void setRowFactory (std::function<juce::Component* (AudioItem&)> factory);

private:
    OnOffParameter lockParameter { "locked", false };
    bool shownInList = true;
    bool enabled = false;
    bool wasSelected = false;
    juce::WeakReference<AudioItemList> parentList;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioItem)
};
