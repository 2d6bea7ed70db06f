// Building and serialising an XML tree the size of a full equaliser state
// (one element per band with a handful of attributes).

#include <juce_core/juce_core.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace xml_bench
{

namespace
{

// The returned root owns its child elements, so the pointer taken for each band is only borrowed
// while its attributes are set. With numChildren at 0 the root comes back without bands.
std::unique_ptr<juce::XmlElement> makeState (int numChildren)
{
    auto root = std::make_unique<juce::XmlElement> ("STATE");
    root->setAttribute ("version", "2.2");

    for (int i = 0; i < numChildren; ++i)
    {
        auto* band = root->createNewChildElement ("BAND");
        band->setAttribute ("index", i);
        // The cast to double keeps the exponent fractional, where integer division would give 0
        // for every band. Of 100 bands, band 50 lands at 20 * 1000^0.5, about 632 Hz, and band 99
        // at about 18.7 kHz.
        band->setAttribute ("frequency", 20.0 * std::pow (1000.0, i / double (numChildren)));
        band->setAttribute ("gain", -12.0 + 0.24 * i);
        band->setAttribute ("q", 0.707);
        band->setAttribute ("shape", "bell");
        band->setAttribute ("enabled", i % 3 != 0 ? 1 : 0);
    }

    return root;
}

void BM_XmlBuildAndSerialise (benchmark::State& state)
{
    const auto numChildren = static_cast<int> (state.range (0));
    size_t bytes = 0;

    for (auto _ : state)
    {
        const auto xml = makeState (numChildren);
        const auto text = xml->toString();
        bytes += text.getNumBytesAsUTF8();
        benchmark::DoNotOptimize (text.getCharPointer().getAddress());
    }

    state.SetBytesProcessed (static_cast<int64_t> (bytes));
}

void BM_XmlParse (benchmark::State& state)
{
    // Built once ahead of the timed loop, so the figure covers parsing and the release of each
    // parsed tree, not the building of the text.
    const auto text = makeState (static_cast<int> (state.range (0)))->toString();

    for (auto _ : state)
    {
        auto xml = juce::parseXML (text);
        benchmark::DoNotOptimize (xml.get());
    }

    state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) * text.getNumBytesAsUTF8());
}

} // namespace

BENCHMARK (BM_XmlBuildAndSerialise)->Arg (100);
BENCHMARK (BM_XmlParse)->Arg (100);

} // namespace xml_bench
