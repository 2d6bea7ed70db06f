/*
 * Filters stereo frames through a cascade of Butterworth sections whose cut-off can glide.
 * setParameters only records a target; the next process or processMoved picks it up through
 * followTarget, and takeTarget either applies it at once or starts a move. During a move process
 * redesigns the sections for each frame, then hands the rest of the block to the block filter.
 * Both paths share the sections and their histories, so the sound carries on from one to the
 * other. designFor and getResponse design into local arrays and leave the running filter alone.
 */
#include "dsp/ButterworthFilters.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double cutoffLimit = 0.49;        // of the sample rate
constexpr double lowestCutoff = 1.0e-6;     // of the sample rate

bool isPositiveFinite (double v) { return std::isfinite (v) && v > 0.0; }
} // namespace

SmoothedButterworth::SmoothedButterworth (Kind k, int order, int transition)
    : kind (k),
      maxOrder (juce::jlimit (1, maxSupportedOrder, order)),
      transitionSamples (juce::jmax (0, transition))
{
}

void SmoothedButterworth::setParameters (double sampleRate, int order, double cutoffHz, double) noexcept
{
    if (! isPositiveFinite (sampleRate) || ! isPositiveFinite (cutoffHz))
        return;

    // Held before the comparison, so requests that end at the same limit count as equal: at 48000
    // Hz, 30000 and 40000 both become 23520.
    const auto d = held (sampleRate, order, cutoffHz);

    // The same parameters again would start a new move: they change nothing.
    if (d.sampleRate != target.sampleRate || d.order != target.order || d.cutoff != target.cutoff)
    {
        target = d;
        targetTaken = false;
    }
}

int SmoothedButterworth::designFor (Kind k, double sampleRate, int order, double cutoffHz, BiquadCoefficients* out) noexcept
{
    if (! isPositiveFinite (sampleRate) || ! isPositiveFinite (cutoffHz))
        return 0;

    const Design d { sampleRate, juce::jlimit (1, maxSupportedOrder, order),
                     juce::jlimit (lowestCutoff * sampleRate, cutoffLimit * sampleRate, cutoffHz) };
    Sections sections;
    const int count = designSections (k, d, sections);
    std::copy (sections.begin(), sections.begin() + count, out);
    return count;
}

SmoothedButterworth::Design SmoothedButterworth::held (double sampleRate, int order, double cutoffHz) const noexcept
{
    return { sampleRate, juce::jlimit (1, maxOrder, order),
             juce::jlimit (lowestCutoff * sampleRate, cutoffLimit * sampleRate, cutoffHz) };
}

int SmoothedButterworth::designSections (Kind k, const Design& d, Sections& out) noexcept
{
    // The tangent prewarps the cut-off. It grows without bound towards half the rate, and the 0.49
    // limit keeps it at about 31.8 or less.
    const double K = std::tan (pi * d.cutoff / d.sampleRate), K2 = K * K;
    int n = 0;

    if (d.order % 2 != 0)
    {
        // The real pole: a first-order section.
        const double norm = 1.0 / (1.0 + K);
        auto& c = out[(size_t) n++];
        c.a1 = (K - 1.0) * norm;
        c.a2 = 0.0;
        c.b0 = k == Kind::lowPass ? K * norm : norm;
        c.b1 = k == Kind::lowPass ? c.b0 : -norm;
        c.b2 = 0.0;
    }

    // Each conjugate pole pair of the analogue prototype: a second-order section with
    // Q = 1 / (2 sin ((2i + 1) pi / 2N)).
    for (int i = 0; i < d.order / 2; ++i)
    {
        // Order 3 has one pair with Q = 1 beside its real pole; order 4 has two, with Q of about
        // 1.307 and 0.541.
        const double q = 1.0 / (2.0 * std::sin ((2 * i + 1) * pi / (2.0 * d.order)));
        const double norm = 1.0 / (1.0 + K / q + K2);
        auto& c = out[(size_t) n++];
        c.a1 = 2.0 * (K2 - 1.0) * norm;
        c.a2 = (1.0 - K / q + K2) * norm;
        c.b0 = k == Kind::lowPass ? K2 * norm : norm;
        c.b1 = 2.0 * (k == Kind::lowPass ? c.b0 : -c.b0);
        c.b2 = c.b0;
    }

    return n;
}

void SmoothedButterworth::takeTarget() noexcept
{
    if (numSections == 0 || target.sampleRate != current.sampleRate || target.order != current.order)
    {
        // A new rate or order has no meaningful path to move along: it applies at once.
        // A new order changes what each section is, so its history starts afresh.
        if (target.order != current.order)
            reset();

        current = target;
        moveTo = target.cutoff;
        moveRemaining = 0;
        numSections = designSections (kind, current, sections);
        return;
    }

    // A cut-off set away and back between two blocks is again where the move is heading, so the
    // move goes on undisturbed.
    if (target.cutoff == moveTo)
        return;

    // Starts from the cut-off reached so far, so a target that arrives in mid-move causes no jump.
    moveFrom = current.cutoff;
    moveTo = target.cutoff;
    moveStep = 0;
    moveRemaining = transitionSamples;

    if (moveRemaining == 0)
    {
        current.cutoff = moveTo;
        designSections (kind, current, sections);
    }
}

void SmoothedButterworth::moveOneSample() noexcept
{
    ++moveStep;
    --moveRemaining;
    // From 1000 to 2000 over 4 samples this gives 1250, 1500, 1750 and 2000; the last step takes
    // moveTo itself, free of rounding.
    current.cutoff = moveRemaining == 0 ? moveTo : moveFrom + (moveTo - moveFrom) * moveStep / transitionSamples;
    designSections (kind, current, sections);
}

void SmoothedButterworth::followTarget() noexcept
{
    if (! targetTaken)
    {
        targetTaken = true;
        takeTarget();
    }
}

void SmoothedButterworth::processMoved (StereoFrame* frames, int numFrames, double cutoffFactor) noexcept
{
    followTarget();

    if (numSections == 0 || numFrames <= 0)
        return;

    // The set cut-off moves on as in a plain block, without its per-frame designs.
    const int steps = std::min (numFrames, moveRemaining);
    moveStep += steps;
    moveRemaining -= steps;

    if (steps > 0)
        current.cutoff = moveRemaining == 0 ? moveTo : moveFrom + (moveTo - moveFrom) * moveStep / transitionSamples;

    const double factor = std::isfinite (cutoffFactor) && cutoffFactor > 0.0 ? cutoffFactor : 1.0;
    Design moved = current;
    // Held again, because the factor can carry a cut-off that was in range beyond what the design
    // accepts.
    moved.cutoff = std::clamp (current.cutoff * factor, lowestCutoff * current.sampleRate, cutoffLimit * current.sampleRate);
    // Tells the next process call that the sections were designed for a moved cut-off; current
    // keeps the unmoved one.
    movedCutoff = moved.cutoff;
    designSections (kind, moved, sections);

    for (int s = 0; s < numSections; ++s)
        processStereoBiquad (frames, numFrames, sections[(size_t) s], states[(size_t) s]);
}

void SmoothedButterworth::process (StereoFrame* frames, int numFrames) noexcept
{
    followTarget();

    if (numSections == 0)
        return;

    if (movedCutoff > 0.0)
    {
        // Back from a modulation: a move from where it left the cut-off to the set one.
        moveFrom = movedCutoff;
        moveStep = 0;
        // At least one step even without a transition: the sections still hold the moved design,
        // and only moveOneSample redesigns them for the set cut-off here.
        moveRemaining = std::max (1, transitionSamples);
        movedCutoff = 0.0;
    }

    int i = 0;

    for (; i < numFrames && moveRemaining > 0; ++i)
    {
        moveOneSample();
        StereoFrame v = frames[i];

        for (int s = 0; s < numSections; ++s)
            v = processBiquadFrame (sections[(size_t) s], states[(size_t) s], v);

        frames[i] = v;
    }

    // Also with no frames left: the block filter recovers each section's history.
    for (int s = 0; s < numSections; ++s)
        processStereoBiquad (frames + i, numFrames - i, sections[(size_t) s], states[(size_t) s]);
}

std::complex<double> SmoothedButterworth::getResponse (double normalisedFrequency) const
{
    std::complex<double> h (1.0, 0.0);

    // Until a valid rate is set the response is 1, matching process, which then passes the frames
    // unchanged. Afterwards it describes the target, even while a move is under way.
    if (! (target.sampleRate > 0.0))
        return h;

    Sections response;
    const int count = designSections (kind, target, response);

    for (int s = 0; s < count; ++s)
        h *= response[(size_t) s].responseAt (normalisedFrequency);

    return h;
}

void SmoothedButterworth::reset() noexcept
{
    // Clears the states of unused sections as well, so a later, higher order finds no old history.
    // The design and any move stay as they are.
    for (auto& s : states)
        s.reset();
}
