#pragma once

// Small model classes and probes shared by the object-model tests.

#include "core/List.h"
#include "core/VexoHistory.h"

#include <gtest/gtest.h>

namespace coretest
{

/** Counts the change messages of one broadcaster; flush() delivers pending ones. */
struct ChangeCounter : public juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }

    int flush()
    {
        broadcaster.dispatchPendingMessages();
        return count;
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

/** A persistent object with one flag and one number, recording the load flags it saw. */
class MuteSoloItem : public virtual XmlAble
{
public:
    VEXO_XMLABLE (MuteSoloItem)

    explicit MuteSoloItem (const juce::String& prefix = {}) { setTagPrefix (prefix); }

    void toXml (juce::XmlElement& e, int) override
    {
        e.setAttribute ("muted", muted ? 1 : 0);
        e.setAttribute ("value", value);
    }

    void fromXml (const juce::XmlElement& e, int, VexoHistory*) override
    {
        flagsSeenInFromXml = getLoadFlags();
        muted = e.getBoolAttribute ("muted", muted);
        value = e.getIntAttribute ("value", value);
    }

    bool muted = false;
    int value = 0;
    int flagsSeenInFromXml = -1;
};

/** A persistent, namable list item whose hooks are recorded. */
class Item : public XmlAbleListItem,
             public SimpleNamableObject
{
public:
    VEXO_XMLABLE (Item)

    explicit Item (const juce::String& name = {}, bool* deletedFlag = nullptr)
        : deleted (deletedFlag)
    {
        SimpleNamableObject::setName (name);
    }

    ~Item() override
    {
        if (deleted != nullptr)
            *deleted = true;
    }

    void toXml (juce::XmlElement& e, int) override
    {
        e.setAttribute ("name", getName());
        e.setAttribute ("value", value);
    }

    void fromXml (const juce::XmlElement& e, int, VexoHistory*) override
    {
        SimpleNamableObject::setName (e.getStringAttribute ("name", getName()));
        value = e.getIntAttribute ("value", value);
    }

    bool isRemovable() override { return removable; }
    void movedToTrash() override { ++movedToTrashCalls; }
    void willMoveToTrash (VexoHistory*) override { ++willMoveToTrashCalls; }
    void listAboutToChange (List*, VexoHistory*) override { ++listAboutToChangeCalls; }
    void setList (List*) override { ++setListCalls; }

    bool removable = true;
    int value = 0;
    int movedToTrashCalls = 0, willMoveToTrashCalls = 0, listAboutToChangeCalls = 0, setListCalls = 0;
    bool* deleted = nullptr;
};

/** A plain item of another class, to show that typed lists refuse foreign items. */
class OtherItem : public ListItem,
                  public SimpleNamableObject
{
};

/** A persistent list of Items that is its own item factory. */
class ItemList : public XmlAbleList<Item>
{
public:
    VEXO_XMLABLE (ItemList)

    Item* createItem (const juce::XmlElement*) override { return new Item ("new"); }
};

/** Records listener calls as text, e.g. "L2+a" for listener L2 told that a was added. */
struct RecordingListener : public ListListener
{
    RecordingListener (juce::String listenerName, juce::StringArray& sharedLog, juce::ChangeBroadcaster* watch = nullptr)
        : name (std::move (listenerName)), log (sharedLog), watched (watch) {}

    void itemAdded (List*, ListItem* item) override { record ("+", item); }
    void itemRemoved (List*, ListItem* item) override { record ("-", item); }

    void record (const char* what, ListItem* item)
    {
        log.add (name + what + (item != nullptr ? item->getName() : juce::String ("null")));
    }

    juce::String name;
    juce::StringArray& log;
    juce::ChangeBroadcaster* watched;
};

/** Names of a list's items in order, e.g. "a,b,c". */
inline juce::String namesOf (List& list)
{
    juce::StringArray names;

    for (auto* item : list.getItems())
        names.add (item->getName());

    return names.joinIntoString (",");
}

} // namespace coretest
