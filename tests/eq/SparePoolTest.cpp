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

} // namespace spare_pool_test
