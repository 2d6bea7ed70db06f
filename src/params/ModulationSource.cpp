/*
 * Keeps a modulation source's two value buffers at the block size and takes its connections down
 * without leaving a block reading memory that is about to go. On the way to the trash
 * notifyClients unwires the connections and then moves them there, while the destructor only
 * unwires. Unwiring has two phases: the wiring is cut under the processing lock of the target's
 * list, then the thread waits until the registries are no longer read. The buffers may be freed
 * only after the second phase.
 */
#include "params/ModulationSource.h"
#include "params/ModulationList.h"
#include "core/MakerHook.h"

namespace
{
MakerHook<juce::Component, ModulationSource>& rowMaker()
{
    static MakerHook<juce::Component, ModulationSource> hook;
    return hook;
}
} // namespace

ModulationSource::ModulationSource() = default;

ModulationSource::~ModulationSource()
{
    // No connection may keep reading this source's buffers once it is gone. A kind of
    // source unwires in its own destructor first, before its part is torn down while a
    // block may still reach it; here it finds nothing left to unwire.
    unwireAllConnections();
    masterReference.clear();
}

void ModulationSource::setSourceList (juce::ChangeBroadcaster* list)
{
    sourceList = dynamic_cast<ModulationSourceList*> (list);
}

ModulationSourceList* ModulationSource::getSourceList() const
{
    return sourceList.get();
}

void ModulationSource::prepareToPlay (double, int blockSize)
{
    polyBuffer.resize (blockSize);
    polyBuffer.clear();
    buffer.resize (blockSize);
    buffer.clear();
}

void ModulationSource::releaseResources()
{
    polyBuffer.resize (0);
    buffer.resize (0);
}

void ModulationSource::updateConnections()
{
    // A local copy of the array, so an update that edits the source's connections cannot shift the
    // indices walked here.
    const auto current = getConnections();

    for (int i = current.size(); --i >= 0;)
        current.getUnchecked (i)->update();
}

void ModulationSource::setList (List* newList)
{
    AudioItem::setList (newList);
    // A list that is no change broadcaster casts to null, which clears the source list reference.
    setSourceList (dynamic_cast<juce::ChangeBroadcaster*> (newList));
}

void ModulationSource::notifyClients (VexoHistory* history)
{
    unwireAllConnections();
    moveConnectionsToTrash (history);
}

void ModulationSource::unwireAllConnections()
{
    juce::Array<ModulationConnection*> all (getConnections());

    // A connection can be wired without being listed, so the registries are searched too. The
    // duplicate check keeps a connection found in both places from being cut twice.
    for (auto* registry : { &monoConnections, &polyConnections, &voiceConstantConnections })
        for (auto* c : registry->getConnections())
            all.addIfNotAlreadyThere (c);

    for (auto* c : all)
    {
        auto* target = c->getTarget();
        auto* list = target != nullptr ? target->getModulationList() : nullptr;

        if (list != nullptr)
        {
            // Taken per connection, because two targets may belong to different modulation lists
            // with different locks.
            const juce::ScopedLock sl (list->getProcessingLock());
            c->disconnectBuffers();
        }
        else
        {
            c->disconnectBuffers();
        }
    }

    // The source may be deleted next: no block may still read its buffers through a
    // target's wiring, nor deliver to its connections.
    for (auto* c : all)
        if (auto* target = c->getTarget())
        {
            target->getPerSampleConnections().waitUntilUnread();
            target->getVoiceConstantConnections().waitUntilUnread();
        }

    // The source's own registries come last: the loop above waited only for readers that come
    // through a target.
    for (auto* registry : { &monoConnections, &polyConnections, &voiceConstantConnections })
        registry->waitUntilUnread();
}

void ModulationSource::toXml (juce::XmlElement& element, int flags)
{
    element.setAttribute ("owned", isOwned() ? 1 : 0);
    AudioItem::toXml (element, flags);
}

void ModulationSource::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    setOwned (element.getBoolAttribute ("owned", false));
    AudioItem::fromXml (element, flags, history);
}

//==============================================================================
bool ModulationSource::removeWithConnections (VexoHistory* history)
{
    if (history == nullptr || ! isRemovable())
        return false;

    history->beginNewTransaction ("remove modulation source");
    // The connections go before the source and inside the same transaction, so one undo brings
    // both back.
    moveConnectionsToTrash (history);
    moveToTrash (history);
    return true;
}

juce::Component* ModulationSource::createComponent()
{
    if (auto* row = rowMaker().make (*this))
        return row;

    return AudioItem::createComponent();
}

void ModulationSource::setRowMaker (std::function<juce::Component* (ModulationSource&)> maker)
{
    rowMaker().set (std::move (maker));
}
