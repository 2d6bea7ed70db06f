// What loading a saved state with many bands costs: setStateInformation on a new
// processor (built and deleted outside the timing) for a state holding 1, 100 or
// 1000 static minimum-phase peak bands. "residentMB" is how much the process's
// resident memory grew during the load (the bands and everything they allocate);
// the 1-band run is the baseline the others are read against.

#include "../../tests/plugin/PluginTestSupport.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxProduct.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

std::unique_ptr<MultiFxFrame> makeProcessor()
{
    auto frame = std::make_unique<MultiFxFrame>();
    new MultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde")); // owned by the frame
    frame->prepareToPlay (rate, blockSize);
    return frame;
}

/** The process's resident memory in bytes. */
double residentBytes()
{
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), " ", "");
    return fields.size() > 1 ? fields[1].getDoubleValue() * (double) ::sysconf (_SC_PAGESIZE) : 0.0;
}

/** A saved state whose scenes hold numBands copies of one peak band. */
juce::MemoryBlock stateWithBands (int numBands)
{
    auto source = makeProcessor();
    auto* eq = dynamic_cast<EQScenes*> (dynamic_cast<MultiFxProduct*> (source->getProduct())->getMainElement());
    eq->getScene().createBand (nullptr, BandTypeParameter::peak, 1000.0, 0.2);

    juce::MemoryBlock block;
    source->getStateInformation (block);
    auto document = AudioProcessorLight::readStateBlock (block.getData(), (int) block.getSize());

    std::function<void (juce::XmlElement&)> grow = [&] (juce::XmlElement& e)
    {
        if (e.hasTagName ("eqscene"))
            if (auto* list = e.getChildByName ("audioitemlist"))
                if (auto* band = list->getFirstChildElement())
                    for (int i = 1; i < numBands; ++i)
                        list->addChildElement (new juce::XmlElement (*band));

        for (auto* child : e.getChildIterator())
            grow (*child);
    };

    grow (*document);
    AudioProcessorLight::writeStateBlock (*document, block);
    return block;
}

void loadState (benchmark::State& state)
{
    ScopedDataFolders folders;
    const auto block = stateWithBands ((int) state.range (0));
    double grown = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto frame = makeProcessor();
        const double before = residentBytes();
        state.ResumeTiming();

        frame->setStateInformation (block.getData(), (int) block.getSize());

        state.PauseTiming();
        grown += residentBytes() - before;
        frame.reset();
        state.ResumeTiming();
    }

    state.counters["residentMB"] = grown / (double) state.iterations() / (1024.0 * 1024.0);
}
} // namespace

BENCHMARK (loadState)->Arg (1)->Arg (100)->Arg (1000)->Unit (benchmark::kMillisecond)->Iterations (2);
