/*
 * Captures the earlier state in each constructor, so a step must be built before the change it
 * records. Perform and undo then send the later or the earlier state through one shared method,
 * except for the file load, which reads its file again on a redo. Listeners reached from here get
 * no history to record into.
 */
#include "plugin/PresetChanges.h"

PresetChange::PresetChange (PresetListBase* l, Preset* preset)
    : list (l), newPreset (preset)
{
    // Stays null when nothing was current, and undo then leaves the list without a current preset.
    if (l != nullptr && l->getCurrentPreset() != nullptr)
        oldPreset = std::make_unique<Preset> (*l->getCurrentPreset());
}

bool PresetChange::makeCurrent (const Preset* preset)
{
    auto* l = list.get();

    if (l == nullptr)
        return false;

    // A copy goes in, so the step keeps its own preset for the next undo or redo.
    l->replaceCurrent (preset != nullptr ? std::make_unique<Preset> (*preset) : nullptr);
    l->sendChangeMessage();
    return true;
}

bool PresetChange::perform() { return makeCurrent (newPreset.get()); }
bool PresetChange::undo() { return makeCurrent (oldPreset.get()); }

UndoablePresetChange::UndoablePresetChange (PresetListBase* l, const juce::File& f)
    : list (l), file (f)
{
    if (l != nullptr)
    {
        snapshot.reset (l->createXmlElement());
        l->toXml (*snapshot, 1);
    }
}

bool UndoablePresetChange::perform()
{
    // A null preset leaves the list as it is, yet the step still counts as done.
    if (auto* l = list.get())
        if (auto* preset = l->loadValidPresetFile (file))
            l->setCurrentPreset (preset, nullptr, 1);

    return true;
}

bool UndoablePresetChange::undo()
{
    if (auto* l = list.get(); l != nullptr && snapshot != nullptr)
        l->fromXml (*snapshot, 1, nullptr);

    return true;
}

//==============================================================================
SnapshotRecall::SnapshotRecall (PresetListBase* l, const Preset& snapshot)
    : list (l), after (std::make_unique<Preset> (snapshot))
{
    // Without a source this stays null, and undo returns false without touching the listeners.
    if (auto* source = l != nullptr ? l->getPresetSource() : nullptr)
        before.reset (source->createPreset (l, 1));
}

bool SnapshotRecall::apply (const Preset* state)
{
    auto* l = list.get();

    if (l == nullptr || state == nullptr)
        return false;

    l->applyToListeners (*state, nullptr);
    l->sendChangeMessage();
    return true;
}

bool SnapshotRecall::perform() { return apply (after.get()); }
bool SnapshotRecall::undo() { return apply (before.get()); }

//==============================================================================
SnapshotsChange::SnapshotsChange (PresetListBase* l, const juce::OwnedArray<Preset>& newSnapshots) : list (l)
{
    if (l != nullptr)
        for (auto* snapshot : l->snapshots)
            before.add (new Preset (*snapshot));

    for (auto* snapshot : newSnapshots)
        after.add (new Preset (*snapshot));
}

bool SnapshotsChange::replaceWith (const juce::OwnedArray<Preset>& snapshots)
{
    auto* l = list.get();

    if (l == nullptr)
        return false;

    // Clearing deletes the list's presets, so the argument must be the step's own array, not the
    // list's.
    l->snapshots.clear();

    for (auto* snapshot : snapshots)
        l->snapshots.add (new Preset (*snapshot));

    l->sendChangeMessage();
    return true;
}

bool SnapshotsChange::perform() { return replaceWith (after); }
bool SnapshotsChange::undo() { return replaceWith (before); }
