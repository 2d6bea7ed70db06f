#pragma once

#include <cstddef>
#include <functional>

namespace testsupport
{
/** Counts the allocations made by the current thread while it lives: operator new, and
    (with the C library's allocator, not under a sanitizer) malloc, calloc, realloc and
    aligned_alloc called directly. The test binary replaces these functions for this. */
class AllocationCounter
{
public:
    AllocationCounter();

    /** Counts only the allocations of at least smallestBytes made while onlyWhile()
        answers true (asked at each such allocation; it must not allocate itself). */
    AllocationCounter (std::size_t smallestBytes, std::function<bool()> onlyWhile);
    ~AllocationCounter();

    int count() const;

    /** Whether direct calls of malloc and its relatives are counted in this build. */
    static bool countsMalloc();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    std::function<bool()> filter;
};
} // namespace testsupport
