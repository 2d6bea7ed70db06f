#pragma once

#include "plugin/MultiFXChainElement.h"

#include <atomic>

/** Adds harmonics to stereo frames by "mix": "Soft"/"Agressive" a soft-clipped copy of
    the DC-free squared input (even harmonics), "Full" tanh of a product of two
    followers (DC removed, as the term is positive), "Off" nothing. Time constants are
    given at 44.1 kHz and scaled to the rate, each one-pole coefficient held to (0, 1]
    so the unit stays stable below 22.05 kHz. "threshold" is saved but not heard. */
class Saturation : public MultiFXChainElement
{
public:
    enum Type
    {
        off = 0,
        soft = 1,
        agressive = 2,
        full = 3
    };

    Saturation();
    ~Saturation() override;

    /** What the shaping of a block is made from: the type and "mix" as they stand. */
    struct Shaping
    {
        int shape = off;
        double mix = 0.0;

        /** A type other than "Off" and a "mix" above 0. */
        bool shapes() const noexcept { return shape > off && shape <= full && mix != 0.0; }
    };

    Shaping getShaping() const noexcept;

    /** Shapes the block in place (the state frames are not used), with the shaping the
        owner holds for the block, else the one that stands. */
    void process (SSE2Buffer& pairs, StereoFrame* state) override;

    /** Audio thread: the shaping process takes for the blocks until the next call
        (null: the one that stands), for an owner that keeps its settings apart from
        the values being written meanwhile. */
    void holdShapingForBlock (const Shaping* held) noexcept { heldShaping = held; }

    /** Whether process shapes at all: a type other than "Off" and a "mix" above 0. */
    bool shapes() noexcept;

    /** Whether the unit would hand a block back as it came (no shaping, oversampling,
        dry signal or wiring, wet at unity): its owner then skips it. Audio thread. */
    bool isIdle() noexcept;

    /** isIdle, the wiring left out: for an owner that asks its modulation driver
        whether any connection is listed at all before it passes a block. */
    bool isIdleButForWiring() noexcept;

    /** Both rate announcements (the element's hook and the oversampler's): prepare, and
        pair buffers for the new factor. */
    void processingRateChanged (double processingRate) override
    {
        prepare (processingRate);
        reservePairBuffers();
    }

    /** Takes a new processing rate (any thread, one atomic): the next block recomputes
        the coefficients and clears the followers s1 .. s4 (the DC blockers keep their
        history) before it shapes. A rate that is not a positive finite number changes
        nothing. */
    void prepare (double processingRate);

    double getProcessingRate() const noexcept { return rate.load(); }

    SimpleParameter& getTypeParameter() { return type; }
    DBParameter& getThreshold() { return threshold; }
    PercentageParameter& getMix() { return mix; }

    /** The one-pole and DC-blocker coefficients at a rate (clamped as described). */
    struct Coefficients
    {
        double soft, a1, a2, a3, dcPole;

        static Coefficients forRate (double processingRate) noexcept;
    };

    /** The coefficients at the rate last taken. */
    Coefficients getCoefficients() const noexcept { return Coefficients::forRate (rate.load()); }

private:
    /** y[n] = v[n] - v[n-1] + R y[n-1], per lane. */
    struct DCBlocker
    {
        double previousInput[2] = {}, previousOutput[2] = {};

        double run (int lane, double v, double pole) noexcept
        {
            const double y = (v - previousInput[lane]) + pole * previousOutput[lane];
            previousInput[lane] = v;
            previousOutput[lane] = y;
            return y;
        }
    };

    void processClipped (SSE2Buffer& pairs, double c, double g) noexcept;
    void processFull (SSE2Buffer& pairs, double m) noexcept;

    /** Once per block: when a follower or DC blocker no longer holds a finite number
        (a NaN or an infinity came in), the unit starts again from silence. */
    void recoverMemories() noexcept;

    /** At the start of a block: the coefficients for a rate taken since the last one
        (and the followers cleared). */
    void followRate() noexcept;

    SimpleParameter type { "type", 0.0, 3.0, 3.0 };
    DBParameter threshold { "threshold", -128.0, 128.0, 0.0 };
    PercentageParameter mix { "mix", 0.0, 0.0, 1.0 };

    const Shaping* heldShaping = nullptr; // the audio thread's
    std::atomic<double> rate { 44100.0 };
    std::atomic<juce::uint32> preparations { 0 };
    juce::uint32 preparationsSeen = 0; // the audio thread's: the preparation of coefficients
    Coefficients coefficients = Coefficients::forRate (44100.0);
    double s1[2] = {}, s2[2] = {}, s3[2] = {}, s4[2] = {};
    DCBlocker dcA;    // the squared input of "Soft" and "Agressive"
    DCBlocker dcB;    // the output of "Soft" and "Agressive"
    DCBlocker dcFull; // the added term of "Full"

    JUCE_DECLARE_NON_COPYABLE (Saturation)
};
