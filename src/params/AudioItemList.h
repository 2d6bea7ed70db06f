#pragma once

#include "params/AudioItem.h"
#include "core/ItemNames.h"
#include "core/VexoHistory.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

/** The owning, selectable, saveable list of audio items: every member joins the list's
    mute/solo set and is prepared with the list's sample rate and block size. */
class AudioItemList : public XmlAbleList<AudioItem>,
                      public TaggedItemHandler,
                      public PresetListListener,
                      public MuteSoloSet::Listener
{
public:
    VEXO_XMLABLE (AudioItemList)

    AudioItemList();
    ~AudioItemList() override;

    //==============================================================================
    // List box face
    int getNumRows() override { return size(); }

    /** Row number, a blank and the item name ("3 Band"). */
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void selectedRowsChanged (int lastRow) override;

    //==============================================================================
    /** Attaches the item (under the list lock), inserts it unless present and tells
        the listeners. Items that are not audio items are ignored. */
    void insertItem (ListItem* item, int index) override;

    /** Takes the item out, tells the listeners, and lets it leave the mute/solo set and
        the selection. */
    void removeItem (ListItem* item) override;

    /** Clears the list, then makes one member per child (but "selecteditems"); the
        selection is restored only with flags 0. */
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    AudioItem* createItemFromXml (VexoHistory* history, const juce::XmlElement& element, int flags) override;

    /** Makes an item from the element (a default one without), reads it and appends it
        (undoably with a history). */
    virtual AudioItem* createItemFromElement (VexoHistory* history, const juce::XmlElement* element, int flags);

    virtual void selectOnly (AudioItem* item) { getSelection().selectOnly (item); }
    virtual bool isItemElement (const juce::XmlElement* element) { return ! element->hasTagName ("selecteditems"); }

    /** Told when a member's visibility may have changed (typed lists keep their active
        members with it). */
    virtual void itemVisibilityChanged (AudioItem*, bool /*removing*/) {}
    virtual juce::String getItemTypeName() { return "audioitem"; }

    virtual bool isItemOfThisType (TaggedItemBase* tagged);
    bool canHandleTaggedItem (TaggedItemBase* tagged) override { return isItemOfThisType (tagged); }
    void handleTaggedItem (TaggedItemBase*) override {}

    //==============================================================================
    // The item menu: members last to first (id index + 3), "none" (2), "new" (1).
    void buildItemMenu (juce::PopupMenu& menu, AudioItem* current);

    /** Applies a result of the item menu and answers the chosen item: "new" makes one
        (not undoable), "none" null, 0 (dismissed) the current item. */
    AudioItem* handleItemMenuResult (int result, AudioItem* current);

    /** Shows the item menu and calls back with the chosen item. */
    void showItemMenu (AudioItem* current, std::function<void (AudioItem*)> chosen);

    AudioItem* getFirstSelected();
    virtual ListItem* createAndSelectNewItem (VexoHistory* history);
    AudioItem* findItemById (const juce::Uuid& id);
    virtual AudioItem* getDefaultItem() { return nullptr; }
    AudioItem* createNewAudioItem() { return createItem (nullptr); }
    virtual int getMinimumNumItems() const { return 0; }

    //==============================================================================
    // Drops
    virtual bool matchesPresetType (BigShotTreeItemDragAndDropComponent* drag);

    /** Appends a member made from each dragged preset of the list's kind. A file that
        does not parse or is of another kind is refused with a message. */
    virtual void loadPreset (int x, int y, BigShotTreeItemDragAndDropComponent* drag);

    bool isInterestedInDrop (BigShotTreeItemDragAndDropComponent* drag) override { return matchesPresetType (drag); }
    void dropDraggedObjects (int x, int y, BigShotTreeItemDragAndDropComponent* drag) override { loadPreset (x, y, drag); }

    //==============================================================================
    virtual void prepareToPlay (double sampleRate, int blockSize);
    virtual void releaseResources();

    /** The rate the items the list takes from now on are prepared at, without preparing
        those it holds (a change of rate under blocks that run them). */
    void keepSampleRate (double newSampleRate) { sampleRate = newSampleRate; }

    void setActiveItems (const juce::Array<MuteSoloItem*>&) override {}

    void setSelectedMuted (bool shouldBeMuted);
    void setSelectedSoloed (bool shouldBeSoloed);

    MuteSoloSet& getMuteSoloSet() { return *muteSoloSet; }
    double getSampleRate() const { return sampleRate.load(); }
    int getBlockSize() const { return blockSize.load(); }

    /** A lock an insertion takes before the list lock (none by default): attaching an
        item may re-wire under another lock (mute and solo re-wire connections under the
        processing lock), and taking it first keeps one order with changes that hold it
        and then edit the list. */
    void setOuterLock (juce::CriticalSection* lockTakenFirst) { outerLock = lockTakenFirst; }

    /** While one lives (they nest), the list keeps its items' names in a set, built when
        a copy is first named and kept up to date as items come, go and are renamed: a
        gesture that copies many items into the list reads their names once, not once per
        copy. */
    class CopyNaming
    {
    public:
        explicit CopyNaming (AudioItemList& l);
        ~CopyNaming();

        CopyNaming (const CopyNaming&) = delete;
        CopyNaming& operator= (const CopyNaming&) = delete;

    private:
        AudioItemList& list;
    };

    /** The name of a copy of an item named name made into this list (see
        ItemNames::copyOf), against the names of its items; named before it is made. */
    juce::String nameForCopy (const juce::String& name);

    /** A member's name changed (it tells its list). */
    void itemRenamed (AudioItem& item);

protected:
    /** Called inside insertItem under the list lock, once the item is attached and
        prepared and before the listeners hear of it. */
    virtual void itemAttached (AudioItem*, int /*index*/) {}

    /** Whether the element is a preset of this list's kind (by tag or "type"). */
    bool isPresetOfThisKind (const juce::XmlElement& element);

private:
    /** The members' names while a CopyNaming lives and a copy has been named. */
    struct NameIndex
    {
        ItemNames::TakenNames taken;
        std::unordered_map<const AudioItem*, juce::String> names;
    };

    /** The names of the members. */
    ItemNames::TakenNames namesOfItems() const;

    std::unique_ptr<MuteSoloSet> muteSoloSet;
    juce::CriticalSection* outerLock = nullptr;
    std::mutex nameIndexLock;
    int copyNamings = 0;
    std::unique_ptr<NameIndex> nameIndex;
    // Set by a preparation on the host's thread, read by an item the message thread adds.
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> blockSize { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioItemList)
};

/** An item list of one class T with the array of its active members: those shown in
    the list and audible, in list order. Owners read the active array under the list
    lock. */
template <typename T>
class TypedAudioItemList : public AudioItemList
{
public:
    /** Hooks for the owner. */
    virtual void memberAdded (T*) {}
    virtual void memberRemoved (T*) {}

    void insertItem (ListItem* item, int index) override
    {
        auto* typed = dynamic_cast<T*> (item);

        if (typed == nullptr || typedMembers.contains (typed))
            return;

        // The item joins the typed members in itemAttached below: prepared first, and
        // under the list lock, which the readers of the members hold.
        AudioItemList::insertItem (item, index);
        memberAdded (typed);
        itemVisibilityChanged (typed, false);
    }

    void removeItem (ListItem* item) override
    {
        auto* typed = dynamic_cast<T*> (item);

        if (typed == nullptr || ! typedMembers.contains (typed))
            return;

        itemVisibilityChanged (typed, true);

        {
            const juce::ScopedLock sl (getLock());
            typedMembers.removeFirstMatchingValue (typed);
        }

        AudioItemList::removeItem (item);
        memberRemoved (typed);
    }

    void itemVisibilityChanged (AudioItem* item, bool removing) override
    {
        auto* typed = dynamic_cast<T*> (item);

        if (typed == nullptr)
            return;

        {
            const juce::ScopedLock sl (getLock());
            const bool active = item->isShownInList() && item->isAudible() && ! removing;

            if (active && ! activeMembers.contains (typed))
                activeMembers.insert (activeIndexFor (typed), typed);
            else if (! active)
                activeMembers.removeAllInstancesOf (typed);

            numActive.store (activeMembers.size(), std::memory_order_release);
        }

        sendChangeMessage();
    }

    void setActiveItems (const juce::Array<MuteSoloItem*>& audible) override
    {
        {
            const juce::ScopedLock sl (getLock());
            activeMembers.clearQuick();

            for (auto* member : typedMembers)
                if (member->isShownInList() && audible.contains (static_cast<MuteSoloItem*> (member)))
                    activeMembers.add (member);

            numActive.store (activeMembers.size(), std::memory_order_release);
        }

        sendChangeMessage();
    }

    juce::String getItemTypeName() override { return T::getStaticTypeName(); }

    bool matchesPresetType (BigShotTreeItemDragAndDropComponent* drag) override
    {
        if (dynamic_cast<T*> (newestDraggedItem (drag)) != nullptr)
            return true;

        return AudioItemList::matchesPresetType (drag);
    }

    /** A dragged member of this class is moved here or copied (popup-click drags ask,
        alt copies); anything else loads as a preset. */
    void loadPreset (int x, int y, BigShotTreeItemDragAndDropComponent* drag) override
    {
        if (auto* dragged = dynamic_cast<T*> (newestDraggedItem (drag)))
        {
            if (popupClickStarted (drag))
            {
                juce::WeakReference<AudioItemList> self (this);
                juce::WeakReference<AudioItem> item (dragged);
                auto* history = dragHistory (drag);
                juce::WeakReference<VexoHistory> weakHistory (history);

                showMoveOrCopyMenu ([self, item, weakHistory, hadHistory = history != nullptr] (int mode)
                {
                    auto* list = dynamic_cast<TypedAudioItemList*> (self.get());

                    if (list == nullptr || item.get() == nullptr || (hadHistory && weakHistory.get() == nullptr))
                        return;

                    list->moveOrCopy (item.get(), mode, weakHistory.get());
                });
                return;
            }

            moveOrCopy (dragged, juce::ModifierKeys::currentModifiers.isAltDown() ? copyMode : moveMode, dragHistory (drag));
            return;
        }

        AudioItemList::loadPreset (x, y, drag);
    }

    const juce::Array<T*>& getTypedMembers() const { return typedMembers; }

    /** The active members; read under getLock(). */
    const juce::Array<T*>& getActiveMembers() const { return activeMembers; }

    /** How many members are active, read without the lock (any thread): none means a
        reader of the active array would find nothing there. */
    int countActiveMembers() const noexcept { return numActive.load (std::memory_order_acquire); }

    static constexpr int moveMode = 1, copyMode = 2;

    /** Moves the item to the end of this list or copies it here (mode 1 or 2); without
        a history the change is applied directly. */
    void moveOrCopy (AudioItem* item, int mode, VexoHistory* history)
    {
        if (mode == copyMode)
        {
            if (history != nullptr)
                history->beginNewTransaction ("copy");

            item->duplicate (this, history);
        }
        else if (mode == moveMode)
        {
            if (history != nullptr)
                history->beginNewTransaction ("move");

            item->moveTo (this, -1, history);
        }

        getMuteSoloSet().handleAsyncUpdate();
    }

protected:
    /** Where a member that becomes active goes, so that the active array keeps the list's
        order (an item joins the members once it is prepared, after the audible set may
        have been taken). Under the list lock. */
    int activeIndexFor (T* typed) const
    {
        if (typedMembers.isEmpty() || typedMembers.getLast() == typed)
            return activeMembers.size();

        int index = 0;

        for (auto* member : typedMembers)
        {
            if (member == typed)
                break;

            if (activeMembers.contains (member))
                ++index;
        }

        return index;
    }

    void itemAttached (AudioItem* item, int index) override
    {
        auto* typed = dynamic_cast<T*> (item);

        if (typed == nullptr || typedMembers.contains (typed))
            return;

        if (index < 0 || index >= typedMembers.size())
            typedMembers.add (typed);
        else
            typedMembers.insert (index, typed);
    }

    /** The "move" (1) / "copy" (2) menu of a popup-click drop; 0 when dismissed. */
    virtual void showMoveOrCopyMenu (std::function<void (int)> chosen)
    {
        juce::PopupMenu menu;
        menu.addItem (moveMode, "move");
        menu.addItem (copyMode, "copy");
        menu.showMenuAsync ({}, std::move (chosen));
    }

private:
    static AudioItem* newestDraggedItem (BigShotTreeItemDragAndDropComponent* drag);
    static bool popupClickStarted (BigShotTreeItemDragAndDropComponent* drag);
    static VexoHistory* dragHistory (BigShotTreeItemDragAndDropComponent* drag);

    juce::Array<T*> typedMembers;
    juce::Array<T*> activeMembers;
    std::atomic<int> numActive { 0 };
};

#include "params/BigShotTreeItemDragAndDropComponent.h"

template <typename T>
AudioItem* TypedAudioItemList<T>::newestDraggedItem (BigShotTreeItemDragAndDropComponent* drag)
{
    return drag != nullptr ? drag->getFirstDraggedAudioItem() : nullptr;
}

template <typename T>
bool TypedAudioItemList<T>::popupClickStarted (BigShotTreeItemDragAndDropComponent* drag)
{
    return drag != nullptr && drag->wasStartedWithPopupClick();
}

template <typename T>
VexoHistory* TypedAudioItemList<T>::dragHistory (BigShotTreeItemDragAndDropComponent* drag)
{
    return drag != nullptr ? drag->getHistory() : nullptr;
}
