#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "core/List.h"

/** A read-only view of a fixed array of items that live in another list; it shows the
    owner's selection while the owner lives. */
class ListReadInterfaceArrayWrapper : public ListReadInterface
{
public:
    explicit ListReadInterfaceArrayWrapper (ListReadInterface* owner);

    juce::CriticalSection& getLock() override { return lock; }
    ListItem* getItem (int index) override { return items[index]; }
    int size() override { return items.size(); }
    Selection& getSelection() override;

    /** Replaces the items with a copy and always sends a change message. */
    void setItems (const juce::Array<ListItem*>& newItems);

private:
    juce::WeakReference<ListReadInterface> owner;
    juce::Array<ListItem*> items;
    juce::CriticalSection lock;
};

/** Several lists read as one: the items of the last reader first, each reader's in
    its own order. */
class AggregatedListReader : public ListReadInterface
{
public:
    /** Appends the reader when absent; a change message in both cases. */
    void addReader (ListReadInterface* reader);
    void removeReader (ListReadInterface* reader);
    void removeAllReaders();
    int getNumReaders() const { return readers.size(); }

    int size() override;
    ListItem* getItem (int index) override;

protected:
    juce::Array<ListReadInterface*> readers;
};

/** Several owned lists read as one, following their changes: an added item becomes
    the only selected item of the aggregate, a removed one leaves its selection. */
class AggregatedOwnedListReader : public AggregatedListReader,
                                  public ListListener
{
public:
    ~AggregatedOwnedListReader() override;

    juce::CriticalSection& getLock() override { return lock; }

    void addList (OwnedList<ListItem>* list);
    void removeList (OwnedList<ListItem>* list);

    void itemAdded (List* list, ListItem* item) override;
    void itemRemoved (List* list, ListItem* item) override;

private:
    juce::CriticalSection lock;
};

/** Decides which items a view shows; announces changes of its criterion. */
class ListItemFilter : public virtual AnyThreadBroadcaster
{
public:
    ~ListItemFilter() override { masterReference.clear(); }
    virtual bool matches (ListItem* item) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ListItemFilter)
};

/** An object known by an identity text (the EQ's references to other instances). */
class IdentityTextSource
{
public:
    virtual ~IdentityTextSource() = default;
    virtual juce::String getIdentity() = 0;
};

/** Matches the items whose identity text contains the typed text, ignoring case. */
class TextEditorListItemFilter : public juce::TextEditor::Listener,
                                 public ListItemFilter
{
public:
    void textEditorTextChanged (juce::TextEditor& editor) override;

    /** Only items with an identity text match; an empty filter matches them all. */
    bool matches (ListItem* item) override;

    const juce::String& getFilterText() const { return filterText; }

private:
    juce::String filterText;
};
