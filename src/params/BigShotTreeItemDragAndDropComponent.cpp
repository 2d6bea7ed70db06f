/*
 * Keeps one shared record of a running drag, filled through the add and set methods and read back
 * by drop targets. Each query starts from a snapshot of the objects still alive, taken under the
 * member lock, and then filters it without holding that lock. Lookups walk the snapshot backwards,
 * so the latest addition wins. A separate creation lock guards only the instance pointer.
 */
#include "params/BigShotTreeItemDragAndDropComponent.h"
#include "core/BoundedFile.h"
#include "params/AudioItem.h"
#include "core/VexoHistory.h"

namespace
{
juce::CriticalSection& creationLock()
{
    // A function-local static is built on the first call, so the lock exists however early the
    // instance is asked for.
    static juce::CriticalSection lock;
    return lock;
}
} // namespace

BigShotTreeItemDragAndDropComponent* BigShotTreeItemDragAndDropComponent::getInstance()
{
    const juce::ScopedLock sl (creationLock());

    if (instance == nullptr)
        instance = new BigShotTreeItemDragAndDropComponent();

    return instance;
}

BigShotTreeItemDragAndDropComponent* BigShotTreeItemDragAndDropComponent::getClearedInstance()
{
    auto* state = getInstance();
    state->clear();
    return state;
}

BigShotTreeItemDragAndDropComponent::~BigShotTreeItemDragAndDropComponent()
{
    const juce::ScopedLock sl (creationLock());

    // Resetting the pointer under the creation lock keeps getInstance from handing out a deleted
    // object; a later call builds a new one.
    if (instance == this)
        instance = nullptr;
}

void BigShotTreeItemDragAndDropComponent::clear()
{
    const juce::ScopedLock sl (lock);
    draggedObjects.clear();
    files.clear();
}

void BigShotTreeItemDragAndDropComponent::addDraggedObject (DraggableObject* object)
{
    const juce::ScopedLock sl (lock);

    // Null is dropped here, while an object added twice is kept twice and shows up twice in the
    // queries.
    if (object != nullptr)
        draggedObjects.add (juce::WeakReference<DraggableObject> (object));
}

void BigShotTreeItemDragAndDropComponent::setHistory (VexoHistory* h)
{
    history = h;
}

VexoHistory* BigShotTreeItemDragAndDropComponent::getHistory() const
{
    return history.get();
}

juce::Array<DraggableObject*> BigShotTreeItemDragAndDropComponent::getDraggedObjects() const
{
    const juce::ScopedLock sl (lock);
    juce::Array<DraggableObject*> result;

    for (auto& object : draggedObjects)
        if (auto* live = object.get())
            result.add (live);

    return result;
}

AudioItem* BigShotTreeItemDragAndDropComponent::getFirstDraggedAudioItem() const
{
    const auto objects = getDraggedObjects();

    // Counting down finds the latest: with audio item A, a plain tagged item B and audio item C
    // added in turn, C is returned.
    for (int i = objects.size(); --i >= 0;)
        if (auto* item = dynamic_cast<AudioItem*> (objects.getUnchecked (i)))
            return item;

    return nullptr;
}

juce::Array<TaggedItemBase*> BigShotTreeItemDragAndDropComponent::getDraggedTaggedItems() const
{
    const auto objects = getDraggedObjects();
    juce::Array<TaggedItemBase*> result;

    for (int i = objects.size(); --i >= 0;)
        if (auto* tagged = dynamic_cast<TaggedItemBase*> (objects.getUnchecked (i)))
            result.add (tagged);

    return result;
}

bool BigShotTreeItemDragAndDropComponent::anyDragged (TaggedItemHandler& handler) const
{
    for (auto* tagged : getDraggedTaggedItems())
        if (handler.canHandleTaggedItem (tagged))
            return true;

    return false;
}

juce::Array<TaggedItemBase*> BigShotTreeItemDragAndDropComponent::getDraggedMatching (TaggedItemHandler& handler) const
{
    juce::Array<TaggedItemBase*> result;

    for (auto* tagged : getDraggedTaggedItems())
        if (handler.canHandleTaggedItem (tagged))
            result.add (tagged);

    return result;
}

TaggedItemBase* BigShotTreeItemDragAndDropComponent::newestNamed (const juce::String& name) const
{
    // The list is already newest first, so the first match is the newest; older items of the same
    // name are not tried.
    for (auto* tagged : getDraggedTaggedItems())
        if (tagged->getName().equalsIgnoreCase (name))
            return tagged;

    return nullptr;
}

bool BigShotTreeItemDragAndDropComponent::containsDraggedNamed (const juce::String& name) const
{
    return newestNamed (name) != nullptr;
}

juce::XmlElement* BigShotTreeItemDragAndDropComponent::getDraggedValueNamed (const juce::String& name) const
{
    // The value names a file; only a full path is taken as one.
    if (auto* tagged = newestNamed (name))
        if (const auto path = tagged->getTagValue(); juce::File::isAbsolutePath (path))
            return BoundedFile::readXml (juce::File (path), BoundedFile::Report::no).release();

    return nullptr;
}

juce::String BigShotTreeItemDragAndDropComponent::getDraggedTextNamed (const juce::String& name) const
{
    if (auto* tagged = newestNamed (name))
        return tagged->getTagValue();

    return {};
}

juce::StringArray BigShotTreeItemDragAndDropComponent::getFiles() const
{
    const juce::ScopedLock sl (lock);
    // Returns a copy, so the caller can iterate it after the lock is gone.
    return files;
}

void BigShotTreeItemDragAndDropComponent::addFile (const juce::String& fullPath)
{
    const juce::ScopedLock sl (lock);
    files.add (fullPath);
}
