/*
 * Tests the single shared registry of EQ instances: lookup by id and name, rules for inserting and
 * removing, the mute/solo set its members share, bindings that follow a name, and use from several
 * threads. A fake instance creates the registry if there is none, lists itself when built and
 * leaves when destroyed, so the lifetimes of local variables drive what the registry holds. The
 * fixture deletes the registry around the tests, so no listed instance carries over from one to
 * the next. Where threads take part, a Reader keeps the instance it reads alive until the Reader's
 * scope ends.
 */
#include "eq/EQInstanceList.h"

#include "core/CoreTestObjects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace eq_instance_list_test
{

namespace
{
/** Stands in for an EQ element: registers itself when built, with its mute/solo item
    in the registry's set, and leaves when destroyed. */
class FakeInstance : public EQInstance,
                     public SimpleNamableObject
{
public:
    explicit FakeInstance (const juce::String& name)
        : instanceMuteSolo (&EQInstanceList::getInstance()->getMuteSoloSet())
    {
        // The name is set before joining because listeners and name bindings look at it during the
        // insertion.
        SimpleNamableObject::setName (name);
        EQInstanceList::getInstance()->insertItem (this, -1);
    }

    ~FakeInstance() override
    {
        // Asks without creating: a plain getInstance() here would build a new registry just to
        // leave it. The removal runs in the destructor's body, while the name and the mute/solo
        // item still exist.
        if (auto* list = EQInstanceList::getInstanceWithoutCreating())
            list->removeItem (this);
    }

    MuteSoloItem instanceMuteSolo;
};

/** Records the notifications of an owned list in order. */
struct Recorder : public ListListener
{
    // The log is held by reference, so two recorders can write to one array and show the order in
    // which listeners are called.
    Recorder (juce::StringArray& logToUse, juce::String tagToUse) : log (logToUse), tag (std::move (tagToUse)) {}

    void itemAdded (List*, ListItem* item) override { log.add (tag + " added " + (item != nullptr ? item->getName() : "?")); }
    void itemRemoved (List*, ListItem* item) override { log.add (tag + " removed " + (item != nullptr ? item->getName() : "?")); }

    juce::StringArray& log;
    juce::String tag;
};

/** Every test starts without a registry. */
class EQInstanceListTest : public ::testing::Test
{
protected:
    // Deleting a null pointer does nothing, so this also works when no registry exists.
    void SetUp() override { delete EQInstanceList::getInstanceWithoutCreating(); }
    void TearDown() override { delete EQInstanceList::getInstanceWithoutCreating(); }

    static EQInstanceList& registry() { return *EQInstanceList::getInstance(); }
};
} // namespace

TEST_F (EQInstanceListTest, EmptyRegistryAnswersNothingAndIsRebuiltAfterDeletion)
{
    EXPECT_EQ (EQInstanceList::getInstanceWithoutCreating(), nullptr);
    auto* first = EQInstanceList::getInstance();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (EQInstanceList::getInstance(), first);

    // A default-constructed juce::Uuid is a random id, not a null one, so this looks up an id that
    // nobody has.
    EXPECT_EQ (first->findById (juce::Uuid()), nullptr);
    EXPECT_EQ (first->findByName ("EQ"), nullptr);
    EXPECT_EQ (first->findByName (""), nullptr);
    EXPECT_EQ (first->getItem (0), nullptr);
    EXPECT_EQ (first->size(), 0);
    EXPECT_EQ (first->getNumRows(), 0);

    // An instance still listed when the registry goes is deleted with it (it finds no
    // registry to leave any more).
    juce::WeakReference<ListItem> leftOver (new FakeInstance ("a"));
    EXPECT_EQ (first->size(), 1);
    delete first;
    EXPECT_EQ (leftOver.get(), nullptr);

    EXPECT_EQ (EQInstanceList::getInstanceWithoutCreating(), nullptr);
    auto* second = EQInstanceList::getInstance();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->size(), 0);
}

TEST_F (EQInstanceListTest, LookupsPreferTheNewestInstanceAndFallBackAfterItLeaves)
{
    FakeInstance a ("EQ"), other ("Drums");
    auto later = std::make_unique<FakeInstance> ("EQ");

    EXPECT_EQ (registry().findByName ("EQ"), later.get());
    EXPECT_EQ (registry().findByName ("Drums"), &other);
    EXPECT_EQ (registry().findByName ("eq"), nullptr); // exact, case-sensitive
    EXPECT_EQ (registry().findByName ("EQ "), nullptr);

    EXPECT_EQ (registry().findById (a.getId()), &a);
    EXPECT_EQ (registry().findById (other.getId()), &other);

    // Duplicate ids resolve the same way as duplicate names.
    later->setId (a.getId());
    EXPECT_EQ (registry().findById (a.getId()), later.get());

    later.reset();
    EXPECT_EQ (registry().findByName ("EQ"), &a);
    EXPECT_EQ (registry().findById (a.getId()), &a);
    // The list itself keeps insertion order, oldest first; only the lookups favour the newest.
    EXPECT_EQ (registry().getInstances(), (juce::Array<EQInstance*> { &a, &other }));
}

TEST_F (EQInstanceListTest, InsertionAndRemovalRulesAndNotifications)
{
    juce::StringArray log;
    Recorder first (log, "1"), second (log, "2");
    registry().addListener (&first);
    registry().addListener (&second);
    coretest::ChangeCounter changes (registry());

    FakeInstance a ("a"), b ("b");
    // The listener added last is called first, hence "2" before "1" for each instance.
    EXPECT_EQ (log, juce::StringArray ({ "2 added a", "1 added a", "2 added b", "1 added b" }));

    // Inserting again leaves one entry, and the listeners still hear of it.
    log.clear();
    registry().insertItem (&a, 0);
    EXPECT_EQ (registry().size(), 2);
    EXPECT_EQ (registry().indexOf (&a), 0);
    EXPECT_EQ (log, juce::StringArray ({ "2 added a", "1 added a" }));

    // Index rules: past the end or negative appends; inside inserts there.
    registry().removeItem (&a);
    // Only b is left, so index 7 is past the end and a lands behind it at index 1.
    registry().insertItem (&a, 7);
    EXPECT_EQ (registry().indexOf (&a), 1);
    registry().removeItem (&a);
    registry().insertItem (&a, 0);
    EXPECT_EQ (registry().indexOf (&a), 0);
    EXPECT_EQ (registry().getItem (1), &b);
    EXPECT_EQ (registry().getItem (2), nullptr);

    // A list item that is not an EQ instance changes nothing; removing an unlisted one
    // neither; both are still announced.
    log.clear();
    coretest::Item stranger ("stranger");
    registry().insertItem (&stranger, -1);
    registry().removeItem (&stranger);
    EXPECT_EQ (registry().size(), 2);
    EXPECT_EQ (registry().indexOf (&stranger), -1);
    EXPECT_EQ (log, juce::StringArray ({ "2 added stranger", "1 added stranger", "2 removed stranger", "1 removed stranger" }));
    // Only a lower bound is checked, so several edits merged into one change message still pass.
    EXPECT_GE (changes.flush(), 1);

    // The registry lives on until TearDown(), after these local recorders are gone, so they must
    // be taken off here or it would keep dangling pointers.
    registry().removeListener (&first);
    registry().removeListener (&second);
}

TEST_F (EQInstanceListTest, SharedMuteSoloSetSilencesTheOthersWhileOneIsSoloed)
{
    FakeInstance a ("a"), b ("b");
    auto c = std::make_unique<FakeInstance> ("c");
    EXPECT_EQ (registry().getMuteSoloSet().getItems().size(), 3);

    a.instanceMuteSolo.setSoloed (true);
    EXPECT_TRUE (a.instanceMuteSolo.isAudible());
    EXPECT_FALSE (b.instanceMuteSolo.isAudible());
    EXPECT_FALSE (c->instanceMuteSolo.isAudible());

    c.reset();
    EXPECT_EQ (registry().getMuteSoloSet().getItems().size(), 2);

    // The solo is lifted before b is muted, so b's silence below can only come from its own mute.
    a.instanceMuteSolo.setSoloed (false);
    b.instanceMuteSolo.setMuted (true);
    EXPECT_TRUE (a.instanceMuteSolo.isAudible());
    EXPECT_FALSE (b.instanceMuteSolo.isAudible());
}

TEST_F (EQInstanceListTest, NameBindingFollowsInstancesAsTheyComeGoAndAreRenamed)
{
    EQInstanceList::NameBinding binding;
    binding.setName ("Kick");
    EXPECT_EQ (binding.getResolved(), nullptr);

    auto first = std::make_unique<FakeInstance> ("Kick");
    EXPECT_EQ (binding.getResolved(), first.get());

    {
        FakeInstance second ("Kick");
        // Declared after second, so it is destroyed first. In the other order, second's destructor
        // would wait for a reader held by its own thread and never return.
        EQInstanceList::NameBinding::Reader reader (binding);
        EXPECT_EQ (reader.get(), &second);
    }

    EXPECT_EQ (binding.getResolved(), first.get());

    first->setName ("Snare");
    // The check below covers the state after this refresh; it does not show that renaming alone
    // moves a binding.
    registry().refreshBindings();
    EXPECT_EQ (binding.getResolved(), nullptr);

    binding.setName ("Snare");
    EXPECT_EQ (binding.getResolved(), first.get());

    first.reset();
    EXPECT_EQ (EQInstanceList::NameBinding::Reader (binding).get(), nullptr);

    // A binding outlives the registry; a new name joins the new registry.
    auto* hat = new FakeInstance ("Hat"); // deleted with the registry
    binding.setName ("Hat");
    EXPECT_EQ (binding.getResolved(), hat);
    delete EQInstanceList::getInstanceWithoutCreating();
    EXPECT_EQ (binding.getResolved(), nullptr);
}

TEST_F (EQInstanceListTest, AnInstanceCannotLeaveWhileTheAudioThreadReadsIt)
{
    EQInstanceList::NameBinding binding;
    auto source = std::make_unique<FakeInstance> ("Bass");
    binding.setName ("Bass");

    std::atomic<bool> holding { false }, readDone { false };
    juce::String nameSeen;

    std::thread audio ([&]
    {
        EQInstanceList::NameBinding::Reader reader (binding);
        // Set only once the reader exists, so the main thread cannot start destroying the source
        // before it is held.
        holding = true;
        // Gives the main thread time to reach source.reset() while the reader is still held.
        juce::Thread::sleep (50);

        if (auto* instance = reader.get())
            nameSeen = instance->getName();

        // Set while the reader is still in scope, so a reset() that waits for the reader must find
        // it true.
        readDone = true;
    });

    while (! holding)
        std::this_thread::yield();

    source.reset(); // waits for the reader's block
    // Checked before join(), since after it the flag would be true even if reset() had not waited.
    EXPECT_TRUE (readDone.load());
    audio.join();
    // nameSeen is a plain string, so it is read only after join() has ordered it behind the audio
    // thread's write.
    EXPECT_EQ (nameSeen, "Bass");
    EXPECT_EQ (binding.getResolved(), nullptr);
}

TEST_F (EQInstanceListTest, ConcurrentCreationGivesOneRegistry)
{
    std::vector<std::thread> threads;
    std::atomic<bool> go { false };
    EQInstanceList* seen[8] = {};

    // t is captured by value because the loop goes on changing it; each thread then writes only
    // its own slot of seen.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&, t]
        {
            // Holds the threads back until all are started, so that their first calls to
            // getInstance() are likely to collide.
            while (! go)
                std::this_thread::yield();

            seen[t] = EQInstanceList::getInstance();
        });

    go = true;

    for (auto& t : threads)
        t.join();

    for (auto* s : seen)
        EXPECT_EQ (s, EQInstanceList::getInstanceWithoutCreating());
}

TEST_F (EQInstanceListTest, LookupsAndAudioReadersWhileInstancesComeAndGo)
{
    // Run under ThreadSanitizer: one thread looks instances up, another reads a bound
    // source the way a band's side chain does, while the message thread builds and
    // destroys instances of that name.
    EQInstanceList::NameBinding binding;
    binding.setName ("Source");
    FakeInstance steady ("Steady");
    const auto steadyId = steady.getId();
    std::atomic<bool> running { true };
    std::atomic<int> lookups { 0 }, reads { 0 };

    std::thread lookupThread ([&]
    {
        while (running)
        {
            EXPECT_EQ (registry().findById (steadyId), &steady);
            EXPECT_EQ (registry().findByName ("Steady"), &steady);
            // The result is dropped on purpose: the main thread may destroy that instance at any
            // moment, and without a Reader the pointer must not be followed.
            registry().findByName ("Source");
            EXPECT_GE (registry().getInstances().size(), 1);
            ++lookups;
        }
    });

    std::thread audioThread ([&]
    {
        while (running)
        {
            // Built anew on each pass, so a destructor waiting for the reader gets its turn.
            EQInstanceList::NameBinding::Reader reader (binding);

            if (auto* source = reader.get())
            {
                EXPECT_EQ (source->getName(), "Source");
            }

            ++reads;
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        auto a = std::make_unique<FakeInstance> ("Source");
        // On even passes b is the newer "Source" and the name still has an owner after a goes; on
        // odd passes b is "Other", so a's departure leaves the name with none.
        auto b = std::make_unique<FakeInstance> (i % 2 == 0 ? "Source" : "Other");
        a.reset();
        std::this_thread::yield();
    }

    // The 300 passes may end before the other threads have got going; this makes sure each has
    // completed at least ten rounds.
    while (lookups < 10 || reads < 10)
        std::this_thread::yield();

    running = false;
    lookupThread.join();
    audioThread.join();
    EXPECT_EQ (binding.getResolved(), nullptr);
}

} // namespace eq_instance_list_test
