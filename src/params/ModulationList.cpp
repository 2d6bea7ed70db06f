/*
 * Connects modulation sources to targets through lists that own them. A ModulationInfo subscribes
 * to one connection list and carries the source lists and factories. An owning source list
 * publishes its active members as an array for the audio blocks, and a removal waits until the
 * source is out of their reach. The connection list judges which pairs may be connected, keeps the
 * connections of the target last shown, and holds targets that wait for sources until
 * resolvePending runs.
 */
#include "params/ModulationList.h"
#include "core/RepaintBeforeWork.h"

#include <algorithm>

//==============================================================================
struct ModulationInfo::ProviderRef
{
    // Held weakly, so that a ModulationInfo that outlives the list reads null and unsubscribes
    // from nothing.
    juce::WeakReference<ModulationList> list;
};

ModulationInfo::ModulationInfo() : provider (std::make_unique<ProviderRef>()) {}

ModulationInfo::~ModulationInfo()
{
    if (auto* list = provider->list.get())
        list->removeChangeListener (this);
}

ModulationList* ModulationInfo::getModulationList() const
{
    return provider->list.get();
}

void ModulationInfo::setModulationList (ModulationList* list)
{
    // Listening already: the broadcaster's list of listeners is walked on each
    // subscription and each removal, and a thousand bands put tens of thousands there.
    if (list != nullptr && provider->list.get() == list)
        return;

    // The old list is left before the reference to it is overwritten. Passing null ends with no
    // list and no subscription.
    if (auto* old = provider->list.get())
        old->removeChangeListener (this);

    provider->list = list;

    if (list != nullptr)
        list->addChangeListener (this);
}

void ModulationInfo::copyFrom (const ModulationInfo& other)
{
    setModulationList (other.getModulationList());
    sourceLists.addArray (other.sourceLists);
    factories.addArray (other.factories);
    modulationInfoChanged();
}

void ModulationInfo::unlink (const ModulationInfo& other)
{
    // The list goes even if the other names a different one. Array entries go by value: {A, B, A}
    // unlinked from {A} leaves {B}.
    setModulationList (nullptr);

    // Copies first: unlinking from itself must see the arrays as they were.
    const auto otherLists = other.sourceLists;
    const auto otherFactories = other.factories;

    for (auto* l : otherLists)
        sourceLists.removeAllInstancesOf (l);

    for (auto* f : otherFactories)
        factories.removeAllInstancesOf (f);
}

void ModulationInfo::dropSources()
{
    sourceLists.clear();
    factories.clear();
}

void ModulationInfo::setFrom (const ModulationInfo& other)
{
    // The list stays subscribed when the other names the same one.
    if (&other != this)
    {
        dropSources();
        copyFrom (other);
        return;
    }

    unlink (*this);
    copyFrom (other);
}

juce::Array<ModulationSource*> ModulationConnectionSource::getSources()
{
    juce::Array<ModulationSource*> sources;
    const auto held = getConnectionsHeld();

    // For a ModulationList this walk undoes the reversed order of showTargetConnections:
    // connections a, b, c of the shown target are held as c, b, a, so their sources come out in
    // the order a, b, c.
    for (int i = held.size(); --i >= 0;)
        if (auto* s = held.getUnchecked (i)->getSource(); s != nullptr && ! s->isFixed())
            sources.addIfNotAlreadyThere (s);

    return sources;
}

//==============================================================================
ModulationSourceList::~ModulationSourceList()
{
    masterReference.clear();
}

juce::Array<ModulationSource*> ModulationSourceList::getSources()
{
    juce::Array<ModulationSource*> sources;

    for (int i = 0; i < getNumSources(); ++i)
        sources.add (getSource (i));

    return sources;
}

ModulationSource* ModulationSourceList::findSourceById (const juce::String& id)
{
    for (int i = getNumSources(); --i >= 0;)
        if (auto* s = getSource (i); s != nullptr && s->matchesId (id))
            return s;

    return nullptr;
}

juce::StringArray ModulationSourceList::getMenuNames()
{
    juce::StringArray names;

    for (int i = 0; i < getNumSources(); ++i)
        names.add (getSource (i) != nullptr ? getSource (i)->getMenuName() : juce::String());

    // Sources of one name (the free host slots, all "--") are told apart by their
    // places in the list, and then every source of the list is.
    juce::StringArray distinct (names);
    // The comparison respects case. "lfo", "--", "--" shrinks to two names, fewer than three, so
    // the result is "1: lfo", "2: --", "3: --"; without repeats the names stay plain.
    distinct.removeDuplicates (false);

    if (distinct.size() < names.size())
        for (int i = 0; i < names.size(); ++i)
            names.set (i, juce::String (i + 1) + ": " + names[i]);

    return names;
}

void ModulationSourceList::fillMenu (juce::PopupMenu& submenu, int listIndex, ModulationTarget* target, int targetIndex)
{
    const auto names = getMenuNames();

    for (int i = 0; i < getNumSources(); ++i)
    {
        auto* source = getSource (i);

        if (source == nullptr || target == nullptr)
            continue;

        // With listIndex 1 and i 3 the id is 203. A skipped null source still uses up its i, so
        // ids and names keep matching places in the list. Both branches below give the same id, so
        // whoever handles the choice must look up whether the pair is connected.
        const int id = 100 * (listIndex + 1) + i;

        if (target->findConnection (source, targetIndex) != nullptr)
        {
            juce::PopupMenu nested;
            nested.addItem (id, "remove connection", true, false);
            submenu.addSubMenu (names[i], nested, true);
        }
        else
        {
            submenu.addItem (id, names[i], target->getListFor (source) != nullptr, false);
        }
    }
}

//==============================================================================
OwnedModulationSourceList::OwnedModulationSourceList (AnyThreadBroadcaster* o) : owner (o) {}

OwnedModulationSourceList::~OwnedModulationSourceList() = default;

ModulationSource* OwnedModulationSourceList::getSource (int index)
{
    return getTypedMembers()[index];
}

ModulationSource* OwnedModulationSourceList::createSourceFromXml (const juce::XmlElement& element, VexoHistory* history)
{
    getMuteSoloSet().handleAsyncUpdate();
    return dynamic_cast<ModulationSource*> (createItemFromElement (history, &element, 0));
}

ModulationSource* OwnedModulationSourceList::createSource (int, ModulationTarget*, juce::Component* component)
{
    return addNewSource (component);
}

ModulationSource* OwnedModulationSourceList::addNewSource (juce::Component* component)
{
    auto* source = dynamic_cast<ModulationSource*> (createItem (nullptr));

    if (source != nullptr)
        source->moveTo (this, -1, HistorySource::findHistory (component));

    return source;
}

void OwnedModulationSourceList::insertItem (ListItem* item, int index)
{
    TypedAudioItemList<ModulationSource>::insertItem (item, index);

    if (owner != nullptr)
        owner->sendChangeMessage();
}

void OwnedModulationSourceList::removeItem (ListItem* item)
{
    // The source leaves the list first, then the wait runs, then the owner hears of it. Waiting
    // first would prove nothing, since the published array could still hold the source.
    TypedAudioItemList<ModulationSource>::removeItem (item);

    // The array without the source is published: a block that took an older one ends
    // before the caller may delete the source.
    if (auto* source = dynamic_cast<ModulationSource*> (item))
        waitUntilOutOfReadersReach (getLock(), [this, source] { return blocksMayReach (source); });

    if (owner != nullptr)
        owner->sendChangeMessage();
}

void OwnedModulationSourceList::itemVisibilityChanged (AudioItem* item, bool removing)
{
    // The base call comes first, here and in setActiveItems, because publishActiveMembers copies
    // the active members as the base leaves them; the other way round the blocks would get the
    // state before the change.
    TypedAudioItemList<ModulationSource>::itemVisibilityChanged (item, removing);
    publishActiveMembers();
}

void OwnedModulationSourceList::setActiveItems (const juce::Array<MuteSoloItem*>& audible)
{
    TypedAudioItemList<ModulationSource>::setActiveItems (audible);
    publishActiveMembers();
}

void OwnedModulationSourceList::publishActiveMembers()
{
    // The lock covers the copy and the publication together, so a second writer cannot slip in
    // between and have its newer array replaced by an older one.
    const juce::ScopedLock sl (getLock());
    const auto& active = getActiveMembers();
    blockSources.publish (std::make_unique<std::vector<ModulationSource*>> (active.begin(), active.end()));
}

bool OwnedModulationSourceList::blocksMayReach (const ModulationSource* source)
{
    return blockSources.mayBeRead ([source] (const std::vector<ModulationSource*>& published)
                                   { return std::find (published.begin(), published.end(), source) != published.end(); });
}

void OwnedModulationSourceList::paintListBoxItem (int, juce::Graphics& g, int, int, bool selected)
{
    if (selected)
        g.fillAll (juce::Colour (108, 150, 196));
}

juce::Component* OwnedModulationSourceList::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    // A JUCE list box hands over ownership of the existing component, so it must be deleted or
    // reused here; this builds a new one on each refresh.
    delete existing;
    auto* source = getSource (row);
    return source != nullptr ? source->createComponent() : nullptr;
}

void OwnedModulationSourceList::buildRowMenu (juce::PopupMenu& menu, int row)
{
    auto* source = getSource (row);
    menu.addItem (1, "remove", source != nullptr && source->isRemovable(), false);
}

void OwnedModulationSourceList::handleRowMenuResult (int result, int row, VexoHistory* history)
{
    if (result == 1)
        if (auto* source = getSource (row))
            source->removeWithConnections (history);
}

void OwnedModulationSourceList::listBoxItemClicked (int row, const juce::MouseEvent& event)
{
    if (getSource (row) == nullptr || ! event.mods.isPopupMenu())
        return;

    juce::PopupMenu menu;
    buildRowMenu (menu, row);

    // The menu call returns at once and the choice comes later, when the list or the clicked
    // component may be gone. Both are held weakly: a dead list ends the callback, and a dead
    // component reaches findHistory as null.
    juce::WeakReference<AudioItemList> self (this);
    juce::Component::SafePointer<juce::Component> component (event.eventComponent);

    menu.showMenuAsync ({}, RepaintBeforeWork::choice<int> (event.eventComponent, [self, component, row] (int result)
    {
        if (auto* list = dynamic_cast<OwnedModulationSourceList*> (self.get()))
            list->handleRowMenuResult (result, row, HistorySource::findHistory (component.getComponent()));
    }));
}

//==============================================================================
ModulationList::WiringChange::WiringChange (ModulationList* list)
    : lock (list != nullptr ? list->getProcessingLock() : LockSource::getFallbackLock())
{
}

ModulationList::ModulationList() = default;

ModulationList::~ModulationList()
{
    // Weak references turn null before the members are destroyed, so a ModulationInfo that dies
    // later skips its removeChangeListener.
    masterReference.clear();
}

juce::Component* ModulationList::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    delete existing;

    if (auto* c = getTypedMembers()[row])
        return c->createConnectionGUI();

    return nullptr;
}

void ModulationList::removeItem (ListItem* item)
{
    // The shown target's array holds plain pointers, so the connection leaves it before the
    // listeners are told and ask for that array again.
    if (auto* c = dynamic_cast<ModulationConnection*> (item))
        targetConnections.removeAllInstancesOf (c);

    TypedAudioItemList<ModulationConnection>::removeItem (item);
    notifyListeners();
}

void ModulationList::insertItem (ListItem* item, int index)
{
    TypedAudioItemList<ModulationConnection>::insertItem (item, index);
    getMuteSoloSet().handleAsyncUpdate();
    notifyListeners();
}

void ModulationList::clear (VexoHistory* history)
{
    targetConnections.clear();
    TypedAudioItemList<ModulationConnection>::clear (history);
}

bool ModulationList::canConnect (ModulationSource* source, ModulationTarget* target)
{
    bool allowed = true;

    if (source != nullptr && source->isHostAutomationSource())
        allowed = ! source->hasConnections();

    // A source and a target that are parts of one object may have different addresses as base
    // subobjects. The cast to void* gives the start of the complete object for both, so a
    // self-connection is caught.
    if (target == nullptr || source == nullptr
        || dynamic_cast<void*> (target) == dynamic_cast<void*> (source))
        return false;

    if (target->getRefusedSources().contains (source))
        return false;

    return allowed;
}

void ModulationList::showTargetConnections (ModulationTarget* target)
{
    targetConnections.clear();

    for (int i = size(); --i >= 0;)
        if (auto* c = getTypedMembers()[i]; c != nullptr && c->getTarget() == target)
            targetConnections.add (c);

    sendChangeMessage();
}

void ModulationList::notifyListeners()
{
    // Walked backwards so that a listener that removes itself during its callback shifts only
    // entries that were already told.
    for (int i = listListeners.size(); --i >= 0;)
        listListeners.getUnchecked (i)->modulationListChanged (this);

    sendChangeMessage();
}

void ModulationList::resolvePending (int flags, VexoHistory* history)
{
    // The waiting targets are copied and the array emptied before any is resolved. A target that
    // still lacks sources can then call addPending and stay listed; emptying the array afterwards
    // would lose it.
    const auto waiting = pendingTargets;
    pendingTargets.clear();

    for (int i = waiting.size(); --i >= 0;)
        waiting.getUnchecked (i)->resolveModulations (flags, history);
}
