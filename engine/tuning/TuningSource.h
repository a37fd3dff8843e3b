#pragma once

#include "engine/StringBankParams.h"
#include "engine/tuning/TuningTable.h"

#include <array>

// Where the strings' notes come from: the "root" and "scale" parameters, the
// notes MIDI has set, or what the input plays, through the tuning table either way.
namespace halvorin
{
enum class TuningSource
{
    scale, // the "root" and "scale" parameters, as always
    midiRoot, // the last note-on's pitch class is the root
    midiChord, // the held notes, lowest first, one per string
    inputChord, // the chord the input plays (engine/listening)
    inputKey, // the key the input plays in: its tonic and major or minor
};

// Whether the source listens to the input.
constexpr bool listensToInput (TuningSource source) noexcept
{
    return source == TuningSource::inputChord || source == TuningSource::inputKey;
}

TuningSource tuningSourceFromValue (float value);

// The notes the incoming MIDI has set, kept by the audio thread. Plain
// values, no allocation.
class MidiTuning
{
public:
    void noteOn (int key);
    void noteOff (int key);
    // The sustain pedal: while it is down, released keys keep sounding in the
    // next chord, as on a piano; lifting it lets go of those no longer held.
    void sustainPedal (bool down);
    void allNotesOff(); // releases every key, sustained ones too; the last chord stays
    void reset(); // forgets everything: back to the parameters' tuning

    // The pitch class (0 to 11) of the last note-on, or -1 before any.
    int rootPitchClass() const noexcept { return lastRoot; }
    // The chord the strings follow: the keys held (or sustained by the pedal)
    // at the last note-on, lowest first, at most eight. Releases leave it as it is, so the strings keep
    // the chord played until the next note-on. Empty before any note.
    int chordSize() const noexcept { return numChordKeys; }
    int chordKey (int index) const noexcept { return chord[(size_t) index]; }

private:
    std::array<bool, 128> held {};
    std::array<bool, 128> sustained {}; // released while the pedal was down
    bool pedalDown = false;
    std::array<int, kNumStrings> chord {};
    int numChordKeys = 0;
    int lastRoot = -1;

    void rebuildChord();

    friend MidiTuning shownMidiTuning (int rootPitchClass, const std::array<int, kNumStrings>& keys, int count);
};

// A copy of what another thread's MidiTuning sets (its root and chord), for
// working out the same notes elsewhere; no key is held in it.
inline MidiTuning shownMidiTuning (int rootPitchClass, const std::array<int, kNumStrings>& keys, int count)
{
    MidiTuning shown;
    shown.lastRoot = rootPitchClass >= 0 && rootPitchClass < 12 ? rootPitchClass : -1;
    shown.numChordKeys = count < 0 ? 0 : (count > kNumStrings ? kNumStrings : count);
    shown.chord = keys;
    return shown;
}

// The eight notes the strings are given for this block: the rule of the
// "root" and "scale" parameters with the tuning table's degrees in place of
// equal-tempered semitones, or the notes MIDI has set. Offsets add to every
// string; a locked string keeps the note of the parameters' rule. With the
// source "scale", or before any MIDI note, and an empty table, the result is
// exactly blockNotes; a table of twelve equal steps gives the same floats.
//
// The parameters' rule with a table: string i sounds the degree the key
// `kScales[scale].intervals[i]` steps above the root key plays; a key the
// mapping leaves out keeps its equal-tempered interval. "midiRoot" is that
// rule with the last note-on's pitch class as the root. "midiChord" gives
// string i the chord key i mod m (m keys, those the mapping leaves out
// skipped) raised by i div m periods; a key sounds its own MIDI note without
// a table, and with one the degree it plays counted from the root key (the
// root parameter's, never MIDI's).
std::array<float, kNumStrings> tunedNotes (TuningSource source, float root, float scale,
                                           const std::array<float, kNumStrings>& pitchOffsets,
                                           const std::array<bool, kNumStrings>& locked, const TuningTable& table,
                                           const MidiTuning& midi);
} // namespace halvorin
