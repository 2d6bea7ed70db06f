// Undo and the state's own memory: a snapshot recall undone, every removal path undone
// (and what the undo takes out or puts back, as heard), the snapshots and the preset's
// name carried by the state, and "new" unnamed until undone.

#include "EQRestoreTestSupport.h"

namespace eq_restore_test
{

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

namespace
{
/** Every band's whole element (its id included), in list order. */
juce::StringArray bandElementsOf (EQScene& scene)
{
    juce::StringArray elements;

    for (auto* band : scene.getBands())
    {
        juce::XmlElement e ("band");
        band->toXml (e, 0);
        elements.add (e.toString (juce::XmlElement::TextFormat().singleLine()));
    }

    return elements;
}
} // namespace

// Each way bands are removed, followed by a new band: two undos bring back every band
// exactly as it was and as it sounded, two redos the state after the new band.
TEST (EQRestore, UndoBringsBackWhatEveryRemovalPathTook)
{
    ScopedDataFolders folders;
    using sinemeasurement::gainDbAt;

    // What a preset, a snapshot or an element state brings: one bell, 2 kHz, +3 dB.
    std::unique_ptr<Preset> beta;
    {
        Instance other;
        other.scene().createBand (nullptr, BandTypeParameter::peak, 2000.0, 3.0 / 15.0);
        auto* list = other.eq->getPresetList();
        beta.reset (list->getPresetSource()->createPreset (list, 1));
    }

    using Removal = std::function<void (Instance&, VexoHistory*)>;
    const std::pair<const char*, Removal> removals[] = {
        { "delete", [] (Instance& i, VexoHistory* h)
          {
              for (auto* band : i.scene().getBands())
                  if (std::abs (band->frequency.getFrequency() - 921.73) < 0.01)
                      band->moveToSpares (h);
          } },
        { "clear", [] (Instance& i, VexoHistory* h) { i.scene().clearBands (h); } },
        { "preset load", [&] (Instance& i, VexoHistory* h) { i.eq->getPresetList()->setCurrentPreset (new Preset (*beta), h, 1); } },
        { "snapshot recall", [&] (Instance& i, VexoHistory* h) { i.eq->getPresetList()->recallState (*beta, h); } },
        { "new", [] (Instance& i, VexoHistory* h) { i.frame->getProduct()->resetToDefaultState (h); } },
        { "element state", [&] (Instance& i, VexoHistory* h) { i.eq->fromXml (*beta, 1, h); } },
    };

    for (const auto& [name, remove] : removals)
    {
        SCOPED_TRACE (name);
        Instance instance;
        auto& scene = instance.scene();
        auto* history = instance.frame->getHistory();
        const auto run = [&instance] (const juce::AudioBuffer<float>& in) { return instance.run (in); };

        history->beginNewTransaction ("add");
        scene.createBand (history, BandTypeParameter::peak, 921.73, 5.71 / 15.0);
        history->beginNewTransaction ("add");
        scene.createBand (history, BandTypeParameter::highShelf, 6000.0, -3.0 / 15.0)->ratio.setValue (history, {}, true, 0.5);
        const auto before = bandElementsOf (scene);
        const double heardBefore = gainDbAt (run, 922.0);
        ASSERT_GT (heardBefore, 5.0);

        history->beginNewTransaction ("remove");
        remove (instance, history);
        ASSERT_NE (bandElementsOf (scene), before);

        history->beginNewTransaction ("add");
        scene.createBand (history, BandTypeParameter::peak, 632.46, 0.0);
        const auto after = bandElementsOf (scene);

        ASSERT_TRUE (history->undo());
        ASSERT_TRUE (history->undo());
        EXPECT_EQ (bandElementsOf (scene), before);
        EXPECT_NEAR (gainDbAt (run, 922.0), heardBefore, 0.01);

        ASSERT_TRUE (history->redo());
        ASSERT_TRUE (history->redo());
        EXPECT_EQ (bandElementsOf (scene), after);
    }
}

// An undo or a redo that takes a band out of the list moves it back to the spares directly
// (not through the band's removal): the blocks hear it fade out from their next block,
// before any message is delivered, as any band taken away while playing, and no longer
// hear it once that fade has run (measured seconds after it).
TEST (EQRestore, ABandAnUndoTakesOutIsNoLongerHeardOnceItHasFadedOut)
{
    using sinemeasurement::gainDbAt;

    for (const bool removedFirst : { false, true })
    {
        SCOPED_TRACE (removedFirst ? "redo of its removal" : "undo of its addition");
        Instance instance;
        auto& scene = instance.scene();
        auto* history = instance.frame->getHistory();
        const auto run = [&instance] (const juce::AudioBuffer<float>& in) { return instance.run (in); };

        history->beginNewTransaction ("add");
        auto* band = scene.createBand (history, BandTypeParameter::peak, 1000.0, 9.0 / 15.0);

        if (removedFirst)
        {
            history->beginNewTransaction ("remove");
            band->moveToSpares (history);
            ASSERT_TRUE (history->undo());
        }

        ASSERT_GT (gainDbAt (run, 1000.0), 8.0);
        ASSERT_TRUE (removedFirst ? history->redo() : history->undo());
        EXPECT_TRUE (scene.getBands().isEmpty());
        EXPECT_LT (std::abs (gainDbAt (run, 1000.0)), 0.1);
    }
}

// A linear-phase band removed and put back by an undo while it drains (the blocks still
// run it): it runs on as the blocks had it, its transformer not started again from
// silence, so no block falls silent and the band is heard again at once.
TEST (EQRestore, ALinearPhaseBandAnUndoPutsBackWhileItDrainsRunsOnWithoutASilentBlock)
{
    Instance instance;
    auto& scene = instance.scene();
    auto* history = instance.frame->getHistory();
    auto* band = scene.createBand (nullptr, BandTypeParameter::peak, 1000.0, 6.0 / 15.0);
    band->linearPhase.setValue (nullptr, {}, true, 1.0);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    juce::int64 frame = 0;

    // The RMS of the next block of a 1 kHz sine at 0.25.
    const auto nextBlockRms = [&]
    {
        for (int i = 0; i < blockSize; ++i, ++frame)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) frame / sampleRate)));

        instance.frame->processBlock (block, midi);

        // As a real-time host: the designers have the time for the kernels due before the
        // next block (a kernel that is late in real time is heard a hop late).
        EXPECT_TRUE (testsupport::waitForKernelDesigns (scene)) << "the linear-phase kernels due were never designed";
        return (double) block.getRMSLevel (0, 0, blockSize);
    };

    for (int b = 0; b < 80; ++b)
        nextBlockRms();

    const double boosted = 0.25 / std::sqrt (2.0) * juce::Decibels::decibelsToGain (6.0);
    ASSERT_NEAR (nextBlockRms(), boosted, 0.1 * boosted) << "the band before its removal";

    history->beginNewTransaction ("remove");
    band->moveToSpares (history);

    for (int b = 0; b < 3; ++b)
        EXPECT_GT (nextBlockRms(), 0.1) << "draining, block " << b;

    ASSERT_TRUE (history->undo());
    ASSERT_TRUE (scene.getBands().contains (band));

    for (int b = 0; b < 40; ++b)
        EXPECT_GT (nextBlockRms(), 0.1) << "block " << b << " after the undo";

    EXPECT_NEAR (nextBlockRms(), boosted, 0.1 * boosted) << "heard again";
}


// The equaliser's snapshots and the name of its loaded preset travel with the state
// the program writes; a state written before they did loads and leaves them alone.
TEST (EQRestore, SnapshotsAndThePresetNameSurviveTheState)
{
    ScopedDataFolders folders;
    Instance source;
    auto* list = source.eq->getPresetList();
    source.scene().createBand (nullptr, BandTypeParameter::peak, 500.0, 4.0 / 15.0);
    list->takeSnapshot();
    source.scene().createBand (nullptr, BandTypeParameter::lowShelf, 120.0, -2.0 / 15.0);
    list->takeSnapshot();
    ASSERT_NE (list->saveNamed ("alpha"), nullptr);
    const auto state = source.save();

    for (const bool sameInstance : { false, true })
    {
        SCOPED_TRACE (sameInstance ? "the same instance" : "a new instance");
        Instance fresh;
        auto& loader = sameInstance ? source : fresh;

        if (sameInstance)
        {
            list->clearSnapshots();
            list->forgetCurrentPreset (nullptr);
        }

        loader.restore (state);
        auto* restored = loader.eq->getPresetList();
        EXPECT_EQ (restored->getDisplayName(), "alpha");
        ASSERT_EQ (restored->getNumSnapshots(), 2);

        // Each snapshot recalls the bands it was taken with.
        for (int i = 0; i < 2; ++i)
        {
            restored->applySnapshot (i, nullptr);
            EXPECT_EQ (loader.scene().getBands().size(), i + 1);
        }
    }

    // Without them (an older state): the bands load, the bar keeps what it had.
    auto older = AudioProcessorLight::readStateBlock (state.getData(), (int) state.getSize());
    removeAll (*older, "presets");
    Instance instance;
    instance.eq->getPresetList()->takeSnapshot();
    instance.restore (*older);
    EXPECT_EQ (instance.scene().getBands().size(), 2);
    EXPECT_EQ (instance.eq->getPresetList()->getNumSnapshots(), 1);
    EXPECT_TRUE (folders.warnings.isEmpty()) << folders.warnings.joinIntoString ("\n");
}

// "new" leaves no preset named in the bars, and its undo brings the name back.
TEST (EQRestore, NewIsUnnamedUntilUndone)
{
    ScopedDataFolders folders;
    Instance instance;
    auto* list = instance.eq->getPresetList();
    auto* history = instance.frame->getHistory();
    instance.scene().createBand (nullptr, BandTypeParameter::peak, 500.0, 4.0 / 15.0);
    ASSERT_NE (list->saveNamed ("alpha"), nullptr);

    history->beginNewTransaction ("new");
    ASSERT_TRUE (instance.frame->getProduct()->resetToDefaultState (history));
    EXPECT_TRUE (instance.scene().getBands().isEmpty());
    EXPECT_EQ (list->getDisplayName(), "(select " + instance.eq->getName() + " preset)");

    ASSERT_TRUE (history->undo());
    EXPECT_EQ (list->getDisplayName(), "alpha");
    EXPECT_EQ (instance.scene().getBands().size(), 1);
}

} // namespace eq_restore_test
