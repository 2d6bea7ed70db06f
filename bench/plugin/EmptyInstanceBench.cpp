// What an instance with no band costs on the audio thread, built as the plug-in's
// creation function builds it (analyser taps, the modulation system, the EQ element)
// with no editor open and nothing reading its analysers: the processor's processBlock
// on 512-frame blocks of noise at 44.1 kHz. The baseline is the copy of the noise into
// the block that every iteration of both cases makes: "copy+process / copy" is 1 for
// an instance that costs nothing, 2 for one that costs a bare copy. Argument 1 puts a
// renderer on each tap, as an open editor or another instance's reference does (the
// taps then work as they did for every block before they learned to idle).

#include "../../tests/plugin/PluginTestSupport.h"
#include "analysis/polyviewIO.h"
#include "curves/ClassicModulationSources.h"
#include "eq/EQScenes.h"
#include "plugin/ModulatableMultiFxProduct.h"
#include "plugin/ProductServices.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace empty_instance_bench
{

namespace
{
constexpr int blockSize = 512;

/** The noise and the block each iteration copies it into, at the same addresses for
    both cases: where two buffers lie relative to each other can alone double the time
    of a copy between them (loads and stores 4 KB apart collide), so each case gets the
    copy of the other. The block's channels lie a page and a quarter past the noise's,
    on storage that starts a page, so that every run copies between the same offsets. */
struct Blocks
{
    Blocks()
    {
        juce::Random random (5);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                source.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
    }

    static Blocks& get()
    {
        static Blocks blocks;
        return blocks;
    }

    struct Free { void operator() (float* p) const noexcept { std::free (p); } };
    std::unique_ptr<float, Free> storage { static_cast<float*> (std::aligned_alloc (4096, 4 * 4096)) };
    float* sourceChannels[2] = { storage.get(), storage.get() + blockSize };
    float* blockChannels[2] = { storage.get() + 2 * blockSize + blockSize / 2, storage.get() + 3 * blockSize + blockSize / 2 };
    juce::AudioBuffer<float> source { sourceChannels, 2, blockSize };
    juce::AudioBuffer<float> block { blockChannels, 2, blockSize };
};

void BM_EmptyInstanceBareCopy (benchmark::State& state)
{
    const auto& source = Blocks::get().source;
    auto& block = Blocks::get().block;

    for (auto _ : state)
    {
        block.makeCopyOf (source, true);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }
}

void BM_EmptyInstance (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolders folders;
    ProductServices::install();
    polyviewIO::installAsElementTaps();
    ClassicModulationSources::installAsProductModulation();

    {
        auto frame = std::make_unique<MultiFxFrame>();
        auto* product = new ModulatableMultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde")); // owned by the frame
        frame->prepareToPlay (44100.0, blockSize);

        const auto& source = Blocks::get().source;
        auto& block = Blocks::get().block;
        juce::MidiBuffer midi;

        auto* eq = dynamic_cast<EQScenes*> (product->getMainElement());
        auto* taps = eq != nullptr ? dynamic_cast<polyviewIO*> (eq->getAnalyserTaps()) : nullptr;
        std::unique_ptr<StereoAnalyzerRenderer> preReader, postReader;

        if (state.range (0) != 0 && taps != nullptr)
        {
            auto& settings = taps->getSettings().getSettings();
            preReader = std::make_unique<StereoAnalyzerRenderer> (&taps->getPre().getAnalyser(), &settings);
            postReader = std::make_unique<StereoAnalyzerRenderer> (&taps->getPost().getAnalyser(), &settings);
        }

        for (int i = 0; i < 100; ++i)
        {
            block.makeCopyOf (source, true);
            frame->processBlock (block, midi);
        }

        for (auto _ : state)
        {
            block.makeCopyOf (source, true);
            frame->processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }
    }

    AnalyserTaps::setMaker ({});
}
} // namespace

BENCHMARK (BM_EmptyInstanceBareCopy);
BENCHMARK (BM_EmptyInstance)->Arg (0)->Arg (1);

} // namespace empty_instance_bench
