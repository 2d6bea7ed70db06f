#pragma once

#include "core/AnyThreadBroadcaster.h"
#include <juce_gui_basics/juce_gui_basics.h>

class ModulationConnection;
class ModulationList;
class ModulationSource;
class ModulationSourceList;
class ModulationTarget;

/** An object that offers modulation sources. */
class ModulationSourceProvider : public virtual AnyThreadBroadcaster
{
public:
    ~ModulationSourceProvider() override = default;
    virtual juce::Array<ModulationSource*> getSources() = 0;
};

/** An object that holds modulation connections; it offers their sources. */
class ModulationConnectionSource : public ModulationSourceProvider
{
public:
    ~ModulationConnectionSource() override { masterReference.clear(); }

    /** The distinct sources of the held connections (last to first) that are not fixed. */
    juce::Array<ModulationSource*> getSources() override;

    /** The connections this object holds (named apart from a node's own connections). */
    virtual juce::Array<ModulationConnection*> getConnectionsHeld() = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulationConnectionSource)
};

/** Makes new sources for the "create new source" menu. */
class ModulationSourceFactory
{
public:
    virtual ~ModulationSourceFactory() = default;

    /** Makes and lists a new source, or answers null. */
    virtual ModulationSource* createSource (int index, ModulationTarget* target, juce::Component* component) = 0;
    virtual juce::String getName() = 0;
    virtual juce::String getIconName() { return getName(); }

    /** The name of the kind of source offered under "create new source" (a list may be
        named apart from its kind: "lfos" offers "lfo"). */
    virtual juce::String getSourceTypeName() { return getName(); }
};

/** The bundle through which a target reaches the modulation graph: the connection
    list, the source lists and the source factories, in menu order. */
class ModulationInfo : public virtual juce::ChangeListener
{
public:
    ModulationInfo();
    ~ModulationInfo() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    /** Takes the other's list (listening to it) and appends its source lists and
        factories (duplicates kept). */
    virtual void copyFrom (const ModulationInfo& other);

    /** Drops the list and every entry that stands in the other's arrays. */
    virtual void unlink (const ModulationInfo& other);

    /** Empties the source lists and factories; the list stays. */
    void dropSources();

    /** unlink (itself), then copyFrom (other). */
    virtual void setFrom (const ModulationInfo& other);
    virtual void modulationInfoChanged() {}

    ModulationList* getModulationList() const;
    void setModulationList (ModulationList* list);

    const juce::Array<ModulationSourceList*>& getSourceLists() const { return sourceLists; }
    const juce::Array<ModulationSourceFactory*>& getFactories() const { return factories; }
    void addSourceList (ModulationSourceList* list) { sourceLists.add (list); }
    void addFactory (ModulationSourceFactory* factory) { factories.add (factory); }

private:
    struct ProviderRef;
    std::unique_ptr<ProviderRef> provider;
    juce::Array<ModulationSourceList*> sourceLists;
    juce::Array<ModulationSourceFactory*> factories;
};
