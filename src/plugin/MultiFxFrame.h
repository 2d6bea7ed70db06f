#pragma once

#include "dsp/StereoDelayLine.h"
#include "plugin/VexoFrame.h"

#include <atomic>

/** The processor of this program: the frame with latency-compensated bypass, running
    the product's effect chain inside processBlock.

    With "compensate" on, every block's input also runs through a delay line as long as
    the reported latency, so that a bypassed block comes out as late as a processed one.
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

        /** The processor's total input and output channel counts (after prepare). */
        virtual void setChannelCounts (int numInputs, int numOutputs) = 0;

        virtual void setNonRealtime (bool isNonRealtime) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (AudioClient)
    };

    MultiFxFrame();
    ~MultiFxFrame() override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using VexoFrame::processBlock;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void setNonRealtime (bool isNonRealtime) noexcept override;

    /** Reports a new latency to the host and sets the bypass delay to it. An unchanged
        latency does nothing. It never waits for the process lock, so it may be called
        holding locks the audio thread takes; the delay line changes under that lock and
        the audio thread never allocates for it. */
    void setLatency (int samples);
    int getLatency() const { return latency.load(); }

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

    std::unique_ptr<OnOffParameter> compensate;
    juce::WeakReference<AudioClient> audioClient;
    std::unique_ptr<StereoDelayLine> bypassDelay;
    juce::AudioBuffer<float> scratch;
    std::atomic<int> latency { 0 };
    BypassStorageGrower bypassStorageGrower { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MultiFxFrame)
    JUCE_DECLARE_NON_COPYABLE (MultiFxFrame)
};
