#pragma once

#include "dsp/StereoDelayLine.h"
#include "plugin/VexoFrame.h"

#include <atomic>

/** The processor of this program: the frame with latency-compensated bypass, running
    the product's effect chain inside processBlock.

    Whenever the product runs, every block's input also runs through a delay line as long
    as the reported latency, so that a bypassed block (with "compensate" on) comes out as
    late as a processed one, and so does a block the product could not process because
    its model was being changed. A host's bypass (processBlockBypassed) is the same
    bypass as "power" off.
*/
class MultiFxFrame : public VexoFrame
{
public:
    /** What the frame runs on the audio thread and tells about the processor's set-up:
        the multi-effect product, which forwards to its main effect element. */
    class AudioClient
    {
    public:
        virtual ~AudioClient() = default;

        /** Processes the block in place; called under the frame's process lock with
            flush-to-zero and denormals-are-zero set. */
        virtual void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;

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

        virtual void setNonRealtime (bool isNonRealtime) = 0;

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

    /** Reports a new latency to the host and sets the bypass delay to it. An unchanged
        latency does nothing. It never waits for the process lock, so it may be called
        holding locks the audio thread takes; the delay line changes under that lock and
        the audio thread never allocates for it. */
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

private:
    /** Grows the bypass delay's storage from the message loop, under the process lock. */
    struct BypassStorageGrower : public juce::AsyncUpdater
    {
        explicit BypassStorageGrower (MultiFxFrame& f) : frame (f) {}
        ~BypassStorageGrower() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override;
        MultiFxFrame& frame;
    };

    /** Gives the bypass delay room for samples (allocating outside the process lock) and
        sets its length; false when the lock is busy and waitForLock is false. */
    bool growBypassStorage (int samples, bool waitForLock);
    void processWithBypass (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);

    std::unique_ptr<OnOffParameter> compensate;
    juce::WeakReference<AudioClient> audioClient;
    std::unique_ptr<StereoDelayLine> bypassDelay;
    juce::AudioBuffer<float> scratch;
    std::atomic<int> latency { 0 };
    std::atomic<int> blocksPassedUnprocessed { 0 };
    BypassStorageGrower bypassStorageGrower { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MultiFxFrame)
    JUCE_DECLARE_NON_COPYABLE (MultiFxFrame)
};
