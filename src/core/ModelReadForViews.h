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
