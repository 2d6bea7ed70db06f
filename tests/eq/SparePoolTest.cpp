#include "core/VexoHistory.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"

#include <gtest/gtest.h>

namespace spare_pool_test
{

namespace
{

/** One EQ instance prepared at 44.1 kHz with 256-frame blocks. */
struct Instance
{
    Instance() { eq.prepareToPlay (44100.0, 256); }

    EQScene& scene() { return eq.getScene(); }

    EQSceneBand* add (double hz, VexoHistory* history = nullptr)
    {
        return scene().createBand (history, BandTypeParameter::peak, hz, 0.2);
    }

    /** Restores the scene's state, its bands written with the given id, without a
        history; answers the first band restored. */
    EQSceneBand* restore (const juce::XmlElement& saved, const juce::Uuid& id)
    {
        juce::XmlElement state (saved);

        for (auto* band : state.getChildByName ("eqscene")->getChildByName ("audioitemlist")->getChildIterator())
            if (band->hasAttribute ("id"))
                band->setAttribute ("id", id.toString());

        scene().loadFromParent (state, 0, nullptr);
        return scene().getBands().getFirst();
    }

    EQScenes eq;
};
} // namespace

// A restore takes the spare written with the id it names, by the id the spare has now:
// one whose id changed while it waited (an undo of its reset does that) is found under
// the new id and no longer under the old one.
TEST (SparePool, ARestoreTakesTheSpareByTheIdItHasNow)
{
    Instance instance;
    VexoHistory history;
    auto* band = instance.add (500.0);
    const auto oldId = band->getId();
    juce::XmlElement saved ("state");
    instance.scene().addToXml (saved, 0);

    history.beginNewTransaction ("remove");
    band->moveToSpares (&history);
    ASSERT_TRUE (band->isHeldByHistory());

    const juce::Uuid newId;
    band->setId (newId);

    const int owned = instance.scene().getNumOwnedBands();
    auto* restored = instance.restore (saved, oldId);
    EXPECT_NE (restored, band) << "the old id names no spare, and the held one is not free";
    EXPECT_EQ (instance.scene().getNumOwnedBands(), owned + 1);

    instance.scene().clearBands (&history);
    restored = instance.restore (saved, newId);
    EXPECT_EQ (restored, band);
    EXPECT_EQ (restored->getId(), newId);
}

// Without a history a spare is reused only where no undo record holds it: one never
// moved with a history, or one whose history can no longer undo or redo (cleared or
// gone). With a history a held one is reused too, its reset recorded.
TEST (SparePool, ASpareIsReusedWithoutAHistoryOnlyOnceNoUndoRecordHoldsIt)
{
    enum class HoldEnds { never, historyCleared, historyDeleted };

    for (const auto ends : { HoldEnds::never, HoldEnds::historyCleared, HoldEnds::historyDeleted })
    {
        SCOPED_TRACE ((int) ends);
        Instance instance;
        auto& scene = instance.scene();
        auto history = std::make_unique<VexoHistory>();

        auto* free = instance.add (300.0);
        auto* held = instance.add (3000.0);
        history->beginNewTransaction ("remove");
        held->moveToSpares (history.get());
        free->moveToSpares (nullptr);
        ASSERT_EQ (scene.getSparePool().size(), 2);

        EXPECT_EQ (instance.add (1000.0), free);

        if (ends == HoldEnds::historyCleared)
            history->clearUndoHistory();
        else if (ends == HoldEnds::historyDeleted)
            history.reset();

        const int owned = scene.getNumOwnedBands();
        auto* next = instance.add (2000.0);

        if (ends == HoldEnds::never)
        {
            EXPECT_NE (next, held);
            EXPECT_EQ (scene.getNumOwnedBands(), owned + 1) << "a band is made";

            // With the history the held spare is reused, and an undo gives it back as it was.
            history->beginNewTransaction ("add");
            EXPECT_EQ (instance.add (4000.0, history.get()), held);
            EXPECT_NEAR (held->frequency.getFrequency(), 4000.0, 1e-6);
            ASSERT_TRUE (history->undo());
            EXPECT_EQ (held->getList(), &scene.getSparePool());
            EXPECT_NEAR (held->frequency.getFrequency(), 3000.0, 1e-6);
        }
        else
        {
            EXPECT_EQ (next, held);
            EXPECT_EQ (scene.getNumOwnedBands(), owned);
        }
    }
}

// A load over bands whose ids it names moves them to the spares and takes them back
// from there, reset and read again: besides its move to the spares, such a band adds
// no step to what the same load records for a band it makes new (its reset and read are
// one record), and an undo gives back the bands exactly as they were, a redo the loaded
// ones.
TEST (SparePool, ALoadOverItsOwnBandsRecordsEachOnceAndUndoesExactly)
{
    constexpr int bands = 4;

    const auto write = [] (EQScene& scene)
    {
        juce::XmlElement state ("state");
        scene.addToXml (state, 0);
        return state.toString();
    };

    const auto stepsOf = [] (VexoHistory& history)
    {
        juce::Array<const juce::UndoableAction*> steps;
        history.getActionsInCurrentTransaction (steps);
        return steps.size();
    };

    Instance instance;
    auto& scene = instance.scene();

    for (int i = 0; i < bands; ++i)
        instance.add (200.0 * (i + 1));

    juce::XmlElement loaded ("state");
    scene.addToXml (loaded, 0);

    // What the load records for bands it makes new, and what moving the bands to the
    // spares records (in twins of the instance).
    Instance empty, twin;
    VexoHistory emptyHistory, twinHistory;
    emptyHistory.beginNewTransaction ("load");
    empty.scene().loadFromParent (loaded, 0, &emptyHistory);
    ASSERT_EQ (empty.scene().getBands().size(), bands);
    twin.scene().loadFromParent (loaded, 0, nullptr);
    twinHistory.beginNewTransaction ("remove");
    twin.scene().clearBands (&twinHistory);
    const int expected = stepsOf (emptyHistory) + stepsOf (twinHistory);

    // The same bands, moved since the state was written.
    for (auto* band : scene.getBands())
        band->frequency.setValue (nullptr, {}, true, band->frequency.frequencyToValue (band->frequency.getFrequency() * 1.5));

    VexoHistory history;
    const auto before = write (scene);
    history.beginNewTransaction ("load");
    scene.loadFromParent (loaded, 0, &history);
    const auto after = write (scene);
    ASSERT_NE (after, before);

    EXPECT_EQ (stepsOf (history), expected) << "the load recorded " << stepsOf (history) - expected
                                            << " steps more than a new band's and a move's for the bands it took back";

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (write (scene), before) << "undo of the load did not give back the bands as they were";
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (write (scene), after) << "redo of the load did not give back the loaded bands";
}

} // namespace spare_pool_test
