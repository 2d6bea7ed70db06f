#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "core/List.h"

/** Where items removed from lists wait while a history could still bring them back. */
class TrashList : public OwnedList<ListItem>
{
public:
    /** Deletes every parked item, last to first, without telling anyone. */
    void deleteAllItemsSilently() { items.clear (true); }
};

/** The undo history of one instance: a juce::UndoManager kept to 30000 units and at
    least 30 transactions (every step counts 10 units), with a trash list that keeps
    removed items alive until the history is cleared. */
class VexoHistory : public juce::UndoManager
{
public:
    static constexpr int maxUnits = 30000;
    static constexpr int minTransactions = 30;

    /** lock: the lock handed out with the history (the frame's processing lock), or
        null to use one of the history's own. */
    explicit VexoHistory (juce::CriticalSection* lock = nullptr);
    ~VexoHistory() override;

    /** Drops every transaction, then deletes the items waiting in the trash. */
    void clearHistory();

    TrashList& getTrashList() { return *trash; }
    juce::CriticalSection& getLock() { return *lock; }

private:
    juce::CriticalSection ownLock;
    juce::CriticalSection* lock;
    std::unique_ptr<TrashList> trash;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VexoHistory)
};

/** Applies a new XML state to an object; undo restores a snapshot of the old one.
    The snapshot holds no "id", so undo never changes the object's identity. */
class XmlAbleUndoableAction : public juce::UndoableAction
{
public:
    XmlAbleUndoableAction (XmlAble* target, const juce::XmlElement& newState, int flags);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 10; }

private:
    juce::WeakReference<XmlAble> target;
    std::unique_ptr<juce::XmlElement> oldState, newState;
    int flags;
};
