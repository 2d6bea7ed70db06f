#pragma once

#include <juce_core/juce_core.h>

/** Work that a parameter write leaves until the locks a block waits for are released.

    A write (Parameter::setValue) holds its write lock, an element's lock in an effect,
    while it recalculates; a model change holds it for longer. A recalculation whose
    work needs none of those locks (it builds something that it hands over by a swap)
    queues that work with followUp: it runs on the same thread once the outermost write
    or model change under way there has ended and released its locks.

    The follow-up lock keeps such work and the model changes of other threads apart:
    the work runs under it, and a model change takes it after its other locks. Work run
    under it takes none of the locks a model change takes before it (no parameter
    write, no model change), only the locks that come after it. */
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

/** See the namespace comment. */
juce::CriticalSection& getFollowUpLock() noexcept;

/** Marks the blocks the calling thread renders offline, for its lifetime (the frame
    around each block). The signal path, not bound to real time there, builds itself
    what a value stored for it needs (a Butterworth design, linear-phase kernels),
    which a real-time block leaves to the message thread's part of the write. */
class OfflineBlock
{
public:
    explicit OfflineBlock (bool offline) noexcept;
    ~OfflineBlock();

private:
    bool outer;
    JUCE_DECLARE_NON_COPYABLE (OfflineBlock)
};

/** Whether the calling thread renders an offline block now. */
bool isOfflineBlock() noexcept;
} // namespace parameterwrites
