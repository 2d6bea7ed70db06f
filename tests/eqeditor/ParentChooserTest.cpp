// The parent chooser: the instances offered as master, by list position, with those
// that would close a cycle disabled, and the label following the master.

#include "ReferenceTestSupport.h"

#include "eqeditor/ParentChooser.h"

namespace parent_chooser_test
{

using namespace reftest;

namespace
{
struct Chooser : ThreeInstances
{
    /** Change messages of the instance registry, counted once they are delivered. */
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    static int positionOf (EQScenes& instance)
    {
        return EQInstanceList::getInstance()->getInstances().indexOf (&instance);
    }

    juce::Array<int> offered (ParentChooser& chooser)
    {
        juce::PopupMenu menu;
        chooser.buildMenu (menu);
        caught.menu = menu;
        return caught.ids();
    }
};
} // namespace

TEST (ParentChooserAlone, WithASingleInstanceOnlyNoneIsOfferedTickedUntilAMasterIsSet)
{
    uitest::ScopedLook look;
    EQScenes only;
    ParentChooser chooser (&only);
    EXPECT_EQ (chooser.getText(), "-");

    juce::PopupMenu menu;
    chooser.buildMenu (menu);
    reftest::CaughtMenu caught;
    caught.menu = menu;
    EXPECT_EQ (caught.ids(), juce::Array<int> { ParentChooser::noneId });
    EXPECT_TRUE (caught.item (ParentChooser::noneId)->isTicked);
}

TEST_F (Chooser, ItemsFollowListPositionsFromTheLastAndACycleIsNotOffered)
{
    // b follows a: making b the master of a would close a cycle.
    ASSERT_TRUE (b.setMaster (&a));
    settle();
    ParentChooser chooser (&a);

    const int pb = positionOf (b), pc = positionOf (c);
    ASSERT_GE (pb, 0);
    ASSERT_GE (pc, 0);
    EXPECT_EQ (offered (chooser), (juce::Array<int> { pc + 2, pb + 2, ParentChooser::noneId }))
        << "walked from the last instance, ids by position, the chooser's own instance left out";
    EXPECT_FALSE (caught.item (pb + 2)->isEnabled) << "b depends on a";
    EXPECT_TRUE (caught.item (pc + 2)->isEnabled);
    EXPECT_TRUE (caught.item (ParentChooser::noneId)->isTicked);

    chooser.applyMenuResult (pb + 2);
    EXPECT_EQ (a.getMaster(), nullptr) << "a disabled choice changes nothing";

    // A chain through a third instance counts too: c follows b, which follows a.
    ASSERT_TRUE (c.setMaster (&b));
    settle();
    offered (chooser);
    EXPECT_FALSE (caught.item (pc + 2)->isEnabled);
}

TEST_F (Chooser, AChoiceSetsTheMasterUnderItsLockAndTheLabelFollows)
{
    ParentChooser chooser (&b);
    host.addAndMakeVisible (chooser);
    Counter counter;
    EQInstanceList::getInstance()->addChangeListener (&counter);

    uitest::click (chooser, { 2.0f, 2.0f });
    ASSERT_EQ (caught.shown, 1);
    EXPECT_EQ (caught.target.getComponent(), &chooser);
    caught.answer (positionOf (c) + 2);
    settle();
    EXPECT_EQ (b.getMaster(), &c);
    EXPECT_EQ (chooser.getText(), c.getName());
    EXPECT_EQ (counter.count, 1);

    offered (chooser);
    EXPECT_TRUE (caught.item (positionOf (c) + 2)->isTicked);
    EXPECT_FALSE (caught.item (ParentChooser::noneId)->isTicked);

    // The current master again, a dismissed menu and an unknown id change nothing.
    for (const int id : { positionOf (c) + 2, 0, 99 })
    {
        chooser.applyMenuResult (id);
        settle();
        EXPECT_EQ (b.getMaster(), &c) << id;
    }

    EXPECT_EQ (counter.count, 1) << "no change message";

    chooser.applyMenuResult (ParentChooser::noneId);
    settle();
    EXPECT_EQ (b.getMaster(), nullptr);
    EXPECT_EQ (chooser.getText(), "-");
    EQInstanceList::getInstance()->removeChangeListener (&counter);
    host.removeChildComponent (&chooser);
}

} // namespace parent_chooser_test
