#pragma once

#include "engine/StringBankParams.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Tunings beyond twelve equal steps, read from Scala files (.scl, with an
// optional .kbm keyboard mapping), and the tuning table the audio thread
// reads: fixed size, so that it can be copied without allocating.
namespace halvorin
{
inline constexpr int kMaxScaleDegrees = 128;
inline constexpr int kMaxMappingSize = 128;

// A .scl file: its description and its degrees in cents, unison left out;
// the last degree is the period (usually the octave, 1200 cents).
struct ScalaScale
{
    std::string description;
    std::vector<double> cents;
};

// A .kbm file. Keys are MIDI note numbers; `degrees` holds one entry per key
// of the pattern, -1 for a key left unmapped ("x"). An empty pattern maps
// key k above the middle key to degree k.
struct KeyboardMapping
{
    int firstKey = 0;
    int lastKey = 127;
    int middleKey = 60;
    int referenceKey = 69;
    double referenceFrequency = 440.0;
    int periodDegree = 0;
    std::vector<int> degrees;
};

// What a reader returns: the value, or a message for the user and nothing else.
template <typename T>
struct ReadResult
{
    T value {};
    std::string error; // empty when the text was read
    bool ok() const noexcept { return error.empty(); }
};

ReadResult<ScalaScale> readScalaScale (std::string_view text);
ReadResult<KeyboardMapping> readKeyboardMapping (std::string_view text);

// The tuning as the audio thread reads it. numDegrees == 0 is twelve equal
// steps: every function below then gives exactly the equal-tempered result.
struct TuningTable
{
    int numDegrees = 0;
    // Semitones above the root of degrees 0 (always 0) to numDegrees - 1;
    // periodSemitones is the last degree of the file.
    std::array<double, kMaxScaleDegrees> degreeSemitones {};
    double periodSemitones = 12.0;

    // The keyboard mapping's pattern, laid from the root key; mappingSize == 0
    // maps each key step to one degree.
    int mappingSize = 0;
    std::array<int, kMaxMappingSize> mappingDegrees {};
    int mappingPeriodDegree = 0;
    int firstKey = 0;
    int lastKey = 127;
};

// The table for a scale and, when mapping is not null, its keyboard mapping.
TuningTable makeTuningTable (const ScalaScale& scale, const KeyboardMapping* mapping);

// Semitones above the root sounded by the key `steps` keys above the root
// key (negative below it). Returns false, leaving `semitones` alone, for a
// key the mapping leaves unmapped or outside its first and last keys (`key`
// is the absolute MIDI key, for that range check).
bool keySemitones (const TuningTable& table, int steps, int key, double& semitones);

// --- Where the strings' notes come from ----------------------------------------------------

enum class TuningSource
{
    scale, // the "root" and "scale" parameters, as always
    midiRoot, // the last note-on's pitch class is the root
    midiChord, // the held notes, lowest first, one per string
};

TuningSource tuningSourceFromValue (float value);

// The notes the incoming MIDI has set, kept by the audio thread. Plain
// values, no allocation.
class MidiTuning
{
public:
    void noteOn (int key);
    void noteOff (int key);
    void allNotesOff(); // releases every key; the last chord stays
    void reset(); // forgets everything: back to the parameters' tuning

    // The pitch class (0 to 11) of the last note-on, or -1 before any.
    int rootPitchClass() const noexcept { return lastRoot; }
    // The chord the strings follow: the held keys lowest first, at most eight,
    // or the last chord held when every key has been released. Empty before
    // any note.
    int chordSize() const noexcept { return numChordKeys; }
    int chordKey (int index) const noexcept { return chord[(size_t) index]; }

private:
    std::array<bool, 128> held {};
    std::array<int, kNumStrings> chord {};
    int numChordKeys = 0;
    int lastRoot = -1;

    void rebuildChord();
};

// The eight notes the strings are given for this block: the rule of the
// "root" and "scale" parameters with the tuning table's degrees in place of
// equal-tempered semitones, or the notes MIDI has set. Offsets add to every
// string; a locked string keeps the note of the parameters' rule. With the
// source "scale", or before any MIDI note, and an empty table, the result is
// exactly blockNotes.
std::array<float, kNumStrings> tunedNotes (TuningSource source, float root, float scale,
                                           const std::array<float, kNumStrings>& pitchOffsets,
                                           const std::array<bool, kNumStrings>& locked, const TuningTable& table,
                                           const MidiTuning& midi);
} // namespace halvorin
