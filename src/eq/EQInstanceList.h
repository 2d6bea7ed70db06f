#pragma once

#include "core/PublishedSnapshot.h"
#include "core/IdObject.h"
#include "core/List.h"
#include "core/MuteSolo.h"

#include <atomic>
#include <memory>

/** What the registry knows of an EQ instance: a list item with an id and a name. The
    EQ element implements it and registers itself for its lifetime. */
class EQInstance : public virtual ListItem,
                   public virtual IdObject
{
public:
    ~EQInstance() override = default;
};

/** The process-wide registry of EQ instances in registration order, with the mute/solo
    set that solos one instance against the others. Lookups walk from the newest, so
    with duplicates the newest wins. The list lock guards every change and walk, so
    lookups may come from any thread; the audio thread never walks the registry but
    reads NameBindings, which the registry keeps resolved. */
class EQInstanceList : public OwnedList<EQInstance>,
                       public juce::DeletedAtShutdown
{
public:
    /** A lookup by name the audio thread reads without walking the registry. Set on the
        message thread, resolved again whenever an instance comes, goes or is renamed,
        and handed over by a pointer swap (PublishedSnapshot); an instance cannot leave the
        registry while a Reader holds it (the publication that takes it away waits for
        the readers, which never wait themselves). */
    class NameBinding
    {
    public:
        NameBinding() = default;
        ~NameBinding();

        /** Message thread: looks for this name from now on (joining the registry,
            created if needed) and resolves it at once. An empty name resolves to
            nothing. */
        void setName (const juce::String& nameToFind) { setTarget (juce::Uuid::null(), nameToFind); }

        /** Message thread: looks for the instance with this id from now on, or, with a
            null id, for the name; resolves it at once. */
        void setTarget (const juce::Uuid& idToFind, const juce::String& nameToFind);
        juce::String getName() const { return name; }
        const juce::Uuid& getTargetId() const { return id; }

        /** What the binding resolved to: one answer, replaced whole. */
        struct Resolved
        {
            EQInstance* instance = nullptr;
        };

        /** The audio thread's view for one read: the resolved instance, or null when
            there is none. Takes no lock and never waits. */
        class Reader
        {
        public:
            explicit Reader (NameBinding& binding) noexcept;
            EQInstance* get() const noexcept { return reading ? reading->instance : nullptr; }

        private:
            PublishedSnapshot<const Resolved>::Reading reading;

            JUCE_DECLARE_NON_COPYABLE (Reader)
        };

        /** The current answer (any thread). */
        EQInstance* getResolved() const;

    private:
        friend class EQInstanceList;

        /** Under the registry's lock: hands over the new answer; when it takes an
            instance away, returns once no reader holds it. */
        void publish (EQInstance* instance);

        PublishedSnapshot<const Resolved> resolved;
        juce::String name;
        juce::Uuid id { juce::Uuid::null() };
        juce::WeakReference<EQInstanceList> registry;

        JUCE_DECLARE_NON_COPYABLE (NameBinding)
    };

    EQInstanceList() = default;
    ~EQInstanceList() override;

    /** The registry, created on first use; safe to call from any thread at once. Null
        only when asked from inside the registry's own construction. */
    static EQInstanceList* getInstance();

    /** The registry when it exists, without creating it. */
    static EQInstanceList* getInstanceWithoutCreating() noexcept;

    EQInstance* findById (const juce::Uuid& id);
    EQInstance* findByName (const juce::String& name);

    /** Tells the registry that a registered instance gave up an id for another (a
        restore gives it the state's, or a fresh one): what named the former id meant
        that instance. Kept while the instance stays registered. */
    void noteFormerId (EQInstance& instance, const juce::Uuid& formerId);

    /** The instance that carries the id now, else the registered instance that carried
        it before (the one that gave it up last), else null. */
    EQInstance* findByCurrentOrFormerId (const juce::Uuid& id);

    /** A copy of the entries in registration order, taken under the lock. */
    juce::Array<EQInstance*> getInstances();

    /** Registers the instance (see the class comment), then re-resolves the bindings. */
    void insertItem (ListItem* item, int index) override;

    /** Takes the instance out without deleting it (its former ids with it) and
        re-resolves the bindings; after this returns no Reader holds the instance. */
    void removeItem (ListItem* item) override;

    ListItem* getItem (int index) override;
    int indexOf (ListItem* item) override;
    int size() override;

    /** Instances call this after taking a new name or id, so that the bindings follow. */
    void refreshBindings();

    MuteSoloSet& getMuteSoloSet() noexcept { return muteSoloSet; }

private:
    EQInstance* findByNameLocked (const juce::String& name);
    EQInstance* findByIdLocked (const juce::Uuid& id);

    /** What a binding points at now: the instance with its id, else (no id) by name. */
    EQInstance* resolveLocked (const NameBinding& binding);

    static std::atomic<EQInstanceList*> instance;
    static juce::CriticalSection creationLock;
    static bool underConstruction; // guarded by creationLock

    struct FormerId
    {
        EQInstance* instance;
        juce::Uuid id;
    };

    MuteSoloSet muteSoloSet;
    juce::Array<NameBinding*> bindings; // guarded by the list lock
    juce::Array<FormerId> formerIds;    // guarded by the list lock, oldest first

    JUCE_DECLARE_WEAK_REFERENCEABLE (EQInstanceList)
    JUCE_DECLARE_NON_COPYABLE (EQInstanceList)
};
