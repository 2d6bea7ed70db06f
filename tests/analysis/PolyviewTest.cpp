/*
 * Follows the analysers from audio blocks to saved state. A polyviewIO holds a pre and a post tap,
 * each with an analyser and a list of references to analysers, and process-wide lists named "pre"
 * and "post" let instances find one another. References are brought up to date in a separate pass,
 * so tests that depend on it call settle after a change or a load and only then look. State makes
 * its round trip through stateOf and loadFromParent, which share one wrapper element. The named
 * lists outlive a test, so an analyser left behind would upset later tests that compare a whole
 * list.
 */
#include "AnalyserTestSupport.h"
#include "analysis/polyviewIO.h"
#include "plugin/Product.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

namespace polyview_test
{

using namespace analysertest;

namespace
{
/** Runs the pass the message thread would run: every reference list resolves. */
void settle (std::initializer_list<polyviewIO*> = {})
{
    // The instances passed in are not used: the pass covers every reference list, whichever ones a
    // caller names.
    AnalyserReferences::resolveNow();
}

std::unique_ptr<juce::XmlElement> stateOf (polyviewIO& io)
{
    auto parent = std::make_unique<juce::XmlElement> ("element");
    io.addToXml (*parent, 0);
    return parent;
}

juce::StringArray tagsOf (const juce::XmlElement& e)
{
    juce::StringArray tags;

    for (auto* child : e.getChildIterator())
        tags.add (child->getTagName());

    return tags;
}

Frames newest (polyview& tap, int n)
{
    Frames frames ((size_t) n);
    tap.getAnalyser().copyNewest (frames.data(), n);
    return frames;
}

StereoAnalyzerReference* referenceTo (AnalyserReferences& refs, Analyser& a)
{
    return dynamic_cast<StereoAnalyzerReference*> (refs.findReference (&a));
}
} // namespace

TEST (AnalyzerList, OneListPerNameIdsUniqueAndOneMessagePerChange)
{
    EXPECT_EQ (AnalyzerList::getShared ("pre"), AnalyzerList::getShared ("pre"));
    EXPECT_NE (AnalyzerList::getShared ("pre"), AnalyzerList::getShared ("post"));

    auto* list = AnalyzerList::getShared ("registry-test");
    // The list is shared by name and may already have a change waiting. Delivering it before the
    // counter listens keeps it out of the first count.
    list->dispatchPendingMessages();

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    list->addChangeListener (&counter);
    AnalyserSettings settings;
    StereoAnalyzer a (&settings), b (&settings);
    // Both analysers now carry the same id, so adding b forces the list to give it a new one,
    // while a, added first, keeps its own. Adding b a second time must not list it twice, yet
    // still sends a message.
    b.setId (a.getId());
    const auto original = a.getId();

    for (auto* step : { &a, &b, &b })
    {
        counter.count = 0;
        list->add (step);
        list->dispatchPendingMessages();
        EXPECT_EQ (counter.count, 1);
    }

    EXPECT_EQ (list->size(), 2);
    EXPECT_EQ (a.getId(), original);
    EXPECT_NE (b.getId(), original);

    // The second removal finds nothing to remove but still sends one message, so listeners cannot
    // take a message as proof that the contents changed.
    for (auto* step : { &a, &a })
    {
        counter.count = 0;
        list->remove (step);
        list->dispatchPendingMessages();
        EXPECT_EQ (counter.count, 1);
    }

    EXPECT_EQ (list->getAnalysers(), juce::Array<Analyser*> { &b });
    list->remove (&b);
    list->removeChangeListener (&counter);
}

TEST (AnalyzerList, LookupsAndRegistrationsFromSeveralThreadsAgree)
{
    AnalyserSettings settings;
    juce::OwnedArray<StereoAnalyzer> analysers;

    for (int i = 0; i < 64; ++i)
        analysers.add (new StereoAnalyzer (&settings));

    std::vector<AnalyzerList*> seen (8);
    std::vector<std::thread> threads;

    // The thread number t is captured by value because the loop goes on changing it; the rest is
    // shared by reference. Thread 3 adds analysers 3, 11, 19 and so on up to 59, so no two threads
    // add the same one, and each writes its own slot of seen.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&, t]
        {
            auto* list = AnalyzerList::getShared ("threads-test");
            seen[(size_t) t] = list;

            for (int i = t; i < 64; i += 8)
                list->add (analysers[i]);
        });

    for (auto& t : threads)
        t.join();

    for (auto* list : seen)
        EXPECT_EQ (list, seen[0]);

    EXPECT_EQ (seen[0]->size(), 64);

    // The shared list outlives the test, while the array deletes its analysers on return, so they
    // are taken out first.
    for (auto* a : analysers)
        seen[0]->remove (a);

    seen[0]->dispatchPendingMessages();
}

TEST (AnalyserChannels, StereoChannelsFollowTheAnalysersOwnSwitches)
{
    AnalyserSettings settings;
    StereoAnalyzer analyser (&settings);
    auto& switches = analyser.getChannelSwitches();

    auto* all = analyser.createItem (nullptr);
    all->setName ("all");
    auto* unknown = analyser.createItem (nullptr);
    unknown->setName ("nothing");
    // createItem hands back raw pointers, which are owned from here on. Declared after the
    // analyser, these owners are destroyed before it.
    std::unique_ptr<AnalyserChannel> a (all), u (unknown);

    switches.mid.setValue (nullptr, {}, true, 0.0);
    EXPECT_FALSE (all->isActive());
    switches.mid.setValue (nullptr, {}, true, 1.0);
    EXPECT_TRUE (all->isActive());
    EXPECT_FALSE (unknown->isActive());
}

TEST (AnalyserTaps, FeedsTheFirstTwoChannelsAndAMonoBlockToBothSides)
{
    polyviewIO io;
    // Each quad sample tells where it came from: channel times 10000 plus index, so channel 1 at
    // index 7 holds 10007. Indices stay below 10000, so channels cannot be confused, and values up
    // to 32999 are exact in a float.
    juce::AudioBuffer<float> mono (1, 3000), quad (4, 3000);

    for (int i = 0; i < 3000; ++i)
    {
        mono.setSample (0, i, (float) i);

        for (int c = 0; c < 4; ++c)
            quad.setSample (c, i, (float) (c * 10000 + i));
    }

    // Unread taps write nothing; a renderer on each makes them feed.
    io.feedPre (mono);
    EXPECT_EQ (io.getPre().getAnalyser().getWriteIndex(), 0);

    // postRenderer is never called. It has to exist while feedPost runs, because a tap without a
    // renderer writes nothing and the comparison below would have no frames to read.
    StereoAnalyzerRenderer renderer (&io.getPre().getAnalyser(), &io.getSettings().getSettings());
    StereoAnalyzerRenderer postRenderer (&io.getPost().getAnalyser(), &io.getSettings().getSettings());
    io.feedPre (mono);
    io.feedPost (quad);

    const auto pre = newest (io.getPre(), 3000);
    const auto post = newest (io.getPost(), 3000);

    for (int i = 0; i < 3000; i += 7)
    {
        EXPECT_EQ (frame::left (pre[(size_t) i]), i);
        EXPECT_EQ (frame::right (pre[(size_t) i]), i);
        EXPECT_EQ (frame::left (post[(size_t) i]), i);
        EXPECT_EQ (frame::right (post[(size_t) i]), 10000 + i);
    }

    // 3000 and not 6000: the feed made before the renderer existed left the index where it was.
    EXPECT_EQ (io.getPre().getAnalyser().getWriteIndex(), 3000);

    // An empty block still tells the renderers.
    renderer.getSpectrum();
    juce::AudioBuffer<float> empty (2, 0);
    io.feedPre (empty);
    renderer.getSpectrum();
    // The first getSpectrum transforms the 3000 frames. The second would reuse that result if the
    // empty block had not marked it as out of date, and the count would stay at 1.
    EXPECT_EQ (renderer.getNumTransforms(), 2);
}

TEST (AnalyserTaps, FeedingAllocatesNothing)
{
    polyviewIO io;
    io.prepare (48000.0, 512);
    juce::AudioBuffer<float> block (2, 4096);
    block.clear();
    // The renderers must exist before the counting starts. Without them the taps would write
    // nothing, and a count of 0 would prove nothing. The blocks of 4096 also go beyond the 512
    // given to prepare.
    StereoAnalyzerRenderer pre (&io.getPre().getAnalyser(), &io.getSettings().getSettings());
    StereoAnalyzerRenderer post (&io.getPost().getAnalyser(), &io.getSettings().getSettings());

    testsupport::AllocationCounter allocations;
    io.feedPre (block);
    io.feedPost (block);
    EXPECT_EQ (allocations.count(), 0);
}

TEST (AnalyserTaps, StateLayoutWithTheSevenSettingsBothTapsAndOneMasterReference)
{
    polyviewIO io;
    settle ({ &io });
    const auto parent = stateOf (io);
    auto* e = parent->getChildByName ("polyviewio");
    ASSERT_NE (e, nullptr);

    EXPECT_EQ (e->getAttributeName (0), "type");
    EXPECT_EQ (e->getStringAttribute ("type"), "polyviewio");
    EXPECT_EQ (e->getAttributeName (1), "id");
    EXPECT_EQ (e->getAttributeName (2), "name");
    EXPECT_EQ (tagsOf (*e).joinIntoString (","),
               "parameter,parameter,parameter,parameter,parameter,parameter,parameter,prepolyview,postpolyview");

    for (auto* name : { "pre", "post" })
    {
        auto* tap = e->getChildByName (juce::String (name) + "polyview");
        ASSERT_NE (tap, nullptr);
        EXPECT_EQ (tap->getStringAttribute ("type"), "polyview");
        EXPECT_TRUE (tap->hasAttribute ("bgimage"));
        EXPECT_EQ (tagsOf (*tap).joinIntoString (","), juce::String (name) + "analyser," + name + "analyserreferences");

        auto* analyser = tap->getChildByName (juce::String (name) + "analyser");
        EXPECT_EQ (analyser->getStringAttribute ("instanceName"), io.getSettings().getNameObject().getName());

        auto* refs = tap->getChildByName (juce::String (name) + "analyserreferences");
        ASSERT_EQ (refs->getNumChildElements(), 1);
        EXPECT_EQ (refs->getChildElement (0)->getIntAttribute ("master"), 1);
        EXPECT_EQ (refs->getChildElement (0)->getStringAttribute ("id"), analyser->getStringAttribute ("id"));
        EXPECT_NE (refs->getChildElement (0)->getChildByName ("refchannelswitches"), nullptr);
    }

    // Only the post tap's master starts with its mid switch on.
    auto masterMid = [] (polyview& tap)
    {
        // The cast result is used without a null check, so this holds only while the master
        // reference is a StereoAnalyzerReference.
        return dynamic_cast<StereoAnalyzerReference*> (tap.getReferences().getMasterReference())->getChannelSwitches().mid.getValue();
    };

    EXPECT_EQ (masterMid (io.getPost()), 1.0);
    EXPECT_EQ (masterMid (io.getPre()), 0.0);
}

TEST (AnalyserTaps, NewInstancesGetDistinctNames)
{
    polyviewIO a, b;
    EXPECT_TRUE (a.getSettings().getNameObject().getName().startsWith ("instance-"));
    EXPECT_NE (a.getSettings().getNameObject().getName(), b.getSettings().getNameObject().getName());
}

TEST (AnalyserTaps, InstancesInOneProcessSeeEachOthersAnalysers)
{
    auto a = std::make_unique<polyviewIO>();
    auto b = std::make_unique<polyviewIO>();
    settle ({ a.get(), b.get() });

    for (auto* name : { "pre", "post" })
    {
        auto* list = AnalyzerList::getShared (name);
        // The comparison tests both directions: the pre analyser must be in the "pre" list and
        // must be absent from the "post" list, and the reverse for the post analyser.
        EXPECT_TRUE (list->contains (&a->getPre().getAnalyser()) == (juce::String (name) == "pre"));
        EXPECT_TRUE (list->contains (&a->getPost().getAnalyser()) == (juce::String (name) == "post"));
    }

    EXPECT_TRUE (AnalyzerList::getShared ("pre")->contains (&b->getPre().getAnalyser()));

    // References come from the user or from a stored state; renaming one renames the
    // instance it points to.
    auto& refs = a->getPost().getReferences();
    // The reference is made by the analyser it will show but ends up in the list of another
    // instance. moveTo puts it into refs, next to the master, which is why refs still holds it
    // once b is deleted.
    auto* ref = b->getPost().getAnalyser().createReference();
    ref->setReferences (&refs);
    ref->moveTo (&refs, -1, nullptr);
    ref->setAnalyser (&b->getPost().getAnalyser());
    EXPECT_EQ (ref->getName(), b->getSettings().getNameObject().getName());
    ref->setName ("drums");
    EXPECT_EQ (b->getSettings().getNameObject().getName(), "drums");

    b.reset();
    settle ({ a.get() });

    EXPECT_FALSE (AnalyzerList::getShared ("pre")->contains (nullptr));
    // This compares the whole process-wide list, so it also fails if another polyviewIO is still
    // alive or an earlier test left an analyser registered.
    EXPECT_EQ (AnalyzerList::getShared ("post")->getAnalysers(), juce::Array<Analyser*> { &a->getPost().getAnalyser() });
    // The orphan stays, with its name, and shows nothing.
    EXPECT_EQ (refs.size(), 2);
    EXPECT_EQ (ref->getAnalyser(), nullptr);
    EXPECT_EQ (ref->getName(), "drums");
    EXPECT_TRUE (ref->getClients().isEmpty());
}

TEST (AnalyserTaps, LoadingOneStateIntoTwoInstancesGivesTheSecondNewIds)
{
    polyviewIO source;
    source.getSettings().getNameObject().setName ("vocals");
    const auto state = stateOf (source);

    polyviewIO a, b;
    a.loadFromParent (*state, 0, nullptr);
    // source is still alive and holds the ids written in the state, so even this first load meets
    // an id in use. That is why all three ids must differ below, not just those of a and b.
    settle ({ &source, &a, &b });
    b.loadFromParent (*state, 0, nullptr);
    settle ({ &source, &a, &b });

    EXPECT_EQ (a.getSettings().getNameObject().getName(), "vocals");
    EXPECT_EQ (b.getSettings().getNameObject().getName(), "vocals");

    const juce::Uuid ids[] = { source.getPost().getAnalyser().getId(), a.getPost().getAnalyser().getId(),
                               b.getPost().getAnalyser().getId() };
    EXPECT_NE (ids[0], ids[1]);
    EXPECT_NE (ids[0], ids[2]);
    EXPECT_NE (ids[1], ids[2]);

    // Each master follows its own analyser's id.
    EXPECT_EQ (b.getPost().getReferences().getMasterReference()->getAnalyserId(), ids[2].toString());
}

TEST (AnalyserReferencesState, UnknownRefsAreWrittenBackAfterTheLiveOnesAndBoundOnceTheirAnalyserComes)
{
    polyviewIO own;
    settle ({ &own });
    auto state = stateOf (own);
    auto* refs = state->getChildByName ("polyviewio")->getChildByName ("postpolyview")->getChildByName ("postanalyserreferences");

    // A default-constructed juce::Uuid is random, so no living analyser has this id and the stored
    // entry cannot be bound yet.
    const juce::Uuid later;
    auto* stored = refs->createNewChildElement ("ref");
    stored->setAttribute ("id", later.toString());
    stored->setAttribute ("master", 0);
    juce::XmlElement switchesState ("x");
    ChannelSwitches side ("ref", false, false);
    side.side.setValue (nullptr, {}, true, 1.0);
    side.addToXml (*stored, 0);

    own.loadFromParent (*state, 0, nullptr);
    settle ({ &own });

    auto written = stateOf (own);
    auto* writtenRefs = written->getChildByName ("polyviewio")->getChildByName ("postpolyview")->getChildByName ("postanalyserreferences");
    ASSERT_EQ (writtenRefs->getNumChildElements(), 2);
    EXPECT_EQ (writtenRefs->getChildElement (0)->getIntAttribute ("master"), 1);
    // With false, the attributes must also be in the same order, so the unknown entry has to come
    // back unaltered. stored belongs to state, which must stay alive until here.
    EXPECT_TRUE (writtenRefs->getChildElement (1)->isEquivalentTo (stored, false));

    // The instance that owns that analyser opens: the reference binds with the stored switches.
    polyviewIO other;
    // The id must be in place before the pass runs, because the waiting entry is matched to an
    // analyser by id.
    other.getPost().getAnalyser().setId (later);
    AnalyzerList::getShared ("post")->add (&other.getPost().getAnalyser());
    settle ({ &own, &other });

    auto* ref = referenceTo (own.getPost().getReferences(), other.getPost().getAnalyser());
    ASSERT_NE (ref, nullptr);
    EXPECT_EQ (ref->getAnalyser(), &other.getPost().getAnalyser());
    EXPECT_EQ (ref->getChannelSwitches().side.getValue(), 1.0);

    // Applied once: the user's later edit survives further passes.
    ref->getChannelSwitches().side.setValue (nullptr, {}, true, 0.0);
    // Adding an analyser that is already listed leaves the list as it is but counts as a change,
    // which gives the next pass a reason to look again. Applying the stored switches a second time
    // would bring side back to 1.0.
    AnalyzerList::getShared ("post")->add (&other.getPost().getAnalyser());
    settle ({ &own, &other });
    EXPECT_EQ (ref->getChannelSwitches().side.getValue(), 0.0);

    // Written from the live reference now, once.
    written = stateOf (own);
    writtenRefs = written->getChildByName ("polyviewio")->getChildByName ("postpolyview")->getChildByName ("postanalyserreferences");
    // The master and the bound reference make 2. Keeping the stored entry as well as the live one
    // would make 3.
    EXPECT_EQ (writtenRefs->getNumChildElements(), 2);
}

TEST (AnalyserReferencesState, AltCopiesTheMastersSwitchValuesButNotItsId)
{
    polyviewIO own, other;
    auto& refs = own.getPost().getReferences();
    auto* ref = dynamic_cast<StereoAnalyzerReference*> (other.getPost().getAnalyser().createReference());
    ref->setReferences (&refs);
    ref->moveTo (&refs, -1, nullptr);
    ref->setAnalyser (&other.getPost().getAnalyser());

    auto* master = dynamic_cast<StereoAnalyzerReference*> (refs.getMasterReference());
    const auto refId = ref->getChannelSwitches().getId();
    // altQuery returns a reference to a function that all references share, so the test keeps the
    // present one and puts it back afterwards.
    auto saved = StereoAnalyzerReference::altQuery();

    for (bool alt : { false, true })
    {
        StereoAnalyzerReference::altQuery() = [alt] { return alt; };
        // Each round switches another channel on alone (the reference sets are radio sets).
        auto* channel = alt ? &master->getChannelSwitches().right : &master->getChannelSwitches().left;
        // Switch changes are delivered late. This dispatch clears what is pending, so the next one
        // carries just the change made in between. With alt false, left goes on in the master and
        // the reference's left stays 0.0; with alt true, right is copied as 1.0.
        master->getChannelSwitches().dispatchPendingMessages();
        channel->setValue (nullptr, {}, true, 1.0);
        master->getChannelSwitches().dispatchPendingMessages();
        EXPECT_EQ (ref->getChannelSwitches().getSwitch (alt ? "right" : "left")->getValue(), alt ? 1.0 : 0.0) << alt;
    }

    StereoAnalyzerReference::altQuery() = saved;
    EXPECT_EQ (ref->getChannelSwitches().getId(), refId);
    EXPECT_NE (ref->getChannelSwitches().getId(), master->getChannelSwitches().getId());
}

TEST (AnalyserTaps, BackgroundImagesOnlyFromBoundedFilesInTheUserFolder)
{
    const auto root = juce::File::createTempFile ("analyser-images");
    root.createDirectory();
    Product::setSystemFolders (root.getChildFile ("common"), root.getChildFile ("user"));
    const auto folder = polyview::getImageFolder();
    folder.getChildFile ("skins").createDirectory();
    const auto good = folder.getChildFile ("skins/back.png");
    // The file holds three letters and no picture, so being accepted here depends on where the
    // file is, that it exists and its size, not on whether it can be decoded.
    good.replaceWithText ("png");
    const auto outside = root.getChildFile ("outside.png");
    outside.replaceWithText ("png");

    polyviewIO io;
    auto& tap = io.getPre();

    struct Case
    {
        juce::String stored;
        bool accepted;
    };

    // The accepted path has to come first. It sets the image, so the refusal that follows also
    // shows that loading an unusable path drops the image already there.
    const Case cases[] = {
        { "skins/back.png", true },
        { "skins/missing.png", false },
        { outside.getFullPathName(), false },
        { "../outside.png", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        auto state = stateOf (io);
        state->getChildByName ("polyviewio")->getChildByName ("prepolyview")->setAttribute ("bgimage", c.stored);
        io.loadFromParent (*state, 0, nullptr);
        EXPECT_EQ (tap.getBackgroundImage() == good, c.accepted) << c.stored;

        const auto written = stateOf (io);
        EXPECT_EQ (written->getChildByName ("polyviewio")->getChildByName ("prepolyview")->getStringAttribute ("bgimage"),
                   c.accepted ? "skins/back.png" : "")
            << c.stored;
    }

    // Too large a file is refused too.
    good.replaceWithData (juce::MemoryBlock ((size_t) polyview::maxImageBytes + 1).getData(), (size_t) polyview::maxImageBytes + 1);
    // The file is now one byte over the limit. Its contents do not matter, since the size alone
    // has to rule it out.
    tap.setBackgroundImage (good);
    EXPECT_EQ (tap.getBackgroundImage(), juce::File());

    // The product folders are process-wide, so they are reset before the folder they point into is
    // deleted.
    Product::setSystemFolders ({}, {});
    root.deleteRecursively();
}

TEST (AnalyserTaps, InstancesBuiltAndDeletedOnAHostThreadWhileTheMessageThreadResolves)
{
    polyviewIO resident;
    std::atomic<bool> done { false };

    std::thread host ([&]
    {
        for (int i = 0; i < 200; ++i)
        {
            auto io = std::make_unique<polyviewIO>();
            // The state carries the resident's ids, so each of the 200 loads brings in an id that
            // is already taken while the other thread resolves. The new instance is deleted at the
            // end of its round, still on this thread.
            auto state = stateOf (resident);
            io->loadFromParent (*state, 0, nullptr);
        }

        done = true;
    });

    while (! done)
        settle();

    host.join();
    settle();

    // After the last pass just the resident's analyser and its master reference may remain.
    // Anything more would come from one of the deleted instances.
    EXPECT_EQ (AnalyzerList::getShared ("post")->getAnalysers(), juce::Array<Analyser*> { &resident.getPost().getAnalyser() });
    EXPECT_EQ (resident.getPost().getReferences().size(), 1);
}

TEST (AnalyserReferencesState, ANameLabelOnAReferenceOutlivesAReload)
{
    polyviewIO own, other;
    auto& refs = own.getPost().getReferences();
    auto* ref = other.getPost().getAnalyser().createReference();
    ref->setReferences (&refs);
    ref->moveTo (&refs, -1, nullptr);
    ref->setAnalyser (&other.getPost().getAnalyser());

    NamableObjectLabel label (ref);
    EXPECT_EQ (label.getText(), other.getSettings().getNameObject().getName());

    // Loading a state replaces the references: the one the label showed is gone.
    auto state = stateOf (own);
    // From here on ref points to a deleted object and must not be used; only the label is. The
    // synchronous notification runs the label's listeners before setText returns, so the name can
    // be checked right after it.
    own.loadFromParent (*state, 0, nullptr);

    const auto before = other.getSettings().getNameObject().getName();
    label.setText ("renamed", juce::sendNotificationSync);
    EXPECT_EQ (other.getSettings().getNameObject().getName(), before);
}

} // namespace polyview_test
