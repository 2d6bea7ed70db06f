// The element's preparation: its buffers and the dry line made for a host rate, a block
// size and an oversampling factor, handed to the blocks whole; and the oversampler it
// follows, by the rendering mode the host tells.

#include "plugin/MultiFXChainElement.h"
#include "plugin/AudioProcessorLight.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#if JUCE_LINUX
 #include <linux/futex.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace
{
/** How long an offline block that waits for a switch of the rendering mode sleeps at
    most before it looks again without being woken (a "sync" changed back on the audio
    thread makes no switch, and wakes nobody). Each look costs the waiting thread a wake
    and the core it shares a switch: they are few, however long a busy machine takes to
    make the switch. */
constexpr std::chrono::milliseconds modeLookInterval { 100 };

/** How many times MultiFXChainElement::modeWaitLimit an offline block waits for a switch:
    a build under a sanitizer checks every access, and the builder's thread prepares the
    oversamplers of several instances rendering at once as many times slower. */
constexpr int modeWaitScale =
#if defined (__SANITIZE_THREAD__)
    6;
#elif defined (__SANITIZE_ADDRESS__)
    3;
#else
    1;
#endif

/** Sleeps while the word still holds seen, until wakeModeWaiters or the time given: a
    futex on Linux (a system call, no lock), a short sleep elsewhere. */
void sleepWhileUnchanged (std::atomic<int>& word, int seen, std::chrono::nanoseconds most) noexcept
{
#if JUCE_LINUX
    static_assert (sizeof (std::atomic<int>) == sizeof (int), "a futex word is an int");
    const auto secs = std::chrono::duration_cast<std::chrono::seconds> (most);
    timespec t {};
    t.tv_sec = (time_t) secs.count();
    t.tv_nsec = (long) (most - secs).count();
    syscall (SYS_futex, reinterpret_cast<int*> (&word), FUTEX_WAIT_PRIVATE, seen, &t, nullptr, 0);
#else
    juce::ignoreUnused (seen);

    if (word.load() == seen)
        std::this_thread::sleep_for (std::min (most, std::chrono::nanoseconds (std::chrono::milliseconds (1))));
#endif
}

/** Wakes every block that sleeps in sleepWhileUnchanged on the word, after a change of it. */
void wakeModeWaiters (std::atomic<int>& word) noexcept
{
    word.fetch_add (1);
#if JUCE_LINUX
    syscall (SYS_futex, reinterpret_cast<int*> (&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#endif
}
} // namespace

void MultiFXChainElement::prepareToPlay (double rate, int blockSize)
{
    // The blocks after the host's preparation hear nothing of the dry signal before it.
    dryRestarts.fetch_add (1);
    sampleRate = rate;
    preparedBlockSize = juce::jmax (preparedBlockSize.load(), blockSize);
    updateModulationStates();

    for (int i = modulationTargets.size(); --i >= 0;)
        modulationTargets.getUnchecked (i)->setPoly (false);

    prepareChannels();
}

void MultiFXChainElement::followHostRate (double rate, int blockSize)
{
    sampleRate = rate;
    preparedBlockSize = juce::jmax (preparedBlockSize.load(), blockSize);
    realtimeOverSampler.setSampleRate (rate);
    offlineOverSampler.setSampleRate (rate);
    reservePairBuffers();

    if (dry->getValue() != 0.0)
        reserveDryDelay (getLatency());
}

void MultiFXChainElement::prepareChannels()
{
    int n = juce::jmax (numInputChannels, numOutputChannels);

    if (! isStereoInput())
        n *= 2;

    {
        // The builder's thread may be switching the rendering mode of a prepared
        // element meanwhile (it walks the renderers under these locks).
        const ProcessingLock sl (*this);

        // A renderer made now follows the oversampler the blocks run (the offline one
        // in an offline render with its own settings), as the others do.
        while (renderers.size() < n)
            renderers.add (new MultiOverSampler::Renderer (getActiveOverSampler()));

        while (oversampledPairs.size() < n)
            oversampledPairs.add (new SSE2Buffer());

        while (inputPairs.size() < n)
            inputPairs.add (new SSE2Buffer());
    }

    // The blocks after the host's preparation hear nothing of those before it.
    for (auto* r : renderers)
    {
        r->setMaximumBlockSize (preparedBlockSize.load());
        r->forgetHeard();
    }

    realtimeOverSampler.setSampleRate (sampleRate.load());
    offlineOverSampler.setSampleRate (sampleRate.load());
    reserveBuffers();
}

void MultiFXChainElement::reserveBuffers()
{
    // Sized now for the largest block and the current factor, so that processing at
    // these settings never allocates. The blocks exchange storage at factor 1, so
    // every pair buffer gets the processing-rate size.
    const int frames = pairFramesFor (0);
    forEachBlockBuffer ([frames] (SSE2Buffer& b) { b.reserve (frames); });
    pairFramesReserved = juce::jmax (pairFramesReserved, frames);

    // The per-sample modulation values of a block at the host rate of this element.
    for (int i = parameters.size(); --i >= 0;)
    {
        auto& values = parameters.getParameterAt (i)->buffer;
        const int used = values.size;
        values.resize (preparedBlockSize.load());
        values.resize (used);
    }

    reservePairBuffers();

    // The dry delay only where dry signal is mixed in (a band, whose latency is that of
    // its transformer, never mixes any).
    if (dry->getValue() != 0.0)
        reserveDryDelay (getLatency());
}

void MultiFXChainElement::reserveDryDelay (int frames)
{
    const juce::ScopedLock sl (pairBuffersWriter);
    dryDelay.releaseUnreachable();

    if (frames <= 0)
        return;

    if (const auto* current = dryDelay.getNewest(); current != nullptr && current->getCapacity() >= frames)
        return;

    // The latency's frames and no more: a line is handed over before any block runs with
    // a latency it cannot hold.
    dryDelay.publish (std::make_unique<DryLine> (frames));
}

void MultiFXChainElement::releaseDryDelay()
{
    const juce::ScopedLock sl (pairBuffersWriter);

    if (dryDelay.getNewest() != nullptr)
        dryDelay.publish (nullptr);
    else
        dryDelay.releaseUnreachable();
}

size_t MultiFXChainElement::getDryDelayBytes()
{
    const juce::ScopedLock sl (pairBuffersWriter);
    const auto* current = dryDelay.getNewest();
    return current != nullptr ? sizeof (StereoFrame) * (size_t) current->getCapacity() : 0;
}

int MultiFXChainElement::pairFramesFor (int blockSize)
{
    return juce::jmax (preparedBlockSize.load(), blockSize) * juce::jmax (1, getActiveOverSampler().getRatio());
}

template <typename Visit>
void MultiFXChainElement::forEachBlockBuffer (Visit&& visit)
{
    for (auto* b : inputPairs)
        visit (*b);

    for (auto* b : oversampledPairs)
        visit (*b);

    visit (dryBuffer);
}

void MultiFXChainElement::growBuffersAhead (BufferGrowth& growth, int blockSize)
{
    // The blocks exchange the pair buffers' storage among them (at factor 1), so nothing
    // but the block that swaps the growth in may look at what each holds: where the room
    // they were given falls short, each gets new storage.
    if (const int frames = pairFramesFor (blockSize); frames > pairFramesReserved)
    {
        forEachBlockBuffer ([&growth, frames] (SSE2Buffer& b) { growth.replace (b, frames); });
        pairFramesReserved = frames;
    }

    for (int i = parameters.size(); --i >= 0;)
        growth.reserve (parameters.getParameterAt (i)->buffer, juce::jmax (preparedBlockSize.load(), blockSize));

    // Handed over by a swap the blocks take by themselves: larger ones serve the blocks
    // before the change as well.
    reservePairBuffers (blockSize);
}

void MultiFXChainElement::reservePairBuffers (int blockSize)
{
    const int frames = pairFramesFor (blockSize);
    const juce::ScopedLock sl (pairBuffersWriter);

    if (const auto* current = pairBuffers.getNewest(); current != nullptr && current->frames >= frames)
        return;

    auto fresh = std::make_unique<PairBuffers>();
    fresh->frames = frames;

    for (auto* b : { &fresh->work, &fresh->dry })
    {
        b->setSize (frames);
        b->setSize (0);
    }

    pairBuffers.publish (std::move (fresh));
}

void MultiFXChainElement::notifyProcessingRateChanging()
{
    for (int i = listeners.size(); --i >= 0;)
        listeners.getUnchecked (i)->processingRateChanging();
}

void MultiFXChainElement::rebuildRenderersIfChanged()
{
    for (auto* r : renderers)
        r->rebuildIfChanged();
}

void MultiFXChainElement::admitRendererFactors()
{
    // Everything that listens to the oversampler prepared for the factor the renderers
    // announce (the scene, the pair buffers, the modulation sources): the blocks may take
    // their filters for it now. Until then they run the factor they had, with what was
    // prepared for that one.
    for (auto* r : renderers)
        r->admitFactor (r->getAnnouncedFactor());
}

void MultiFXChainElement::admitRendererFactor (int factor) noexcept
{
    for (auto* r : renderers)
        r->admitFactor (factor);
}

void MultiFXChainElement::forgetRenderersHeldFrames() noexcept
{
    for (auto* r : renderers)
        r->forgetHeldFrames();
}

void MultiFXChainElement::updateModulationStates()
{
    while (modulationStates.size() < parameters.size())
        modulationStates.add ({});

    if (stateFrames.capacity < stateFrameCount)
        stateFrames.setSize (stateFrameCount);

    stateFrames.setSize (stateFrameCount);

    for (int i = parameters.size(); --i >= 0;)
    {
        auto& state = modulationStates.getReference (i);
        state.identity = parameters.getParameterAt (i)->isAdditiveInPairs() ? 0.0f : 1.0f;
        state.holdsConstant = false;
    }

    clearStateFrames (stateFrames.frames);
}

void MultiFXChainElement::setNonRealtime (bool isNonRealtime)
{
    // Hosts tell the flag before every block, in practice always on the same thread: an
    // unchanged flag is answered without a lock, so a restore that holds them never
    // stalls the blocks.
    if (toldMode.exchange (isNonRealtime) == isNonRealtime)
        return;

    // The offline oversampling follows the real-time one (its "sync" on): the blocks run
    // on as they were, and a host that tells the mode in its blocks takes no lock for it.
    // Only a change of the oversampler run changes the flag under the processing locks.
    if (! modeSwitchOwed.load() && &getOverSamplerFor (isNonRealtime) == &getActiveOverSampler())
    {
        nonRealtime = isNonRealtime;
        return;
    }

    // A switch prepares an oversampler at a new rate (far longer than a block): the
    // message thread does it here, waiting for the locks. The blocks' side never does
    // (a host tells the flag from its audio thread), nor does another thread that finds
    // the locks busy (a restore holds them): the builder's thread switches, whether or
    // not a message loop runs, and the blocks run on as they were until then.
    if (AudioProcessorLight::currentThreadIsMessageThread())
        followOverSamplerOfMode (isNonRealtime, true);
    else if (AudioProcessorLight::currentThreadRunsBlocks() || ! followOverSamplerOfMode (isNonRealtime, false))
        oweModeSwitch();
}

void MultiFXChainElement::oweModeSwitch() noexcept
{
    modeSwitchOwed.store (true);
    AudioProcessorLight::oweBackgroundWork();
}

bool MultiFXChainElement::completeToldMode()
{
    if (! modeSwitchOwed.exchange (false))
        return true;

    // A mode told meanwhile (on the flag alone, where its oversampler seemed the one
    // run) is switched to at the next call.
    const bool mode = toldMode.load();

    // An offline block that waits for the switch looks again: also where none was due
    // any more (a "sync" changed back).
    if (followOverSamplerOfMode (mode, false) && toldMode.load() == mode)
    {
        wakeModeWaiters (modeLooks);
        return true;
    }

    modeSwitchOwed.store (true);
    return false;
}

bool MultiFXChainElement::followOverSamplerOfMode (bool isNonRealtime, bool mayWait)
{
    auto& first = realtimeOverSampler.getLock();
    auto& second = offlineOverSampler.getLock();

    if (! first.tryEnter())
    {
        if (! mayWait)
            return false;

        first.enter();
    }

    if (! second.tryEnter())
    {
        if (! mayWait)
        {
            first.exit();
            return false;
        }

        second.enter();
    }

    const ProcessingLock sl (*this); // entered again at once; released with the scope
    second.exit();
    first.exit();

    if (nonRealtime == isNonRealtime && &getOverSamplerFor (isNonRealtime) == &getActiveOverSampler())
        return true;

    nonRealtime = isNonRealtime;
    followActiveOverSampler();
    return true;
}

MultiFXChainElement::SyncFollower::SyncFollower (MultiFXChainElement& e) : element (e)
{
    element.offlineOverSampler.getSyncParameter().addListener (this);
}

MultiFXChainElement::SyncFollower::~SyncFollower()
{
    element.offlineOverSampler.getSyncParameter().removeListener (this);
}

void MultiFXChainElement::SyncFollower::parameterChanged (Parameter*, VexoHistory*)
{
    // Only where the mode told now runs the other oversampler (in offline mode); from
    // any thread, an audio thread's included, with or without a message loop.
    if (&element.getOverSamplerFor (element.toldMode) != &element.getActiveOverSampler())
        element.oweModeSwitch();
}

void MultiFXChainElement::followActiveOverSampler()
{
    auto& active = getOverSamplerFor (nonRealtime);
    auto& other = &active == &realtimeOverSampler ? offlineOverSampler : realtimeOverSampler;

    for (auto* r : renderers)
        r->attach (&active);

    other.removeListener (this);
    active.addListener (this);
    prepared.store (nullptr);
    followed.store (&active);
    active.notifyListeners();
    modeWaitGaveUp.store (false);
    prepared.store (&active);
    wakeModeWaiters (modeLooks);
}

void MultiFXChainElement::preparationMade() noexcept
{
    preparationOwed.store (false);
    wakeModeWaiters (preparationsMade);
}

void MultiFXChainElement::awaitToldModeOffline() noexcept
{
    awaitModeSwitchOffline();

    // What the model holds is prepared for (a restore's new rate, made on another
    // thread): looked at again every modeLookInterval at most.
    for (;;)
    {
        const int seen = preparationsMade.load();

        if (! preparationOwed.load())
            return;

        sleepWhileUnchanged (preparationsMade, seen, modeLookInterval);
    }
}

void MultiFXChainElement::awaitModeSwitchOffline() noexcept
{
    const auto switched = [this] { return prepared.load() == &getOverSamplerFor (toldMode.load()); };

    if (switched() || modeWaitGaveUp.load())
        return;

    blocksThatAwaitedTheMode.fetch_add (1);

    if (modeSwitchOwed.load())
        AudioProcessorLight::oweBackgroundWorkWaitedFor();

    const auto until = std::chrono::steady_clock::now() + modeWaitLimit * modeWaitScale;

    for (;;)
    {
        // Read before the look: a switch made after it changes the word, and the sleep
        // then returns at once.
        const int seen = modeLooks.load();

        if (switched())
            return;

        const auto now = std::chrono::steady_clock::now();

        if (now >= until)
        {
            modeWaitGaveUp.store (true);
            return;
        }

        sleepWhileUnchanged (modeLooks, seen, std::min<std::chrono::nanoseconds> (until - now, modeLookInterval));
    }
}

MultiOverSampler& MultiFXChainElement::getOverSamplerFor (bool offline)
{
    if (offline && offlineOverSampler.getSyncParameter().getValue() == 0.0)
        return offlineOverSampler;

    return realtimeOverSampler;
}

double MultiFXChainElement::getProcessingSampleRate()
{
    return getActiveOverSampler().getRatio() * sampleRate.load();
}

int MultiFXChainElement::getOverSamplerLatency()
{
    auto& active = getActiveOverSampler();
    return active.getLatencySamples() + getLatency() / juce::jmax (1, active.getRatio());
}
