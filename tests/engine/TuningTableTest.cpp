// Tuning tables from Scala scales and mappings, and the notes the strings take from them.
#include "engine/tuning/ScalaFile.h"
#include "engine/tuning/Tuning.h"
#include "engine/tuning/TuningSource.h"
#include "engine/tuning/TuningTable.h"
#include "ScalaTexts.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace halvorin
{
namespace
{

using Notes = std::array<float, kNumStrings>;
// Empty braces set each flag to false, so no string is locked in these tests.
constexpr std::array<bool, kNumStrings> noLocks {};

// Reads a fixture whole, in binary mode so that its line endings reach the reader unchanged. A
// file that cannot be opened yields an empty string here, and the failure shows up in whatever
// uses the text.
std::string fixture (const std::string& name)
{
    std::ifstream file (std::string (HALVORIN_TUNING_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Goes from text to table the way the tests need it. An empty kbm means no mapping, passed on as a
// null pointer. The checks are EXPECT because ASSERT can only be used in functions that return
// void.
TuningTable tableFrom (const std::string& scl, const std::string& kbm = {})
{
    const auto scale = readScalaScale (scl);
    EXPECT_TRUE (scale.ok()) << scale.error;
    if (kbm.empty())
        return makeTuningTable (scale.value, nullptr);
    const auto mapping = readKeyboardMapping (kbm);
    EXPECT_TRUE (mapping.ok()) << mapping.error;
    return makeTuningTable (scale.value, &mapping.value);
}

double cents (double ratio) { return 1200.0 * std::log2 (ratio); }

// --- Twelve equal steps change nothing ---------------------------------------------------------

TEST (ScalaTwelveEqual, GivesTodaysNotesBitForBitInEveryMode)
{
    const std::string withRatioOctave = fixture ("12-equal.scl");
    std::string withCentsOctave = "12 equal, all in cents\n12\n";
    // The point matters: in a Scala file a value with a point is in cents, and one without is a
    // ratio, so a bare 1200 would mean 1200/1.
    for (int step = 1; step <= 12; ++step)
        withCentsOctave += std::to_string (step * 100) + ".0\n";

    // No offsets, a mix of fractional ones, and the two extremes of 36 semitones, so that adding
    // the offset is covered where float rounding could differ between the two paths.
    const std::array<Notes, 3> offsetSets { {
        {},
        { 0.25f, -0.5f, 1.75f, 0.1f, -12.0f, 0.37f, 12.01f, -0.003f },
        { -36.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 36.0f },
    } };
    const TuningTable none;

    for (const std::string& text : { withRatioOctave, withCentsOctave })
    {
        const TuningTable table = tableFrom (text);
        ASSERT_EQ (table.numDegrees, 12);
        for (int root = 0; root < 12; ++root)
            for (int scale = 0; scale < kNumScales; ++scale)
                for (const auto& offsets : offsetSets)
                {
                    const auto r = static_cast<float> (root);
                    const auto s = static_cast<float> (scale);
                    // The reference comes from the path that knows no table, and the comparisons
                    // are exact.
                    const Notes expected = blockNotes (r, s, offsets);
                    // Made anew for each combination, so no note from an earlier one is still
                    // held.
                    MidiTuning midi;
                    EXPECT_EQ (tunedNotes (TuningSource::scale, r, s, offsets, noLocks, table, midi), expected);
                    EXPECT_EQ (tunedNotes (TuningSource::scale, r, s, offsets, noLocks, none, midi), expected);
                    // Before any note the MIDI sources follow the parameters too.
                    EXPECT_EQ (tunedNotes (TuningSource::midiRoot, r, s, offsets, noLocks, table, midi), expected);
                    EXPECT_EQ (tunedNotes (TuningSource::midiChord, r, s, offsets, noLocks, table, midi), expected);

                    // A note-on whose pitch class is the root gives the same notes.
                    midi.noteOn (60 + root);
                    // The root parameter is a fixed 5 here, so for the other roots the right notes
                    // can only come from the key that was played.
                    EXPECT_EQ (tunedNotes (TuningSource::midiRoot, 5.0f, s, offsets, noLocks, table, midi), expected)
                        << "root " << root << " scale " << scale;

                    // The chord now holds 60 + root, 45 + scale and 71; at root 11 the first and
                    // last are the same key. The table is compared with an empty one, since a
                    // chord's notes are not those of the block.
                    midi.noteOn (45 + scale);
                    midi.noteOn (71);
                    EXPECT_EQ (tunedNotes (TuningSource::midiChord, r, s, offsets, noLocks, table, midi),
                               tunedNotes (TuningSource::midiChord, r, s, offsets, noLocks, none, midi))
                        << "root " << root << " scale " << scale;
                }
    }
}

// --- Other tunings -------------------------------------------------------------------------------

TEST (ScalaJustIntonation, StringsSoundThePureIntervals)
{
    const TuningTable table = tableFrom (fixture ("just-intonation.scl"));
    ASSERT_EQ (table.numDegrees, 12);
    EXPECT_EQ (table.periodSemitones, 12.0);

    // C major from C2 (note 36): root, fifth, octave, major tenth, ...
    const Notes notes = tunedNotes (TuningSource::scale, 0.0f, 1.0f, {}, noLocks, table, MidiTuning {});
    // Strings 6 to 8 lie 23, 26 and 28 steps up: 23 is one octave plus degree 11 (15/8), 26 is two
    // octaves plus degree 2 (9/8), 28 is two octaves plus degree 4 (5/4).
    const std::array<double, kNumStrings> expectedCents {
        0.0,
        cents (3.0 / 2.0),
        1200.0,
        1200.0 + cents (5.0 / 4.0),
        1200.0 + cents (3.0 / 2.0),
        1200.0 + cents (15.0 / 8.0),
        2400.0 + cents (9.0 / 8.0),
        2400.0 + cents (5.0 / 4.0),
    };
    for (int i = 0; i < kNumStrings; ++i)
        EXPECT_NEAR ((notes[(size_t) i] - 36.0) * 100.0, expectedCents[(size_t) i], 1e-3) << "string " << i + 1;

    // Below the root the degrees repeat an octave down.
    double semitones = 0.0;
    // Steps are split with a floor, not a truncation: -1 is degree 11 one period down, and -25 is
    // degree 11 three periods down.
    ASSERT_TRUE (keySemitones (table, -1, 35, semitones));
    EXPECT_NEAR (semitones * 100.0, cents (15.0 / 8.0) - 1200.0, 1e-9);
    ASSERT_TRUE (keySemitones (table, -25, 11, semitones));
    EXPECT_NEAR (semitones * 100.0, cents (15.0 / 8.0) - 3600.0, 1e-9);
}

TEST (ScalaNonOctave, DegreesRepeatEveryPeriod)
{
    // Three degrees to a period of 700 cents, and the tritave (3/1) in thirteen equal steps.
    const TuningTable fifths = tableFrom ("fifths\n3\n100.0\n250.0\n700.0\n");
    EXPECT_EQ (fifths.periodSemitones, 7.0);
    // Five steps are one period plus degree 2, 7 + 2.5 = 9.5. One step down is degree 2 less a
    // period, 2.5 - 7 = -4.5.
    const std::array<std::pair<int, double>, 8> cases { {
        { 0, 0.0 },
        { 1, 1.0 },
        { 2, 2.5 },
        { 3, 7.0 },
        { 5, 9.5 },
        { 7, 15.0 },
        { -1, -4.5 },
        { -3, -7.0 },
    } };
    for (const auto& [steps, expected] : cases)
    {
        // A starting value that no case expects, so a call that returns true without writing its
        // result is noticed.
        double semitones = -99.0;
        ASSERT_TRUE (keySemitones (fifths, steps, 60, semitones)) << steps;
        EXPECT_DOUBLE_EQ (semitones, expected) << steps << " steps";
    }

    std::string bohlenPierce = "Bohlen-Pierce\n13\n";
    for (int step = 1; step < 13; ++step)
        bohlenPierce += std::to_string (cents (3.0) * step / 13.0) + "\n"; // std::to_string writes a point
    bohlenPierce += "3/1\n";
    const TuningTable tritave = tableFrom (bohlenPierce);
    double semitones = 0.0;
    ASSERT_TRUE (keySemitones (tritave, 26, 62, semitones));
    // 26 steps are two whole periods, taken from the ratio 3/1, hence the tight tolerance. The 14
    // steps below also use degree 1, which was written with six decimals, hence the wider one.
    EXPECT_NEAR (semitones * 100.0, 2.0 * cents (3.0), 1e-9);
    ASSERT_TRUE (keySemitones (tritave, 14, 50, semitones));
    EXPECT_NEAR (semitones * 100.0, cents (3.0) * 14.0 / 13.0, 1e-4);
}

TEST (ScalaTable, AnEmptyTableIsTwelveEqualSteps)
{
    const TuningTable none;
    // Steps far outside the MIDI range are returned as they are; an empty table sets no limit.
    for (const int steps : { -200, -13, -1, 0, 5, 12, 300 })
    {
        double semitones = 0.5;
        ASSERT_TRUE (keySemitones (none, steps, 60, semitones));
        EXPECT_EQ (semitones, static_cast<double> (steps));
    }
    // A scale the reader would refuse leaves the table empty rather than half made.
    EXPECT_EQ (makeTuningTable (ScalaScale { "", { 100.0, -5.0 } }, nullptr).numDegrees, 0);
    EXPECT_EQ (makeTuningTable (ScalaScale { "", {} }, nullptr).numDegrees, 0);
    // NaN needs its own case because every ordering comparison with it is false, so a test for a
    // period that is too small would not catch it.
    EXPECT_EQ (makeTuningTable (ScalaScale { "", { 100.0, NAN } }, nullptr).numDegrees, 0);
}

// --- Keyboard mappings -------------------------------------------------------------------------

TEST (ScalaMapping, ASevenKeyPatternWithAGapPlaysItsDegrees)
{
    const TuningTable table = tableFrom (fixture ("just-intonation.scl"), sevenKeyMapping);
    ASSERT_EQ (table.mappingSize, 7);

    // Seven keys make an octave here. Step 11 is one pattern plus key 4, 1200 cents plus a fifth,
    // and step -1 is key 6 of the pattern below.
    const std::array<std::pair<int, double>, 8> mapped { {
        { 0, 0.0 },
        { 2, cents (5.0 / 4.0) },
        { 4, cents (3.0 / 2.0) },
        { 5, cents (5.0 / 3.0) },
        { 7, 1200.0 },
        { 11, 1200.0 + cents (3.0 / 2.0) },
        { -1, cents (15.0 / 8.0) - 1200.0 },
        { -7, -1200.0 },
    } };
    for (const auto& [steps, expectedCents] : mapped)
    {
        double semitones = 0.0;
        ASSERT_TRUE (keySemitones (table, steps, 60 + steps, semitones)) << steps;
        EXPECT_NEAR (semitones * 100.0, expectedCents, 1e-9) << steps << " steps";
    }

    // On failure the function must leave its output alone. The last two calls use step 0, which is
    // mapped, so only the key number can be the cause of the refusal.
    double untouched = 123.0;
    EXPECT_FALSE (keySemitones (table, 3, 63, untouched)); // the 'x'
    EXPECT_FALSE (keySemitones (table, -4, 56, untouched)); // the 'x' a pattern down
    EXPECT_FALSE (keySemitones (table, 0, 39, untouched)); // below the first key
    EXPECT_FALSE (keySemitones (table, 0, 101, untouched)); // above the last key
    EXPECT_EQ (untouched, 123.0);
}

TEST (ScalaMapping, KeysTheMappingLeavesOutKeepTheirEqualInterval)
{
    const TuningTable table = tableFrom (fixture ("12-equal.scl"), sevenKeyMapping);
    // D pentatonic from note 38: string 1 lies below the first key (40); strings 5 and 7 (17
    // and 24 steps) land on the 'x'; the others play the pattern's degrees, seven keys an octave.
    const Notes notes = tunedNotes (TuningSource::scale, 2.0f, 2.0f, {}, noLocks, table, MidiTuning {});
    // String 2 is 7 steps up, a whole pattern, so 38 + 12 = 50. String 3 is 12 steps, one pattern
    // plus key 5 (degree 9), so 38 + 21 = 59. String 5 has no degree and keeps its 17 equal steps,
    // 55.
    const Notes expected { 38.0f, 50.0f, 59.0f, 64.0f, 55.0f, 71.0f, 62.0f, 85.0f };
    EXPECT_EQ (notes, expected);
}

TEST (ScalaMapping, ThePentatonicFixtureRepeatsEveryFiveKeys)
{
    const TuningTable table = tableFrom (fixture ("12-equal.scl"), fixture ("pentatonic.kbm"));
    // Step 8 is one pattern plus key 3, 12 + 7 = 19; step -1 is key 4 of the pattern below, 9 - 12
    // = -3.
    const std::array<std::pair<int, double>, 6> cases { {
        { 1, 2.0 },
        { 4, 9.0 },
        { 5, 12.0 },
        { 8, 19.0 },
        { -1, -3.0 },
        { -5, -12.0 },
    } };
    for (const auto& [steps, expected] : cases)
    {
        double semitones = 0.0;
        ASSERT_TRUE (keySemitones (table, steps, 60 + steps, semitones));
        EXPECT_EQ (semitones, expected) << steps << " steps";
    }
}

TEST (ScalaMapping, APeriodDegreeOfZeroIsTheScaleSize)
{
    // The mapping has two keys, playing degrees 1 and 2 from key 60, and a period degree of 0,
    // which stands for the scale's three degrees. Results are measured from degree 0 and not from
    // what key 60 plays: degree 4 is 12 + 2 = 14.
    const TuningTable table = tableFrom ("three\n3\n200.0\n500.0\n1200.0\n", "2\n0\n127\n60\n69\n440\n0\n1\n2\n");
    double semitones = 0.0;
    ASSERT_TRUE (keySemitones (table, 2, 62, semitones)); // degree 1 + 3
    EXPECT_EQ (semitones, 14.0);
    ASSERT_TRUE (keySemitones (table, -1, 59, semitones)); // degree 2 - 3
    EXPECT_EQ (semitones, -7.0);
}

} // namespace

} // namespace halvorin
