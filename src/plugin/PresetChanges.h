#pragma once

#include "plugin/PresetList.h"

// The undo steps of a preset list: a preset made current, a preset file loaded, the
// snapshots replaced, a state recalled. Each holds its list by a weak reference and does
// nothing once the list is gone.

/** Makes a preset current as an undo step; the listeners record their own changes in
    the same transaction. */
class PresetChange : public juce::UndoableAction
{
public:
    PresetChange (PresetListBase* list, Preset* newPreset);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 10; }

private:
    /** Makes a copy of the preset (or none) current; false when the list is gone. */
    bool makeCurrent (const Preset* preset);

    juce::WeakReference<PresetListBase> list;
    std::unique_ptr<Preset> oldPreset, newPreset;
};

/** Loads a preset file as an undo step; undo restores the whole list as it was. */
class UndoablePresetChange : public juce::UndoableAction
{
public:
    UndoablePresetChange (PresetListBase* list, const juce::File& file);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 10; }

private:
    juce::WeakReference<PresetListBase> list;
    juce::File file;
    std::unique_ptr<juce::XmlElement> snapshot;
};

/** Replaces a list's snapshots as an undo step; undo brings back the ones before. */
class SnapshotsChange : public juce::UndoableAction
{
public:
    SnapshotsChange (PresetListBase* list, const juce::OwnedArray<Preset>& newSnapshots);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 10; }

private:
    bool replaceWith (const juce::OwnedArray<Preset>& snapshots);

    juce::WeakReference<PresetListBase> list;
    juce::OwnedArray<Preset> before, after;
};

/** Recalls a state (a snapshot, the default state) as an undo step: undo applies the
    whole state the live objects had before, redo the recalled state again. */
class SnapshotRecall : public juce::UndoableAction
{
public:
    SnapshotRecall (PresetListBase* list, const Preset& snapshot);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 10; }

private:
    bool apply (const Preset* state);

    juce::WeakReference<PresetListBase> list;
    std::unique_ptr<Preset> before, after;
};
