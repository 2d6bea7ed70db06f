#pragma once

#include <sys/resource.h>
#include <ctime>

namespace testsupport
{
/** How many times slower code runs under the sanitizer this binary was built with: waits
    for what should come, and bounds on a thread's own CPU time, grow as much. */
constexpr int sanitizerSlowdown =
#if defined (__SANITIZE_THREAD__)
    6;
#elif defined (__SANITIZE_ADDRESS__)
    3;
#else
    1;
#endif

/** What the calling thread spent between the making of this and a call: its own CPU
    time and the times it waited. A wait is a voluntary context switch: the thread slept
    on a lock, a condition, a semaphore, a sleep or a read until another thread or the
    system woke it. Neither grows with the machine's load, as wall time does: a thread
    that other work keeps off its core is switched out involuntarily, and its CPU time
    runs only while it runs. So a test that a thread never waits counts the waits, and
    one that it does no long work (a spin, a build of its own) bounds the CPU time. */
class ThreadCost
{
public:
    /** Whether waits() counts only the program's waits. ThreadSanitizer's runtime takes
        locks of its own inside the calls it intercepts, and now and then a thread sleeps
        on one of them while the machine is busy: under it a count of waits says nothing
        of the program, and the tests that count them check it in the other builds. */
    static constexpr bool countsWaits =
#if defined (__SANITIZE_THREAD__)
        false;
#else
        true;
#endif

    ThreadCost() noexcept : cpuStart (cpuNs()), waitsStart (voluntarySwitches()) {}

    double cpuMs() const noexcept { return 1.0e-6 * (double) (cpuNs() - cpuStart); }
    long waits() const noexcept { return voluntarySwitches() - waitsStart; }

private:
    static long long cpuNs() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (long long) t.tv_sec * 1000000000LL + t.tv_nsec;
    }

    static long voluntarySwitches() noexcept
    {
        rusage u {};
        getrusage (RUSAGE_THREAD, &u);
        return u.ru_nvcsw;
    }

    long long cpuStart;
    long waitsStart;
};
} // namespace testsupport
