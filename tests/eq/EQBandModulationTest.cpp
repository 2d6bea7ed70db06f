// Modulation of the equaliser's bands, measured through the processor: an LFO wired to
// a band's gain or frequency moves the level of a sine at the band's frequency at the
// LFO's rate.

#include "../plugin/PluginTestSupport.h"
#include "SineMeasurement.h"
#include "curves/ClassicModulationSources.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/ModulatableMultiFxProduct.h"

#include <gtest/gtest.h>

namespace
{

using namespace sinemeasurement;
constexpr int blockSize = 512;

struct ModulatedEQ
{
    ModulatedEQ()
    {
        ClassicModulationSources::installAsProductModulation();
        frame = std::make_unique<MultiFxFrame>();
        product = new ModulatableMultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde"));
        eq = dynamic_cast<EQScenes*> (product->getMainElement());
        frame->prepareToPlay (rate, blockSize);
    }

    ~ModulatedEQ()
    {
        frame.reset();
        ProductModulation::setMaker (nullptr);
    }

    ClassicModulationSources& sources() { return *dynamic_cast<ClassicModulationSources*> (product->getModulation()); }

    EQSceneBand* addBell (double hz, double db)
    {
        auto& scene = eq->getScene();
        auto* band = scene.createBand (nullptr, BandTypeParameter::peak, hz, db / 15.0);
        scene.dispatchPendingMessages();
        return band;
    }

    /** An LFO (2 Hz without a host tempo) wired to the parameter with the depth. */
    LFO* wire (Parameter& target, double depth)
    {
        auto* lfo = new LFO();
        lfo->moveTo (&sources().getLFOs());
        auto* c = target.connectSource (lfo, 0, nullptr);
        EXPECT_NE (c, nullptr);

        if (c != nullptr)
            c->getDepth().setValue (nullptr, {}, false, depth);

        return lfo;
    }

    /** The level in dB of the output's 1 kHz sine in windows of 5 ms, for two seconds. */
    std::vector<double> levels (double hz = 1000.0)
    {
        const int total = (int) rate * 2;
        auto signal = sine (hz, total);
        juce::MidiBuffer midi;

        for (int start = 0; start < total; start += blockSize)
        {
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, total - start));
            frame->processBlock (block, midi);
        }

        std::vector<double> db;
        const int window = (int) (rate / 200); // five whole cycles of 1 kHz ... roughly

        for (int start = (int) rate / 4; start + window <= total; start += window)
        {
            double sum = 0.0;

            for (int i = start; i < start + window; ++i)
                sum += signal.getSample (0, i) * signal.getSample (0, i);

            db.push_back (juce::Decibels::gainToDecibels (std::sqrt (2.0 * sum / window) / 0.25, -200.0));
        }

        return db;
    }

    ScopedDataFolders folders;
    std::unique_ptr<MultiFxFrame> frame;
    ModulatableMultiFxProduct* product = nullptr;
    EQScenes* eq = nullptr;
};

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
