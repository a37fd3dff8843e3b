/*
 * Checks how pressed keys, the sustain pedal and the tuning source decide the notes of the
 * strings. Each table row is a list of integers that play turns into calls on a fresh MidiTuning;
 * tunedNotes then joins that state with the root, scale, offsets and locks into one note per
 * string. Releases change which keys count as held, but they do not retune: the chord moves at the
 * next note-on or at a reset, so the order of events matters.
 */
#include "engine/tuning/ScalaFile.h"
#include "engine/tuning/Tuning.h"
#include "engine/tuning/TuningSource.h"
#include "engine/tuning/TuningTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace halvorin
{
namespace
{

using Notes = std::array<float, kNumStrings>;
using Locks = std::array<bool, kNumStrings>;

// A note-on is a positive key, a note-off the key negated; allOff and resetAll stand for the
// two calls of that name, pedalDown and pedalUp for the sustain pedal.
constexpr int allOff = 1000;
constexpr int resetAll = 1001;
constexpr int pedalDown = 1002;
constexpr int pedalUp = 1003;

// One row of the table. Rows are filled by position, so the order of the fields is part of every
// row; the last two may be left out and then mean no offset and no lock.
struct MidiCase
{
    std::string name;
    TuningSource source;
    // Pitch class of the root parameter, 0 for C. It counts until a MIDI note arrives, and for
    // locked strings even after that.
    float root;
    float scale;
    std::vector<int> events;
    Notes expected;
    // Semitones added once the string's note is found: an unlocked string 8 at 65 with offset 12
    // is expected at 77.
    Notes offsets {};
    // A locked string follows the root and scale parameters in place of the keys, and still takes
    // its offset. With root 4 and scale 1, string 1 is 36 + 4 + 0.25 = 40.25 while the chord
    // starts at 60.
    Locks locked {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MidiCase. Without it a failure would show the row as raw bytes.
void PrintTo (const MidiCase& c, std::ostream* os) { *os << c.name; }

// Leaves the state of midi in place, so a second call carries on from the first. Key 0 can be
// pressed but not released here, because -0 is 0 and reads as a note-on.
void play (MidiTuning& midi, const std::vector<int>& events)
{
    for (const int e : events)
    {
        // The markers have to be matched before the sign is looked at, or 1000 would fall through
        // to noteOn as a key.
        if (e == allOff)
            midi.allNotesOff();
        else if (e == resetAll)
            midi.reset();
        else if (e == pedalDown || e == pedalUp)
            midi.sustainPedal (e == pedalDown);
        else if (e < 0)
            midi.noteOff (-e);
        else
            midi.noteOn (e);
    }
}

class MidiTuningTest : public ::testing::TestWithParam<MidiCase>
{};

TEST_P (MidiTuningTest, NotesSetTheStrings)
{
    const auto& c = GetParam();
    MidiTuning midi;
    play (midi, c.events);
    // Read once, after the last event, so a row checks the final tuning and not the steps towards
    // it.
    const Notes notes = tunedNotes (c.source, c.root, c.scale, c.offsets, c.locked, TuningTable {}, midi);
    for (int i = 0; i < kNumStrings; ++i)
        EXPECT_EQ (notes[(size_t) i], c.expected[(size_t) i]) << "string " << i + 1;
}

constexpr auto root = TuningSource::midiRoot;
constexpr auto chord = TuningSource::midiChord;

// A chord row expects the n chord keys in rising order, repeated an octave higher until eight
// strings are filled: string index i takes key i % n plus 12 * (i / n). For 60, 64, 67 the last
// string has i = 7, so key 64 plus two octaves, 88. A root row shifts the C pattern by the pitch
// class of the last note-on: 86 % 12 is 2, so string 1 goes from 36 to 38.
INSTANTIATE_TEST_SUITE_P (
    MidiTuning, MidiTuningTest,
    ::testing::Values (
        // C minor from the parameters until a note arrives.
        MidiCase { "RootBeforeAnyNote", root, 0, 0, {}, { 36, 43, 48, 51, 55, 58, 62, 63 } },
        MidiCase { "RootFollowsTheNotesPitchClass", root, 0, 0, { 86 }, { 38, 45, 50, 53, 57, 60, 64, 65 } },
        MidiCase {
            "RootIsTheLastNoteOnAndOutlivesIt", root, 0, 1, { 62, 67, -62, -67 }, { 43, 50, 55, 59, 62, 66, 69, 71 } },
        MidiCase { "RootWithOffsetsAndALock",
                   root,
                   9,
                   0,
                   { 50 },
                   { 45.5f, 45, 50, 53, 57, 60, 64, 65 + 12 },
                   { 0.5f, 0, 0, 0, 0, 0, 0, 12 },
                   { true, false, false, false, false, false, false, false } },
        MidiCase { "ChordBeforeAnyNote", chord, 2, 2, {}, { 38, 45, 50, 53, 55, 57, 62, 65 } },
        MidiCase { "ChordOfOneNoteRisesInOctaves", chord, 0, 0, { 60 }, { 60, 72, 84, 96, 108, 120, 132, 144 } },
        MidiCase { "ChordOfThreeNotesInAnyOrder", chord, 0, 0, { 67, 60, 64 }, { 60, 64, 67, 72, 76, 79, 84, 88 } },
        MidiCase {
            "ChordOfEightNotes", chord, 0, 0, { 70, 41, 52, 38, 66, 45, 99, 57 }, { 38, 41, 45, 52, 57, 66, 70, 99 } },
        MidiCase { "ChordOfTenNotesKeepsTheLowestEight",
                   chord,
                   0,
                   0,
                   { 49, 48, 47, 46, 45, 44, 43, 42, 41, 40 },
                   { 40, 41, 42, 43, 44, 45, 46, 47 } },
        MidiCase { "ReleasingTheOnlyKeyKeepsIt", chord, 0, 0, { 60, -60 }, { 60, 72, 84, 96, 108, 120, 132, 144 } },
        // Hands let go of a chord one key at a time: releases never retune.
        MidiCase { "ReleasingKeysOneByOneKeepsTheChord",
                   chord,
                   0,
                   0,
                   { 60, 64, 67, -64, -60, -67 },
                   { 60, 64, 67, 72, 76, 79, 84, 88 } },
        MidiCase { "ReleasedKeysLeaveTheChordAtTheNextNoteOn",
                   chord,
                   0,
                   0,
                   { 60, 64, 67, -64, -67, 72 },
                   { 60, 72, 72, 84, 84, 96, 96, 108 } },
        MidiCase { "AReleasedKeyBelowTheEightLetsTheNinthInAtTheNextNoteOn",
                   chord,
                   0,
                   0,
                   { 40, 41, 42, 43, 44, 45, 46, 47, 48, -41, 60 },
                   { 40, 42, 43, 44, 45, 46, 47, 48 } },
        MidiCase { "ANoteAfterReleasingEveryKeyStartsANewChord",
                   chord,
                   0,
                   0,
                   { 60, 64, -60, -64, 70 },
                   { 70, 82, 94, 106, 118, 130, 142, 154 } },
        MidiCase { "AllNotesOffKeepsTheChord", chord, 0, 0, { 60, 67, allOff }, { 60, 67, 72, 79, 84, 91, 96, 103 } },
        MidiCase { "AllNotesOffForgetsTheHeldKeys",
                   chord,
                   0,
                   0,
                   { 60, 67, allOff, 50 },
                   { 50, 62, 74, 86, 98, 110, 122, 134 } },
        MidiCase {
            "ResetReturnsToTheParameters", chord, 0, 1, { 60, 67, resetAll }, { 36, 43, 48, 52, 55, 59, 62, 64 } },
        MidiCase { "KeysOutsideMidiAreIgnored", chord, 0, 1, { 128, 5000, -1 }, { 36, 43, 48, 52, 55, 59, 62, 64 } },
        // The sustain pedal, as on a piano.
        MidiCase { "PedalKeepsReleasedKeysInTheNextChord",
                   chord,
                   0,
                   0,
                   { pedalDown, 60, 64, -60, -64, 67 },
                   { 60, 64, 67, 72, 76, 79, 84, 88 } },
        MidiCase { "LiftingThePedalLetsGoOfKeysNoLongerHeld",
                   chord,
                   0,
                   0,
                   { pedalDown, 60, 64, -60, pedalUp, 67 },
                   { 64, 67, 76, 79, 88, 91, 100, 103 } },
        MidiCase { "LiftingThePedalRetunesNothing",
                   chord,
                   0,
                   0,
                   { pedalDown, 60, 64, -60, -64, pedalUp },
                   { 60, 64, 72, 76, 84, 88, 96, 100 } },
        MidiCase { "AKeyPressedAgainWhileSustainedStaysAfterTheLift",
                   chord,
                   0,
                   0,
                   { pedalDown, 60, -60, 60, pedalUp, 67 },
                   { 60, 67, 72, 79, 84, 91, 96, 103 } },
        MidiCase { "AKeyReleasedAgainWhileSustainedStaysSustained",
                   chord,
                   0,
                   0,
                   { pedalDown, 60, -60, 60, -60, 64 },
                   { 60, 64, 72, 76, 84, 88, 96, 100 } },
        MidiCase { "AKeyReleasedBeforeThePedalGoesDownIsNotKept",
                   chord,
                   0,
                   0,
                   { 60, -60, pedalDown, 64 },
                   { 64, 76, 88, 100, 112, 124, 136, 148 } },
        MidiCase { "AllNotesOffLetsGoOfSustainedKeys",
                   chord,
                   0,
                   0,
                   { pedalDown, 60, -60, allOff, 64 },
                   { 64, 76, 88, 100, 112, 124, 136, 148 } },
        MidiCase { "PedalLeavesTheRootToTheLastNoteOn",
                   root,
                   0,
                   0,
                   { pedalDown, 62, -62, 67, -67, 62 },
                   { 38, 45, 50, 53, 57, 60, 64, 65 } },
        MidiCase { "ChordWithOffsetsAndLocks",
                   chord,
                   4,
                   1,
                   { 60, 64, 67 },
                   { 40.25f, 64, 67, 72, 76, 79, 84, 68 - 0.5f },
                   { 0.25f, 0, 0, 0, 0, 0, 0, -0.5f },
                   { true, false, false, false, false, false, false, true } }),
    [] (const auto& info) { return info.param.name; });

TEST (MidiTuningState, KeepsTheRootAndTheChord)
{
    MidiTuning midi;
    EXPECT_EQ (midi.rootPitchClass(), -1);
    EXPECT_EQ (midi.chordSize(), 0);

    // Ends on key 0, whose pitch class 0 must be told apart from the -1 of no note yet. The keys
    // arrive unsorted, and chordKey has to give them in rising order: 0, 59, 64, 127.
    play (midi, { 64, 59, 127, 0 });
    EXPECT_EQ (midi.rootPitchClass(), 0);
    ASSERT_EQ (midi.chordSize(), 4);
    EXPECT_EQ (midi.chordKey (0), 0);
    EXPECT_EQ (midi.chordKey (3), 127);

    play (midi, { -1, -2 }); // keys that are not held change nothing
    EXPECT_EQ (midi.chordSize(), 4);
    play (midi, { 59 }); // a key pressed twice is one key
    EXPECT_EQ (midi.chordSize(), 4);
    play (midi, { -59, -64 }); // releases leave the chord as it is ...
    EXPECT_EQ (midi.chordSize(), 4);
    play (midi, { 61 }); // ... until the next note-on
    // 59 and 64 drop out now; 0, 127 and the new 61 remain, which puts 61 at index 1.
    ASSERT_EQ (midi.chordSize(), 3);
    EXPECT_EQ (midi.chordKey (1), 61);
}

// 0.9 must stay at scale, so the value is cut and not rounded; 7 and -1 land on the last and the
// first source. NaN needs a rule of its own, as converting it to an integer is undefined in C++.
TEST (MidiTuningSource, ChoiceValuesTruncateAndClamp)
{
    const std::array<std::pair<float, TuningSource>, 9> cases { {
        { 0.0f, TuningSource::scale },
        { 0.9f, TuningSource::scale },
        { 1.0f, TuningSource::midiRoot },
        { 2.0f, TuningSource::midiChord },
        { 3.0f, TuningSource::inputChord },
        { 4.0f, TuningSource::inputKey },
        { 7.0f, TuningSource::inputKey },
        { -1.0f, TuningSource::scale },
        { NAN, TuningSource::scale },
    } };
    for (const auto& [value, source] : cases)
        EXPECT_EQ (tuningSourceFromValue (value), source) << value;
}

TEST (MidiTuningWithATable, ChordKeysSoundTheirDegreesFromTheRootParameter)
{
    // Pythagorean degrees on the white keys: the third and the fifth differ from equal steps.
    const auto scale = readScalaScale ("pythagorean\n12\n256/243\n9/8\n32/27\n81/64\n4/3\n729/512\n3/2\n128/81\n"
                                       "27/16\n16/9\n243/128\n2/1\n");
    ASSERT_TRUE (scale.ok()) << scale.error;
    // The black keys of the pattern (C root) are left out.
    const auto mapping = readKeyboardMapping ("12\n0\n127\n60\n69\n440\n12\n0\nx\n2\nx\n4\n5\nx\n7\nx\n9\nx\n11\n");
    ASSERT_TRUE (mapping.ok()) << mapping.error;
    const TuningTable table = makeTuningTable (scale.value, &mapping.value);

    MidiTuning midi;
    play (midi, { 60, 61, 64, 67 }); // C, C sharp (left out), E, G
    const Notes notes = tunedNotes (chord, 0.0f, 0.0f, {}, {}, table, midi);
    // The equal-step position plus the deviation in semitones: 81/64 is about 407.82 cents, so the
    // third is 4.0782, and the fifth, at about 701.96 cents, is 7.0196.
    const double third = 4.0 + (1200.0 * std::log2 (81.0 / 64.0) - 400.0) / 100.0;
    const double fifth = 7.0 + (1200.0 * std::log2 (3.0 / 2.0) - 700.0) / 100.0;
    // C is expected at 60. With key 69 at 440 Hz and 27/16 above C, the mapping's own reference
    // would put C about 5.87 cents lower, so the chord takes its root from the parameter. The
    // left-out C sharp uses up no string.
    const std::array<double, kNumStrings> expected {
        60.0, 60.0 + third, 60.0 + fifth, 72.0, 72.0 + third, 72.0 + fifth, 84.0, 84.0 + third,
    };
    for (int i = 0; i < kNumStrings; ++i)
        EXPECT_NEAR (notes[(size_t) i], expected[(size_t) i], 1e-5) << "string " << i + 1;

    // Every held key left out: the strings go back to the parameters' rule.
    midi.reset();
    // The reset before this matters: without it 60, 64 and 67 would still be held and stay in the
    // chord.
    play (midi, { 61, 63 });
    EXPECT_EQ (tunedNotes (chord, 0.0f, 0.0f, {}, {}, table, midi),
               tunedNotes (TuningSource::scale, 0.0f, 0.0f, {}, {}, table, midi));
}

} // namespace
} // namespace halvorin
