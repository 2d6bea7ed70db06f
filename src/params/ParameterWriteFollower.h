#pragma once

#include <juce_core/juce_core.h>

#include <utility>

/** Work a parameter write leaves until its locks are released. A write holds its write
    lock (an element's lock in an effect), a model change holds it longer; work that
    needs none of those locks (it builds something handed over by a swap) is queued with
    followUp and runs on the same thread when the outermost write or change ends.

    The follow-up lock keeps that work apart from other threads' model changes, which
    take it after their other locks: work run under it must take none of those (no
    parameter write, no model change). */
namespace parameterwrites
{
/** A write or a model change begins on this thread; nests. */
void begin() noexcept;

/** It ends (its locks released): the outermost one runs the queued work. */
void end();

using Work = void (*) (void* owner, void* item, int flags);

/** Queues work (owner, item, flags) for the end of the outermost write or model change
    under way on this thread, or runs it now when none is. Queued again before it runs,
    the same work runs once, with the flags or-ed. */
void followUp (Work work, void* owner, void* item, int flags);

/** Drops the work queued on this thread for owner (which is going away). */
void forget (const void* owner) noexcept;

/** See the namespace comment. */
juce::CriticalSection& getFollowUpLock() noexcept;

/** Marks the blocks the calling thread renders offline, for its lifetime (the frame
    around each block). The signal path, not bound to real time there, builds itself
    what a value stored for it needs (a Butterworth design, linear-phase kernels),
    which a real-time block leaves to the message thread's part of the write. */
class OfflineBlock
{
public:
    explicit OfflineBlock (bool offline) noexcept : outer (std::exchange (renders, offline)) {}
    ~OfflineBlock() { renders = outer; }

private:
    friend bool isOfflineBlock() noexcept;

    // Read by every block: defined here, so that reading it calls nothing.
    static inline thread_local bool renders = false;
    bool outer;
    JUCE_DECLARE_NON_COPYABLE (OfflineBlock)
};

/** Whether the calling thread renders an offline block now. */
inline bool isOfflineBlock() noexcept { return OfflineBlock::renders; }

/** Whether the calling thread is inside the completion of a host write of the parameter
    (Parameter::completeStoredWrite): its value has reached the signal path already. */
bool completesStoredWrite (const void* parameter) noexcept;

/** Marks, for its lifetime, the message thread's completion of the host writes pending
    (every entry a pass finds, however many writes each took): work a completed write
    owes its owner once for all of them (a scene's plan) is queued with followUp and
    runs once, when the pass ends. Nests. */
class CompletionPass
{
public:
    CompletionPass() noexcept;
    ~CompletionPass();

    JUCE_DECLARE_NON_COPYABLE (CompletionPass)
};

/** Whether the calling thread is inside a CompletionPass. */
bool completesHostWrites() noexcept;
} // namespace parameterwrites
