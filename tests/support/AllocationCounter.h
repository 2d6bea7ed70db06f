#pragma once

namespace testsupport
{
/** Counts the allocations (operator new) made by the current thread while it lives.
    The test binary replaces the global operator new for this. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    int count() const;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;
};
} // namespace testsupport
