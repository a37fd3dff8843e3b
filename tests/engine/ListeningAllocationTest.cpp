// The listener runs on the audio thread: after prepare() it must never touch the heap, as counted
// by the allocation functions AllocationTest.cpp replaces.

#include "HeapCounter.h"
#include "ListeningSignals.h"

#include "engine/listening/InputListener.h"
#include "engine/listening/ListeningTuning.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace halvorin
{
namespace
{
TEST (ListeningAllocation, CounterSeesHeapUse)
{
    const long before = heapAllocations.load();
    auto* v = new std::vector<float> (1000);
    delete v;
    EXPECT_GT (heapAllocations.load(), before);
}

// Chords, changes, drums, noise and silence, in blocks of every size, then a reset, the names
// and the strings' notes: not one allocation after prepare().
TEST (ListeningAllocation, NothingAllocatesAfterPrepare)
{
    auto signal = test::silence (6.0);
    test::addChord (signal, { 48, 60, 64, 67 }, 0.1, 2.0);
    test::addChord (signal, { 45, 57, 60, 64, 67 }, 2.0, 4.0);
    test::addDrums (signal, 3.0, 5.0);
    test::addNoise (signal, 4.5, 5.5, 0.1);
    std::vector<float> right (signal.size(), 0.0f);

    auto listener = std::make_unique<InputListener>();
    listener->prepare (44100.0);
    const std::array<float, kNumStrings> offsets {};
    const std::array<bool, kNumStrings> locked {};
    const TuningTable table;

    const long before = heapAllocations.load();
    float sum = 0.0f;
    std::size_t at = 0;
    for (int block = 1; at < signal.size(); block = block * 3 % 4099 + 1)
    {
        const int n = static_cast<int> (std::min (signal.size() - at, static_cast<std::size_t> (block)));
        listener->process (signal.data() + at, right.data() + at, n);
        at += static_cast<std::size_t> (n);
        sum += inputChordNotes (listener->chord(), 3.0f, 1.0f, offsets, locked, table)[0];
        sum += inputKeyNotes (listener->key(), 3.0f, 1.0f, offsets, locked, table)[0];
        sum += static_cast<float> (chordName (listener->chord())[0] + keyName (listener->key())[0]
                                   + slashChordName (listener->chord()).text[0]);
    }
    listener->reset();
    listener->process (signal.data(), nullptr, 4096);
    const long after = heapAllocations.load();

    EXPECT_EQ (after - before, 0);
    EXPECT_GT (listener->samplesHeard(), 0);
    EXPECT_GT (sum, 0.0f);
}
} // namespace
} // namespace halvorin
