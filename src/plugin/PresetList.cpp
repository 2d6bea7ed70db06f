#include "plugin/PresetList.h"

#include <algorithm>
#include "core/VexoHistory.h"
#include "plugin/PresetChanges.h"

namespace
{
std::function<juce::Time()>& snapshotClock()
{
    static std::function<juce::Time()> c;
    return c;
}
} // namespace

//==============================================================================
PresetListBase::PresetListBase (const juce::String& k, const juce::String& folder, const juce::String& shown)
    : kind (k), shownKind (shown.isNotEmpty() ? shown : k), subFolder (folder)
{
}

PresetListBase::~PresetListBase()
{
    masterReference.clear();
}

PresetSource* PresetListBase::getPresetSource() const
{
    if (presetSource != nullptr)
        return presetSource;

    if (! listeners.isEmpty())
        return dynamic_cast<PresetSource*> (listeners.getFirst());

    return nullptr;
}

juce::String PresetListBase::getDisplayName() const
{
    if (currentPreset != nullptr)
    {
        const auto name = currentPreset->getName();

        if (name.isNotEmpty())
            return name;
    }

    const auto shown = shownKindNamer ? shownKindNamer() : shownKind;
    return "(select " + (shown.isNotEmpty() ? shown : kind) + " preset)";
}

void PresetListBase::replaceCurrent (std::unique_ptr<Preset> preset)
{
    currentPreset = std::move (preset);
}

void PresetListBase::setCurrentPreset (Preset* preset, VexoHistory* history, int flags)
{
    if (preset == nullptr)
        return;

    const auto file = preset->getFile();

    if (history != nullptr)
        history->perform (new PresetChange (this, preset));
    else
        replaceCurrent (std::unique_ptr<Preset> (preset));

    lastFile = file;

    if (auto* applied = currentPreset.get())
        for (int i = listeners.size(); --i >= 0;)
            listeners.getUnchecked (i)->presetChanged (this, applied, history, flags);

    // A file just applied is unmodified by definition, whatever the live state writes
    // beside it (an instance keeps its own name and colour, for example).
    if (file.existsAsFile())
        markUnmodified();
    else
        forgetUnmodifiedState();

    sendChangeMessage();
}

void PresetListBase::followHistory (VexoHistory* h)
{
    if (followedHistory.get() == h)
        return;

    // Stamps of another history name nothing here; the next question compares.
    followedHistory = h;
    unmodifiedAt.reset();
    modifiedAt.clear();
    sameAt.clear();
    modifiedCache = -1;
}

bool PresetListBase::stampsTellState()
{
    auto* source = getPresetSource();
    return followedHistory.get() != nullptr && source != nullptr && source->holdsEverythingRecorded (this);
}

void PresetListBase::markUnmodified (std::unique_ptr<Preset> written)
{
    auto* source = getPresetSource();
    unmodifiedAt.reset();
    modifiedAt.clear();
    sameAt.clear();

    if (auto* h = followedHistory.get())
        unmodifiedAt = h->getStateStamp();

    if (stampsTellState())
        unmodifiedState.reset();
    else
        unmodifiedState = written != nullptr ? std::move (written)
                                             : std::unique_ptr<Preset> (source != nullptr ? source->createPreset (this, 1) : nullptr);

    modifiedCache = unmodifiedState != nullptr || (unmodifiedAt.has_value() && source != nullptr) ? 1 : -1;
}

void PresetListBase::forgetUnmodifiedState()
{
    unmodifiedState.reset();
    unmodifiedAt.reset();
    modifiedAt.clear();
    sameAt.clear();
    modifiedCache = -1;
}

bool PresetListBase::cameFromModifiedState()
{
    auto* h = followedHistory.get();

    if (h == nullptr || modifiedAt.empty())
        return false;

    // A step's stamp is newer than the stamp it started from: the walk back ends below
    // the oldest point known to differ.
    const auto oldest = *std::min_element (modifiedAt.begin(), modifiedAt.end());

    for (auto stamp = h->getStateStamp(); stamp >= oldest && stamp != 0; stamp = h->getParentStamp (stamp))
    {
        if (modifiedAt.count (stamp) != 0)
            return true;

        if (sameAt.count (stamp) != 0 || (unmodifiedAt.has_value() && stamp == *unmodifiedAt))
            return false;
    }

    return false;
}

void PresetListBase::rememberAnswer (bool same)
{
    auto* h = followedHistory.get();

    if (h == nullptr)
        return;

    // A few thousand points at most: past them, the next questions compare again.
    auto& stamps = same ? sameAt : modifiedAt;

    if (stamps.size() >= 4096)
        stamps.clear();

    stamps.insert (h->getStateStamp());
}

bool PresetListBase::isSameState (const Preset& a, const Preset& b)
{
    // Neither the version nor the display name that saving adds is state, nor the name.
    return Preset::isSameXmlApartFrom (b, a, { "version", "presetName", "name" });
}

//==============================================================================
void PresetListBase::toXml (juce::XmlElement& element, int)
{
    element.setAttribute ("type", kind);
    writeLastFile (element);

    if (presetSource != nullptr)
    {
        std::unique_ptr<Preset> fresh (presetSource->createPreset (this, 1));

        if (fresh != nullptr)
        {
            // Moved, not copied: the preset holds the whole state.
            fresh->setAttribute ("presetName", getDisplayName());
            element.addChildElement (new juce::XmlElement (std::move (static_cast<juce::XmlElement&> (*fresh))));
        }
    }
    else if (currentPreset != nullptr)
    {
        element.addChildElement (new juce::XmlElement (*currentPreset));
    }

    auto* snapshotsElement = element.createNewChildElement ("snapshots");

    for (auto* snapshot : snapshots)
        snapshotsElement->addChildElement (new juce::XmlElement (*snapshot));
}

void PresetListBase::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    const juce::XmlElement* match = nullptr;

    for (auto* e = &element; e != nullptr; e = e->getNextElementWithTagName ("presetlist"))
    {
        if (e->getStringAttribute ("type") == kind)
        {
            match = e;
            break;
        }
    }

    if (match != nullptr)
    {
        // The state preset is the first child that is not the snapshots element.
        for (auto* child : match->getChildIterator())
        {
            if (! child->hasTagName ("snapshots"))
            {
                setCurrentPreset (createPresetFromXml (*child), history, flags);
                break;
            }
        }

        lastFile = readLastFile (*match);
        forgetUnmodifiedState();

        // A saved state that still equals its preset file reads unmodified after the
        // restore, as it did before the save.
        if (auto* current = currentPreset.get(); current != nullptr && lastFile.existsAsFile())
            if (std::unique_ptr<Preset> stored (loadPresetFile (lastFile)); stored != nullptr && isSameState (*stored, *current))
                markUnmodified();
    }
    else
    {
        setCurrentPreset (createPresetFromXml (element), history, flags);
    }

    if (auto* snapshotsElement = element.getChildByName ("snapshots"))
    {
        snapshots.clear();

        for (auto* child : snapshotsElement->getChildIterator())
            snapshots.add (createPresetFromXml (*child));
    }

    sendChangeMessage();
}

//==============================================================================
void PresetListBase::setClock (std::function<juce::Time()> c)
{
    snapshotClock() = std::move (c);
}

void PresetListBase::writeSession (juce::XmlElement& parent)
{
    auto* session = parent.createNewChildElement ("presets");
    session->setAttribute ("type", kind);

    if (currentPreset != nullptr)
    {
        session->setAttribute ("presetName", currentPreset->getName());

        if (lastFile != juce::File())
            writeLastFile (*session);
    }

    auto* snapshotsElement = session->createNewChildElement ("snapshots");

    for (auto* snapshot : snapshots)
        snapshotsElement->addChildElement (new juce::XmlElement (*snapshot));
}

void PresetListBase::readSession (const juce::XmlElement& parent)
{
    const auto* session = parent.getChildByName ("presets");

    if (session == nullptr || session->getStringAttribute ("type", kind) != kind)
        return;

    lastFile = readLastFile (*session);
    forgetUnmodifiedState();

    if (const auto name = session->getStringAttribute ("presetName"); name.isNotEmpty())
    {
        auto preset = std::make_unique<Preset> (kind, 0.0);
        preset->setAttribute ("presetName", name);
        preset->setFile (lastFile);
        replaceCurrent (std::move (preset));
    }
    else
    {
        replaceCurrent (nullptr);
    }

    snapshots.clear();

    if (auto* snapshotsElement = session->getChildByName ("snapshots"))
        for (auto* child : snapshotsElement->getChildIterator())
            snapshots.add (createPresetFromXml (*child));

    sendChangeMessage();
}

void PresetListBase::forgetCurrentPreset (VexoHistory* history)
{
    if (currentPreset == nullptr)
        return;

    if (history != nullptr)
        history->perform (new PresetChange (this, nullptr));
    else
        replaceCurrent (nullptr);

    forgetUnmodifiedState();
    sendChangeMessage();
}

void PresetListBase::takeSnapshot()
{
    if (presetSource == nullptr)
        return;

    std::unique_ptr<Preset> snapshot (presetSource->createPreset (this, 1));

    if (snapshot == nullptr)
        return;

    const auto now = snapshotClock() ? snapshotClock()() : juce::Time::getCurrentTime();
    snapshot->setAttribute ("time", now.toString (false, true, true, false));
    snapshots.add (snapshot.release());
    sendChangeMessage();
}

void PresetListBase::applySnapshot (int index, VexoHistory* history)
{
    if (auto* snapshot = snapshots[index])
        recallState (*snapshot, history);
}

void PresetListBase::recallState (const Preset& state, VexoHistory* history)
{
    // With a history the recall is one step whose undo brings back the whole live
    // state as it was: the listeners' own undo records cannot do that for objects
    // the recall replaces (bands re-made from the snapshot, for example).
    if (history != nullptr && getPresetSource() != nullptr)
    {
        history->perform (new SnapshotRecall (this, state));
        return;
    }

    applyToListeners (state, history);
}

void PresetListBase::applyToListeners (const Preset& preset, VexoHistory* history)
{
    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked (i)->presetChanged (this, &preset, history, 1);
}

void PresetListBase::deleteSnapshot (int index)
{
    if (juce::isPositiveAndBelow (index, snapshots.size()))
        snapshots.remove (index);
}

void PresetListBase::clearSnapshots()
{
    snapshots.clear();
}

void PresetListBase::forgetSnapshots (VexoHistory* history)
{
    if (snapshots.isEmpty())
        return;

    if (history != nullptr)
        history->perform (new SnapshotsChange (this, {}));
    else
        clearSnapshots();

    sendChangeMessage();
}

//==============================================================================
bool PresetListBase::isCurrentPresetUnmodified()
{
    if (modifiedCache >= 0)
        return modifiedCache == 1;

    auto* source = getPresetSource();
    auto* h = followedHistory.get();

    // Where the history stands where the state was the file's, it still is; elsewhere a
    // state that holds everything the history records has changed.
    if (h != nullptr && unmodifiedAt.has_value() && (h->getStateStamp() == *unmodifiedAt || stampsTellState()))
    {
        modifiedCache = h->getStateStamp() == *unmodifiedAt ? 1 : 0;
        return modifiedCache == 1;
    }

    const auto stamp = h != nullptr ? h->getStateStamp() : 0;

    if (h != nullptr && (sameAt.count (stamp) != 0 || modifiedAt.count (stamp) != 0 || cameFromModifiedState()))
    {
        const bool same = sameAt.count (stamp) != 0;
        rememberAnswer (same);
        modifiedCache = same ? 1 : 0;
        return same;
    }

    const auto file = getLastFile();
    bool same = true;

    if (file.existsAsFile() && source != nullptr)
    {
        // Compared with the live state as it was right after the file was applied when
        // that is known, else with the file itself.
        std::unique_ptr<Preset> loaded (unmodifiedState != nullptr ? nullptr : loadPresetFile (file));
        const auto* reference = unmodifiedState != nullptr ? unmodifiedState.get() : loaded.get();
        std::unique_ptr<Preset> fresh (source->createPreset (this, 1));

        if (reference != nullptr && fresh != nullptr)
            same = isSameState (*fresh, *reference);

        // Compared once, such a state is told by the history from then on.
        if (stampsTellState())
            unmodifiedAt = same ? h->getStateStamp() : 0;
        else
            rememberAnswer (same);
    }

    modifiedCache = same ? 1 : 0;
    return same;
}

void PresetListBase::invalidateModifiedState()
{
    modifiedCache = -1;
    sendChangeMessage();
}

bool PresetListBase::canHandleTaggedItem (TaggedItemBase* item)
{
    return item != nullptr && item->getName().equalsIgnoreCase (kind);
}

TaggedItemBase* PresetListBase::createTaggedItem()
{
    auto tokenFor = [this] (Preset& preset)
    {
        // Named by the kind, which is what drop targets look for.
        return new SimpleTaggedItem (preset.getFile().getFullPathName(), preset.getName(), kind);
    };

    // The live state is its file already: nothing to ask.
    if (currentPreset != nullptr && currentPreset->getFile().existsAsFile() && currentPreset->getFile() == getLastFile()
        && isCurrentPresetUnmodified())
        return tokenFor (*currentPreset);

    auto saved = std::make_shared<Preset*> (nullptr);
    saveAs ([saved] (Preset* p) { *saved = p; });
    return *saved != nullptr ? tokenFor (**saved) : nullptr;
}
