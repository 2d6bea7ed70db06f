#include "dsp/SpectralTransformer.h"
#include "params/ParameterWriteFollower.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Its address marks the blocks' holds while they take an engine. */
const char busyMarkerByte = 0;

/** What each engine answers, added up under the lock of the engines list. */
template <typename Engines, typename Count>
auto sumOverEngines (std::mutex& lock, const Engines& engines, Count count)
{
    const std::lock_guard<std::mutex> guard (lock);
    decltype (count (*engines.front())) total = 0;

    for (auto& e : engines)
        total += count (*e);

    return total;
}
} // namespace

SpectralTransformer::SpectralTransformer (int defaultOrder, int largest)
    : largestOrder (juce::jlimit (minOrder, maxRunOrder, largest)),
      order ("order", minOrder, largestOrder, juce::jlimit (minOrder, largestOrder, defaultOrder))
{
    order.setClamping (false);
    order.setHostName ("DFT size eq");

    for (int i = minOrder; i <= maxOrder; ++i)
        order.addOption (new ParameterOption (juce::String (1 << i), (double) i));

    order.setRecalculator (this);
}

SpectralTransformer::~SpectralTransformer()
{
    order.setRecalculator (nullptr);

    // The owner deletes the stage only once no block can run it.
    const std::lock_guard<std::mutex> guard (engineLock);

    for (auto& e : engines)
        e->withdraw();

    engines.clear();

    if (ahead != nullptr)
        ahead->withdraw();
}

int SpectralTransformer::getOrder()
{
    return orderFor (order.getValue());
}

int SpectralTransformer::orderFor (double v)
{
    if (! std::isfinite (v))
        return juce::jlimit (minOrder, largestOrder, (int) order.getDefault());

    return (int) juce::jlimit ((double) minOrder, (double) largestOrder, v);
}

int SpectralTransformer::runOrderFor (int chosenOrder, double processingRate, int oversamplingStages) noexcept
{
    const int chosen = juce::jlimit (minOrder, maxOrder, chosenOrder);
    const int stages = juce::jmax (0, oversamplingStages);
    const int rateDoublings = processingRate > 0.0 ? (int) std::lround (std::log2 (processingRate / 44100.0)) : 0;
    return juce::jmin (maxRunOrder, chosen + juce::jmax (stages, rateDoublings));
}

//==============================================================================
LinearPhaseEngine* SpectralTransformer::busy() noexcept
{
    return reinterpret_cast<LinearPhaseEngine*> (const_cast<char*> (&busyMarkerByte));
}

bool SpectralTransformer::offersFor (const Setup& setup, Stream stream) const noexcept
{
    // A new stream owes nothing to an engine heard before it: one kept later than its own
    // latency to line up with such an engine gives way to one at its own latency.
    const bool afresh = stream == Stream::startsAgain;
    const auto* o = offered.load();
    return o != nullptr && o->setup == setup && ! (afresh && getLatency() > o->latency);
}

bool SpectralTransformer::needsEngineFor (const Setup& setup, Stream stream) const noexcept
{
    return ! offersFor (setup, stream) && (ahead == nullptr || ahead->setup != setup);
}

void SpectralTransformer::configure (const Setup& setup, Stream stream)
{
    if (offersFor (setup, stream))
        return;

    const bool afresh = stream == Stream::startsAgain;

    // Another rate makes the stream heard so far another signal: the new engine takes
    // over at once (the stage passes undelayed until it has heard enough). Unless the
    // stream goes on at the new rate (another oversampling): the engine the blocks hear
    // then runs on beside the new one.
    // The latency, in frames of the stream at the new rate, the blocks hear now and the
    // new engine lines up with (0: none).
    int lineUpWith = 0;

    if (auto* o = offered.load(); o != nullptr && (afresh || o->setup.sampleRate != setup.sampleRate))
    {
        if (stream == Stream::goesOnAtNewRate)
        {
            lineUpWith = bridgedFrom = expectBridgeTo (setup.sampleRate);
        }
        else
        {
            replaceAtOnce.store (true);
            bridgedLatency.store (0);
        }
    }
    else if (o != nullptr && LinearPhaseEngine::latencyFor (setup.order, setup.hostBlockSize) == o->latency)
    {
        // Another engine as late as the one offered (room for more bands): as late as
        // what the blocks hear, as that one is.
        lineUpWith = bridgedLatency.load() > 0 ? bridgedFrom : o->getDelayedLatency();
    }

    streamRate.store (setup.sampleRate);

    auto engine = std::exchange (ahead, nullptr);

    if (engine == nullptr || engine->setup != setup)
    {
        if (engine != nullptr)
            engine->withdraw();

        engine = std::make_shared<LinearPhaseEngine> (setup);
        engine->enlist();
    }

    // Lined up with what the blocks hear, so that the crossfade to it, when it takes over,
    // mixes the two outputs at the same time of the input: the shorter-delayed of the two
    // is delayed by the difference (the new engine's own output for good, the one heard
    // until the takeover), and the stage's latency is the longer one from here on.
    const int own = engine->latency;
    engine->setOutputDelay (lineUpWith > own ? lineUpWith - own : 0);
    engine->setPredecessorDelay (lineUpWith > 0 && own > lineUpWith ? own - lineUpWith : 0);

    if (bridgedLatency.load() > 0)
        bridgedLatency.store (juce::jmax (bridgedLatency.load(), engine->getDelayedLatency()));

    {
        const std::lock_guard<std::mutex> guard (engineLock);
        engines.push_back (engine);
    }

    offered.store (engine.get());
    freeUnused();
}

void SpectralTransformer::continueStreamAt (double rate)
{
    if (streamRate.load() == rate)
        return;

    expectBridgeTo (rate);
    streamRate.store (rate);
}

int SpectralTransformer::expectBridgeTo (double rate) noexcept
{
    // The engine the blocks hold (this thread frees none of them meanwhile) is heard on
    // at its own rate while it delays the stream; one they are taking is the offered one.
    const auto* heard = heldCurrent.load();

    if (heard == busy())
        heard = nullptr;

    const bool bridged = heard != nullptr && delaying.load() && heard->setup.sampleRate != rate;
    const int latency = bridged ? RateBridge::latencyInStream (heard->getDelayedLatency(), heard->setup.sampleRate, rate) : 0;
    bridgedLatency.store (latency);
    return latency;
}

int SpectralTransformer::longestLatencyHeardAt (double rate) const noexcept
{
    // Any engine the blocks hold or may take by then is run on through the bridge.
    int longest = 0;

    for (const auto* e : { heldCurrent.load(), heldSuccessor.load(), offered.load() })
        if (e != nullptr && e != busy())
            longest = juce::jmax (longest, RateBridge::latencyInStream (e->getDelayedLatency(), e->setup.sampleRate, rate));

    return longest;
}

void SpectralTransformer::buildAhead (const Setup& setup)
{
    if (auto* o = offered.load(); o != nullptr && o->setup == setup)
        return;

    if (ahead != nullptr && ahead->setup == setup)
        return;

    if (ahead != nullptr)
        ahead->withdraw();

    ahead = std::make_shared<LinearPhaseEngine> (setup);
    ahead->enlist();
}

void SpectralTransformer::release()
{
    offered.store (nullptr);
    freeUnused();
}

SpectralTransformer::Setup SpectralTransformer::getSetup() const
{
    if (auto* o = offered.load())
        return o->setup;

    return {};
}

int SpectralTransformer::getLatency() const noexcept
{
    const auto* o = offered.load();

    if (o == nullptr)
        return 0;

    if (const int bridged = bridgedLatency.load(); bridged > 0)
        return bridged;

    return o->getDelayedLatency();
}

void SpectralTransformer::freeUnused()
{
    // Read in the order opposite to the blocks' writes: heldSuccessor, which they mark
    // busy before they look at the offer and set last, then heldCurrent. A take of the
    // offer this read misses began after it, and so saw the newest offer; one it saw
    // ended (both holds published) or is under way (busy).
    const auto* second = heldSuccessor.load();

    if (auto* steps = interleaving.load())
        steps->firstHoldRead();

    const auto* first = heldCurrent.load();

    // The blocks are taking the offered engine: they may take any, nothing goes now.
    if (first == busy() || second == busy())
        return;

    const auto* o = offered.load();
    std::vector<std::shared_ptr<LinearPhaseEngine>> unused;

    {
        const std::lock_guard<std::mutex> guard (engineLock);

        for (auto it = engines.begin(); it != engines.end();)
        {
            if (it->get() != o && it->get() != first && it->get() != second)
            {
                unused.push_back (std::move (*it));
                it = engines.erase (it);
            }
            else
            {
                ++it;
            }
        }

    }

    // Withdrawn from the workers, then deleted here (a worker computing one of its jobs
    // holds it until its job is done).
    for (auto& e : unused)
        e->withdraw();
}

void SpectralTransformer::forgetBlocks()
{
    jassert (offered.load() == nullptr);
    current = successor = nullptr;
    swapping = hearing = false;
    run = runTarget = swap = 0.0;
    bridge.stop();
    bridgedLatency.store (0);
    replaceAtOnce.store (false);
    resting.store (true);
    delaying.store (false);
    framesDelayed.store (0);
    publishHolds();
    freeUnused();
}

size_t SpectralTransformer::getAllocatedBytes() const
{
    return sumOverEngines (engineLock, engines, [] (LinearPhaseEngine& e) { return e.getBytes(); });
}

//==============================================================================
void SpectralTransformer::publishHolds() noexcept
{
    // heldSuccessor last: freeUnused reads it first (see there).
    heldCurrent.store (current);
    heldSuccessor.store (successor);
}

void SpectralTransformer::adoptOffered() noexcept
{
    if (offered.load() == (successor != nullptr ? successor : current))
        return;

    // Marked busy before the look, so the model frees nothing between the look and the
    // claim.
    heldSuccessor.store (busy());
    auto* next = offered.load();

    if (auto* steps = interleaving.load())
        steps->offerTaken();

    // An engine for another rate than the block's frames waits for the first block at
    // its rate (the model offers it before the blocks take the new rate).
    if (next != nullptr && blockStreamRate > 0.0 && next->setup.sampleRate != blockStreamRate)
    {
        publishHolds();
        return;
    }

    if (next == nullptr)
    {
        // Released: nothing runs from here on.
        current = successor = nullptr;
        swapping = false;
        hearing = false;
        run = runTarget = 0.0;
    }
    else if (current == nullptr || run == 0.0 || replaceAtOnce.exchange (false))
    {
        run = runTarget = 0.0;
        hearing = false;
        // Nothing heard through the current one: the new one takes over at once.
        current = next;
        successor = nullptr;
        swapping = false;
    }
    else if (next != current)
    {
        // It runs beside the current one until it is warm (a later offer replaces it),
        // the current one's output delayed to line up with it where it asks for that.
        successor = next;
        swapping = false;
        swap = 0.0;
        primePredecessorDelay (*successor);
    }
    else
    {
        successor = nullptr;
        swapping = false;
    }

    publishHolds();
}

void SpectralTransformer::followStreamRate() noexcept
{
    const double rate = blockStreamRate > 0.0 ? blockStreamRate : streamRate.load();
    const double own = current->setup.sampleRate;

    if (rate <= 0.0 || rate == own)
    {
        if (bridge.isActive())
        {
            bridge.stop();
            bridgedLatency.store (0);
        }

        return;
    }

    // The frames come at another rate from this block on: what the engine heard goes on
    // sounding through the bridge, a latency of its own late, until its successor at the
    // stream's rate takes over.
    if (! bridge.bridges (own, rate))
    {
        bridge.start (own, rate);
        const int lineUp = successor != nullptr ? successor->getPredecessorWetDelay().size : 0;
        bridgedLatency.store (swapping ? 0 : RateBridge::latencyInStream (current->getDelayedLatency(), own, rate) + lineUp);
    }
}

bool SpectralTransformer::beginBlock (bool wanted, double blockRate) noexcept
{
    blockStreamRate = blockRate;
    adoptOffered();

    if (current == nullptr)
    {
        if (bridge.isActive())
        {
            bridge.stop();
            bridgedLatency.store (0);
        }

        resting.store (true);
        delaying.store (false);
        framesDelayed.store (0);
        return false;
    }

    followStreamRate();

    // Offline from the block's first look on: a stage that starts to hear its bands in an
    // offline block designs the kernel it lacks there, as every job of the block does.
    const bool offline = parameterwrites::isOfflineBlock();
    current->setRendersOffline (offline);

    if (successor != nullptr)
        successor->setRendersOffline (offline);

    if (successor != nullptr && ! swapping && successor->isWarm())
    {
        // The crossfade to the successor starts: its latency is the one heard from here.
        swapping = true;
        swap = 0.0;
        bridgedLatency.store (0);
    }

    if (wanted)
    {
        if (startDelayed)
            run = 1.0;

        if (current->isWarm() || startDelayed)
            runTarget = 1.0;
    }
    else if (runTarget > 0.0 && current->isSettledAtUnity() && (successor == nullptr || successor->isSettledAtUnity()))
    {
        runTarget = 0.0;
    }

    startDelayed = false;
    resting.store (run == 0.0 && runTarget == 0.0 && ! wanted);
    delaying.store (run > 0.0 || runTarget > 0.0);

    if (! delaying.load())
        framesDelayed.store (0);

    // The bands are heard through the stage from the block where it delays fully and
    // the kernel of their response asked for ahead is there (in real time), so that no
    // band is heard flat while the designers are late: until then they keep their
    // minimum-phase filters. An engine run on at its own rate keeps what it had.
    if (run != 1.0 || runTarget != 1.0)
        hearing = false;
    else if (! hearing)
        hearing = bridge.isActive() || current->startFromAhead();

    return hearing;
}

void SpectralTransformer::process (StereoFrame* io, StereoFrame* dry, int numFrames, const ResponseSpec& response) noexcept
{
    if (current == nullptr)
    {
        if (dry != nullptr && numFrames > 0)
            std::copy (io, io + numFrames, dry);

        outputKept = 0;
        return;
    }

    // The block's response, heard from its first frame on where its kernel is there by
    // its job: the "fft" workers design it well within the time a change has. In real
    // time the blocks design nothing, and a change whose kernel is late is heard from the
    // first job that finds it (the kernel before it going on); offline a job designs the
    // kernel it lacks, so a render never depends on the designers' pace. Not by an
    // engine run on at its own rate: the bands' responses are designed at the stream's,
    // so it keeps what it had until the new engine takes over.
    const bool offline = parameterwrites::isOfflineBlock();
    current->setRendersOffline (offline);

    if (! bridge.isActive())
        current->changeResponse (response, current->getFramesFed());

    if (successor != nullptr)
    {
        successor->setRendersOffline (offline);
        successor->changeResponse (response, successor->getFramesFed());
    }

    const double runStep = 1.0 / current->crossfadeFrames;

    for (int done = 0; done < numFrames;)
    {
        StereoFrame* frames = io + done;

        if (successor == nullptr && ! bridge.isActive() && run == 1.0 && runTarget == 1.0)
        {
            // Running fully on one engine: its output is the block's, filtered in place
            // up to the hop's end, with no copy between.
            const int count = juce::jmin (numFrames - done, current->hop - (int) (current->getFramesFed() % current->hop));
            current->process (frames, frames, dry != nullptr ? dry + done : nullptr, count);
            done += count;
            continue;
        }

        // Pieces that stay within a hop of every engine fed (the bridge keeps to the
        // running engine's hops itself).
        int count = juce::jmin (chunk, numFrames - done);

        if (bridge.isActive())
            count = juce::jmin (count, bridge.getLargestCall());
        else
            count = juce::jmin (count, current->hop - (int) (current->getFramesFed() % current->hop));

        if (successor != nullptr)
            count = juce::jmin (count, successor->hop - (int) (successor->getFramesFed() % successor->hop));

        std::copy (frames, frames + count, input);

        const bool heard = run > 0.0 || runTarget > 0.0;
        const bool delayedDry = dry != nullptr && heard;
        runCurrent (input, heard ? wetA : nullptr, delayedDry ? dryA : nullptr, count);

        if (successor != nullptr)
        {
            successor->getPredecessorWetDelay().delay (heard ? wetA : nullptr, count);
            successor->getPredecessorDryDelay().delay (delayedDry ? dryA : nullptr, count);
        }

        if (successor != nullptr)
            successor->process (input, heard ? wetB : nullptr, delayedDry ? dryB : nullptr, count);

        if (! heard)
        {
            // Passing undelayed: the engines only hear the input.
            if (dry != nullptr)
                std::copy (input, input + count, dry + done);

            done += count;
            continue;
        }

        const double swapStep = successor != nullptr ? 1.0 / successor->crossfadeFrames : 0.0;

        for (int i = 0; i < count; ++i)
        {
            StereoFrame wet = wetA[i];
            StereoFrame delayed = delayedDry ? dryA[i] : frame::zero();

            if (swapping)
            {
                swap = juce::jmin (1.0, swap + swapStep);
                const auto s = frame::splat (swap);
                wet = frame::add (wet, frame::mul (s, frame::sub (wetB[i], wet)));

                if (delayedDry)
                    delayed = frame::add (delayed, frame::mul (s, frame::sub (dryB[i], delayed)));
            }

            run = runTarget > run ? juce::jmin (runTarget, run + runStep) : juce::jmax (runTarget, run - runStep);

            if (run == 1.0)
            {
                frames[i] = wet;

                if (delayedDry)
                    dry[done + i] = delayed;
            }
            else
            {
                const auto r = frame::splat (run);
                frames[i] = frame::add (input[i], frame::mul (r, frame::sub (wet, input[i])));

                if (delayedDry)
                    dry[done + i] = frame::add (input[i], frame::mul (r, frame::sub (delayed, input[i])));
            }
        }

        if (swapping && swap >= 1.0)
        {
            current = successor;
            successor = nullptr;
            swapping = false;
            bridge.stop();
            publishHolds();
        }

        done += count;
    }

    delaying.store (run > 0.0 || runTarget > 0.0);

    if (delaying.load())
        framesDelayed.store (framesDelayed.load() + numFrames);

    keepOutput (io, numFrames);
}

void SpectralTransformer::keepOutput (const StereoFrame* frames, int count) noexcept
{
    const double rate = blockStreamRate > 0.0 ? blockStreamRate : streamRate.load();

    if (rate != outputRate)
    {
        outputRate = rate;
        outputKept = 0;
    }

    for (int i = juce::jmax (0, count - outputFrames); i < count; ++i)
    {
        output[outputPosition] = frames[i];
        outputPosition = (outputPosition + 1) % outputFrames;
    }

    outputKept = juce::jmin (outputFrames, outputKept + count);
}

void SpectralTransformer::primePredecessorDelay (LinearPhaseEngine& next) noexcept
{
    // The stage's last output frames, each at the latest frame kept at or before its time
    // at the successor's rate, as the newest the ring holds: what the engine heard puts out
    // before the change is heard again where the ring gives it back, rather than silence.
    auto& ring = next.getPredecessorWetDelay();

    if (ring.size == 0 || outputKept == 0 || outputRate <= 0.0)
        return;

    const double kept = outputRate / next.setup.sampleRate;

    for (int j = 1; j <= ring.size; ++j)
    {
        const int back = juce::jmax (1, (int) std::ceil (j * kept - 1.0e-9));

        if (back > outputKept)
            break;

        ring.frames[(ring.position - j + ring.size) % ring.size] = output[(outputPosition - back + outputFrames) % outputFrames];
    }
}

void SpectralTransformer::designAhead (const ResponseSpec& response) noexcept
{
    // Not for an engine run on at its own rate (see process).
    if (current != nullptr && ! bridge.isActive())
        current->designAhead (response);

    if (successor != nullptr)
        successor->designAhead (response);
}

void SpectralTransformer::runCurrent (const StereoFrame* in, StereoFrame* wet, StereoFrame* dry, int count) noexcept
{
    if (bridge.isActive())
        bridge.process (*current, in, wet, dry, count);
    else
        current->process (in, wet, dry, count);
}

void SpectralTransformer::clearFromAudioThread() noexcept
{
    if (current != nullptr)
        current->clear();

    if (successor != nullptr)
        successor->clear();

    // The bands are heard through the stage again once it takes up their response anew,
    // and what the stage put out before is not heard again across a change of rate.
    startDelayed = true;
    hearing = false;
    outputKept = 0;
}

//==============================================================================
int SpectralTransformer::designRequestedKernels()
{
    // Designed outside the lock, which the model's thread takes to offer an engine; the
    // engines are held meanwhile.
    std::vector<std::shared_ptr<LinearPhaseEngine>> asking;

    {
        const std::lock_guard<std::mutex> guard (engineLock);

        for (auto& e : engines)
            if (e->hasRequestedDesigns())
                asking.push_back (e);
    }

    int designed = 0;

    for (auto& e : asking)
        designed += e->designRequested();

    return designed;
}

bool SpectralTransformer::hasRequestedDesigns() const
{
    const std::lock_guard<std::mutex> guard (engineLock);
    return std::any_of (engines.begin(), engines.end(), [] (const auto& e) { return e->hasRequestedDesigns(); });
}

bool SpectralTransformer::hasDesignsDue() const
{
    const std::lock_guard<std::mutex> guard (engineLock);
    return std::any_of (engines.begin(), engines.end(), [] (const auto& e) { return e->hasDesignsDue(); });
}

int SpectralTransformer::letGoUnreachableKernels()
{
    return sumOverEngines (engineLock, engines, [] (LinearPhaseEngine& e) { return e.letGoUnreachableKernels(); });
}

bool SpectralTransformer::hasUnreachableKernels() const noexcept
{
    return (current != nullptr && current->hasUnreachableKernels())
        || (successor != nullptr && successor->hasUnreachableKernels());
}

int SpectralTransformer::getKernelsHeld() const
{
    return sumOverEngines (engineLock, engines, [] (LinearPhaseEngine& e) { return e.getKernelsHeld(); });
}

int SpectralTransformer::getEnginesKept() const
{
    const std::lock_guard<std::mutex> guard (engineLock);
    return (int) engines.size();
}

juce::int64 SpectralTransformer::getJobsComputedByCaller() const
{
    return sumOverEngines (engineLock, engines, [] (LinearPhaseEngine& e) { return e.getJobsComputedByCaller(); });
}
