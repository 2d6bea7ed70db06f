#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "core/ContextEditorSource.h"
#include "core/PublishedSnapshot.h"
#include "curves/AutomationLoop.h"
#include "params/ModulationNode.h"
#include "plugin/PresetList.h"

#include <vector>

class VeloMap;

/** Drawn steps of a map (values 0..1), guarded by a lock of their own. Editors change
    them through setStep / setSteps, which broadcast a change. */
class DrawableMap : public AnyThreadBroadcaster
{
public:
    /** One edit of the steps: the values before and after it. Perform and undo write
        their values under the map's lock and broadcast a change; both do nothing once
        the map is gone. */
    class UndoableChange : public juce::UndoableAction
    {
    public:
        UndoableChange (DrawableMap* map, const ModulationBuffer& before, const ModulationBuffer& after);

        bool perform() override { return apply (after); }
        bool undo() override { return apply (before); }

    private:
        bool apply (const ModulationBuffer& values);

        juce::WeakReference<DrawableMap> map;
        ModulationBuffer before, after;
    };

    juce::CriticalSection& getLock() { return lock; }

    int getNumSteps() const { return steps.size; }
    double getStep (int index) const;

    /** Replaces the steps by n values; broadcasts a change unless told not to. */
    void setSteps (const double* values, int n, bool notify = true);

    /** Sets one step (ignored out of range) and broadcasts a change unless told not
        to. Editors writing several steps hold the lock and broadcast once. */
    void setStep (int index, double value, bool notify = true);

    /** Copies the steps into the buffer (its size becomes the number of steps). */
    void copyStepsTo (ModulationBuffer& target);

    /** n steps; the values are kept when the storage does not have to grow. */
    void resize (int n);

    /** "drawablemap" with "numsteps" and the steps as JUCE base-64 text of
        little-endian doubles. The caller owns the element. */
    juce::XmlElement* createXml();

    /** Reads the steps back; anything malformed or not finite keeps the current steps.
        Sends no change message; answers whether the steps were replaced. */
    bool restoreFromXml (const juce::XmlElement* element);

private:
    juce::CriticalSection lock;
    ModulationBuffer steps;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DrawableMap)
};

/** A user of a map's table, told whenever the table changes. */
class VeloMapClient : public virtual AnyThreadBroadcaster
{
public:
    /** Told with (client, map) after the client's map changed or was replaced. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void veloMapClientChanged (VeloMapClient* client, VeloMap* map) = 0;
    };

    ~VeloMapClient() override;

    /** The number of steps the client wants; -1 when it does not care. */
    virtual int getNumSteps() { return -1; }
    virtual int getMapQuery() { return 0; }

    /** The table index the client reads now (its map editor marks it); -1 when it
        reads none. */
    virtual int getCurrentIndex() const { return -1; }

    /** Tells the listeners, last added first. */
    virtual void veloMapChanged (VeloMap* map);

    /** Leaves the current map, joins the new one, is told once and broadcasts a
        change. The current map again does nothing. */
    void setVeloMap (VeloMap* map);
    VeloMap* getVeloMap() const { return map.get(); }

    void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeListener (Listener* l) { listeners.removeAllInstancesOf (l); }

private:
    juce::WeakReference<VeloMap> map;
    juce::Array<Listener*> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VeloMapClient)
};

/** A named transfer table of n values 0 .. 1 from a curve (mode 0), drawn steps (mode
    1) or flat at 1. Each new table is built whole on the message thread and handed over
    by one pointer swap (PublishedSnapshot), so a reader on any thread (ScopedRead, an LFO's
    block) sees one whole table, never waits and takes no lock; a table a reader still
    holds is freed on the message thread after it lets go. */
class VeloMap : public AutomationLoopListener,
                public juce::ChangeListener,
                public PresetListListener,
                public SimpleNamableObject,
                public PresetSource,
                public ContextEditorSource
{
public:
    /** A map of numSteps entries; the drawn steps start as the ramp
        (i / (n − 1))^(v²), the curve falls from 1 at the left to 0 at the right. */
    VeloMap (const juce::String& name, int numSteps, double initialValue);
    ~VeloMap() override;

    /** Stores the mode, recomputes the table and tells the clients. */
    void setMode (int newMode);
    int getMode() const { return mode; }

    /** Recomputes and publishes the table; answers its values (message thread). */
    const double* getTable();
    int getNumSteps() const { return numSteps; }

    /** The clients in the order they joined. */
    juce::Array<VeloMapClient*> getClients() const { return clients; }

    /** Changes the number of steps of the drawn steps and the table. */
    void setNumSteps (int n);

    /** Recomputes the table, then veloMapChanged on every client, last first. */
    void notifyClients();

    /** "velomap" with "x", "mode", "name", the drawn steps and the curve. */
    juce::XmlElement* createXml (int flags);

    /** Reads everything back and then tells the clients once. */
    void restoreFromXml (const juce::XmlElement* element, int flags, VexoHistory* history);

    AutomationLoop& getCurve() { return curve; }
    DrawableMap& getDrawn() { return drawn; }
    PresetList<Preset>& getPresets() { return presets; }
    double getShapeValue() const { return x; }

    /** The published table, held whole on any thread for as long as the read lives
        (no lock, no wait, no allocation); one read for all a block needs. */
    class ScopedRead
    {
    public:
        explicit ScopedRead (const VeloMap& map) noexcept;

        int size() const noexcept { return reading ? (int) reading->size() : 0; }
        const double* data() const noexcept { return reading ? reading->data() : nullptr; }

        /** The table at a fractional index, wrapped into the table (negative
            positions wrap to the end), linearly interpolated; 0 for an empty table. */
        double interpolate (double position) const noexcept;

    private:
        PublishedSnapshot<const std::vector<double>>::Reading reading;
    };

    //==============================================================================
    void loopChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void presetChanged (PresetListBase* list, const juce::XmlElement* preset, VexoHistory* history, int flags) override;
    Preset* createPreset (PresetListBase* list, int flags) override;
    juce::String getPresetTypeName() { return "map"; }

    /** The map's context editor, made by the maker the editors register; null
        without one. The caller owns it. */
    juce::Component* createContextEditor() override;
    juce::String getContextEditorName() { return "map"; }
    juce::String getTypeName() override { return "map"; }
    static void setContextEditorMaker (std::function<juce::Component* (VeloMap&)> maker);

private:
    friend class VeloMapClient;

    /** A new table from the current definition; entries the curve does not reach keep
        the values of the current table. */
    std::unique_ptr<const std::vector<double>> computeTable();

    AutomationLoop curve;
    double x = 1.0;
    DrawableMap drawn;
    PublishedSnapshot<const std::vector<double>> table;
    int numSteps = 0;
    juce::Array<VeloMapClient*> clients;
    PresetList<Preset> presets { "VeloMap", "multimap", "map" };
    int mode = 0;
    bool restoring = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VeloMap)
};
