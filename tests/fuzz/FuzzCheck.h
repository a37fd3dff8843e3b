#pragma once

// A check that stays on in every build: a fuzz target stops at the first
// input that breaks it, and says which line.

#include <cstdio>
#include <cstdlib>

#define HALVORIN_FUZZ_CHECK(condition)                                                                                 \
    do                                                                                                                 \
    {                                                                                                                  \
        if (! (condition))                                                                                             \
        {                                                                                                              \
            std::fprintf (stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                        \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
