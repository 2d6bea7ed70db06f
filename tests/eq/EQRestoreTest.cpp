// Restores as hosts make them: from a thread of their own, into an instance that has
// a past, with states larger than the process can hold, with states the program wrote
// before each band was written once, and while the blocks run on. Undo and the state's
// snapshots are tested in EQRestoreUndoTest.cpp, the notices of memory and load in
// EQLoadNoticesTest.cpp.

#include "EQRestoreTestSupport.h"

namespace eq_restore_test
{

namespace
{

/** A state with one minimum-phase peak band (+6 dB at 1 kHz). */
juce::MemoryBlock onePeakState()
{
    Instance source;
    source.scene().createBand (nullptr, BandTypeParameter::peak, 1000.0, 6.0 / 15.0);
    return source.save();
}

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

        // The used instance's linear-phase stage fades out over the blocks after the
        // restore (a restore while playing is heard without a gap), which here are
        // silent; then it goes, and the latency with it.
        for (int b = 0; b < 200 && used.frame->getLatencySamples() != 0; ++b)
        {
            juce::AudioBuffer<float> silence (2, blockSize);
            silence.clear();
            used.run (silence);
            used.scene().maintainStagesForTesting();
            used.scene().dispatchPendingMessages();
        }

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
        EXPECT_EQ (u->getLatency(), 0);

        const auto input = noise (16 * blockSize, 2);
        EXPECT_EQ (largestDifference (used.run (input), fresh.run (input)), 0.0f);
    }
}

TEST (EQRestore, AStateWithMoreBandsThanTheMemoryHoldsIsRefusedWhole)
{
    ScopedDataFolders folders;
    Instance instance;
    instance.scene().createBand (nullptr, BandTypeParameter::highShelf, 8000.0, 0.3);

    // Room for eight bands like the state's.
    const auto perBand = BandFootprint::bytesOf (false, false, false, instance.eq->getBandContext());
    const ScopedMemoryBudget budget (8 * perBand + 1024);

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

    // A state that fits loads as it always did, whatever another thread allocates and
    // frees meanwhile (as a host loading a project prepares other plug-ins): the measure
    // counts the document's bands, not the process's memory.
    std::atomic<bool> allocating { true };
    std::thread other ([&allocating]
    {
        while (allocating.load())
        {
            std::vector<char> chunk ((size_t) 256 * 1024 * 1024);
            chunk[chunk.size() / 2] = 1;
            std::this_thread::yield();
        }
    });

    const auto fits = withBands (8);
    instance.restore (*fits);
    allocating = false;
    other.join();

    EXPECT_EQ (instance.scene().getBands().size(), 8);
    EXPECT_EQ (instance.frame->getEditorWidth(), 1234);
    EXPECT_EQ (folders.warnings.size(), 3) << folders.warnings.joinIntoString ("\n");
}


// No fixed number of bands: a state with more than a thousand loads whole, as many as
// the memory budget holds.
TEST (EQRestore, AStateWithMoreThanAThousandBandsLoadsWhole)
{
    ScopedDataFolders folders;
    Instance instance;
    instance.restore (*stateWithCopies ([] (EQSceneBand&) {}, 1200));
    EXPECT_EQ (instance.scene().getBands().size(), 1200);
    EXPECT_TRUE (folders.warnings.isEmpty()) << folders.warnings.joinIntoString ("\n");
}

namespace
{
/** A heavy state the editor lets a user make: nearly all of its bands dynamic, with a
    run of eight static linear-phase bands and two dynamic linear-phase bands (a
    transformer each) among them. */
std::unique_ptr<juce::XmlElement> heaviestState (int numBands)
{
    Instance source;
    auto& scene = source.scene();
    auto* dynamicBand = scene.createBand (nullptr, BandTypeParameter::peak, 1000.0, 6.0 / 15.0);
    dynamicBand->ratio.setValue (nullptr, {}, true, 0.5);
    scene.createBand (nullptr, BandTypeParameter::peak, 300.0, -4.0 / 15.0)->linearPhase.setValue (nullptr, {}, true, 1.0);
    auto* dynamicLinear = scene.createBand (nullptr, BandTypeParameter::peak, 3000.0, 3.0 / 15.0);
    dynamicLinear->linearPhase.setValue (nullptr, {}, true, 1.0);
    dynamicLinear->ratio.setValue (nullptr, {}, true, 0.5);

    const auto saved = source.save();
    auto document = AudioProcessorLight::readStateBlock (saved.getData(), (int) saved.getSize());
    const auto bands = bandElements (*document);
    const int copies[] = { numBands - 10, 8, 2 }; // of the bands in the order they were made

    // Every copy of the scene the document holds (the state's own, its preset's) is filled.
    for (int first = 0; first + 3 <= bands.size(); first += 3)
    {
        for (int kind = 0; kind < 3; ++kind)
        {
            auto* band = bands[first + kind];
            auto* parent = document->findParentElementOf (band);

            for (int i = 1; i < copies[kind]; ++i)
            {
                auto* copy = new juce::XmlElement (*band);
                copy->setAttribute ("id", juce::Uuid().toString());
                parent->insertChildElement (copy, 0); // at the front: linear in the count
            }
        }
    }

    return document;
}

/** The state with the oversampling ratio (log2) set on every element holding a scene. */
void setOversampling (juce::XmlElement& e, int ratio)
{
    if (e.getChildByName ("eqscene") != nullptr)
        if (auto* os = e.getChildByName ("multioversampler"))
            os->setAttribute ("ratio", ratio);

    for (auto* child : e.getChildIterator())
        setOversampling (*child, ratio);
}

/** The state without any band (the same settings and oversampling). */
std::unique_ptr<juce::XmlElement> withoutBands (const juce::XmlElement& state)
{
    auto copy = std::make_unique<juce::XmlElement> (state);

    for (auto* band : bandElements (*copy))
        copy->findParentElementOf (band)->removeChildElement (band, true);

    return copy;
}

/** Lets the message thread and the builder finish what new bands asked for (their
    transforms' designers, their detector bands): until the heap holds still. */
juce::int64 settledHeap (Instance& instance)
{
    auto last = testsupport::heapInUse();

    for (int unchanged = 0, looks = 0; unchanged < 3; ++looks)
    {
        if (looks == 1000)
        {
            ADD_FAILURE() << "the heap never held still after a restore";
            break;
        }

        instance.scene().dispatchPendingMessages();
        instance.run (noise (blockSize, 1));
        juce::Thread::sleep (20);
        const auto now = testsupport::heapInUse();
        unchanged = now == last ? unchanged + 1 : 0;
        last = now;
    }

    return last;
}

using testsupport::allFinite;
} // namespace

// The heaviest state the program saves is as many bands as an equaliser's memory budget
// holds (half the machine's memory), of the heaviest kinds, at the highest oversampling.
// What a state takes is counted from the document before anything of it is made
// (BandFootprint), so the heaviest one is proven in two steps that need no more memory
// than a small state takes:
// - a state of that shape, small enough for any machine, loads whole into a new instance
//   and into the instance that saved it, at every rate and oversampling, and its bands
//   take no more than the count says (measured);
// - a thousand bands of that shape count as the small state plus what each added band
//   was measured to take, are admitted whole where the budget holds the count, and
//   refused whole (nothing of them made) one byte below it.
TEST (EQRestore, TheHeaviestStateLoadsWholeAtEveryRateAndOversampling)
{
    ScopedDataFolders folders;
    constexpr int smallBands = 20, heaviestBands = 1000;
    const auto small = heaviestState (smallBands);
    const auto heaviest = heaviestState (heaviestBands);
    ASSERT_EQ (bandElements (*small).size() % smallBands, 0);
    ASSERT_EQ (bandElements (*heaviest).size() % heaviestBands, 0);

    juce::MemoryBlock savedWithoutOversampling;

    for (const int ratio : { 0, 4, 6 })
    {
        auto state = std::make_unique<juce::XmlElement> (*small);
        setOversampling (*state, ratio);
        auto heaviestAtRatio = std::make_unique<juce::XmlElement> (*heaviest);
        setOversampling (*heaviestAtRatio, ratio);

        Instance saver (44100.0);
        saver.restore (*state);
        ASSERT_EQ (saver.scene().getBands().size(), smallBands);
        const auto saved = saver.save();

        if (ratio == 0)
            savedWithoutOversampling = saved;

        for (const double rate : { 96000.0, 192000.0 })
        {
            const auto place = "x" + juce::String (1 << ratio) + " at " + juce::String (rate) + " Hz";
            SCOPED_TRACE (place);

            // A new instance at the rate (gone before the saver grows to the rate, so
            // that the two largest instances never take the memory at once): first the
            // state without its bands, then whole.
            {
                Instance loader (rate);
                loader.restore (*withoutBands (*state));
                const auto withoutTheBands = settledHeap (loader);
                loader.restore (saved);
                ASSERT_EQ (loader.scene().getBands().size(), smallBands) << "the small state did not load whole " << place;
                EXPECT_EQ (loader.eq->getActiveOverSampler().getRatio(), 1 << ratio);
                const auto taken = settledHeap (loader) - withoutTheBands;
                EXPECT_TRUE (allFinite (loader.run (noise (blockSize, 4))));

                const auto context = loader.eq->getBandContext();
                const auto counted = BandFootprint::largestSceneIn (*state, context);
                ASSERT_EQ (counted.bands, smallBands);
                EXPECT_LE (taken, counted.bytes) << "the bands took " << taken << " bytes, more than the "
                                                 << counted.bytes << " counted: a state the count admits could run out of memory";

                // The thousand bands: the small state's count and what each further band
                // (of a kind measured above) was counted at.
                const auto heaviestCount = BandFootprint::largestSceneIn (*heaviestAtRatio, context);
                EXPECT_EQ (heaviestCount.bands, heaviestBands);
                EXPECT_EQ (heaviestCount.bytes, counted.bytes + (heaviestBands - smallBands) * BandFootprint::bytesOf (true, false, false, context));

                {
                    const ScopedMemoryBudget budget (heaviestCount.bytes);
                    EXPECT_TRUE (loader.eq->describeStateRefusal (*heaviestAtRatio).isEmpty())
                        << "a budget that holds the thousand bands refuses them";
                }

                {
                    const ScopedMemoryBudget budget (heaviestCount.bytes - 1);
                    loader.restore (*heaviestAtRatio);
                    EXPECT_EQ (loader.scene().getBands().size(), smallBands) << "a state beyond the budget was loaded in part";
                    EXPECT_EQ (folders.warnings.size(), 1) << "a state beyond the budget was refused without a word";
                    folders.warnings.clear();
                }
            }

            // The saving instance, re-prepared at the rate, takes its own state back.
            saver.frame->prepareToPlay (rate, blockSize);
            saver.restore (saver.save());
            EXPECT_EQ (saver.scene().getBands().size(), smallBands);
        }

        // Running oversampled at 192 kHz, the instance takes the state saved without.
        saver.restore (savedWithoutOversampling);
        EXPECT_EQ (saver.scene().getBands().size(), smallBands);
        EXPECT_EQ (saver.eq->getActiveOverSampler().getRatio(), 1);

        EXPECT_TRUE (folders.warnings.isEmpty()) << folders.warnings.joinIntoString ("\n");
        folders.warnings.clear();
    }
}

TEST (EQRestore, ARestoreBuildsEachLinearPhaseEngineAndKernelOnceAndSoundsAsItsSource)
{
    // Eight static linear-phase bells form one run: one transformer, one engine, one
    // kernel. Four dynamic ones run a transformer each. The restored instance sounds as
    // the instance the state was saved from.
    ScopedDataFolders folders;

    struct Case { const char* name; int bands; bool dynamic; juce::int64 engines; };
    const Case cases[] = {
        { "8 static bells", 8, false, 1 },
        { "4 dynamic bells", 4, true, 4 },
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
        const auto enginesBefore = LinearPhaseEngine::getBuildCount();
        restored.restore (state);
        restored.scene().dispatchPendingMessages();
        EXPECT_EQ (LinearPhaseEngine::getBuildCount() - enginesBefore, c.engines);

        ASSERT_EQ (restored.frame->getLatencySamples(), source.frame->getLatencySamples());
        const auto input = noise (64 * blockSize, 3);
        EXPECT_LT (largestDifference (source.run (input, true), restored.run (input, true)), 1.0e-5f)
            << "the restored instance does not sound as the one its state was saved from";
    }
}

namespace
{
/** The document the program wrote before each band was written once: the product's part
    again at the root (with the "presets" element in it), and an empty "modulations"
    element in every parameter element of the state. */
std::unique_ptr<juce::XmlElement> asWrittenBefore (Instance& instance)
{
    const auto block = instance.save();
    auto document = AudioProcessorLight::readStateBlock (block.getData(), (int) block.getSize());

    if (document == nullptr)
        return nullptr;

    removeAll (*document, "presets");
    instance.frame->getProduct()->toXml (*document, 0);

    std::function<void (juce::XmlElement&)> addModulations = [&] (juce::XmlElement& e)
    {
        if (e.hasTagName ("hostparameters"))
            return;

        if (e.getTagName().endsWith ("parameter") && e.hasAttribute ("value") && e.getChildByName ("modulations") == nullptr)
            e.createNewChildElement ("modulations");

        for (auto* child : e.getChildIterator())
            addModulations (*child);
    };

    addModulations (*document);
    return document;
}

juce::int64 sizeOf (const juce::XmlElement& document)
{
    juce::MemoryBlock block;
    AudioProcessorLight::writeStateBlock (document, block);
    return (juce::int64) block.getSize();
}
} // namespace

// A state as the program wrote it before (every band twice) loads to the same bands and
// the same sound; saved again, each band is written once.
TEST (EQRestore, AStateWrittenWithEachBandTwiceLoadsTheSameBandsAndSound)
{
    ScopedDataFolders folders;
    Instance source;
    source.scene().createBand (nullptr, BandTypeParameter::peak, 1000.0, 6.0 / 15.0);
    source.scene().createBand (nullptr, BandTypeParameter::lowShelf, 120.0, -4.0 / 15.0);
    source.scene().dispatchPendingMessages();
    const auto older = asWrittenBefore (source);
    ASSERT_NE (older, nullptr);
    const auto olderBands = bandElements (*older);
    ASSERT_EQ (olderBands.size(), 4); // the state preset's and the root's

    Instance loaded;
    loaded.restore (*older);
    loaded.scene().dispatchPendingMessages();
    ASSERT_EQ (loaded.scene().getBands().size(), 2);
    EXPECT_TRUE (folders.warnings.isEmpty()) << folders.warnings.joinIntoString ("\n");

    const auto saved = loaded.save();
    auto document = AudioProcessorLight::readStateBlock (saved.getData(), (int) saved.getSize());
    ASSERT_NE (document, nullptr);
    const auto bands = bandElements (*document);
    ASSERT_EQ (bands.size(), 2);

    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE (Preset::isSameXml (*bands[i], *olderBands[i])) << bands[i]->toString() << "\n" << olderBands[i]->toString();

    using sinemeasurement::gainDbAt;
    const auto through = [] (Instance& instance) { return [&instance] (const juce::AudioBuffer<float>& in) { return instance.run (in); }; };
    EXPECT_NEAR (gainDbAt (through (loaded), 1000), 6.0, 0.5);
    const double shelf = gainDbAt (through (loaded), 40);
    EXPECT_LT (shelf, -2.0);
    EXPECT_NEAR (shelf, gainDbAt (through (source), 40), 0.01);

    const auto input = noise (16 * blockSize, 3);
    EXPECT_EQ (largestDifference (source.run (input), loaded.run (input)), 0.0f);
}

// The state holds each band once, at under half the text a band took before, and reads
// back to the same bands.
TEST (EQRestore, EachBandIsWrittenOnceAtUnderHalfItsFormerSize)
{
    ScopedDataFolders folders;
    Instance one, many;

    for (auto* instance : { &one, &many })
        instance->scene().createBand (nullptr, BandTypeParameter::peak, 100.0, 3.0 / 15.0);

    for (int i = 1; i < 20; ++i)
        many.scene().createBand (nullptr, i % 2 == 0 ? BandTypeParameter::peak : BandTypeParameter::highShelf,
                                 100.0 + 500.0 * i, (i % 7 - 3) / 15.0);

    const auto perBand = [&] (const juce::XmlElement& withOne, const juce::XmlElement& withMany)
    { return (double) (sizeOf (withMany) - sizeOf (withOne)) / 19.0; };

    const auto state = many.save();
    auto document = AudioProcessorLight::readStateBlock (state.getData(), (int) state.getSize());
    const auto oneState = one.save();
    auto oneDocument = AudioProcessorLight::readStateBlock (oneState.getData(), (int) oneState.getSize());
    ASSERT_NE (document, nullptr);
    ASSERT_NE (oneDocument, nullptr);
    EXPECT_EQ (bandElements (*document).size(), 20);

    const double now = perBand (*oneDocument, *document);
    const double before = perBand (*asWrittenBefore (one), *asWrittenBefore (many));
    EXPECT_LE (now, 0.5 * before) << now << " bytes a band against " << before;

    Instance loaded;
    loaded.restore (state);
    const auto again = loaded.save();
    auto reread = AudioProcessorLight::readStateBlock (again.getData(), (int) again.getSize());
    ASSERT_NE (reread, nullptr);
    const auto written = bandElements (*document), rewritten = bandElements (*reread);
    ASSERT_EQ (rewritten.size(), written.size());

    for (int i = 0; i < written.size(); ++i)
        EXPECT_TRUE (written[i]->isEquivalentTo (rewritten[i], false)) << written[i]->toString() << "\n" << rewritten[i]->toString();
}

// The bands of a restore take their audibility together once they are all in: a soloed
// band silences the others whatever its place in the state, and a restore into the same
// instance hears what the new state's flags say, not what the old bands' said.
TEST (EQRestore, MutedAndSoloedBandsAreHeardAsTheStateSays)
{
    ScopedDataFolders folders;
    using sinemeasurement::gainDbAt;
    const auto through = [] (Instance& instance) { return [&instance] (const juce::AudioBuffer<float>& in) { return instance.run (in); }; };

    Instance source;
    source.scene().createBand (nullptr, BandTypeParameter::peak, 300.0, 6.0 / 15.0);
    auto* mid = source.scene().createBand (nullptr, BandTypeParameter::peak, 2000.0, 6.0 / 15.0);
    auto* high = source.scene().createBand (nullptr, BandTypeParameter::peak, 9000.0, 6.0 / 15.0);
    high->setMuted (true);
    mid->setSoloed (true);
    const auto soloState = source.save();
    mid->setSoloed (false);
    const auto muteState = source.save();

    struct Case
    {
        const juce::MemoryBlock* state;
        double lowDb, midDb, highDb;
    };

    // Fresh, then into the same instance each way.
    Instance loaded;

    for (const auto& c : { Case { &soloState, 0.0, 6.0, 0.0 }, Case { &muteState, 6.0, 6.0, 0.0 },
                           Case { &soloState, 0.0, 6.0, 0.0 } })
    {
        loaded.restore (*c.state);
        loaded.scene().dispatchPendingMessages();
        ASSERT_EQ (loaded.scene().getBands().size(), 3);
        EXPECT_NEAR (gainDbAt (through (loaded), 300), c.lowDb, 0.5);
        EXPECT_NEAR (gainDbAt (through (loaded), 2000), c.midDb, 0.5);
        EXPECT_NEAR (gainDbAt (through (loaded), 9000), c.highDb, 0.5);
    }
}

// A restore is heard whole or not at all: a block that runs while the restore writes the
// equaliser's mix and the scene's own settings (here, from inside the restore, once all
// of them and the bands are written) plays the state before it, sample for sample, and
// the next block the restored one. A host write of one of those settings meanwhile is
// heard in its block all the same.
TEST (EQRestore, ABlockDuringARestoreHearsTheStateBeforeItWhole)
{
    ScopedDataFolders folders;
    using Change = std::function<void (EQScenes&)>;

    struct Case
    {
        const char* name;
        Change restoredChange;           // what the restored state holds besides its band
        double restoredBandDb;           // the restored band's gain (the state before: +6 dB)
        Change hostWrite;                // a host's write during the restore, or none
        Change bothChange;               // what both states hold
    };

    const auto set = [] (Parameter& p, double v) { p.setValue (nullptr, {}, true, v); };
    const Change saturating = [&] (EQScenes& e)
    {
        set (e.getScene().getOutputSaturation().getTypeParameter(), Saturation::full);
        set (e.getScene().getOutputSaturation().getMix(), 0.8);
    };

    const Case cases[] = {
        { "scale", [&] (EQScenes& e) { set (e.getScene().getScaleParameter(), 30.0); }, -6.0, {}, {} },
        { "scaleQ", [&] (EQScenes& e) { set (e.getScene().getScaleQParameter(), 0.8); }, -6.0, {}, {} },
        { "curve bypass", [&] (EQScenes& e) { set (e.getScene().getCurveBypassSwitch(), 1.0); }, -6.0, {}, {} },
        { "power", [&] (EQScenes& e) { set (e.getScene().getPowerParameter(), 0.0); }, -6.0, {}, {} },
        { "proc switches", [&] (EQScenes& e) { set (e.getScene().getProcSwitches().all, 0.0); }, -6.0, {}, {} },
        { "scene gain", [&] (EQScenes& e) { set (e.getScene().getGainParameter(), -12.0); }, -6.0, {}, {} },
        { "output saturation", saturating, -6.0, {}, {} },
        { "the saturation's dry and wet", [&] (EQScenes& e)
          {
              set (e.getScene().getOutputSaturation().getDry(), 0.6);
              set (e.getScene().getOutputSaturation().getWet(), 0.3);
          }, -6.0, {}, saturating },
        { "the equaliser's dry and wet", [&] (EQScenes& e)
          {
              set (e.getDry(), 0.5);
              set (e.getWet(), 0.25);
          }, -6.0, {}, {} },
        { "a host write of the scene gain", {}, 6.0, [] (EQScenes& e) { e.getScene().getGainParameter().storeForSignal (-20.0); }, {} },
    };

    // The restored state differs from the one before in the element's default width as
    // well, which the restore reads after the scene: the block runs when it is written.
    const auto makeState = [&] (double bandDb, double defaultQ, const Change& change, const Change& both)
    {
        Instance source;
        source.scene().createBand (nullptr, BandTypeParameter::peak, 1000.0, bandDb / 15.0);
        set (source.eq->getDefaultQ(), defaultQ);

        for (const auto& c : { both, change })
            if (c)
                c (*source.eq);

        return source.save();
    };

    const auto in = [] (int block) { return noise (blockSize, 100 + block); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = makeState (6.0, 1.0, {}, c.bothChange);
        const auto restored = makeState (c.restoredBandDb, 2.0, c.restoredChange, c.bothChange);

        // Two instances play the state before; one of them restores the new state.
        Instance playing, reference;
        playing.restore (before);
        reference.restore (before);

        for (int b = 0; b < 8; ++b)
        {
            playing.run (in (b));
            reference.run (in (b));
        }

        struct DuringRestore : ParameterListener
        {
            std::function<void()> run;
            void parameterChanged (Parameter*, VexoHistory*) override { run(); }
        } during;

        juce::AudioBuffer<float> heardDuring;
        during.run = [&]
        {
            if (c.hostWrite)
                c.hostWrite (*playing.eq);

            heardDuring = playing.run (in (8));
        };

        playing.eq->getDefaultQ().addListener (&during);
        playing.restore (restored);
        playing.eq->getDefaultQ().removeListener (&during);
        ASSERT_EQ (heardDuring.getNumSamples(), blockSize) << "no block ran during the restore";

        if (c.hostWrite)
            c.hostWrite (*reference.eq);

        EXPECT_LT (largestDifference (heardDuring, reference.run (in (8))), 1.0e-6f);

        // The block after the restore plays the restored state (which differs from the
        // one before in more than the default width where no host wrote).
        if (! c.hostWrite)
        {
            EXPECT_GT (largestDifference (playing.run (in (9)), reference.run (in (9))), 0.05f);
        }
    }
}

// A restore that changes the oversampling prepares the scene at the new rate on the way,
// which publishes a plan before the restored one: that plan keeps the settings from
// before, so the blocks inside the restore (here a whole measurement, run from inside it
// once the scene and the bands are written) hear the mix, the scene gain and the band of
// the state before at the new factor, and those after it the restored state.
TEST (EQRestore, ARestoreThatChangesTheOversamplingIsHeardWholeToo)
{
    ScopedDataFolders folders;
    using sinemeasurement::gainDbAt;
    const auto set = [] (Parameter& p, double v) { p.setValue (nullptr, {}, true, v); };

    Instance before;
    before.scene().createBand (nullptr, BandTypeParameter::peak, 1000.0, 6.0 / 15.0);
    set (before.eq->getDefaultQ(), 1.0);

    Instance after;
    after.scene().createBand (nullptr, BandTypeParameter::peak, 1000.0, 6.0 / 15.0);
    set (after.eq->getDefaultQ(), 2.0);
    set (after.eq->getRealtimeOverSampler().getRatioParameter(), 2.0);
    set (after.eq->getDry(), 0.5);
    set (after.eq->getWet(), 0.25);
    set (after.scene().getGainParameter(), -12.0);

    Instance playing;
    playing.restore (before.save());
    const auto through = [&playing] (const juce::AudioBuffer<float>& in) { return playing.run (in); };
    ASSERT_NEAR (gainDbAt (through, 1000.0), 6.0, 0.5);

    struct DuringRestore : ParameterListener
    {
        std::function<void()> run;
        void parameterChanged (Parameter*, VexoHistory*) override { run(); }
    } during;

    double heardDuring = 0.0;
    int ratioDuring = 0;
    during.run = [&]
    {
        ratioDuring = playing.eq->getActiveOverSampler().getRatio();
        heardDuring = gainDbAt (through, 1000.0);
    };

    playing.eq->getDefaultQ().addListener (&during);
    playing.restore (after.save());
    playing.eq->getDefaultQ().removeListener (&during);

    EXPECT_EQ (ratioDuring, 4);
    EXPECT_NEAR (heardDuring, 6.0, 0.5);
    EXPECT_LT (gainDbAt (through, 1000.0), -6.0);
}

} // namespace eq_restore_test
