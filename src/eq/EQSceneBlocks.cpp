#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "params/ParameterWriteFollower.h"

#include <algorithm>
#include <cmath>
#include <utility>

//==============================================================================
namespace
{
/** Whether a saturation of the powered scene runs on the blocks. */
bool changesBlocks (Saturation& s) { return ! s.isMuted() && ! s.isIdle(); }
} // namespace

void EQScene::process (SSE2Buffer& pairs)
{
    const RealTimeLoadCheck::Block timing (loadCheck, pairs.size);
    renderingOffline.store (parameterwrites::isOfflineBlock(), std::memory_order_relaxed);

    // The plan the block took as it started, while a restore holds the settings (its
    // settings are this thread's already), else the newest.
    const auto* running = blockPlan != nullptr ? blockPlan : plan.take();

    if (running != nullptr)
        serialRun.store (running->serial);
    const auto* held = heldForThisBlock();
    const bool powered = isPowerOn();

    // A saturation switched in or out (the power, its mute, its settings) fades in or out
    // over a few milliseconds, as the bands do, rather than step.
    const int fadeFrames = running != nullptr && ! running->segments.empty() ? running->segments.front().fadeFrames : 256;

    const auto saturate = [&] (Saturation& unit, double& share, bool heldRuns, const Saturation::Shaping* heldShaping,
                               const MultiFXChainElement::Mix* heldMix)
    {
        const double target = powered && (held != nullptr ? heldRuns : changesBlocks (unit)) ? 1.0 : 0.0;

        if (target == 0.0 && share == 0.0)
            return;

        const bool fading = target != share || share != 1.0;

        if (fading)
        {
            fadeBuffer.setSize (pairs.size);
            std::copy (pairs.frames, pairs.frames + pairs.size, fadeBuffer.frames);
        }

        unit.holdShapingForBlock (heldShaping);
        unit.holdMixForBlock (heldMix);
        unit.processStereoPairs (pairs);
        unit.holdShapingForBlock (nullptr);
        unit.holdMixForBlock (nullptr);

        if (! fading)
            return;

        const double step = 1.0 / fadeFrames;

        for (int i = 0; i < pairs.size; ++i)
        {
            share = target > share ? juce::jmin (target, share + step) : juce::jmax (target, share - step);
            const auto g = frame::splat (share);
            pairs.frames[i] = frame::add (fadeBuffer.frames[i], frame::mul (g, frame::sub (pairs.frames[i], fadeBuffer.frames[i])));
        }
    };

    if (held != nullptr)
        saturate (*inputSaturation, inputShare, held->inputRuns, &held->input, &held->inputMix);
    else
        saturate (*inputSaturation, inputShare, false, nullptr, nullptr);

    // Every band of the plan, and the monitor band, runs this block at the rate the
    // block runs (taken here where it is new).
    const double rate = owner.getBlockRate();

    bool modelsBehind = false;

    if (running != nullptr)
        for (const auto& planned : running->bands)
            modelsBehind = planned.band->followBlockRate (rate) || modelsBehind;

    modelsBehind = monitorBand->followBlockRate (rate) || modelsBehind;

    // The bands' models (the designs the graph draws) follow on the message thread: the
    // blocks never write them.
    if (modelsBehind)
        ratesTaken.push (rate);

    if (running != nullptr)
        runPlan (*running, pairs, rate);

    if (held != nullptr)
        saturate (*outputSaturation, outputShare, held->outputRuns, &held->output, &held->outputMix);
    else
        saturate (*outputSaturation, outputShare, false, nullptr, nullptr);

    // The latency the dry signal waits for: the plan's, which this block ran, moved by any
    // stage whose new engine took over under it. Where that starts in this block, the
    // dry signal crosses over as the stage does, the host is told from here, and the
    // builder publishes the plan again with it.
    const int moved = running != nullptr ? latencyMovedSince (*running) : 0;
    const bool holdEnds = followLatencyHeld (running, pairs.size);
    blockLatency = running != nullptr ? running->latency + moved + latencyHeld.load() : 0;

    if (running != nullptr && rate > 0.0 && running->rate > 0.0 && running->rate != rate)
        blockLatency = (int) std::lround (blockLatency * rate / running->rate);

    blockLatencyFade = 0;

    if (moved != blockLatencyMoved)
    {
        blockLatencyMoved = moved;
        blockLatencyFade = fadeFrames;
        owner.latencyChangedInBlock();
    }
    else if (holdEnds)
    {
        // The output jumps to the shorter latency, as the dry signal does: no crossfade
        // between the two.
        blockLatencyFade = 1;
        owner.latencyChangedInBlock();
        builds.askAtNextPass(); // the dry line may go where no latency is left
    }

    if (moved != 0)
        builds.askAtNextPass();

    // Done with the plan: a band only the plan before named is out of the blocks' reach
    // from here, so a restore or an undo may reset and reuse it at once.
    plan.release();
    blockPlan = nullptr;

    monitorBand->processAsMonitor (pairs, fadeFrames);
}

bool EQScene::followLatencyHeld (const BandPlan* running, int numFrames) noexcept
{
    if (latencyHeld.load() == 0)
    {
        heldFramesLeft = -1;
        return false;
    }

    // Counted from the first block of the plan that cut the stages.
    if (heldFramesLeft < 0)
    {
        if (running == nullptr || ! running->startsHold)
            return false;

        heldFramesLeft = running->heldFrames;
        holdStarted.store (true);
    }

    // The output comes out at the plan's latency from within this block: the host hears
    // of it here.
    if (heldFramesLeft < numFrames)
    {
        heldFramesLeft = -1;
        latencyHeld.store (0);
        return true;
    }

    heldFramesLeft -= numFrames;
    return false;
}

void EQScene::runPlan (const BandPlan& p, SSE2Buffer& block, double rate)
{
    // After a host's reset or a new preparation the stages start again from silence.
    if (const auto cleared = clearCount.load (std::memory_order_relaxed); cleared != stagesClearedAt.load (std::memory_order_relaxed))
    {
        stagesClearedAt.store (cleared, std::memory_order_relaxed);

        for (const auto& segment : p.segments)
            if (segment.stage != nullptr)
                segment.stage->clearFromAudioThread();

        for (auto* stage : p.retiring)
            stage->clearFromAudioThread();

        for (const auto& planned : p.bands)
            planned.band->startAfreshInBlocks();

        // Nothing heard before comes out any more.
        if (latencyHeld.load() != 0)
            heldFramesLeft = 0;
    }

    // Stages no segment needs any more run on where they ran until they have come to
    // rest (their kernel the unity one, then back to passing undelayed); the builder then
    // takes them out.
    size_t nextRetiring = 0;

    const auto retiringPlace = [&p] (size_t i)
    {
        return i < p.retiringAt.size() ? p.retiringAt[i] : (int) p.bands.size();
    };

    const auto runRetiring = [&] (SpectralTransformer& stage)
    {
        stage.beginBlock (false, rate);
        stage.process (block.frames, nullptr, block.size, unityResponse);

        if (stage.isResting())
            builds.askAtNextPass();
    };

    for (const auto& segment : p.segments)
    {
        // A stage that runs through the whole block hears the segment's bands that are
        // linear (they give it their responses); otherwise they are heard in minimum
        // phase, and it filters with the unity kernel (a delay) or passes.
        ResponseSpec* response = nullptr;
        const auto* first = p.bands.data() + segment.begin;
        const int count = segment.end - segment.begin;

        if (segment.stage != nullptr)
        {
            segment.response->clear();

            if (segment.stage->beginBlock (segment.wanted, rate))
            {
                response = segment.response.get();
            }
            else if (segment.wanted)
            {
                // About to run: the kernel of its bands is asked for ahead.
                EQSceneBand::gatherStageResponse (first, count, *segment.response);
                segment.stage->designAhead (*segment.response);
                segment.response->clear();
            }
        }

        // The retiring stages that ran among these bands run there still.
        int from = segment.begin;

        for (; nextRetiring < p.retiring.size() && retiringPlace (nextRetiring) < segment.end; ++nextRetiring)
        {
            const int to = juce::jlimit (from, segment.end, retiringPlace (nextRetiring));
            EQSceneBand::processBands (p.bands.data() + from, to - from, block, response, segment.fadeFrames);
            from = to;
            runRetiring (*p.retiring[nextRetiring]);
        }

        EQSceneBand::processBands (p.bands.data() + from, segment.end - from, block, response, segment.fadeFrames);

        if (segment.stage != nullptr)
            segment.stage->process (block.frames, nullptr, block.size, *segment.response);
    }

    for (; nextRetiring < p.retiring.size(); ++nextRetiring)
        runRetiring (*p.retiring[nextRetiring]);
}

bool EQScene::isIdle()
{
    // The plan the blocks run, not the active array: a restore empties the array long
    // before it publishes the restored plan, and the old plan runs until then.
    const auto* held = heldForThisBlock();

    // Stages a plan cut go (and the latency held for them ends) in a block that runs it.
    if (latencyHeld.load() != 0 || cutUnheard())
        return false;

    if (held != nullptr ? ! blockPlan->bands.empty() || ! blockPlan->retiring.empty()
                        : numPlannedBands.load (std::memory_order_acquire) != 0)
        return false;

    if (! monitorBand->isMonitorAtRest())
        return false;

    if (held != nullptr)
        return ! held->power || ! (held->inputRuns || held->outputRuns);

    // The saturations' wiring is the modulation driver's answer, asked after this one.
    const auto shapes = [] (Saturation& s) { return ! s.isMuted() && ! s.isIdleButForWiring(); };
    return ! isPowerSwitchOn() || ! (shapes (*inputSaturation) || shapes (*outputSaturation));
}

//==============================================================================
namespace
{
/** The settings of the block this thread runs (see EQScene::BlockSettings). */
thread_local const EQScene::Settings* settingsOfBlock = nullptr;
} // namespace

EQScene::BlockSettings::BlockSettings (EQScene& s) noexcept : scene (s)
{
    // Taken here only while a restore holds the settings: other blocks take the plan
    // where they run it, and their idle pass takes nothing.
    if (! scene.settingsHeld.load (std::memory_order_seq_cst))
        return;

    const auto* taken = scene.plan.take();
    scene.blockPlan = taken;
    took = true;

    // A host write of one of them since the hold: the values as they stand.
    if (taken == nullptr || ! taken->held.has_value()
        || scene.settingStores.load (std::memory_order_acquire) != taken->held->storesAtHold)
        return;

    // A copy, the audio thread's own: the plan may be deleted once the block lets it go,
    // before the block ends.
    scene.blockHeld = *taken->held;
    outer = std::exchange (settingsOfBlock, &scene.blockHeld);
    scene.blocksHolding.fetch_add (1, std::memory_order_relaxed);
    scene.owner.holdMixForBlock (&scene.blockHeld.element);
    holds = true;
}

EQScene::BlockSettings::~BlockSettings()
{
    if (holds)
    {
        scene.owner.holdMixForBlock (nullptr);
        scene.blocksHolding.fetch_sub (1, std::memory_order_relaxed);
        settingsOfBlock = outer;
    }

    if (took)
    {
        scene.blockPlan = nullptr;
        scene.plan.release();
    }
}

const EQScene::Settings* EQScene::heldForThisBlock() const noexcept
{
    // The thread's own variable costs a call in a shared library: asked only while a
    // block holds settings at all.
    if (blocksHolding.load (std::memory_order_relaxed) == 0)
        return nullptr;

    const auto* held = settingsOfBlock;
    return held != nullptr && held->scene == this ? held : nullptr;
}

double EQScene::getRange()
{
    const auto* held = heldForThisBlock();
    return held != nullptr ? held->range : scale.getValue();
}

double EQScene::getScaleQ()
{
    const auto* held = heldForThisBlock();
    return held != nullptr ? held->scaleQ : scaleQ.getValue();
}

bool EQScene::isPowerOn()
{
    const auto* held = heldForThisBlock();
    return held != nullptr ? held->power : isPowerSwitchOn();
}

bool EQScene::isEqBypassed()
{
    const auto* held = heldForThisBlock();
    return held != nullptr ? held->curveBypassed : bypassEq.getValue() != 0.0;
}

double EQScene::getGainForBlock()
{
    const auto* held = heldForThisBlock();
    return held != nullptr ? held->gain : gain.getLinearGain();
}

EQScene::Settings EQScene::captureSettings()
{
    Settings s;
    s.scene = this;
    s.storesAtHold = settingStores.load (std::memory_order_acquire);
    s.power = isPowerSwitchOn();
    s.curveBypassed = bypassEq.getValue() != 0.0;

    for (int channel = 0; channel < 5; ++channel)
        s.proc[channel] = isChannelSwitchOn (SwitchSet::proc, channel);

    s.gain = gain.getLinearGain();
    s.range = scale.getValue();
    s.scaleQ = scaleQ.getValue();
    s.inputRuns = changesBlocks (*inputSaturation);
    s.outputRuns = changesBlocks (*outputSaturation);
    s.input = inputSaturation->getShaping();
    s.output = outputSaturation->getShaping();

    const auto mixOf = [] (MultiFXChainElement& e) { return MultiFXChainElement::Mix { e.getDry().getValue(), e.getWet().getValue() }; };
    s.element = mixOf (owner);
    s.inputMix = mixOf (*inputSaturation);
    s.outputMix = mixOf (*outputSaturation);
    return s;
}

EQScene::SettingsHold::SettingsHold (EQScene& s) : scene (s)
{
    if (scene.settingHolds.fetch_add (1) == 0)
        scene.holdSettings();
}

EQScene::SettingsHold::~SettingsHold()
{
    // Outside a bulk change nothing else publishes the plan that ends the hold.
    if (scene.settingHolds.fetch_sub (1) == 1 && ! scene.defersBandUpdates() && scene.settingsHeld.load())
        scene.publishPlan();
}

void EQScene::holdSettings()
{
    if (settingsHeld.load())
        return;

    {
        const juce::ScopedLock pl (planWriteLock);
        auto next = std::make_unique<BandPlan>();

        // The plan as it stands (its stages, and the latency they add), with the settings.
        if (const auto* newest = plan.getNewest())
        {
            next->bands = newest->bands;
            next->retiring = newest->retiring;
            next->retiringAt = newest->retiringAt;
            next->latency = newest->latency;
            next->startsHold = newest->startsHold;
            next->heldFrames = newest->heldFrames;

            next->counted = newest->counted;

            for (const auto& segment : newest->segments)
            {
                auto& copy = next->segments.emplace_back();
                copy.begin = segment.begin;
                copy.end = segment.end;
                copy.stage = segment.stage;
                copy.wanted = segment.wanted;
                copy.fadeFrames = segment.fadeFrames;
                copy.response = std::make_unique<ResponseSpec> (segment.response != nullptr ? segment.response->getCapacity() : 0);
            }
        }

        next->held = captureSettings();

        // Raised before the plan comes, so that every block that may take it takes it as
        // it starts.
        settingsHeld.store (true, std::memory_order_seq_cst);
        publishBandPlan (std::move (next));
    }

    // A block under way read the values as they stood as it started: the restore writes
    // none until it ended.
    owner.letBlockUnderWayEnd();
}
