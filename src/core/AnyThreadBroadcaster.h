#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

/** An asynchronous update that any thread may trigger, cancel and delete: the callback
    runs on the message thread, as with juce::AsyncUpdater, but its end is safe off the
    message thread too (a host builds, restores and deletes instances on its own threads,
    while the message thread runs, waits for that thread, or runs no loop at all).

    Once cancelPendingUpdate() or the destructor has returned on a thread, no callback
    runs any more: one under way on the message thread is waited for (the wait is
    skipped on the message thread itself, where the callback may delete its owner).
    So handleAsyncUpdate() must never wait for a lock that the cancelling thread holds.
    A class whose callback uses its own members cancels in its own destructor, before
    those members go. */
class AnyThreadUpdater
{
public:
    AnyThreadUpdater();
    virtual ~AnyThreadUpdater();

    /** Any thread: the message thread calls handleAsyncUpdate() once, soon. Posts at most
        one message while one is pending; never waits. */
    void triggerAsyncUpdate();

    /** Any thread: a pending callback is dropped, and one under way on another thread
        ends before this returns. */
    void cancelPendingUpdate();

    /** The message thread: a pending callback runs now. Elsewhere nothing (it stays
        pending for the message thread). */
    void handleUpdateNowIfNeeded();

    bool isUpdatePending() const noexcept;

    virtual void handleAsyncUpdate() = 0;

    /** The one lock of the model's wiring. The message thread holds it while it runs a
        callback from its loop (an update, or the delivery of change messages); a thread
        that builds, restores or deletes a model off the message thread holds it
        meanwhile, so that the model's callbacks never run beside that work. Held only
        for such a callback, it never makes a host's thread wait for the message thread
        to become free. Take it before any lock of the model. */
    static juce::CriticalSection& modelWiringLock();

    /** Whether the calling thread is the message thread as the model last saw it: the
        thread that delivered the latest callback from the loop, or one that
        noteMessageThread found the framework naming. One atomic load, for a thread that
        may not ask the framework (a block: the framework reads the name of its message
        thread without a lock, while a host's run loop taking the name over writes it).
        A thread that takes the name over counts once it has delivered a callback. */
    static bool isLastSeenMessageThread() noexcept;

    /** Off the blocks: notes the calling thread as the message thread if the framework
        names it so. */
    static void noteMessageThread();

private:
    class Message;
    const juce::ReferenceCountedObjectPtr<Message> message;

    JUCE_DECLARE_NON_COPYABLE (AnyThreadUpdater)
};

//==============================================================================
/** The change listeners of one broadcaster, which any thread may add and remove: the
    model wires and unwires its listeners while a host restores, creates or deletes an
    instance on its own thread. Change messages still reach them on the message thread
    only, in the framework's order (the last added first), each with the owner as the
    juce::ChangeBroadcaster it is.

    Once remove() has returned on a thread, the listener hears nothing more: a call to it
    under way on the message thread is waited for (not on the message thread itself,
    where a callback may remove its own listener or delete the broadcaster). The
    destructor waits in the same way for any call under way. A listener's callback must
    therefore never wait for a lock that a thread removing listeners, or deleting their
    broadcaster, holds meanwhile. */
class AnyThreadListeners
{
public:
    explicit AnyThreadListeners (juce::ChangeBroadcaster& owner);
    ~AnyThreadListeners();

    /** Any thread. A listener is added once however often it is added. */
    void add (juce::ChangeListener* listener);

    /** Any thread; see the class comment for what it guarantees. */
    void remove (juce::ChangeListener* listener);

    /** Any thread. */
    void removeAll();

    /** Any thread: the listeners hear of the change on the message thread, once for
        every run of messages sent before they are told. Never waits. */
    void send();

    /** The message thread: tells the listeners now (a pending message is dropped).
        Elsewhere as send(). */
    void sendNow();

    /** The message thread: a pending message is delivered now. Elsewhere nothing (the
        message thread delivers it). */
    void dispatch();

private:
    class State;

    /** Made with the first listener (many broadcasters never have one). */
    State& state();

    juce::ChangeBroadcaster& owner;
    std::atomic<State*> made { nullptr };

    JUCE_DECLARE_NON_COPYABLE (AnyThreadListeners)
};

//==============================================================================
/** A change broadcaster whose listeners may be added and removed on any thread (see
    AnyThreadListeners). It stands where juce::ChangeBroadcaster stood, as a virtual
    base, and hides the framework's calls with its own: a call through a
    juce::ChangeBroadcaster pointer reaches the framework's list, which the message
    thread alone may change, and whose listeners hear this object's messages too. */
class AnyThreadBroadcaster : public virtual juce::ChangeBroadcaster
{
public:
    AnyThreadBroadcaster() : listeners (*this) {}

    void addChangeListener (juce::ChangeListener* listener) { listeners.add (listener); }
    void removeChangeListener (juce::ChangeListener* listener);
    void removeAllChangeListeners();
    void sendChangeMessage();
    void sendSynchronousChangeMessage();
    void dispatchPendingMessages();

private:
    AnyThreadListeners listeners;

    JUCE_DECLARE_NON_COPYABLE (AnyThreadBroadcaster)
};

//==============================================================================
/** A selection whose listeners may be added and removed on any thread (see
    AnyThreadListeners): they hear of every item selected or deselected. */
template <typename Item>
class AnyThreadSelection : public juce::SelectedItemSet<Item>
{
public:
    AnyThreadSelection() = default;
    AnyThreadSelection (const AnyThreadSelection& other) : juce::SelectedItemSet<Item> (other) {}

    AnyThreadSelection& operator= (const AnyThreadSelection& other)
    {
        juce::SelectedItemSet<Item>::operator= (other);
        return *this;
    }

    void addChangeListener (juce::ChangeListener* listener) { listeners.add (listener); }
    void removeChangeListener (juce::ChangeListener* listener) { listeners.remove (listener); }
    void removeAllChangeListeners() { listeners.removeAll(); }
    void dispatchPendingMessages()
    {
        listeners.dispatch();

        if (juce::MessageManager::existsAndIsLockedByCurrentThread())
            juce::SelectedItemSet<Item>::dispatchPendingMessages();
    }

    void changed (bool synchronous = false)
    {
        if (synchronous)
            listeners.sendNow();
        else
            listeners.send();

        juce::SelectedItemSet<Item>::changed (synchronous && juce::MessageManager::existsAndIsLockedByCurrentThread());
    }

    void itemSelected (Item) override { listeners.send(); }
    void itemDeselected (Item) override { listeners.send(); }

private:
    AnyThreadListeners listeners { *this };
};
