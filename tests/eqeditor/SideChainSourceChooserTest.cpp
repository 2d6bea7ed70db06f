// The key-source chooser of dynamic bands.

#include "EQEditorTestSupport.h"

#include "eqeditor/SideChainSourceChooser.h"

namespace side_chain_source_chooser_test
{

using namespace graphtest;
using namespace eqeditortest;

namespace
{
/** a and c follow b as their master; the chooser sits on a band of a. */
struct KeySourceChooser : TwoInstances
{
    KeySourceChooser()
    {
        a.setMaster (&b);
        c.setMaster (&b);
        settle();
        band = addBand (a, 0, 0.5, 0.0);
        band->ratio.setValue (nullptr, {}, true, 0.5);
        chooser = std::make_unique<SideChainSourceChooser> (band);
        host.addAndMakeVisible (*chooser);
    }

    ~KeySourceChooser() override { chooser.reset(); }

    juce::Array<juce::PopupMenu::Item> menu()
    {
        juce::PopupMenu m;
        chooser->buildMenu (m);
        return menuItems (m);
    }

    EQScenes c;
    EQSceneBand* band = nullptr;
    std::unique_ptr<SideChainSourceChooser> chooser;
};
} // namespace

TEST_F (KeySourceChooser, TheLabelNamesTheSourceTheExternalInputOrNone)
{
    EXPECT_EQ (chooser->getText(), "-");

    band->setSideChainMode (true);
    settle();
    EXPECT_EQ (chooser->getText(), "external");

    band->setSideChainSource (&c);
    settle();
    EXPECT_EQ (chooser->getText(), c.getName());

    band->setSideChainSource (nullptr);
    band->setSideChainMode (false);
    settle();
    EXPECT_EQ (chooser->getText(), "-");
}

TEST_F (KeySourceChooser, OffersTheOtherInstancesExceptTheOwnerAndDisablesThoseKeyedByIt)
{
    // b is a's master: a master link carries no signal, so a may take its key from b.
    const auto items = menu();
    EXPECT_EQ (findItem (items, a.getName()), nullptr);
    ASSERT_NE (findItem (items, b.getName()), nullptr);
    ASSERT_NE (findItem (items, c.getName()), nullptr);
    EXPECT_TRUE (findItem (items, b.getName())->isEnabled);
    EXPECT_TRUE (findItem (items, c.getName())->isEnabled);
    EXPECT_EQ (findItem (items, "external"), nullptr); // no side-chain input
    ASSERT_NE (findItem (items, "none"), nullptr);
    EXPECT_TRUE (findItem (items, "none")->isTicked);

    // An instance that takes its key from a is disabled, and so is one keyed through it.
    auto* follower = addBand (c, 0, 0.5, 0.0);
    follower->setSideChainSource (&a);
    auto* second = addBand (b, 0, 0.5, 0.0);
    second->setSideChainSource (&c);
    const auto keyed = menu();
    EXPECT_FALSE (findItem (keyed, c.getName())->isEnabled);
    EXPECT_FALSE (findItem (keyed, b.getName())->isEnabled) << "keyed by a through c";

    second->setSideChainSource (nullptr);
    EXPECT_TRUE (findItem (menu(), b.getName())->isEnabled);

    // Without a master no instance is offered.
    a.setMaster (nullptr);
    const auto alone = menu();
    EXPECT_EQ (findItem (alone, c.getName()), nullptr);
    EXPECT_NE (findItem (alone, "none"), nullptr);
}

TEST_F (KeySourceChooser, ChoicesSetTheSourceByIdAndTheExternalFlag)
{
    a.setChannelCounts (4, 2);
    auto items = menu();
    ASSERT_NE (findItem (items, "external"), nullptr);

    chooser->applyMenuResult (SideChainSourceChooser::externalId);
    EXPECT_TRUE (band->getSideChainMode());

    chooser->applyMenuResult (findItem (items, c.getName())->itemID);
    EXPECT_EQ (band->findSideChainSource(), static_cast<BandSideChainSource*> (&c));
    EXPECT_EQ (band->getSideChainSourceId(), c.getId());
    EXPECT_FALSE (band->getSideChainMode());
    EXPECT_TRUE (findItem (menu(), c.getName())->isTicked);

    // "external" keeps the source, "none" clears both.
    chooser->applyMenuResult (SideChainSourceChooser::externalId);
    EXPECT_TRUE (band->getSideChainMode());
    EXPECT_EQ (band->findSideChainSource(), static_cast<BandSideChainSource*> (&c));

    chooser->applyMenuResult (SideChainSourceChooser::noneId);
    EXPECT_EQ (band->findSideChainSource(), nullptr);
    EXPECT_FALSE (band->getSideChainMode());

    // A dismissed menu changes nothing; none of it is an undo step.
    chooser->applyMenuResult (0);
    EXPECT_EQ (band->findSideChainSource(), nullptr);
    EXPECT_EQ (undoSteps(), 0);
}

TEST_F (KeySourceChooser, OfTwoInstancesWithOneNameTheChosenOneIsTheSource)
{
    // A fourth instance named like c, registered after it: a lookup by name would
    // find it instead of c.
    EQScenes twin;
    twin.setMaster (&b);
    twin.setName (c.getName(), true);
    settle();
    ASSERT_EQ (twin.getName(), c.getName());

    const auto items = menu();
    int cId = 0;
    for (auto& item : items)
        if (item.itemID > 0 && item.itemID < SideChainSourceChooser::noneId
            && EQInstanceList::getInstance()->getInstances()[item.itemID - 1] == static_cast<EQInstance*> (&c))
            cId = item.itemID;

    ASSERT_GT (cId, 0);
    chooser->applyMenuResult (cId);
    EXPECT_EQ (band->findSideChainSource(), static_cast<BandSideChainSource*> (&c));

    // The source is written with its id and read back to the same instance.
    juce::XmlElement saved ("state");
    band->addToXml (saved, 0);
    band->setSideChainSource (nullptr);
    band->loadFromParent (saved, 0, nullptr);
    EXPECT_EQ (band->findSideChainSource(), static_cast<BandSideChainSource*> (&c));
}

} // namespace side_chain_source_chooser_test
