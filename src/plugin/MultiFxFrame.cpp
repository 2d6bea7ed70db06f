#include "plugin/MultiFxFrame.h"

#include "params/ParameterWriteFollower.h"
#include "plugin/Translate.h"

MultiFxFrame::MultiFxFrame()
{
    bypassDelay = std::make_unique<StereoDelayLine>();
    compensate = std::make_unique<OnOffParameter> ("compensate", true);
    compensate->setHostName ("compensate latency on bypass");
    translateTexts();
}

MultiFxFrame::~MultiFxFrame()
{
    masterReference.clear();
}

void MultiFxFrame::translateTexts()
{
    VexoFrame::translateTexts();

    // Called from VexoFrame's constructor too, before "compensate" exists.
    if (compensate != nullptr)
        compensate->setHelpText (Translate::textOr ("shared", "compensateLatencyBypass", "While bypassed, the signal is delayed by the plug-in's latency, so switching does not shift it in time."));
}

//==============================================================================
void MultiFxFrame::prepareToPlay (double sampleRate, int maxBlockSize)
{
    VexoFrame::prepareToPlay (sampleRate, maxBlockSize);

    const juce::ScopedLock sl (getProcessLock());

    // Room for a whole block of every channel, so processBlock does not allocate
    // while the host keeps within what it announced.
    scratch.setSize (juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels(), 1),
                     juce::jmax (maxBlockSize, 1), false, false, true);

    if (auto* client = audioClient.get())
        client->setChannelCounts (getTotalNumInputChannels(), getTotalNumOutputChannels());
}

void MultiFxFrame::setNonRealtime (bool isNonRealtime) noexcept
{
    VexoFrame::setNonRealtime (isNonRealtime);

    if (auto* client = audioClient.get())
        client->setNonRealtime (isNonRealtime);
}

void MultiFxFrame::setProduct (AudioClient* client)
{
    const juce::ScopedLock sl (getProcessLock());
    audioClient = client;
}

void MultiFxFrame::setLatency (int samples)
{
    samples = juce::jmax (0, samples);

    if (latency.exchange (samples) == samples)
        return;

    // Never waits for the process lock: reports come from inside changes that hold locks
    // the audio thread takes after it (an oversampling change holds the oversampler's).
    // With the lock free the bypass delay is set at once; otherwise the audio thread sets
    // it at its next block, and storage it lacks is grown from the message loop. Storage
    // is allocated outside the lock and only exchanged under it.
    if (! growBypassStorage (samples, false))
        bypassStorageGrower.triggerAsyncUpdate();

    setLatencySamples (samples);
}

bool MultiFxFrame::growBypassStorage (int samples, bool waitForLock)
{
    std::unique_ptr<StereoDelayLine> grown;

    if (bypassDelay->getCapacity() < samples)
    {
        grown = std::make_unique<StereoDelayLine>();
        grown->reserve (samples);
    }

    {
        const juce::GenericScopedTryLock<juce::CriticalSection> tried (getProcessLock());

        if (! tried.isLocked() && ! waitForLock)
            return false;

        const juce::ScopedLock sl (getProcessLock()); // re-entered at once when tried

        if (grown != nullptr)
            std::swap (grown, bypassDelay);

        bypassDelay->setLengthWithinCapacity (latency.load());
    }

    return true; // the old line goes here, outside the lock
}

void MultiFxFrame::BypassStorageGrower::handleAsyncUpdate()
{
    frame.growBypassStorage (frame.latency.load(), true);
}

//==============================================================================
void MultiFxFrame::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processWithBypass (buffer, midi, isBypassed());
}

void MultiFxFrame::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The host's bypass keeps the timing of the processed signal, as "power" off does.
    processWithBypass (buffer, midi, true);
}

void MultiFxFrame::processWithBypass (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed)
{
    // Read once: a change between the copy into the scratch buffer and the copy back
    // would otherwise put a stale scratch buffer over the output.
    const bool compensating = compensate->isOn();

    if (bypassed && ! compensating)
        return;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    const juce::ScopedLock sl (getProcessLock());

    // A latency reported while a block was running takes effect here (once the message
    // loop has grown the storage, when it had to).
    if (const int wanted = latency.load(); bypassDelay->getLength() != wanted)
        bypassDelay->setLengthWithinCapacity (wanted);

    // The delayed input stands in for a bypassed block and for a block the product had
    // to leave alone. Without a delay, a block the product leaves alone is still the
    // input itself (the client touches nothing when it cannot run), so no copy is kept.
    const bool keepsInput = bypassed || bypassDelay->getLength() > 0;

    if (keepsInput)
    {
        scratch.setSize (numChannels, numSamples, false, false, true);

        if (buffer.hasBeenCleared())
            scratch.clear();
        else
            for (int ch = 0; ch < numChannels; ++ch)
                scratch.copyFrom (ch, 0, buffer, ch, 0, numSamples);

        bypassDelay->process (scratch);
    }

    bool processed = true;

    if (auto* client = audioClient.get())
    {
        const juce::ScopedNoDenormals noDenormals;
        const parameterwrites::OfflineBlock offline (isNonRealtime());
        processed = client->processIfReady (buffer, midi);
    }

    if (! processed)
        ++blocksPassedUnprocessed;

    if ((processed && ! bypassed) || ! keepsInput)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
        buffer.copyFrom (ch, 0, scratch, ch, 0, numSamples);
}
