#include "eq/EQSceneBand.h"

#include <memory>
#include <utility>

//==============================================================================
void EQSceneBand::updateDelays()
{
    // The host side chain's delay follows the transformer's latency: made outside the
    // lock, exchanged under it, and resized (so cleared) only when the latency changes.
    // Only the process lock: the scene's follow-up of band writes calls this without the
    // element lock, which it must not wait for.
    const int latency = getLatency();
    std::shared_ptr<DelaySS2E> fresh;

    {
        const juce::ScopedLock sl (getProcessLock());
        auto ahead = std::exchange (detectorDelayAhead, nullptr);

        if (detectorDelay->size == latency)
            return;

        if (ahead != nullptr && ahead->capacity >= latency)
            fresh = std::move (ahead);
    }

    if (fresh == nullptr)
        fresh = std::make_shared<DelaySS2E>();

    fresh->setSize (latency);

    {
        // A plan that names the old ring keeps it alive for the blocks that still run it.
        const juce::ScopedLock sl (getProcessLock());
        detectorDelay.swap (fresh);
    }

    publishToScene();
}

bool EQSceneBand::needsOwnStage()
{
    return ! detectorFlag && isDynamic() && (isLinearPhase() || linearPhase.hasHostConnections());
}

void EQSceneBand::configureOwnStage()
{
    auto* s = scene.get();

    if (s == nullptr || ! needsOwnStage() || ! (sampleRate.load() > 0.0))
    {
        // A stage that runs comes to rest first (its response back to unity, then its
        // output back to undelayed): the scene lets it go then (releaseRestingStage).
        stageWanted = false;

        if (ownStage != nullptr && (s == nullptr || ownStage->isResting()))
            ownStage->release();

        return;
    }

    SpectralTransformer::Setup setup;
    setup.order = s->getBandTransformerOrder();
    setup.hostBlockSize = s->getBandHostBlockSize();
    setup.sampleRate = sampleRate.load();
    setup.bandCapacity = 1;

    // A new engine a host's restore needs is built by the thread that prepares it: the
    // blocks go on with the stage as it is until then.
    if (s->leavesEnginesToPreparation() && (ownStage == nullptr || ownStage->needsEngineFor (setup, s->stageStream())))
    {
        s->ownStageLeftToPreparation();
        return;
    }

    // A stage that joins (none ran for the band) counts the host's resets from those the
    // blocks followed so far, as a band a restore brings in does (startAtItsValues): one
    // they followed before is none of its own, and it joins the stream going on,
    // undelayed until warm, rather than start delayed from silence. A static band made
    // dynamic ran in its segment, which never looked at the count.
    auto& stage = makeOwnStage();

    if (! stage.isConfigured())
        seenClearCount.store (s->getClearCountFollowed(), std::memory_order_relaxed);

    stage.configure (setup, s->stageStream());
    stageWanted = true;
    updateDelays();
}

bool EQSceneBand::ownStageJoinsStream()
{
    auto* s = scene.get();
    const auto* stage = findOwnStage();

    return s != nullptr && stage != nullptr && stage->isConfigured() && stage->getLatencyHeard() == 0
        && s->stageStream() == SpectralTransformer::Stream::goesOn
        && seenClearCount.load (std::memory_order_relaxed) == s->getClearCount();
}

SpectralTransformer& EQSceneBand::makeOwnStage()
{
    // Published once whole: the blocks meet either no stage or this one, never another.
    if (ownStage == nullptr)
    {
        ownStage = std::make_unique<SpectralTransformer> (13, SpectralTransformer::maxRunOrder);
        ownStageBuilt.store (ownStage.get(), std::memory_order_release);
    }

    return *ownStage;
}

bool EQSceneBand::releaseRestingStage()
{
    if (stageWanted.load() || ownStage == nullptr || ! ownStage->isConfigured() || ! ownStage->isResting())
        return false;

    ownStage->release();
    return true;
}

void EQSceneBand::reserveBuffers (int frames)
{
    // A room already given (perhaps by storage grown ahead that a block swaps in) is
    // never given in place again: the blocks may be using these buffers.
    if (frames <= framesReserved)
        return;

    workBuffer.reserve (frames);

    if (dynamicPathReserved.load())
        for (auto* b : { &detectorBuffer, &fadeBuffer, &minimumPhaseBuffer })
            b->reserve (frames);

    framesReserved = frames;
}

void EQSceneBand::reserveDynamicPath()
{
    if (dynamicPathReserved.load())
        return;

    // No block touches these buffers before the flag is set, so they are given their room
    // in place; under the process lock, as the room the work buffer has may be grown
    // ahead meanwhile (growBuffersAhead).
    const juce::ScopedLock sl (getProcessLock());

    for (auto* b : { &detectorBuffer, &fadeBuffer, &minimumPhaseBuffer })
        b->reserve (framesReserved);

    dynamicPathReserved.store (true, std::memory_order_release);
}

void EQSceneBand::growBuffersAhead (BufferGrowth& growth, double rate)
{
    // The blocks exchange a band's storage with the blocks they run it on, so nothing
    // but the block that swaps the growth in may look at what each buffer holds: where
    // the room they were given falls short, each gets new storage.
    const int frames = preparedFrames();

    for (auto* band : { this, detectorBand.get() })
        if (band != nullptr && frames > band->framesReserved)
        {
            growth.replace (band->workBuffer, frames);

            if (band->dynamicPathReserved.load())
                for (auto* b : { &band->detectorBuffer, &band->fadeBuffer, &band->minimumPhaseBuffer })
                    growth.replace (*b, frames);

            band->framesReserved = frames;
        }

    // A linear-phase band's side-chain delay for the latency its transform takes at the
    // new rate (which the scene answers already), with room for that of the engine the
    // blocks hear now should it run on at its old rate until the new one has heard
    // enough: the plan at the new rate then names it rather than allocate it.
    if (needsOwnStage())
    {
        const int latency = getOwnStageLatencyAtSceneRate();
        const auto* stage = findOwnStage();
        const int room = juce::jmax (latency, stage != nullptr ? stage->longestLatencyHeardAt (rate) : 0);

        {
            const juce::ScopedLock sl (getProcessLock());

            if ((detectorDelay->size == latency && room == latency)
                || (detectorDelayAhead != nullptr && detectorDelayAhead->capacity >= room))
                return;
        }

        // Every frame of the room written once here, so the change of rate writes no page
        // of new memory under the blocks.
        auto ahead = std::make_shared<DelaySS2E>();
        ahead->setSize (room);
        ahead->setSize (latency);
        const juce::ScopedLock sl (getProcessLock());
        detectorDelayAhead = std::move (ahead);
    }
}
