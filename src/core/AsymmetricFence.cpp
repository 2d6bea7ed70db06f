#include "core/AsymmetricFence.h"

#if defined(__linux__)
 #include <linux/membarrier.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace
{
#if defined(__linux__) && defined(__NR_membarrier)
long membarrier (int command) noexcept { return syscall (__NR_membarrier, command, 0); }

/** Asks for the fast fence of this process's threads (registered once, for the whole
    process); false where the kernel or a sandbox refuses it. */
bool registerProcessFence() noexcept
{
    const long commands = membarrier (MEMBARRIER_CMD_QUERY);

    if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
        return false;

    return membarrier (MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}
#else
bool registerProcessFence() noexcept { return false; }
#endif
} // namespace

const bool AsymmetricFence::heavyReachesEveryThread = registerProcessFence();

void AsymmetricFence::heavy() noexcept
{
    std::atomic_thread_fence (std::memory_order_seq_cst);

#if defined(__linux__) && defined(__NR_membarrier)
    // Registered, the call does not fail: the light halves are barriers to the compiler
    // from then on, and only this call orders them.
    if (heavyReachesEveryThread)
        membarrier (MEMBARRIER_CMD_PRIVATE_EXPEDITED);
#endif
}
