#pragma once

#include "curves/CurveSourceLists.h"
#include "curves/MidiModulationSources.h"
#include "params/HostModulationSource.h"
#include "plugin/FrameHostParameters.h"
#include "plugin/ProductModulation.h"

/** A product's modulation graph apart from the targets (connections, 64 host slots,
    MIDI sources, LFOs, drawn envelopes, followers), and the driver rendering every
    source into the buffers its connections read before each block. The driver
    allocates nothing after prepare and takes no lock: it reads the arrays of active
    sources the lists publish, so every source renders in every block while the message
    thread edits a list. Each block runs the sources at the rate it runs at: a new
    processing rate is taken by the first block at it, every source going on from its
    phase, level and position (see followProcessingRate). */
class ClassicModulationSources : public ProductModulation,
                                 public ModulationSourceList,
                                 public virtual XmlAble,
                                 public virtual SimpleNamableObject
{
public:
    VEXO_XMLABLE (ClassicModulationSources)

    explicit ClassicModulationSources (VexoFrame& frame);
    ~ClassicModulationSources() override;

    /** Installs this class as every product's modulation system. */
    static void installAsProductModulation();

    //==============================================================================
    juce::String getName() override { return SimpleNamableObject::getName(); }
    juce::String getIconName() override { return "star"; }

    /** The LFOs, then the envelopes. */
    int getNumSources() override { return curves->getNumSources(); }
    ModulationSource* getSource (int index) override { return curves->getSource (index); }

    ModulationInfo& getModulationInfo() override { return *info; }
    ModulationList& getModulationList() { return *connectionList; }
    HostModulationSources& getHostSlots() { return *hostSlots; }
    MidiRemoteHub& getMidiHub() { return *midiHub; }
    LFOList& getLFOs() { return curves->lfos; }
    EnvelopeList& getEnvelopes() { return curves->envelopes; }
    EnvelopeFollowerModulationSourceList& getFollowers() { return curves->followers; }

    //==============================================================================
    /** Every source, connection and list prepared afresh, the driver's buffers and its
        record of notes and transport included: while no block runs. */
    void prepareToPlay (int maxBlockSize, double processingRate, double hostRate) override;

    /** A new processing rate under blocks that go on: the lists keep it for the sources
        and connections they take from now on, and the sources show it, but nothing a
        block runs is written (buffers, voices, levels, lags, held notes): each source
        takes the rate the block runs at itself, at the block's start, and goes on from
        where it is (an LFO from its phase at the same rate in Hz, an envelope from the
        same point of its segment, a follower and a lag from the level they hold). Only
        where the room prepared falls short (a host rate or a block size never prepared
        for; before any preparation), a whole preparation. */
    void followProcessingRate (int maxBlockSize, double processingRate, double hostRate) override;

    void releaseResources() override;
    void setProcessingLock (juce::CriticalSection& lock) override;
    void renderSources (const SSE2Buffer& input, const juce::MidiBuffer& midi, double processingRate) noexcept override;

    /** A block without events may skip rendering while no connection and no curve
        source is active: the transport is followed again from the next render, without
        starting anything. */
    bool isIdleFor (const juce::MidiBuffer& midi) noexcept override;

    //==============================================================================
    void addToXml (juce::XmlElement& parent, int flags) override { XmlAble::addToXml (parent, flags); }
    void loadFromParent (const juce::XmlElement& parent, int flags, VexoHistory* history) override
    {
        XmlAble::loadFromParent (parent, flags, history);
    }

    /** The followers', envelopes', LFOs' and MIDI sources' elements, in this order. */
    void toXml (juce::XmlElement& element, int flags) override;

    /** The MIDI sources, envelopes, LFOs and followers read their own children, then
        every stored connection still waiting for its source is resolved once. */
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

private:
    /** Note-ons start the envelopes' voices, the last note-off releases them. */
    void handleMidi (const juce::MidiBuffer& midi, const OwnedModulationSourceList::BlockReading& envelopes) noexcept;

    /** The MIDI sources' values set from the block's events, and every wired MIDI
        connection's buffer filled with its mapped value from each event's position on
        (n frames at the processing rate), then its lag. */
    void renderMidiSources (const juce::MidiBuffer& midi, int n) noexcept;

    /** From frame `from` to n: the connections of the node hold its mapped value. */
    static void holdMidiValue (MidiModulationNode& node, int from, int n, bool blockStarts = false) noexcept;

    /** The one-pole lag of a connection over n values of x into y at the processing
        rate, from the output value of the previous block (x may be y). */
    static void applyLag (ModulationConnection& c, const double* x, double* y, int n, double previous, double rate) noexcept;
    void followTransport (const juce::AudioPlayHead::CurrentPositionInfo* position,
                          const OwnedModulationSourceList::BlockReading& envelopes) noexcept;
    static void deliver (ModulationSource& source, int n, bool fromPoly, double rate) noexcept;

    /** The own voice of every active source of a curve list, n values each at the
        processing rate. */
    template <typename Source>
    static void renderVoices (const OwnedModulationSourceList::BlockReading& list, int n, double rate,
                              const juce::AudioPlayHead::CurrentPositionInfo* position) noexcept;

    /** Audio thread, at a block's start: the rate the block runs at, and the MIDI
        positions' scale from it. */
    void followBlockRate (double rate) noexcept;
    static bool fits (const ModulationBuffer& b, int n) noexcept { return b.allocated >= n; }

    FrameHostParameters hostOwner;
    VexoFrame& frame;

    std::unique_ptr<MidiRemoteHub> midiHub;
    std::unique_ptr<CurveModulationSources> curves;
    std::unique_ptr<HostModulationSources> hostSlots;
    std::unique_ptr<ModulationInfo> info;
    std::unique_ptr<ModulationList> connectionList;

    int maxBlock = 0;
    double hostRate = 0.0;           // prepared for
    bool prepared = false;
    double blockRate = 0.0;          // the audio thread's: the rate the blocks run the sources at
    double processingPerHost = 1.0;  // the audio thread's: processing frames per host sample
    std::vector<double> scratchLeft, scratchRight;
    int heldNotes = 0;
    bool notesSeen = false, wasPlaying = false, startedByTransport = false;
    bool idled = false; // blocks went by unrendered: the transport is read afresh

    JUCE_DECLARE_WEAK_REFERENCEABLE (ClassicModulationSources)
};
