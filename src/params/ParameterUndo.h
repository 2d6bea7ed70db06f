#pragma once

#include "params/Parameter.h"

/** A finished user gesture as two normalised positions. It is added after the change
    was applied, so its first perform does nothing. */
class ParameterChangeHistoryItem : public juce::UndoableAction
{
public:
    ParameterChangeHistoryItem (Parameter* parameter, double newPosition);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 10; }

private:
    double oldPosition, newPosition;
    juce::WeakReference<Parameter> target;
    bool skipFirstPerform = true;
};

/** Applies a value read from XML; undo restores the value held before. */
class UndoableParameterChange : public juce::UndoableAction
{
public:
    UndoableParameterChange (Parameter* parameter, double newValue);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 10; }

private:
    double oldValue, newValue;
    juce::WeakReference<Parameter> target;
};

/** Switches the enabled flag of an object. */
class UndoableEnablement : public juce::UndoableAction
{
public:
    UndoableEnablement (EnableAbleObject* object, bool newState);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 10; }

private:
    bool apply (bool state);

    bool oldState, newState;
    juce::WeakReference<EnableAbleObject> target;
};
