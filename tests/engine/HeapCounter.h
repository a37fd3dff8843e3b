#pragma once

#include <atomic>

// Every heap allocation in engine_tests, counted by the global allocation
// functions that AllocationTest.cpp replaces for the whole program.
extern std::atomic<long> heapAllocations;
