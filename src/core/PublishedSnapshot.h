#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

/** An object built whole off the audio thread and handed to its readers by one atomic
    pointer swap: the one way a block gets what the model changes under it.

    Writer (one thread at a time, its callers serialise): publish() makes an object the
    newest; the objects it replaces stay until no reader holds them and are deleted by
    the writer, never by a reader. mayBeRead() tells it whether something it is about to
    reuse or delete may still be read.

    Readers (any number, any thread) never lock, wait, retry, allocate or call the
    system: a Reading holds the newest for as long as it lives; the one reader that
    holds across calls (the audio thread between its blocks) does so with take() and
    release(). A reader counts itself as looking while it picks the newest and counts a
    hold on what it picked before it stops looking; the writer deletes a replaced object
    only once it finds no reader looking and no hold on it, so nothing goes between a
    reader's look and its hold. A writer that finds a reader looking (a few
    instructions) deletes nothing that time. */
template <typename Object>
class PublishedSnapshot
{
    struct Kept;

public:
    PublishedSnapshot() = default;
    PublishedSnapshot (const PublishedSnapshot&) = delete;
    PublishedSnapshot& operator= (const PublishedSnapshot&) = delete;

    /** Lets go of what the holding reader took and waits for the Readings still alive
        (none should be: whoever reads from a snapshot ends before it does). */
    ~PublishedSnapshot()
    {
        release();
        publish (nullptr);
        waitUntilReplacedAreDeleted();
    }

    //==============================================================================
    /** Writer: makes next the newest object (null: no object) and deletes those no
        reader can reach any more. */
    void publish (std::unique_ptr<Object> next)
    {
        Kept* entry = nullptr;

        if (next != nullptr)
        {
            kept.push_back (std::make_unique<Kept> (std::move (next)));
            entry = kept.back().get();
        }

        newest.store (entry, std::memory_order_seq_cst);
        releaseUnreachable();
    }

    /** Writer: the newest object (null before the first publish). */
    const Object* getNewest() const noexcept
    {
        const auto* entry = newest.load (std::memory_order_acquire);
        return entry != nullptr ? entry->object.get() : nullptr;
    }

    /** Writer: deletes the replaced objects no reader holds. */
    void releaseUnreachable()
    {
        if (looking.load (std::memory_order_seq_cst) != 0)
            return;

        const auto* current = newest.load (std::memory_order_relaxed);

        for (auto it = kept.begin(); it != kept.end();)
        {
            if (it->get() != current && (*it)->holds.load (std::memory_order_acquire) == 0)
                it = kept.erase (it);
            else
                ++it;
        }
    }

    /** Writer: returns once every replaced object is deleted. Only while the readers let
        go of what they hold by themselves: Readings end, and a holding reader takes
        again or releases. */
    void waitUntilReplacedAreDeleted()
    {
        for (;;)
        {
            releaseUnreachable();

            if (getNumKept() == (newest.load (std::memory_order_relaxed) != nullptr ? 1 : 0))
                return;

            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    }

    /** Writer: whether an object a reader may read now or at its next look answers true
        to isNamed (the newest, those held, every kept one while a reader looks): an
        object nothing named is out of every reader's reach until the next publish. */
    template <typename Predicate>
    bool mayBeRead (Predicate isNamed)
    {
        releaseUnreachable();

        for (auto& entry : kept)
            if (isNamed (static_cast<const Object&> (*entry->object)))
                return true;

        return false;
    }

    /** Writer: how many objects are kept (the newest, and those readers may hold). */
    int getNumKept() const noexcept { return (int) kept.size(); }

    //==============================================================================
    /** Any reader: the newest object, held for as long as the Reading lives. */
    class Reading
    {
    public:
        explicit Reading (const PublishedSnapshot& s) noexcept : entry (s.hold()) {}
        ~Reading() { letGo (entry); }

        Reading (const Reading&) = delete;
        Reading& operator= (const Reading&) = delete;

        Object* get() const noexcept { return objectOf (entry); }
        Object* operator->() const noexcept { return get(); }
        Object& operator*() const noexcept { return *get(); }
        explicit operator bool() const noexcept { return entry != nullptr; }

    private:
        Kept* entry;
    };

    /** Any reader: the newest object, held for as long as the Reading lives. */
    Reading read() const noexcept { return Reading (*this); }

    //==============================================================================
    /** The holding reader (one thread at a time): the newest object, held until its
        release or next take (null while nothing is published). Taking the object it
        holds already costs one load. */
    Object* take() noexcept
    {
        if (auto* current = newest.load (std::memory_order_acquire); current == taken && current != nullptr)
            return current->object.get();

        auto* next = hold();
        letGo (std::exchange (taken, next));
        return objectOf (next);
    }

    /** The holding reader: done with what it took until its next take, so the writer may
        delete all but the newest (a reader that stops taking keeps nothing else alive). */
    void release() noexcept { letGo (std::exchange (taken, nullptr)); }

private:
    struct Kept
    {
        explicit Kept (std::unique_ptr<Object> o) noexcept : object (std::move (o)) {}

        std::unique_ptr<Object> object;
        std::atomic<int> holds { 0 };
    };

    Kept* hold() const noexcept
    {
        looking.fetch_add (1, std::memory_order_seq_cst);
        auto* entry = newest.load (std::memory_order_seq_cst);

        if (entry != nullptr)
            entry->holds.fetch_add (1, std::memory_order_relaxed);

        looking.fetch_sub (1, std::memory_order_seq_cst);
        return entry;
    }

    static void letGo (Kept* entry) noexcept
    {
        if (entry != nullptr)
            entry->holds.fetch_sub (1, std::memory_order_release);
    }

    static Object* objectOf (const Kept* entry) noexcept { return entry != nullptr ? entry->object.get() : nullptr; }

    std::atomic<Kept*> newest { nullptr };
    mutable std::atomic<int> looking { 0 };
    Kept* taken = nullptr; // the holding reader's
    std::vector<std::unique_ptr<Kept>> kept;
};

/** For a writer about to delete or reuse something that published objects name: returns
    once isReachable (asked under the writers' lock, with mayBeRead) answers false. The
    lock is held only while it asks, never while it waits, and the readers take no lock:
    as they let go of what they hold after each block (or take the newest), this lasts
    at most one block, and nothing at all while no block runs. Never called by a reader
    while it holds an object. */
template <typename Lock, typename Reachable>
void waitUntilOutOfReadersReach (Lock& writersLock, Reachable isReachable)
{
    for (;;)
    {
        {
            const juce::GenericScopedLock<Lock> sl (writersLock);

            if (! isReachable())
                return;
        }

        std::this_thread::sleep_for (std::chrono::microseconds (50));
    }
}
