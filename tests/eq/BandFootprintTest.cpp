// What the bands of a state take in memory, counted from the document: by kind of band,
// by linear-phase run, at the oversampling and DFT size the state sets; and that the
// counts are at least what the program allocates for such bands.

#include "ModulatedEQ.h"
#include "eq/BandFootprint.h"
#include "support/HeapInUse.h"

namespace band_footprint_test
{

namespace
{
/** The saved state of the processor, as a document. */
std::unique_ptr<juce::XmlElement> savedDocument (ModulatedEQ& p)
{
    juce::MemoryBlock block;
    p.frame->getStateInformation (block);
    return AudioProcessorLight::readStateBlock (block.getData(), (int) block.getSize());
}

/** A band of the kind: dynamic (a boost ratio) and in linear phase as asked. */
EQSceneBand* addBand (ModulatedEQ& p, double hz, bool dynamic, bool linearPhase)
{
    auto* band = p.eq->getScene().createBand (nullptr, BandTypeParameter::peak, hz, 0.3);

    if (dynamic)
        band->ratio.setValue (nullptr, {}, true, 0.5);

    if (linearPhase)
        band->linearPhase.setValue (nullptr, {}, true, 1.0);

    return band;
}

using testsupport::heapInUse;

/** Lets the message thread and the builder finish what the bands asked for. */
void settleBands()
{
    for (int i = 0; i < 5; ++i)
    {
        ModulatedEQ::deliverMessages();
        juce::Thread::sleep (50);
    }
}
} // namespace

// A document's bands are counted by kind: a dynamic band twice (its detector band) and its
// dynamic path's buffers, a
// linear-phase band with its response, and one transform for each run of static
// linear-phase bands (a dynamic band ends a run) and each dynamic linear-phase band;
// at the oversampling and DFT size the state sets, not the instance's.
TEST (BandFootprint, CountsTheDocumentsBandsByKindAndLinearPhaseRun)
{
    ScopedDataFolders folders;
    ModulatedEQ source;
    source.eq->getActiveOverSampler().getRatioParameter().setValue (nullptr, {}, true, 2.0);
    source.eq->getTransformer().getOrderParameter().setValue (nullptr, {}, true, 11.0);

    // In the list's order: L1, M, L2, D, L3, DL.
    const struct
    {
        bool dynamic, linearPhase, ownsTransform;
    } bands[] = {
        { false, true, true },   // L1: its run's transform
        { false, false, false }, // M: a minimum-phase band leaves the run as it is
        { false, true, false },  // L2: in L1's run
        { true, false, false },  // D: ends the run
        { false, true, true },   // L3: a run of its own
        { true, true, true },    // DL: a transform of its own
    };

    for (int i = 0; i < (int) std::size (bands); ++i)
        addBand (source, 300.0 * (i + 1), bands[i].dynamic, bands[i].linearPhase);

    settleBands();
    const auto document = savedDocument (source);
    ASSERT_NE (document, nullptr);

    // The loading instance runs without oversampling at the default DFT size.
    ModulatedEQ loader;
    const auto instance = loader.eq->getBandContext();
    EXPECT_EQ (instance.oversamplingStages, 0);

    auto asStated = instance;
    asStated.oversamplingStages = 2;
    asStated.chosenOrder = 11;

    juce::int64 expected = 0;

    for (auto& b : bands)
        expected += BandFootprint::bytesOf (b.dynamic, b.linearPhase, b.ownsTransform, asStated);

    const auto counted = BandFootprint::largestSceneIn (*document, instance);
    EXPECT_EQ (counted.bands, (int) std::size (bands));
    EXPECT_EQ (counted.bytes, expected);

    // Parts of a band: a dynamic one is two bands and the buffers of its dynamic path, a
    // linear-phase one adds its response, a transform is far the largest part.
    EXPECT_EQ (BandFootprint::bytesOf (true, false, false, asStated),
               2 * BandFootprint::bandBytes (asStated) + BandFootprint::dynamicPathBytes (asStated));
    EXPECT_GT (BandFootprint::transformBytes (asStated), BandFootprint::responseBytes (asStated));
    EXPECT_EQ (asStated.blockFrames(), instance.hostBlockSize * 4);
    EXPECT_EQ (asStated.transformOrder(), 13) << "two doublings of the rate";

    // As many bands as the budget holds at the least a band takes.
    EXPECT_EQ (BandFootprint::bandsWithin (10 * BandFootprint::bandBytes (instance) + 5, instance), 10);
}

// The counts are upper bounds of the memory the bands take once made and settled (the
// whole process's heap, in a test that runs alone): for each kind, without and with
// oversampling; and for a static band, the most common kind, not far above it.
TEST (BandFootprint, CountsAtLeastWhatTheBandsTake)
{
    ScopedDataFolders folders;
    constexpr int numBands = 6;

    const struct
    {
        const char* name;
        bool dynamic, linearPhase;
        int stages, order;
    } cases[] = {
        { "static", false, false, 0, 13 },
        { "dynamic", true, false, 0, 13 },
        { "linear-phase run", false, true, 0, 13 },
        { "dynamic linear-phase", true, true, 0, 13 },
        { "static x4", false, false, 2, 10 },
        { "dynamic linear-phase x4", true, true, 2, 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModulatedEQ p;
        p.eq->getActiveOverSampler().getRatioParameter().setValue (nullptr, {}, true, (double) c.stages);
        p.eq->getTransformer().getOrderParameter().setValue (nullptr, {}, true, (double) c.order);
        settleBands();

        const auto before = heapInUse();

        for (int i = 0; i < numBands; ++i)
            addBand (p, 200.0 + 150.0 * i, c.dynamic, c.linearPhase);

        settleBands();
        const auto taken = heapInUse() - before;
        const auto document = savedDocument (p);
        const auto counted = BandFootprint::largestSceneIn (*document, p.eq->getBandContext());
        ASSERT_EQ (counted.bands, numBands);

        EXPECT_LE (taken, counted.bytes) << "taken " << taken << ", counted " << counted.bytes;

        if (! c.dynamic && ! c.linearPhase)
        {
            EXPECT_GE (2 * taken, counted.bytes) << "taken " << taken << ", counted " << counted.bytes;
        }
    }
}

} // namespace band_footprint_test
