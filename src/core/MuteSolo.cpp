/*
 * Works out which items of a set are audible: the soloed ones while any is soloed, otherwise those
 * not muted. A changed flag, or an item joining or leaving, calls the set's recompute directly, so
 * the new result is stored before the setter returns unless a hold is open. Undoable changes go
 * through the same setter.
 */
#include "core/MuteSolo.h"

#include <utility>
#include <vector>

MuteSoloItem::MuteSoloItem (MuteSoloSet* s)
{
    setMuteSoloSet (s);
}

MuteSoloItem::~MuteSoloItem()
{
    // Cleared first, so nothing the recompute calls can reach the dying item through a weak
    // reference.
    masterReference.clear();
    setMuteSoloSet (nullptr);
}

void MuteSoloItem::toXml (juce::XmlElement& element, int)
{
    element.setAttribute ("muted", isMuted() ? 1 : 0);
    element.setAttribute ("soloed", isSoloed() ? 1 : 0);
}

void MuteSoloItem::fromXml (const juce::XmlElement& element, int, VexoHistory*)
{
    // A missing attribute reads as false and so clears a flag the item had.
    setSoloed (element.getBoolAttribute ("soloed", false));
    setMuted (element.getBoolAttribute ("muted", false));
}

void MuteSoloItem::setMuted (bool shouldBeMuted)
{
    setFlag (muted, shouldBeMuted);
}

void MuteSoloItem::setSoloed (bool shouldBeSoloed)
{
    setFlag (soloed, shouldBeSoloed);
}

void MuteSoloItem::setFlag (std::atomic<bool>& flag, bool value)
{
    if (flag.load() == value)
        return;

    flag = value;

    if (auto* s = set.get())
        s->handleAsyncUpdate();

    sendChangeMessage();
}

void MuteSoloItem::setMuteSoloSet (MuteSoloSet* newSet)
{
    if (auto* old = set.get())
    {
        // The item is out before the old set recomputes, so its solo no longer silences the
        // others.
        old->items.removeAllInstancesOf (this);
        old->handleAsyncUpdate();
        sendChangeMessage();
    }

    set = newSet;

    if (newSet != nullptr)
    {
        newSet->items.add (this);
        newSet->handleAsyncUpdate();
        sendChangeMessage();
    }
}

MuteSoloSet* MuteSoloItem::getMuteSoloSet() const
{
    return set.get();
}

//==============================================================================
MuteSoloSet::~MuteSoloSet()
{
    cancelPendingUpdate();
    masterReference.clear();
}

MuteSoloSet::Hold::~Hold()
{
    // The count drops before the call, as the recompute would only mark itself due again under an
    // open hold. However many changes came meanwhile, the last hold to go recomputes once.
    if (--set.holds == 0 && std::exchange (set.recomputeDue, false))
        set.handleAsyncUpdate();
}

void MuteSoloSet::handleAsyncUpdate()
{
    if (holds > 0)
    {
        recomputeDue = true;
        return;
    }

    soloedItems.clearQuick();
    juce::Array<MuteSoloItem*> notMuted;
    std::vector<char> soloed ((size_t) items.size()), heard ((size_t) items.size());

    for (int i = items.size(); --i >= 0;)
    {
        auto* item = items.getUnchecked (i);
        soloed[(size_t) i] = item->soloed.load() ? 1 : 0;
        heard[(size_t) i] = item->muted.load() ? 0 : 1;

        if (soloed[(size_t) i] != 0)
            soloedItems.add (item);

        if (heard[(size_t) i] != 0)
            notMuted.add (item);
    }

    const bool anySoloed = ! soloedItems.isEmpty();
    // A solo outweighs a mute: with A soloed and muted, B plain and C muted, only A is audible;
    // without A's solo, only B is.
    const auto audible = anySoloed ? soloedItems : notMuted;

    // Each item's flag is stored once, with its new value: an item that stays audible
    // never reads as silent in between (the audio thread reads the flags). The flags
    // read above decide, so the array is not searched once per item.
    for (int i = items.size(); --i >= 0;)
        items.getUnchecked (i)->audible = (anySoloed ? soloed : heard)[(size_t) i] != 0;

    // The flags of the whole set are stored by now, so whoever is told from here on reads the new
    // state.
    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked (i)->recomputing (true);

    for (int i = items.size(); --i >= 0;)
        items.getUnchecked (i)->audibilityChanged();

    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked (i)->setActiveItems (audible);

    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked (i)->recomputing (false);
}

//==============================================================================
UndoAbleMutoSoloChange::UndoAbleMutoSoloChange (MuteSoloItem* i)
    : UndoAbleMutoSoloChange (i, ! i->isMuted())
{
}

// The old state is read here, so the step must be made before the change it records, and i must
// not be null.
UndoAbleMutoSoloChange::UndoAbleMutoSoloChange (MuteSoloItem* i, bool state)
    : item (i), oldMuted (i->isMuted()), newMuted (state)
{
}

bool UndoAbleMutoSoloChange::apply (bool state)
{
    auto* i = item.get();

    if (i == nullptr)
        return false;

    i->setMuted (state); // recomputes the set and announces only a real change
    return true;
}
