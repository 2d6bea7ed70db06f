// Listeners wired and unwired on any thread: messages reach them on the message thread
// only, and a listener removed (or a broadcaster deleted) on another thread hears
// nothing once that call has returned, even while the message thread is inside its
// callback.

#include "core/AnyThreadBroadcaster.h"
#include "support/MessageLoopStep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace any_thread_broadcaster_test
{
namespace
{
/** Runs the message loop (this thread is the message thread) until done() or ms. */
void runMessagesUntil (const std::function<bool()>& done, int ms = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;

    while (! done() && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

void runMessages (int ms)
{
    runMessagesUntil ([] { return false; }, ms);
}

struct Broadcaster : AnyThreadBroadcaster
{
};

/** Counts its calls, notes whether any came off the message thread or after it was
    removed, and can hold the message thread inside its callback for a while. */
struct Listener : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster* source) override
    {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            offMessageThread = true;

        if (removed.load())
            heardAfterRemoval = true;

        lastSource = source;
        ++calls;

        if (holdMs > 0)
        {
            inside.signal();
            juce::Thread::sleep (holdMs);
        }

        ended = true;
    }

    std::atomic<int> calls { 0 };
    std::atomic<bool> removed { false }, heardAfterRemoval { false }, offMessageThread { false }, ended { false };
    std::atomic<juce::ChangeBroadcaster*> lastSource { nullptr };
    int holdMs = 0;
    juce::WaitableEvent inside;
};
} // namespace

TEST (AnyThreadBroadcaster, ListenersWiredOnAnotherThreadHearOnTheMessageThreadOnceARun)
{
    Broadcaster b;
    Listener first, second;

    std::thread ([&]
    {
        b.addChangeListener (&first);
        b.addChangeListener (&second);
        b.addChangeListener (&first); // once only

        for (int i = 0; i < 5; ++i)
            b.sendChangeMessage();
    }).join();

    EXPECT_EQ (first.calls.load(), 0) << "told before the message thread ran";
    runMessagesUntil ([&] { return first.calls.load() > 0 && second.calls.load() > 0; });
    runMessages (20);

    EXPECT_EQ (first.calls.load(), 1);
    EXPECT_EQ (second.calls.load(), 1);
    EXPECT_FALSE (first.offMessageThread.load());
    EXPECT_EQ (first.lastSource.load(), static_cast<juce::ChangeBroadcaster*> (&b));

    // The framework's synchronous calls still tell at once on the message thread, and
    // only defer elsewhere.
    b.sendSynchronousChangeMessage();
    EXPECT_EQ (first.calls.load(), 2);

    std::thread ([&] { b.sendSynchronousChangeMessage(); b.dispatchPendingMessages(); }).join();
    EXPECT_EQ (first.calls.load(), 2);
    b.dispatchPendingMessages();
    EXPECT_EQ (first.calls.load(), 3);
    EXPECT_FALSE (first.offMessageThread.load());

    b.removeChangeListener (&first);
    b.removeChangeListener (&second);
}

TEST (AnyThreadBroadcaster, AnEndOnAnotherThreadWaitsForACallUnderWayAndNothingIsHeardAfter)
{
    enum class End { removeTheListener, removeAll, deleteTheBroadcaster };

    for (const auto end : { End::removeTheListener, End::removeAll, End::deleteTheBroadcaster })
    {
        SCOPED_TRACE ((int) end);
        auto b = std::make_unique<Broadcaster>();
        Listener listener;
        listener.holdMs = 150;
        b->addChangeListener (&listener);
        b->sendChangeMessage();

        std::atomic<bool> returned { false }, callEndedFirst { false };
        std::thread host ([&]
        {
            listener.inside.wait (5000);

            if (end == End::removeTheListener)
                b->removeChangeListener (&listener);
            else if (end == End::removeAll)
                b->removeAllChangeListeners();
            else
                b.reset();

            callEndedFirst = listener.ended.load();
            listener.removed = true;
            returned = true;
        });

        runMessagesUntil ([&] { return returned.load(); });
        host.join();
        EXPECT_TRUE (callEndedFirst.load()) << "returned while the listener's call was under way";

        if (b != nullptr)
            b->sendChangeMessage();

        runMessages (30);
        EXPECT_EQ (listener.calls.load(), 1);
        EXPECT_FALSE (listener.heardAfterRemoval.load());
    }
}

TEST (AnyThreadBroadcaster, ListenersComeAndGoOnOtherThreadsWhileMessagesAreDelivered)
{
    Broadcaster b;
    constexpr int threads = 3, rounds = 300;
    std::vector<std::unique_ptr<Listener>> listeners;

    for (int i = 0; i < threads * rounds; ++i)
        listeners.push_back (std::make_unique<Listener>());

    // Stays wired throughout: the threads' messages reach it on the message thread, however
    // briefly each of theirs was wired.
    Listener steady;
    b.addChangeListener (&steady);

    std::atomic<int> finished { 0 };
    std::vector<std::thread> hosts;

    for (int t = 0; t < threads; ++t)
        hosts.emplace_back ([&, t]
        {
            for (int r = 0; r < rounds; ++r)
            {
                auto& l = *listeners[(size_t) (t * rounds + r)];
                b.addChangeListener (&l);
                b.sendChangeMessage();
                std::this_thread::yield();
                b.removeChangeListener (&l);
                l.removed = true;
            }

            ++finished;
        });

    runMessagesUntil ([&] { return finished.load() == threads; }, 30000);

    for (auto& h : hosts)
        h.join();

    runMessages (20);

    for (auto& l : listeners)
    {
        EXPECT_FALSE (l->heardAfterRemoval.load());
        EXPECT_FALSE (l->offMessageThread.load());
    }

    EXPECT_GT (steady.calls.load(), 0) << "no message was delivered while the listeners came and went";
    EXPECT_FALSE (steady.offMessageThread.load());
    b.removeChangeListener (&steady);
}

TEST (AnyThreadBroadcaster, ManyListenersHearOnceEachTheLastAddedFirstAndTheRemovedNothing)
{
    struct Recorder : juce::ChangeListener
    {
        Recorder (std::vector<int>& h, int i) : heard (h), index (i) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { heard.push_back (index); }
        std::vector<int>& heard;
        int index;
    };

    constexpr int count = 3000;
    std::vector<int> heard;
    std::vector<std::unique_ptr<Recorder>> listeners;

    for (int i = 0; i < count; ++i)
        listeners.push_back (std::make_unique<Recorder> (heard, i));

    Broadcaster b;

    // Wired on a host's thread: every listener, every third once more (it keeps its
    // place), every fifth removed again, and the first of those added anew (now the last).
    std::thread host ([&]
    {
        for (auto& l : listeners)
            b.addChangeListener (l.get());

        for (int i = 0; i < count; i += 3)
            b.addChangeListener (listeners[(size_t) i].get());

        for (int i = 0; i < count; i += 5)
            b.removeChangeListener (listeners[(size_t) i].get());

        b.addChangeListener (listeners[0].get());
    });
    host.join();

    std::vector<int> expected { 0 };

    for (int i = count; --i >= 0;)
        if (i % 5 != 0)
            expected.push_back (i);

    b.sendSynchronousChangeMessage();
    EXPECT_EQ (heard, expected);

    // Sent from another thread, heard once on the message thread; then none is left.
    heard.clear();
    std::thread ([&] { b.sendChangeMessage(); }).join();
    runMessagesUntil ([&] { return heard.size() >= expected.size(); });
    runMessages (20);
    EXPECT_EQ (heard, expected);

    for (auto& l : listeners)
        b.removeChangeListener (l.get());

    heard.clear();
    b.sendSynchronousChangeMessage();
    EXPECT_TRUE (heard.empty());
}

TEST (AnyThreadBroadcaster, ACallbackMayRemoveItselfOrDeleteTheBroadcaster)
{
    struct Remover : juce::ChangeListener
    {
        std::function<void()> action;
        int calls = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; action(); }
    };

    auto b = std::make_unique<Broadcaster>();
    Remover self, killer;
    Listener other;
    self.action = [&] { b->removeChangeListener (&self); };
    killer.action = [&] { b.reset(); };

    // Told last added first: self, then other; killer is told first the second time.
    b->addChangeListener (&other);
    b->addChangeListener (&self);
    b->sendChangeMessage();
    runMessagesUntil ([&] { return other.calls.load() == 1; });
    EXPECT_EQ (self.calls, 1);

    b->addChangeListener (&killer);
    b->sendChangeMessage();
    runMessagesUntil ([&] { return b == nullptr; });
    runMessages (20);
    EXPECT_EQ (killer.calls, 1);
    EXPECT_EQ (self.calls, 1);
    EXPECT_EQ (other.calls.load(), 1) << "told after its broadcaster was deleted";
}

TEST (AnyThreadBroadcaster, ASelectionTellsListenersWiredOnAnotherThread)
{
    AnyThreadSelection<int> selection;
    Listener listener;
    std::thread ([&] { selection.addChangeListener (&listener); selection.addToSelection (3); }).join();

    runMessagesUntil ([&] { return listener.calls.load() > 0; });
    EXPECT_EQ (listener.calls.load(), 1);
    EXPECT_FALSE (listener.offMessageThread.load());

    selection.deselectAll();
    selection.dispatchPendingMessages();
    EXPECT_EQ (listener.calls.load(), 2);

    std::thread ([&] { selection.removeChangeListener (&listener); }).join();
    selection.addToSelection (4);
    runMessages (20);
    EXPECT_EQ (listener.calls.load(), 2);
}

//==============================================================================
namespace
{
struct Updater : AnyThreadUpdater
{
    explicit Updater (std::atomic<bool>& endedFlag) : ended (endedFlag) {}
    ~Updater() override { cancelPendingUpdate(); }

    void handleAsyncUpdate() override
    {
        ++calls;

        if (holdMs > 0)
        {
            inside.signal();
            juce::Thread::sleep (holdMs);
        }

        ended = true;
    }

    std::atomic<bool>& ended;
    std::atomic<int> calls { 0 };
    int holdMs = 0;
    juce::WaitableEvent inside;
};
} // namespace

TEST (AnyThreadUpdater, EndsOnAnyThreadWithNoCallbackLaterAndWaitsForOneUnderWay)
{
    // Deleted on another thread with an update pending: nothing runs later, and the
    // framework has nothing to say about it.
    {
        std::atomic<bool> ended { false };
        auto u = std::make_unique<Updater> (ended);
        u->triggerAsyncUpdate();
        EXPECT_TRUE (u->isUpdatePending());
        std::thread ([&] { u.reset(); }).join();
        runMessages (30);
        EXPECT_FALSE (ended.load());
    }

    // Cancelled, or deleted, on another thread while its callback runs: the call waits
    // for it to end.
    for (const bool deleteIt : { false, true })
    {
        SCOPED_TRACE (deleteIt ? "deleted" : "cancelled");
        std::atomic<bool> ended { false }, returned { false }, callEndedFirst { false };
        auto u = std::make_unique<Updater> (ended);
        u->holdMs = 150;
        u->triggerAsyncUpdate();
        auto* raw = u.get();

        std::thread host ([&]
        {
            raw->inside.wait (5000);

            if (deleteIt)
                u.reset();
            else
                raw->cancelPendingUpdate();

            callEndedFirst = ended.load();
            returned = true;
        });

        runMessagesUntil ([&] { return returned.load(); });
        host.join();
        EXPECT_TRUE (callEndedFirst.load());

        if (u != nullptr)
        {
            u->triggerAsyncUpdate();
            u->cancelPendingUpdate();
            runMessages (20);
            EXPECT_EQ (u->calls.load(), 1);
        }
    }
}
} // namespace any_thread_broadcaster_test
