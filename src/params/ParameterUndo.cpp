/*
 * Undo actions for gestures, value changes and enabled flags. Each takes the old state from its
 * target on construction and holds the target weakly, so that perform and undo return false once
 * it is gone.
 */
#include "params/ParameterUndo.h"

ParameterChangeHistoryItem::ParameterChangeHistoryItem (Parameter* p, double position)
    : oldPosition (p->getGestureStartPosition()), newPosition (position), target (p)
{
}

bool ParameterChangeHistoryItem::perform()
{
    auto* p = target.get();

    if (p == nullptr)
        return false;

    // The flag clears after one call, so a redo following an undo does apply newPosition.
    if (skipFirstPerform)
        skipFirstPerform = false;
    else
        p->setNormalisedValue (nullptr, true, newPosition);

    return true;
}

bool ParameterChangeHistoryItem::undo()
{
    auto* p = target.get();

    if (p == nullptr)
        return false;

    p->setNormalisedValue (nullptr, true, oldPosition);
    return true;
}

// Must be built before the value changes, as undo returns to what getValue answers here.
UndoableParameterChange::UndoableParameterChange (Parameter* p, double value)
    : oldValue (p->getValue()), newValue (value), target (p)
{
}

bool UndoableParameterChange::perform()
{
    auto* p = target.get();

    if (p == nullptr)
        return false;

    p->setValue (nullptr, {}, true, newValue);
    return true;
}

bool UndoableParameterChange::undo()
{
    auto* p = target.get();

    if (p == nullptr)
        return false;

    p->setValue (nullptr, {}, true, oldValue);
    return true;
}

// Reads the old state now, so the object must not be null or switched beforehand.
UndoableEnablement::UndoableEnablement (EnableAbleObject* object, bool state)
    : oldState (object->isEnabled()), newState (state), target (object)
{
}

bool UndoableEnablement::apply (bool state)
{
    auto* object = target.get();

    if (object == nullptr)
        return false;

    object->setEnabled (state); // announces only a real change
    return true;
}

bool UndoableEnablement::perform() { return apply (newState); }
bool UndoableEnablement::undo() { return apply (oldState); }
