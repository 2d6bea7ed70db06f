#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "core/PublishedSnapshot.h"
#include "curves/SourceEditorHooks.h"
#include "curves/VeloMap.h"
#include "params/ModulationList.h"

#include <array>
#include <atomic>
#include <functional>
#include <vector>

class MidiSender;

/** Something that wants MIDI messages from a sender. */
class MidiListener
{
public:
    explicit MidiListener (MidiSender* sender = nullptr);
    virtual ~MidiListener();

    virtual void handleNoteOn (const juce::MidiMessage&) {}
    virtual void handleNoteOff (const juce::MidiMessage&) {}

    /** A note-on with a velocity above 0 goes to handleNoteOn; a note-off, or a note-on
        with velocity 0, to handleNoteOff; anything else is ignored. */
    virtual void handleMessage (const juce::MidiMessage& message);

    /** handleMessage for every channel message (up to three bytes), in order: longer
        ones (system exclusive) are left out, as copying them would allocate on the
        thread that delivers. */
    virtual void handleBuffer (const juce::MidiBuffer& buffer);

    /** Joins or leaves the sender's active listeners (those that receive MIDI). Leaving
        returns once no delivery can reach the listener any more. */
    void setListening (bool shouldListen);

    MidiSender* getSender() const { return sender; }

private:
    friend class MidiSender;
    MidiSender* sender;
};

/** The registry of MIDI listeners. Its active listeners receive what sendBuffer gets.
    The registry hands the array of its active listeners over (PublishedSnapshot, under its
    lock) whenever one joins or leaves, and delivery holds the newest array without a
    lock or wait: the audio thread never waits for a listener that is joining or
    leaving on the message thread. A leaving listener waits until no delivery holds an
    array that names it (at most one delivery). */
class MidiSender
{
public:
    MidiSender() = default;
    ~MidiSender();

    /** Hands every event to the active listeners (the one thread that delivers). */
    void sendBuffer (const juce::MidiBuffer& buffer);

    juce::Array<MidiListener*> getRegisteredListeners() const;
    juce::Array<MidiListener*> getActiveListeners() const;

private:
    friend class MidiListener;

    /** The active listeners, handed over for delivery (under the registry lock); with
        waitForDeliveries, returns once no delivery holds an older array. */
    void publishActive (bool waitForDeliveries);

    juce::CriticalSection registryLock;
    juce::Array<MidiListener*> registered, active;
    PublishedSnapshot<const std::vector<MidiListener*>> delivered;
};

//==============================================================================
/** A map's values as the blocks look MIDI values up in them: floats built whole from the
    map's published table on the thread that changes the map, and handed over by one
    pointer swap (PublishedSnapshot). A block reads one whole table, never one being
    written, and never waits; a table a block may still hold is freed by the writer once
    it lets go. A table longer than its map (the bends' 14-bit ranges over a map of 128
    steps) takes the map stretched over its whole length, so every input value has its
    mapped value; a shorter one takes the map's first steps. */
class MidiMapTable
{
public:
    /** n entries (at least one), all of the value. */
    MidiMapTable (int n, float value);

    /** The writer (one thread at a time, the one that changes the map): n entries (at
        least one), zeroed, then filled from the map. */
    void resize (int n, const VeloMap& map);

    /** The writer: the entries filled from the map anew (those beyond a shorter map keep
        their values). */
    void fillFrom (const VeloMap& map);

    /** Any thread: the number of entries. */
    int size() const noexcept;

    /** Any thread: the entry at index, held into the table. */
    float valueAt (int index) const noexcept;

private:
    void publish (std::vector<float> values, const VeloMap& map);

    PublishedSnapshot<const std::vector<float>> published;
};

//==============================================================================
/** A MIDI modulation source: its input value (a velocity, key, bend amount or
    controller value) indexes a lookup table computed from its map. The blocks reach its
    MIDI connections through the wiring its registries publish (ModulationSource), never
    through the node's own array of connections, which the model edits. */
class MidiModulationNode : public ModulationSource,
                           public VeloMapClient
{
public:
    VEXO_XMLABLE (MidiModulationNode)

    MidiModulationNode();
    ~MidiModulationNode() override;

    juce::String getIconName() override { return "midi"; }
    juce::String getName() override;

    /** "bend up" and "bend down" for the bend halves' names ("bendUp", "bendDown"). */
    juce::String getMenuName() override;

    /** The editor of the source's map, made by the registered maker. */
    juce::Component* createEditor() override { return SourceEditorHooks<MidiModulationNode>::editor().make (*this); }

    /** A table of n entries filled from the map (the thread that changes the map). */
    void setTableSize (int n);
    int getTableSize() const noexcept { return table.size(); }

    /** Any thread: the mapped value of an input value (held into the table). */
    float getTableValue (int index) const noexcept { return table.valueAt (index); }

    /** The current MIDI value (clamped into the table); any thread. Every wired MIDI
        connection of the source takes its mapped value. */
    void setInputValue (int value);
    int getCurrentIndex() const override { return inputValue.load (std::memory_order_relaxed); }

    ModulationConnection* createConnection (ModulationTarget* target, int targetIndex) override;
    ModulationSourceRenderer* createRenderer() override { return nullptr; }
    bool matchesId (const juce::String& id) override { return getName() == id; }
    juce::String getSourceId() override { return getName(); }

    void veloMapChanged (VeloMap* map) override;
    VeloMap& getMap() { return map; }

    /** The source's attributes and its map; "id" ends as the source id. */
    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

private:
    VeloMap map { {}, 128, 1.0 };
    MidiMapTable table;
    std::atomic<int> inputValue { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiModulationNode)
};

class ClassicMidiModulationSources;

/** A learned MIDI controller as a source ("Volume (coarse)" for 7, "CC:3" otherwise). */
class ControllerModulationSource : public MidiModulationNode
{
public:
    VEXO_XMLABLE (ControllerModulationSource)

    ControllerModulationSource (int number, ClassicMidiModulationSources* owner);
    ~ControllerModulationSource() override;

    static juce::String nameFor (int number);

    /** The controller-mode editor, made by the registered maker. */
    juce::Component* createEditor() override { return SourceEditorHooks<ControllerModulationSource>::editor().make (*this); }

    int getControllerNumber() const { return number; }
    int getEncoderMode() const { return encoderMode; }
    void setEncoderMode (int mode) { encoderMode = mode; }
    ClassicMidiModulationSources* getOwningList() const;

    juce::String getSourceId() override { return "cc" + juce::String (number); }

    /** The node's element, then "ccno" and "encodermode". */
    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

private:
    int number;
    int encoderMode = 0;
    juce::WeakReference<ClassicMidiModulationSources> sources;
};

/** The MIDI sources: "bendUp", "bendDown", "velocity" and "key" (fixed), then one
    source per learned controller. */
class ClassicMidiModulationSources : public OwnedModulationSourceList
{
public:
    VEXO_XMLABLE (ClassicMidiModulationSources)

    /** Learns or forgets a controller as an undoable step: (-1, n) learns n, (n, -1)
        forgets n. A forgotten source is kept by the step and comes back on undo. */
    class UndoableControllerLearn : public juce::UndoableAction
    {
    public:
        UndoableControllerLearn (ClassicMidiModulationSources* sources, int from, int to);
        bool perform() override;
        bool undo() override;

    private:
        void apply (int from, int to);

        juce::WeakReference<ClassicMidiModulationSources> sources;
        int from, to;
        std::unique_ptr<ControllerModulationSource> kept;
    };

    static constexpr int bendTableUp = 8192, bendTableDown = 8193, noteTableSize = 128;

    ClassicMidiModulationSources();
    ~ClassicMidiModulationSources() override;

    AudioItem* createItem (const juce::XmlElement*) override { return nullptr; }
    juce::String getSourceTypeName() override { return "controller"; }
    juce::String getIconName() override { return "midi"; }

    MidiModulationNode* getFixedSource (const juce::String& name) const;

    ControllerModulationSource* findControllerSource (int number);
    /** The learned source, or a new one appended to the list. */
    ControllerModulationSource* getControllerSource (int number);

    /** Controller sources are filed by number; every insertion appends. */
    void insertItem (ListItem* item, int index) override;
    void removeItem (ListItem* item) override;

    /** Sets the sources' input values from one message (the thread that runs the
        blocks; a controller's source is found in the published table of learned
        controllers, without a lock). Answers the source whose value the message set
        (for a note-on, the velocity source; the key source is its second), or null. */
    MidiModulationNode* handleMidi (const juce::MidiMessage& message, MidiModulationNode** second = nullptr);

    void connectionChanged (ModulationConnection*) override {}

    /** Every source once, in list order. */
    void toXml (juce::XmlElement& element, int flags) override;

    /** The fixed sources stay (with their table sizes) and read their saved maps;
        the controller sources are replaced by the saved ones. */
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

protected:
    bool blocksMayReach (const ModulationSource* source) override;

private:
    void createFixedSources();

    /** The learned controllers by number, as the blocks look them up. */
    using ControllerTable = std::array<ControllerModulationSource*, 128>;

    /** The learned controllers, published for the blocks (under the list lock). */
    void publishControllers();

    juce::HashMap<int, ControllerModulationSource*> controllers { 101 };
    PublishedSnapshot<ControllerTable> controllerTable;
    juce::Array<juce::WeakReference<MidiModulationNode>> fixedSources;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ClassicMidiModulationSources)
};

/** The provider "MIDI": the MIDI source list and the registry of MIDI listeners. As
    a source factory it offers "controller": choosing it opens the learn popup for the
    target (through the popup the editor layer registers), and the source and its
    connection come into being when the user accepts a controller there. */
class MidiRemoteHub : public MidiSender,
                      public ModulationSourceList,
                      public ModulationSourceFactory,
                      public virtual SimpleNamableObject
{
public:
    MidiRemoteHub();
    ~MidiRemoteHub() override;

    juce::String getName() override { return SimpleNamableObject::getName(); }
    juce::String getIconName() override { return "midi"; }
    juce::String getSourceTypeName() override { return sources.getSourceTypeName(); }

    /** Shows the learn popup for the target above the component; answers null. */
    ModulationSource* createSource (int kind, ModulationTarget* target, juce::Component* from) override;

    /** How the learn popup is shown (hub, target, the component asking): registered by
        the editor layer; without one, choosing "controller" shows nothing. */
    using LearnPopup = std::function<void (MidiRemoteHub&, ModulationTarget*, juce::Component*)>;
    static void setLearnPopup (LearnPopup popup);
    int getNumSources() override { return sources.getNumSources(); }
    ModulationSource* getSource (int index) override { return sources.getSource (index); }

    /** The sources' values, then the active listeners (audio thread). onValue is told
        (source, sample position) for every source whose value an event set. */
    template <typename OnValue>
    void processMidi (const juce::MidiBuffer& buffer, OnValue&& onValue)
    {
        if (! buffer.isEmpty() && ! heardMidi.load (std::memory_order_relaxed))
            heardMidi.store (true, std::memory_order_relaxed);

        for (const auto metadata : buffer)
        {
            if (metadata.numBytes > 3) // channel messages only: a system-exclusive copy would allocate
                continue;

            MidiModulationNode* second = nullptr;

            if (auto* node = sources.handleMidi (metadata.getMessage(), &second))
                onValue (*node, metadata.samplePosition);

            if (second != nullptr)
                onValue (*second, metadata.samplePosition);
        }

        sendBuffer (buffer);
    }

    void processMidi (const juce::MidiBuffer& buffer)
    {
        processMidi (buffer, [] (MidiModulationNode&, int) {});
    }

    ClassicMidiModulationSources& getMidiSources() { return sources; }

    /** Whether any MIDI message has reached the hub since it was made (the learn popup
        tells a user who waits in vain where MIDI comes from). Any thread. */
    bool hasHeardMidi() const { return heardMidi.load (std::memory_order_relaxed); }

private:
    ClassicMidiModulationSources sources;
    std::atomic<bool> heardMidi { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiRemoteHub)
};

/** A key zone: low, high and root key, which keys are in it and their pitch ratio
    to the root. */
class KeyRange : public AnyThreadBroadcaster
{
public:
    KeyRange();

    void setLowKey (int key);
    void setHighKey (int key);
    void setRootKey (int key);

    int getLowKey() const { return low; }
    int getHighKey() const { return high; }
    int getRootKey() const { return root; }
    int getTranspose() const { return transpose; }
    bool isInRange (int key) const { return juce::isPositiveAndBelow (key, 128) && inRange[(size_t) key]; }
    double getKeyTracking (int key) const { return keyTracking[(size_t) juce::jlimit (0, 127, key)]; }

private:
    void recompute();

    int low = 0, high = 127, root = 60, transpose = 0;
    std::array<bool, 128> inRange {};
    std::array<double, 128> keyTracking {};
};

//==============================================================================
/** A connection from a MIDI source with its own map "map", which shapes the source's
    value into the connection's scalar value. The blocks read its table whole
    (MidiMapTable) and reach it only through the published wiring, so it is theirs once
    made and wired, and left by them before it is taken apart. */
class MidiModulationConnection : public VeloMapClient,
                                 public ModulationConnection
{
public:
    MidiModulationConnection (MidiModulationNode* node, ModulationTarget* parameter, int numSteps);

    /** Off the signal path (returns once no block reads it) before any of it goes. */
    ~MidiModulationConnection() override;

    void veloMapChanged (VeloMap* map) override;

    /** Takes the mapped value of the source's input (any thread). */
    void inputChanged (int index);

    /** Wired: takes the mapped value of the source's current input, which it may have
        missed while unwired. */
    void buffersConnected() override;

    /** The value the connection passes on for a source input: the source's mapped
        value shaped by the connection's own map (a disabled map passes it as it is). */
    float valueFor (const MidiModulationNode& node, int index) const noexcept;

    /** The output of the connection's lag after the last block (audio thread). */
    double lastOutput = 0.0;

    VeloMap& getMap() { return map; }
    int getTableSize() const noexcept { return table.size(); }

    /** The source's current index (0 without a MIDI source). */
    int getCurrentIndex() const override;

    /** Every selected node of the map's curve that is not fixed goes to the trash, as
        one transaction "remove nodes". */
    void deleteSelectedMapNodes (VexoHistory* history);

    /** The connection's element with "type" = "midi" and the map's "velomap". */
    void toXml (juce::XmlElement& element, int flags) override;
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    /** Trashing the connection of a learned controller forgets the controller. */
    void notifyClients (VexoHistory* history) override;

private:
    VeloMap map;
    MidiMapTable table;
};
