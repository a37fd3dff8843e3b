#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Counts the heap allocations of chosen threads in the whole host-test process,
// the dlopened plug-in included. malloc, its relatives and global operator new
// are defined in this executable, and the plug-in's references to them bind
// here before the C and C++ libraries. Sanitizer runtimes replace malloc
// themselves, so their builds leave the hook out and `available` is false.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HALVORIN_ALLOCATION_HOOK 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define HALVORIN_ALLOCATION_HOOK 0
#endif
#endif
#ifndef HALVORIN_ALLOCATION_HOOK
#define HALVORIN_ALLOCATION_HOOK 1
#endif

namespace allocationhook
{
inline constexpr bool available = HALVORIN_ALLOCATION_HOOK != 0;

// While one is alive, the calling thread's allocations and releases count.
class Counting
{
public:
    Counting();
    ~Counting();
    Counting (const Counting&) = delete;
    Counting& operator= (const Counting&) = delete;

private:
    bool wasCounting;
};

// Zeroes the counts and forgets the recorded callers.
void reset();

std::size_t allocations();
std::size_t releases();

// Where the first few counted allocations and releases came from, one line
// each: the module (file name) and, when it is exported, the function.
// Call it with counting off; it allocates.
std::vector<std::string> callers();
} // namespace allocationhook
