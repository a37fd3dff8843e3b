/*
 * Replaces the global allocation operators with ones built on malloc that raise a per-thread tally
 * while that thread's flag is set. A scope sets the flag and reports how far the tally has moved
 * since it opened.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

void* allocate (std::size_t size)
{
    if (counting)
        ++allocations;

    // malloc may return null for zero bytes, which would look like failure here, so one byte is
    // asked for.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++allocations;

    const auto a = static_cast<std::size_t> (alignment);
    // The size is rounded up to a multiple of the alignment: 20 bytes at 16 become 32.
    if (auto* p = std::aligned_alloc (a, ((size + a - 1) / a) * a))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// free takes memory from malloc and aligned_alloc alike, so every form of delete can share it.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

ScopedAllocationCounter::ScopedAllocationCounter() : wasCounting (counting), start (allocations) { counting = true; }

// Restoring the earlier flag, not clearing it, lets an enclosing scope keep counting.
ScopedAllocationCounter::~ScopedAllocationCounter() { counting = wasCounting; }

// The tally is never reset, so an outer scope's count includes an inner one's.
std::size_t ScopedAllocationCounter::count() const { return allocations - start; }
