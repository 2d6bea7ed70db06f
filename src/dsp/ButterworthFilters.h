#pragma once

#include "dsp/StereoBiquad.h"

#include <juce_core/juce_core.h>

#include <array>

/** A Butterworth low or high pass on stereo frames (bilinear, corner prewarped: -3.01 dB
    at the cut-off at every rate). Parameters are taken at the next block; a new cut-off
    is reached by a straight move over the transition, redesigned every sample, so it
    never steps; rate and order change at once. The cut-off is held below 0.49 x rate,
    and non-finite parameters are ignored. One thread sets the parameters and runs the
    filter (a band's audio thread); what it applies at any parameters is the static
    design's, which any thread may ask for. */
class SmoothedButterworth
{
public:
    enum class Kind
    {
        lowPass,
        highPass
    };

    static constexpr int maxSupportedOrder = 8;

    SmoothedButterworth (Kind kind, int maxOrder, int transitionSamples);

    /** The order is held to 1 .. the design's maximum order. Parameters equal to the
        ones set last change nothing (a move under way goes on). */
    void setParameters (double sampleRate, int order, double cutoffHz, double ignoredQ = 0.0) noexcept;

    /** The frames a move to a new cut-off takes from now on. */
    void setTransitionSamples (int samples) noexcept { transitionSamples = juce::jmax (0, samples); }

    /** Filters the frames in place; passes them unchanged until parameters are set. */
    void process (StereoFrame* frames, int numFrames) noexcept;

    /** Filters the frames in place with the cut-off the processing has reached times
        the factor (held to the design's range), designed once for all of them: a
        modulation's piece. A move to a new cut-off goes on underneath; the next plain
        block moves from the moved cut-off back to the set one over the transition. */
    void processMoved (StereoFrame* frames, int numFrames, double cutoffFactor) noexcept;

    /** The complex response of the parameters set last at a frequency given as a
        fraction of the sample rate. */
    std::complex<double> getResponse (double normalisedFrequency) const;

    /** The sections of the pass of that kind, order (held to 1 .. maxSupportedOrder) and
        cut-off at the rate, into out (room for (order + 1) / 2): the design this filter
        runs once a move has ended. Answers how many; none for parameters that are not
        positive finite numbers. Any thread. */
    static int designFor (Kind kind, double sampleRate, int order, double cutoffHz, BiquadCoefficients* out) noexcept;

    /** Clears the history of both lanes. */
    void reset() noexcept;

    Kind getKind() const noexcept { return kind; }
    int getMaxOrder() const noexcept { return maxOrder; }
    int getTransitionSamples() const noexcept { return transitionSamples; }

    /** The cut-off the processing uses now (moving during a transition). */
    double getCurrentCutoff() const noexcept { return current.cutoff; }

private:
    struct Design
    {
        double sampleRate = 0.0;
        int order = 0;
        double cutoff = 0.0;
    };

    using Sections = std::array<BiquadCoefficients, (maxSupportedOrder + 1) / 2>;

    static int designSections (Kind kind, const Design& design, Sections& sections) noexcept;
    Design held (double sampleRate, int order, double cutoffHz) const noexcept;
    void takeTarget() noexcept;
    void moveOneSample() noexcept;
    void followTarget() noexcept;

    const Kind kind;
    const int maxOrder;
    int transitionSamples;

    Design target;        // the parameters set last
    bool targetTaken = true;
    Design current;
    double moveFrom = 0.0, moveTo = 0.0;
    int moveStep = 0, moveRemaining = 0;
    double movedCutoff = 0.0; // the cut-off of the last moved piece; 0 when none
    Sections sections;
    std::array<StereoBiquadState, std::tuple_size<Sections>::value> states;
    int numSections = 0;
};

/** The third-order high pass ("high pass (18db)") and its first-order relatives. */
class ButterworthHighPass : public SmoothedButterworth
{
public:
    ButterworthHighPass (int order, int transition)
        : SmoothedButterworth (Kind::highPass, order, transition)
    {
    }
};

class ButterworthLowPass : public SmoothedButterworth
{
public:
    ButterworthLowPass (int order, int transition)
        : SmoothedButterworth (Kind::lowPass, order, transition)
    {
    }
};
