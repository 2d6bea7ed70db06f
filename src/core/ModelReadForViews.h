#pragma once

#include "core/AnyThreadBroadcaster.h"

#include <functional>
#include <utility>

/** A view's read of the model on the message thread. A host restores, creates and
    deletes instances on its own threads, holding the model's wiring lock meanwhile
    (AnyThreadUpdater::modelWiringLock), and never waits for the message thread: so a
    view never reads the model beside that work, and never waits for it either. While
    another thread holds the lock the read is not allowed: the view keeps what it shows
    and asks again later. Message thread; the lock is held while this lives, so a view
    reads what it must and returns, calling nothing that may wait for another thread. */
class ModelReadForViews
{
public:
    ModelReadForViews() : lock (AnyThreadUpdater::modelWiringLock()) {}

    bool isAllowed() const noexcept { return lock.isLocked(); }

private:
    const juce::ScopedTryLock lock;

    JUCE_DECLARE_NON_COPYABLE (ModelReadForViews)
};

//==============================================================================
/** A user's edit of the model from a view's input on the message thread (a mouse, wheel
    or key event, a typed value, a menu's choice), taken before the view reads anything
    of the model and held while the event is handled. A host restores, creates and
    deletes instances on its own threads, holding the model's wiring lock meanwhile: the
    edit waits for that work to end, and then acts on the model as the work left it. What
    the work took away is gone from the view's weak references, so an edit of it does
    nothing; what it kept (a setting of the scene) takes the edit after the work, never
    beside it nor before a part of it. The wait is no longer than that work, as a thread
    that holds the lock never waits for the message thread. Message thread; the lock is
    re-entrant, so an edit may run inside another, or inside a callback the loop
    delivers under the lock. */
class ModelEditForViews
{
public:
    ModelEditForViews() : lock (AnyThreadUpdater::modelWiringLock()) { ++depth(); }
    ~ModelEditForViews() { --depth(); }

    /** Whether the calling thread is inside a user's edit: what the edit tells a host is
        told once the edit has returned, without the lock (a host may wait, inside what
        it is told, for its own thread restoring, which takes the lock). */
    static bool isUnderWay() noexcept { return depth() > 0; }

private:
    static int& depth() noexcept
    {
        thread_local int editsUnderWay = 0;
        return editsUnderWay;
    }

    const juce::ScopedLock lock;

    JUCE_DECLARE_NON_COPYABLE (ModelEditForViews)
};

//==============================================================================
/** A view's refresh from a message that is not the model's own (a framework change
    message, such as the undo history's, which a host's thread may send in the middle of
    a restore): run at once while the model may be read (ModelReadForViews), else once
    the thread that holds the model has done, from an update that the loop delivers under
    the model's wiring lock, as it delivers the model's own messages. The view's code;
    post() alone may be called from any thread. */
class ModelViewRefresh : private AnyThreadUpdater
{
public:
    explicit ModelViewRefresh (std::function<void()> refreshFn) : refresh (std::move (refreshFn)) {}
    ~ModelViewRefresh() override { cancelPendingUpdate(); }

    /** Any thread: the refresh runs on the message thread, under the model's wiring
        lock, soon (for a list told of an item on the thread that added it). */
    void post() { triggerAsyncUpdate(); }

    /** The message thread: the refresh runs now if it may, else as post() has it. */
    void run()
    {
        const ModelReadForViews read;

        if (read.isAllowed())
            refresh();
        else
            triggerAsyncUpdate();
    }

private:
    void handleAsyncUpdate() override { refresh(); }

    std::function<void()> refresh;

    JUCE_DECLARE_NON_COPYABLE (ModelViewRefresh)
};
