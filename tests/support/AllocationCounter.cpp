#include "support/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>

// Allocations and frees are counted where they reach the C allocator: the test binary
// replaces malloc, calloc, realloc, aligned_alloc and free (forwarding to the C library's
// own), so that code which calls malloc or free directly (FFT plans, C libraries,
// std::aligned_alloc) is counted as well as operator new and delete, which are replaced
// too and go through them. The sanitizers own malloc and free themselves: under them
// only operator new and delete are counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define ORBALINDE_COUNT_MALLOC 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define ORBALINDE_COUNT_MALLOC 0
 #endif
#endif

#if ! defined(ORBALINDE_COUNT_MALLOC) && defined(__GLIBC__)
 #define ORBALINDE_COUNT_MALLOC 1
#endif

#ifndef ORBALINDE_COUNT_MALLOC
 #define ORBALINDE_COUNT_MALLOC 0
#endif

namespace
{
// Constant-initialised, so reading them needs no initialisation of its own (malloc may be
// called before anything else runs on a thread).
thread_local bool countAllocations = false;
thread_local int allocationCount = 0;
thread_local int freeCount = 0;
thread_local std::size_t smallestCounted = 0;
thread_local const std::function<bool()>* countedWhile = nullptr;

inline void countOne (std::size_t bytes) noexcept
{
    if (countAllocations && bytes >= smallestCounted && (countedWhile == nullptr || (*countedWhile)()))
        ++allocationCount;
}

inline void countFree (const void* p) noexcept
{
    if (p != nullptr && countAllocations && (countedWhile == nullptr || (*countedWhile)()))
        ++freeCount;
}
} // namespace

#if ORBALINDE_COUNT_MALLOC
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size) noexcept
{
    countOne (size);
    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size) noexcept
{
    countOne (n * size);
    return __libc_calloc (n, size);
}

void* realloc (void* p, std::size_t size) noexcept
{
    countOne (size);
    countFree (p);
    return __libc_realloc (p, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    countOne (size);
    return __libc_memalign (alignment, size);
}

void free (void* p) noexcept
{
    countFree (p);
    __libc_free (p);
}
}
#endif

// The replacements pair malloc with free, so they work with the sanitizers too.
namespace
{
void* allocate (std::size_t size, std::size_t alignment)
{
    if (! ORBALINDE_COUNT_MALLOC) // otherwise malloc counts it
        countOne (size);

    size = size == 0 ? 1 : size;
    void* p = alignment <= alignof (std::max_align_t)
                  ? std::malloc (size)
                  : std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);

    if (p == nullptr)
        throw std::bad_alloc();

    return p;
}

void release (void* p) noexcept
{
    if (! ORBALINDE_COUNT_MALLOC) // otherwise free counts it
        countFree (p);

    std::free (p);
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
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

namespace testsupport
{
AllocationCounter::AllocationCounter()
{
    smallestCounted = 0;
    countedWhile = nullptr;
    allocationCount = 0;
    freeCount = 0;
    countAllocations = true;
}

AllocationCounter::AllocationCounter (std::size_t smallestBytes, std::function<bool()> onlyWhile)
    : filter (std::move (onlyWhile))
{
    smallestCounted = smallestBytes;
    countedWhile = &filter;
    allocationCount = 0;
    freeCount = 0;
    countAllocations = true;
}

AllocationCounter::~AllocationCounter()
{
    countAllocations = false;
    smallestCounted = 0;
    countedWhile = nullptr;
}

int AllocationCounter::count() const
{
    return allocationCount;
}

int AllocationCounter::frees() const
{
    return freeCount;
}

bool AllocationCounter::countsMalloc()
{
    return ORBALINDE_COUNT_MALLOC != 0;
}
} // namespace testsupport
