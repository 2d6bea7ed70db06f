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

void EQSceneBand::process (SSE2Buffer& x)
{
    takeStoredValues();
    const bool linear = runsLinearPhase();
    const bool heard = isHeardInBlock();

    // A draining band, or an inaudible linear-phase one, keeps its transformer and its
    // latency running on the block.
    if ((draining.load() && ! linear) || (linear && ! heard))
        processLinearPhase (x, workBuffer);

    if (! heard)
        return;

    workBuffer.setSize (x.size);
    const float magnitude = std::abs ((float) getGainDb());
    const bool dynamic = appliesDynamics();

    if (linear && ! dynamic)
    {
        // Nothing needs the unfiltered block: the transformer filters x in place (the
        // head of a run with the run's response; the other bands of the run have none
        // and leave x as it is).
        filterLinearPhaseInPlace (x);
        return;
    }

    if (dynamic && ! linear)
    {
        // x is not delayed in minimum phase: the detector's input is there already, and
        // both filters run in one pass where they are plain steady biquads.
        if (! filtersWithDetector (x))
        {
            fetchDetectorSignal (x);
            processFilter (x, workBuffer);

            if (auto* detector = runningDetector())
                detector->process (detectorBuffer);
        }
    }
    else
    {
        processFilter (x, workBuffer);

        if (! dynamic)
        {
            exchangeStorage (x, workBuffer);
            return;
        }

        fetchDetectorSignal (x);

        if (auto* detector = runningDetector())
            detector->process (detectorBuffer);
    }

    // The host side chain is delayed like x; the band's own input already is, and
    // another instance's block cannot be aligned anyway.
    if (linear && hostSideChain.load())
        delayDetectorSignal();

    mixDynamics (x, workBuffer, (double) magnitude);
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
            if (source->copyNewestBlock (detectorBuffer, n, sampleRate.load()))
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
    return ! runsLinearPhase() && p.hasPerSampleConnections();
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

    const double g = compressor->detectAndCrossfade (detectorBuffer, x, y, crossfade, frame::left (gainBuffer.frames[0]));
    gainBuffer.frames[0] = frame::splat (g);
}
