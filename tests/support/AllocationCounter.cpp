/*
 * Counts the heap allocations a thread makes while an AllocationCounter lives on it. The
 * allocation functions defined here take the place of the standard ones and report to
 * noteAllocation before passing the request on. The counter and these functions share two
 * thread-local variables, so other threads' allocations are not included.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;

// Set TAVRIX_ABORT_ON_COUNTED_ALLOCATION to stop at the culprit in a debugger.
void noteAllocation() noexcept
{
    if (! counting)
        return;

    ++allocations;

    static const bool abortHere = std::getenv ("TAVRIX_ABORT_ON_COUNTED_ALLOCATION") != nullptr;
    if (abortHere)
        std::abort();
}
} // namespace

// The total is never reset, so counters can nest: if an outer one starts at 0 and an inner one at
// 3, two more allocations make the inner count 2 and the outer 5.
AllocationCounter::AllocationCounter() noexcept
    : startCount (allocations), wasCounting (counting)
{
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    // Restores the earlier state rather than false, so an enclosing counter goes on counting.
    counting = wasCounting;
}

long AllocationCounter::count() const noexcept
{
    return allocations - startCount;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

namespace
{
void* allocate (std::size_t size)
{
    noteAllocation();

    // malloc may return null for size 0, but operator new must not, so one byte is requested
    // instead.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

#else

// glibc keeps its allocator under these names, so ours can sit in front of it.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    noteAllocation();
    return __libc_realloc (p, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12; // ENOMEM
}

void free (void* p)
{
    __libc_free (p);
}
}

#endif
