// The engine runs on the audio thread: after prepare() it must never touch the heap. This file
// replaces the global allocation functions of the test binary with counting ones.

#include "engine/StringBank.h"
#include "engine/VectorBank.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace
{
std::atomic<long> allocations { 0 };

void* countedAllocate (std::size_t size)
{
    allocations.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    allocations.fetch_add (1, std::memory_order_relaxed);
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    allocations.fetch_add (1, std::memory_order_relaxed);
    return std::malloc (size == 0 ? 1 : size);
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace halvorin
{
namespace
{

TEST (EngineAllocation, CounterSeesHeapUse)
{
    const long before = allocations.load();
    auto* v = new std::vector<float> (1000);
    delete v;
    EXPECT_GT (allocations.load(), before);
}

TEST (EngineAllocation, NothingAllocatesAfterPrepare)
{
    auto bank = std::make_unique<StringBank>();
    bank->prepare (48000.0);

    StringBankParams loud;
    loud.trouble = 1.0f;
    loud.freeze = true;
    loud.bypass = true;

    const long before = allocations.load();
    bool finite = true;
    float x = 0.1f;
    for (int j = 0; j < 96000; ++j)
    {
        if (j % 4800 == 0)
        {
            bank->target = (j / 4800) % 2 ? loud : StringBankParams {};
            bank->triggerBurst();
        }
        if (j % 20000 == 0)
            bank->clear();
        x = -x * 0.999f;
        const auto out = bank->processSample (x, -x, j % 3 ? 1.0f : 0.5f);
        finite = finite && std::isfinite (out.left) && std::isfinite (out.right);
    }
    const long after = allocations.load();

    EXPECT_EQ (after, before);
    EXPECT_TRUE (finite);
}

TEST (EngineAllocation, NothingAllocatesInTheVectorBankAfterPrepare)
{
    auto bank = std::make_unique<VectorBank>();
    bank->prepare (48000.0);

    StringBankParams loud;
    loud.trouble = 1.0f;
    loud.freeze = true;
    loud.bypass = true;

    std::vector<float> left (480), right (480), fade (480);
    const long before = allocations.load();
    bool finite = true;
    for (int block = 0; block < 200; ++block)
    {
        bank->target = (block / 10) % 2 ? loud : StringBankParams {};
        if (block % 10 == 0)
            bank->triggerBurst();
        if (block % 40 == 0)
            bank->clear();
        for (std::size_t j = 0; j < left.size(); ++j)
        {
            left[j] = 0.1f * std::sin (0.01f * static_cast<float> (block * 480 + static_cast<int> (j)));
            right[j] = -left[j];
            fade[j] = j % 3 ? 1.0f : 0.5f;
        }
        BankBlock b;
        b.inL = left.data();
        b.inR = right.data();
        b.outL = left.data();
        b.outR = right.data();
        b.fadeGain = block % 2 ? fade.data() : nullptr;
        b.numFrames = static_cast<int> (left.size());
        bank->process (b);
        for (std::size_t j = 0; j < left.size(); ++j)
            finite = finite && std::isfinite (left[j]) && std::isfinite (right[j]);
    }
    const long after = allocations.load();

    EXPECT_EQ (after, before);
    EXPECT_TRUE (finite);
}

} // namespace
} // namespace halvorin
