#pragma once

#include <cstddef>

// Counts heap allocations made by the current thread while a scope is open,
// through replaced global operator new.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t count() const;

private:
    bool wasCounting;
    std::size_t start;
};
