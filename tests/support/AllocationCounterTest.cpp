#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

namespace allocation_counter_test
{

namespace
{
// Where the allocations go, so that the compiler cannot drop them.
void* volatile kept = nullptr;
}

// Direct calls of the C allocator are counted like operator new (where the build counts
// them at all: the sanitizers keep malloc to themselves), and only on the counting thread.
TEST (AllocationCounter, CountsOperatorNewAndTheCAllocatorOnItsOwnThread)
{
    const int perMallocCall = testsupport::AllocationCounter::countsMalloc() ? 1 : 0;
    testsupport::AllocationCounter counter;

    kept = new int (1);
    delete static_cast<int*> (kept);
    EXPECT_EQ (counter.count(), 1);

    kept = std::malloc (64);
    kept = std::realloc (kept, 4096);
    std::free (kept);
    kept = std::calloc (8, 8);
    std::free (kept);
    kept = std::aligned_alloc (64, 256);
    std::free (kept);
    EXPECT_EQ (counter.count(), 1 + 4 * perMallocCall);
}

TEST (AllocationCounter, AnotherThreadsAllocationsAreNotCounted)
{
    std::atomic<bool> go { false };
    std::thread other ([&go]
    {
        while (! go.load())
            std::this_thread::yield();

        kept = std::malloc (16);
        std::free (kept);
        delete new int (2);
    });

    testsupport::AllocationCounter counter; // after the thread's own set-up
    go = true;
    other.join();
    EXPECT_EQ (counter.count(), 0);
}

// A counter given a size and a condition counts only allocations that large made while
// the condition holds.
TEST (AllocationCounter, AFilteredCounterCountsLargeAllocationsWhileItsConditionHolds)
{
    bool holds = false;
    testsupport::AllocationCounter counter (4096, [&holds] { return holds; });
    const auto allocate = [] (std::size_t bytes)
    {
        kept = new char[bytes];
        delete[] static_cast<char*> (kept);
    };

    allocate (8192); // the condition does not hold yet
    holds = true;
    allocate (64); // too small
    allocate (8192);
    allocate (4096);
    holds = false;
    allocate (8192);
    EXPECT_EQ (counter.count(), 2);
}

} // namespace allocation_counter_test
