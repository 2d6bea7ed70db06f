#include "plugin/TerminationSignal.h"

#include "../ui/UITestSupport.h"

#include <csignal>

namespace termination_signal_test
{

// An interrupt and a termination request both quit the way the window's close button
// does (the application's quit request, which saves the state), on the message
// thread; the framework's own interrupt handling would stop the loop without saving.
TEST (TerminationSignal, InterruptAndTerminationQuitThroughTheSavingQuit)
{
    struct sigaction previousInterrupt {}, previousTermination {};
    ASSERT_EQ (sigaction (SIGINT, nullptr, &previousInterrupt), 0);
    ASSERT_EQ (sigaction (SIGTERM, nullptr, &previousTermination), 0);

    int quits = 0;
    TerminationSignal::setQuitAction ([&] { ++quits; });
    TerminationSignal::quitLikeInterrupt();

    for (int sig : { SIGINT, SIGTERM })
    {
        const int before = quits;
        std::raise (sig);
        EXPECT_EQ (quits, before) << "nothing happens inside the handler";
        EXPECT_TRUE (uitest::runMessagesUntil ([&] { return quits == before + 1; })) << sig;
        EXPECT_FALSE (TerminationSignal::isQuitPending());
    }

    TerminationSignal::requestQuit();
    EXPECT_EQ (quits, 3) << "the editor's quit command takes the same way";

    TerminationSignal::setQuitAction (nullptr);
    sigaction (SIGINT, &previousInterrupt, nullptr);
    sigaction (SIGTERM, &previousTermination, nullptr);
}

} // namespace termination_signal_test
