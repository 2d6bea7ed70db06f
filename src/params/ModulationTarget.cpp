/*
 * Connects sources to a target, saves and restores those connections, and runs the modulation part
 * of a control's menu. New connections from the menu and from stored elements both pass through
 * connectSource, which checks for a duplicate, lets the source create the connection and enters it
 * in the modulation list. A stored element whose source cannot be found stays in
 * storedModulations, and the target registers as pending with the list so that it can be resolved
 * later. Without a modulation list nothing can be connected.
 */
#include "params/ModulationTarget.h"
#include "core/ProcessWide.h"
#include "params/HostConnectionLock.h"
#include "core/VexoHistory.h"
#include "params/ModulationList.h"
#include "params/UserConnection.h"

ModulationTarget::ModulationTarget()
{
    targetNode = true;
}

ModulationTarget::~ModulationTarget()
{
    // A target that goes away takes its connections with it: a connection left listed
    // would still count for its source (a host slot would refuse every other target)
    // and be saved nowhere. Nothing may resolve stored connections into it either.
    if (auto* list = getModulationList())
        list->removePending (this);

    // A null history deletes the connections at once, since an undo step could not refer to a
    // target that no longer exists.
    removeAllConnections (nullptr);
    masterReference.clear();
}

void ModulationTarget::setUnfollowedReason (const juce::String& reason)
{
    if (reason == unfollowedReason)
        return;

    unfollowedReason = reason;
    sendChangeMessage();
}

bool ModulationTarget::follows (const ModulationConnection& connection) const
{
    auto* source = connection.getSource();
    return unfollowedReason.isEmpty() || (source != nullptr && source->isHostAutomationSource());
}

//==============================================================================
void ModulationTarget::toXml (juce::XmlElement& element, int flags)
{
    // A target without connections writes no element: reading one back without it
    // removes every connection, as an empty element does.
    juce::XmlElement* modulations = nullptr;
    const auto add = [&] (juce::XmlElement* connection)
    {
        if (modulations == nullptr)
            modulations = element.createNewChildElement ("modulations");

        modulations->addChildElement (connection);
    };

    // A connection that has lost its source is left out, as there would be nothing to find again
    // on loading.
    for (int i = connections.size(); --i >= 0;)
        if (auto* c = connections[i]; c != nullptr && c->getSource() != nullptr)
            add (c->createXml (flags));

    // Connections whose sources were not found yet are kept as they were read.
    if (storedModulations != nullptr)
        for (auto* stored : storedModulations->getChildIterator())
            add (new juce::XmlElement (*stored));
}

void ModulationTarget::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    removeAllConnections (history);

    // A load replaces what was waiting for sources, whether or not it brings any.
    storedModulations.reset();

    if (auto* list = getModulationList())
        list->removePending (this);

    auto* modulations = element.getChildByName ("modulations");

    if (modulations == nullptr)
        return;

    if (auto* list = getModulationList())
        list->resolvePending (flags, history);

    // A copy, because resolveModulations takes out the elements it has turned into connections
    // while the caller's element is const.
    storedModulations = std::make_unique<juce::XmlElement> (*modulations);
    resolveModulations (flags, history);
}

ModulationSource* ModulationTarget::findSourceForStoredElement (const juce::XmlElement& stored, int flags,
                                                                VexoHistory* history)
{
    const auto& lists = getSourceLists();

    // With flags other than 0 and 2 a source stored inside the connection element is built anew
    // instead of being looked up. The lists are asked from last to first, and the first that can
    // make it wins. The new source gets a fresh id, so an id lookup cannot confuse it with the one
    // it was copied from, and is marked as owned by its connection.
    if (flags != 0 && flags != 2)
    {
        if (auto* sourceElement = stored.getChildByName ("source"))
        {
            if (auto* inner = sourceElement->getFirstChildElement())
            {
                for (int i = lists.size(); --i >= 0;)
                {
                    if (auto* made = lists.getUnchecked (i)->createSourceFromXml (*inner, history))
                    {
                        made->regenerateId();
                        made->setOwned (true);
                        return made;
                    }
                }
            }
        }
    }

    // Also reached when there was no embedded source or no list could make it: then the stored id
    // decides.
    const auto id = stored.getStringAttribute ("sourceid");

    for (int i = lists.size(); --i >= 0;)
    {
        auto* list = lists.getUnchecked (i);

        for (int s = list->getNumSources(); --s >= 0;)
            if (auto* source = list->getSource (s); source != nullptr && source->getSourceId() == id)
                return source;
    }

    return nullptr;
}

void ModulationTarget::resolveModulations (int flags, VexoHistory* history)
{
    auto* list = getModulationList();

    if (storedModulations == nullptr || list == nullptr || getSourceLists().isEmpty()
        || storedModulations->getNumChildElements() == 0)
        return;

    // Backwards, because a resolved element is removed from the parent during the walk and the
    // indices still to come must stay valid.
    for (int i = storedModulations->getNumChildElements(); --i >= 0;)
    {
        auto* stored = storedModulations->getChildElement (i);

        if (auto* source = findSourceForStoredElement (*stored, flags, history))
        {
            // The connection is made at index 0 and then reads its own settings from the element.
            // When connectSource returns null the element stays stored, and toXml writes it out
            // again.
            if (auto* connection = connectSource (source, 0, history))
            {
                connection->fromXml (*stored, flags, history);
                storedModulations->removeChildElement (stored, true);
            }
        }
        else
        {
            // The element is kept and the target waits in the list, which can call for another
            // attempt once more sources exist.
            list->addPending (this);
        }
    }
}

//==============================================================================
bool ModulationTarget::canConnect (ModulationSource* source)
{
    auto* list = getModulationList();
    return list != nullptr && list->canConnect (source, this);
}

bool ModulationTarget::canConnectAll (const juce::Array<ModulationSource*>& sources, bool requireAll)
{
    // No sources answers true for "can all connect" and false for "can any connect", the usual
    // result for an empty set. The loop below stops at the first source that settles the question.
    if (sources.isEmpty())
        return requireAll;

    for (int i = sources.size(); --i >= 0;)
    {
        const bool ok = canConnect (sources.getUnchecked (i));

        if (ok && ! requireAll)
            return true;

        if (! ok && requireAll)
            return false;
    }

    return requireAll;
}

ModulationList* ModulationTarget::getListFor (ModulationSource* source)
{
    auto* list = getModulationList();
    return list != nullptr && list->canConnect (source, this) ? list : nullptr;
}

ModulationConnection* ModulationTarget::findConnection (ModulationSource* source, int targetIndex)
{
    auto* list = getModulationList();

    if (list == nullptr)
        return nullptr;

    // Searches the shared modulation list, not this target's own array, so a connection that is
    // not listed is not found. An item that is no connection casts to null and is passed over.
    for (int i = list->size(); --i >= 0;)
    {
        auto* c = dynamic_cast<ModulationConnection*> (list->getItem (i));

        if (c != nullptr && c->getSource() == source && c->getTarget() == this
            && (targetIndex == -1 || c->getTargetIndex() == targetIndex))
            return c;
    }

    return nullptr;
}

ModulationConnection* ModulationTarget::connectSource (ModulationSource* source, int targetIndex, VexoHistory* history)
{
    if (getModulationList() == nullptr || source == nullptr)
        return nullptr;

    // With targetIndex -1 a connection at any index counts as a duplicate. With index 1, one at
    // index 0 does not stand in the way.
    if (findConnection (source, targetIndex) != nullptr)
        return nullptr;

    // Until moveTo hands it to the list, the new connection belongs to this method, so the refusal
    // below has to delete it.
    auto* connection = source->createConnection (this, targetIndex);

    if (connection == nullptr)
    {
        // Takes back what the caller has already done in this transaction, such as adding a newly
        // created source.
        if (history != nullptr)
            history->undoCurrentTransactionOnly();

        return nullptr;
    }

    // The list is asked about the connection's own source, which createConnection has set, and not
    // about the argument.
    auto* list = getListFor (connection->getSource());

    if (list == nullptr)
    {
        // Refused: a connection in no list would belong to nobody.
        delete connection;
        return nullptr;
    }

    connection->moveTo (list, -1, history);
    return connection;
}

juce::Array<ModulationConnection*> ModulationTarget::connectSources (const juce::Array<ModulationSource*>& sources,
                                                                     int targetIndex, VexoHistory* history)
{
    juce::Array<ModulationConnection*> made;

    for (int i = sources.size(); --i >= 0;)
        if (auto* c = connectSource (sources.getUnchecked (i), targetIndex, history))
            made.add (c);

    return made;
}

void ModulationTarget::removeAllConnections (VexoHistory* history)
{
    // Each pass must shrink the array; a connection that will not leave ends the loop.
    while (! connections.isEmpty())
    {
        auto* last = connections.getLast();
        const int before = connections.size();

        if (history != nullptr)
        {
            last->moveToTrash (history);
        }
        else
        {
            // Without a history the order is: stop using resources, leave the list, then delete,
            // so the list never holds a deleted connection.
            last->releaseResources();

            if (auto* list = last->getList())
                list->removeItem (last);

            delete last;
        }

        // Only the pointer value is used here, as the object may be deleted already. Removing it
        // by hand guarantees that the loop gets shorter.
        if (connections.size() >= before)
            connections.removeAllInstancesOf (last);
    }
}

void ModulationTarget::setPoly (bool shouldBePoly)
{
    // The flag is set before the connections are told, so one that asks its target while re-wiring
    // sees the new state.
    setPolyFlag (shouldBePoly);

    for (auto* c : getConnections())
        c->setPoly (shouldBePoly); // re-wires and announces
}

//==============================================================================
void ModulationTarget::addModulationMenu (juce::PopupMenu& menu, int targetIndex)
{
    const auto& lists = getSourceLists();

    if (getModulationList() != nullptr && ! lists.isEmpty())
    {
        menu.addSectionHeader ("modulation");

        for (int k = 0; k < lists.size(); ++k)
        {
            auto* list = lists.getUnchecked (k);

            // An empty list gets no submenu but still uses up its k, so the ids of the later lists
            // keep matching their positions in getSourceLists().
            if (list->getNumSources() == 0)
                continue;

            juce::PopupMenu submenu;
            list->fillMenu (submenu, k, this, targetIndex);
            menu.addSubMenu (list->getName(), submenu, true);
        }
    }

    const auto& sourceFactories = getFactories();

    if (! sourceFactories.isEmpty())
    {
        menu.addSectionHeader ("create new source");

        for (int j = 0; j < sourceFactories.size(); ++j)
            menu.addItem (1000 * (j + 1), sourceFactories.getUnchecked (j)->getSourceTypeName(), true, false);
    }
}

bool ModulationTarget::handleModulationMenu (int result, juce::Component* component, int targetIndex)
{
    auto* list = getModulationList();

    if (result >= 1000)
    {
        // Undoes the id made by addModulationMenu: 2000 gives 2 - 1 = 1, the second factory, with
        // item 0. An id of 2003 gives the same factory with item 3.
        const int j = (int) (result * 0.001 - 1);
        const int item = result % 1000;
        auto* factory = getFactories()[j];

        if (factory == nullptr || list == nullptr)
            return true;

        auto* history = HistorySource::beginTransaction ("add modulation", component);
        auto* source = factory->createSource (item, this, component);
        ModulationConnection* connection = nullptr;

        if (source != nullptr)
        {
            // Marked before it is connected, so the source already counts as made for this one
            // connection when the connection enters the list.
            source->setOwned (true);
            const juce::ScopedLock sl (LockSource::findLock (component));
            connection = connectSource (source, targetIndex, history);
        }

        if (connection != nullptr)
        {
            userconnection::started (connection, component);
            sendChangeMessage();
        }
        else if (history != nullptr)
        {
            // Without a connection the source just created would be left over, so the transaction
            // is taken back.
            history->undoCurrentTransactionOnly();
        }

        return true;
    }

    if (result >= 100)
    {
        // Undoes the submenu ids: 203 gives 2.03 - 1, cut to 1, so the second list, and the
        // remainder 3 is the source's index in it.
        const int k = (int) (result * 0.01 - 1);
        auto* sourceList = getSourceLists()[k];
        auto* source = sourceList != nullptr ? sourceList->getSource (result % 100) : nullptr;
        // Index -1 finds a connection at any index. Choosing a source that is already connected
        // therefore removes the connection instead of adding a second one.
        auto* existing = source != nullptr ? findConnection (source, -1) : nullptr;

        const juce::ScopedLock sl (LockSource::findLock (component));

        if (existing == nullptr)
        {
            auto* history = HistorySource::beginTransaction ("add modulation", component);

            if (auto* made = source != nullptr && list != nullptr ? connectSource (source, targetIndex, history) : nullptr)
            {
                userconnection::started (made, component);
                sendChangeMessage();
            }
            else if (history != nullptr)
            {
                history->undoCurrentTransactionOnly();
            }
        }
        else
        {
            auto* history = HistorySource::beginTransaction ("remove modulation", component);
            existing->moveToTrash (history);
        }

        // True even when nothing was connected: the id belonged to this section, and the caller
        // must not interpret it as something else.
        return true;
    }

    return false;
}

juce::CriticalSection& hostConnectionLock()
{
    // Created on first use and shared by every target. It guards the hostConnections arrays, which
    // writeValue copies under this same lock.
    static auto& lock = makeProcessWide<juce::CriticalSection>();
    return lock;
}

bool ModulationTarget::hasHostConnections() const
{
    const juce::ScopedLock sl (hostConnectionLock());
    return ! hostConnections.isEmpty();
}
