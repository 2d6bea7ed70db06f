// What loading and saving a state with many bands costs, as a host meets it: this thread
// is the message thread, and a load counts until the messages it posted are delivered.
// "loadState": setStateInformation on a new processor (built and deleted outside the
// timing) for a state holding 1, 100, 1000 or 10000 static minimum-phase peak bands;
// "residentMB" is how much the process's resident memory grew during the load (the bands
// and everything they allocate), "heapMB" how much the allocator's bytes in use grew.
// "saveState": getStateInformation of a processor that holds those bands; "bytesPerBand"
// is what one more band adds to the saved state. The 1-band runs are the baselines the others are read against: time per band should stay
// flat ("s_per_band"). "refuseState": a state of 10000 bands beyond a memory budget
// for 1000, which is refused whole (the bands are counted from the document). "loadLinearPhaseState": the restore of 8 linear-phase peak bands into a fresh
// instance; "reloadLinearPhaseState": the same restore into an instance that already holds
// that state. "addBand": one band added (and removed again outside the timing) to a scene
// that holds 1, 100, 1000 or 10000 bands, as a double-click on the graph adds it: its
// time should grow no faster than the count. "restoreRepeatedly": a processor prepared
// and playing given the same state of 8 linear-phase bands 10000 times; "reopenRepeatedly":
// a session reopened 2000 times, each time in a new processor given what the last one
// saved. "residentKB" is the process's resident memory at the end; "heapBytesPerRestore"
// and "residentBytesPerRestore" how much the allocator's bytes in use and the resident
// memory grew per restore from the end of the first tenth of the run (the allocator
// settled) to its end: memory each restore keeps shows as a steady growth.
//
// What a host's restore costs the thread that calls it, while the blocks run in real time
// on an audio thread of their own: an equaliser playing eight linear-phase bells at x1 is
// given a state of eight other linear-phase bells at x16 (setStateInformation), timed
// from the call to its return; after each, outside the timing, the preparation is let
// finish and the state before is restored again.
//   "calling":  the call on the message thread, which makes everything the new rate
//               needs before it returns (what a host's thread waited for before);
//   "host":     the call on a host's thread of its own, which returns once the model holds
//               the state, the new rate made on the preparing thread meanwhile.
// The ratio host / calling is the share of the old wait a host's thread still waits.
//   taskset -c 2-7 build/release/orbalinde_bench --benchmark_filter=HostRestore

#include "../../tests/plugin/PluginTestSupport.h"
#include "../../tests/support/HeapInUse.h"
#include "../../tests/support/MessageLoopStep.h"
#include "eq/BandFootprint.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxProduct.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace state_load_bench
{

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

EQScenes& equaliserOf (MultiFxFrame& frame)
{
    return *dynamic_cast<EQScenes*> (dynamic_cast<MultiFxProduct*> (frame.getProduct())->getMainElement());
}

/** Delivers what the message thread has been posted, as a host's loop would next. */
void deliverMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** The process's resident memory in bytes. */
double residentBytes()
{
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), " ", "");
    return fields.size() > 1 ? fields[1].getDoubleValue() * (double) ::sysconf (_SC_PAGESIZE) : 0.0;
}

/** A few blocks of a click, as a host plays between its calls. */
void play (MultiFxFrame& frame, int blocks)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < blocks; ++i)
    {
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        frame.processBlock (buffer, midi);
    }
}

/** A saved state whose scenes hold numBands copies of one peak band (in linear phase
    when asked), at different frequencies. */
juce::MemoryBlock stateWithBands (int numBands, bool linearPhase = false)
{
    auto source = makeProcessor();
    auto* band = equaliserOf (*source).getScene().createBand (nullptr, BandTypeParameter::peak, 1000.0, 0.2);

    if (linearPhase)
        band->linearPhase.setValue (nullptr, {}, true, 1.0);

    juce::MemoryBlock block;
    source->getStateInformation (block);
    auto document = AudioProcessorLight::readStateBlock (block.getData(), (int) block.getSize());

    std::function<void (juce::XmlElement&)> grow = [&] (juce::XmlElement& e)
    {
        if (e.hasTagName ("eqscene"))
        {
            if (auto* list = e.getChildByName ("audioitemlist"))
            {
                if (auto* first = list->getFirstChildElement())
                {
                    juce::Array<juce::XmlElement*> copies;

                    for (int i = 1; i < numBands; ++i)
                    {
                        auto* copy = new juce::XmlElement (*first);
                        copy->setAttribute ("id", juce::Uuid().toString());
                        copies.add (copy);
                    }

                    // Appended back to front through the list's head: linear in the count.
                    for (int i = copies.size(); --i >= 0;)
                        list->insertChildElement (copies.getUnchecked (i), 1);
                }
            }
        }

        for (auto* child : e.getChildIterator())
            grow (*child);
    };

    grow (*document);
    AudioProcessorLight::writeStateBlock (*document, block);
    return block;
}

/** Runs cycles restores through cycle (which returns nothing) and reports the growth
    between the end of the first tenth and the end. */
template <typename Cycle>
void measure (benchmark::State& state, Cycle&& cycle)
{
    const int restores = (int) state.range (0);
    const int settled = restores / 10;
    double heapAtSettled = 0.0, residentAtSettled = 0.0;

    for (auto _ : state)
    {
        for (int i = 0; i < restores; ++i)
        {
            cycle();

            if (i + 1 == settled)
            {
                heapAtSettled = (double) testsupport::heapInUse();
                residentAtSettled = residentBytes();
            }
        }
    }

    const double counted = (double) (restores - settled);
    state.counters["residentKB"] = residentBytes() / 1024.0;
    state.counters["heapBytesPerRestore"] = ((double) testsupport::heapInUse() - heapAtSettled) / counted;
    state.counters["residentBytesPerRestore"] = (residentBytes() - residentAtSettled) / counted;
}
void loadState (benchmark::State& state, bool linearPhase)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolders folders;
    const int numBands = (int) state.range (0);
    const auto block = stateWithBands (numBands, linearPhase);
    double grown = 0.0, heapGrown = 0.0;
    int loaded = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto frame = makeProcessor();
        const double before = residentBytes();
        const auto heapBefore = testsupport::heapInUse();
        state.ResumeTiming();

        frame->setStateInformation (block.getData(), (int) block.getSize());
        deliverMessages();

        state.PauseTiming();
        grown += residentBytes() - before;
        heapGrown += (double) (testsupport::heapInUse() - heapBefore);
        loaded = equaliserOf (*frame).getScene().getBands().size();
        frame.reset();
        deliverMessages();
        state.ResumeTiming();
    }

    state.counters["residentMB"] = grown / (double) state.iterations() / (1024.0 * 1024.0);
    state.counters["heapMB"] = heapGrown / (double) state.iterations() / (1024.0 * 1024.0);
    state.counters["bandsLoaded"] = loaded;
    state.counters["s_per_band"] = benchmark::Counter ((double) numBands * (double) state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void loadState (benchmark::State& state)
{
    loadState (state, false);
}

/** A memory budget for the benchmark's lifetime. */
struct ScopedBudget
{
    explicit ScopedBudget (juce::int64 bytes) { EQScenes::setMemoryBudget (bytes); }
    ~ScopedBudget() { EQScenes::setMemoryBudget (0); }
};

void refuseState (benchmark::State& state)
{
    // Room for a thousand of the bands: the state asks for more.
    const juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolders folders;
    auto probe = makeProcessor();
    const ScopedBudget budget (1000 * BandFootprint::bandBytes (equaliserOf (*probe).getBandContext()));
    probe.reset();
    loadState (state, false);
}

void loadLinearPhaseState (benchmark::State& state)
{
    loadState (state, true);
}

void reloadLinearPhaseState (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolders folders;
    const auto block = stateWithBands ((int) state.range (0), true);
    auto frame = makeProcessor();
    frame->setStateInformation (block.getData(), (int) block.getSize());
    deliverMessages();

    for (auto _ : state)
    {
        frame->setStateInformation (block.getData(), (int) block.getSize());
        deliverMessages();
    }

    state.counters["bandsLoaded"] = equaliserOf (*frame).getScene().getBands().size();
}

/** The size of the state a processor saves after loading one of numBands bands. */
size_t savedSize (int numBands)
{
    const auto block = stateWithBands (numBands);
    auto frame = makeProcessor();
    frame->setStateInformation (block.getData(), (int) block.getSize());
    juce::MemoryBlock saved;
    frame->getStateInformation (saved);
    return saved.getSize();
}

void saveState (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolders folders;
    const int numBands = (int) state.range (0);
    const auto block = stateWithBands (numBands);
    auto frame = makeProcessor();
    frame->setStateInformation (block.getData(), (int) block.getSize());
    deliverMessages();
    size_t bytes = 0;

    for (auto _ : state)
    {
        juce::MemoryBlock saved;
        frame->getStateInformation (saved);
        bytes = saved.getSize();
    }

    state.counters["bandsSaved"] = equaliserOf (*frame).getScene().getBands().size();
    state.counters["MB"] = (double) bytes / (1024.0 * 1024.0);

    if (numBands > 1)
        state.counters["bytesPerBand"] = ((double) bytes - (double) savedSize (1)) / (double) (numBands - 1);

    state.counters["s_per_band"] = benchmark::Counter ((double) numBands * (double) state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void addBand (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolders folders;
    const auto block = stateWithBands ((int) state.range (0));
    auto frame = makeProcessor();
    frame->setStateInformation (block.getData(), (int) block.getSize());
    deliverMessages();
    auto& scene = equaliserOf (*frame).getScene();

    for (auto _ : state)
    {
        auto* band = scene.createBand (nullptr, BandTypeParameter::peak, 2000.0, 0.3);

        state.PauseTiming();

        if (band == nullptr)
        {
            state.SkipWithError ("the band was refused");
            break;
        }

        scene.moveToSparePool (*band, nullptr);
        deliverMessages();
        state.ResumeTiming();
    }

    state.counters["bands"] = scene.getBands().size();
}
} // namespace

void restoreRepeatedly (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolders folders;
    const auto block = stateWithBands (8, true);
    auto frame = makeProcessor();

    measure (state, [&]
             {
                 frame->setStateInformation (block.getData(), (int) block.getSize());
                 deliverMessages();
                 play (*frame, 2);
             });
}

void reopenRepeatedly (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolders folders;
    auto block = stateWithBands (8, true);

    measure (state, [&]
             {
                 auto frame = makeProcessor();
                 frame->setStateInformation (block.getData(), (int) block.getSize());
                 deliverMessages();
                 play (*frame, 2);
                 frame->getStateInformation (block);
                 frame.reset();
                 deliverMessages();
             });
}

/** Eight bell frequencies over the range. */
constexpr double bellHz[] = { 80.0, 200.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 14000.0 };

namespace
{
/** Eight linear-phase bells of gainDb (alternating in sign) at the ratio (log2). */
juce::MemoryBlock stateOf (int ratioStages, double gainDb)
{
    auto source = makeProcessor();
    auto& eq = equaliserOf (*source);
    eq.getRealtimeOverSampler().getRatioParameter().setValue (nullptr, {}, true, (double) ratioStages);

    for (size_t i = 0; i < std::size (bellHz); ++i)
        eq.getScene().createBand (nullptr, BandTypeParameter::peak, bellHz[i], ((i % 2) == 0 ? gainDb : -gainDb) / 15.0)
            ->linearPhase.setValue (nullptr, {}, true, 1.0);

    juce::MemoryBlock block;
    source->getStateInformation (block);
    return block;
}

/** Waits until what the last restore left to the preparing thread is made. */
void waitUntilPrepared (EQScenes& eq)
{
    while (eq.isPreparationOwed())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}
} // namespace

void hostRestore (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ScopedDataFolders folders;
    const bool onHostThread = state.range (0) != 0;
    const auto playing = stateOf (0, 6.0);
    const auto restored = stateOf (4, 3.0);
    auto frame = makeProcessor();
    auto& eq = equaliserOf (*frame);
    frame->setStateInformation (playing.getData(), (int) playing.getSize());
    deliverMessages();

    std::atomic<bool> stopping { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        while (! stopping.load())
        {
            for (int i = 0; i < blockSize; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, (float) (0.25 * std::sin (0.1 * (blocks.load() * blockSize + i))));

            frame->processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
    });

    const auto restore = [&] (const juce::MemoryBlock& block)
    {
        double seconds = 0.0;
        const auto call = [&]
        {
            const auto start = std::chrono::steady_clock::now();
            frame->setStateInformation (block.getData(), (int) block.getSize());
            seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        };

        if (onHostThread)
            std::thread (call).join();
        else
            call();

        waitUntilPrepared (eq);
        deliverMessages();
        return seconds;
    };

    while (blocks.load() < 16)
        std::this_thread::yield();

    for (auto _ : state)
    {
        state.SetIterationTime (restore (restored));
        restore (playing);
    }

    stopping = true;
    audio.join();
    state.counters["blocksPlayed"] = blocks.load();
}

BENCHMARK (hostRestore)->Name ("HostRestore/calling")->Arg (0)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (hostRestore)->Name ("HostRestore/host")->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);


BENCHMARK (loadState)->Arg (1)->Arg (100)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (2);
// Beyond the memory budget: the time it takes to refuse the state ("bandsLoaded" 0).
BENCHMARK (refuseState)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (saveState)->Arg (1)->Arg (100)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (loadLinearPhaseState)->Arg (8)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (reloadLinearPhaseState)->Arg (8)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (addBand)->Arg (1)->Arg (100)->Arg (1000)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (5);

BENCHMARK (restoreRepeatedly)->Arg (10000)->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (reopenRepeatedly)->Arg (2000)->Unit (benchmark::kSecond)->Iterations (1);

} // namespace state_load_bench
