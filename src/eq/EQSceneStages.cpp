#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "params/ParameterWriteFollower.h"

#include <algorithm>
#include <cmath>
#include <vector>

//==============================================================================
int EQScene::getTotalLatency()
{
    // The newest plan's, moved by the stages whose new engine took over since, and what
    // the blocks still hear of stages a plan cut.
    const auto newest = plan.read();
    return newest ? newest->latency + latencyMovedSince (*newest) + latencyHeld.load() : 0;
}

int EQScene::latencyMovedSince (const BandPlan& p) noexcept
{
    int moved = 0;

    for (const auto& c : p.counted)
        moved += latencyCountedNow (c) - c.frames;

    return moved;
}

int EQScene::latencyCountedNow (const BandPlan::CountedLatency& c) noexcept
{
    if (! c.asHeard)
        return c.stage->getLatency();

    int after = c.after;

    for (const auto* later : c.joiningAfter)
        if (later->runsDelayed() && later->getFramesDelayed() >= c.stage->getFramesDelayed())
            after += later->getLatency();

    return c.stage->getLatencyHeardAfter (after);
}

int EQScene::getTotalLatencyOncePrepared()
{
    // The stages of the newest plan, and the dynamic bands' own, at the rate as it now
    // stands.
    const juce::ScopedLock sl (bands.getLock());
    const auto setup = stageSetup();
    const int each = SpectralTransformer::latencyFor (setup.order, setup.hostBlockSize);
    int total = 0;

    for (auto* stage : stagesPlanned)
        total += stage->isConfigured() ? each : 0;

    for (auto* band : activeBands)
        if (band->needsOwnStage())
            total += each;

    return total;
}

SpectralTransformer::Setup EQScene::stageSetup()
{
    SpectralTransformer::Setup setup;
    setup.order = getBandTransformerOrder();
    setup.hostBlockSize = getBandHostBlockSize();
    setup.sampleRate = owner.getProcessingRate() > 0.0 ? owner.getProcessingRate() : 44100.0;

    // Room for every band the list holds, with room to grow, so that adding bands seldom
    // needs a new engine.
    setup.bandCapacity = (int) juce::nextPowerOfTwo (juce::jmax (16, 2 * bands.size()));
    return setup;
}

SpectralTransformer& EQScene::stageFromEnd (int fromEnd)
{
    while ((int) stages.size() <= fromEnd)
        stages.push_back (std::make_unique<SpectralTransformer> (13, SpectralTransformer::maxRunOrder));

    return *stages[(size_t) fromEnd];
}

void EQScene::updateTransformerOrder()
{
    // Inside a bulk change every band settles with the new order at its end.
    if (defersBandUpdates())
        return;

    for (auto* band : getBands())
    {
        band->configureOwnStage();
        band->sendChangeMessage(); // the size changes what a linear-phase band applies
    }

    publishPlan();
    notifyLatencyChanged();
    curveBroadcaster.sendChangeMessage();
}

void EQScene::linearPhaseCapabilityChanged()
{
    // Under the host connections' lock, on whichever thread binds a slot: the plan and
    // the bands' own stages follow from the message loop.
    capabilityToFollow.store (true);
    triggerAsyncUpdate();
}

std::vector<SpectralTransformer*> EQScene::gatherStages()
{
    std::vector<SpectralTransformer*> gathered;
    const juce::ScopedLock sl (bands.getLock());

    for (auto& stage : stages)
        gathered.push_back (stage.get());

    for (auto* band : activeBands)
        if (auto* stage = band->findOwnStage())
            gathered.push_back (stage);

    return gathered;
}

bool EQScene::hasKernelDesignsDue()
{
    const auto all = gatherStages();
    return std::any_of (all.begin(), all.end(), [] (auto* stage) { return stage->hasDesignsDue(); });
}

void EQScene::maintainStages()
{
    // The kernels, and the room of those no block will read again, are the "fft"
    // workers' (FFTWorkerPool). A stage released while a block still ran the plan before
    // forgets its blocks.
    {
        const juce::ScopedLock sl (bands.getLock());
        const juce::ScopedLock pl (planWriteLock);
        forgetStagesOutOfReach();
    }

    // A retiring stage that has come to rest leaves the plan, and the latency it added
    // goes with it. Under the follow-up lock, as a model change of its own; the report is
    // made from the message loop.
    const juce::ScopedLock fl (parameterwrites::getFollowUpLock());

    if (defersBandUpdates())
        return;

    const bool rested = [this]
    {
        const juce::ScopedLock sl (bands.getLock());
        bool any = false;

        for (auto* band : activeBands)
            any = band->releaseRestingStage() || any;

        // The newest plan under the plan's own lock: a settings hold (a restore, an undo)
        // publishes one on its thread without the band list's lock, and deletes the plan
        // it replaces.
        const juce::ScopedLock pl (planWriteLock);
        const auto* newest = plan.getNewest();

        // A stage whose new engine took over under the plan moved its latency: published
        // again with the latency it has now.
        // So does a band a restore took away once it has faded out.
        return any || (newest != nullptr && (latencyMovedSince (*newest) != 0
                                             || std::any_of (newest->retiring.begin(), newest->retiring.end(),
                                                             [] (SpectralTransformer* t) { return t->isResting(); })
                                             || (newest->bandsLeaving
                                                 && std::any_of (newest->bands.begin(), newest->bands.end(),
                                                                 [] (const PlannedBand& p) { return p.leaving && p.band->hasLeftBlocks(); }))));
    }();

    if (rested)
    {
        deferLatencyReports (true);
        publishPlan();
        deferLatencyReports (false);
    }

    releaseDryDelayOnceUndelayed();
}

void EQScene::releaseDryDelayOnceUndelayed()
{
    // The dry line serves a latency: it goes once no block can run a plan that delays (a
    // plan that delays again has its line reserved before it is published).
    if (owner.getDryDelayBytes() == 0)
        return;

    const juce::ScopedLock sl (bands.getLock());
    const juce::ScopedLock pl (planWriteLock);

    if (newestLatency.load() != 0 || latencyHeld.load() != 0 || getTotalLatencyOncePrepared() != 0)
        return;

    if (plan.mayBeRead ([] (const BandPlan& p) { return p.latency > 0; }))
        builds.askIn (100); // a block may still run one: looked at again
    else
        owner.releaseDryDelay();
}

std::vector<SpectralTransformer*> EQScene::getPlannedStages()
{
    const juce::ScopedLock sl (bands.getLock());
    return stagesPlanned;
}

bool EQScene::hasLinearPhaseStage()
{
    const juce::ScopedLock sl (bands.getLock());
    return ! stagesPlanned.empty();
}

bool EQScene::hasMinimumPhaseBand()
{
    for (auto* band : bands.getActiveMembers())
        if (! band->isLinearPhase())
            return true;

    return false;
}

void EQScene::forgetStagesOutOfReach()
{
    releaseStagesCut();

    for (auto& stage : stages)
    {
        if (stage->isConfigured())
            continue;

        auto* s = stage.get();
        const bool named = plan.mayBeRead ([s] (const BandPlan& p)
        {
            return std::find (p.retiring.begin(), p.retiring.end(), s) != p.retiring.end()
                || std::any_of (p.segments.begin(), p.segments.end(), [s] (const PlannedSegment& g) { return g.stage == s; });
        });

        if (! named)
            s->forgetBlocks();
    }
}

int EQScene::getBandTransformerOrder()
{
    return SpectralTransformer::runOrderFor (owner.getTransformer().getOrder(), owner.getProcessingRate(),
                                             owner.getActiveOverSampler().getStageCount());
}

int EQScene::getBandHostBlockSize()
{
    return owner.getHostBlockSize() * juce::jmax (1, owner.getActiveOverSampler().getRatio());
}
