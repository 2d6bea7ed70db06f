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

// Direct calls of the C allocator are counted like operator new and delete (where the
// build counts them at all: the sanitizers keep malloc and free to themselves), and only
// on the counting thread. A realloc allocates and frees; freeing nothing frees nothing.
TEST (AllocationCounter, CountsOperatorNewDeleteAndTheCAllocatorOnItsOwnThread)
{
    const int perMallocCall = testsupport::AllocationCounter::countsMalloc() ? 1 : 0;
    void* const madeBefore = std::malloc (32);
    testsupport::AllocationCounter counter;

    kept = new int (1);
    delete static_cast<int*> (kept);
    EXPECT_EQ (counter.count(), 1);
    EXPECT_EQ (counter.frees(), 1);

    delete static_cast<int*> (nullptr);
    std::free (nullptr);
    EXPECT_EQ (counter.frees(), 1) << "freeing a null pointer was counted";

    kept = std::malloc (64);
    kept = std::realloc (kept, 4096);
    std::free (kept);
    kept = std::calloc (8, 8);
    std::free (kept);
    kept = std::aligned_alloc (64, 256);
    std::free (kept);
    EXPECT_EQ (counter.count(), 1 + 4 * perMallocCall);
    EXPECT_EQ (counter.frees(), 1 + 4 * perMallocCall);

    // A block made before the counter started is freed on its thread all the same.
    std::free (madeBefore);
    EXPECT_EQ (counter.frees(), 1 + 5 * perMallocCall);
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
    EXPECT_EQ (counter.frees(), 0);
}

// A counter given a size and a condition counts only allocations that large made while
// the condition holds, and the frees made while it holds.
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
    EXPECT_EQ (counter.frees(), 3);
}

} // namespace allocation_counter_test
