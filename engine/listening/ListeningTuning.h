#pragma once

#include "engine/tuning/TuningSource.h"
#include "engine/tuning/TuningTable.h"
#include "engine/listening/Chords.h"

#include <array>

// The strings' notes from what the listener heard, through the same rules as the MIDI sources,
// so that a chord heard and a chord played on a keyboard are voiced alike.
namespace halvorin
{
// The chord as held MIDI keys: its bass at 36 + the bass's pitch class (where the "root"
// parameter would put string 1 for that note), the other chord tones each at the first key above
// the one before, lowest first. An invalid chord gives no keys.
MidiTuning chordMidiTuning (const Chord& chord) noexcept;

// The eight notes for "Input chord": the chord voiced as "MIDI chord" voices held notes
// (tunedNotes with chordMidiTuning), offsets, locks and a loaded tuning applying as there. Before
// any chord, the parameters' rule.
std::array<float, kNumStrings> inputChordNotes (const Chord& chord, float root, float scale,
                                                const std::array<float, kNumStrings>& pitchOffsets,
                                                const std::array<bool, kNumStrings>& locked,
                                                const TuningTable& table) noexcept;

// The "root" and "scale" values a key stands for: its tonic, and "Minor" (0) or "Major" (1).
float keyRootValue (const MusicalKey& key) noexcept;
float keyScaleValue (const MusicalKey& key) noexcept;

// The eight notes for "Input key": the parameters' rule with the key's tonic and scale; a locked
// string keeps the note of the parameters' own root and scale. Before any key, the parameters'
// rule.
std::array<float, kNumStrings> inputKeyNotes (const MusicalKey& key, float root, float scale,
                                              const std::array<float, kNumStrings>& pitchOffsets,
                                              const std::array<bool, kNumStrings>& locked,
                                              const TuningTable& table) noexcept;
} // namespace halvorin
