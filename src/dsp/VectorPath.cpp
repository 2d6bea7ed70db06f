#include "dsp/VectorPath.h"

#include <atomic>

namespace
{
bool detectAvx2Fma() noexcept
{
#if ORBALINDE_AVX2_KERNELS
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}

std::atomic<bool> sse2Forced { false };

// What detectAvx2Fma found (1 or 0), or -1 before it has run. An atomic initialised by
// the compiler, not a function-local static: the first call may come on an audio thread,
// where a static's guard may wait for another thread initialising it.
std::atomic<int> avx2FmaFound { -1 };
} // namespace

namespace vectorpath
{
bool machineHasAvx2Fma() noexcept
{
    auto found = avx2FmaFound.load (std::memory_order_relaxed);

    if (found < 0)
    {
        found = detectAvx2Fma() ? 1 : 0;
        avx2FmaFound.store (found, std::memory_order_relaxed);
    }

    return found == 1;
}

Path getPath() noexcept
{
    return machineHasAvx2Fma() && ! sse2Forced.load (std::memory_order_relaxed) ? Path::avx2Fma : Path::sse2;
}

void forceSse2 (bool shouldForce) noexcept
{
    sse2Forced.store (shouldForce, std::memory_order_relaxed);
}
} // namespace vectorpath
