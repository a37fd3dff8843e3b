#pragma once

#include "engine/tuning/TuningTable.h"

#include <array>
#include <atomic>
#include <mutex>

// Hands a new tuning table to the audio thread without a lock or an
// allocation on its side: a triple buffer. Writers (the message thread, a
// host restoring state) fill the spare slot and swap it into the middle; the
// audio thread swaps the middle out when it is newer than its own.
class TuningExchange
{
public:
    // Any thread but the audio thread.
    void publish (const halvorin::TuningTable& table)
    {
        std::lock_guard lock (writerMutex);
        latestTable = table;
        slots[(size_t) back] = table;
        back = middle.exchange (back | fresh, std::memory_order_acq_rel) & indexBits;
    }

    // The table last published, for display on any thread but the audio thread.
    halvorin::TuningTable latest() const
    {
        std::lock_guard lock (writerMutex);
        return latestTable;
    }

    // The audio thread only: the newest table; stays valid until the next call.
    const halvorin::TuningTable& acquire() noexcept
    {
        if ((middle.load (std::memory_order_relaxed) & fresh) != 0)
            front = middle.exchange (front, std::memory_order_acq_rel) & indexBits;

        return slots[(size_t) front];
    }

private:
    static constexpr int indexBits = 3;
    static constexpr int fresh = 4;

    std::array<halvorin::TuningTable, 3> slots {};
    std::atomic<int> middle { 1 };
    int front = 0; // the audio thread's
    int back = 2; // the writers', under writerMutex
    mutable std::mutex writerMutex;
    halvorin::TuningTable latestTable {};
};
