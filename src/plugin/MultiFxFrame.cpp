#include "plugin/MultiFxFrame.h"

#include "params/ParameterWriteFollower.h"
#include "plugin/Translate.h"

namespace
{
/** The frame whose block this thread is running: a latency reported from inside it is
    left to the message thread, which may allocate. */
thread_local const MultiFxFrame* blockRunsIn = nullptr;
} // namespace

MultiFxFrame::MultiFxFrame()
{
    bypassLines.publish (std::make_unique<BypassLine>());
    compensate = std::make_unique<OnOffParameter> ("compensate", true);
    compensate->setHostName ("compensate latency on bypass");
    translateTexts();
}

MultiFxFrame::~MultiFxFrame()
{
    // Out of the poller before any member goes: work owed to the message thread
    // (completeOwedWork) reaches the bypass lines and the scratch buffer.
    stopApplyingHostWrites();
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

    // No block runs while the host prepares. Room for a whole block of every channel, so processBlock does not allocate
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
    {
        // Wrappers tell the mode with every block, on the audio thread, the first block
        // included (before that thread has run one), and set it up on other threads only
        // while the processor is not prepared: while it is, a call from any thread but the
        // message thread is taken as from the blocks' side, which prepares nothing. The
        // framework is not asked (its answer races a host's run loop taking the message
        // thread over): a thread the model has not seen deliver its messages yet is taken
        // as from the blocks' side, and the builder's thread switches the mode for it.
        const BlocksSideCall blocksSide (isPrepared() && ! ::AnyThreadUpdater::isLastSeenMessageThread());
        client->setNonRealtime (isNonRealtime);
    }
}

void MultiFxFrame::setProduct (AudioClient* client)
{
    // Once, while the product is made, before any block.
    audioClient = client;
}

void MultiFxFrame::setLatency (int samples)
{
    samples = juce::jmax (0, samples);

    if (latency.exchange (samples) == samples)
        return;

    if (blockRunsIn == this)
    {
        latencyChanges.push (samples);
        return;
    }

    growBypassLine (samples);
    setLatencySamples (samples);
}

void MultiFxFrame::reportQueuedLatency()
{
    // Every change queued is in the stored latency: the newest is the one to report.
    latencyChanges.discard();
    const int newest = latency.load();
    growBypassLine (newest);
    setLatencySamples (newest);
}

void MultiFxFrame::growBypassLine (int samples)
{
    const std::lock_guard<std::mutex> writer (bypassLinesWriter);

    if (const auto* newest = bypassLines.getNewest(); newest != nullptr && newest->delay.getCapacity() >= samples)
        return;

    auto grown = std::make_unique<BypassLine>();
    grown->delay.reserve (samples);
    bypassLines.publish (std::move (grown)); // the lines the audio thread left are freed here
}

void MultiFxFrame::completeOwedWork()
{
    VexoFrame::completeOwedWork();
    growBypassLine (latency.load());
}

bool MultiFxFrame::completeBackgroundWork()
{
    auto* client = audioClient.get();
    return client == nullptr || client->completeToldMode();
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
    noteBlockRuns();

    // Read once: a change between the copy into the scratch buffer and the copy back
    // would otherwise put a stale scratch buffer over the output.
    const bool compensating = compensate->isOn();

    // A switch of the bypass fades between the processed block and the delayed input,
    // which line up only while the latency is compensated; without, it switches at once.
    const double target = bypassed ? 1.0 : 0.0;

    if (bypassShare < 0.0 || ! compensating)
        bypassShare = target;

    const bool fading = bypassShare != target;

    if (bypassed && ! compensating)
        return;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    // The newest line, and a latency reported since the last block: taken here. A line
    // too short for it (the longer one not made yet) keeps its length meanwhile. Without
    // a latency and not bypassed, no block uses the line: once the one held is emptied,
    // blocks go on holding it without taking.
    const int wanted = latency.load();

    if (bypassed || wanted != 0 || heldLine == nullptr || heldLine->delay.getLength() != 0)
        heldLine = bypassLines.take();

    auto& bypassDelay = heldLine->delay;

    if (bypassDelay.getLength() != wanted)
        bypassDelay.setLengthWithinCapacity (wanted);

    // The delayed input stands in for a bypassed block and for a block the product had
    // to leave alone. Without a delay, a block the product leaves alone is still the
    // input itself (the client touches nothing when it cannot run), so no copy is kept.
    const bool keepsInput = bypassed || fading || bypassDelay.getLength() > 0;

    if (keepsInput)
    {
        scratch.setSize (numChannels, numSamples, false, false, true);

        if (buffer.hasBeenCleared())
            scratch.clear();
        else
            for (int ch = 0; ch < numChannels; ++ch)
                scratch.copyFrom (ch, 0, buffer, ch, 0, numSamples);

        bypassDelay.process (scratch);
    }

    bool processed = true;

    if (auto* client = audioClient.get())
    {
        const parameterwrites::OfflineBlock offline (isNonRealtime());

        // A render runs the offline oversampling from its first block on, however late
        // the builder's thread switches to it.
        if (isNonRealtime())
            client->awaitToldModeOffline();

        blockRunsIn = this;

        if (! client->passIfIdle (buffer, midi))
        {
            const juce::ScopedNoDenormals noDenormals;
            processed = client->processIfReady (buffer, midi);
        }

        blockRunsIn = nullptr;
    }

    if (! processed)
        ++blocksPassedUnprocessed;

    if (fading && processed)
    {
        const double step = 1.0 / bypassFadeFrames, from = bypassShare;
        const auto next = [&] (double share) { return target > share ? juce::jmin (target, share + step) : juce::jmax (target, share - step); };

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* out = buffer.getWritePointer (ch);
            const auto* in = scratch.getReadPointer (ch);
            double share = from;

            for (int i = 0; i < numSamples; ++i)
            {
                share = next (share);
                out[i] += (float) share * (in[i] - out[i]);
            }

            bypassShare = share;
        }

        return;
    }

    if (fading)
        bypassShare = target;

    if ((processed && ! bypassed) || ! keepsInput)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
        buffer.copyFrom (ch, 0, scratch, ch, 0, numSamples);
}
