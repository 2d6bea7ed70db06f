// Sampling a breakpoint curve into a table, and reading a velocity map's published
// table, each beside a plain baseline in the same run:
//   - BM_CurveGetValueAt: 16 nodes (all four shapes) into 1024 entries; baseline
//     BM_TableFillBaseline writes the same 1024 entries with a straight ramp.
//   - BM_MapLookup: one interpolated, wrapped read of a 512-entry map through its
//     reader (spin lock taken and released); baseline BM_PlainLookupBaseline does the
//     same arithmetic on a plain array.

#include "curves/VeloMap.h"

#include <benchmark/benchmark.h>

namespace curve_bench
{

namespace
{
constexpr int tableSize = 1024;
constexpr int numNodes = 16;
constexpr int mapSize = 512;

void BM_TableFillBaseline (benchmark::State& state)
{
    std::vector<double> table (tableSize);

    for (auto _ : state)
    {
        for (int i = 0; i < tableSize; ++i)
            table[(size_t) i] = 1.0 - (double) i / tableSize;

        benchmark::DoNotOptimize (table.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * tableSize);
}

void BM_CurveGetValueAt (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    AutomationLoop loop;
    juce::Random random (3);

    for (int i = 0; i < numNodes; ++i)
    {
        auto* node = loop.createItem (nullptr);
        node->setPosition (false, i / (double) (numNodes - 1));
        node->setValue (random.nextDouble());
        node->setMode (i % 4);
        node->setCurve (0.2 + 0.6 * random.nextDouble());
        node->moveTo (&loop);
    }

    std::vector<double> table (tableSize);

    for (auto _ : state)
    {
        loop.getValueAt (table.data(), tableSize);
        benchmark::DoNotOptimize (table.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * tableSize);
}

double interpolateWrapped (const double* table, int n, double position)
{
    const double wrapped = position - n * std::floor (position / n);
    const int k = juce::jlimit (0, n - 1, (int) wrapped);
    const double f = wrapped - k;
    return (1.0 - f) * table[k] + f * table[(k + 1) % n];
}

void BM_PlainLookupBaseline (benchmark::State& state)
{
    std::vector<double> table (mapSize);

    for (int i = 0; i < mapSize; ++i)
        table[(size_t) i] = 0.5 * std::sin (juce::MathConstants<double>::twoPi * i / mapSize) + 0.5;

    double position = 0.0, sum = 0.0;

    for (auto _ : state)
    {
        sum += interpolateWrapped (table.data(), mapSize, position);
        position += 1.024;
        benchmark::DoNotOptimize (sum);
    }

    state.SetItemsProcessed (state.iterations());
}

void BM_MapLookup (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    VeloMap map ("lfo", mapSize, 1.0);
    std::vector<double> steps (mapSize);

    for (int i = 0; i < mapSize; ++i)
        steps[(size_t) i] = 0.5 * std::sin (juce::MathConstants<double>::twoPi * i / mapSize) + 0.5;

    map.getDrawn().setSteps (steps.data(), mapSize, false);
    map.setMode (1);

    double position = 0.0, sum = 0.0;

    for (auto _ : state)
    {
        const VeloMap::ScopedRead reader (map);
        sum += reader.interpolate (position);
        position += 1.024;
        benchmark::DoNotOptimize (sum);
    }

    state.SetItemsProcessed (state.iterations());
}
} // namespace

BENCHMARK (BM_TableFillBaseline);
BENCHMARK (BM_CurveGetValueAt);
BENCHMARK (BM_PlainLookupBaseline);
BENCHMARK (BM_MapLookup);

} // namespace curve_bench
