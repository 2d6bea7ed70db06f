#include "support/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// The replacements pair malloc with free, so they work with the sanitizers too.
namespace
{
thread_local bool countAllocations = false;
thread_local int allocationCount = 0;

void* allocate (std::size_t size, std::size_t alignment)
{
    if (countAllocations)
        ++allocationCount;

    size = size == 0 ? 1 : size;
    void* p = alignment <= alignof (std::max_align_t)
                  ? std::malloc (size)
                  : std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);

    if (p == nullptr)
        throw std::bad_alloc();

    return p;
}
} // namespace

void* operator new (std::size_t size) { return allocate (size, 0); }
void* operator new[] (std::size_t size) { return allocate (size, 0); }
void* operator new (std::size_t size, std::align_val_t a) { return allocate (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocate (size, (std::size_t) a); }

// The non-throwing forms too (std::stable_sort's buffer uses one): left to the
// library, they would allocate with its own new and be freed here.
namespace
{
void* allocateOrNull (std::size_t size, std::size_t alignment) noexcept
{
    try
    {
        return allocate (size, alignment);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
} // namespace

void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size, 0); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size, 0); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateOrNull (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateOrNull (size, (std::size_t) a); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace testsupport
{
AllocationCounter::AllocationCounter()
{
    allocationCount = 0;
    countAllocations = true;
}

AllocationCounter::~AllocationCounter()
{
    countAllocations = false;
}

int AllocationCounter::count() const
{
    return allocationCount;
}
} // namespace testsupport
