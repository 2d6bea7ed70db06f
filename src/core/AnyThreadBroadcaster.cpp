#include "core/AnyThreadBroadcaster.h"

#include "core/ProcessWide.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{
bool isMessageThreadCode()
{
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}

/** The thread that delivered the latest callback from the message loop (or that
    noteMessageThread found the framework naming). */
std::atomic<std::thread::id> lastSeenMessageThread {};

/** Where a callback runs meanwhile: which thread runs it. Guarded by its owner's mutex. */
struct CallUnderWay
{
    bool running = false;
    std::thread::id thread;

    /** Whether another thread runs it now: a thread that cancels waits for it to end. */
    bool elsewhere() const { return running && thread != std::this_thread::get_id(); }
};
} // namespace

/** The one message an updater posts again and again; it outlives the updater while the
    queue holds it, and then delivers nothing. */
class AnyThreadUpdater::Message : public juce::CallbackMessage
{
public:
    explicit Message (AnyThreadUpdater& o) : owner (&o) {}

    void messageCallback() override
    {
        // The loop delivers on the message thread: the model notes it as such.
        lastSeenMessageThread.store (std::this_thread::get_id(), std::memory_order_relaxed);
        const juce::ScopedLock wiring (modelWiringLock());

        if (pending.exchange (false))
            run();
    }

    /** Runs the owner's callback unless it is gone; with the call marked as under way. */
    void run()
    {
        const Ptr keep (this); // the owner may go in its callback, and with it its hold
        std::unique_lock<std::mutex> l (lock);

        if (owner == nullptr)
            return;

        auto* o = owner;
        const auto outer = call;
        call = { true, std::this_thread::get_id() };
        l.unlock();

        o->handleAsyncUpdate();

        l.lock();
        call = outer;
        l.unlock();
        ended.notify_all();
    }

    /** Drops what is pending; a callback under way on another thread ends first. */
    void cancel (bool forGood)
    {
        pending.store (false);
        std::unique_lock<std::mutex> l (lock);

        if (forGood)
            owner = nullptr;

        ended.wait (l, [this] { return ! call.elsewhere(); });
    }

    std::atomic<bool> pending { false };

private:
    std::mutex lock;
    std::condition_variable ended;
    AnyThreadUpdater* owner;
    CallUnderWay call;
};

bool AnyThreadUpdater::isLastSeenMessageThread() noexcept
{
    return lastSeenMessageThread.load (std::memory_order_relaxed) == std::this_thread::get_id();
}

void AnyThreadUpdater::noteMessageThread()
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        lastSeenMessageThread.store (std::this_thread::get_id(), std::memory_order_relaxed);
}

juce::CriticalSection& AnyThreadUpdater::modelWiringLock()
{
    static auto& lock = makeProcessWide<juce::CriticalSection>();
    return lock;
}

AnyThreadUpdater::AnyThreadUpdater() : message (new Message (*this)) {}

AnyThreadUpdater::~AnyThreadUpdater()
{
    message->cancel (true);
}

void AnyThreadUpdater::triggerAsyncUpdate()
{
    // Without a message manager (or once it quits) nothing is posted and nothing stays
    // pending.
    if (! message->pending.exchange (true))
        if (! message->post())
            message->pending.store (false);
}

void AnyThreadUpdater::cancelPendingUpdate()
{
    message->cancel (false);
}

void AnyThreadUpdater::handleUpdateNowIfNeeded()
{
    // Off the message thread the update stays pending for the message thread.
    if (juce::MessageManager::existsAndIsLockedByCurrentThread() && message->pending.exchange (false))
        message->run();
}

bool AnyThreadUpdater::isUpdatePending() const noexcept
{
    return message->pending.load();
}

//==============================================================================
/** The listeners and their delivery. Counted: a delivery under way keeps it, so that a
    listener may delete the broadcaster from its own callback. */
class AnyThreadListeners::State : public juce::ReferenceCountedObject,
                                  private AnyThreadUpdater
{
public:
    explicit State (juce::ChangeBroadcaster& o) : owner (&o) {}

    void add (juce::ChangeListener* listener)
    {
        const std::lock_guard<std::mutex> l (lock);

        if (where.find (listener) == where.end())
            where.emplace (listener, entries.insert (entries.end(), listener));

        count.store ((int) entries.size());
    }

    void remove (juce::ChangeListener* listener)
    {
        std::unique_lock<std::mutex> l (lock);

        if (const auto found = where.find (listener); found != where.end())
        {
            entries.erase (found->second);
            where.erase (found);
        }

        count.store ((int) entries.size());
        ended.wait (l, [&] { return ! (calling == listener && call.elsewhere()); });
    }

    void removeAll()
    {
        std::unique_lock<std::mutex> l (lock);
        clearEntries();
        ended.wait (l, [this] { return ! call.elsewhere(); });
    }

    /** The broadcaster goes: nothing is told any more, and a call under way on another
        thread ends first. */
    void detach()
    {
        {
            std::unique_lock<std::mutex> l (lock);
            owner = nullptr;
            clearEntries();
            ended.wait (l, [this] { return ! call.elsewhere(); });
        }

        cancelPendingUpdate();
    }

    void send()
    {
        if (count.load() > 0)
            triggerAsyncUpdate();
    }

    void sendNow()
    {
        cancelPendingUpdate();
        deliver();
    }

    void dispatch() { handleUpdateNowIfNeeded(); }

private:
    void handleAsyncUpdate() override { deliver(); }

    /** The message thread: the listeners of now, the last added first, each unless it
        has gone meanwhile. */
    void deliver()
    {
        const juce::ReferenceCountedObjectPtr<State> keep (this);
        std::unique_lock<std::mutex> l (lock);
        const std::vector<juce::ChangeListener*> listeners (entries.rbegin(), entries.rend());

        for (auto* listener : listeners)
        {
            if (owner == nullptr)
                return;

            if (where.find (listener) == where.end())
                continue;

            auto* broadcaster = owner;
            auto* const outerListener = calling;
            const auto outerCall = call;
            calling = listener;
            call = { true, std::this_thread::get_id() };
            l.unlock();

            listener->changeListenerCallback (broadcaster);

            l.lock();
            calling = outerListener;
            call = outerCall;
            ended.notify_all();
        }
    }

    /** Guarded by the lock. */
    void clearEntries()
    {
        entries.clear();
        where.clear();
        count.store (0);
    }

    std::mutex lock;
    std::condition_variable ended;

    /** The listeners in the order they were added, and where each stands in it: adding
        and removing one costs the same however many there are. */
    std::list<juce::ChangeListener*> entries;
    std::unordered_map<juce::ChangeListener*, std::list<juce::ChangeListener*>::iterator> where;
    std::atomic<int> count { 0 };
    juce::ChangeBroadcaster* owner;
    juce::ChangeListener* calling = nullptr;
    CallUnderWay call;
};

AnyThreadListeners::AnyThreadListeners (juce::ChangeBroadcaster& o) : owner (o) {}

AnyThreadListeners::~AnyThreadListeners()
{
    if (auto* s = made.exchange (nullptr))
    {
        s->detach();
        s->decReferenceCount();
    }
}

AnyThreadListeners::State& AnyThreadListeners::state()
{
    auto* s = made.load (std::memory_order_acquire);

    if (s == nullptr)
    {
        auto* fresh = new State (owner);
        fresh->incReferenceCount();

        if (made.compare_exchange_strong (s, fresh, std::memory_order_acq_rel))
            s = fresh;
        else
            fresh->decReferenceCount();
    }

    return *s;
}

void AnyThreadListeners::add (juce::ChangeListener* listener)
{
    state().add (listener);
}

void AnyThreadListeners::remove (juce::ChangeListener* listener)
{
    if (auto* s = made.load (std::memory_order_acquire))
        s->remove (listener);
}

void AnyThreadListeners::removeAll()
{
    if (auto* s = made.load (std::memory_order_acquire))
        s->removeAll();
}

void AnyThreadListeners::send()
{
    if (auto* s = made.load (std::memory_order_acquire))
        s->send();
}

void AnyThreadListeners::sendNow()
{
    if (! isMessageThreadCode())
        send();
    else if (auto* s = made.load (std::memory_order_acquire))
        s->sendNow();
}

void AnyThreadListeners::dispatch()
{
    if (auto* s = made.load (std::memory_order_acquire); s != nullptr && isMessageThreadCode())
        s->dispatch();
}

//==============================================================================
void AnyThreadBroadcaster::removeChangeListener (juce::ChangeListener* listener)
{
    listeners.remove (listener);

    // One added through the framework's own call (only the message thread may).
    if (isMessageThreadCode())
        juce::ChangeBroadcaster::removeChangeListener (listener);
}

void AnyThreadBroadcaster::removeAllChangeListeners()
{
    listeners.removeAll();

    if (isMessageThreadCode())
        juce::ChangeBroadcaster::removeAllChangeListeners();
}

void AnyThreadBroadcaster::sendChangeMessage()
{
    listeners.send();
    juce::ChangeBroadcaster::sendChangeMessage();
}

void AnyThreadBroadcaster::sendSynchronousChangeMessage()
{
    // Off the message thread (a host's thread restoring) the listeners hear of it on the
    // message thread, as always.
    if (! isMessageThreadCode())
    {
        sendChangeMessage();
        return;
    }

    listeners.sendNow();
    juce::ChangeBroadcaster::sendSynchronousChangeMessage();
}

void AnyThreadBroadcaster::dispatchPendingMessages()
{
    if (! isMessageThreadCode())
        return;

    listeners.dispatch();
    juce::ChangeBroadcaster::dispatchPendingMessages();
}
