/*
 * Keeps an ordered list of AudioItems and everything tied to membership: the shared mute/solo set,
 * the playback rate and block size, the selection and the names already taken. Loading, presets,
 * menus and new items all go through createItemFromElement, which fills an item before moving it
 * in. insertItem and removeItem then update the links and the name index and tell the listeners.
 * The name index exists only while a CopyNaming scope is open, and is guarded by its own lock.
 */
#include "params/AudioItemList.h"
#include "core/RepaintBeforeWork.h"
#include "core/BoundedFile.h"
#include "core/UserMessage.h"

#include <optional>

AudioItemList::AudioItemList() : muteSoloSet (std::make_unique<MuteSoloSet>())
{
    muteSoloSet->addListener (this);
}

// Clearing the master reference first makes weak references to the list read null, so a pending
// item menu or a member's parent link no longer reaches a list that is being destroyed.
AudioItemList::~AudioItemList()
{
    // The set goes first, so that members deleted afterwards recompute nothing.
    masterReference.clear();
    muteSoloSet.reset();
}

//==============================================================================
void AudioItemList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (selected)
        g.fillAll (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ListBox::backgroundColourId).contrasting (0.3f));

    if (auto* item = getItem (row))
    {
        g.setColour (juce::Colours::white);
        g.drawText (juce::String (row) + " " + item->getName(), 0, 0, width, height,
                    juce::Justification::centredLeft, true);
    }
}

juce::Component* AudioItemList::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    auto* item = getItem (row);

    if (item == nullptr)
        return existing;

    // A ListBox hands over the old row component and takes ownership of the returned one, so a
    // component that is being replaced has to be deleted here.
    delete existing;
    return item->createComponent();
}

void AudioItemList::selectedRowsChanged (int lastRow)
{
    if (auto* item = dynamic_cast<AudioItem*> (getItem (lastRow)))
        selectOnly (item);
}

//==============================================================================
void AudioItemList::insertItem (ListItem* item, int index)
{
    auto* audioItem = dynamic_cast<AudioItem*> (item);

    if (audioItem == nullptr)
        return;

    // Declared before the list's own lock so that it is taken first and released last. Code that
    // needs both locks has to keep this order, or two threads could deadlock.
    std::optional<juce::ScopedLock> outer;

    if (outerLock != nullptr)
        outer.emplace (*outerLock);

    const juce::ScopedLock sl (getLock());
    // The item gets its parent link, mute/solo set and playback settings before it enters items,
    // so whoever finds it there under the lock finds it prepared.
    audioItem->attachToList (this);
    itemAttached (audioItem, index);

    // An item already in the list is attached and announced again, but keeps its position and is
    // not entered twice.
    if (! items.contains (item))
    {
        // An index out of range means the end: with 4 items, -1 and 9 both become 4, while 4
        // itself already appends.
        if (index < 0 || index > items.size())
            index = items.size();

        items.insert (index, item);

        const std::lock_guard<std::mutex> names (nameIndexLock);

        // The index is keyed by item, so a name is added to the taken ones only when its item was
        // not yet known.
        if (nameIndex != nullptr && nameIndex->names.emplace (audioItem, audioItem->getName()).second)
            nameIndex->taken.add (audioItem->getName());
    }

    // Both locks are still held while the listeners run; only the name lock has been released.
    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked (i)->itemAdded (this, item);

    sendChangeMessage();
}

void AudioItemList::removeItem (ListItem* item)
{
    auto* audioItem = dynamic_cast<AudioItem*> (item);

    if (audioItem == nullptr)
        return;

    // Taken out without being deleted: the item is used until the end of this method, and its
    // ownership passes to the caller.
    items.removeObject (item, false);

    {
        const std::lock_guard<std::mutex> names (nameIndexLock);

        if (nameIndex != nullptr)
        {
            if (const auto found = nameIndex->names.find (audioItem); found != nameIndex->names.end())
            {
                // The name stored at entry or at the last rename is taken out, so the two halves
                // of the index stay in step.
                nameIndex->taken.remove (found->second);
                nameIndex->names.erase (found);
            }
        }
    }

    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked (i)->itemRemoved (this, item);

    sendChangeMessage();
    audioItem->setMuteSoloSet (nullptr);

    // Left selected, the item would stay reachable through the selection after its new owner
    // deletes it.
    if (getSelection().isSelected (item))
        getSelection().deselect (item);
}

//==============================================================================
AudioItemList::CopyNaming::CopyNaming (AudioItemList& l) : list (l)
{
    const std::lock_guard<std::mutex> names (list.nameIndexLock);
    ++list.copyNamings;
}

AudioItemList::CopyNaming::~CopyNaming()
{
    const std::lock_guard<std::mutex> names (list.nameIndexLock);

    // Scopes can nest or overlap; the index lives until the last one closes.
    if (--list.copyNamings == 0)
        list.nameIndex.reset();
}

ItemNames::TakenNames AudioItemList::namesOfItems() const
{
    juce::StringArray names;

    for (auto* item : items)
        if (auto* named = dynamic_cast<NamedObject*> (item); named != nullptr)
            names.add (named->getName());

    return ItemNames::TakenNames (names);
}

// Outside a CopyNaming scope the names are gathered afresh on each call. Inside one they are
// gathered at the first call and then kept current by insertItem, removeItem and itemRenamed, so
// copying 100 items reads the whole list once instead of 100 times.
juce::String AudioItemList::nameForCopy (const juce::String& name)
{
    const std::lock_guard<std::mutex> names (nameIndexLock);

    if (copyNamings == 0)
        return ItemNames::copyOf (name, namesOfItems());

    if (nameIndex == nullptr)
    {
        nameIndex = std::make_unique<NameIndex>();
        nameIndex->taken = namesOfItems();

        for (auto* item : items)
            if (auto* member = dynamic_cast<AudioItem*> (item))
                nameIndex->names.emplace (member, member->getName());
    }

    return ItemNames::copyOf (name, nameIndex->taken);
}

// Called from AudioItem::nameChanged. The index still holds the old name, which is how it can be
// released after the item has already changed.
void AudioItemList::itemRenamed (AudioItem& item)
{
    const std::lock_guard<std::mutex> names (nameIndexLock);

    if (nameIndex == nullptr)
        return;

    if (const auto found = nameIndex->names.find (&item); found != nameIndex->names.end())
    {
        nameIndex->taken.remove (found->second);
        found->second = item.getName();
        nameIndex->taken.add (found->second);
    }
}

//==============================================================================
void AudioItemList::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    clear (history);

    for (auto* child : element.getChildIterator())
        if (isItemElement (child))
            createItemFromElement (history, child, flags);

    getSelection().deselectAll();

    // Selected rows are stored as positions, so they can be resolved only once the items exist.
    // Loads with other flags end with nothing selected.
    if (auto* selected = element.getChildByName ("selecteditems"); selected != nullptr && flags == 0)
        for (auto* entry : selected->getChildIterator())
            if (auto* item = dynamic_cast<AudioItem*> (getItem (entry->getIntAttribute ("value", 0))))
                getSelection().addToSelection (item);

    // Called directly instead of waiting for the message loop, so the mute and solo states are
    // current before the change is announced.
    muteSoloSet->handleAsyncUpdate();
    sendChangeMessage();
}

AudioItem* AudioItemList::createItemFromXml (VexoHistory* history, const juce::XmlElement& element, int flags)
{
    return createItemFromElement (history, &element, flags);
}

// A null element makes a new item with its default state. Returns null when the factory makes
// none.
AudioItem* AudioItemList::createItemFromElement (VexoHistory* history, const juce::XmlElement* element, int flags)
{
    auto* item = createItem (element);

    if (item == nullptr)
        return nullptr;

    // State is loaded before the move, so the item joins under its final name and the name index
    // records that one.
    if (element != nullptr)
        item->fromXml (*element, flags, history);

    item->moveTo (this, -1, history);
    return item;
}

bool AudioItemList::isItemOfThisType (TaggedItemBase* tagged)
{
    return tagged != nullptr && tagged->getName().equalsIgnoreCase (getItemTypeName());
}

//==============================================================================
void AudioItemList::buildItemMenu (juce::PopupMenu& menu, AudioItem* current)
{
    // Ids 0 to 2 are reserved for dismissal, "new" and "none", so item i gets i + 3: the first
    // item is 3, and a result of 5 leads back to item 2 in handleItemMenuResult.
    for (int i = size(); --i >= 0;)
        if (auto* item = dynamic_cast<AudioItem*> (getItem (i)))
            menu.addItem (i + 3, item->getName(), true, item == current);

    menu.addItem (2, "none", true, current == nullptr);
    menu.addSeparator();
    menu.addItem (1, "new");
}

AudioItem* AudioItemList::handleItemMenuResult (int result, AudioItem* current)
{
    switch (result)
    {
        case 0:  return current;
        case 1:  return createItemFromElement (nullptr, nullptr, 0);
        case 2:  return nullptr;
        default: return dynamic_cast<AudioItem*> (getItem (result - 3));
    }
}

void AudioItemList::showItemMenu (AudioItem* current, std::function<void (AudioItem*)> chosen)
{
    juce::PopupMenu menu;
    buildItemMenu (menu, current);

    // The menu returns at once and the choice comes later, when the list or the current item may
    // be gone. Without the list nothing is called; a deleted current item is passed on as null.
    juce::WeakReference<AudioItemList> self (this);
    juce::WeakReference<AudioItem> weakCurrent (current);

    menu.showMenuAsync ({}, RepaintBeforeWork::choice<int> (nullptr, [self, weakCurrent, chosen] (int result)
    {
        if (auto* list = self.get())
            chosen (list->handleItemMenuResult (result, weakCurrent.get()));
    }));
}

AudioItem* AudioItemList::getFirstSelected()
{
    if (getSelection().getNumSelected() == 0)
        return nullptr;

    return dynamic_cast<AudioItem*> (getSelection().getSelectedItem (0));
}

ListItem* AudioItemList::createAndSelectNewItem (VexoHistory* history)
{
    auto* item = createItemFromElement (history, nullptr, 0);

    if (item == nullptr)
    {
        // The transaction may already hold steps made for the new item, so it is taken back rather
        // than left as an empty undo step.
        if (history != nullptr)
            history->undoCurrentTransactionOnly();

        return nullptr;
    }

    // Runs once the item is in the list, so the hook can already use the parent list.
    item->initialiseNewItem();
    selectOnly (item);
    return item;
}

// Searches from the end, so of two items with the same id the later one is found.
AudioItem* AudioItemList::findItemById (const juce::Uuid& wanted)
{
    for (int i = size(); --i >= 0;)
        if (auto* item = dynamic_cast<AudioItem*> (getItem (i)); item != nullptr && item->getId() == wanted)
            return item;

    return nullptr;
}

//==============================================================================
bool AudioItemList::matchesPresetType (BigShotTreeItemDragAndDropComponent* drag)
{
    return drag != nullptr && drag->anyDragged (*this);
}

bool AudioItemList::isPresetOfThisKind (const juce::XmlElement& element)
{
    const auto kind = getItemTypeName();
    return element.getTagName().equalsIgnoreCase (kind) || element.getStringAttribute ("type").equalsIgnoreCase (kind);
}

void AudioItemList::loadPreset (int, int, BigShotTreeItemDragAndDropComponent* drag)
{
    if (drag == nullptr)
        return;

    auto* history = drag->getHistory();

    for (auto* tagged : drag->getDraggedTaggedItems())
    {
        if (! isItemOfThisType (tagged))
            continue;

        const juce::File file (tagged->getTagValue());
        std::unique_ptr<juce::XmlElement> element;

        if (file.existsAsFile())
            element = BoundedFile::readXml (file, BoundedFile::Report::no);

        // Checked before a transaction is opened: a refused file leaves no undo step, and the
        // remaining presets are still loaded.
        if (element == nullptr || ! isPresetOfThisKind (*element))
        {
            UserMessage::warn ("Preset not loaded",
                               "\"" + file.getFileName() + "\" is not a readable " + getItemTypeName() + " preset.");
            continue;
        }

        // Each preset gets its own transaction, so dropping three files gives three separate undo
        // steps.
        if (history != nullptr)
            history->beginNewTransaction ("load preset");

        createItemFromElement (history, element.get(), 1);
    }

    muteSoloSet->handleAsyncUpdate();
}

//==============================================================================
void AudioItemList::prepareToPlay (double newSampleRate, int newBlockSize)
{
    // Stored as well as passed on, because attachToList prepares items that join later with the
    // list's values.
    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    for (int i = size(); --i >= 0;)
        if (auto* item = dynamic_cast<AudioItem*> (getItem (i)))
            item->prepareToPlay (newSampleRate, newBlockSize);
}

void AudioItemList::releaseResources()
{
    for (int i = size(); --i >= 0;)
        if (auto* item = dynamic_cast<AudioItem*> (getItem (i)))
            item->releaseResources();
}

// Acts on the selection alone; entries that are not AudioItems are passed over, and an empty
// selection changes nothing.
void AudioItemList::setSelectedMuted (bool shouldBeMuted)
{
    auto& selected = getSelection();

    for (int i = selected.getNumSelected(); --i >= 0;)
        if (auto* item = dynamic_cast<AudioItem*> (selected.getSelectedItem (i)))
            item->setMuted (shouldBeMuted);
}

void AudioItemList::setSelectedSoloed (bool shouldBeSoloed)
{
    auto& selected = getSelection();

    for (int i = selected.getNumSelected(); --i >= 0;)
        if (auto* item = dynamic_cast<AudioItem*> (selected.getSelectedItem (i)))
            item->setSoloed (shouldBeSoloed);
}
