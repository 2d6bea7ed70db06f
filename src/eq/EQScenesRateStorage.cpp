#include "eq/EQScenes.h"
#include "eq/EQScene.h"
#include "plugin/AudioProcessorLight.h"

#include <chrono>
#include <thread>

//==============================================================================
namespace
{
/** The block size the scene and its bands are prepared for at a processing rate. */
constexpr int sceneBlockSize = 128;

std::function<void (EQScenes&)>& rateChangeHook()
{
    static std::function<void (EQScenes&)> hook;
    return hook;
}
} // namespace

void EQScenes::setRateChangeHookForTesting (std::function<void (EQScenes&)> hook)
{
    rateChangeHook() = std::move (hook);
}

//==============================================================================
void EQScenes::adoptNewestRate() noexcept
{
    // After a host's reset nothing the element put out before is heard again: a latency
    // grown from here on crosses over from silence, and filters that take over start
    // from silence.
    if (const auto cleared = scene->getClearCount(); cleared != recordClearedAt)
    {
        recordClearedAt = cleared;
        outputRecord.forget();
        forgetRenderersHeldFrames();
    }

    auto* next = rateStorage.take();

    if (next == rateAdopted)
        return;

    rateAdopted = next;

    if (next == nullptr)
        return;

    // The storage for the rate first (pointer swaps), then the filters for its factor:
    // this block converts, runs the scene and mixes at the new rate, with everything
    // made for it.
    for (const auto& growth : next->growths)
        growth->apply();

    blockRate = next->rate;
    admitRendererFactor (next->factor);

    // Heard later from this block on: the frames the host hears again cross over from
    // what the element put out to what it puts out now.
    // (Against the latency the host was told last: the bands may have moved it since the
    // rate before was taken.)
    const int told = latencyHeard.load (std::memory_order_relaxed);

    if (adoptedHostLatency >= 0 && next->hostLatency > told)
        outputRecord.crossFromRecorded (next->hostLatency - told);

    adoptedHostLatency = next->hostLatency;
    tellLatencyOf (*next);
}

void EQScenes::tellLatencyOf (const RateStorage& adopted) noexcept
{
    // The host is told the new latency from here, the block where it is first heard (and
    // any other change of it asked for meanwhile; one that did not move is told nothing).
    latencyHeard.store (adopted.hostLatency, std::memory_order_relaxed);
    rateHeard.store (adopted.generation, std::memory_order_release);
    latencyChangedInBlock();
}

void EQScenes::applyGrowthNow (BufferGrowth& growth)
{
    // The host's preparation: no block runs beside it. What blocks did not take of earlier
    // rates goes first (the rooms counted since were counted as given by it).
    if (const auto* newest = rateStorage.getNewest())
        for (const auto& earlier : newest->growths)
            earlier->apply();

    growth.apply();
}

void EQScenes::publishRateStorage (double rate, int factor, std::shared_ptr<BufferGrowth> growth)
{
    auto next = std::make_unique<RateStorage>();
    next->rate = rate;
    next->factor = factor;
    next->hostLatency = latencyAsItStands();
    next->generation = ratesPublished.load() + 1;

    // A growth a block has not applied yet (the blocks took no rate storage since it was
    // published) goes on with this one, before it: the rooms this one leaves out were
    // counted as given by it.
    if (const auto* newest = rateStorage.getNewest())
        for (const auto& earlier : newest->growths)
            if (! earlier->isApplied())
                next->growths.push_back (earlier);

    if (growth != nullptr && ! growth->isApplied())
        next->growths.push_back (std::move (growth));

    // Within the host's preparation the blocks start with it: the host is told its
    // latency at once.
    if (hostPrepares)
    {
        latencyHeard.store (next->hostLatency);
        rateHeard.store (next->generation);
    }

    ratesPublished.store (next->generation, std::memory_order_release);
    rateStorage.publish (std::move (next));
}

void EQScenes::publishLatencyOfRate (double rate, int factor)
{
    if (const auto* newest = rateStorage.getNewest(); newest != nullptr && newest->hostLatency != latencyAsItStands())
        publishRateStorage (rate, factor, nullptr);
}

//==============================================================================
void EQScenes::processingRateChanged (double rate)
{
    meter.setDecay (rate);
    processingRate = rate;

    const LockedChange change (*this);
    const int factor = getActiveOverSampler().getRatio();
    const PreparedFor wanted { rate, getPreparedBlockSize(), factor };

    // Other filters for the factor prepared for (another filter type): the scene, the
    // buffers and the modulation sources stay as they are, and the renderers hand their
    // new filters over themselves.
    if (wanted == preparedFor && rateStorage.getNewest() != nullptr)
    {
        rebuildRenderersIfChanged();
        admitRendererFactor (factor);
        publishLatencyOfRate (rate, factor);
        return;
    }

    // Everything the blocks need at the new rate is made here, while they run on at the
    // one they have: the storage of the buffers that grow (swapped in by the block that
    // takes the new rate), the block queue and the pair buffers of the stereo pairs
    // (handed over by swaps the blocks take themselves), the dry line for the latency
    // the bands will have, and the renderers' filters for the new factor, which the
    // blocks take only once they run the new rate.
    auto growth = std::make_shared<BufferGrowth>();
    scene->growBuffersAhead (*growth, sceneBlockSize);
    growBuffersAhead (*growth);

    // Within the host's preparation no block comes (the host's contract): the storage is
    // swapped in here, before the scene is prepared in it.
    if (hostPrepares)
        applyGrowthNow (*growth);

    const int maxFrames = juce::jmax (sceneBlockSize, getPreparedBlockSize()) * juce::jmax (1, factor);
    blockQueue.prepare (maxFrames);
    reserveDryDelay (scene->getTotalLatencyOncePrepared());
    rebuildRenderersIfChanged();

    // The scene's model at the new rate: the linear-phase stages are offered their
    // engines for it (the blocks take them once they run it; until then the engines
    // they hear go on), and the plan is published again. The bands' and saturations'
    // rate values are the blocks' own: each takes the block's rate as it runs. Outside
    // the host's preparation the streams go on through the change.
    scene->prepareScene (rate, sceneBlockSize, ! hostPrepares);

    // The pair buffers and the dry delay for the new factor and latency (swaps the
    // blocks take), and the rest of what the blocks read at the new rate (the
    // modulation sources, prepared for every factor the oversamplers reach).
    reservePairBuffers();
    reserveDryDelay (getLatency());
    notifyProcessingRateChanging();

    if (auto& hook = rateChangeHook())
        hook (*this);

    // Handed over whole: the first block that takes it runs the new factor with all of
    // it, and every block before ran the old one with what was made for that.
    publishRateStorage (rate, factor, std::move (growth));
    preparedFor = wanted;
}

//==============================================================================
void EQScenes::letBlockUnderWayEnd() const
{
    if (AudioProcessorLight::currentThreadRunsBlocks())
        return;

    const auto period = getBlockPeriod();

    if (period.count() <= 0)
        return;

    const auto edge = blockEdges.load (std::memory_order_acquire);
    const auto until = std::chrono::steady_clock::now() + period;

    while ((edge & 1u) != 0 && blockEdges.load (std::memory_order_acquire) == edge && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::microseconds (50));
}
