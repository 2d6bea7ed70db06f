#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "core/PublishedSnapshot.h"
#include "params/AudioItemList.h"
#include "params/ModulationConnection.h"
#include "params/ModulationSource.h"
#include "params/ModulationTarget.h"

/** Anything that offers sources to the modulation menus (the submenu's title is the
    list's name). */
class ModulationSourceList : public virtual AnyThreadBroadcaster,
                             public virtual IconSource,
                             public ModulationSourceProvider,
                             public virtual NamedObject
{
public:
    ~ModulationSourceList() override;

    juce::String getIconName() override { return "star"; }
    virtual int getNumSources() = 0;
    virtual ModulationSource* getSource (int index) = 0;

    /** Hooks run by every connection update of a source of the list. */
    virtual void sourceChanged (ModulationSource*) {}
    virtual void connectionChanged (ModulationConnection*) {}

    juce::Array<ModulationSource*> getSources() override;

    /** The source (searched last to first) whose id text matches, or null. */
    virtual ModulationSource* findSourceById (const juce::String& id);

    /** The sources' names as a menu lists them: numbered by place ("3: --") when two
        of them share a name. */
    juce::StringArray getMenuNames();

    /** One item per source (id 100 (k + 1) + i): a "remove connection" submenu for a
        connected source, else an item enabled when the pair may be connected. */
    virtual void fillMenu (juce::PopupMenu& submenu, int listIndex, ModulationTarget* target, int targetIndex);

    /** Rebuilds a source from its element; null when the list cannot. */
    virtual ModulationSource* createSourceFromXml (const juce::XmlElement&, VexoHistory*) { return nullptr; }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulationSourceList)
};

/** A list that owns its sources (the base of the LFO, envelope, follower and MIDI
    source lists); it is also the factory of its own kind of source.

    The blocks read the active sources from an immutable array the list publishes (one
    pointer swap, under the list lock) whenever a source becomes active or inactive: the
    thread that runs the blocks (one thread) holds it through a BlockReading for a block,
    with no lock, wait or allocation. A removal publishes the array without the source
    and returns only once no block can reach it any more (at most one block later), so
    that its caller may delete the source. */
class OwnedModulationSourceList : public TypedAudioItemList<ModulationSource>,
                                  public ModulationSourceList,
                                  public ModulationSourceFactory,
                                  public virtual SimpleNamableObject
{
public:
    explicit OwnedModulationSourceList (AnyThreadBroadcaster* owner = nullptr);
    ~OwnedModulationSourceList() override;

    juce::String getName() override { return SimpleNamableObject::getName(); }
    juce::String getIconName() override { return "star"; }

    int getNumSources() override { return TypedAudioItemList<ModulationSource>::size(); }
    ModulationSource* getSource (int index) override;
    int size() override { return getNumSources(); }

    /** Recomputes audibility, then makes, reads and appends the source. */
    ModulationSource* createSourceFromXml (const juce::XmlElement& element, VexoHistory* history) override;

    /** The list's own kind of source; none here. */
    AudioItem* createItem (const juce::XmlElement*) override { return nullptr; }

    /** As a factory: a new source of the list's kind, listed with the history above the
        component. */
    ModulationSource* createSource (int index, ModulationTarget* target, juce::Component* component) override;

    /** Appends a new source with the history above the component. */
    ModulationSource* addNewSource (juce::Component* component);

    void insertItem (ListItem* item, int index) override;

    /** Returns once no block can reach the source any more. */
    void removeItem (ListItem* item) override;

    void itemVisibilityChanged (AudioItem* item, bool removing) override;
    void setActiveItems (const juce::Array<MuteSoloItem*>& audible) override;

    /** The active sources in list order as one block reads them (the thread that runs
        the blocks; one reading at a time, none nested). */
    class BlockReading
    {
    public:
        explicit BlockReading (OwnedModulationSourceList& list) noexcept : reading (list.blockSources) {}

        ModulationSource* const* begin() const noexcept { return reading ? reading->data() : nullptr; }
        ModulationSource* const* end() const noexcept { return reading ? reading->data() + reading->size() : nullptr; }
        bool isEmpty() const noexcept { return begin() == end(); }

    private:
        PublishedSnapshot<std::vector<ModulationSource*>>::Reading reading;
        JUCE_DECLARE_NON_COPYABLE (BlockReading)
    };

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;

    /** The "remove" menu of a popup click on a row, as builder and handler. */
    void buildRowMenu (juce::PopupMenu& menu, int row);
    void handleRowMenuResult (int result, int row, VexoHistory* history);
    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;
    void listBoxItemDoubleClicked (int, const juce::MouseEvent&) override {}

protected:
    /** Under the list lock: whether a block may still reach the source through what the
        list published. A list that publishes more for its blocks adds its own. */
    virtual bool blocksMayReach (const ModulationSource* source);

private:
    /** The active members, published for the blocks (under the list lock). */
    void publishActiveMembers();

    AnyThreadBroadcaster* owner;
    PublishedSnapshot<std::vector<ModulationSource*>> blockSources;
};

/** The product's one owning list of modulation connections. It judges which pairs may
    be connected, remembers the targets whose stored connections wait for sources, and
    keeps the connections of the target last shown in the menus. */
class ModulationList : public TypedAudioItemList<ModulationConnection>,
                       public ModulationConnectionSource
{
public:
    VEXO_XMLABLE (ModulationList)

    /** Told when a connection of the list changed. */
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void modulationListChanged (ModulationList* list) = 0;
    };

    ModulationList();
    ~ModulationList() override;

    juce::String getItemTypeName() override { return "modultionconnection"; }

    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void removeItem (ListItem* item) override;
    void insertItem (ListItem* item, int index) override;
    void clear (VexoHistory* history) override;
    AudioItem* createItem (const juce::XmlElement*) override { return nullptr; }

    /** False for a missing target, a source connected to itself, a refused source, or
        a host-automation source that already drives a parameter. */
    virtual bool canConnect (ModulationSource* source, ModulationTarget* target);

    juce::Array<ModulationConnection*> getTargetConnections() const { return targetConnections; }
    juce::Array<ModulationConnection*> getConnectionsHeld() override { return targetConnections; }
    void showTargetConnections (ModulationTarget* target);

    void addListener (Listener* l) { listListeners.addIfNotAlreadyThere (l); }
    void removeListener (Listener* l) { listListeners.removeAllInstancesOf (l); }
    void notifyListeners();

    void addPending (ModulationTarget* target) { pendingTargets.addIfNotAlreadyThere (target); }
    void removePending (ModulationTarget* target) { pendingTargets.removeAllInstancesOf (target); }
    bool isPending (ModulationTarget* target) const { return pendingTargets.contains (target); }

    /** Resolves every waiting target (last to first); those still missing sources wait
        again. */
    void resolvePending (int flags, VexoHistory* history);

    /** The lock of the element whose parameters the connections move: wiring changes
        take it (the list's own lock until the product sets one). */
    void setProcessingLock (juce::CriticalSection* l)
    {
        processingLock = l;
        setOuterLock (l);
    }
    juce::CriticalSection& getProcessingLock() { return processingLock != nullptr ? *processingLock : getLock(); }

    /** A wiring change of the list's connections (list may be null): its processing
        lock (or the fallback lock), which serialises the writers of the wiring
        registries. The blocks take no lock: they read what the registries publish. */
    class WiringChange
    {
    public:
        explicit WiringChange (ModulationList* list);

    private:
        const juce::ScopedLock lock;
        JUCE_DECLARE_NON_COPYABLE (WiringChange)
    };

private:
    juce::Array<ModulationConnection*> targetConnections;
    juce::Array<ModulationTarget*> pendingTargets;
    juce::Array<Listener*> listListeners;
    juce::CriticalSection* processingLock = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulationList)
};
