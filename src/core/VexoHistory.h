#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "core/List.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

/** Where items removed from lists wait while a history could still bring them back. */
class TrashList : public OwnedList<ListItem>
{
public:
    /** Deletes every parked item, last to first, without telling anyone. */
    void deleteAllItemsSilently() { items.clear (true); }
};

/** The undo history of one instance: a juce::UndoManager kept to 30000 units and at
    least 30 transactions (every step counts 10 units), with a trash list that keeps
    removed items alive until the history is cleared.

    It also tells which state its steps have brought the objects to: every step
    recorded gives the state a new stamp, undo and redo bring back the stamp the state
    had there, and clearing the history keeps it. Two equal stamps mean the same
    point of the history (what a preset bar needs to know whether the live state is
    still the loaded preset), without writing any state. Steps must be recorded,
    undone and redone through this class (perform, undo, redo and the rest hide the
    base class's), which every caller does. */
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

    //==============================================================================
    using Stamp = juce::uint64;

    /** The stamp of the state the objects are in. While a step is being performed,
        undone or redone, the stamp of the state it is bringing them to: an object that
        asks from inside the step learns where it will be once the step is recorded. */
    Stamp getStateStamp() const;

    /** The stamp of the state from which the given one was reached by one recorded
        step (a transaction's later steps count from its earlier ones), 0 when not known
        (the state before the oldest step kept, or the history lost track of it). */
    Stamp getParentStamp (Stamp stamp) const;

    /** Told around every undo and redo, on the thread that asks for it: a transaction's
        steps are taken back or replayed one at a time, and an object that must change
        once for the whole transaction (never through the states between) holds what it
        makes of its steps from the first call until the last. */
    class StepListener
    {
    public:
        virtual ~StepListener() = default;
        virtual void historyStepsStart() = 0;
        virtual void historyStepsEnded() = 0;
    };

    void addStepListener (StepListener* listener) { stepListeners.add (listener); }
    void removeStepListener (StepListener* listener) { stepListeners.remove (listener); }

    bool perform (juce::UndoableAction* action);
    bool perform (juce::UndoableAction* action, const juce::String& actionName);
    bool undo();
    bool redo();
    bool undoCurrentTransactionOnly();
    void clearUndoHistory();

private:
    /** The stamp the next recorded change gets. */
    Stamp freshStamp() { return ++lastStamp; }

    /** After the base lost its steps: the state has the given stamp and nothing can be
        undone or redone. */
    void restartStamps (Stamp current);

    /** Every transaction the base holds gets a new stamp: after a step failed, no
        stamp known before names any state from then on. */
    void restampAll();

    /** Drops the stamps of transactions the base has dropped for their size. */
    void forgetDroppedStamps();

    /** The stamp the state has once the current transaction is undone. */
    Stamp stampBefore();

    /** Keeps the parents of the stamps the history can still reach, each linked to its
        nearest such ancestor, once the links of steps folded into transactions pile up. */
    void compactParents();

    /** Tells the step listeners that steps start, and that they ended as it goes. */
    struct TellingListeners
    {
        explicit TellingListeners (VexoHistory& h);
        ~TellingListeners();
        VexoHistory& history;
    };

    juce::ListenerList<StepListener> stepListeners;
    juce::CriticalSection ownLock;
    juce::CriticalSection* lock;
    std::unique_ptr<TrashList> trash;

    // The stamp after each transaction, in the base's order; position is the number
    // undoable (at most the base's: the oldest ones it drops stay here until trimmed,
    // and nothing ever undoes to them). origin is the stamp before the first one.
    std::vector<Stamp> stamps, stashedStamps;
    std::unordered_map<Stamp, Stamp> parents; // the state each step started from
    size_t position = 0;
    Stamp origin = 0, lastStamp = 0, inProgress = 0;
    juce::uint64 recorded = 0; // steps recorded so far
    static constexpr size_t trimStep = 1024;
    size_t trimAt = trimStep;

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
