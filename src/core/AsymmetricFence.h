#pragma once

#include <atomic>

/** A full memory fence split between a thread that passes it often and must stay cheap
    (an audio thread entering a block) and one that passes it rarely and may pay for
    both (a thread exchanging what the blocks work in).

    Each side stores a flag of its own, passes its half of the fence, then loads the
    other's flag: as with a full fence on both sides, at least one of the two sees the
    other's store. Where the system can put a fence into every running thread of the
    process at once (Linux's membarrier), the light half is only a barrier to the
    compiler and the heavy half is that call; elsewhere both halves are full fences. */
class AsymmetricFence
{
public:
    /** The frequent side: no instruction of its own where the heavy side reaches the
        other threads. Never calls the system. */
    static void light() noexcept
    {
        if (heavyReachesEveryThread)
            std::atomic_signal_fence (std::memory_order_seq_cst);
        else
            std::atomic_thread_fence (std::memory_order_seq_cst);
    }

    /** The rare side: a call to the system where it reaches every thread. */
    static void heavy() noexcept;

    /** Whether the heavy side reaches every running thread of the process. */
    static bool reachesEveryThread() noexcept { return heavyReachesEveryThread; }

private:
    // Set once as the library loads, before any thread could pass the light half; read
    // as false before that, which only makes the light half a full fence.
    static const bool heavyReachesEveryThread;
};
