#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace audiothreadfifo
{
/** The mark of a queue with a handler, which the builder looks at, and the message that
    runs the handler (AudioThreadFifo.cpp). */
class Watch
{
public:
    explicit Watch (std::function<void()> onEntries);
    ~Watch();

    /** Producer: marks the queue for the builder's next pass (two atomic stores). */
    void mark() noexcept;

    /** Has the builder look now (not from an audio thread). */
    void askNow() noexcept;

    Watch (const Watch&) = delete;
    Watch& operator= (const Watch&) = delete;

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace audiothreadfifo

/** Hands what an audio thread has to tell to the message thread: a single-producer,
    single-consumer queue of entries (a juce::AbstractFifo over storage made once, at
    construction), in order. The producer never takes a lock, waits, allocates, makes a
    system call or posts a message: an entry that finds the queue full is dropped and
    counted, never waited for.

    The producer is one thread at a time (the audio thread, or a host's thread rendering
    offline): push() for an entry, pushRun() for many made in place (an analyser's frames).

    The consumer takes the entries in order with pop() or drain(), from one thread at a
    time (the message thread). It learns of them in one of two ways:
    - it looks whenever it runs anyway: a view's timer pulls the analyser's frames when
      it paints, and nothing else is needed;
    - it is told: constructed with a handler, the queue is marked by every push (two
      atomic stores). The process's builder thread (BackgroundBuilder) looks at the marks
      at its next pass, which the poller of host writes brings at least every 100 ms
      while blocks run, and only for a marked queue posts one message to the message
      thread, where the handler runs and drains the queue. So entries are told within
      a pass of the builder, never by the audio thread itself, and an idle process
      wakes nothing. A producer that may post (a test, a thread that runs no blocks) may
      call askForLook() to have the builder look at once.

    For a notice such as "the latency changed" or "blocks come late", push the value on
    the audio thread and act on it in the handler; where only the newest value matters,
    the handler drains all and keeps the last.

    The queue must outlive its producer's pushes; its handler is never called once it is
    destroyed. Entries are copied bit for bit: Entry must be trivially copyable. */
template <typename Entry>
class AudioThreadFifo
{
    static_assert (std::is_trivially_copyable<Entry>::value, "entries are copied bit for bit");

public:
    /** Room for capacity entries; with a handler, the message thread is told of pushes
        (see the class comment). */
    explicit AudioThreadFifo (int capacity, std::function<void()> onEntries = {})
        : fifo (juce::jmax (1, capacity) + 1), // AbstractFifo keeps one slot free
          storage ((size_t) juce::jmax (1, capacity) + 1)
    {
        if (onEntries)
            watch = std::make_unique<audiothreadfifo::Watch> (std::move (onEntries));
    }

    AudioThreadFifo (const AudioThreadFifo&) = delete;
    AudioThreadFifo& operator= (const AudioThreadFifo&) = delete;

    //==============================================================================
    /** Producer: queues the entry; false (dropped and counted) when the queue is full. */
    bool push (const Entry& entry) noexcept
    {
        return pushRun (1, [&entry] (Entry* to, int, int) { *to = entry; }) == 1;
    }

    /** Producer: queues up to n entries that write (destination, index of the first, count)
        makes in place, in at most two runs; those that do not fit are dropped and counted.
        Answers how many were queued. */
    template <typename Write>
    int pushRun (int n, Write&& write) noexcept
    {
        if (n <= 0)
            return 0;

        const auto scope = fifo.write (n);
        auto* data = storage.data();

        if (scope.blockSize1 > 0)
            write (data + scope.startIndex1, 0, scope.blockSize1);

        if (scope.blockSize2 > 0)
            write (data + scope.startIndex2, scope.blockSize1, scope.blockSize2);

        const int queued = scope.blockSize1 + scope.blockSize2;

        if (queued < n)
            dropped.fetch_add (n - queued, std::memory_order_relaxed);

        if (queued > 0 && watch != nullptr)
            watch->mark();

        return queued;
    }

    /** Producer: as pushRun, but where not all n fit, the oldest of them are dropped
        (and counted) and the newest queued: for a stream of which the newest matter (an
        analyser's frames). */
    template <typename Write>
    int pushNewest (int n, Write&& write) noexcept
    {
        const int skipped = juce::jmax (0, n - fifo.getFreeSpace());

        if (skipped > 0)
            dropped.fetch_add (skipped, std::memory_order_relaxed);

        return pushRun (n - skipped, [&write, skipped] (Entry* to, int first, int count) { write (to, skipped + first, count); });
    }

    /** Producer or tests: has the builder look at the marks now (a semaphore post when it
        sleeps), for a producer that may post. */
    void askForLook() noexcept
    {
        if (watch != nullptr)
            watch->askNow();
    }

    //==============================================================================
    /** Consumer: the oldest entry into entry; false when none is queued. */
    bool pop (Entry& entry) noexcept
    {
        return drain ([&entry] (const Entry* from, int) { entry = *from; }, 1) == 1;
    }

    /** Consumer: takes up to max entries (all when max < 0), oldest first, handing them
        to take (first, count) in at most two runs. Answers how many were taken. */
    template <typename Take>
    int drain (Take&& take, int max = -1)
    {
        const int n = max < 0 ? fifo.getNumReady() : juce::jmin (max, fifo.getNumReady());

        if (n <= 0)
            return 0;

        const auto scope = fifo.read (n);
        const auto* data = storage.data();

        if (scope.blockSize1 > 0)
            take (data + scope.startIndex1, scope.blockSize1);

        if (scope.blockSize2 > 0)
            take (data + scope.startIndex2, scope.blockSize2);

        return scope.blockSize1 + scope.blockSize2;
    }

    /** Consumer: drops every queued entry. */
    void discard() noexcept { drain ([] (const Entry*, int) {}); }

    /** Entries queued now (either side). */
    int getNumReady() const noexcept { return fifo.getNumReady(); }

    /** How many entries the queue holds at most. */
    int getCapacity() const noexcept { return fifo.getTotalSize() - 1; }

    /** Entries dropped so far because the queue was full (either side). */
    int getNumDropped() const noexcept { return dropped.load (std::memory_order_relaxed); }

private:
    juce::AbstractFifo fifo;
    std::vector<Entry> storage;
    std::atomic<int> dropped { 0 };
    std::unique_ptr<audiothreadfifo::Watch> watch;
};
