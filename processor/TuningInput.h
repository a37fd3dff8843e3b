#pragma once

#include "engine/tuning/TuningSource.h"
#include "processor/TuningExchange.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace halvorin
{
// Where the strings' notes come from beyond the parameters' own rule: the
// notes incoming MIDI sets, read block by block on the audio thread, and the
// table of a loaded Scala tuning, handed to the audio thread through the
// exchange. It also shows the panel what MIDI has set. Its audio thread side
// allocates nothing, takes no lock and never waits.
class TuningInput
{
public:
    // What the notes are worked out from, as the parameters give them now.
    struct Controls
    {
        TuningSource source = TuningSource::scale;
        float root = 0.0f;
        float scale = 0.0f;
        std::array<float, kNumStrings> pitchOffsets {};
        std::array<bool, kNumStrings> locked {};
    };

    // --- Any thread but the audio thread ---
    // Reads a tuning's .scl and .kbm texts (all empty for none) and hands the
    // table to the audio thread. The texts were checked before; ones that do
    // not read all the same tune nothing.
    void useTuning (const juce::String& scala, const juce::String& mapping);
    // The eight notes as the panel shows them: the table handed on last and
    // the notes MIDI had set by the end of the last block.
    std::array<float, kNumStrings> shownNotes (const Controls& controls) const;

    // --- The audio thread ---
    // A host that stops or restarts may never send the note-offs of the keys
    // it held: they are let go, and the strings keep the last chord.
    void prepare() noexcept;
    // Starts a block: takes the newest table and reads the events at the
    // block's start, which count before its first frame. midi must outlive
    // the block.
    void beginBlock (const juce::MidiBuffer& midi) noexcept;
    // Reads the events up to and including frame; returns whether the notes
    // may have changed.
    bool readMidiUpTo (int frame) noexcept;
    // The frame of the first event not read yet; past every frame when none is left.
    int nextMidiFrame() const noexcept;
    // Reads the events left, which are stamped past the block's end and
    // count for the next, and shows the panel what MIDI has set.
    void endBlock() noexcept;
    // The eight notes the strings are given now.
    std::array<float, kNumStrings> notes (const Controls& controls) const noexcept;

private:
    bool applyMidi (const juce::uint8* data, int numBytes) noexcept;

    TuningExchange exchange;

    // The audio thread's: the table it took last (none before the first
    // block: twelve equal steps), the notes MIDI has set and the block's
    // events not read yet.
    const TuningTable* table = nullptr;
    MidiTuning midi;
    juce::MidiBufferIterator nextEvent, lastEvent;

    // The audio thread's MIDI notes as the panel reads them.
    std::atomic<int> shownRoot { -1 };
    std::atomic<int> shownChordSize { 0 };
    std::array<std::atomic<int>, kNumStrings> shownChord {};
};
} // namespace halvorin
