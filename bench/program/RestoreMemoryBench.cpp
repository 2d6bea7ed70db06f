// What a host's restores leave in memory: the program's processor, as its creation
// function makes it and prepared, given one state ten thousand times over as a host gives
// it (a restore, a block of audio, the message loop turned until it runs dry), the state
// the program saved of eight linear-phase bells whose gains host slots drive. Counters,
// not times: the memory the process has resident ("rss kB", pages touched, from
// /proc/self/statm) and malloc's bytes in use ("heap kB", mapped blocks included) after
// 100, 1000, 5000 and 10000 restores. Once the allocator has settled they stay flat:
//
//   taskset -c 2-7 build/release/orbalinde_bench --benchmark_filter=RestoreMemory

#include "../../tests/plugin/PluginTestSupport.h"
#include "../../tests/support/MessageLoopStep.h"
#include "curves/ClassicModulationSources.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "plugin/AnalyserTaps.h"
#include "plugin/ModulatableMultiFxProduct.h"
#include "plugin/VexoFrame.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace restore_memory_bench
{

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

double residentKiB()
{
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), false);
    return fields.size() > 1 ? fields[1].getDoubleValue() * (double) sysconf (_SC_PAGESIZE) / 1024.0 : 0.0;
}

double heapKiB()
{
    const auto m = mallinfo2();
    return (double) (m.uordblks + m.hblkhd) / 1024.0;
}

void turnMessageLoop()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

std::unique_ptr<juce::AudioProcessor> preparedProcessor()
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    processor->setPlayConfigDetails (2, 2, rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    return processor;
}

/** The program's save of eight linear-phase bells whose gains slots 1 to 8 drive. */
juce::MemoryBlock linearPhaseBellsOnSlots()
{
    auto processor = preparedProcessor();
    auto& product = dynamic_cast<ModulatableMultiFxProduct&> (*dynamic_cast<VexoFrame&> (*processor).getProduct());
    auto& eq = dynamic_cast<EQScenes&> (*product.getMainElement());
    auto& slots = dynamic_cast<ClassicModulationSources&> (*product.getModulation()).getHostSlots();

    for (int band = 0; band < 8; ++band)
    {
        auto* bell = eq.getScene().createBand (nullptr, BandTypeParameter::peak, 100.0 * (band + 1), 0.1 * (band - 4));
        bell->linearPhase.setValue (nullptr, {}, true, 1.0);
        bell->gain.connectSource (slots.getSlot (band), 0, nullptr);
    }

    turnMessageLoop();
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    processor->releaseResources();
    return state;
}

void BM_RestoreMemory (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolders folders;

    {
        const auto saved = linearPhaseBellsOnSlots();
        auto processor = preparedProcessor();
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (1);

        for (auto _ : state)
        {
            int restores = 0;

            for (const int until : { 100, 1000, 5000, 10000 })
            {
                for (; restores < until; ++restores)
                {
                    processor->setStateInformation (saved.getData(), (int) saved.getSize());

                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < blockSize; ++i)
                            block.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));

                    processor->processBlock (block, midi);
                    turnMessageLoop();
                }

                state.counters["rss kB " + std::to_string (until)] = residentKiB();
                state.counters["heap kB " + std::to_string (until)] = heapKiB();
            }

            juce::MemoryBlock again;
            processor->getStateInformation (again);

            if (again != saved)
                state.SkipWithError ("the state saved after the restores is not the state restored");
        }

        processor->releaseResources();
    }

    ProductModulation::setMaker (nullptr);
    AnalyserTaps::setMaker ({});
}
} // namespace

BENCHMARK (BM_RestoreMemory)->Iterations (1)->Unit (benchmark::kSecond);

} // namespace restore_memory_bench
