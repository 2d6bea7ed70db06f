/*
 * Measures what modulating one band adds to the equaliser's processBlock. The modulation maker is
 * installed before the product is built, the bands are then created and their messages dispatched,
 * and the LFO is connected last, all outside the timed loop. Comparing the two arguments gives the
 * cost of the connection.
 */
#include "curves/ClassicModulationSources.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/ModulatableMultiFxProduct.h"

#include <benchmark/benchmark.h>

namespace modulation_bench
{

namespace
{

/** processBlock of the plug-in over the equaliser with eight static bells, 512 stereo
    frames at 44.1 kHz. Argument: 0 no modulation, 1 one LFO wired to the frequency of
    one band. The "rtf" counter is the real-time factor (seconds of audio per second). */
void BM_EQWithLFOOnABand (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::createTempFile ("orbalinde-bench");
    Product::setSystemFolders (folder, folder);
    ClassicModulationSources::installAsProductModulation();
    constexpr int blockSize = 512;
    constexpr double rate = 44100.0;

    {
        MultiFxFrame frame;
        auto* product = new ModulatableMultiFxProduct (frame, new EQScenes::Factory ("Orbalinde"));
        auto* eq = dynamic_cast<EQScenes*> (product->getMainElement());
        auto& scene = eq->getScene();
        frame.prepareToPlay (rate, blockSize);

        juce::Array<EQSceneBand*> bands;

        // Bands lie an octave apart, from 100 Hz at i = 0 to 12800 Hz at i = 7, with gain values
        // alternating between 0.2 and -0.2.
        for (int i = 0; i < 8; ++i)
            bands.add (scene.createBand (nullptr, BandTypeParameter::peak, 100.0 * std::pow (2.0, i), (i % 2 == 0 ? 3.0 : -3.0) / 15.0));

        scene.dispatchPendingMessages();

        if (state.range (0) == 1)
        {
            auto* sources = dynamic_cast<ClassicModulationSources*> (product->getModulation());
            auto* lfo = new LFO();
            lfo->moveTo (&sources->getLFOs());
            // Index 3 is the band created at 800 Hz.
            bands[3]->frequency.connectSource (lfo, 0, nullptr);
        }

        juce::AudioBuffer<float> block (2, blockSize);
        juce::Random random (1);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            // Fresh noise replaces the processed block each time; filling it is timed too, equally
            // for both arguments.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, 0.25f * (random.nextFloat() - 0.5f));

            frame.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        // kIsRate divides by the measured time: 1000 iterations hold about 11.6 s of audio, so
        // finishing them in 0.1 s reads as about 116.
        state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * blockSize / rate, benchmark::Counter::kIsRate);
    }

    // The maker is shared by the process, so it is cleared for whatever runs next.
    ProductModulation::setMaker (nullptr);
    Product::setSystemFolders ({}, {});
    folder.deleteRecursively();
}

} // namespace

BENCHMARK (BM_EQWithLFOOnABand)->Arg (0)->Arg (1);

} // namespace modulation_bench
