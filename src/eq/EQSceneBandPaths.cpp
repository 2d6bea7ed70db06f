#include "eq/EQSceneBand.h"
#include "dsp/BiquadCascade.h"
#include "dsp/SectionDesign.h"
#include "eq/BandModulation.h"
#include "params/ModulationList.h"
#include "params/ParameterWriteFollower.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace
{
bool moving (double current, double target) noexcept
{
    return std::abs (current - target) > 1e-8;
}
} // namespace

//==============================================================================
void EQSceneBand::processPass (SmoothedButterworth& pass, SSE2Buffer& x, SSE2Buffer& y)
{
    const int t = getChannelTarget();
    const int n = juce::jmin (x.size, y.size);

    for (int i = 0; i < n; ++i)
        y.frames[i] = encodeForTarget (t, x.frames[i]);

    if (! frequency.hasPerSampleConnections())
    {
        pass.process (y.frames, n);
    }
    else
    {
        // A wired frequency moves the cut-off along its logarithmic axis, one design per
        // piece, as the biquads' modulated path does.
        const double logSpan = std::log (getMaxFrequency() / juce::jmax (1.0e-9, getMinFrequency()));

        for (int start = 0; start < n; start += modulationStep)
            pass.processMoved (y.frames + start, juce::jmin (modulationStep, n - start),
                               std::exp (bandmodulation::offset (frequency, start) * logSpan));
    }

    // The filter ran on both lanes; a one-sided target takes the other lane from x.
    if (t != TargetChannelParameter::all)
        for (int i = 0; i < n; ++i)
            y.frames[i] = decodeForTarget (t, y.frames[i], x.frames[i]);
}

void EQSceneBand::processFilter (SSE2Buffer& x, SSE2Buffer& y)
{
    const int t = getChannelTarget();
    const int n = juce::jmin (x.size, y.size);

    // The types 8 to 10 run the band's own pass, aimed at the values as they stand.
    if (auto* pass = passForBlock (getTypeNow()))
    {
        processPass (*pass, x, y);
        return;
    }

    // A source wired to the design values: the section follows it piece by piece.
    if (hasWiredModulation())
    {
        for (int i = 0; i < n; ++i)
            y.frames[i] = encodeForTarget (t, x.frames[i]);

        filterModulated (y.frames, n);

        if (t != TargetChannelParameter::all)
            for (int i = 0; i < n; ++i)
                y.frames[i] = decodeForTarget (t, y.frames[i], x.frames[i]);

        return;
    }

    // The biquad encodes and decodes the target itself, frame by frame.
    if (n > 0)
        std::memcpy (y.frames, x.frames, sizeof (StereoFrame) * (size_t) n);

    PlannedBand self;
    self.band = this;
    self.design = runningDesign();
    processCascade (&self, 1, y, true);
}

BandDesign EQSceneBand::designNow()
{
    // Designed from the values, as the blocks design, never read from the stored design
    // (the model's thread writes it while another may publish a plan). The types without
    // a section of their own keep the last one a plan was made with.
    const auto live = computeDesign (planDesign);
    auto d = unplannedDesign();

    if (live.type >= 0 && live.type <= 7)
    {
        planSection = live;
    }
    else
    {
        d.section = planSection.section;
        d.amplitude = planSection.amplitude;
        d.q = live.q;
    }

    d = withDesign (d, live);
    d.cascade = joinsCascade();
    return d;
}

BandDesign EQSceneBand::unplannedDesign() noexcept
{
    BandDesign d;
    d.sectionType = getCachedType();
    d.channelTarget = getChannelTarget();
    return d;
}

PlannedBand EQSceneBand::plan()
{
    PlannedBand p;
    p.band = this;
    p.design = designNow();
    p.detectorDelay = detectorDelay;
    p.detector = detectorBand.get();
    return p;
}

BandDesign EQSceneBand::withStoredValues (BandDesign d) noexcept
{
    // A host write stores its value for the signal path at once; the plan is published
    // again only when the message thread follows the write up. The section is designed
    // from the values as they stand, at the rate the band runs at, so the block hears the
    // write (and a rate the blocks took) without waiting.
    return withDesign (d, computeDesignAt (runRate.load(), blockDesign));
}

BandDesign EQSceneBand::withDesign (BandDesign d, const Design& live) noexcept
{
    if (live.type >= 0 && live.type <= 7)
    {
        d.section = live.section;
        d.amplitude = live.amplitude;
        d.q = live.q;
        d.sectionType = live.type;
    }

    d.omega = live.omega;
    return d;
}

BandDesign EQSceneBand::runningDesign()
{
    return withStoredValues (running != nullptr ? running->design : unplannedDesign());
}

DelaySS2E& EQSceneBand::runningDetectorDelay() noexcept
{
    return running != nullptr && running->detectorDelay != nullptr ? *running->detectorDelay : *detectorDelay;
}

EQSceneBand* EQSceneBand::runningDetector() noexcept
{
    return running != nullptr ? running->detector : detectorBand.get();
}

bool EQSceneBand::joinsCascade()
{
    if (detectorFlag || isLinearPhase() || ! isAudible() || hasWiredModulation())
        return false;

    if ((int) type.getValue() >= BandTypeParameter::highPass18)
        return false;

    return ! appliesDynamics();
}

bool EQSceneBand::isSteadyBiquad()
{
    if (isGlidingTo (runningDesign()) || hasWiredModulation())
        return false;

    return getTypeNow() < BandTypeParameter::highPass18;
}

StereoBiquadState EQSceneBand::loadHistory() const noexcept
{
    StereoBiquadState h;
    h.x1 = *smoother.x1;
    h.x2 = *smoother.x2;
    h.y1 = *smoother.y1;
    h.y2 = *smoother.y2;
    return h;
}

void EQSceneBand::storeHistory (const StereoBiquadState& h, const BandDesign& design) noexcept
{
    *smoother.x1 = h.x1;
    *smoother.x2 = h.x2;
    *smoother.y1 = h.y1;
    *smoother.y2 = h.y2;
    smoother.currentA = design.amplitude;
    smoother.currentOmega = design.omega;
    smoother.currentQ = design.q;
}

bool EQSceneBand::filtersWithDetector (const SSE2Buffer& x)
{
    auto* d = runningDetector();

    if (d == nullptr || ! isSteadyBiquad() || ! d->isSteadyBiquad() || ! d->isAudible())
        return false;

    // The detector band's own process would filter and keep the result: it is static.
    if (d->appliesDynamics())
        return false;

    // The band's filter reads x into workBuffer, the detector's reads its signal into
    // detectorBuffer: no copy first.
    const StereoFrame* signal = detectorSignal (x);
    const int n = juce::jmin (x.size, workBuffer.size, detectorBuffer.size);

    const auto ownDesign = runningDesign(), detectorDesign = d->runningDesign();
    StereoBiquadState own = loadHistory(), detector = d->loadHistory();
    const CascadeSection first { ownDesign.section, &own, ownDesign.channelTarget, nullptr };
    const CascadeSection second { detectorDesign.section, &detector, detectorDesign.channelTarget, nullptr };
    biquadcascade::processPair (x.frames, workBuffer.frames, signal, detectorBuffer.frames, n, first, second);
    storeHistory (own, ownDesign);
    d->storeHistory (detector, detectorDesign);
    return true;
}

bool EQSceneBand::isGliding() const
{
    // Towards the design of the values as they stand at the rate the band runs at (not
    // the stored design, which the model's thread writes): a type without a section of
    // its own has no glide.
    const auto live = const_cast<EQSceneBand&> (*this).computeDesignAt (runRate.load());

    if (live.type < 0 || live.type > 7)
        return false;

    const auto& s = smoother;
    return moving (s.currentA, live.amplitude) || moving (s.currentOmega, live.omega) || moving (s.currentQ, live.q);
}

bool EQSceneBand::isGlidingTo (const BandDesign& d) const noexcept
{
    const auto& s = smoother;
    return moving (s.currentA, d.amplitude) || moving (s.currentOmega, d.omega) || moving (s.currentQ, d.q);
}

namespace
{
/** Frames per straight piece of a glide: the section is designed exactly at both ends
    of each piece and its coefficients move in a straight line in between. */
constexpr int glidePiece = 32;

/** c to the power glidePiece, by squaring. */
double toThePowerOfAPiece (double c) noexcept
{
    static_assert ((glidePiece & (glidePiece - 1)) == 0, "a piece is a power of two frames long");

    for (int n = 1; n < glidePiece; n *= 2)
        c *= c;

    return c;
}

/** The glided design values of one band through pieces of a block. Each value v
    follows v' = c t + (1 - c) v towards its target t once per frame, that is
    v_n = t + (1 - c)^n (v_0 - t) after n frames; they snap to their targets once all
    are within 1e-8 of them. A piece's line runs from the exact section of its first
    frame to the exact section of the frame after its last, which is the next piece's
    first: one design per piece. */
struct Glide
{
    double a, w, q;             // the values now (after the frames done so far)
    double ta, tw, tq;          // the band's targets
    double c1, c1Piece;         // 1 - c, and (1 - c)^glidePiece
    int sectionType;
    BiquadCoefficients target;  // the band's stored section (used once the values snap)

    BiquadCoefficients next {}; // the section of the frame after the last piece
    bool hasNext = false;
    double designedW = std::numeric_limits<double>::quiet_NaN(), sinW = 0.0, cosW = 0.0;

    bool settled() const noexcept { return ! moving (a, ta) && ! moving (w, tw) && ! moving (q, tq); }

    void snap() noexcept
    {
        a = ta;
        w = tw;
        q = tq;
    }

    /** The section for the values one frame on (no change of the values); the sine and
        cosine are taken again only when the frequency has moved (a glide of gain or
        width alone keeps them). */
    BiquadCoefficients designNextFrame()
    {
        const double nextW = tw + c1 * (w - tw);

        if (nextW != designedW)
        {
            designedW = nextW;
            sinW = std::sin (nextW);
            cosW = std::cos (nextW);
        }

        return designSectionAtAngle (sectionType, ta + c1 * (a - ta), sinW, cosW, tq + c1 * (q - tq));
    }

    /** The section of the first of n frames (n >= 1) as a start, a step per frame, and
        the values moved on by n frames. */
    void piece (int n, BiquadCoefficients& start, BiquadCoefficients& step)
    {
        step.b0 = step.b1 = step.b2 = step.a1 = step.a2 = 0.0;

        if (settled())
        {
            snap();
            start = target;
            hasNext = false;
            return;
        }

        start = hasNext ? next : designNextFrame();
        const double factor = n == glidePiece ? c1Piece : std::pow (c1, n);
        a = ta + factor * (a - ta);
        w = tw + factor * (w - tw);
        q = tq + factor * (q - tq);

        if (settled())
        {
            snap();
            next = target;
        }
        else
        {
            next = designNextFrame();
        }

        hasNext = true;
        const double k = n == glidePiece ? 1.0 / glidePiece : 1.0 / n;
        step.a1 = (next.a1 - start.a1) * k;
        step.a2 = (next.a2 - start.a2) * k;
        step.b0 = (next.b0 - start.b0) * k;
        step.b1 = (next.b1 - start.b1) * k;
        step.b2 = (next.b2 - start.b2) * k;
    }
};
} // namespace

void EQSceneBand::gatherStageResponse (const PlannedBand* bands, int numBands, ResponseSpec& stage) noexcept
{
    for (int i = 0; i < numBands; ++i)
        if (auto* b = bands[i].band; ! bands[i].leaving && b->givesStageResponse() && ! stage.add (b->getResponseInBlock()))
            return;
}

void EQSceneBand::processBands (const PlannedBand* bands, int numBands, SSE2Buffer& block, ResponseSpec* stage, int fadeFrames)
{
    // Consecutive plain biquads heard whole in minimum phase go to the cascade together;
    // a band that fades, a dynamic band, a pass or a modulated band runs alone. A band
    // nobody hears, in either phase, is passed over.
    int runStart = -1, runEnd = -1;

    const auto flush = [&]
    {
        if (runStart >= 0)
            processCascade (bands + runStart, runEnd - runStart, block, false);

        runStart = runEnd = -1;
    };

    for (int i = 0; i < numBands; ++i)
    {
        const auto& planned = bands[i];
        auto* b = planned.band;

        if (b->isDetectorBand())
            continue;

        // A band a restore took away fades out where it ran (its input as it was), as
        // those the restore brought in fade in: the sound crosses over from the first
        // frame of the restored plan, whatever the block length.
        if (planned.leaving)
        {
            flush();
            const juce::ScopedValueSetter<const PlannedBand*> entry (b->running, &planned);
            b->processLeaving (block, fadeFrames);
            continue;
        }

        if (b->fadesInToBlocks.exchange (false, std::memory_order_relaxed))
        {
            // Nothing of it was heard: in the dynamic path its heard share fades in (its
            // phase share starts where it goes), otherwise its minimum-phase share does
            // (a band heard through the stage fades in with the stage's kernel).
            if (b->runsDynamicPath (b->findOwnStage()))
            {
                b->heardShare = 0.0;
            }
            else
            {
                b->freshToBlocks.store (false, std::memory_order_relaxed);
                b->minimumPhaseShare = 0.0;
            }
        }

        const bool heard = b->isHeardInBlock();

        if (b->isDynamic())
        {
            flush();
            const juce::ScopedValueSetter<const PlannedBand*> entry (b->running, &planned);
            b->processAlone (block, heard ? 1.0 : 0.0, fadeFrames);
            continue;
        }

        // Heard in linear phase: its response joins the stage's (a band beyond the
        // stage's room is heard in minimum phase instead).
        const bool linear = stage != nullptr && b->givesStageResponse() && stage->add (b->getResponseInBlock());
        const double share = heard && ! linear ? 1.0 : 0.0;

        // A band heard through the stage from its first block is heard there alone: its
        // kernel fades in, while a minimum-phase share fading out beside it would add the
        // band to the kernel before (that of the bands a restore replaced, say).
        if (b->freshToBlocks.exchange (false, std::memory_order_relaxed))
            b->minimumPhaseShare = share;

        // Passed over: the run so far ends here, since the cascade runs every band
        // between its first and its last (this one may be heard through the stage).
        if (share == 0.0 && b->minimumPhaseShare == 0.0)
        {
            flush();
            continue;
        }

        const bool cascade = share == 1.0 && b->minimumPhaseShare == 1.0 && planned.design.cascade
                          && b->getTypeNow() < BandTypeParameter::highPass18 && ! b->hasWiredModulation() && ! b->isLinearPhase();

        if (cascade)
        {
            if (runStart < 0)
                runStart = i;

            runEnd = i + 1;
            continue;
        }

        flush();
        const juce::ScopedValueSetter<const PlannedBand*> entry (b->running, &planned);
        b->processAlone (block, share, fadeFrames);
    }

    flush();
}

void EQSceneBand::processCascade (const PlannedBand* bands, int numBands, SSE2Buffer& block, bool biquadsOnly)
{
    // Room for a run of bands, left uninitialised: most blocks use a few entries, and
    // each is made when a band joins. Four of the cascade's groups of six (a run of 16
    // split 24 bands into groups of 6, 6, 4, 4 and 4, each group one more pass over the
    // block), in about 11 KB of the stack.
    constexpr int maxRun = 24;
    alignas (CascadeSection) unsigned char sectionBytes[maxRun * sizeof (CascadeSection)];
    alignas (StereoBiquadState) unsigned char historyBytes[maxRun * sizeof (StereoBiquadState)];
    alignas (BiquadCoefficients) unsigned char rampBytes[maxRun * sizeof (BiquadCoefficients)];
    alignas (Glide) unsigned char glideBytes[maxRun * sizeof (Glide)];
    alignas (BandDesign) unsigned char designBytes[maxRun * sizeof (BandDesign)];
    auto* designs = reinterpret_cast<BandDesign*> (designBytes);
    auto* sections = reinterpret_cast<CascadeSection*> (sectionBytes);
    auto* glides = reinterpret_cast<Glide*> (glideBytes);
    auto* ramps = reinterpret_cast<BiquadCoefficients*> (rampBytes);
    const PlannedBand* members[maxRun];
    int run = 0, numGliding = 0;

    const auto flush = [&]
    {
        if (run == 0)
            return;

        if (numGliding == 0)
        {
            biquadcascade::process (block.frames, block.size, sections, run);
        }
        else
        {
            // Piece by piece: the gliding sections get their straight lines for the piece.
            for (int start = 0; start < block.size; start += glidePiece)
            {
                const int n = juce::jmin (glidePiece, block.size - start);

                for (int j = 0; j < run; ++j)
                    if (sections[j].ramp != nullptr)
                        glides[j].piece (n, sections[j].coefficients, ramps[j]);

                biquadcascade::process (block.frames + start, n, sections, run);
            }
        }

        for (int j = 0; j < run; ++j)
        {
            auto* b = members[j]->band;
            b->storeHistory (*sections[j].state, designs[j]);

            if (sections[j].ramp != nullptr)
            {
                b->smoother.currentA = glides[j].a;
                b->smoother.currentOmega = glides[j].w;
                b->smoother.currentQ = glides[j].q;
            }
        }

        run = numGliding = 0;
    };

    for (int i = 0; i < numBands; ++i)
    {
        const auto& planned = bands[i];
        auto* b = planned.band;
        const auto& plannedDesign = planned.design;

        // The dispatcher (processBands) sends only plain biquads heard whole; a section of
        // its own is designed from the values as they stand.
        if (! biquadsOnly && b->isDetectorBand())
            continue;

        if (run == maxRun)
            flush();

        // The band's own process (biquadsOnly) has designed from the stored values already.
        const auto& d = *new (designs + run) BandDesign (biquadsOnly ? plannedDesign : b->withStoredValues (plannedDesign));
        auto* history = new (historyBytes + run * sizeof (StereoBiquadState)) StereoBiquadState (b->loadHistory());
        auto& section = *new (sections + run) CascadeSection { d.section, history, d.channelTarget, nullptr };

        if (b->isGlidingTo (d))
        {
            const auto& s = b->smoother;
            new (glides + run) Glide { s.currentA, s.currentOmega, s.currentQ,
                                       d.amplitude, d.omega, d.q,
                                       s.smoothingComplement, toThePowerOfAPiece (s.smoothingComplement),
                                       d.sectionType, d.section };
            section.ramp = new (ramps + run) BiquadCoefficients();
            ++numGliding;
        }

        members[run++] = &planned;
    }

    flush();
}

bool EQSceneBand::hasWiredModulation() const noexcept
{
    // Nothing moves a linear-phase band, the connections its parameters kept included,
    // not even while it is heard through its minimum-phase filter (before its stage runs
    // fully, or while a switch fades).
    if (isLinearPhase())
        return false;

    // Host-automation slots carry no signal: a bound band keeps its gliding path.
    auto carriesSignal = [] (Parameter& p)
    {
        // An atomic first: most parameters have no connection, and pinning the wiring
        // costs two atomic read-modify-writes.
        if (! p.hasPerSampleConnections())
            return false;

        for (const auto& wired : p.getPerSampleConnections().read())
            if (auto* source = wired.connection->getSource(); source != nullptr && ! source->isHostAutomationSource())
                return true;

        return false;
    };

    auto& self = const_cast<EQSceneBand&> (*this);

    for (Parameter* p : { (Parameter*) &self.gain, (Parameter*) &self.frequency, (Parameter*) &self.width,
                          (Parameter*) &self.gainQInteraction, (Parameter*) &self.boostRatio, (Parameter*) &self.ratio,
                          (Parameter*) &self.range, (Parameter*) &self.compressor->threshold,
                          (Parameter*) &self.compressor->attack, (Parameter*) &self.compressor->release })
        if (carriesSignal (*p))
            return true;

    return false;
}

void EQSceneBand::filterModulated (StereoFrame* frames, int n)
{
    // The band's design values as they stand (never the stored design, which the model
    // writes meanwhile), moved by the modulation in the parameters' stored units: gain
    // by its dB scale, frequency along its logarithmic axis, width as a power of ten of
    // the Q (a shelf keeps its slope factor).
    auto& s = smoother;
    const auto design = runningDesign();
    const int sectionType = design.sectionType;
    const double a0 = design.amplitude, w0 = design.omega, q0 = design.q;
    const double dbPerUnit = getMaxGain() / (sectionType == BandTypeParameter::gain ? 20.0 : 40.0);
    const double logSpan = std::log (getMaxFrequency() / juce::jmax (1.0e-9, getMinFrequency()));
    const double highestW = juce::MathConstants<double>::twoPi * 0.49;
    const bool shelf = sectionType == BandTypeParameter::lowShelf || sectionType == BandTypeParameter::highShelf;

    StereoBiquadState h;
    h.x1 = *s.x1;
    h.x2 = *s.x2;
    h.y1 = *s.y1;
    h.y2 = *s.y2;

    double a = a0, w = w0, q = q0;

    // A peak band's gain-Q interaction and boost ratio scale its Q: the interaction by
    // (1 + |dB| x g / 24), the boost ratio as a second width, dividing for cuts.
    const bool peak = sectionType == BandTypeParameter::peak;

    // The passes, band pass and notch take their Q from the gain (a hundredfold over
    // the gain's range), so a modulated gain moves their Q.
    const bool gainSetsQ = sectionType >= BandTypeParameter::bandPass && sectionType <= BandTypeParameter::notch;
    const double gainDb = std::abs (getGainDb()), gq0 = gainQInteraction.getValue();
    const double boostSign = getGainDb() > 0.0 ? -1.0 : 1.0;

    for (int start = 0; start < n; start += modulationStep)
    {
        const int m = juce::jmin (modulationStep, n - start);
        a = a0 * std::pow (10.0, bandmodulation::offset (gain, start) * dbPerUnit);
        w = juce::jlimit (1.0e-6, highestW, w0 * std::exp (bandmodulation::offset (frequency, start) * logSpan));
        q = shelf ? q0 : q0 * std::pow (10.0, -bandmodulation::offset (width, start));

        if (gainSetsQ)
            q *= std::pow (100.0, bandmodulation::offset (gain, start));

        if (peak)
            q *= (1.0 + gainDb * bandmodulation::value (gainQInteraction, start) / 24.0) / (1.0 + gainDb * gq0 / 24.0)
                 * std::pow (10.0, boostSign * bandmodulation::offset (boostRatio, start));

        processStereoBiquad (frames + start, m, designSection (sectionType, a, w, q), h);
    }

    // Without modulation the band glides back from where the modulation left it.
    h.recover();
    s.currentA = a;
    s.currentOmega = w;
    s.currentQ = q;
    *s.x1 = h.x1;
    *s.x2 = h.x2;
    *s.y1 = h.y1;
    *s.y2 = h.y2;
}

void EQSceneBand::clearLinearPhaseAfterReset()
{
    // After a host reset the rings start again from silence.
    if (auto* s = scene.get())
    {
        if (const auto cleared = s->getClearCount(); cleared != seenClearCount.load (std::memory_order_relaxed))
        {
            seenClearCount.store (cleared, std::memory_order_relaxed);

            if (auto* stage = findOwnStage())
                stage->clearFromAudioThread();

            runningDetectorDelay().clear();
        }
    }
}

void EQSceneBand::delayDetectorSignal()
{
    runningDetectorDelay().delay (detectorBuffer.frames, detectorBuffer.size);
}

