#pragma once

#include "dsp/StereoBiquad.h"

#include <array>
#include <atomic>

/** A Butterworth low or high pass on stereo frames (bilinear, corner prewarped: -3.01 dB
    at the cut-off at every rate). Parameters may be set from any thread and are taken
    at the next block; a new cut-off is reached by a straight move over the transition,
    redesigned every sample, so it never steps; rate and order change at once. The
    cut-off is held below 0.49 x rate, and non-finite parameters are ignored. The
    response answers the last parameters set, for the thread that sets them. */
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

    /** The order is held to 1 .. the design's maximum order. */
    void setParameters (double sampleRate, int order, double cutoffHz, double ignoredQ = 0.0);

    /** The processing's target alone (not the response), unless it is the target
        already (a target set again would start a new transition): for a thread that
        runs the filter and must hear a value before the setting thread follows it up. */
    void setTargetIfChanged (double sampleRate, int order, double cutoffHz) noexcept;

    /** Filters the frames in place; passes them unchanged until parameters are set. */
    void process (StereoFrame* frames, int numFrames) noexcept;

    /** Filters the frames in place with the cut-off the processing has reached times
        the factor (held to the design's range), designed once for all of them: a
        modulation's piece. A move to a new cut-off goes on underneath; the next plain
        block moves from the moved cut-off back to the set one over the transition. */
    void processMoved (StereoFrame* frames, int numFrames, double cutoffFactor) noexcept;

    /** The complex response at a frequency given as a fraction of the sample rate. */
    std::complex<double> getResponse (double normalisedFrequency) const;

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
    void storeTarget (const Design& d) noexcept;
    void takeTarget() noexcept;
    void moveOneSample() noexcept;
    void followTarget() noexcept;

    const Kind kind;
    const int maxOrder;
    const int transitionSamples;

    // Handed from the thread that sets parameters to the processing.
    std::atomic<double> targetRate { 0.0 }, targetCutoff { 0.0 };
    std::atomic<int> targetOrder { 0 };
    std::atomic<unsigned> targetVersion { 0 };

    // The setter's side: the design the response answers.
    Design responseDesign;
    Sections responseSections;
    int numResponseSections = 0;

    // The processing side.
    unsigned seenVersion = 0;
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
