#pragma once

#include "curves/Loop.h"
#include "curves/SourceEditorHooks.h"
#include "curves/VeloMap.h"
#include "params/ModulationList.h"
#include "params/ModulationSourceRenderer.h"

#include <atomic>

class LFO;

/** One voice of an LFO (-1 .. 1 in its poly buffer): the shape sampled once per control
    step with a ramp in between. The phase follows the host's position while the
    transport moves; otherwise it counts on from what it rendered (120 bpm without a
    tempo). */
class LFOPolyClient : public ModulationSourceRenderer
{
public:
    explicit LFOPolyClient (LFO& lfo);

    /** The next sample begins a control step at the "phase" parameter. */
    void startVoice() override;
    void releaseVoice() override {}
    bool isFinished() override { return false; }
    void render (int numSamples, int startSample, const juce::AudioPlayHead::CurrentPositionInfo* position) override;

    /** Audio thread, before a block at the processing rate fs: the voice renders at fs
        from here on (a 1 ms control step at it), going on from its phase at the same
        rate in Hz; a new control step starts at the block's first value. Until it is
        told a rate, the voice renders at the one its LFO was prepared at. */
    void followBlockRate (double fs) noexcept;

    float getPhase() const { return phase; }

private:
    LFO& lfo;
    float phase = 0.0f, slope = 0.0f, value = 0.0f;
    int counter = 0;
    double blockRate = 0.0; // the audio thread's (0: the LFO's prepared rate)
    int blockStep = 0;
    double ownPosition = 0.0;
    double lastHostPosition = 0.0;
    bool hostPositionSeen = false;
};

/** A modulation source that repeats a drawn 512-step shape at a rate tied to the
    musical position: one cycle per note value ("tempo", in cycles per beat), scaled
    by 10^"freq", shifted by "phase" (0..1 cycle). */
class LFO : public ModulationSource,
            public ParamaterRecalculator,
            public AutomationLoopListener,
            public ParameterTextConverter
{
public:
    VEXO_XMLABLE (LFO)

    static constexpr int defaultTableSize = 512;
    static constexpr double slowestTempo = 1.0 / 512.0;

    LFO();
    ~LFO() override;

    juce::String getIconName() override { return "lfo"; }

    /** Rate, buffers and the control step (1 ms, at least one sample). */
    void prepareToPlay (double sampleRate, int blockSize) override;

    /** The rate and control step the LFO keeps for a new processing rate while blocks
        render it: its buffers and its voice are left as the blocks run them (the voice
        takes the rate itself at the block that runs it, followBlockRate). */
    void followProcessingRate (double sampleRate);

    ModulationConnection* createConnection (ModulationTarget* target, int targetIndex) override;

    /** The connections of "freq", then "tempo", then "phase". */
    juce::Array<ModulationConnection*> getInternalConnections() override;

    /** A new voice; the caller owns it. */
    ModulationSourceRenderer* createRenderer() override { return new LFOPolyClient (*this); }

    juce::Component* createEditor() override { return SourceEditorHooks<LFO>::editor().make (*this); }
    juce::Component* createComponent() override;

    /** "owned" and the item attributes; children "velomap", "freq", "tempo", "phase". */
    void toXml (juce::XmlElement& element, int flags) override;

    /** The shape is found by its tag, the parameters by their names. */
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    void recalculate (Parameter* parameter) override;

    /** "freq" shows its rate factor ("10x"). */
    juce::String valueToText (Parameter* parameter, double value) override;
    juce::String nameToText (Parameter* parameter) override { return parameter->getHostName(); }

    /** Popup-menu clicks on a shape node offer "delete" for the selected nodes. */
    void nodeClicked (AutomationNode* node, const juce::MouseEvent& event) override;
    void buildNodeMenu (juce::PopupMenu& menu, AutomationNode& node);
    void handleNodeMenuResult (int result, AutomationNode* node, VexoHistory* history);

    /** The shape's number of steps (the table follows). */
    void setTableSize (int n);

    SimpleParameter& getFreqParameter() { return freq; }
    SimpleParameter& getTempoParameter() { return tempo; }
    Marker& getPhaseParameter() { return phaseMarker; }
    Loop& getLoop() { return loop; }
    VeloMap& getShape() { return shape; }
    LFOPolyClient& getOwnRenderer() { return *renderer; }

    double getRateFactor() const { return rateFactor.load(); }
    int getControlStep() const { return controlStep.load (std::memory_order_relaxed); }
    double getSampleRate() const { return sampleRate.load (std::memory_order_relaxed); }

    /** One millisecond at fs, at least one sample. */
    static int controlStepAt (double fs) noexcept { return juce::jmax (1, (int) (fs * 0.001)); }

private:
    SimpleParameter freq { "freq", -1.0, 1.0, 0.0 };
    SimpleParameter tempo { "tempo", slowestTempo, 16.0, 1.0 };
    Loop loop { nullptr };
    Marker phaseMarker { "phase" };
    VeloMap shape { "lfo", defaultTableSize, 1.0 };
    std::unique_ptr<LFOPolyClient> renderer;
    std::atomic<double> rateFactor { 1.0 };
    // Prepared, or followed from the processing rate (any thread reads them).
    std::atomic<int> controlStep { 0 };
    std::atomic<double> sampleRate { 0.0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (LFO)
};
