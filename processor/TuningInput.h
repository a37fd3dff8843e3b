#pragma once

#include "engine/listening/InputListener.h"
#include "engine/tuning/TuningSource.h"
#include "processor/TuningExchange.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace halvorin
{
// Where the strings' notes come from beyond the parameters' own rule: the
// notes incoming MIDI sets, read block by block on the audio thread, the chord
// and key the listener hears in the dry input, and the table of a loaded Scala
// tuning, handed to the audio thread through the exchange. It also shows the
// panel what MIDI has set and what the listener hears. Its audio thread side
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
    // The notes a listener's decision gives the strings, with the table handed on last.
    std::array<float, kNumStrings> notesFor (const Controls& controls, const ListeningDecision& decision) const;
    // What the listener heard by the end of the last block (invalid before its first decision
    // since a listening source was chosen).
    Chord heardChord() const noexcept;
    MusicalKey heardKey() const noexcept;

    // --- The audio thread ---
    // A host that stops or restarts may never send the note-offs of the keys
    // it held, nor lift the pedal: they are let go, and the strings keep the
    // last chord. The listener starts afresh at the new rate (this allocates:
    // prepareToPlay only).
    void prepare (double sampleRate);
    // Starts a block: takes the newest table and reads the events at the
    // block's start, which count before its first frame. midi must outlive
    // the block. The listener runs only while `source` listens.
    void beginBlock (const juce::MidiBuffer& midi, TuningSource source) noexcept;
    // Reads the events up to and including frame; returns whether the notes
    // may have changed.
    bool readMidiUpTo (int frame) noexcept;
    // The frame of the first event not read yet; past every frame when none is left.
    int nextMidiFrame() const noexcept;
    // Hands the listener the block's dry input from `frame` on (left and right
    // are the block's starts, right may be null), when it has not heard that
    // frame yet, as far ahead as its decisions can still be read back: in one
    // run, not a bank chunk at a time. Then makes the decisions that take effect
    // by `frame` the notes' chord and key; returns whether one did. A decision
    // takes effect from the frame after the one that completed its hop.
    bool listen (const float* left, const float* right, int frame, int numFrames) noexcept;
    // Frames from `frame` to the next where a decision heard takes effect, or
    // to the first not heard yet; past every frame while the listener does not run.
    int framesUntilListened (int frame) const noexcept;
    // Reads the events left, which are stamped past the block's end and
    // count for the next, and shows the panel what MIDI has set and what the
    // listener heard.
    void endBlock() noexcept;
    // The eight notes the strings are given now.
    std::array<float, kNumStrings> notes (const Controls& controls) const noexcept;

    // The listener itself, for a caller that runs the blocks and reads it
    // between them on the same thread (an offline tool).
    const InputListener& inputListener() const noexcept { return listener; }

private:
    bool applyMidi (const juce::uint8* data, int numBytes) noexcept;
    std::array<float, kNumStrings> notesWith (const Controls& controls, const TuningTable& tuning,
                                              const MidiTuning& midiNotes, const Chord& chord,
                                              const MusicalKey& key) const noexcept;

    TuningExchange exchange;

    // The audio thread's: the table it took last (none before the first
    // block: twelve equal steps), the notes MIDI has set and the block's
    // events not read yet.
    const TuningTable* table = nullptr;
    MidiTuning midi;
    juce::MidiBufferIterator nextEvent, lastEvent;
    InputListener listener;
    bool listening = false;
    // The listener runs ahead of the strings within the block: the frames it
    // has heard, the samples it had heard at the block's start, and the
    // decisions (and the chord and key they give) the notes have reached.
    int heardTo = 0;
    std::int64_t blockStart = 0;
    std::uint64_t applied = 0;
    Chord chordNow;
    MusicalKey keyNow;
    void forgetHeard() noexcept; // no decision applied, no chord or key heard

    // The audio thread's MIDI notes as the panel reads them.
    std::atomic<int> shownRoot { -1 };
    std::atomic<int> shownChordSize { 0 };
    std::array<std::atomic<int>, kNumStrings> shownChord {};
    // The listener's chord and key, each packed into one word so the panel
    // never reads half of one and half of the next.
    std::atomic<std::uint32_t> shownHeardChord { 0 };
    std::atomic<std::uint32_t> shownHeardKey { 0 };
};
} // namespace halvorin
