#pragma once

#include "core/AudioThreadFifo.h"
#include "core/PublishedSnapshot.h"
#include "dsp/StereoDelayLine.h"
#include "plugin/VexoFrame.h"

#include <atomic>
#include <mutex>

/** The processor: runs the product's chain in processBlock, with every input also through
    a delay as long as the reported latency, so a bypassed block ("compensate" on) or one
    the product could not process comes out as late as a processed one. The host's bypass
    is the same as "power" off. */
class MultiFxFrame : public VexoFrame
{
public:
    /** What the frame runs on the audio thread and tells about the processor's set-up:
        the multi-effect product, which forwards to its main effect element. */
    class AudioClient
    {
    public:
        virtual ~AudioClient() = default;

        /** Processes the block in place; called on the audio thread, without a lock, with
            flush-to-zero and denormals-are-zero set. */
        virtual void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;

        /** Hands back a block that processing would leave as it came (nothing to run)
            and says so. The frame asks first, without its denormal switch, so that an
            idle instance costs little more than its call: a pass that computes on the
            samples sets the switch around that itself. False leaves the block untouched
            for processIfReady. */
        virtual bool passIfIdle (juce::AudioBuffer<float>&, const juce::MidiBuffer&) { return false; }

        /** process, unless the model is in the middle of a change that the block must
            not wait for: then the block is left alone and the answer is false, and the
            frame puts its input delayed by the reported latency in its place. */
        virtual bool processIfReady (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
        {
            process (buffer, midi);
            return true;
        }

        /** The processor's total input and output channel counts (after prepare). */
        virtual void setChannelCounts (int numInputs, int numOutputs) = 0;

        /** The host's rendering mode. A call from the blocks' side
            (AudioProcessorLight::currentThreadRunsBlocks) prepares nothing: what it
            cannot switch at once it leaves to completeToldMode. */
        virtual void setNonRealtime (bool isNonRealtime) = 0;

        /** The builder's thread (AudioProcessorLight::completeBackgroundWork): switches
            to the rendering mode told last, where a call from the blocks' side left it.
            False while it could not yet (a lock it tried was busy). */
        virtual bool completeToldMode() { return true; }

        /** An offline block's thread, before the block: returns once the block can run
            the oversampling of the mode told, where completeToldMode has it still to
            switch (never for long: see MultiFXChainElement::awaitToldModeOffline). */
        virtual void awaitToldModeOffline() {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (AudioClient)
    };

    MultiFxFrame();
    ~MultiFxFrame() override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Incoming MIDI reaches the product (its MIDI modulation sources and envelopes). */
    bool acceptsMidi() const override { return true; }
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using VexoFrame::processBlock;
    using VexoFrame::processBlockBypassed;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void setNonRealtime (bool isNonRealtime) noexcept override;

    /** Reports a changed latency and sets the bypass delay to it. Any thread. Asked
        inside a block, the blocks take the new length at once and the change is queued
        for the message thread (see AudioThreadFifo), which reports it to the host and
        makes a longer line; otherwise both happen here. The audio thread never
        allocates, frees or waits for a line, nor tells the host itself. */
    void setLatency (int samples);
    int getLatency() const { return latency.load(); }

    /** How many blocks the product left alone so far (its model was being changed), each
        replaced by the input delayed by the latency. */
    int getBlocksPassedUnprocessed() const noexcept { return blocksPassedUnprocessed.load(); }

    /** Links the product that processes the audio (the typed link; ownership stays with
        VexoFrame::setProduct). */
    void setProduct (AudioClient* client);
    using VexoFrame::setProduct;
    AudioClient* getAudioClient() const { return audioClient.get(); }

    OnOffParameter& getCompensateParameter() { return *compensate; }

    void translateTexts() override;

protected:
    void completeOwedWork() override;
    bool completeBackgroundWork() override;

private:
    /** The bypass delay as the audio thread holds it: only the audio thread writes into
        the line it took; other threads make lines and free the ones it left. */
    struct BypassLine
    {
        mutable StereoDelayLine delay;
    };

    /** Publishes a line with room for samples, unless the newest one has it. Not the
        audio thread. */
    void growBypassLine (int samples);

    /** The message thread: the latency changes the blocks queued, reported. */
    void reportQueuedLatency();

    void processWithBypass (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);

    std::unique_ptr<OnOffParameter> compensate;
    juce::WeakReference<AudioClient> audioClient;
    PublishedSnapshot<BypassLine> bypassLines;
    std::mutex bypassLinesWriter;
    juce::AudioBuffer<float> scratch;
    std::atomic<int> latency { 0 };
    std::atomic<int> blocksPassedUnprocessed { 0 };

    /** The line the audio thread took last (it holds it until it takes another). */
    const BypassLine* heldLine = nullptr;

    // The audio thread's: the bypassed share of the output (1 the delayed input, 0 the
    // processed block; below 0 before the first block), fading over bypassFadeFrames.
    double bypassShare = -1.0;
    static constexpr int bypassFadeFrames = 512;

    // Last: gone first, so that its handler never meets a member destroyed.
    AudioThreadFifo<int> latencyChanges { 64, [this] { reportQueuedLatency(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MultiFxFrame)
    JUCE_DECLARE_NON_COPYABLE (MultiFxFrame)
};
