#pragma once

#include <string>
#include <string_view>
#include <vector>

// Reading Scala files: a scale (.scl) and its optional keyboard mapping
// (.kbm), from text that nobody vouches for. What the strings make of them is
// the tuning table's business (TuningTable.h).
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

} // namespace halvorin
