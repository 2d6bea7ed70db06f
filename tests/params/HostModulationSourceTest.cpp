/*
 * Tests the 64 slots that are added to a host's parameter list so that host automation can drive
 * any parameter. The host keeps seeing the same list entries; binding a slot forwards reads and
 * writes of its entry to the target, and edits of the target are reported back to the host. The
 * fixture Host stands for the plugin and records each report, and Slots adds the slots, a
 * connection list and two targets. The tests follow a binding from its creation through writes,
 * muting and saving to the end of its target.
 */
#include "params/HostModulationSource.h"
#include "params/ParameterKinds.h"

#include <gtest/gtest.h>

namespace host_modulation_source_test
{

namespace
{

/** A host list with three parameters before the slots, recording what the host is told. */
struct Host : HostParameterOwner
{
    Host()
    {
        for (auto* p : { &gain, &freq, &q })
            list.addParameter (p);
    }

    // The parameters are declared after the list and so are destroyed before it. Emptying the list
    // first means it never holds an entry for a parameter that is gone.
    ~Host() override { list.resetCount(); }

    ParameterList& getHostParameterList() override { return list; }
    // Records the index with the value, so a test can check which entry was reported as well as
    // how often.
    void notifyHostOfValue (int index, float value) override { told.add ({ index, value }); }

    /** The host's view of entry i. */
    template <typename Fn>
    auto ask (int i, Fn fn) { return HostSlotParameter::readHostEntry (list, i, fn); }
    juce::String name (int i) { return ask (i, [] (Parameter& p) { return p.getHostName(); }); }
    float value (int i) { return ask (i, [] (Parameter& p) { return (float) p.getNormalisedValue(); }); }
    // Looks up which parameter a write to entry i is meant for, the placeholder or the bound
    // target, and sets the normalised value there.
    void write (int i, float v) { HostSlotParameter::hostWriteTarget (list, i).setNormalisedValue (nullptr, true, v); }

    ParameterList list;
    SimpleParameter gain { "gain", -12.0, 12.0, 0.0 }, freq { "freq", 0.0, 100.0, 50.0 }, q { "q", 0.0, 1.0, 0.5 };
    juce::Array<std::pair<int, float>> told;
};

/** The slots built after the host's parameters, wired to two targets. */
struct Slots
{
    // The info gets its connection list and its sources before the targets take it over, because
    // they find both through it.
    Slots()
    {
        connections.prepareToPlay (44100.0, 64);
        info.setModulationList (&connections);
        info.addSourceList (&slots);
        target.setFrom (info);
        other.setFrom (info);
    }

    // Returns null when the connection is refused, for example for a slot that already drives a
    // parameter.
    ModulationConnection* bind (int slot, Parameter& p) { return p.connectSource (slots.getSlot (slot), 0, nullptr); }

    // The host comes first because the slots register in its list, after its own three parameters.
    // The targets come last and are therefore destroyed first, while the slots and the connection
    // list still exist.
    Host host;
    ModulationList connections;
    HostModulationSources slots { host };
    ModulationInfo info;
    SimpleParameter target { "cutoff", 0.0, 200.0, 100.0 }, other { "width", 0.0, 1.0, 0.0 };
};

} // namespace

TEST (HostModulationSources, SlotsFollowTheHostParametersWithFixedIds)
{
    Slots s;
    EXPECT_EQ (s.host.list.size(), 3 + 64);
    EXPECT_EQ (s.slots.getBaseIndex(), 3);
    EXPECT_EQ (s.slots.getName(), "host automation");

    // Looks at the first, second and last slot; 66 is 3 plus 63. The placeholder name counts
    // places in the host's list, not slots.
    for (int i : { 3, 4, 66 })
    {
        EXPECT_EQ (s.host.name (i), "parameter-" + juce::String (i));
        EXPECT_EQ (s.host.value (i), 0.0f);
        EXPECT_EQ (s.slots.getSlot (i - 3)->getName(), "--");
    }

    // The same slot number has the same id in another instance, whatever stands before
    // the slots; distinct slots have distinct ids.
    Host smaller;
    // Empties this host's list, so its slots start at 0 and not at 3.
    smaller.list.resetCount();
    HostModulationSources again { smaller, 64 };
    EXPECT_EQ (again.getBaseIndex(), 0);
    juce::StringArray ids;

    for (int i = 0; i < 64; ++i)
    {
        // Slot i stands at place i here and at i + 3 in the other instance, and still both ids
        // agree. Saved connections rely on this to find their slot again.
        EXPECT_EQ (again.getSlot (i)->getId(), s.slots.getSlot (i)->getId());
        ids.addIfNotAlreadyThere (again.getSlot (i)->getId().toString());
    }

    EXPECT_EQ (ids.size(), 64);
}

TEST (HostModulationSources, BindingForwardsToTheTargetAndUnbindingRestoresThePlaceholder)
{
    Slots s;
    // In a range of 0 to 200 the value 50 is 0.25 normalised, the number the host should see once
    // the slot is bound.
    s.target.setValue (nullptr, {}, false, 50.0);
    auto* c = s.bind (2, s.target);
    ASSERT_NE (c, nullptr);
    const int index = 3 + 2;

    EXPECT_EQ (s.host.name (index), s.target.getHostName());
    EXPECT_FLOAT_EQ (s.host.value (index), 0.25f);
    EXPECT_EQ (s.slots.getSlot (2)->getName(), "cutoff");
    // Making the binding already reports the target's value, so the host does not keep showing the
    // placeholder's.
    ASSERT_FALSE (s.host.told.isEmpty());
    EXPECT_EQ (s.host.told.getLast().first, index);
    EXPECT_FLOAT_EQ (s.host.told.getLast().second, 0.25f);

    // A host write reaches the target itself; the host list never changed.
    s.host.write (index, 0.75f);
    // 0.75 of the range up to 200 is 150.
    EXPECT_DOUBLE_EQ (s.target.getValue(), 150.0);
    EXPECT_EQ (s.host.list.getParameterAt (index), &s.slots.getSlot (2)->getPlaceholder());

    // An edit of the target is reported, and the target is not written back from the
    // single-precision value.
    s.host.told.clear();
    // Has more digits than a float can hold. If the host's value were written back to the target,
    // the exact comparison below would fail.
    const double precise = 123.456789012345;
    s.target.setValue (nullptr, {}, true, precise);
    // Delivers the waiting change messages now, so that any write back would have happened before
    // the value is checked.
    s.target.dispatchPendingMessages();
    EXPECT_DOUBLE_EQ (s.target.getValue(), precise);
    ASSERT_EQ (s.host.told.size(), 1);
    EXPECT_EQ (s.host.told[0].first, index);
    EXPECT_FLOAT_EQ (s.host.told[0].second, (float) (precise / 200.0));

    // Unbinding sends nothing and shows the placeholder again, with the value it had
    // when the binding was made.
    s.host.told.clear();
    s.target.removeAllConnections (nullptr);
    EXPECT_TRUE (s.host.told.isEmpty());
    EXPECT_EQ (s.host.name (index), "parameter-5");
    // The target has since moved to about 0.617, so this is the value from the moment of binding
    // and not the latest one.
    EXPECT_FLOAT_EQ (s.host.value (index), 0.25f);
    EXPECT_EQ (s.slots.getSlot (2)->getName(), "--");
}

TEST (HostModulationSources, SecondConnectionRefusedAndMutingStopsReports)
{
    Slots s;
    auto* c = s.bind (0, s.target);
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (s.bind (0, s.other), nullptr);
    // The placeholder keeps its own name; only the view given to the host shows the target's. The
    // refused second connection left that view as it was.
    EXPECT_EQ (s.host.list.getParameterAt (3)->getHostName(), "parameter-3");
    EXPECT_EQ (s.host.name (3), s.target.getHostName());

    s.host.told.clear();
    c->setMuted (true);
    s.target.setValue (nullptr, {}, true, 10.0);
    EXPECT_TRUE (s.host.told.isEmpty());
    EXPECT_EQ (s.host.name (3), s.target.getHostName()); // still bound

    c->setMuted (false);
    // The log was not cleared after the mute, so a size of 1 also shows that unmuting alone sent
    // nothing.
    s.target.setValue (nullptr, {}, true, 20.0);
    EXPECT_EQ (s.host.told.size(), 1);
}

TEST (HostModulationSources, DestroyedTargetFreesItsSlot)
{
    Slots s;
    // Held by pointer so that it can be destroyed while the slots and the connection list live on.
    auto doomed = std::make_unique<SimpleParameter> ("doomed", 0.0, 1.0, 0.5);
    doomed->setFrom (s.info);
    ASSERT_NE (s.bind (7, *doomed), nullptr);
    EXPECT_EQ (s.host.name (10), doomed->getHostName());

    doomed.reset();
    EXPECT_EQ (s.host.name (10), "parameter-10");
    // The slot must have let go of the target by itself, as nobody removed the connection first.
    EXPECT_EQ (s.slots.getSlot (7)->getPlaceholder().getBoundTarget(), nullptr);
    EXPECT_EQ (s.slots.getSlot (7)->getName(), "--");

    // The slot may be bound again.
    EXPECT_NE (s.bind (7, s.other), nullptr);
}

TEST (HostModulationSources, BindingSurvivesASaveAndRestoreOfTheTarget)
{
    Slots s;
    ASSERT_NE (s.bind (11, s.target), nullptr);
    juce::XmlElement saved ("element");
    s.target.toXml (saved, 0);

    Slots fresh;
    // Another instance, with a host of its own, resolves the stored source id. This works because
    // slot 11 has the same id everywhere.
    fresh.target.fromXml (saved, 0, nullptr);
    ASSERT_EQ (fresh.target.getConnections().size(), 1);
    EXPECT_EQ (fresh.target.getConnections()[0]->getSource(), fresh.slots.getSlot (11));
    EXPECT_EQ (fresh.host.name (3 + 11), fresh.target.getHostName());
}

} // namespace host_modulation_source_test
