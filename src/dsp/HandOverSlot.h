#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

/** An object built on one thread and handed to others by a pointer swap.

    pin() answers the current object and holds it for as long as the pin lives (any
    thread, lock-free: a count of readers and an atomic pointer, no allocation, no
    wait). set() replaces it (configuration thread); the object it replaces is kept
    until no reader holds a pin and no one else shares it, then deleted on the
    configuration thread, never on a reader. A reader that pins after the swap sees the
    new object, so once the count of readers is seen at zero after a swap, no reader
    can reach the replaced one. */
template <typename Object>
class HandOverSlot
{
public:
    ~HandOverSlot() { set (nullptr, true); }

    class Pin
    {
    public:
        explicit Pin (const HandOverSlot& s) noexcept : slot (&s)
        {
            slot->readers.fetch_add (1);
            object = slot->current.load();
        }

        ~Pin() { slot->readers.fetch_sub (1); }

        Pin (const Pin&) = delete;
        Pin& operator= (const Pin&) = delete;

        Object* get() const noexcept { return object; }
        Object* operator->() const noexcept { return object; }
        explicit operator bool() const noexcept { return object != nullptr; }

    private:
        const HandOverSlot* slot;
        Object* object = nullptr;
    };

    Pin pin() const noexcept { return Pin (*this); }

    /** The current object as its owner holds it: configuration thread only. */
    const std::shared_ptr<Object>& owned() const noexcept { return owner; }

    /** Configuration thread only (the callers serialise). With waitForReaders, returns
        only once every retired object is deleted. */
    void set (std::shared_ptr<Object> next, bool waitForReaders = false)
    {
        current.store (next.get());
        std::swap (owner, next);

        if (next != nullptr)
            retired.push_back (std::move (next));

        releaseRetired (waitForReaders);
    }

    /** Deletes the retired objects that no reader can reach and no one else shares. */
    void releaseRetired (bool waitForReaders)
    {
        for (;;)
        {
            if (readers.load() == 0)
                retired.erase (std::remove_if (retired.begin(), retired.end(), [] (auto& r) { return r.use_count() == 1; }),
                               retired.end());

            if (! waitForReaders || retired.empty())
                return;

            juce::Thread::sleep (1);
        }
    }

    bool hasRetired() const noexcept { return ! retired.empty(); }

private:
    std::atomic<Object*> current { nullptr };
    mutable std::atomic<int> readers { 0 };
    std::shared_ptr<Object> owner;
    std::vector<std::shared_ptr<Object>> retired;
};
