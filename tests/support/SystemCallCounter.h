#pragma once

#include <functional>

namespace testsupport
{
/** Counts the system calls a function makes: it runs on a thread of its own under a
    seccomp filter that hands every system call of that thread to this process's
    supervising thread, which counts those made while the function runs and lets each
    go on. Calls the kernel answers in the vDSO (a steady clock's time, say) make no
    system call and are not counted. Returns -1, having run the function uncounted, where
    the kernel offers no such filter or a sanitizer runs (the caller skips). */
int countSystemCalls (const std::function<void()>& function);
} // namespace testsupport
