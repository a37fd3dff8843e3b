#pragma once

#include <array>
#include <cstdint>

// The chords and keys the listener can name, and their names as the panel shows them. Names use
// sharps throughout (C, C#, D, D#, E, F, F#, G, G#, A, A#, B), as the "root" parameter does.
// Every name is a constant: showing one never allocates.
namespace halvorin
{
inline constexpr int kNumPitchClasses = 12;

enum class ChordQuality : std::uint8_t
{
    major,
    minor,
    dominant7,
    minor7,
    major7,
    sus2,
    sus4,
    fifth,
    diminished,
};
inline constexpr int kNumChordQualities = 9;

struct ChordShape
{
    std::array<int, 4> intervals; // semitones above the root, root first
    int size;
    const char* suffix; // after the root's name
};

inline constexpr std::array<ChordShape, kNumChordQualities> kChordShapes { {
    { { 0, 4, 7, 0 }, 3, "" },
    { { 0, 3, 7, 0 }, 3, "m" },
    { { 0, 4, 7, 10 }, 4, "7" },
    { { 0, 3, 7, 10 }, 4, "m7" },
    { { 0, 4, 7, 11 }, 4, "maj7" },
    { { 0, 2, 7, 0 }, 3, "sus2" },
    { { 0, 5, 7, 0 }, 3, "sus4" },
    { { 0, 7, 0, 0 }, 2, "5" },
    { { 0, 3, 6, 0 }, 3, "dim" },
} };

inline constexpr std::array<const char*, kNumPitchClasses> kPitchClassNames { "C",  "C#", "D",  "D#", "E",  "F",
                                                                              "F#", "G",  "G#", "A",  "A#", "B" };

// A chord heard: its root and quality, and the pitch class in the bass (the root unless the
// bass clearly plays another chord tone). root < 0 is no chord yet.
struct Chord
{
    int root = -1;
    ChordQuality quality = ChordQuality::major;
    int bass = -1;

    bool valid() const noexcept { return root >= 0; }
    bool sameHarmony (const Chord& other) const noexcept { return root == other.root && quality == other.quality; }
    bool operator== (const Chord& other) const noexcept = default;
};

// Whether pitch class `pc` is one of the chord's notes.
bool chordContains (int root, ChordQuality quality, int pc) noexcept;

// A key: tonic and mode. tonic < 0 is no key yet.
struct MusicalKey
{
    int tonic = -1;
    bool minor = false;

    bool valid() const noexcept { return tonic >= 0; }
    bool operator== (const MusicalKey& other) const noexcept = default;
};

// "Am7", "Dsus4", "E5", "C", "Bdim", "Fmaj7", "G7"; "" for no chord. The bass is not named.
const char* chordName (const Chord& chord) noexcept;
// The same with the bass after a slash when it is not the root: "C/E". Fixed size, by value.
struct ChordText
{
    std::array<char, 16> text {};
    const char* c_str() const noexcept { return text.data(); }
};
ChordText slashChordName (const Chord& chord) noexcept;
// "D minor", "E major"; "" for no key.
const char* keyName (const MusicalKey& key) noexcept;
} // namespace halvorin
