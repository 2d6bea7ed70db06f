/*
 * Checks how an oversampler derives its factor from host rate, ratio, filter type and minimum
 * rate, and how it passes the resulting processing rate on. Tests change settings through its
 * parameters, then compare the getters with the rates a recording listener received. Further tests
 * cover announcements and listener removal across threads, an oversampler that answers with the
 * values of a sync master, saving and loading as XML, and the rows of the property panel. Ratios
 * are set and stored as exponents of two, while getRatio() answers the factor in force, which the
 * minimum rate can raise.
 */
#include "dsp/MultiOverSampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace multi_over_sampler_test
{

namespace
{
/** Records every announcement, and whether the announcing oversampler's lock was
    held at the time (another thread cannot enter it). */
struct RecordingListener : MultiOverSampler::Listener
{
    // Without an oversampler to watch, the listener records rates and skips the lock probe.
    explicit RecordingListener (MultiOverSampler* o = nullptr) : watched (o) {}

    void processingRateChanged (double rate) override
    {
        rates.push_back (rate);

        if (watched != nullptr)
        {
            bool enteredElsewhere = true;
            std::thread probe ([&] {
                enteredElsewhere = watched->getLock().tryEnter();
                if (enteredElsewhere)
                    watched->getLock().exit();
            });
            // Joined before the flag is read, so a plain bool is enough. A probe that did get in
            // has released the lock again by then, as it must before its thread ends.
            probe.join();
            // One announcement made without the lock turns this false for good.
            lockHeldEveryTime = lockHeldEveryTime && ! enteredElsewhere;

            // Listeners may call back into the oversampler under its lock.
            ratiosSeen.push_back (watched->getRatio());
        }
    }

    MultiOverSampler* watched;
    std::vector<double> rates;
    std::vector<int> ratiosSeen;
    bool lockHeldEveryTime = true;
};

// The least that can be instantiated: refresh() is pure virtual in juce::PropertyComponent.
struct Row : juce::PropertyComponent
{
    explicit Row (const juce::String& name) : juce::PropertyComponent (name) {}
    void refresh() override {}
};

// Takes the parameter's own value: an option index for ratio and type (3 is x8; 0 is polyphase, 1
// linear phase), hertz for the minimum rate, and 0 or 1 for sync.
void set (Parameter& p, double v) { p.setValue (nullptr, {}, true, v); }

// The first four fields are settings, with ratio as an exponent; factor and stages are the
// expected results.
struct FactorCase
{
    double sampleRate;
    int ratio, type;
    double minRate;
    int factor, stages;
};
} // namespace

TEST (MultiOverSampler, ConstructionDefaults)
{
    MultiOverSampler o (48);
    EXPECT_EQ (o.getName(), "Oversampler");
    EXPECT_EQ (o.getRatio(), 1);
    EXPECT_EQ (o.getStageCount(), 0);
    EXPECT_EQ (o.getFilterType(), 1);
    // Linear phase is selected, but at x1 the latency is still 0.
    EXPECT_EQ (o.getLatencySamples(), 0);
    EXPECT_EQ (o.getSampleRate(), 0.0);
    EXPECT_EQ (o.getSyncParameter().getValue(), 1.0);
    EXPECT_EQ (o.getMinRateParameter().getValue(), 20000.0);

    juce::StringArray ratioNames, typeNames;
    for (auto* option : o.getRatioParameter().getOptions())
        ratioNames.add (option->getName());
    for (auto* option : o.getTypeParameter().getOptions())
        typeNames.add (option->getName());
    EXPECT_EQ (ratioNames.joinIntoString (" "), "x1 x2 x4 x8 x16 x32 x64");
    EXPECT_EQ (typeNames.joinIntoString (" "), "polyphase linearphase");
    EXPECT_EQ (o.getRatioParameter().getHostName(), "oversampling ratio");
    EXPECT_EQ (o.getTypeParameter().getLabel(), "OverSamplingType");

    RecordingListener listener;
    o.addListener (&listener);
    o.setSampleRate (44100.0);
    // A single entry also shows that adding a listener does not announce anything by itself.
    ASSERT_EQ (listener.rates.size(), 1u);
    EXPECT_EQ (listener.rates[0], 44100.0); // x1: the host rate itself
}

TEST (MultiOverSampler, FactorStagesAndLatencyFollowTheRules)
{
    // Worked example: 44100 Hz at x2 gives 88200, short of 96000, so linear phase takes x3
    // (132300) and polyphase x4 (176400). For 200000 the quotient is about 4.5, giving 5 and 8.
    // The stages are the whole powers of two within the factor: x3 has 1, x5 has 2.
    const FactorCase cases[] = {
        // sampleRate ratio type minRate   factor stages
        { 44100.0, 3, 1, 20000.0, 8, 3 },
        { 44100.0, 3, 0, 20000.0, 8, 3 },
        { 44100.0, 6, 1, 20000.0, 64, 6 },
        // The power of two does not reach the minimum rate: the smallest integer that does.
        { 44100.0, 0, 1, 96000.0, 3, 1 },
        { 44100.0, 1, 1, 96000.0, 3, 1 },
        { 44100.0, 2, 1, 96000.0, 4, 2 },
        { 48000.0, 1, 1, 96000.0, 3, 1 }, // n = 2 equals the factor: still raised
        { 44100.0, 0, 1, 200000.0, 5, 2 },
        // ... but polyphase can only double: raised to the next power of two.
        { 44100.0, 0, 0, 96000.0, 4, 2 },
        { 48000.0, 1, 0, 96000.0, 4, 2 },
        { 44100.0, 0, 0, 200000.0, 8, 3 },
        // Unknown host rate: no minimum-rate rule.
        { 0.0, 1, 1, 96000.0, 2, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, ratio " + juce::String (c.ratio) + ", type "
                      + juce::String (c.type) + ", minRate " + juce::String (c.minRate));
        MultiOverSampler o (48);
        RecordingListener listener;
        o.addListener (&listener);
        o.setSampleRate (c.sampleRate);
        set (o.getRatioParameter(), c.ratio);
        set (o.getTypeParameter(), c.type);
        set (o.getMinRateParameter(), c.minRate);

        EXPECT_EQ (o.getRatio(), c.factor);
        EXPECT_EQ (o.getStageCount(), c.stages);
        // The ratio as it was set, untouched by the minimum rate: with ratio 0 raised to x3 this
        // is still 0, whereas getStageCount() answers 1.
        EXPECT_EQ (o.getRatioStages(), c.ratio);
        EXPECT_EQ (o.getLatencySamples(), c.type == 1 ? 48 : 0);
        ASSERT_FALSE (listener.rates.empty());
        // The last entry counts, because the settings above were changed one after another and
        // earlier entries hold intermediate rates. With an unknown host rate the product is 0.
        EXPECT_EQ (listener.rates.back(), c.factor * c.sampleRate);
        EXPECT_EQ (o.getProcessingRate(), c.factor * c.sampleRate);
    }
}

TEST (MultiOverSampler, TheMinimumRateRuleSeesANewHostRateAtOnce)
{
    MultiOverSampler o (48);
    set (o.getMinRateParameter(), 96000.0);
    o.setSampleRate (96000.0);
    // A host rate equal to the minimum is left at x1, unlike the 48000 Hz row of the table above,
    // where x2 lands exactly on the minimum and is still raised.
    EXPECT_EQ (o.getRatio(), 1);

    RecordingListener listener;
    o.addListener (&listener);
    o.setSampleRate (44100.0);
    EXPECT_EQ (o.getRatio(), 3);
    ASSERT_EQ (listener.rates.size(), 1u);
    // 3 * 44100. A factor still based on the previous host rate would have been announced as
    // 44100, and a correction afterwards would have added a second entry.
    EXPECT_EQ (listener.rates[0], 132300.0);

    o.setSampleRate (192000.0);
    EXPECT_EQ (o.getRatio(), 1);

    // Bad host rates count as unknown.
    o.setSampleRate (std::nan (""));
    EXPECT_EQ (o.getSampleRate(), 0.0);
    // With the rate at 0 the minimum of 96000 has no effect, so the set ratio x1 applies.
    EXPECT_EQ (o.getRatio(), 1);
}

TEST (MultiOverSampler, AnnouncementsRunUnderTheLockAndListenersMayCallBack)
{
    MultiOverSampler o (48);
    RecordingListener a (&o), b (&o);
    o.addListener (&a);
    o.addListener (&a); // no duplicates
    o.addListener (&b);
    EXPECT_EQ (o.getNumListeners(), 2);

    o.setSampleRate (48000.0);
    set (o.getRatioParameter(), 2.0);
    set (o.getTypeParameter(), 0.0);
    set (o.getSyncParameter(), 0.0); // "sync" announces nothing

    // Ratio index 2 means x4, hence 192000. The type change is announced too, although the rate
    // stays the same.
    EXPECT_EQ (a.rates, (std::vector<double> { 48000.0, 192000.0, 192000.0 }));
    EXPECT_EQ (b.rates, a.rates);
    // A listener that asks during the call already sees the new factor, not the one being
    // replaced.
    EXPECT_EQ (a.ratiosSeen, (std::vector<int> { 1, 4, 4 }));
    EXPECT_TRUE (a.lockHeldEveryTime);

    o.removeListener (&a);
    o.notifyListeners();
    EXPECT_EQ (a.rates.size(), 3u);
    EXPECT_EQ (b.rates.size(), 4u);
}

// A listener leaves on another thread than the one announcing (a renderer made or
// destroyed while the builder's thread switches the rendering mode): once it has left,
// it is neither running nor called again, so its owner may destroy it.
TEST (MultiOverSampler, AListenerThatLeftIsNeitherRunningNorCalledAgain)
{
    struct Guest : MultiOverSampler::Listener
    {
        void processingRateChanged (double) override
        {
            running = true;
            // The flag is set after removeListener() has returned, so a call that finds it true
            // came too late.
            calledAfterLeaving += left.load() ? 1 : 0;
            std::this_thread::sleep_for (std::chrono::microseconds (50)); // a long announcement
            running = false;
        }

        std::atomic<bool> running { false }, left { false };
        std::atomic<int> calledAfterLeaving { 0 };
    };

    MultiOverSampler o (48);
    std::atomic<bool> stop { false };
    std::thread announcer ([&]
    {
        // Alternating rates keep announcements coming until the test stops them, so guests join
        // and leave in the middle of them.
        for (int i = 0; ! stop.load(); ++i)
            o.setSampleRate (i % 2 == 0 ? 44100.0 : 48000.0);
    });

    std::vector<std::unique_ptr<Guest>> guests; // kept, so that a late call reads a live object
    int runningAfterLeaving = 0;

    for (int i = 0; i < 300; ++i)
    {
        auto& guest = *guests.emplace_back (std::make_unique<Guest>());
        o.addListener (&guest);
        // Gives the announcer time to be inside the guest's callback when it is removed, the case
        // in which removal has to wait for the call to finish.
        std::this_thread::sleep_for (std::chrono::microseconds (100));
        o.removeListener (&guest);
        // Must follow the removal; set earlier, it would count calls that were still allowed.
        guest.left = true;
        runningAfterLeaving += guest.running.load() ? 1 : 0;
    }

    stop = true;
    // Joined before counting, so that no announcement can add to the counters afterwards.
    announcer.join();

    int calledAfterLeaving = 0;

    for (auto& guest : guests)
        calledAfterLeaving += guest->calledAfterLeaving.load();

    EXPECT_EQ (runningAfterLeaving, 0);
    EXPECT_EQ (calledAfterLeaving, 0);
    EXPECT_EQ (o.getNumListeners(), 0);
}

TEST (MultiOverSampler, WithSyncOnEverythingAnswersTheMaster)
{
    // Held by pointer so that the master can be destroyed before the oversampler that follows it.
    auto realtime = std::make_unique<MultiOverSampler> (48);
    MultiOverSampler offline (48);
    realtime->setName ("realtime oversampling");
    offline.setName ("offline oversampling");

    // "sync" on without a master: own values.
    offline.setSampleRate (44100.0);
    set (offline.getRatioParameter(), 1.0);
    set (offline.getTypeParameter(), 0.0);
    EXPECT_EQ (offline.getRatio(), 2);
    EXPECT_EQ (&offline.getSourceOverSampler(), &offline);
    EXPECT_EQ (offline.getPropertyParameters().size(), 3);

    offline.setSyncMaster (realtime.get());
    EXPECT_EQ (offline.getSyncParameter().getHostName(), "same as: realtime oversampling");
    realtime->setSampleRate (48000.0);
    set (realtime->getRatioParameter(), 3.0);

    RecordingListener listener;
    // Registered with the follower, yet the rate it receives is the master's: 8 * 48000 = 384000.
    offline.addListener (&listener);
    offline.notifyListeners();
    ASSERT_EQ (listener.rates.size(), 1u);
    EXPECT_EQ (listener.rates[0], 384000.0);
    EXPECT_EQ (offline.getRatio(), 8);
    EXPECT_EQ (offline.getStageCount(), 3);
    // Comes from the master's linear-phase filters; the follower's own polyphase setting would
    // give 0.
    EXPECT_EQ (offline.getLatencySamples(), 48);
    EXPECT_EQ (offline.getActiveFilterType(), 1);
    EXPECT_EQ (offline.getRatioStages(), 3);
    EXPECT_EQ (offline.getFilterType(), 0); // its own setting is still held

    const auto rows = offline.getPropertyParameters();
    ASSERT_EQ (rows.size(), 4);
    EXPECT_EQ (rows[0], &offline.getSyncParameter());
    EXPECT_EQ (realtime->getPropertyParameters().size(), 3);

    // Its own settings, not in force, are greyed out in the panel (they read x2 while
    // the master's x8 is heard); the sync switch and the master's rows are not.
    const auto ownRowsEnabled = [&] {
        return juce::Array<bool> { rows[1]->isEnabled(), rows[2]->isEnabled(), rows[3]->isEnabled() };
    };
    EXPECT_EQ (ownRowsEnabled(), juce::Array<bool> ({ false, false, false }));
    EXPECT_TRUE (offline.getSyncParameter().isEnabled());
    EXPECT_TRUE (realtime->getRatioParameter().isEnabled());

    // "sync" off: its own settings are in force.
    set (offline.getSyncParameter(), 0.0);
    EXPECT_EQ (offline.getRatio(), 2);
    EXPECT_EQ (offline.getLatencySamples(), 0);
    EXPECT_EQ (ownRowsEnabled(), juce::Array<bool> ({ true, true, true }));
    set (offline.getSyncParameter(), 1.0);
    EXPECT_EQ (ownRowsEnabled(), juce::Array<bool> ({ false, false, false }));

    // The master is gone: own values, no sync row, the host name stays.
    realtime.reset();
    // Sync is still on, but without a master the follower falls back to its own x2, which at 44100
    // Hz announces 88200.
    EXPECT_EQ (offline.getRatio(), 2);
    offline.notifyListeners();
    EXPECT_EQ (listener.rates.back(), 88200.0);
    EXPECT_EQ (offline.getPropertyParameters().size(), 3);
    EXPECT_EQ (offline.getSyncParameter().getHostName(), "same as: realtime oversampling");

    // Clearing the master does not restore the earlier host name.
    offline.setSyncMaster (nullptr);
    EXPECT_EQ (offline.getSyncParameter().getHostName(), "same as: realtime oversampling");
}

TEST (MultiOverSampler, XmlRoundTripUnderBothTags)
{
    MultiOverSampler realtime (48), offline (48);
    // The prefix becomes part of the element name, so two oversamplers can be stored under one
    // parent and each finds its own element.
    offline.setTagPrefix ("offline");
    set (realtime.getRatioParameter(), 4.0);
    set (realtime.getTypeParameter(), 0.0);
    // Many digits, so that a loss of precision on the way through text would show.
    set (realtime.getMinRateParameter(), 88200.123456789012);
    set (realtime.getSyncParameter(), 0.0);
    set (offline.getRatioParameter(), 2.0);

    juce::XmlElement parent ("element");
    realtime.addToXml (parent, 0);
    offline.addToXml (parent, 0);

    auto* r = parent.getChildElement (0);
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (r->getTagName(), "multioversampler");
    EXPECT_EQ (r->getStringAttribute ("type"), "multioversampler");
    EXPECT_EQ (r->getStringAttribute ("id"), realtime.getId().toString());
    // The exponent is stored, not the factor: 4 stands for x16. The attribute "mode" holds the
    // filter type, and sync has a child element of its own.
    EXPECT_EQ (r->getStringAttribute ("ratio"), "4");
    EXPECT_EQ (r->getStringAttribute ("mode"), "0");
    EXPECT_EQ (r->getStringAttribute ("minRate"), XmlAble::doubleToText (88200.123456789012));
    auto* syncElement = r->getChildByName ("parameter");
    ASSERT_NE (syncElement, nullptr);
    EXPECT_EQ (syncElement->getStringAttribute ("name"), "sync");
    EXPECT_EQ (parent.getChildElement (1)->getTagName(), "offlinemultioversampler");

    MultiOverSampler restored (48), restoredOffline (48);
    restoredOffline.setTagPrefix ("offline");
    RecordingListener listener;
    restored.addListener (&listener);
    // Set before loading, so that the load itself has to announce 16 * 44100 = 705600. The stored
    // minimum rate is well below that and does not raise the factor.
    restored.setSampleRate (44100.0);
    restored.loadFromParent (parent, 0, nullptr);
    restoredOffline.loadFromParent (parent, 0, nullptr);

    EXPECT_EQ (restored.getId(), realtime.getId());
    EXPECT_EQ (restored.getRatio(), 16);
    EXPECT_EQ (restored.getFilterType(), 0);
    EXPECT_EQ (restored.getMinRateParameter().getValue(), 88200.123456789012);
    EXPECT_EQ (restored.getSyncParameter().getValue(), 0.0);
    EXPECT_EQ (restored.getLoadFlags(), XmlAble::idleLoadFlags);
    EXPECT_EQ (listener.rates.back(), 16 * 44100.0);
    EXPECT_EQ (restoredOffline.getRatio(), 4);
    EXPECT_EQ (restoredOffline.getId(), offline.getId());
}

TEST (MultiOverSampler, XmlLoadFallbacks)
{
    struct Case
    {
        const char* xml;
        int ratioStages, type;
        double minRate;
    };

    // Ratio is limited to 0..6 and the minimum rate to 20000..1000000, so 9 becomes 6 and 5e9
    // becomes 1000000. A mode of -1 gives linear phase, as a missing one does.
    const Case cases[] = {
        // Missing attributes: x2, linear phase, minRate 0 clamped to 20000.
        { "<p><multioversampler/></p>", 1, 1, 20000.0 },
        { "<p><multioversampler ratio=\"9\" mode=\"-1\" minRate=\"5e9\"/></p>", 6, 1, 1000000.0 },
        { "<p><multioversampler ratio=\"-3\" mode=\"0\" minRate=\"30000\"/></p>", 0, 0, 30000.0 },
        // No element of the tag: nothing changes.
        { "<p><offlinemultioversampler ratio=\"5\"/></p>", 3, 0, 40000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        MultiOverSampler o (48);
        // These differ from what an empty element gives, so the last case can tell "nothing
        // changed" from "fallbacks applied".
        set (o.getRatioParameter(), 3.0);
        set (o.getTypeParameter(), 0.0);
        set (o.getMinRateParameter(), 40000.0);

        const auto parent = juce::parseXML (c.xml);
        ASSERT_NE (parent, nullptr);
        o.loadFromParent (*parent, 0, nullptr);

        EXPECT_EQ (o.getRatioStages(), c.ratioStages);
        EXPECT_EQ (o.getFilterType(), c.type);
        EXPECT_EQ (o.getMinRateParameter().getValue(), c.minRate);
    }
}

TEST (MultiOverSampler, PropertyComponentsComeFromTheRegisteredFactory)
{
    MultiOverSampler o (48);
    o.setName ("realtime oversampling");
    EXPECT_EQ (o.getPropertiesTitle(), "realtime oversampling");
    // As long as no factory is registered there are no components.
    EXPECT_TRUE (o.getPropertyComponents().isEmpty());

    juce::StringArray seen;
    Parameter::setPropertyComponentFactory ([&] (Parameter& p) -> juce::PropertyComponent* {
        seen.add (p.getName());
        return new Row (p.getName());
    });

    auto components = o.getPropertyComponents();
    // The factory is shared by all parameters and captures a local by reference, so it has to be
    // removed before the test ends.
    Parameter::setPropertyComponentFactory (nullptr);

    EXPECT_EQ (components.size(), 3);
    // There is no row for sync, because this oversampler has no master.
    EXPECT_EQ (seen.joinIntoString (" "), "ratio type minRate");

    // The array holds plain pointers made by the factory, so the caller deletes them.
    for (auto* c : components)
        delete c;
}

} // namespace multi_over_sampler_test
