/*
 * Checks that threads racing to create the factory registry all get one and the same empty
 * instance.
 */
#include "plugin/MultiFXChainElement.h"

#include <gtest/gtest.h>

#include <thread>

namespace multi_fx_chain_elemtent_manager_test
{

TEST (MultiFXChainElemtentManager, ThreadsAskingFirstAllGetTheOneEmptyRegistry)
{
    // Whether or not another test made it already: every caller sees the same one.
    constexpr int callers = 8;
    // Sized before the threads start, so each writes its own slot without a lock.
    std::vector<MultiFXChainElemtentManager*> seen (callers, nullptr);
    std::vector<std::thread> threads;
    std::atomic<bool> go { false };

    for (int i = 0; i < callers; ++i)
        threads.emplace_back ([&, i] { while (! go.load()) {} seen[(size_t) i] = MultiFXChainElemtentManager::getInstance(); });

    // Frees the spinning threads together, so that their first calls overlap.
    go = true;

    for (auto& t : threads)
        t.join();

    ASSERT_NE (seen[0], nullptr);

    for (auto* m : seen)
        EXPECT_EQ (m, seen[0]);

    EXPECT_EQ (MultiFXChainElemtentManager::getInstanceWithoutCreating(), seen[0]);
    EXPECT_TRUE (seen[0]->getAllFactories().isEmpty());
}

} // namespace multi_fx_chain_elemtent_manager_test
