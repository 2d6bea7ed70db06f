/*
 * Keeps a set of bindings in step with the registered instances: insertions, removals and
 * refreshes resolve each binding again under the list lock and publish the answer, which readers
 * pick up without that lock. The public lookups take the lock and leave the walk to the Locked
 * variants, which expect it to be held. The registry is created on demand under a lock of its own,
 * and its destructor withdraws the static pointer before it empties the bindings.
 */
#include "eq/EQInstanceList.h"

std::atomic<EQInstanceList*> EQInstanceList::instance { nullptr };
juce::CriticalSection EQInstanceList::creationLock;
bool EQInstanceList::underConstruction = false;

//==============================================================================
EQInstanceList::NameBinding::~NameBinding()
{
    if (auto* list = registry.get())
    {
        const juce::ScopedLock sl (list->getLock());
        // The list holds plain pointers, so a binding left in it would be published to after its
        // destruction.
        list->bindings.removeAllInstancesOf (this);
    }
}

void EQInstanceList::NameBinding::setTarget (const juce::Uuid& idToFind, const juce::String& nameToFind)
{
    auto* list = registry.get();

    if (list == nullptr)
    {
        list = EQInstanceList::getInstance();

        // Null while the registry is being constructed: the binding then keeps its former name and
        // id.
        if (list == nullptr)
            return;

        registry = list;
    }

    const juce::ScopedLock sl (list->getLock());
    list->bindings.addIfNotAlreadyThere (this);
    // Changed under the lock because a refresh on another thread reads both through resolveLocked.
    name = nameToFind;
    id = idToFind;
    publish (list->resolveLocked (*this));
}

EQInstanceList::NameBinding::Reader::Reader (NameBinding& b) noexcept : reading (b.resolved)
{
}

EQInstance* EQInstanceList::NameBinding::getResolved() const
{
    const auto reading = resolved.read();
    return reading ? reading->instance : nullptr;
}

void EQInstanceList::NameBinding::publish (EQInstance* newInstance)
{
    const auto* current = resolved.getNewest();
    auto* before = current != nullptr ? current->instance : nullptr;

    // The first publication goes through even for null; later an unchanged answer costs no swap
    // and no wait.
    if (current != nullptr && before == newInstance)
        return;

    // A reader that may hold the instance swapped away finishes its read (a block's copy
    // at most); readers that come after see the new answer.
    resolved.publish (std::make_unique<const Resolved> (Resolved { newInstance }));

    // Going from null to an instance takes nothing away, so there is no wait. The caller holds the
    // list lock meanwhile: code holding a Reader must not ask for that lock, or both would block.
    if (before != nullptr)
        resolved.waitUntilReplacedAreDeleted();
}

//==============================================================================
EQInstanceList::~EQInstanceList()
{
    auto* expected = this;
    // Clears the pointer only if it names this object.
    instance.compare_exchange_strong (expected, nullptr, std::memory_order_acq_rel);

    const juce::ScopedLock sl (getLock());

    // Bindings can outlive the registry, so they are set to null before the instances are deleted.
    for (auto* binding : bindings)
        binding->publish (nullptr);

    bindings.clear();
    // The mute/solo set goes with the members, then the list base deletes any
    // instance still registered, last to first.
}

EQInstanceList* EQInstanceList::getInstance()
{
    if (auto* existing = instance.load (std::memory_order_acquire))
        return existing;

    const juce::ScopedLock sl (creationLock);
    // Another thread may have created it while this one waited for the lock.
    auto* list = instance.load (std::memory_order_acquire);

    // The lock is re-entrant, so a call from inside the constructor gets this far; the flag stops
    // it from creating a second registry.
    if (list == nullptr && ! underConstruction)
    {
        underConstruction = true;
        list = new EQInstanceList();
        underConstruction = false;
        instance.store (list, std::memory_order_release);
    }

    return list;
}

EQInstanceList* EQInstanceList::getInstanceWithoutCreating() noexcept
{
    return instance.load (std::memory_order_acquire);
}

//==============================================================================
EQInstance* EQInstanceList::findById (const juce::Uuid& id)
{
    const juce::ScopedLock sl (getLock());
    return findByIdLocked (id);
}

EQInstance* EQInstanceList::findByIdLocked (const juce::Uuid& id)
{
    if (id.isNull())
        return nullptr;

    for (int i = items.size(); --i >= 0;)
        if (items.getUnchecked (i)->getId() == id)
            return items.getUnchecked (i);

    return nullptr;
}

void EQInstanceList::noteFormerId (EQInstance& formerOwner, const juce::Uuid& formerId)
{
    const juce::ScopedLock sl (getLock());

    // Only removeItem drops these records, so one for an unregistered instance could outlast it.
    if (formerId.isNull() || formerId == formerOwner.getId() || ! items.contains (&formerOwner))
        return;

    formerIds.add ({ &formerOwner, formerId });
}

EQInstance* EQInstanceList::findByCurrentOrFormerId (const juce::Uuid& id)
{
    const juce::ScopedLock sl (getLock());

    // If A gave up an id that B carries now, B is the answer; once B leaves, it is A again.
    if (auto* current = findByIdLocked (id))
        return current;

    if (id.isNull())
        return nullptr;

    for (int i = formerIds.size(); --i >= 0;)
        if (formerIds.getReference (i).id == id)
            return formerIds.getReference (i).instance;

    return nullptr;
}

EQInstance* EQInstanceList::findByName (const juce::String& name)
{
    const juce::ScopedLock sl (getLock());
    return findByNameLocked (name);
}

EQInstance* EQInstanceList::findByNameLocked (const juce::String& name)
{
    if (name.isEmpty())
        return nullptr;

    for (int i = items.size(); --i >= 0;)
        if (items.getUnchecked (i)->getName() == name)
            return items.getUnchecked (i);

    return nullptr;
}

EQInstance* EQInstanceList::resolveLocked (const NameBinding& binding)
{
    // An id that matches nothing gives null, without falling back to the name.
    return binding.id.isNull() ? findByNameLocked (binding.name) : findByIdLocked (binding.id);
}

juce::Array<EQInstance*> EQInstanceList::getInstances()
{
    const juce::ScopedLock sl (getLock());
    return juce::Array<EQInstance*> (items.begin(), items.size());
}

void EQInstanceList::insertItem (ListItem* item, int index)
{
    const juce::ScopedLock sl (getLock());
    OwnedList<EQInstance>::insertItem (item, index);
    refreshBindings();
}

void EQInstanceList::removeItem (ListItem* item)
{
    const juce::ScopedLock sl (getLock());
    OwnedList<EQInstance>::removeItem (item);
    formerIds.removeIf ([item] (const FormerId& former) { return static_cast<ListItem*> (former.instance) == item; });
    // With two instances of one name, removing the newer moves the name's bindings to the older.
    refreshBindings();
}

ListItem* EQInstanceList::getItem (int index)
{
    const juce::ScopedLock sl (getLock());
    return OwnedList<EQInstance>::getItem (index);
}

int EQInstanceList::indexOf (ListItem* item)
{
    const juce::ScopedLock sl (getLock());
    return OwnedList<EQInstance>::indexOf (item);
}

int EQInstanceList::size()
{
    const juce::ScopedLock sl (getLock());
    return OwnedList<EQInstance>::size();
}

void EQInstanceList::refreshBindings()
{
    const juce::ScopedLock sl (getLock());

    for (auto* binding : bindings)
        binding->publish (resolveLocked (*binding));
}
