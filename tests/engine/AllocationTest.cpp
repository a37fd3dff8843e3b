// The engine runs on the audio thread: after prepare() it must never touch the heap. This file
// replaces the global allocation functions of the test binary with counting ones (HeapCounter.h).

#include "engine/tuning/TuningSource.h"
#include "engine/reference/StringBank.h"
#include "engine/vector/VectorBank.h"

#include "HeapCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

// Constant-initialised, so allocations made by static initialisers before main already find a
// valid counter.
std::atomic<long> heapAllocations { 0 };

namespace
{
// Counts first, so a failed request is counted too. Relaxed order is enough because only the
// number matters. A size of zero asks for one byte, since malloc(0) may return null and would be
// taken for a failure.
void* countedAllocate (std::size_t size)
{
    heapAllocations.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
// Reports failure by returning null where the plain form throws, so it cannot go through
// countedAllocate.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    heapAllocations.fetch_add (1, std::memory_order_relaxed);
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    heapAllocations.fetch_add (1, std::memory_order_relaxed);
    return std::malloc (size == 0 ? 1 : size);
}
// Memory from each operator new above comes from malloc, so free is the matching release. Releases
// are not counted: the tests below see allocations only.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace halvorin
{
namespace
{

// Guards the other tests: if the replacements were not linked in, the counter would stand still
// and they would pass without proving anything.
TEST (EngineAllocation, CounterSeesHeapUse)
{
    const long before = heapAllocations.load();
    auto* v = new std::vector<float> (1000);
    delete v;
    EXPECT_GT (heapAllocations.load(), before);
}

TEST (EngineAllocation, NothingAllocatesAfterPrepare)
{
    auto bank = std::make_unique<StringBank>();
    bank->prepare (48000.0);

    StringBankParams loud;
    loud.trouble = 1.0f;
    loud.freeze = true;
    loud.bypass = true;

    // The bank and both parameter sets exist by now, so only the loop's own work can move the
    // counter.
    const long before = heapAllocations.load();
    bool finite = true;
    float x = 0.1f;
    for (int j = 0; j < 96000; ++j)
    {
        if (j % 4800 == 0)
        {
            // Even stretches of 4800 samples use the defaults and odd ones the loud set, so freeze
            // and bypass switch on and off ten times over the two seconds, each time with a fresh
            // pluck.
            bank->target = (j / 4800) % 2 ? loud : StringBankParams {};
            bank->triggerBurst();
        }
        if (j % 20000 == 0)
            bank->clear();
        // Flips sign and shrinks with each sample, dropping below the normal float range after
        // about 85000 samples, so the bank is also fed subnormal input.
        x = -x * 0.999f;
        const auto out = bank->processSample (x, -x, j % 3 ? 1.0f : 0.5f);
        // Gathered in a flag so that no gtest assertion runs between the two counter readings.
        finite = finite && std::isfinite (out.left) && std::isfinite (out.right);
    }
    const long after = heapAllocations.load();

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

    // The buffers are allocated before the first reading and reused for each block.
    std::vector<float> left (480), right (480), fade (480);
    const long before = heapAllocations.load();
    bool finite = true;
    for (int block = 0; block < 200; ++block)
    {
        // Settings change every 10 blocks of 480 frames, the same 4800-frame rhythm as in the test
        // above.
        bank->target = (block / 10) % 2 ? loud : StringBankParams {};
        if (block % 10 == 0)
            bank->triggerBurst();
        if (block % 40 == 0)
            bank->clear();
        for (std::size_t j = 0; j < left.size(); ++j)
        {
            // The phase counts frames across blocks, so the sine runs on without a jump at block
            // edges.
            left[j] = 0.1f * std::sin (0.01f * static_cast<float> (block * 480 + static_cast<int> (j)));
            right[j] = -left[j];
            fade[j] = j % 3 ? 1.0f : 0.5f;
        }
        BankBlock b;
        b.inL = left.data();
        b.inR = right.data();
        // Input and output share buffers, so the bank works in place and the input has to be
        // refilled for each block.
        b.outL = left.data();
        b.outR = right.data();
        // Alternates between a per-frame fade and a null pointer, so blocks with and without a
        // fade curve are both run.
        b.fadeGain = block % 2 ? fade.data() : nullptr;
        b.numFrames = static_cast<int> (left.size());
        bank->process (b);
        for (std::size_t j = 0; j < left.size(); ++j)
            finite = finite && std::isfinite (left[j]) && std::isfinite (right[j]);
    }
    const long after = heapAllocations.load();

    EXPECT_EQ (after, before);
    EXPECT_TRUE (finite);
}

TEST (EngineAllocation, NothingAllocatesInTheTuningTheAudioThreadRuns)
{
    // Tables and the MIDI state are made off the audio thread; what follows runs on it.
    const auto scale = readScalaScale ("just\n5\n9/8\n5/4\n3/2\n5/3\n2/1\n");
    // The x leaves one key of the four-key pattern unmapped, so the look-ups below also meet a key
    // without a note.
    const auto mapping = readKeyboardMapping ("4\n24\n110\n60\n69\n440\n5\n0\n1\nx\n3\n");
    ASSERT_TRUE (scale.ok() && mapping.ok());
    const std::array<TuningTable, 3> tables { TuningTable {}, makeTuningTable (scale.value, nullptr),
                                              makeTuningTable (scale.value, &mapping.value) };
    auto midi = std::make_unique<MidiTuning>();
    const std::array<float, kNumStrings> offsets { 0.5f, 0, 0, -1.0f, 0, 0, 0, 12.0f };
    std::array<bool, kNumStrings> locked {};

    const long before = heapAllocations.load();
    bool finite = true;
    for (int j = 0; j < 4000; ++j)
    {
        // 37 and 140 share no factor, so every key from -6 to 133 comes up once in each 140 steps,
        // in scattered order.
        const int key = (j * 37) % 140 - 6; // some keys outside MIDI's range too
        if (j % 3 == 0)
            midi->noteOff (key);
        else
            midi->noteOn (key);
        if (j % 500 == 0)
            midi->allNotesOff();
        if (j % 1700 == 0)
            midi->reset();
        locked[static_cast<std::size_t> (j % kNumStrings)] = j % 2 == 0;

        // Table and source advance together, so each of the three sources is always paired with
        // the same table.
        const auto& table = tables[static_cast<std::size_t> (j % 3)];
        const auto source = static_cast<TuningSource> (j % 3);
        const auto notes =
            tunedNotes (source, static_cast<float> (j % 12), static_cast<float> (j % 5), offsets, locked, table, *midi);
        for (const float note : notes)
            finite = finite && std::isfinite (note);
        // Starts at zero so that the check below reads a defined value even if the look-up leaves
        // it alone.
        double semitones = 0.0;
        keySemitones (table, key, key + 36, semitones);
        finite = finite && std::isfinite (semitones);
    }
    const long after = heapAllocations.load();

    EXPECT_EQ (after, before);
    EXPECT_TRUE (finite);
}

} // namespace
} // namespace halvorin
