#include "plugin/TerminationSignal.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
volatile std::sig_atomic_t interrupts = 0;
extern "C" void countInterrupt (int) { ++interrupts; }
} // namespace

TEST (TerminationSignal, ATerminationRequestArrivesAsAnInterrupt)
{
    // Stands in for the framework's interrupt handler, which quits the message loop.
    struct sigaction counting {}, previousInterrupt {}, previousTermination {};
    sigemptyset (&counting.sa_mask);
    counting.sa_handler = countInterrupt;
    ASSERT_EQ (sigaction (SIGINT, &counting, &previousInterrupt), 0);
    ASSERT_EQ (sigaction (SIGTERM, nullptr, &previousTermination), 0);

    TerminationSignal::quitLikeInterrupt();
    interrupts = 0;
    std::raise (SIGTERM);
    EXPECT_EQ (interrupts, 1);

    sigaction (SIGINT, &previousInterrupt, nullptr);
    sigaction (SIGTERM, &previousTermination, nullptr);
}
