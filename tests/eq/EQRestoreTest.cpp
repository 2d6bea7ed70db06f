// Restores as hosts make them: from a thread of their own, into an instance that has
// a past, and with states larger than the process can hold.

#include "../plugin/PluginTestSupport.h"
#include "StereoNoise.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxProduct.h"
#include "support/MessageLoopStep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** The processor as the creation function builds it, prepared at 44.1 kHz. */
struct Instance
{
    Instance()
    {
        new MultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde"));
        eq = dynamic_cast<EQScenes*> (dynamic_cast<MultiFxProduct*> (frame->getProduct())->getMainElement());
        frame->prepareToPlay (sampleRate, blockSize);
    }

    EQScene& scene() { return eq->getScene(); }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        frame->getStateInformation (block);
        return block;
    }

    void restore (const juce::MemoryBlock& block) { frame->setStateInformation (block.getData(), (int) block.getSize()); }

    void restore (const juce::XmlElement& document)
    {
        juce::MemoryBlock block;
        AudioProcessorLight::writeStateBlock (document, block);
        restore (block);
    }

    /** The signal through processBlock in host blocks. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, juce::jmin (blockSize, input.getNumSamples() - start));
            frame->processBlock (block, midi);
        }

        return output;
    }

    std::unique_ptr<MultiFxFrame> frame { new MultiFxFrame() };
    EQScenes* eq = nullptr;
};

using stereonoise::largestDifference;
using stereonoise::noise;

/** A state with one minimum-phase peak band (+6 dB at 1 kHz). */
juce::MemoryBlock onePeakState()
{
    Instance source;
    source.scene().createBand (nullptr, BandTypeParameter::peak, 1000.0, 6.0 / 15.0);
    return source.save();
}

/** The band elements of every scene in a document. */
juce::Array<juce::XmlElement*> bandElements (juce::XmlElement& document)
{
    juce::Array<juce::XmlElement*> found;

    std::function<void (juce::XmlElement&)> walk = [&] (juce::XmlElement& e)
    {
        if (e.hasTagName ("eqscene"))
            if (auto* list = e.getChildByName ("audioitemlist"))
                for (auto* band : list->getChildIterator())
                    if (! band->hasTagName ("selecteditems"))
                        found.add (band);

        for (auto* child : e.getChildIterator())
            walk (*child);
    };

    walk (document);
    return found;
}

/** Sets the memory budget of restores for the object's lifetime. */
struct ScopedMemoryBudget
{
    explicit ScopedMemoryBudget (juce::int64 bytes) { EQScenes::setMemoryBudget (bytes); }
    ~ScopedMemoryBudget() { EQScenes::setMemoryBudget (0); }
};

} // namespace

//==============================================================================
TEST (EQRestore, AStateRestoredFromAHostThreadIsAppliedAsMessageThreadCode)
{
    // Two instances, so that each holds references to the other that a restore
    // rebuilds. The host's thread restores while this (the message) thread delivers
    // the instances' change messages; a listener registered or removed off the
    // message thread asserts, and a test assertion fails the test.
    ScopedDataFolders folders;
    Instance a, b;
    const auto state = onePeakState();
    std::atomic<bool> done { false };

    std::thread host ([&]
    {
        for (int i = 0; i < 20; ++i)
        {
            a.restore (state);
            b.restore (state);
        }

        done = true;
    });

    while (! done)
        juce::dispatchNextMessageOnSystemQueue (true);

    host.join();

    for (auto* instance : { &a, &b })
    {
        ASSERT_EQ (instance->scene().getBands().size(), 1);
        EXPECT_NEAR (instance->scene().getBands()[0]->frequency.getFrequency(), 1000.0, 1e-6);
        EXPECT_NEAR (instance->scene().getBands()[0]->gain.getValue(), 6.0 / 15.0, 1e-9);
    }
}

TEST (EQRestore, ABandReusedByARestoreIsAFreshBand)
{
    // The used instance once had a linear-phase low pass at +1.99 dB; its band waits in
    // the spare pool and is handed out again by the restore. The fresh instance never
    // had a band. Both restore the same state, then the same state with the band's gain
    // and type missing: they must agree in latency, in band values and sample for
    // sample.
    ScopedDataFolders folders;
    const auto state = onePeakState();
    auto document = AudioProcessorLight::readStateBlock (state.getData(), (int) state.getSize());
    ASSERT_NE (document, nullptr);

    auto withoutGainAndType = std::make_unique<juce::XmlElement> (*document);
    auto bands = bandElements (*withoutGainAndType);
    ASSERT_FALSE (bands.isEmpty());

    for (auto* band : bands)
    {
        auto* parameters = band->getChildByName ("parameters");
        ASSERT_NE (parameters, nullptr) << band->toString();
        juce::Array<juce::XmlElement*> doomed;

        for (auto* child : parameters->getChildWithTagNameIterator ("parameter"))
            if (child->getStringAttribute ("name").endsWith ("-gain") || child->getStringAttribute ("name").endsWith ("-type"))
                doomed.add (child);

        ASSERT_EQ (doomed.size(), 2) << band->toString();

        for (auto* child : doomed)
            parameters->removeChildElement (child, true);
    }

    for (const auto* restored : { document.get(), withoutGainAndType.get() })
    {
        SCOPED_TRACE (restored == document.get() ? "the saved state" : "gain and type missing");

        Instance used, fresh;
        auto* past = used.scene().createBand (nullptr, BandTypeParameter::lowPass, 3000.0, 1.99 / 15.0);
        past->linearPhase.setValue (nullptr, {}, true, 1.0);
        used.scene().dispatchPendingMessages();
        used.run (noise (8 * blockSize, 1));
        ASSERT_GT (used.frame->getLatencySamples(), 0);

        used.restore (*restored);
        fresh.restore (*restored);
        used.scene().dispatchPendingMessages();
        fresh.scene().dispatchPendingMessages();

        EXPECT_EQ (used.frame->getLatencySamples(), fresh.frame->getLatencySamples());
        EXPECT_EQ (fresh.frame->getLatencySamples(), 0);

        ASSERT_EQ (used.scene().getBands().size(), 1);
        ASSERT_EQ (fresh.scene().getBands().size(), 1);
        auto* u = used.scene().getBands()[0];
        auto* f = fresh.scene().getBands()[0];
        juce::XmlElement usedBand ("band"), freshBand ("band");
        u->toXml (usedBand, 0);
        f->toXml (freshBand, 0);
        usedBand.removeAttribute ("id");
        freshBand.removeAttribute ("id");
        EXPECT_EQ (usedBand.toString(), freshBand.toString());
        EXPECT_EQ (u->type.getValue(), f->type.getValue());
        EXPECT_EQ (u->gain.getValue(), f->gain.getValue());
        EXPECT_FALSE (u->isDraining());

        const auto input = noise (16 * blockSize, 2);
        EXPECT_EQ (largestDifference (used.run (input), fresh.run (input)), 0.0f);
    }
}

TEST (EQRestore, AStateWithMoreBandsThanTheMemoryHoldsIsRefusedWhole)
{
    ScopedDataFolders folders;
    Instance instance;
    instance.scene().createBand (nullptr, BandTypeParameter::highShelf, 8000.0, 0.3);

    // Room for eight more bands than the instance holds.
    const ScopedMemoryBudget budget (8 * instance.scene().measureBandFootprint() + 1024);

    const auto onePeak = onePeakState();
    auto document = AudioProcessorLight::readStateBlock (onePeak.getData(), (int) onePeak.getSize());
    ASSERT_NE (document, nullptr);
    document->setAttribute ("guiw", 1234);

    auto withBands = [&] (int count)
    {
        // Every scene's one band, repeated.
        auto copy = std::make_unique<juce::XmlElement> (*document);

        for (auto* band : bandElements (*copy))
        {
            auto* list = copy->findParentElementOf (band);

            for (int i = 1; i < count; ++i)
                list->addChildElement (new juce::XmlElement (*band));
        }

        return copy;
    };

    const auto before = instance.save();
    const int ownedBefore = instance.scene().getNumOwnedBands();

    // As a whole state, as a preset of the product and as an element state (a mix
    // preset): nothing of it applies, and the user is told why.
    const auto tooMany = withBands (40);
    ASSERT_EQ (bandElements (*tooMany).size() % 40, 0);
    ASSERT_NE (tooMany->getChildByName ("presetlistbase"), nullptr);

    instance.restore (*tooMany);
    instance.frame->getProduct()->restoreState (nullptr, *tooMany, nullptr, 0);
    instance.eq->fromXml (*tooMany->getChildByName ("presetlistbase")->getFirstChildElement(), 1, nullptr);

    EXPECT_TRUE (instance.save() == before);
    EXPECT_EQ (instance.frame->getEditorWidth(), 900);
    EXPECT_EQ (instance.scene().getNumOwnedBands(), ownedBefore);
    ASSERT_EQ (folders.warnings.size(), 3);

    for (const auto& warning : folders.warnings)
        EXPECT_TRUE (warning.contains ("40 bands") && warning.contains ("Nothing of it was loaded")) << warning;

    // A state that fits loads as it always did.
    instance.restore (*withBands (6));
    EXPECT_EQ (instance.scene().getBands().size(), 6);
    EXPECT_EQ (instance.frame->getEditorWidth(), 1234);
    EXPECT_EQ (folders.warnings.size(), 3);
}

namespace
{
/** A saved state whose scenes hold count copies of the one band a source instance made
    (set up by the given function), each with an id of its own. */
std::unique_ptr<juce::XmlElement> stateWithCopies (const std::function<void (EQSceneBand&)>& setUp, int count)
{
    Instance source;
    setUp (*source.scene().createBand (nullptr, BandTypeParameter::peak, 1000.0, 6.0 / 15.0));
    const auto saved = source.save();
    auto document = AudioProcessorLight::readStateBlock (saved.getData(), (int) saved.getSize());

    for (auto* band : bandElements (*document))
    {
        auto* list = document->findParentElementOf (band);

        for (int i = 1; i < count; ++i)
        {
            auto* copy = new juce::XmlElement (*band);
            copy->setAttribute ("id", juce::Uuid().toString());
            list->insertChildElement (copy, 0); // at the front: linear in the count
        }
    }

    return document;
}
} // namespace

TEST (EQRestore, AStateBeyondTheBandLimitOrRealTimeIsRefusedWhole)
{
    ScopedDataFolders folders;
    Instance instance;
    instance.scene().createBand (nullptr, BandTypeParameter::highShelf, 8000.0, 0.3);
    const auto before = instance.save();

    const auto plain = [] (EQSceneBand&) {};
    const auto dynamicLinear = [] (EQSceneBand& b)
    {
        b.linearPhase.setValue (nullptr, {}, true, 1.0);
        b.ratio.setValue (nullptr, {}, true, 0.5);
    };

    // The limit's own state at eight times oversampling (what the state brings): every
    // element holding a scene runs at x8.
    auto oversampled = stateWithCopies (plain, EQScenes::maxBands);
    std::function<void (juce::XmlElement&)> atEightTimes = [&] (juce::XmlElement& e)
    {
        if (e.getChildByName ("eqscene") != nullptr)
            if (auto* os = e.getChildByName ("multioversampler"))
                os->setAttribute ("ratio", 3);

        for (auto* child : e.getChildIterator())
            atEightTimes (*child);
    };
    atEightTimes (*oversampled);

    struct Case { const char* name; std::unique_ptr<juce::XmlElement> state; const char* told; };
    Case cases[] = {
        { "one band more than the limit", stateWithCopies (plain, EQScenes::maxBands + 1), "holds at most 1000" },
        { "300 dynamic linear-phase bands (a transformer each)", stateWithCopies (dynamicLinear, 300), "% of a processor core at 44100 Hz" },
        { "the limit at x8 oversampling", std::move (oversampled), "% of a processor core at 352800 Hz" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folders.warnings.clear();

        // As a whole state and as the product's preset: nothing of it applies, and the
        // user is told why.
        instance.restore (*c.state);
        instance.frame->getProduct()->restoreState (nullptr, *c.state, nullptr, 0);

        EXPECT_TRUE (instance.save() == before);
        EXPECT_EQ (instance.scene().getBands().size(), 1);
        ASSERT_EQ (folders.warnings.size(), 2);

        for (const auto& warning : folders.warnings)
            EXPECT_TRUE (warning.contains (c.told) && warning.contains ("Nothing of it was loaded")) << warning;
    }

    // The limit itself, at the processor's rate, loads.
    folders.warnings.clear();
    instance.restore (*stateWithCopies (plain, EQScenes::maxBands));
    EXPECT_EQ (instance.scene().getBands().size(), EQScenes::maxBands);
    EXPECT_TRUE (folders.warnings.isEmpty()) << folders.warnings.joinIntoString ("\n");
}

TEST (EQRestore, ARestoreBuildsEachLinearPhaseEngineAndKernelOnceAndSoundsAsItsSource)
{
    // Eight static linear-phase bells form one run: one transformer, one engine, one
    // kernel. Four dynamic ones run a transformer each. The restored instance sounds as
    // the instance the state was saved from.
    ScopedDataFolders folders;

    struct Case { const char* name; int bands; bool dynamic; juce::int64 engines, kernels; };
    const Case cases[] = {
        { "8 static bells", 8, false, 1, 1 },
        { "4 dynamic bells", 4, true, 4, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Instance source;

        for (int i = 0; i < c.bands; ++i)
        {
            auto* band = source.scene().createBand (nullptr, BandTypeParameter::peak, 100.0 * (i + 1), (i % 2 == 0 ? 6.0 : -4.0) / 15.0);
            band->linearPhase.setValue (nullptr, {}, true, 1.0);

            if (c.dynamic)
                band->ratio.setValue (nullptr, {}, true, 0.5);
        }

        source.scene().dispatchPendingMessages();
        const auto state = source.save();

        Instance restored;
        const auto countsBefore = SpectralTransformer::getBuildCounts();
        restored.restore (state);
        restored.scene().dispatchPendingMessages();
        const auto countsAfter = SpectralTransformer::getBuildCounts();

        EXPECT_EQ (countsAfter.engines - countsBefore.engines, c.engines);
        EXPECT_EQ (countsAfter.kernels - countsBefore.kernels, c.kernels);

        ASSERT_EQ (restored.frame->getLatencySamples(), source.frame->getLatencySamples());
        const auto input = noise (64 * blockSize, 3);
        EXPECT_LT (largestDifference (source.run (input), restored.run (input)), 1.0e-5f);
    }
}

//==============================================================================
namespace
{
/** Type, frequency, gain and width of every band, in list order. */
juce::StringArray bandSettings (EQScene& scene)
{
    juce::StringArray settings;

    for (auto* band : scene.getBands())
        settings.add (juce::String ((int) band->type.getValue()) + " " + juce::String (band->frequency.getValue(), 9) + " "
                      + juce::String (band->gain.getValue(), 9) + " " + juce::String (band->width.getValue(), 9));

    return settings;
}
} // namespace

// A snapshot recall is one undo step: undo brings back every band exactly as it was
// before the recall (type, frequency, gain, width, and the bands themselves), redo
// the snapshot again. Bands of every type.
TEST (EQRestore, UndoingASnapshotRecallRestoresTheStateBeforeIt)
{
    ScopedDataFolders folders;
    Instance instance;
    auto& scene = instance.scene();
    auto* history = instance.frame->getHistory();
    auto& list = dynamic_cast<MultiFxProduct*> (instance.frame->getProduct())->getPresetList();

    for (int type = BandTypeParameter::peak; type <= BandTypeParameter::lowPass6; ++type)
        scene.createBand (nullptr, type, 100.0 * (type + 1), (type % 5 - 2) / 15.0);

    list.takeSnapshot();
    const auto snapshotState = bandSettings (scene);

    // The state before the recall: every band moved, one removed, one added.
    for (auto* band : scene.getBands())
    {
        band->frequency.setValue (nullptr, {}, true, band->frequency.getValue() * 0.9);
        band->gain.setValue (nullptr, {}, true, -band->gain.getValue() * 0.5);
        band->width.setValue (nullptr, {}, true, band->width.getValue() + 0.1);
    }

    std::unique_ptr<EQSceneBand> removed (scene.getBands().getLast());
    removed->moveTo (nullptr);
    removed.reset();
    scene.createBand (nullptr, BandTypeParameter::notch, 4321.0, 0.0);
    const auto before = bandSettings (scene);
    ASSERT_NE (before, snapshotState);

    history->beginNewTransaction ("load snapshot");
    list.applySnapshot (0, history);
    EXPECT_EQ (bandSettings (scene), snapshotState);
    EXPECT_EQ (history->getUndoDescription(), "load snapshot");

    ASSERT_TRUE (history->undo());
    EXPECT_EQ (bandSettings (scene), before);
    EXPECT_FALSE (history->canUndo()) << "the recall was the only step";

    ASSERT_TRUE (history->redo());
    EXPECT_EQ (bandSettings (scene), snapshotState);
}
