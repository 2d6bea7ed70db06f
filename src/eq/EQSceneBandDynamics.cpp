#include "eq/EQSceneBand.h"
#include "eq/BandModulation.h"

#include <cmath>
#include <cstring>

namespace
{
void exchangeStorage (SSE2Buffer& a, SSE2Buffer& b) noexcept
{
    std::swap (a.size, b.size);
    std::swap (a.capacity, b.capacity);
    std::swap (a.frames, b.frames);
}

void copyInto (SSE2Buffer& to, const StereoFrame* from, int n) noexcept
{
    std::memcpy (to.frames, from, sizeof (StereoFrame) * (size_t) n);
}
} // namespace

//==============================================================================
bool EQSceneBand::appliesDynamics (bool modulated)
{
    const double ratioNow = modulated ? dynamicsValue (ratio) : ratio.getValue();
    return std::abs ((float) getGainDb()) != 0.0f && ratioNow != 0.0
           && ! bypassDynamics.isOn();
}

namespace
{
/** One frame's step of a share moving to its target over fadeFrames (at once for 0). */
inline double stepTowards (double share, double target, double step) noexcept
{
    return target > share ? juce::jmin (target, share + step) : juce::jmax (target, share - step);
}
} // namespace

void EQSceneBand::process (SSE2Buffer& x)
{
    // Outside a plan (a detector band): heard or not at once.
    processAlone (x, isHeardInBlock() ? 1.0 : 0.0, 0);
}

void EQSceneBand::processAsMonitor (SSE2Buffer& x, int fadeFrames)
{
    const double target = isHeardInBlock() ? 1.0 : 0.0;

    // Nothing of it was heard before its first block (made or prepared anew).
    if (freshToBlocks.exchange (false, std::memory_order_relaxed))
        minimumPhaseShare = 0.0;

    if (target == 0.0 && minimumPhaseShare == 0.0)
        return;

    // Listening starts: the filter has heard nothing since it was last heard itself.
    if (minimumPhaseShare == 0.0)
        storeHistory ({}, runningDesign());

    processAlone (x, target, fadeFrames);
}

bool EQSceneBand::isMonitorAtRest() const noexcept
{
    return isMuted() && (minimumPhaseShare == 0.0 || freshToBlocks.load (std::memory_order_relaxed));
}

bool EQSceneBand::runsDynamicPath (const SpectralTransformer* stage) noexcept
{
    // The dynamic path once its buffers are there (see dynamicPathReserved).
    const bool configured = stage != nullptr && stage->isConfigured();
    return (isDynamic() || configured) && dynamicPathReserved.load (std::memory_order_acquire);
}

void EQSceneBand::processLeaving (SSE2Buffer& x, int fadeFrames)
{
    auto* const stage = findOwnStage();
    const bool dynamicPath = runsDynamicPath (stage);
    const auto stageDelays = [&] { return dynamicPath && stage != nullptr && stage->isConfigured() && ! stage->isResting(); };

    // Faded out already: still delaying through its stage until the plan without it.
    if (leftBlocks.load (std::memory_order_relaxed) && ! (faded && stageDelays()))
        return;

    // After a host's reset nothing of it was heard: there is nothing to fade out.
    const bool fresh = freshToBlocks.exchange (false, std::memory_order_relaxed);
    auto& share = dynamicPath ? heardShare : minimumPhaseShare;

    if (fresh)
        share = 0.0;

    // Heard through a stage of its own, it goes on through it once faded out (the stage
    // delaying, see processAlone) until the plan without it comes: what follows it hears
    // its input at the latency the host was told until then, and the plan without it
    // takes the stage's delay away at its first frame, where the host is told (see
    // EQScene::publishPlan).
    const auto delays = [&] { return ! fresh && stageDelays(); };

    if (share > 0.0 || delays())
        processAlone (x, 0.0, fadeFrames);

    if (share > 0.0)
        return;

    if (delays())
    {
        // Where the stage comes to rest instead (see PlannedBand::stageCut), the band
        // goes once it has.
        if (running == nullptr || ! running->stageCut)
            return;

        // Heard no more: the builder may publish the plan without it.
        faded = true;

        if (! leftBlocks.exchange (true, std::memory_order_relaxed))
            if (auto* s = scene.get())
                s->bandLeftBlocks();

        return;
    }

    faded = false;

    // Out of the blocks: should a plan name it again (an undo bringing it back before it
    // was reused), it fades in from silence, as a band a restore brings in does. (Named
    // again before its fade had run, it fades back from where it was.)
    heardShare = 1.0;
    freshToBlocks.store (true, std::memory_order_relaxed);
    fadesInToBlocks.store (true, std::memory_order_relaxed);
    leftBlocks.store (true, std::memory_order_relaxed);

    if (auto* s = scene.get())
        s->bandLeftBlocks();
}

void EQSceneBand::processAlone (SSE2Buffer& x, double share, int fadeFrames)
{
    takeStoredValues();
    clearLinearPhaseAfterReset();

    const int n = x.size;
    const double step = fadeFrames > 0 ? 1.0 / fadeFrames : 1.0;
    workBuffer.setSize (n);

    // The band's own stage, where it has one: read once, it stays for the block.
    auto* const stage = findOwnStage();

    if (! runsDynamicPath (stage))
    {
        // A static band in minimum phase (its linear phase is its segment's stage's):
        // the filter's share of the block fades where it moves.
        if (share == 1.0 && minimumPhaseShare == 1.0)
        {
            processFilter (x, workBuffer);
            exchangeStorage (x, workBuffer);
            return;
        }

        processFilter (x, workBuffer);

        for (int i = 0; i < n; ++i)
        {
            minimumPhaseShare = stepTowards (minimumPhaseShare, share, step);
            const auto g = frame::splat (minimumPhaseShare);
            x.frames[i] = frame::add (x.frames[i], frame::mul (g, frame::sub (workBuffer.frames[i], x.frames[i])));
        }

        return;
    }

    // A dynamic band: y (workBuffer) is the band-filtered signal, x the one the band
    // works on. Through its own stage (while it has one) y is the stage's output and x
    // the input as the stage delays it; in linear phase the stage filters with the
    // band's response, in minimum phase with none, the minimum-phase filter then making
    // up y = x + share (MP (x) - x) on the delayed x. A switch fades one into the other at
    // the frame the stage's kernel changes.
    // A band leaving (see processLeaving) keeps its stage delaying, if it delays, until the
    // plan without it cuts it, its kernel the unity one once its heard share has faded out;
    // a stage that does not delay yet stays undelayed. One whose stage the plan does not
    // cut (PlannedBand::stageCut) no longer wants it: the stage's kernel goes to unity,
    // then it comes to rest.
    const bool leaving = running != nullptr && running->leaving;
    const bool wanted = leaving ? running->stageCut && stage != nullptr && stage->runsDelayed()
                                : stageWanted.load (std::memory_order_relaxed);
    auto* s = scene.get();
    const bool stageRuns = stage != nullptr && stage->beginBlock (wanted, blockRate);

    // A stage no longer wanted that has come to rest is let go by the scene's builder.
    if (stage != nullptr && ! wanted && stage->isResting() && stage->isConfigured())
        if (s != nullptr)
            s->stageNeedsBuilder();

    const bool linear = stageRuns && isLinearPhase() && ! (leaving && heardShare == 0.0);

    // A stage that joins the stream for the band (passing it undelayed until warm) filters
    // with the band's response from the start, unheard, and crosses into the delayed
    // stream with it, while the minimum-phase filter, made up on the stage's output, fades
    // out over the same frames (the stage crosses over as long as the band fades): the
    // band is heard through the one or the other throughout. Faded out only once the
    // stage ran with the response, it would leave the band unheard for the latency, its
    // kernel taking force at the frame the stage hears rather than the one it puts out.
    const bool joining = ! linear && wanted && isLinearPhase() && stage != nullptr && stage->isConfigured() && stage->isJoining();
    const double minimumPhaseTarget = linear || (joining && stage->crossesIn()) ? 0.0 : 1.0;

    if (freshToBlocks.exchange (false, std::memory_order_relaxed))
        minimumPhaseShare = minimumPhaseTarget;

    const float magnitude = std::abs ((float) getGainDb());

    const bool throughStage = stage != nullptr && stage->isConfigured();

    if (throughStage)
    {
        std::copy (x.frames, x.frames + n, workBuffer.frames);
        ownResponse.clear();

        if (linear)
        {
            ownResponse.add (getResponseInBlock());
        }
        else if (wanted && ! leaving && isLinearPhase())
        {
            // About to run: its kernel is asked for ahead (and filters a stage joining).
            ownResponse.add (getResponseInBlock());
            stage->designAhead (ownResponse);

            if (! joining)
                ownResponse.clear();
        }

        stage->process (workBuffer.frames, x.frames, n, ownResponse);
    }

    // Nobody hears it, now or fading: x passes (delayed as the stage delays it).
    if (share == 0.0 && heardShare == 0.0)
    {
        minimumPhaseShare = minimumPhaseTarget;
        return;
    }

    const bool dynamics = appliesDynamics();

    // A plain steady band and its detector band filter in one pass, so that their
    // feedback overlaps (the same output as one after the other).
    bool detectorFiltered = false;

    if (! throughStage && minimumPhaseShare == 1.0)
    {
        detectorFiltered = dynamics && filtersWithDetector (x);

        if (! detectorFiltered)
            processFilter (x, workBuffer);
    }
    else if (minimumPhaseTarget > 0.0 || minimumPhaseShare > 0.0)
    {
        if (! throughStage)
            std::copy (x.frames, x.frames + n, workBuffer.frames);

        minimumPhaseBuffer.setSize (n);
        processFilter (x, minimumPhaseBuffer);

        for (int i = 0; i < n; ++i)
        {
            minimumPhaseShare = stepTowards (minimumPhaseShare, minimumPhaseTarget, step);
            const auto g = frame::splat (minimumPhaseShare);
            workBuffer.frames[i] = frame::add (workBuffer.frames[i], frame::mul (g, frame::sub (minimumPhaseBuffer.frames[i], x.frames[i])));
        }
    }

    const bool fading = share != heardShare || share != 1.0;

    if (fading)
    {
        fadeBuffer.setSize (n);
        copyInto (fadeBuffer, x.frames, n);
    }

    if (dynamics)
    {
        if (! detectorFiltered)
        {
            fetchDetectorSignal (x);

            if (auto* detector = runningDetector())
                detector->process (detectorBuffer);
        }

        // The host side chain is delayed as x is; another instance's block cannot be
        // aligned anyway.
        if (stage != nullptr && stage->isDelaying() && hostSideChain.load())
            delayDetectorSignal();

        mixDynamics (x, workBuffer, (double) magnitude);
    }
    else
    {
        exchangeStorage (x, workBuffer);
    }

    if (fading)
    {
        for (int i = 0; i < n; ++i)
        {
            heardShare = stepTowards (heardShare, share, step);
            const auto g = frame::splat (heardShare);
            x.frames[i] = frame::add (fadeBuffer.frames[i], frame::mul (g, frame::sub (x.frames[i], fadeBuffer.frames[i])));
        }
    }
}

const StereoFrame* EQSceneBand::detectorSignal (const SSE2Buffer& x)
{
    const int n = x.size;
    detectorBuffer.setSize (n);

    if (hostSideChain.load())
    {
        // Only a side-chain pair that exists and covers the block is read; otherwise
        // (the stand-alone build has no second input) the band hears its own input.
        if (auto* s = scene.get())
            if (auto* source = s->getOwnSideChainSource())
                if (auto* pair = source->getHostSideChainPair(); pair != nullptr && pair->size >= n && pair->frames != nullptr)
                    return pair->frames;
    }
    else if (namedSideChain.load())
    {
        // The reader holds the resolved instance for the copy; it never waits.
        const EQInstanceList::NameBinding::Reader reader (sideChainSource);

        if (auto* source = dynamic_cast<BandSideChainSource*> (reader.get()))
            if (source->copyNewestBlock (detectorBuffer, n, runRate.load()))
                return detectorBuffer.frames;
    }

    return x.frames;
}

void EQSceneBand::fetchDetectorSignal (const SSE2Buffer& x)
{
    if (const auto* signal = detectorSignal (x); signal != detectorBuffer.frames)
        copyInto (detectorBuffer, signal, x.size);
}

bool EQSceneBand::isModulatedDynamics (Parameter& p) const
{
    // Nothing moves a linear-phase band, the connections its parameters kept included:
    // its menus offer the host slots alone, which set the value itself.
    return ! isLinearPhase() && p.hasPerSampleConnections();
}

double EQSceneBand::dynamicsValue (Parameter& p) const
{
    return isModulatedDynamics (p) ? bandmodulation::value (p, 0) : p.getValue();
}

void EQSceneBand::mixDynamics (SSE2Buffer& x, const SSE2Buffer& y, double magnitude)
{
    // g: the share of the band's gain that the detector's excess (times |ratio|) calls
    // for; a linear crossfade of the unfiltered and the filtered signal. Boost (r > 0)
    // fades from x toward y, cut from y toward x. Modulated ratio, range and threshold
    // hold for the block.
    const double r = dynamicsValue (ratio);
    StripComp::Crossfade crossfade;
    crossfade.slope = std::abs (r);
    crossfade.depth = magnitude;
    crossfade.rangeGain = ! isModulatedDynamics (range) ? range.getLinearGain()
                                                         : std::pow (10.0, dynamicsValue (range) / 20.0);
    crossfade.boost = r > 0.0;

    // Modulated attack and release: the detector's coefficients for the block.
    if (isModulatedDynamics (compressor->attack))
        crossfade.attack = dynamicsValue (compressor->attack);

    if (isModulatedDynamics (compressor->release))
        crossfade.release = dynamicsValue (compressor->release);

    // A threshold raised by d dB is the detector's signal lowered by d dB.
    auto& threshold = compressor->threshold;

    if (isModulatedDynamics (threshold))
    {
        const double raised = dynamicsValue (threshold) - threshold.getValue();
        const auto scale = frame::splat (std::pow (10.0, -raised / 20.0));

        for (int i = 0; i < detectorBuffer.size; ++i)
            detectorBuffer.frames[i] = frame::mul (detectorBuffer.frames[i], scale);
    }

    const double g = compressor->detectAndCrossfade (detectorBuffer, x, y, crossfade, dynamicGain.load (std::memory_order_relaxed));
    dynamicGain.store (g, std::memory_order_relaxed);
}
