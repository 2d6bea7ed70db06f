#include "dsp/LinearPhaseEngine.h"

#include <algorithm>

// The engine's kernel cache and the designs its blocks ask for: the requests the audio
// thread writes, the workers' designs of them, and the room given back once no block
// will read a kernel again. The timeline and the jobs are in LinearPhaseEngine.cpp.

//==============================================================================
void LinearPhaseEngine::request (juce::int64 key, const ResponseSpec& spec, juce::int64 at, juce::int64 replaces) noexcept
{
    // For the workers, when there is room; else asked for again once there is.
    const int written = requestsWritten.load (std::memory_order_relaxed);

    if (written - requestsRead.load (std::memory_order_acquire) >= numRequests)
    {
        unasked = key;
        return;
    }

    auto& r = requests[(size_t) (written % numRequests)];
    r.key.store (key, std::memory_order_relaxed);
    r.at.store (at, std::memory_order_relaxed);
    r.replaces.store (replaces, std::memory_order_relaxed);
    r.spec.copyFrom (spec);
    requestsWritten.store (written + 1, std::memory_order_release);

    if (unasked == key)
        unasked = 0;
}

void LinearPhaseEngine::askAgainIfUnasked() noexcept
{
    if (unasked == 0)
        return;

    if (unasked == aheadKey)
    {
        request (aheadKey, aheadSpec, -1);
        return;
    }

    for (int i = numEntries; --i >= 0;)
        if (const auto& e = timeline[(size_t) i]; e.key == unasked)
        {
            request (e.key, specPool[(size_t) e.spec], e.at);
            return;
        }

    unasked = 0; // changed again since
}

void LinearPhaseEngine::designAhead (const ResponseSpec& response) noexcept
{
    // A response the engine cannot hold is not heard through it (changeResponse): it
    // needs no kernel either.
    aheadInForce = response.isUnity() || response.size() > aheadSpec.getCapacity()
                || responseIs (timeline[(size_t) numEntries - 1], response);

    if (aheadInForce || (aheadKey != 0 && aheadSpec.sameAs (response)))
        return;

    aheadSpec.copyFrom (response);
    aheadKey = nextKey++;
    request (aheadKey, aheadSpec, -1);
}

bool LinearPhaseEngine::startFromAhead() noexcept
{
    if (aheadInForce)
        return true;

    if (aheadKey == 0)
        return false;

    // Offline the kernel is designed here where no worker has (the same response from
    // the same frame as in real time, so a render that keeps up sounds the same).
    if (rendersOffline)
        releaseKernel (acquireKernel (aheadKey, aheadSpec, callerScratch, true));
    else if (! isDesigned (aheadKey))
        return false;

    // In force from the next frame, and kept from being replaced by the changes of the
    // next blocks (their kernels may not be designed yet): the stage is never heard with
    // the unity kernel in place of its bands.
    changeResponse (aheadSpec, framesFed);
    lockedUpTo = juce::jmax (lockedUpTo, framesFed + 1);
    return true;
}

//==============================================================================
bool LinearPhaseEngine::pin (int index, juce::int64 key) noexcept
{
    auto& c = cache[(size_t) index];
    c.pins.fetch_add (1);

    if (c.state.load() == cacheReady && c.key.load() == key)
        return true;

    c.pins.fetch_sub (1);
    return false;
}

int LinearPhaseEngine::claimForDesign (juce::int64 key, bool mayAllocate) noexcept
{
    const juce::int64 oldest = oldestKeyInUse.load();

    // An empty entry with room first, then one whose kernel no block will read again,
    // and only then room made anew (where the thread may allocate); never an entry being
    // read or designed.
    const auto wanted = [oldest] (int pass, int state, juce::int64 entryKey, bool held)
    {
        if (pass == 1)
            return state == cacheReady && entryKey < oldest;

        return state == cacheEmpty && held == (pass == 0);
    };

    for (int pass = 0; pass < (mayAllocate ? 3 : 2); ++pass)
    {
        for (int i = 0; i < cacheSize; ++i)
        {
            auto& c = cache[(size_t) i];
            int state = c.state.load();

            if (! wanted (pass, state, c.key.load(), c.held.load()) || c.pins.load() != 0)
                continue;

            if (! c.state.compare_exchange_strong (state, cacheDesigning))
                continue;

            // A reader that pinned it before the claim keeps it, as does a design that
            // made it ready with a newer key meanwhile.
            if (c.pins.load() != 0 || ! wanted (pass, state, c.key.load(), c.held.load()))
            {
                c.state.store (state);
                continue;
            }

            if (! c.held.load())
            {
                try
                {
                    c.kernel.prepare (order);
                }
                catch (const std::bad_alloc&)
                {
                    // No room to be had: the job designs into its scratch.
                    c.kernel.release();
                    c.state.store (state);
                    return -1;
                }

                c.held.store (true);
                kernelsHeld.fetch_add (1);
            }

            c.key.store (key);
            return i;
        }
    }

    return -1;
}

bool LinearPhaseEngine::isDesigned (juce::int64 key) noexcept
{
    for (int i = 0; i < cacheSize; ++i)
        if (pin (i, key))
        {
            cache[(size_t) i].pins.fetch_sub (1);
            return true;
        }

    return false;
}

void LinearPhaseEngine::releaseKernel (const KernelUse& use) noexcept
{
    if (use.pinned >= 0)
        cache[(size_t) use.pinned].pins.fetch_sub (1);
}

void LinearPhaseEngine::holdHeard (juce::int64 key) noexcept
{
    if (key == heardKey)
        return;

    int found = -1;

    for (int i = 0; i < cacheSize && key != 0 && found < 0; ++i)
        if (pin (i, key))
            found = i;

    // A kernel only a scratch holds (designed where the cache had no room) is not held:
    // the one before it stays.
    if (key != 0 && found < 0 && ! (callerScratch.kernelEngine == serial && callerScratch.kernelKey == key))
        return;

    if (heardPin >= 0)
        cache[(size_t) heardPin].pins.fetch_sub (1);

    heardPin = found;
    heardKey = key;
}

LinearPhaseEngine::KernelUse LinearPhaseEngine::heardKernel() const noexcept
{
    if (heardKey == 0)
        return {};

    if (heardPin >= 0)
        return { &cache[(size_t) heardPin].kernel, -1 };

    if (callerScratch.kernelEngine == serial && callerScratch.kernelKey == heardKey)
        return { &callerScratch.kernel, -1 };

    return {};
}

bool LinearPhaseEngine::hasRequestedDesigns() const noexcept
{
    return requestsRead.load() != requestsWritten.load();
}

bool LinearPhaseEngine::hasRequestsToTake() const noexcept
{
    if (readingRequests.load())
        return false;

    // The slot may be written again meanwhile (once a reader has moved past it): its
    // key and frame are atomics, and a stale pair only makes this answer late.
    const int read = requestsRead.load (std::memory_order_acquire), written = requestsWritten.load (std::memory_order_acquire);

    if (read == written)
        return false;

    const auto& r = requests[(size_t) (read % numRequests)];
    return ! (read + 1 == written && mayBeReplaced (r.key.load (std::memory_order_relaxed), r.at.load (std::memory_order_relaxed)));
}

bool LinearPhaseEngine::mayBeReplaced (juce::int64 key, juce::int64 at) const noexcept
{
    // A change the next may still take the place of (within a quarter of a hop of its
    // frame) waits: a host automating every block would have most of its changes designed
    // for nothing. It still has a quarter of a hop or more before its job.
    return at >= 0 && key >= oldestKeyInUse.load() && framesFedShared.load (std::memory_order_acquire) < at + changeSpacing();
}

int LinearPhaseEngine::designRequested()
{
    // One reader at a time: another that finds them being read leaves them to it.
    if (readingRequests.exchange (true, std::memory_order_acquire))
        return 0;

    int designed = 0;

    // The process's designer of the order, held from the first design on.
    if (requestsDesigner == nullptr)
        requestsDesigner = SharedKernelDesigner::forOrder (order);

    for (int read = requestsRead.load (std::memory_order_relaxed); read != requestsWritten.load (std::memory_order_acquire); ++read)
    {
        const auto& r = requests[(size_t) (read % numRequests)];
        const juce::int64 key = r.key.load (std::memory_order_relaxed);

        // A response no block will hear any more (changed again since) is not designed:
        // one older than any in use, or one a later request took the place of (the
        // requests up to the last written stay as they are while they are read).
        bool cached = key < oldestKeyInUse.load();
        bool followed = false;

        for (int later = read + 1; later != requestsWritten.load (std::memory_order_acquire) && ! cached; ++later)
        {
            cached = requests[(size_t) (later % numRequests)].replaces.load (std::memory_order_relaxed) == key;
            followed = true;
        }

        // The last request, while a change may still take its place, waits for a later look.
        if (! cached && ! followed && mayBeReplaced (key, r.at.load (std::memory_order_relaxed)))
            break;

        cached = cached || isDesigned (key);

        if (! cached)
        {
            if (const int index = claimForDesign (key, true); index >= 0)
            {
                requestsDesigner->design (r.spec, setup.sampleRate, cache[(size_t) index].kernel);
                cache[(size_t) index].state.store (cacheReady);
                ++designed;
            }
        }

        requestsRead.store (read + 1, std::memory_order_release);
    }

    readingRequests.store (false, std::memory_order_release);
    return designed;
}

int LinearPhaseEngine::letGoUnreachableKernels() noexcept
{
    // Never beside the thread reading the requests (see isUnreachable).
    if (readingRequests.exchange (true, std::memory_order_acquire))
        return 0;

    const int released = letGoUnreachable();
    readingRequests.store (false, std::memory_order_release);
    return released;
}

bool LinearPhaseEngine::ranSinceLastLook() noexcept
{
    const auto fed = framesFedShared.load (std::memory_order_relaxed);
    return framesSeenByLook.exchange (fed, std::memory_order_relaxed) != fed;
}

int LinearPhaseEngine::designLookMs() const noexcept
{
    // A sixteenth of a hop: a change's kernel has at least a quarter of a hop, less a
    // block, between the look that may take it and its job on the audio thread.
    const double hopMs = 1000.0 * hop / setup.sampleRate;
    return juce::jlimit (1, 10, (int) (hopMs / 16.0));
}

bool LinearPhaseEngine::isUnreachable (int index, int state, juce::int64 key, juce::int64 oldest) const noexcept
{
    if (state == cacheEmpty)
        return true;

    if (state != cacheReady)
        return false;

    if (key < oldest)
        return true;

    // Only the thread reading the requests lets an entry go and a claim takes only an
    // older key's, so the one before stays.
    for (int i = 0; i < index; ++i)
        if (cache[(size_t) i].state.load() == cacheReady && cache[(size_t) i].key.load() == key)
            return true;

    return false;
}

bool LinearPhaseEngine::hasUnreachableKernels() const noexcept
{
    const juce::int64 oldest = oldestKeyInUse.load();

    for (int i = 0; i < cacheSize; ++i)
    {
        const auto& c = cache[(size_t) i];

        if (c.held.load() && c.pins.load() == 0 && isUnreachable (i, c.state.load(), c.key.load(), oldest))
            return true;
    }

    return false;
}

int LinearPhaseEngine::letGoUnreachable() noexcept
{
    const juce::int64 oldest = oldestKeyInUse.load();
    int released = 0;

    for (int i = 0; i < cacheSize; ++i)
    {
        auto& c = cache[(size_t) i];
        int state = c.state.load();

        if (! c.held.load() || c.pins.load() != 0 || ! isUnreachable (i, state, c.key.load(), oldest))
            continue;

        if (! c.state.compare_exchange_strong (state, cacheDesigning))
            continue;

        // Claimed: a reader that pinned it first, or a design made ready with a newer key
        // meanwhile, keeps it.
        if (c.pins.load() != 0 || ! isUnreachable (i, state, c.key.load(), oldest))
        {
            c.state.store (state);
            continue;
        }

        c.kernel.release();
        c.held.store (false);
        kernelsHeld.fetch_sub (1);
        c.key.store (0);
        c.state.store (cacheEmpty);
        ++released;
    }

    return released;
}

void LinearPhaseEngine::publishOldestKeyInUse() noexcept
{
    // Keys grow along the timeline, and a job's entries are copies of some of it.
    juce::int64 oldest = nextKey;
    const auto meet = [&oldest] (const Entry& e)
    {
        if (e.key != 0)
            oldest = juce::jmin (oldest, e.key);
    };

    for (int i = 0; i < numEntries; ++i)
        meet (timeline[(size_t) i]);

    if (aheadKey != 0)
        oldest = juce::jmin (oldest, aheadKey);

    if (! jobsOnCaller)
        for (auto& job : jobs)
            if (job.state.load() != jobFree)
                for (int e = 0; e < job.numEntries; ++e)
                    meet (job.entries[(size_t) e]);

    oldestKeyInUse.store (oldest);
}
