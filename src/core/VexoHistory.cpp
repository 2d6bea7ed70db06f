/*
 * Runs a list of stamps alongside the transactions of juce::UndoManager, so that a state can be
 * named without writing it out. perform() adds or replaces a stamp, undo() and redo() move
 * position through the list, and each puts the stamp it is heading for in inProgress while the
 * base works. Where the base's result does not fit the list, restampAll() renames everything, so a
 * stamp handed out earlier cannot match by mistake. The undoable action at the end applies XML
 * states to an object it holds weakly.
 */
#include "core/VexoHistory.h"

VexoHistory::VexoHistory (juce::CriticalSection* l)
    : juce::UndoManager (maxUnits, minTransactions),
      lock (l != nullptr ? l : &ownLock),
      trash (std::make_unique<TrashList>())
{
    // freshStamp() counts up before it returns, so the first stamp is 1 and 0 stays free to mean
    // "none".
    origin = freshStamp();
}

VexoHistory::~VexoHistory()
{
    // Parked items go before the recorded steps; the steps only hold weak references.
    masterReference.clear();
    // Weak references to this history already read null while the items are deleted.
    trash.reset();
}

VexoHistory::TellingListeners::TellingListeners (VexoHistory& h) : history (h)
{
    history.stepListeners.call ([] (StepListener& l) { l.historyStepsStart(); });
}

VexoHistory::TellingListeners::~TellingListeners()
{
    // Sent from the destructor so that every start gets its end, also on the early return in
    // undoCurrentTransactionOnly().
    history.stepListeners.call ([] (StepListener& l) { l.historyStepsEnded(); });
}

void VexoHistory::clearHistory()
{
    clearUndoHistory();
    trash->deleteAllItemsSilently();
}

//==============================================================================
VexoHistory::Stamp VexoHistory::getStateStamp() const
{
    if (inProgress != 0)
        return inProgress;

    // stamps[i] is the state after transaction i + 1: at position 2 the objects are in state
    // stamps[1].
    return position > 0 ? stamps[position - 1] : origin;
}

VexoHistory::Stamp VexoHistory::getParentStamp (Stamp stamp) const
{
    const auto found = parents.find (stamp);
    return found != parents.end() ? found->second : 0;
}

void VexoHistory::compactParents()
{
    std::unordered_set<Stamp> kept (stamps.begin(), stamps.end());
    kept.insert (stashedStamps.begin(), stashedStamps.end());
    kept.insert (origin);
    std::unordered_map<Stamp, Stamp> compacted;

    for (const auto stamp : kept)
    {
        auto parent = getParentStamp (stamp);

        // Skips ancestors that are not kept: with links 7 to 6 to 5 and only 7 and 5 kept, 7 is
        // linked straight to 5. A parent's stamp is smaller than its child's, so the walk ends.
        while (parent != 0 && kept.count (parent) == 0)
            parent = getParentStamp (parent);

        if (parent != 0)
            compacted.emplace (stamp, parent);
    }

    parents.swap (compacted);
}

void VexoHistory::restartStamps (Stamp current)
{
    stamps.clear();
    stashedStamps.clear();
    position = 0;
    origin = current;
    trimAt = trimStep;
}

// The counts come from the base, not from the old list: with 3 undoable and 2 redoable
// transactions it makes 5 stamps and sets position to 3. The new stamps have no parent links, so
// getParentStamp() gives 0 for them.
void VexoHistory::restampAll()
{
    const auto undoable = (size_t) getUndoDescriptions().size();
    const auto all = undoable + (size_t) getRedoDescriptions().size();
    restartStamps (freshStamp());

    for (size_t i = 0; i < all; ++i)
        stamps.push_back (freshStamp());

    position = undoable;
    // restartStamps() set the limit for an empty list, so it is set again for the refilled one.
    trimAt = stamps.size() + trimStep;
}

void VexoHistory::forgetDroppedStamps()
{
    if (stamps.size() < trimAt)
        return;

    // The base drops its oldest transactions past its size limit; how many it still
    // keeps is asked only now and then, the stamps growing by a step in between.
    const auto undoable = (size_t) getUndoDescriptions().size();

    if (position > undoable)
    {
        const auto dropped = position - undoable;
        // The state after the last dropped transaction is the one before the oldest kept. With
        // position 1024 and 1000 still undoable, 24 are dropped, origin becomes stamps[23] and
        // position 1000.
        origin = stamps[dropped - 1];
        stamps.erase (stamps.begin(), stamps.begin() + (std::ptrdiff_t) dropped);
        position = undoable;
    }

    trimAt = stamps.size() + trimStep;
}

bool VexoHistory::perform (juce::UndoableAction* action)
{
    // The base refuses both cases, so no stamp is used up and the list stays as it is.
    if (action == nullptr || isPerformingUndoRedo())
        return juce::UndoManager::perform (action);

    // The base opens a transaction unless it appends to the current one (or to the
    // one a step recorded from inside this one opened).
    const bool opensAtStart = getNumActionsInCurrentTransaction() == 0;
    // Shows whether the action recorded steps of its own while it ran. With origin 1, an action
    // stamped 2 that records an inner step stamped 3 leaves one transaction: the inner step opens
    // it, and the outer one then replaces its stamp with 2.
    const auto recordedBefore = recorded;
    const auto parent = getStateStamp();
    const auto stamp = freshStamp();
    bool done = false;

    {
        const juce::ScopedValueSetter<Stamp> during (inProgress, stamp);
        done = juce::UndoManager::perform (action);
    }

    if (! done)
        return false;

    parents[stamp] = parent;

    if (parents.size() > 4 * (stamps.size() + stashedStamps.size()) + 4096)
        compactParents();

    const bool opens = opensAtStart && recorded == recordedBefore;
    ++recorded;

    if (opens && position < stamps.size())
    {
        // As the base does, the undone transactions wait in its stash.
        stashedStamps.assign (stamps.begin() + (std::ptrdiff_t) position, stamps.end());
        stamps.resize (position);
    }

    // At position 0 there is no entry to replace, and stamps[position - 1] would index outside the
    // list.
    if (opens || position == 0)
    {
        stamps.push_back (stamp);
        ++position;
    }
    else
    {
        stamps[position - 1] = stamp;
    }

    forgetDroppedStamps();
    return true;
}

bool VexoHistory::perform (juce::UndoableAction* action, const juce::String& actionName)
{
    if (! perform (action))
        return false;

    // Named only after success, so a failed step cannot rename a transaction that is already open.
    if (actionName.isNotEmpty())
        setCurrentTransactionName (actionName);

    return true;
}

VexoHistory::Stamp VexoHistory::stampBefore()
{
    // With stamps 5 and 8, undoing from position 2 leads to 5 and from position 1 to origin. At
    // position 0 no earlier state is known, so a new stamp is used.
    return position >= 2 ? stamps[position - 2] : position == 1 ? origin : freshStamp();
}

bool VexoHistory::undo()
{
    if (! canUndo())
        return false;

    {
        const TellingListeners telling (*this);
        const juce::ScopedValueSetter<Stamp> during (inProgress, stampBefore());
        juce::UndoManager::undo();
    }

    // A transaction that fails to undo clears the base: what state the objects are in
    // then is known to nobody.
    if (! canRedo())
        restampAll();
    else if (position > 0)
        --position;

    // As in the base, true means that an undo was attempted, even if it failed and cleared the
    // history.
    return true;
}

bool VexoHistory::redo()
{
    if (! canRedo())
        return false;

    {
        const TellingListeners telling (*this);
        // The entry at position is the state after the next transaction to redo: with stamps 5 and
        // 8 at position 1, that is 8.
        const juce::ScopedValueSetter<Stamp> during (inProgress, position < stamps.size() ? stamps[position] : freshStamp());
        juce::UndoManager::redo();
    }

    // A failed redo clears the base, which leaves nothing to undo; the list then has to be
    // rebuilt.
    if (canUndo() && position < stamps.size())
        ++position;
    else
        restampAll();

    return true;
}

bool VexoHistory::undoCurrentTransactionOnly()
{
    if (getNumActionsInCurrentTransaction() == 0)
        return false;

    // Taken before the undo, as only the change in this count tells success (exactly one fewer)
    // from a failure that cleared the base.
    const auto undoableBefore = getUndoDescriptions().size();

    {
        const TellingListeners telling (*this);
        const juce::ScopedValueSetter<Stamp> during (inProgress, stampBefore());

        if (! juce::UndoManager::undoCurrentTransactionOnly())
            return false;
    }

    // Undone, the transaction goes and the ones stashed by it come back; a failed undo
    // cleared the base, which then holds the stashed ones alone.
    if (getUndoDescriptions().size() != undoableBefore - 1 || position == 0)
    {
        restampAll();
        return true;
    }

    // Stamps 5 and 8 at position 2, with 6 and 7 stashed, become 5, 6 and 7 at position 1, so that
    // redo leads to 6 again.
    --position;
    stamps.resize (position);
    stamps.insert (stamps.end(), stashedStamps.begin(), stashedStamps.end());
    stashedStamps.clear();

    if (stamps.size() != (size_t) (getUndoDescriptions().size() + getRedoDescriptions().size()))
        restampAll();

    return true;
}

void VexoHistory::clearUndoHistory()
{
    // The objects stay as they are: so does their stamp.
    const auto current = getStateStamp();
    juce::UndoManager::clearUndoHistory();
    restartStamps (current);
}

//==============================================================================
XmlAbleUndoableAction::XmlAbleUndoableAction (XmlAble* t, const juce::XmlElement& state, int f)
    : target (t), flags (f)
{
    if (t != nullptr)
    {
        oldState.reset (t->createXmlElement());
        // The snapshot is taken here, so the action must be built before the target changes.
        t->toXml (*oldState, flags);
    }

    newState = std::make_unique<juce::XmlElement> (state);
}

bool XmlAbleUndoableAction::perform()
{
    auto* t = target.get();

    // A deleted target makes the step fail, and a redo or undo that fails clears the history.
    if (t == nullptr)
        return false;

    t->fromXml (*newState, flags, nullptr);
    // Asks the weak reference again, as loading may have led to the target's deletion.
    return target.get() != nullptr;
}

bool XmlAbleUndoableAction::undo()
{
    auto* t = target.get();

    // oldState is null when the action was built without a target.
    if (t == nullptr || oldState == nullptr)
        return false;

    t->fromXml (*oldState, flags, nullptr);
    return target.get() != nullptr;
}
