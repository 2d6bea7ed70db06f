#include "dsp/LinearPhaseEngine.h"
#include "dsp/FFTWorkerPool.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
std::atomic<juce::int64> enginesBuilt { 0 };
std::atomic<juce::int64> kernelsDesignedByCallers { 0 }, kernelsDesignedInRealTime { 0 }, changesHeardLate { 0 };
std::atomic<int> buildDelayMs { 0 };

// A stereo frame is one complex number with the right lane as its real part: the same
// bytes, so frames and the rings' values are copied as they are.
static_assert (sizeof (std::complex<double>) == sizeof (StereoFrame), "a frame is one complex number");

inline void toFrames (const std::complex<double>* from, StereoFrame* to, int count) noexcept
{
    if (count > 0)
        std::memcpy ((void*) to, from, sizeof (StereoFrame) * (size_t) count);
}

inline void fromFrames (const StereoFrame* from, std::complex<double>* to, int count) noexcept
{
    if (count > 0)
        std::memcpy ((void*) to, from, sizeof (StereoFrame) * (size_t) count);
}
} // namespace

//==============================================================================
LinearPhaseEngine::Scratch::Scratch (int order, std::shared_ptr<SharedKernelDesigner> shared)
    : sharedDesigner (std::move (shared))
{
    const int n = 1 << order;
    kernel.prepare (order);
    spectrum.setSize (n);

    if (sharedDesigner == nullptr)
    {
        designer.prepare (order);
        product = designer.getWorkArea();
    }
    else
    {
        ownProduct.setSize (2 * n);
        product = ownProduct.data();
    }

    filtered = product + n;
}

void LinearPhaseEngine::Scratch::design (const ResponseSpec& spec, double sampleRate, LinearPhaseKernel& into) noexcept
{
    if (sharedDesigner == nullptr)
        designer.design (spec, sampleRate, into);
    else
        sharedDesigner->design (spec, sampleRate, into);
}

size_t LinearPhaseEngine::Scratch::getBytes() const noexcept
{
    return designer.getBytes() + kernel.getBytes() + spectrum.getBytes() + ownProduct.getBytes();
}

//==============================================================================
int LinearPhaseEngine::latencyFor (int o, int block) noexcept
{
    const int hop = (1 << o) / 2;

    // On the caller: the kernel's half length (hop / 2) plus the hop a job waits for its
    // input, whatever the blocks' lengths. On the workers: besides, one and a half hops
    // for a worker to deliver the job.
    if (computesOnCaller (o, block))
        return hop + hop / 2;

    return 3 * hop - (block > 0 ? juce::jmin (block, hop) : 0);
}

int LinearPhaseEngine::ringSizeFor (int o, int block) noexcept
{
    // On the workers the latency is at most 3 hop, and a piece fed is at most a hop; on
    // the caller a job is computed at the latest when its first frame comes out, 1.5 hop
    // before its input's end, which lies up to a piece past the frame fed last.
    const int hop = (1 << o) / 2;
    const int needed = computesOnCaller (o, block) ? 3 * hop + hop : latencyFor (o, block) + hop;
    return (int) juce::nextPowerOfTwo (needed);
}

bool LinearPhaseEngine::computesOnCaller (int o, int block) noexcept
{
    return block > 0 && o <= largestCallerOrder && (1 << o) <= maxCallerFFTPerBlock * block;
}

LinearPhaseEngine::LinearPhaseEngine (const Setup& s)
    : setup (s),
      order (juce::jlimit (2, ComplexFFT::maxLog2Size - 1, s.order)),
      n (1 << order),
      hop (n / 2),
      latency (latencyFor (order, s.hostBlockSize)),
      jobsOnCaller (computesOnCaller (order, s.hostBlockSize)),
      crossfadeFrames (juce::jmax (32, hop / 16)),
      serial (enginesBuilt.fetch_add (1) + 1),
      ringSize (ringSizeFor (order, s.hostBlockSize)),
      warmFrames (latency + hop + hop / 2),
      callerScratch (order)
{
    const int capacity = juce::jmax (1, s.bandCapacity);
    fft.prepare (order);
    inputRing.setSize (ringSize);
    outputRing.setSize (2 * hop);
    callerInput.setSize (n);
    computedHereId.fill (-1);

    for (auto& spec : specPool)
        spec.setCapacity (capacity);

    for (auto& r : requests)
        r.spec.setCapacity (capacity);

    aheadSpec.setCapacity (capacity);

    if (! jobsOnCaller)
    {
        for (auto& job : jobs)
        {
            job.input.setSize (n);
            job.output.setSize (hop);

            for (auto& spec : job.specs)
                spec.setCapacity (capacity);
        }

        for (auto& c : computedHere)
            c.setSize (hop);
    }

    // The unity kernel, in force from before the first frame.
    timeline[0] = { -(juce::int64) crossfadeFrames, 0, -1 };
    numEntries = 1;

    if (const int delay = buildDelayMs.load(); delay > 0)
        juce::Thread::sleep (delay);
}

void LinearPhaseEngine::setBuildDelayForTesting (int milliseconds) noexcept
{
    buildDelayMs.store (juce::jmax (0, milliseconds));
}

juce::int64 LinearPhaseEngine::getBuildCount() noexcept
{
    return enginesBuilt.load();
}

juce::int64 LinearPhaseEngine::getKernelsDesignedByCallers() noexcept
{
    return kernelsDesignedByCallers.load();
}

juce::int64 LinearPhaseEngine::getKernelsDesignedInRealTime() noexcept
{
    return kernelsDesignedInRealTime.load();
}

juce::int64 LinearPhaseEngine::getChangesHeardLate() noexcept
{
    return changesHeardLate.load();
}

LinearPhaseEngine::~LinearPhaseEngine()
{
    withdraw();
}

void LinearPhaseEngine::enlist()
{
    // Every engine: the workers design its kernels, and compute its jobs where they run
    // there.
    if (pool != nullptr)
        return;

    pool = std::make_unique<juce::SharedResourcePointer<FFTWorkerPool>>();
    (*pool)->enlist (shared_from_this());
}

void LinearPhaseEngine::withdraw()
{
    // The pool is let go here, on the owner's thread: a worker that still holds the
    // engine for a job may be the last to let the engine go, and must never be the one
    // that ends the pool (which stops its threads, that worker's too).
    if (pool != nullptr)
    {
        (*pool)->withdraw (this);
        pool.reset();
    }
}

size_t LinearPhaseEngine::getBytes() const noexcept
{
    size_t total = inputRing.getBytes() + outputRing.getBytes() + callerInput.getBytes() + callerScratch.getBytes();

    for (const auto* ring : { &outputDelay, &outputDryDelay, &predecessorWet, &predecessorDry })
        total += sizeof (StereoFrame) * (size_t) ring->capacity;

    const size_t specBytes = sizeof (BandResponse) * (size_t) juce::jmax (1, setup.bandCapacity);

    // Kernels of N/2 + 1 entries, two arrays each.
    total += (size_t) kernelsHeld.load() * 2 * sizeof (std::complex<double>) * (size_t) (hop + 1);

    total += specBytes * (specPool.size() + requests.size());

    if (! jobsOnCaller)
        for (auto& job : jobs)
            total += job.input.getBytes() + job.output.getBytes() + specBytes * job.specs.size();

    for (auto& c : computedHere)
        total += c.getBytes();

    return total;
}

//==============================================================================
bool LinearPhaseEngine::responseIs (const Entry& entry, const ResponseSpec& response) const noexcept
{
    return entry.spec < 0 ? response.isUnity() : specPool[(size_t) entry.spec].sameAs (response);
}

bool LinearPhaseEngine::isSettledAtUnity() const noexcept
{
    const auto& last = timeline[(size_t) numEntries - 1];
    return last.spec < 0 && last.at + crossfadeFrames <= framesFed - getDelayedLatency();
}

int LinearPhaseEngine::takeSpec() noexcept
{
    for (size_t i = 0; i < specUsed.size(); ++i)
        if (! specUsed[i])
        {
            specUsed[i] = true;
            return (int) i;
        }

    return -1;
}

bool LinearPhaseEngine::changeResponse (const ResponseSpec& response, juce::int64 at) noexcept
{
    auto& last = timeline[(size_t) numEntries - 1];

    if (responseIs (last, response))
        return true;

    if (response.size() > specPool[0].getCapacity())
        return false;

    at = juce::jmax (at, last.at);

    // A change close after one no job has taken yet replaces it: its response is heard
    // from that change's frame, a little early, and changes as fast as a host may
    // automate them cost at most a kernel per spacing.
    const juce::int64 spacing = changeSpacing();
    const bool lastIsOpen = numEntries > 1 && last.at >= lockedUpTo;
    Entry* entry = nullptr;

    if (lastIsOpen && (at - last.at < spacing || numEntries == maxEntries))
    {
        // Back to the response before it: the change goes.
        if (responseIs (timeline[(size_t) numEntries - 2], response))
        {
            if (last.spec >= 0)
                specUsed[(size_t) last.spec] = false;

            --numEntries;
            return true;
        }

        entry = &last;
    }
    else
    {
        if (numEntries == maxEntries)
            return false;

        entry = &timeline[(size_t) numEntries++];
        *entry = { at, 0, -1 };
    }

    const juce::int64 replaced = entry->key;

    if (response.isUnity())
    {
        if (entry->spec >= 0)
            specUsed[(size_t) entry->spec] = false;

        entry->spec = -1;
        entry->key = 0;
        return true;
    }

    if (entry->spec < 0)
        entry->spec = takeSpec();

    specPool[(size_t) entry->spec].copyFrom (response);

    // The design asked for ahead serves the change it was asked for; any other change
    // makes it one no block will hear.
    const bool designedAhead = aheadKey != 0 && aheadSpec.sameAs (response);
    entry->key = designedAhead ? aheadKey : nextKey++;
    aheadKey = 0;

    if (! designedAhead)
        request (entry->key, response, entry->at, replaced);

    return true;
}

void LinearPhaseEngine::releaseEntriesBefore (juce::int64 frame) noexcept
{
    // Entries fully in force before the frame: the newest of them stays, as the kernel
    // the frames from there on start from.
    int base = 0;

    while (base + 1 < numEntries && timeline[(size_t) base + 1].at + crossfadeFrames <= frame)
        ++base;

    if (base == 0)
        return;

    for (int i = 0; i < base; ++i)
        if (const int s = timeline[(size_t) i].spec; s >= 0)
            specUsed[(size_t) s] = false;

    std::move (timeline.begin() + base, timeline.begin() + numEntries, timeline.begin());
    numEntries -= base;
}

int LinearPhaseEngine::entriesForJob (juce::int64 id, Entry* into, int* baseIndex) const noexcept
{
    const juce::int64 start = jobStart (id), end = start + hop;
    int base = 0;

    while (base + 1 < numEntries && timeline[(size_t) base + 1].at + crossfadeFrames <= start)
        ++base;

    int count = 0;

    for (int i = base; i < numEntries && timeline[(size_t) i].at < end && count < jobEntries; ++i)
        into[count++] = timeline[(size_t) i];

    if (baseIndex != nullptr)
        *baseIndex = base;

    return count;
}

void LinearPhaseEngine::removeEntry (int index) noexcept
{
    if (const int s = timeline[(size_t) index].spec; s >= 0)
        specUsed[(size_t) s] = false;

    std::move (timeline.begin() + index + 1, timeline.begin() + numEntries, timeline.begin() + index);
    --numEntries;
}

void LinearPhaseEngine::deferMissed (juce::int64 id, int base, int count, juce::uint32 missed) noexcept
{
    // The first entry stays as it is: the entries before it are gone, so there is nothing
    // to fade from (it is heard from the first job that finds its kernel). One followed
    // by an entry the job heard has been taken over from: it goes. The job's last one
    // takes over at the next job's first frame, unless an entry beyond the job takes
    // over there anyway.
    const juce::int64 end = jobStart (id) + hop;
    const int last = count - 1;
    const bool deferLast = last > 0 && (missed & (1u << last)) != 0
                           && ! (base + count < numEntries && timeline[(size_t) (base + count)].at <= end);

    for (int e = last; e > 0; --e)
    {
        if ((missed & (1u << e)) == 0)
            continue;

        if (e == last && deferLast)
        {
            auto& deferred = timeline[(size_t) (base + e)];
            deferred.at = end;
            request (deferred.key, specPool[(size_t) deferred.spec], deferred.at);
        }
        else
        {
            removeEntry (base + e);
        }
    }
}

//==============================================================================
LinearPhaseEngine::KernelUse LinearPhaseEngine::acquireKernel (juce::int64 key, const ResponseSpec& spec, Scratch& scratch, bool mayDesign) noexcept
{
    for (int i = 0; i < cacheSize; ++i)
        if (pin (i, key))
            return { &cache[(size_t) i].kernel, i };

    if (scratch.kernelEngine == serial && scratch.kernelKey == key)
        return { &scratch.kernel, -1 };

    if (! mayDesign)
        return {};

    if (&scratch == &callerScratch)
        (rendersOffline ? kernelsDesignedByCallers : kernelsDesignedInRealTime).fetch_add (1, std::memory_order_relaxed);

    if (const int index = claimForDesign (key, scratch.mayAllocate()); index >= 0)
    {
        auto& c = cache[(size_t) index];
        scratch.design (spec, setup.sampleRate, c.kernel);
        c.pins.fetch_add (1);
        c.state.store (cacheReady);
        return { &c.kernel, index };
    }

    scratch.design (spec, setup.sampleRate, scratch.kernel);
    scratch.kernelEngine = serial;
    scratch.kernelKey = key;
    return { &scratch.kernel, -1 };
}

juce::uint32 LinearPhaseEngine::computeJob (juce::int64 id, const std::complex<double>* input, EntryList list,
                                            std::complex<double>* out, Scratch& scratch, bool mayDesign) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    const juce::int64 start = jobStart (id);
    const std::complex<double>* unityFrames = input + hop / 2;
    bool transformed = false, first = true;
    juce::uint32 missed = 0;

    for (int e = 0; e < list.count; ++e)
    {
        const auto& entry = list.entries[e];
        const std::complex<double>* y = unityFrames;

        if (entry.key != 0)
        {
            auto use = acquireKernel (entry.key, list.specs[entry.spec], scratch, mayDesign);

            if (use.kernel == nullptr)
            {
                // Not designed yet, and not to be designed here: the kernel before it
                // goes on.
                missed |= 1u << e;

                if (! first)
                    continue;

                use = heardKernel();
            }

            if (use.kernel != nullptr)
            {
                if (! transformed)
                {
                    fft.forward (input, scratch.spectrum.data());
                    transformed = true;
                }

                // The job's last entry filters the spectrum in place (fewer arrays
                // through the cache); an earlier one leaves it for those after it.
                auto* spectrum = scratch.spectrum.data();
                auto* product = e + 1 == list.count ? spectrum : scratch.getProduct();
                use.kernel->applyTo (spectrum, product);
                releaseKernel (use);
                fft.inverse (product, scratch.getFiltered());
                y = scratch.getFiltered() + hop / 2;
            }
        }

        if (first)
        {
            std::copy (y, y + hop, out);
            first = false;
            continue;
        }

        // Crossfaded in from the entry's frame over crossfadeFrames.
        const juce::int64 rampStart = entry.at - start;
        const int from = (int) juce::jlimit ((juce::int64) 0, (juce::int64) hop, rampStart);

        // Once the ramp is over, the entry's frames themselves.
        const int rampEnd = (int) juce::jlimit ((juce::int64) from, (juce::int64) hop, rampStart + crossfadeFrames - 1);

        for (int i = from; i < rampEnd; ++i)
        {
            const double a = (double) (i - rampStart + 1) / crossfadeFrames;
            out[i] += a * (y[i] - out[i]);
        }

        std::copy (y + rampEnd, y + hop, out + rampEnd);
    }

    if (first)
        std::copy (unityFrames, unityFrames + hop, out);

    return missed;
}

void LinearPhaseEngine::hearJob (juce::int64 id, const Entry* entries, int count, juce::uint32 missed) noexcept
{
    // The kernel the job ended with: its last entry heard (the one heard last before it,
    // where it heard none of them).
    for (int e = count; --e >= 0;)
        if ((missed & (1u << e)) == 0)
        {
            holdHeard (entries[e].key);
            break;
        }

    // A late change is faded in at the start of the job after it: the engine counts as
    // warm again once the frames of that one have come out too. By the frames, since a
    // job computed ahead (its slot held by a worker) is heard before those before it
    // come out: an engine about to take over that missed its first kernel puts out the
    // unity one for that job, which must never be what the stage fades into.
    if (missed != 0)
        settledFrom = juce::jmax (settledFrom, (id + 1) * hop + hop / 2 + getDelayedLatency());

    if (missed != 0)
        changesHeardLate.fetch_add (juce::countNumberOfBits (missed), std::memory_order_relaxed);
}

void LinearPhaseEngine::copyInput (juce::int64 id, std::complex<double>* into) const noexcept
{
    // Job id reads the frames (id - 1) hop .. (id + 1) hop - 1; those before the first
    // frame are silence (the ring starts cleared).
    const int mask = ringSize - 1;
    const int start = (int) ((id * hop - hop) & mask);
    const int first = juce::jmin (n, ringSize - start);
    std::copy (inputRing.data() + start, inputRing.data() + start + first, into);
    std::copy (inputRing.data(), inputRing.data() + (n - first), into + first);
}

const std::complex<double>* LinearPhaseEngine::inputOnCaller (juce::int64 id) noexcept
{
    // The ring's own frames where the job's do not wrap it (nothing writes them while the
    // job runs here), else a copy.
    const int start = (int) ((id * hop - hop) & (ringSize - 1));

    if (start + n <= ringSize)
        return inputRing.data() + start;

    copyInput (id, callerInput.data());
    return callerInput.data();
}

void LinearPhaseEngine::computeOnCaller (juce::int64 id, std::complex<double>* into) noexcept
{
    Entry entries[jobEntries];
    int base = 0;
    const int count = entriesForJob (id, entries, &base);
    const auto missed = computeJob (id, inputOnCaller (id), { entries, count, specPool.data() }, into, callerScratch, rendersOffline);
    hearJob (id, entries, count, missed);

    // Jobs on the workers take their own copies of the entries when handed over: only
    // this one would hear a change moved later.
    if (jobsOnCaller && missed != 0)
        deferMissed (id, base, count, missed);

    lockedUpTo = juce::jmax (lockedUpTo, jobStart (id) + hop);
}

void LinearPhaseEngine::handOver (juce::int64 id) noexcept
{
    // A slot whose job has not been collected yet is collected first (not reached at the
    // latencies the engine runs at, but a job is never overwritten).
    while (jobsCollected <= id - numJobSlots)
        collect (jobsCollected++);

    const size_t at = (size_t) (id % numJobSlots);
    auto& job = jobs[at];

    if (job.state.load() != jobFree)
    {
        // A worker held up since the audio thread computed this slot's last job still
        // reads the slot: the job is computed here and now.
        computeOnCaller (id, computedHere[at].data());
        computedHereId[at] = id;
        jobsComputedByCaller.fetch_add (1);
        return;
    }

    Entry entries[jobEntries];
    const int count = entriesForJob (id, entries);
    copyInput (id, job.input.data());

    // The job's own copies of the responses it meets: the timeline moves on meanwhile.
    for (int e = 0; e < count; ++e)
    {
        job.entries[(size_t) e] = entries[e];

        if (entries[e].spec >= 0)
        {
            job.specs[(size_t) e].copyFrom (specPool[(size_t) entries[e].spec]);
            job.entries[(size_t) e].spec = e;
        }
    }

    job.numEntries = count;
    job.id = id;
    lockedUpTo = juce::jmax (lockedUpTo, jobStart (id) + hop);
    job.state.store (jobQueued, std::memory_order_release);
}

void LinearPhaseEngine::finishClaimed (Job& job) noexcept
{
    // Abandoned meanwhile: the audio thread has its own result; the slot is free again.
    int expected = jobRunning;

    if (! job.state.compare_exchange_strong (expected, jobDone))
        job.state.store (jobFree);
}

bool LinearPhaseEngine::hasQueuedJob() const noexcept
{
    return std::any_of (jobs.begin(), jobs.end(), [] (const Job& j) { return j.state.load() == jobQueued; });
}

bool LinearPhaseEngine::computeQueuedJob (Scratch& scratch) noexcept
{
    const int slot = claimQueuedJob();

    if (slot < 0)
        return false;

    computeClaimedJob (slot, scratch);
    return true;
}

int LinearPhaseEngine::claimQueuedJob() noexcept
{
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        int expected = jobQueued;

        if (jobs[i].state.compare_exchange_strong (expected, jobRunning, std::memory_order_acq_rel))
            return (int) i;
    }

    return -1;
}

void LinearPhaseEngine::computeClaimedJob (int slot, Scratch& scratch) noexcept
{
    // A worker designs what the job lacks; the audio thread (which takes a queued job
    // while it waits for a late one) only offline.
    auto& job = jobs[(size_t) slot];
    const bool audioThread = &scratch == &callerScratch;
    const auto missed = computeJob (job.id, job.input.data(), { job.entries.data(), job.numEntries, job.specs.data() },
                                    job.output.data(), scratch, ! audioThread || rendersOffline);

    if (missed != 0)
        changesHeardLate.fetch_add (juce::countNumberOfBits (missed), std::memory_order_relaxed);

    finishClaimed (job);
}

void LinearPhaseEngine::collect (juce::int64 id) noexcept
{
    auto* into = outputRing.data() + (id & 1) * hop;
    const size_t at = (size_t) (id % numJobSlots);

    if (computedHereId[at] == id)
    {
        std::copy (computedHere[at].data(), computedHere[at].data() + hop, into);
        computedHereId[at] = -1;
        return;
    }

    auto& job = jobs[at];

    if (id >= jobsHandedOver || job.id != id)
    {
        // Never handed over (not reached): computed here.
        computeOnCaller (id, into);
        jobsComputedByCaller.fetch_add (1);
        return;
    }

    const EntryList list { job.entries.data(), job.numEntries, job.specs.data() };

    // Unstarted: the audio thread takes it.
    int expected = jobQueued;

    if (job.state.compare_exchange_strong (expected, jobRunning))
    {
        hearJob (id, list.entries, list.count, computeJob (id, job.input.data(), list, job.output.data(), callerScratch, rendersOffline));
        finishClaimed (job);
        jobsComputedByCaller.fetch_add (1);
    }

    // On a worker that has not finished: newer jobs no worker has taken are computed
    // first, which gives it that time; if it still runs, the job is computed beside it
    // and the worker's result dropped.
    while (job.state.load() == jobRunning && computeQueuedJob (callerScratch))
        jobsComputedByCaller.fetch_add (1);

    expected = jobRunning;

    if (job.state.compare_exchange_strong (expected, jobAbandoned))
    {
        hearJob (id, list.entries, list.count, computeJob (id, job.input.data(), list, into, callerScratch, rendersOffline));
        jobsComputedByCaller.fetch_add (1);
        return;
    }

    // A worker's: it heard every entry.
    hearJob (id, list.entries, list.count, 0);
    std::copy (job.output.data(), job.output.data() + hop, into);
    job.state.store (jobFree);
}

void LinearPhaseEngine::clear() noexcept
{
    // Queued jobs are withdrawn, finished ones dropped; a job on a worker is abandoned
    // to it (its slot is free again once the worker is done).
    for (auto& j : jobs)
    {
        for (int state = j.state.load(); state != jobFree && state != jobAbandoned;)
            if (j.state.compare_exchange_weak (state, state == jobRunning ? jobAbandoned : jobFree))
                break;
    }

    computedHereId.fill (-1);
    inputRing.clear();
    outputRing.clear();

    for (auto* ring : { &outputDelay, &outputDryDelay, &predecessorWet, &predecessorDry })
        ring->clear();

    // The clock goes on, from the next hop boundary, and the input before now is silence.
    const juce::int64 next = (framesFed + hop - 1) / hop * hop;
    framesFed = next;
    jobsHandedOver = jobsCollected = next / hop;

    // Nor does anything heard before shape what comes next: the engine starts again as a
    // stage that starts to hear its bands finds it, the response it heard last (or the one
    // asked for ahead since) asked for ahead, the unity kernel in force until the stage
    // takes that response, nothing locked and no late change left to settle. So what
    // follows a host's reset never depends on which changes real time heard late or moved
    // (a render after it is the same whatever the designers' pace was before).
    if (const auto& last = timeline[(size_t) numEntries - 1]; aheadKey == 0 && last.key != 0 && aheadSpec.copyFrom (specPool[(size_t) last.spec]))
        aheadKey = last.key;

    for (int i = 0; i < numEntries; ++i)
        if (const int spec = timeline[(size_t) i].spec; spec >= 0)
            specUsed[(size_t) spec] = false;

    timeline[0] = { next, 0, -1 };
    numEntries = 1;
    aheadInForce = false;
    lockedUpTo = next;
    settledFrom = 0;
    publishOldestKeyInUse();
}

void LinearPhaseEngine::process (const StereoFrame* in, StereoFrame* wet, StereoFrame* dry, int count) noexcept
{
    const int mask = ringSize - 1;
    const int outputMask = 2 * hop - 1;
    const int kernelDelay = hop / 2;
    const juce::int64 segmentStart = framesFed;

    askAgainIfUnasked();

    // Into the ring (within one hop, which never wraps it twice), whole before anything is
    // written to wet, which may be in.
    {
        const int at = (int) (segmentStart & mask);
        const int first = juce::jmin (count, ringSize - at);
        fromFrames (in, inputRing.data() + at, first);
        fromFrames (in + first, inputRing.data(), count - first);
    }

    framesFed += count;
    framesFedShared.store (framesFed, std::memory_order_release);

    // At a hop boundary the job that ends there is complete: handed over to the workers
    // whatever the output, or computed here when the output is wanted (its frames come
    // out from the next frame on). Either way it is taken at the same frame, so both
    // hear the same responses.
    if ((framesFed % hop) == 0)
    {
        const juce::int64 ended = framesFed / hop - 1;

        if (! jobsOnCaller)
        {
            handOver (jobsHandedOver++);
        }
        else if (wet != nullptr && jobsCollected <= ended)
        {
            computeOnCaller (ended, outputRing.data() + (ended & 1) * hop);
            jobsCollected = ended + 1;
        }
    }

    // The frames that come out: each the filtered (and the dry) stream `latency` frames
    // earlier; frames from before the stream's start are silence.
    int i = (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, (juce::int64) latency - segmentStart);

    if (i > 0)
    {
        if (wet != nullptr)
            std::fill (wet, wet + i, frame::zero());

        if (dry != nullptr)
            std::fill (dry, dry + i, frame::zero());
    }

    while (i < count)
    {
        const juce::int64 m = segmentStart + i - latency;
        const int at = (int) ((m + kernelDelay) & outputMask);
        const int run = juce::jmin (count - i, hop - (at & (hop - 1)));

        // Job j holds the filtered frames j hop - hop/2 .. j hop + hop/2 - 1.
        const juce::int64 job = (m + kernelDelay) / hop;

        if (jobsOnCaller)
        {
            // A job skipped while the output was not wanted is computed when its frames
            // are first wanted.
            if (wet != nullptr && jobsCollected <= job)
            {
                computeOnCaller (job, outputRing.data() + (job & 1) * hop);
                jobsCollected = job + 1;
            }
        }
        else
        {
            // The workers' results are taken whatever the output, so their slots come free.
            while (jobsCollected <= job)
                collect (jobsCollected++);
        }

        if (wet != nullptr)
            toFrames (outputRing.data() + at, wet + i, run);

        if (dry != nullptr)
        {
            const int from = (int) (m & mask);
            const int first = juce::jmin (run, ringSize - from);
            toFrames (inputRing.data() + from, dry + i, first);
            toFrames (inputRing.data(), dry + i + first, run - first);
        }

        i += run;
    }

    // Entries no job needs any more give their responses back: on the caller, those
    // before the next job whose frames come out (skipped ones included); on the workers,
    // those before the next job handed over (a job handed over has its own copies).
    const juce::int64 nextOut = (framesFed - latency + kernelDelay) / hop;
    releaseEntriesBefore (jobStart (jobsOnCaller ? juce::jmax (jobsCollected, nextOut) : jobsHandedOver));
    publishOldestKeyInUse();

    // Lined up with a longer-delayed engine: silence goes in for an output not wanted.
    outputDelay.delay (wet, count);
    outputDryDelay.delay (dry, count);
}

void LinearPhaseEngine::setOutputDelay (int frames)
{
    outputDelay.setSize (juce::jmax (0, frames));
    outputDryDelay.setSize (juce::jmax (0, frames));
}

void LinearPhaseEngine::setPredecessorDelay (int frames)
{
    predecessorWet.setSize (juce::jmax (0, frames));
    predecessorDry.setSize (juce::jmax (0, frames));
}
