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
// Farther than this from the unison a degree is no longer a pitch but a
// damaged file; keeping every value well inside it keeps the sums finite.
inline constexpr double kMaxScaleCents = 120000.0;
// The highest degree a keyboard mapping may name. Degrees past the scale's
// size reach into higher periods, as Scala plays them.
inline constexpr int kMaxMappedDegree = 1024;

// What the readers say when they refuse a file, one sentence per fault, so
// that the processor shows and the tests expect the same words.
inline constexpr const char* kScalaNoNotes = "The scale file has no notes.";
inline constexpr const char* kScalaBadCount = "The scale file's note count is not a whole number from 0 up.";
inline constexpr const char* kScalaTooManyNotes = "The scale file has more than 128 notes.";
inline constexpr const char* kScalaMissingNotes = "The scale file has fewer notes than its count says.";
inline constexpr const char* kScalaBadNote =
    "A note of the scale file is neither cents (a number with a point) nor a ratio.";
inline constexpr const char* kScalaRatioNotPositive = "A ratio in the scale file is zero or negative.";
inline constexpr const char* kScalaNoteTooFar = "A note of the scale file lies more than 100 octaves from the unison.";
inline constexpr const char* kScalaPeriodNotAbove =
    "The scale file's last note, which sets its period, must lie above the unison.";

inline constexpr const char* kMappingBadNumber = "A line of the keyboard mapping is not the number it should be.";
inline constexpr const char* kMappingTooLarge = "The keyboard mapping's pattern has more than 128 keys.";
inline constexpr const char* kMappingMissingLines = "The keyboard mapping ends before all of its lines.";
inline constexpr const char* kMappingBadKey = "A key of the keyboard mapping lies outside MIDI notes 0 to 127.";
inline constexpr const char* kMappingKeysReversed = "The keyboard mapping's first key lies above its last key.";
inline constexpr const char* kMappingBadDegree =
    "A key of the keyboard mapping names neither 'x' nor a degree from 0 to 1024.";

// A .scl file: its description and its degrees in cents, unison left out;
// the last degree is the period (usually the octave, 1200 cents).
struct ScalaScale
{
    std::string description;
    std::vector<double> cents;
};

// A .kbm file. Keys are MIDI note numbers; `degrees` holds one entry per key
// of the pattern, -1 for a key left unmapped ("x"). An empty pattern maps
// key k above the root key to degree k.
//
// The middle key, reference key and reference frequency are read (and
// checked) but do not set the pitch: the "root" parameter anchors the
// tuning, degree 0 sounding on the root key, so a mapping changes which
// degrees the keys play and never moves the strings away from the root.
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

// Both readers take any bytes (the file is not trusted): they never throw,
// and their work grows with the text's length only. A refused text gives one
// of the messages above.
//
// A .scl degree with a '.' is cents (any finite value within kMaxScaleCents);
// otherwise a ratio a/b or a whole number a. A ratio with a zero denominator
// is not a ratio (kScalaBadNote); one of zero or below is kScalaRatioNotPositive.
// Blank lines after the description are skipped; text after a value is not read.
ReadResult<ScalaScale> readScalaScale (std::string_view text);
// A mapping's degrees are checked against kMaxMappedDegree only: the scale
// is not known here, and a degree past its size is a note in a higher period.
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
    int mappingPeriodDegree = 0; // the degrees one pattern spans; 0 is numDegrees
    int firstKey = 0;
    int lastKey = 127;
};

// The table for a scale and, when mapping is not null, its keyboard mapping.
// A scale the reader would refuse (no degrees, too many, a period not above
// the unison, a value not finite) gives the empty table: twelve equal steps.
TuningTable makeTuningTable (const ScalaScale& scale, const KeyboardMapping* mapping);

// The table of a .scl text and, when mapping is not empty, its .kbm text, as
// a loaded file, a host's state or a preset holds them; empty scala text is
// twelve equal steps (the empty table). A text that does not read gives its
// reader's message.
ReadResult<TuningTable> readTuning (std::string_view scala, std::string_view mapping);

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
    // The chord the strings follow: the keys held at the last note-on, lowest
    // first, at most eight. Releases leave it as it is, so the strings keep
    // the chord played until the next note-on. Empty before any note.
    int chordSize() const noexcept { return numChordKeys; }
    int chordKey (int index) const noexcept { return chord[(size_t) index]; }

private:
    std::array<bool, 128> held {};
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
// `kScaleIntervals[scale][i]` steps above the root key plays; a key the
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
