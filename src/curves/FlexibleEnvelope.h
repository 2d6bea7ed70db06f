#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "curves/AutomationLoop.h"
#include "curves/SourceEditorHooks.h"
#include "core/PublishedSnapshot.h"
#include "params/ModulationList.h"
#include "params/ModulationSourceRenderer.h"
#include "plugin/PresetList.h"

#include <atomic>
#include <vector>

class FlexibleEnvelope;
class FlexibleEnvelopePolyClient;

/** One segment of a drawn envelope, as a voice plays it. Levels are already scaled by
    "vol". */
struct SegmentRenderState
{
    juce::int64 length = 1;
    juce::int32 index = 0;
    juce::int32 mode = SegmentShape::Linear;
    float curve = 0.5f;
    float timeFactor = 1.0f;
    float levelFactor = 1.0f;
    double level = 0.0;
};

/** An envelope's segments and roles as its voices play them: built whenever the curve
    changes, never changed afterwards, and handed to each voice by one pointer swap. */
struct PlayableSegments
{
    std::vector<SegmentRenderState> states;
    int sustainStart = -1, sustainEnd = -1, release = -1;
    juce::int32 controlStep = 64;

    /** The rate the lengths count samples at (0: none yet; a voice plays them as they are). */
    double rate = 0.0;
};

/** A node of a drawn envelope: the segment that starts there, with a "time" factor on
    its duration, a "vol" factor on its level and the sustain and release roles (each
    held by at most one segment of an envelope). */
class FlexibleEnvelopeSegment : public AutomationNode,
                                public virtual XmlAble
{
public:
    VEXO_XMLABLE (FlexibleEnvelopeSegment)

    explicit FlexibleEnvelopeSegment (FlexibleEnvelope* envelope);
    ~FlexibleEnvelopeSegment() override;

    bool isSustainStart() const { return sustainStart; }
    bool isSustainEnd() const { return sustainEnd; }
    bool isRelease() const { return release; }

    /** Switching a role on takes it from every other segment of the envelope first;
        each change sends a change message. An unchanged flag does nothing. */
    void setSustainStart (bool shouldBe);
    void setSustainEnd (bool shouldBe);
    void setRelease (bool shouldBe);

    bool isTimeInMacro() const { return timeInMacro; }
    bool isVolumeInMacro() const { return volumeInMacro; }
    void setTimeInMacro (bool shouldBe);
    void setVolumeInMacro (bool shouldBe);

    /** 1 − value. */
    float getLevel() const { return 1.0f - (float) getValue(); }

    /** The next node's level (this node's own for the last). */
    float getNextLevel();

    /** The next level times the next segment's "vol". */
    float getNextScaledLevel();

    /** The next node's position minus this one's; 0 for the last node. */
    double getSpan();

    /** The unscaled duration from the loop's length in seconds and the sample rate. */
    void computeLength (double loopSeconds, double sampleRate);
    juce::int64 getLengthInSamples() const { return lengthInSamples; }
    void setLengthInSamples (juce::int64 n) { lengthInSamples = n; }
    float getDurationSeconds() const { return durationSeconds; }

    FlexibleEnvelope* getEnvelope() const;

    ExponentialParameter& getTimeParameter() { return time; }
    SimpleParameter& getVolParameter() { return vol; }

    /** Joins the parameters to the envelope's modulation bundle. */
    void attachParametersTo (const ModulationInfo& info);

    void readXml (const juce::XmlElement& element) override;
    void writeXml (juce::XmlElement& element) override;

    static constexpr juce::int64 holdLength = 1000000000;

private:
    enum Role { sustainStartRole, sustainEndRole, releaseRole };
    bool& flagFor (Role role);
    void setRole (Role role, bool shouldBe);

    struct ParameterWatcher : public ParameterListener
    {
        explicit ParameterWatcher (FlexibleEnvelopeSegment& s) : segment (s) {}
        void parameterChanged (Parameter*, VexoHistory*) override;
        FlexibleEnvelopeSegment& segment;
    };

    ExponentialParameter time { "time", 0.0, 2.0, 1.0 };
    SimpleParameter vol { "vol", 0.0, 2.0, 1.0 };
    juce::int64 lengthInSamples = holdLength;
    float durationSeconds = 0.0f;
    bool volumeInMacro = false, timeInMacro = false;
    bool release = false, sustainStart = false, sustainEnd = false;
    juce::WeakReference<FlexibleEnvelope> envelope;
    ParameterWatcher watcher { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (FlexibleEnvelopeSegment)
};

/** A modulation source whose shape the user draws as a breakpoint curve over a loop
    of 2 beats (one second at its fixed 120 bpm). Nodes are FlexibleEnvelopeSegments;
    the first is fixed at the start.

    Whenever the curve changes (and at prepare) the envelope turns the segments into
    render values under its render lock and publishes them to each of its voices
    (FlexibleEnvelopePolyClient), which take them on the audio thread without a lock. */
class FlexibleEnvelope : public AutomationLoopListener,
                         public ModulationSource,
                         public AutomationLoop,
                         public virtual AnyThreadBroadcaster,
                         public ModulationInfo
{
public:
    VEXO_XMLABLE (FlexibleEnvelope)

    FlexibleEnvelope();
    ~FlexibleEnvelope() override;

    FlexibleEnvelopeSegment* getSegment (int index) { return dynamic_cast<FlexibleEnvelopeSegment*> (getNode (index)); }

    //==============================================================================
    // Curve changes
    /** Recomputes the segment lengths and render values; every voice that plays takes
        the new curve where it is (only a note-on or the transport starts a voice). */
    void loopChanged() override;

    /** Popup-menu clicks on a segment show the role menu. */
    void nodeClicked (AutomationNode* node, const juce::MouseEvent& event) override;

    /** With aligned sustain edges, dragging one edge moves the other to its level. */
    void nodeMoved (AutomationNode* node) override;

    /** The role menu of a segment: "set sustain start" (1), "set sustain end" (2),
        "align sustain edges" (5), "set release" (3), "remove selected" (4). */
    void buildNodeMenu (juce::PopupMenu& menu, FlexibleEnvelopeSegment& segment);
    void handleNodeMenuResult (int result, FlexibleEnvelopeSegment* segment, VexoHistory* history);

    /** Draws the shape a new envelope starts with, so that its connections are heard at
        once: a fast rise to full level, a fall to 0.7 that is held while a note is held,
        and a fall to 0 on release. For a fresh envelope (its fixed first node alone). */
    void drawStartingShape();

    bool isAligningSustainEdges() const { return alignSustainEdges; }
    void setAligningSustainEdges (bool shouldAlign) { alignSustainEdges = shouldAlign; }

    //==============================================================================
    // Modulation source
    juce::String getIconName() override { return "envelope"; }

    /** Control step (1 ms, at least one sample), tempo, buffers, render values. */
    void prepareToPlay (double sampleRate, int blockSize) override;

    /** The control step, tempo and render values for a new processing rate while blocks
        render the envelope: its buffers are left as the blocks run them, and its voices
        play the values published to them at the rate each block runs (see
        FlexibleEnvelopePolyClient::followBlockRate). */
    void followProcessingRate (double sampleRate);

    /** One millisecond at fs, at least one sample. */
    static juce::int32 controlStepAt (double fs) noexcept { return juce::jmax (1, (juce::int32) (0.001 * fs)); }

    ModulationConnection* createConnection (ModulationTarget* target, int targetIndex) override;

    /** Every segment's "time" connections, then its "vol" connections. */
    juce::Array<ModulationConnection*> getInternalConnections() override;

    ModulationSourceRenderer* createRenderer() override;

    juce::Component* createEditor() override { return SourceEditorHooks<FlexibleEnvelope>::editor().make (*this); }
    juce::Component* createComponent() override;

    void movedToTrash() override;

    //==============================================================================
    // Modulation bundle: the segments' parameters see what the envelope sees.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { notifyLoopChanged(); }
    void modulationInfoChanged() override;

    //==============================================================================
    // Node list (segment rows come from the editor layer)
    AutomationNode* createItem (const juce::XmlElement* element) override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    static MakerHook<juce::Component, FlexibleEnvelopeSegment>& segmentRowMaker();

    //==============================================================================
    Preset* createPreset (PresetListBase* list, int flags) override;
    PresetList<Preset>& getPresetList() { return presetList; }

    /** "owned" and the item attributes, then "length" and the segments. */
    void toXml (juce::XmlElement& element, int flags) override;

    /** Also reads the older role attributes (node indexes "sustianstart",
        "sustainend", "release"); out-of-range indexes are ignored. */
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    //==============================================================================
    juce::int32 getControlStep() const { return controlStep; }
    juce::CriticalSection& getRenderLock() { return renderLock; }
    FlexibleEnvelopePolyClient& getOwnRenderer() { return *ownRenderer; }

    /** The render values of the segments, in node order; read under the render lock. */
    const std::vector<SegmentRenderState>& getRenderStates() const { return renderStates; }
    int getSustainStartIndex() const { return sustainStartIndex; }
    int getSustainEndIndex() const { return sustainEndIndex; }
    int getReleaseIndex() const { return releaseIndex; }

private:
    friend class FlexibleEnvelopePolyClient;

    void rebuildRenderValues();

    /** A voice is handed the render values from its making on (under the render lock). */
    void addVoice (FlexibleEnvelopePolyClient& voice);
    void removeVoice (FlexibleEnvelopePolyClient& voice);

    /** The render values as a voice plays them, published to the voice (render lock). */
    void publishTo (FlexibleEnvelopePolyClient& voice);

    PresetList<Preset> presetList { "FlexibleEnvelope", "envelopes", "envelope" };
    juce::CriticalSection renderLock;
    std::unique_ptr<FlexibleEnvelopePolyClient> ownRenderer;
    bool alignSustainEdges = true;
    juce::int32 controlStep = 64;
    std::vector<SegmentRenderState> renderStates;
    int sustainStartIndex = -1, sustainEndIndex = -1, releaseIndex = -1;
    juce::Array<FlexibleEnvelopePolyClient*> voices; // under the render lock

    JUCE_DECLARE_WEAK_REFERENCEABLE (FlexibleEnvelope)
};

/** One voice of a drawn envelope in its poly buffer. startVoice and releaseVoice leave
    requests render takes up in its next block. The voice plays the segments its
    envelope last published to it, which it takes (without a lock, wait or allocation)
    when it starts and after a curve change, and holds while it plays them. */
class FlexibleEnvelopePolyClient : public ModulationSourceRenderer
{
public:
    explicit FlexibleEnvelopePolyClient (FlexibleEnvelope* envelope);
    ~FlexibleEnvelopePolyClient() override;

    void startVoice() override;
    void releaseVoice() override;

    /** The envelope's curve changed: a playing voice takes the new segments at its
        next block and goes on from its current segment, position and value. */
    void curveChanged();
    bool isFinished() override { return finished.load(); }

    /** Muted: 1.0; no segments: 0.0; without a wired connection nothing is written. */
    void render (int numSamples, int startSample, const juce::AudioPlayHead::CurrentPositionInfo*) override;

    /** Audio thread, before a block at the processing rate fs: the voice plays at fs from
        here on, whatever rate the segments it plays were measured at, and goes on from
        the same point of its segment with the same level and slope in time. Until it is
        told a rate, the voice plays the segments at their own rate. */
    void followBlockRate (double fs) noexcept;

    double getCurrentValue() const { return value; }
    int getCurrentIndex() const { return currentIndex; }

private:
    friend class FlexibleEnvelope;

    void restart();

    /** Takes the newest segments and roles the envelope published. */
    void takeSegments();
    const SegmentRenderState& state (int index) const { return segments->states[(size_t) index]; }
    void applyRelease();
    void enter (int index);
    void advance();

    /** The rate the voice plays at: the one told, else that of its segments (0: none). */
    double playingRate() const noexcept;

    /** The segment's length in samples at the rate the voice plays at. */
    juce::int64 lengthOf (int index) const noexcept;

    /** The control step and the current segment's length at the rate the voice plays at,
        its position and slope carried over from the rate before (0: nothing to carry). */
    void playAtRate (double before) noexcept;

    juce::WeakReference<FlexibleEnvelope> envelope;
    PublishedSnapshot<PlayableSegments> published; // written under the envelope's render lock
    const PlayableSegments* segments = nullptr;     // what the voice plays
    int lastIndex = -1, currentIndex = -1;
    int sustainStart = -1, sustainEnd = -1, releaseIndex = -1;
    juce::int32 controlStep = 64;
    juce::int64 position = 0, length = 1; // in the current segment, at the rate played
    double blockRate = 0.0;               // the audio thread's (0: the segments' rate)
    double value = 0.0, increment = 0.0, startLevel = 0.0, endLevel = 0.0;
    std::atomic<bool> finished { true }, restartPending { false }, releasePending { false }, refreshPending { false };
};
