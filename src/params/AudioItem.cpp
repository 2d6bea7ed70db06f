#include "params/AudioItem.h"
#include "core/CopyLoad.h"
#include "params/AudioItemList.h"
#include "core/BoundedFile.h"
#include "core/MakerHook.h"
#include "core/UserMessage.h"
#include "core/VexoHistory.h"
#include "params/BigShotTreeItemDragAndDropComponent.h"

namespace
{
MakerHook<juce::Component, AudioItem>& rowFactory()
{
    static MakerHook<juce::Component, AudioItem> hook;
    return hook;
}
} // namespace

AudioItem::AudioItem()
{
    lockParameter.setLabel ("lock");
}

AudioItem::~AudioItem()
{
    masterReference.clear();
}

void AudioItem::setRowFactory (std::function<juce::Component* (AudioItem&)> maker)
{
    rowFactory().set (std::move (maker));
}

juce::Component* AudioItem::createComponent()
{
    return rowFactory().make (*this);
}

//==============================================================================
void AudioItem::toXml (juce::XmlElement& element, int flags)
{
    MuteSoloItem::toXml (element, flags);
    element.setAttribute ("name", getName());
    element.setAttribute ("id", getId().toString());
}

void AudioItem::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    MuteSoloItem::fromXml (element, flags, history);
    SimpleNamableObject::setName (element.getStringAttribute ("name", getName()), false);
    setId (copyload::idToLoad (element, flags, getId()));
    sendChangeMessage();
}

//==============================================================================
AudioItemList* AudioItem::getParentList() const
{
    return parentList.get();
}

void AudioItem::attachToList (AudioItemList* newParent)
{
    if (newParent == nullptr)
        return;

    parentList = newParent;
    setMuteSoloSet (&newParent->getMuteSoloSet());
    prepareToPlay (newParent->getSampleRate(), newParent->getBlockSize());
}

void AudioItem::setList (List* newList)
{
    // In the trash the parent link is kept; the move itself then runs movedToTrash,
    // so the resources are released once.
    if (getList() != nullptr && List::isTrashList (newList))
        return;

    parentList = dynamic_cast<AudioItemList*> (newList);
    parentListChanged (parentList.get());
}

void AudioItem::movedToTrash()
{
    releaseResources();
}

void AudioItem::listAboutToChange (List* newList, VexoHistory*)
{
    if (List::isTrashList (getList()))
    {
        // Coming back from the trash.
        reactivate();

        if (wasSelected)
            if (auto* parent = parentList.get())
                parent->getSelection().selectOnly (this);
    }
    else if (List::isTrashList (newList))
    {
        wasSelected = isSelected();
        deactivate();
    }
}

Preset* AudioItem::createPreset (PresetListBase*, int flags)
{
    std::unique_ptr<juce::XmlElement> element (createXmlElement());
    auto* preset = new Preset (*element);
    toXml (*preset, flags);
    return preset;
}

bool AudioItem::canHandleTaggedItem (TaggedItemBase* item)
{
    return item != nullptr && item->getName().equalsIgnoreCase (getTypeName());
}

void AudioItem::nameChanged()
{
    if (auto* list = getParentList())
        list->itemRenamed (*this);

    SimpleNamableObject::nameChanged();
}

//==============================================================================
AudioItem* AudioItem::duplicate (AudioItemList* targetList, VexoHistory* history, const juce::String& copyName)
{
    auto* target = targetList != nullptr ? targetList : getParentList();

    if (target == nullptr)
        return nullptr;

    // "<name> copy", numbered while the list holds one already: a copy of a copy stays
    // "<name> copy 2", not "<name> copy copy".
    juce::String name = copyName.isNotEmpty() ? copyName : target->nameForCopy (getName());

    // The state is written under the copy's name: what is named after the item (a band's
    // parameters, "<name>-gain") is stored under the copy's names, so the copy is itself
    // from its first load on, and the history's step, which a redo loads again, names it
    // so too.
    juce::XmlElement element (getXmlTagName());
    swapNameUntold (name);
    toXml (element, 1);
    swapNameUntold (name);

    auto* copy = dynamic_cast<AudioItem*> (target->createItemFromXml (history, element, copyload::flags));

    if (copy != nullptr)
        copy->regenerateId();

    return copy;
}

bool AudioItem::matchesPreset (BigShotTreeItemDragAndDropComponent* drag)
{
    return drag != nullptr && drag->containsDraggedNamed (getXmlTagName());
}

void AudioItem::replaceFromPreset (int, int, BigShotTreeItemDragAndDropComponent* drag)
{
    auto* parent = getParentList();

    if (drag == nullptr || parent == nullptr)
        return;

    const juce::File file (drag->getDraggedTextNamed (getXmlTagName()));
    std::unique_ptr<juce::XmlElement> element;

    if (file.existsAsFile())
        element = BoundedFile::readXml (file, BoundedFile::Report::no);

    // Check the file before touching the item: a bad preset changes nothing.
    if (element == nullptr
        || ! (element->getTagName().equalsIgnoreCase (getXmlTagName())
              || element->getStringAttribute ("type").equalsIgnoreCase (getTypeName())))
    {
        UserMessage::warn ("Preset not loaded",
                           "\"" + file.getFileName() + "\" is not a readable " + getTypeName() + " preset.");
        return;
    }

    auto* history = drag->getHistory();
    const int index = getIndex();

    if (history != nullptr)
    {
        history->beginNewTransaction ("replace " + getName());
        moveToTrash (history);

        if (auto* replacement = parent->createItemFromXml (history, *element, 0))
            replacement->moveTo (parent, index, history);

        return;
    }

    // Without a history the replacement is applied directly and cannot be undone.
    if (auto* replacement = parent->createItemFromXml (nullptr, *element, 0))
        replacement->moveTo (parent, index);

    parent->removeItem (this);
    delete this;
}

//==============================================================================
void AudioItem::setShownInList (bool shouldBeShown)
{
    if (shownInList == shouldBeShown)
        return;

    shownInList = shouldBeShown;

    if (auto* parent = getParentList())
        parent->itemVisibilityChanged (this, false);
}

void AudioItem::setEnabled (bool shouldBeEnabled)
{
    enabled = shouldBeEnabled;
    sendChangeMessage();
}

void AudioItem::selectInParentList (bool exclusive)
{
    auto* parent = getParentList();

    if (parent == nullptr)
        return;

    if (exclusive)
        parent->getSelection().selectOnly (this);
    else if (! parent->getSelection().isSelected (this))
        parent->getSelection().addToSelection (this);
}
