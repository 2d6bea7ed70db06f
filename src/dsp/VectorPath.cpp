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
} // namespace

namespace vectorpath
{
bool machineHasAvx2Fma() noexcept
{
    static const bool present = detectAvx2Fma();
    return present;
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
