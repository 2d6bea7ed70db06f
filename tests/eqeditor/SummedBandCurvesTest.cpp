// The kept sums of the band curves: after any sequence of edits they hold bit for bit
// what sums made afresh hold (so a repainted curve matches a fresh paint to the last
// antialiased pixel), within a rounding of every band's curve summed plainly, and a
// change of one band traces that band alone.

#include "GraphTestSupport.h"

#include "eqeditor/GraphSubscriptions.h"
#include "eqeditor/SummedBandCurves.h"

namespace summed_band_curves_test
{

using namespace graphtest;

namespace
{
constexpr int width = 300, height = 200;

/** The sum of the channel's shown, audible static or dynamic bands, each band's curve
    taken afresh. */
std::vector<double> freshSum (EQScene& scene, int channel, bool dynamic)
{
    std::vector<double> sum (width, 0.0);

    for (auto* b : scene.getBandList().getTypedMembers())
        if (b->isShownInView() && b->isAudible() && graph::targetOf (*b) == channel && b->isDynamic() == dynamic)
            for (int x = 0; x < width; ++x)
                sum[(size_t) x] += (b->getCurveY (graph::columnPosition (x, width), false) - 0.5) * height;

    return sum;
}

/** The largest difference, in pixels, between the kept sums and the plain sums of
    every band's curve; 1e9 where a kept sum is not exactly what a fresh
    SummedBandCurves holds. */
double largestError (SummedBandCurves& sums, EQScene& scene)
{
    sums.update (&scene, width, height);
    SummedBandCurves afresh;
    afresh.update (&scene, width, height);
    double worst = 0.0;

    for (int channel = 0; channel <= 4; ++channel)
        for (bool dynamic : { false, true })
        {
            const auto fresh = freshSum (scene, channel, dynamic);
            const auto& kept = sums.getSum (channel, dynamic);

            if (kept != afresh.getSum (channel, dynamic) || sums.getCount (channel, dynamic) != afresh.getCount (channel, dynamic)
                || kept.size() != fresh.size())
                return 1.0e9;

            for (size_t x = 0; x < fresh.size(); ++x)
                worst = std::max (worst, std::abs (kept[x] - fresh[x]));
        }

    return worst;
}

using SummedCurves = TwoInstances;
} // namespace

TEST_F (SummedCurves, KeptSumsEqualFreshSumsAfterRandomEdits)
{
    auto& scene = a.getScene();
    scene.getScaleParameter().setValue (nullptr, {}, true, 15.0);
    juce::Random random (5);

    for (int i = 0; i < 12; ++i)
        addBand (a, i % 7, random.nextDouble(), random.nextDouble() * 2.0 - 1.0, i % 5);

    SummedBandCurves sums;
    ASSERT_LT (largestError (sums, scene), 1.0e-3);

    // Gains, frequencies, widths, types, channels, mutes, solos, dynamics, phase,
    // oversampling, rates, the power and removals at random, the sums checked after
    // each.
    for (int step = 0; step < 200; ++step)
    {
        const auto& bands = scene.getBandList().getTypedMembers();

        if (bands.isEmpty())
            break;

        auto* band = bands[random.nextInt (bands.size())];
        const int what = random.nextInt (13);

        switch (what)
        {
            case 0: band->gain.setValue (nullptr, {}, true, random.nextDouble() * 2.0 - 1.0); break;
            case 1: band->frequency.setValue (nullptr, {}, true, random.nextDouble()); break;
            case 2: band->width.setNormalisedValue (nullptr, true, random.nextDouble()); break;
            case 3: band->setType (random.nextInt (11), nullptr); break;
            case 4: band->channel.setValue (nullptr, {}, true, random.nextInt (5)); break;
            case 5: band->setMuted (! band->isMuted()); break;
            case 6: band->ratio.setValue (nullptr, {}, true, band->isDynamic() ? 0.0 : 0.5); break;
            case 7: band->setSoloed (! band->isSoloed()); break;
            case 8: band->linearPhase.setValue (nullptr, {}, true, band->isLinearPhase() ? 0.0 : 1.0); break;
            case 9: a.getActiveOverSampler().getRatioParameter().setValue (nullptr, {}, true, random.nextInt (3)); break;
            case 10: a.prepareToPlay (random.nextBool() ? 48000.0 : 96000.0, 512); break;
            case 11: scene.getPowerParameter().setValue (nullptr, {}, true, random.nextInt (4) == 0 ? 0.0 : 1.0); break;
            default:
                if (random.nextInt (4) == 0)
                    band->moveToSpares (&host.history);
                else
                    addBand (a, random.nextInt (7), random.nextDouble(), random.nextDouble() * 2.0 - 1.0, random.nextInt (5));
                break;
        }

        settle();
        ASSERT_LT (largestError (sums, scene), 1.0e-3) << "step " << step << ", edit " << what;
    }

    // The scene's range moves every band's rows.
    scene.getScaleParameter().setValue (nullptr, {}, true, 6.0);
    EXPECT_LT (largestError (sums, scene), 1.0e-3);
}

TEST_F (SummedCurves, AChangeTracesTheBandsItChangedOrAddedAndAnUnchangedSceneNone)
{
    for (int i = 0; i < 8; ++i)
        addBand (a, 0, (i + 0.5) / 8.0, 0.3);

    settle();
    SummedBandCurves sums;
    sums.update (&a.getScene(), width, height);
    ASSERT_EQ (sums.getNumTraces(), 8);

    EXPECT_FALSE (sums.update (&a.getScene(), width, height));
    EXPECT_EQ (sums.getNumTraces(), 8) << "nothing changed";

    bandAt (a, 3)->gain.setValue (nullptr, {}, true, -0.4);
    EXPECT_TRUE (sums.update (&a.getScene(), width, height));
    EXPECT_EQ (sums.getNumTraces(), 9) << "the changed band alone";

    // Bands that come and go: the others keep their rows, and the sums stay those of a
    // fresh count.
    bandAt (a, 5)->moveToSpares (&host.history);
    addBand (a, 0, 0.9, -0.2);
    addBand (a, 3, 0.2, 0.5);
    settle();
    EXPECT_TRUE (sums.update (&a.getScene(), width, height));
    EXPECT_EQ (sums.getNumTraces(), 11) << "the two new bands alone";
    EXPECT_LT (largestError (sums, a.getScene()), 1.0e-3);

    sums.update (&a.getScene(), width + 1, height);
    EXPECT_EQ (sums.getNumTraces(), 20) << "a new size traces every band";
}

} // namespace summed_band_curves_test
