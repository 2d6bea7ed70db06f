// Modulation of the equaliser's bands, measured through the processor: an LFO wired to
// a band's gain or frequency moves the level of a sine at the band's frequency at the
// LFO's rate.

#include "ModulatedEQ.h"

#include <algorithm>

namespace
{

std::pair<double, double> spread (const std::vector<double>& v)
{
    auto [lo, hi] = std::minmax_element (v.begin(), v.end());
    return { *lo, *hi };
}

} // namespace

TEST (EQBandModulation, AnLFOOnABellsGainSwingsTheLevelByTheDepthAtTheLFOsRate)
{
    ModulatedEQ eq;
    auto* bell = eq.addBell (1000.0, 0.0);
    ASSERT_NE (bell, nullptr);

    const auto still = spread (eq.levels());
    EXPECT_NEAR (still.first, 0.0, 0.1);
    EXPECT_NEAR (still.second, 0.0, 0.1);

    // Depth 0.4 of the gain's range (15 dB): the LFO's -1 .. 1 swings the bell by
    // 6 dB either way.
    eq.wire (bell->gain, 0.4);
    const auto moving = eq.levels();
    const auto [lo, hi] = spread (moving);
    EXPECT_NEAR (hi, 6.0, 0.3);
    EXPECT_NEAR (lo, -6.0, 0.3);

    // One cycle every half second (100 windows of 5 ms).
    double samePhase = 0.0, halfPhase = 0.0;

    for (size_t i = 0; i + 100 < moving.size(); ++i)
    {
        samePhase = std::max (samePhase, std::abs (moving[i + 100] - moving[i]));
        halfPhase = std::max (halfPhase, std::abs (moving[i + 50] - moving[i]));
    }

    EXPECT_LT (samePhase, 0.5);
    EXPECT_GT (halfPhase, 2.0);
}

TEST (EQBandModulation, AnLFOOnABellsFrequencyMovesItAcrossTheSine)
{
    ModulatedEQ eq;
    auto* bell = eq.addBell (1000.0, 12.0);
    bell->width.setValue (nullptr, {}, true, -0.5); // narrow: Q about 3
    eq.eq->getScene().dispatchPendingMessages();

    const auto still = spread (eq.levels());
    EXPECT_NEAR (still.second, 12.0, 0.3);

    // The LFO moves the centre up to a third of the frequency axis away from 1 kHz.
    eq.wire (bell->frequency, 0.33);
    const auto [lo, hi] = spread (eq.levels());
    EXPECT_GT (hi, 11.0);
    EXPECT_LT (lo, 3.0);
}

TEST (EQBandModulation, AMutedSourceLeavesTheBandAsItWas)
{
    ModulatedEQ eq;
    auto* bell = eq.addBell (1000.0, 6.0);
    auto* lfo = eq.wire (bell->gain, 0.2);
    lfo->setMuted (true);
    const auto [lo, hi] = spread (eq.levels());
    EXPECT_NEAR (lo, 6.0, 0.1);
    EXPECT_NEAR (hi, 6.0, 0.1);

    lfo->setMuted (false);
    const auto moving = spread (eq.levels());
    EXPECT_NEAR (moving.first, 3.0, 0.3);
    EXPECT_NEAR (moving.second, 9.0, 0.3);
}
