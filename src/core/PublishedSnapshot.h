#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

/** An immutable object one writer builds and publishes by one atomic pointer swap, and
    one reader (the audio thread) takes per block without a lock, wait, retry or
    allocation. The writer (serialised by its callers) deletes what the reader can no
    longer reach: all but the newest and the one it holds. The reader marks itself busy
    before it looks and names what it took after, and a writer finding it busy deletes
    nothing, so nothing goes between the reader's look and its claim. */
template <typename Object>
class PublishedSnapshot
{
public:
    PublishedSnapshot() = default;
    PublishedSnapshot (const PublishedSnapshot&) = delete;
    PublishedSnapshot& operator= (const PublishedSnapshot&) = delete;

    //==============================================================================
    /** Writer: makes next the newest object and deletes those nobody can read any more. */
    void publish (std::unique_ptr<Object> next)
    {
        auto* raw = next.get();
        owned.push_back (std::move (next));
        newest.store (raw, std::memory_order_seq_cst);
        releaseUnreachable();
    }

    /** Writer: the newest object (null before the first publish). */
    const Object* getNewest() const noexcept { return newest.load (std::memory_order_acquire); }

    /** Writer: deletes the objects neither the reader holds nor are the newest. */
    void releaseUnreachable()
    {
        const auto* held = readerHolds.load (std::memory_order_seq_cst);

        if (held == busy())
            return;

        const auto* current = newest.load (std::memory_order_relaxed);

        for (auto it = owned.begin(); it != owned.end();)
        {
            if (it->get() != current && it->get() != held)
                it = owned.erase (it);
            else
                ++it;
        }
    }

    /** Writer: whether an object the reader may read now or at its next take answers
        true to isNamed (the newest, the one it holds, every kept one while it takes): an
        object nothing named is out of every block's reach until the next publish. */
    template <typename Predicate>
    bool mayBeRead (Predicate isNamed)
    {
        releaseUnreachable();

        for (auto& object : owned)
            if (isNamed (static_cast<const Object&> (*object)))
                return true;

        return false;
    }

    /** Writer: how many objects are kept (the newest, and one the reader may hold). */
    int getNumKept() const noexcept { return (int) owned.size(); }

    //==============================================================================
    /** Reader: the newest object, held until the reader's release or next take (null
        before the first publish). */
    const Object* take() noexcept
    {
        readerHolds.store (busy(), std::memory_order_seq_cst);
        auto* taken = newest.load (std::memory_order_seq_cst);
        readerHolds.store (taken, std::memory_order_seq_cst);
        return taken;
    }

    /** Reader: done with what it took until its next take, so the writer may delete all
        but the newest (a reader that stops taking keeps nothing else alive). */
    void release() noexcept { readerHolds.store (nullptr, std::memory_order_seq_cst); }

    /** Reader: the newest object, held for as long as the Reading lives (one at a time). */
    class Reading
    {
    public:
        explicit Reading (PublishedSnapshot& s) noexcept : snapshot (s), object (s.take()) {}
        ~Reading() { snapshot.release(); }

        Reading (const Reading&) = delete;
        Reading& operator= (const Reading&) = delete;

        const Object* get() const noexcept { return object; }
        const Object* operator->() const noexcept { return object; }
        const Object& operator*() const noexcept { return *object; }
        explicit operator bool() const noexcept { return object != nullptr; }

    private:
        PublishedSnapshot& snapshot;
        const Object* object;
    };

private:
    static const Object* busy() noexcept { return reinterpret_cast<const Object*> (&busyMarker); }

    static inline const char busyMarker = 0;
    std::atomic<Object*> newest { nullptr };
    std::atomic<const Object*> readerHolds { nullptr };
    std::vector<std::unique_ptr<Object>> owned;
};

/** For a writer about to delete or reuse something that published objects name: returns
    once isReachable (asked under the writers' lock, with mayBeRead) answers false. The
    lock is held only while it asks, never while it waits, and the reader takes no lock:
    as the reader lets go of what it holds after each block (or takes the newest), this
    lasts at most one block, and nothing at all while no block runs. Never called by the
    reader while it holds an object. */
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
