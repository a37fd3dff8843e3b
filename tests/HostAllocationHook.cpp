/*
 * Counts the heap calls a thread makes while a Counting object is alive on it, and remembers where
 * the first of them came from. With HALVORIN_ALLOCATION_HOOK set, the C allocation functions and
 * the operators new and delete are replaced by versions that note the call and pass it on to
 * glibc; without it nothing is noted and the counts stay at zero. The flag belongs to one thread,
 * but the counts and records are shared by all. A measurement calls reset, runs the code inside a
 * Counting scope, then reads the results.
 */
#include "HostAllocationHook.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <dlfcn.h>
#include <new>

namespace
{
thread_local bool counting = false;
std::atomic<std::size_t> allocationCount { 0 };
std::atomic<std::size_t> releaseCount { 0 };

// The first calls seen, kept without allocating: who called, and whether it freed.
constexpr std::size_t maxRecorded = 32;
std::array<std::atomic<void*>, maxRecorded> recordedCallers {};
std::array<std::atomic<bool>, maxRecorded> recordedRelease {};
// Goes on rising past maxRecorded: after 40 noted calls it holds 40, while only the first 32 have
// an entry.
std::atomic<std::size_t> recordedCount { 0 };

// Runs inside malloc and free with counting still on, so it must not allocate: that would lead
// straight back here. It has no caller when the hook is off, hence the attribute.
[[maybe_unused]] void record (void* caller, bool release)
{
    auto& count = release ? releaseCount : allocationCount;
    count.fetch_add (1, std::memory_order_relaxed);

    // fetch_add hands each call its own slot, even across threads. The slot is claimed before it
    // is filled, so the records should be read once the counted threads have finished.
    const auto slot = recordedCount.fetch_add (1, std::memory_order_relaxed);
    if (slot < maxRecorded)
    {
        recordedCallers[slot].store (caller, std::memory_order_relaxed);
        recordedRelease[slot].store (release, std::memory_order_relaxed);
    }
}
} // namespace

#if HALVORIN_ALLOCATION_HOOK

// glibc's own entry points, which its public names forward to.
extern "C"
{
    // The replacements forward to these because calling the public names would lead back into the
    // replacements themselves.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void* __libc_valloc (std::size_t);
    void* __libc_pvalloc (std::size_t);
    void __libc_free (void*);
}

// A macro, because __builtin_return_address (0) must be evaluated in the replaced function itself
// to give that function's caller. The do-while makes it one statement, so it can follow an if
// without braces.
#define HALVORIN_NOTE(release)                                                                                         \
    do                                                                                                                 \
    {                                                                                                                  \
        if (counting)                                                                                                  \
            record (__builtin_return_address (0), release);                                                            \
    } while (false)

extern "C"
{
    void* malloc (std::size_t size) noexcept
    {
        HALVORIN_NOTE (false);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        HALVORIN_NOTE (false);
        return __libc_calloc (count, size);
    }

    // Counts as one allocation whatever it does, including when glibc moves the block and releases
    // the old one.
    void* realloc (void* p, std::size_t size) noexcept
    {
        HALVORIN_NOTE (false);
        return __libc_realloc (p, size);
    }

    void free (void* p) noexcept
    {
        // Freeing null does nothing, so it is not counted as a release.
        if (p != nullptr)
            HALVORIN_NOTE (true);
        __libc_free (p);
    }

    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        HALVORIN_NOTE (false);
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        HALVORIN_NOTE (false);
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        HALVORIN_NOTE (false);
        // A power of two shares no bit with the number below it: 32 & 31 is 0, but 24 & 23 is 16,
        // so 24 is refused. Errors are returned as codes and leave *result untouched. The call was
        // noted above, so a refused request counts too.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        auto* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void* valloc (std::size_t size) noexcept
    {
        HALVORIN_NOTE (false);
        return __libc_valloc (size);
    }

    void* pvalloc (std::size_t size) noexcept
    {
        HALVORIN_NOTE (false);
        return __libc_pvalloc (size);
    }
} // extern "C"

namespace
{
// Inlined into each operator so that the recorded caller is the operator's caller.
[[gnu::always_inline]] inline void* allocateOrNull (std::size_t size) { return __libc_malloc (size == 0 ? 1 : size); }

// A size of 0 becomes 1, because operator new must return a non-null pointer even then and null
// here means failure. Going straight to glibc also keeps one new from being counted a second time
// in the replaced memalign.
[[gnu::always_inline]] inline void* allocateAlignedOrNull (std::size_t size, std::align_val_t alignment)
{
    return __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size);
}

// Being noreturn, it lets the throwing operators end without a return value.
[[noreturn]] void outOfMemory() { throw std::bad_alloc(); }
} // namespace

void* operator new (std::size_t size)
{
    HALVORIN_NOTE (false);
    if (auto* p = allocateOrNull (size))
        return p;
    outOfMemory();
}

void* operator new[] (std::size_t size)
{
    HALVORIN_NOTE (false);
    if (auto* p = allocateOrNull (size))
        return p;
    outOfMemory();
}

// The nothrow forms hand the null on to the caller instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    HALVORIN_NOTE (false);
    return allocateOrNull (size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    HALVORIN_NOTE (false);
    return allocateOrNull (size);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    HALVORIN_NOTE (false);
    if (auto* p = allocateAlignedOrNull (size, alignment))
        return p;
    outOfMemory();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    HALVORIN_NOTE (false);
    if (auto* p = allocateAlignedOrNull (size, alignment))
        return p;
    outOfMemory();
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    HALVORIN_NOTE (false);
    return allocateAlignedOrNull (size, alignment);
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    HALVORIN_NOTE (false);
    return allocateAlignedOrNull (size, alignment);
}

// Takes a whole parameter list, commas included, and defines the single and the array form for it.
// The pointer must be named p, since the body uses that name.
#define HALVORIN_DELETE(...)                                                                                           \
    void operator delete (__VA_ARGS__) noexcept                                                                        \
    {                                                                                                                  \
        if (p != nullptr)                                                                                              \
            HALVORIN_NOTE (true);                                                                                      \
        __libc_free (p);                                                                                               \
    }                                                                                                                  \
    void operator delete[] (__VA_ARGS__) noexcept                                                                      \
    {                                                                                                                  \
        if (p != nullptr)                                                                                              \
            HALVORIN_NOTE (true);                                                                                      \
        __libc_free (p);                                                                                               \
    }

// One body serves every form: the operators new above take their memory from __libc_malloc or
// __libc_memalign, and __libc_free accepts blocks from both without being told size or alignment.
HALVORIN_DELETE (void* p)
HALVORIN_DELETE (void* p, std::size_t)
HALVORIN_DELETE (void* p, std::align_val_t)
HALVORIN_DELETE (void* p, std::size_t, std::align_val_t)
HALVORIN_DELETE (void* p, const std::nothrow_t&)
HALVORIN_DELETE (void* p, std::align_val_t, const std::nothrow_t&)

#undef HALVORIN_DELETE
#undef HALVORIN_NOTE

#endif // HALVORIN_ALLOCATION_HOOK

namespace allocationhook
{
// Remembers the earlier state, so the end of an inner scope does not stop an outer one. The flag
// is per thread, so the object must be destroyed on the thread that made it.
Counting::Counting() : wasCounting (counting) { counting = true; }
Counting::~Counting() { counting = wasCounting; }

void reset()
{
    // Old entries stay in the arrays but are out of reach, because callers() reads only as many as
    // recordedCount allows.
    allocationCount = 0;
    releaseCount = 0;
    recordedCount = 0;
}

std::size_t allocations() { return allocationCount.load(); }
std::size_t releases() { return releaseCount.load(); }

// Builds strings and a vector, so call it outside a Counting scope or it adds its own allocations
// to the results.
std::vector<std::string> callers()
{
    std::vector<std::string> lines;
    const auto recorded = std::min (recordedCount.load(), maxRecorded);

    for (std::size_t i = 0; i < recorded; ++i)
    {
        auto* address = recordedCallers[i].load();
        std::string line = recordedRelease[i].load() ? "release from " : "allocation from ";

        Dl_info info {};
        // dladdr returns 0 on failure, unlike most C calls. It can also find the module but no
        // symbol, and then the line carries the module's file name alone.
        if (dladdr (address, &info) != 0 && info.dli_fname != nullptr)
        {
            line += info.dli_fname;
            if (info.dli_sname != nullptr)
                line += std::string (" (") + info.dli_sname + ")";
        }
        else
        {
            line += "an unknown module";
        }
        lines.push_back (line);
    }
    return lines;
}
} // namespace allocationhook
