#pragma once

#include <cstddef>
#include <functional>

namespace testsupport
{
/** Counts the allocations and the frees made by the current thread while it lives:
    operator new and operator delete, and (with the C library's allocator, not under a
    sanitizer) malloc, calloc, realloc, aligned_alloc and free called directly. A realloc
    of a block is an allocation and a free; freeing a null pointer is nothing. The test
    binary replaces these functions for this. */
class AllocationCounter
{
public:
    AllocationCounter();

    /** Counts only the allocations of at least smallestBytes made while onlyWhile()
        answers true (asked at each such allocation; it must not allocate itself), and
        the frees of any size made while it answers true. */
    AllocationCounter (std::size_t smallestBytes, std::function<bool()> onlyWhile);
    ~AllocationCounter();

    /** The allocations counted. */
    int count() const;

    /** The frees counted. */
    int frees() const;

    /** Whether direct calls of malloc, free and their relatives are counted in this
        build. */
    static bool countsMalloc();

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    std::function<bool()> filter;
};
} // namespace testsupport
