#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "core/ComponentServices.h"
#include "core/NamedObject.h"
#include "core/XmlAble.h"

class List;
class ListItem;
class VexoHistory;

/** The read side shared by lists and read-only views: items by index, a selection
    and the lock that guards changes of the list (the audio thread at most tries it). */
class ListReadInterface : public virtual AnyThreadBroadcaster,
                          public virtual LockSource
{
public:
    using Selection = AnyThreadSelection<ListItem*>;

    ~ListReadInterface() override;

    juce::CriticalSection& getLock() override = 0;
    virtual ListItem* getItem (int index) = 0;
    virtual int size() = 0;
    virtual Selection& getSelection() { return ownSelection; }

    /** The row component of the item at the index (the item's createComponent). */
    virtual juce::Component* createItemComponent (int index);
    virtual ListItem* getLast() { return getItem (size() - 1); }

    /** Index of the item, searching from the last; −1 when absent. */
    virtual int indexOf (ListItem* item);

    juce::Array<ListItem*> getItems();

private:
    Selection ownSelection;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ListReadInterface)
};

/** Makes new list items, with or without an XML description. */
class ListItemFactory
{
public:
    virtual ~ListItemFactory() = default;
    virtual ListItem* createListItem (const juce::XmlElement* element) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ListItemFactory)
};

/** A list of items with a lock of its own, an optional item factory and the button
    handlers of its editors. */
class List : public ListReadInterface,
             public virtual VirtualDragAndDropTarget
{
public:
    List();
    ~List() override;

    juce::CriticalSection& getLock() override { return lock; }

    virtual int getDefaultValue() { return 0; }

    /** Makes an item through the factory and appends it (undoably with a history). */
    virtual ListItem* addNewItem (VexoHistory* history);

    /** Moves every item, first to last, to the end of the target. */
    virtual void moveAllItemsTo (List* target, VexoHistory* history);

    /** Deselects all, then removes every removable item from the last to the first:
        into the trash with a history, deleted without one. */
    virtual void clear (VexoHistory* history);

    virtual void removeItem (ListItem* item) = 0;
    virtual void insertItem (ListItem* item, int index) = 0;

    static bool isTrashList (List* list);

    void setItemFactory (ListItemFactory* factory) { itemFactory = factory; }

    /** Handler of a list editor's add button: "add item" on the history above it. */
    struct AddButtonListener : public juce::Button::Listener
    {
        explicit AddButtonListener (List& l) : list (&l) {}
        void buttonClicked (juce::Button* button) override;
        juce::WeakReference<List> list;
    };

    /** Handler of a list editor's clear button: "clear list" on the history above it. */
    struct ClearButtonListener : public juce::Button::Listener
    {
        explicit ClearButtonListener (List& l) : list (&l) {}
        void buttonClicked (juce::Button* button) override;
        juce::WeakReference<List> list;
    };

    juce::Button::Listener& getAddButtonListener() { return *addButtonListener; }
    juce::Button::Listener& getClearButtonListener() { return *clearButtonListener; }

private:
    juce::CriticalSection lock;
    juce::WeakReference<ListItemFactory> itemFactory;
    std::unique_ptr<AddButtonListener> addButtonListener;
    std::unique_ptr<ClearButtonListener> clearButtonListener;

    JUCE_DECLARE_WEAK_REFERENCEABLE (List)
};

/** An element of at most one list, which it knows through a weak reference. */
class ListItem : public virtual VirtualDragAndDropTarget,
                 public virtual AnyThreadBroadcaster,
                 public virtual NamableObject,
                 public virtual Object
{
public:
    ~ListItem() override;

    virtual void* getUserObject() { return nullptr; }

    /** Hook after a direct move changed the item's list. */
    virtual void setList (List*) {}

    /** With a history, moves the item undoably into the history's trash. */
    virtual void moveToTrash (VexoHistory* history);

    /** Hook after the item arrived in the trash. */
    virtual void movedToTrash() {}

    /** Hook before an undoable move into the trash. */
    virtual void willMoveToTrash (VexoHistory*) {}

    virtual bool isRemovable() { return true; }
    virtual void mouseUp (const juce::MouseEvent&) {}

    /** The row component for list views; none by default. */
    virtual juce::Component* createComponent() { return nullptr; }

    /** Hook before an undoable move to another list. */
    virtual void listAboutToChange (List* /*newList*/, VexoHistory*) {}

    virtual List* getList() { return owner.get(); }

    /** The one way to put the item into a list, take it out of one or move it. An
        index of −1 means the end. With a history the move is an undoable step and the
        answer says whether the history performed it. */
    bool moveTo (List* target, int index = -1, VexoHistory* history = nullptr);

    int getIndex();

    void setHighlighted (bool shouldBeHighlighted);
    bool isHighlighted() const { return highlighted; }
    bool isSelected();

    /** One place down / up, undoably; nothing without a history or a list. Moving the
        first item up puts it at the end of its list. */
    void moveDown (VexoHistory* history);
    void moveUp (VexoHistory* history);

    ListItem* getNext();
    ListItem* getNextCyclic();
    ListItem* getPreviousCyclic();

    /** Comparator for sorting items into list order. */
    static int compareByIndex (ListItem* a, ListItem* b) { return a->getIndex() - b->getIndex(); }

private:
    bool highlighted = false;
    juce::WeakReference<List> owner;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ListItem)
};

/** Told about every addition to and removal from an owned list. */
class ListListener
{
public:
    virtual ~ListListener() = default;
    virtual void itemAdded (List* list, ListItem* item) = 0;
    virtual void itemRemoved (List* list, ListItem* item) = 0;
};

/** A list that owns its items (of class T) and tells its listeners about every
    addition and removal, from the most recently registered listener to the first. */
template <typename T>
class OwnedList : public virtual List,
                  public juce::ListBoxModel
{
public:
    ~OwnedList() override
    {
        items.clear (true); // deletes from the last to the first
    }

    /** Removes the item's first occurrence (without deleting it) and notifies. */
    void removeItem (ListItem* item) override
    {
        if (auto* typed = asItem (item))
            items.removeObject (typed, false);

        for (int i = listeners.size(); --i >= 0;)
            if (auto* l = listeners[i])
                l->itemRemoved (this, item);

        sendChangeMessage();
    }

    ListItem* getItem (int index) override
    {
        return juce::isPositiveAndBelow (index, items.size()) ? items.getUnchecked (index) : nullptr;
    }

    /** Inserts the item at the index (negative or past the end appends) unless it is
        already there; listeners are told in any case. */
    void insertItem (ListItem* item, int index) override
    {
        auto* typed = asItem (item);

        if (typed != nullptr && ! items.contains (typed))
        {
            if (index < 0 || index > items.size())
                index = items.size();

            items.insert (index, typed);
        }

        for (int i = listeners.size(); --i >= 0;)
            if (auto* l = listeners[i])
                l->itemAdded (this, item);

        sendChangeMessage();
    }

    /** Index from the first; −1 when absent or of another class. */
    int indexOf (ListItem* item) override
    {
        if (auto* typed = asItem (item))
            return items.indexOf (typed);

        return -1;
    }

    int size() override { return items.size(); }

    T* getTypedItem (int index) { return items[index]; }

    void addListener (ListListener* listener) { listeners.addIfNotAlreadyThere (listener); }
    void removeListener (ListListener* listener) { listeners.removeAllInstancesOf (listener); }

    int getNumRows() override { return size(); }

    void paintListBoxItem (int, juce::Graphics& g, int width, int height, bool selected) override
    {
        if (selected)
            g.fillAll (juce::Colours::red);

        g.setColour (juce::Colours::black);
        g.fillRect (0, height - 1, width, 1);
    }

protected:
    static T* asItem (ListItem* item) { return dynamic_cast<T*> (item); }

    juce::OwnedArray<T> items;
    juce::Array<ListListener*> listeners;
};

/** An owned list of plain list items. */
class SimpleOwnedList : public OwnedList<ListItem>
{
};

/** A list item that persists. */
class XmlAbleListItem : public virtual ListItem,
                        public virtual XmlAble
{
};

/** A list that saves and restores its items as child elements, and is its own
    item factory. */
template <typename T>
class XmlAbleList : public SimpleOwnedList,
                    public virtual XmlAble,
                    public ListItemFactory
{
public:
    XmlAbleList() { setItemFactory (this); }

    /** Makes one item per child element, in document order (load flags 0). */
    void fromXml (const juce::XmlElement& element, int /*flags*/, VexoHistory* history) override
    {
        for (auto* child : element.getChildIterator())
            createItemFromXml (history, *child, 0);
    }

    /** Makes an item, reads it from the element and appends it to this list (an
        undoable step with a history). */
    virtual T* createItemFromXml (VexoHistory* history, const juce::XmlElement& element, int flags)
    {
        auto* item = createItem (&element);

        if (item == nullptr)
            return nullptr;

        item->fromXml (element, flags, history);
        item->moveTo (this, -1, history);
        return item;
    }

    void toXml (juce::XmlElement& element, int flags) override
    {
        for (int i = 0; i < items.size(); ++i)
            if (auto* item = dynamic_cast<XmlAble*> (items.getUnchecked (i)))
                item->addToXml (element, flags);
    }

    virtual ListItem* createNewItem() { return createItem (nullptr); }

    /** Makes one item; element may be null. */
    virtual T* createItem (const juce::XmlElement* element) = 0;

    ListItem* createListItem (const juce::XmlElement*) override { return createItem (nullptr); }
};

/** One undoable move of one item between lists (or within one). Holds only weak
    references, so a recorded move never keeps an item or a list alive. Undo and redo
    run the item's hooks for a change of list (and for the trash) as the first move
    did, so that an item coming back from the trash gets its selection back. */
class MoveListItem : public juce::UndoableAction
{
public:
    MoveListItem (ListItem* item, List* target, VexoHistory* history, int newIndex);
    ~MoveListItem() override;

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 10; }

private:
    juce::WeakReference<ListItem> item;
    juce::WeakReference<List> source, target;
    juce::WeakReference<VexoHistory> history;
    int oldIndex = -1, newIndex = -1;
    bool performedBefore = false;

    bool moveItem (List* destination, int index, bool announce);
};
