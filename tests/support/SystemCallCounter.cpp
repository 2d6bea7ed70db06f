#include "support/SystemCallCounter.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#if defined(__linux__)
 #include <linux/filter.h>
 #include <linux/seccomp.h>
 #include <poll.h>
 #include <sys/ioctl.h>
 #include <sys/prctl.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace testsupport
{
int countSystemCalls (const std::function<void()>& function)
{
    // Under a sanitizer nothing is counted: its runtime makes calls of its own, and one
    // made as the thread stores the listener (its shadow memory mapped) would wait for a
    // supervisor that is still waiting for that store.
#if defined(__linux__) && defined(SECCOMP_FILTER_FLAG_NEW_LISTENER) && defined(SECCOMP_USER_NOTIF_FLAG_CONTINUE) \
    && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    constexpr int noListener = -1, started = -2;
    std::atomic<int> listener { noListener - 1 };
    std::atomic<bool> running { false };

    // The counted thread waits for the supervisor by spinning: a wait would be a call.
    std::thread counted ([&]
    {
        prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        sock_filter everyCall[] = { BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF) };
        sock_fprog program { 1, everyCall };
        const auto fd = (int) syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
        listener.store (fd < 0 ? noListener : fd);

        if (fd < 0)
            return;

        while (listener.load() != started)
        {
        }

        running.store (true);
        function();
        running.store (false);
    });

    int fd;

    while ((fd = listener.load()) == noListener - 1)
    {
    }

    if (fd == noListener)
    {
        counted.join();
        return -1;
    }

    listener.store (started);
    int count = 0;

    // Each call waits in the kernel until it is answered, so a call the function made is
    // received while `running` still reads true, and one after it while it reads false.
    for (;;)
    {
        pollfd p { fd, POLLIN, 0 };

        if (poll (&p, 1, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            break;
        }

        if ((p.revents & POLLIN) == 0)
            break; // the thread has ended

        seccomp_notif request;
        std::memset (&request, 0, sizeof (request));

        if (ioctl (fd, SECCOMP_IOCTL_NOTIF_RECV, &request) < 0)
            continue; // the thread's call was interrupted

        if (running.load())
            ++count;

        seccomp_notif_resp answer;
        std::memset (&answer, 0, sizeof (answer));
        answer.id = request.id;
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ioctl (fd, SECCOMP_IOCTL_NOTIF_SEND, &answer);
    }

    counted.join();
    close (fd);
    return count;
#else
    function();
    return -1;
#endif
}
} // namespace testsupport
