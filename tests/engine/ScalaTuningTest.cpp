/*
 * Scale and keyboard-mapping texts are turned into a tuning table and checked against intervals
 * worked out by hand. Text goes through readScalaScale and readKeyboardMapping into
 * makeTuningTable; the table is then asked for one key through keySemitones or for a whole set of
 * strings through tunedNotes. Twelve equal steps must reproduce blockNotes exactly, while other
 * scales are compared with ratios in cents. Two parameterised suites hold the texts the readers
 * must refuse, each with its error. The tests share only constants and text-building helpers, so
 * they can run in any order.
 */
#include "engine/tuning/ScalaTuning.h"
#include "engine/tuning/Tuning.h"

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
// Value-initialised, so every entry is false.
constexpr std::array<bool, kNumStrings> noLocks {};

// Binary mode keeps the line endings exactly as stored, so a carriage return in a fixture reaches
// the reader. A file that cannot be opened gives an empty string, which readScalaScale refuses, so
// a missing scale shows up as a failed check in tableFrom.
std::string fixture (const std::string& name)
{
    std::ifstream file (std::string (HALVORIN_TUNING_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Uses EXPECT rather than ASSERT because a fatal assertion can only return from a function whose
// return type is void. After a failed reading it therefore carries on and builds a table from
// whatever value the result holds.
TuningTable tableFrom (const std::string& scl, const std::string& kbm = {})
{
    const auto scale = readScalaScale (scl);
    EXPECT_TRUE (scale.ok()) << scale.error;
    // Empty text stands for no mapping here and must not reach readKeyboardMapping, which refuses
    // it for missing lines.
    if (kbm.empty())
        return makeTuningTable (scale.value, nullptr);
    const auto mapping = readKeyboardMapping (kbm);
    EXPECT_TRUE (mapping.ok()) << mapping.error;
    return makeTuningTable (scale.value, &mapping.value);
}

// The ratio must be above zero. For example 3/2 gives about 701.955 and 2/1 gives 1200.
double cents (double ratio) { return 1200.0 * std::log2 (ratio); }

// --- Twelve equal steps change nothing ---------------------------------------------------------

TEST (ScalaTwelveEqual, GivesTodaysNotesBitForBitInEveryMode)
{
    const std::string withRatioOctave = fixture ("12-equal.scl");
    std::string withCentsOctave = "12 equal, all in cents\n12\n";
    // The ".0" matters: a number with a point is read as cents, one without as a ratio. "100.0" is
    // one semitone, but "100" would mean 100/1, about 7973 cents.
    for (int step = 1; step <= 12; ++step)
        withCentsOctave += std::to_string (step * 100) + ".0\n";

    // No offsets, a mixture of fractions, and a wide pair at the two ends. Values such as 0.1f
    // have no exact binary form, so adding them in a different order could change the last bit and
    // fail the exact comparisons below.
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
                    // blockNotes takes no table, so it gives the notes as they are without any
                    // tuning. Comparing the arrays with EXPECT_EQ allows no tolerance on any
                    // string.
                    const Notes expected = blockNotes (r, s, offsets);
                    // Made anew for each combination, so that no note-on from the previous one can
                    // reach the checks that need a state without notes.
                    MidiTuning midi;
                    EXPECT_EQ (tunedNotes (TuningSource::scale, r, s, offsets, noLocks, table, midi), expected);
                    EXPECT_EQ (tunedNotes (TuningSource::scale, r, s, offsets, noLocks, none, midi), expected);
                    // Before any note the MIDI sources follow the parameters too.
                    EXPECT_EQ (tunedNotes (TuningSource::midiRoot, r, s, offsets, noLocks, table, midi), expected);
                    EXPECT_EQ (tunedNotes (TuningSource::midiChord, r, s, offsets, noLocks, table, midi), expected);

                    // A note-on whose pitch class is the root gives the same notes.
                    midi.noteOn (60 + root);
                    // The root parameter is 5 here while the expected notes were worked out from
                    // r. Except when r is itself 5, the two can agree only if the root comes from
                    // the note-on.
                    EXPECT_EQ (tunedNotes (TuningSource::midiRoot, 5.0f, s, offsets, noLocks, table, midi), expected)
                        << "root " << root << " scale " << scale;

                    // Adds two notes to the one already sent, giving the chord source three
                    // note-ons. With root 11 the last of them, 71, repeats the first, so a
                    // duplicate is covered as well.
                    midi.noteOn (45 + scale);
                    midi.noteOn (71);
                    // The chord no longer has to match blockNotes, so the empty table serves as
                    // the reference instead.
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
    // Cents above note 36, built from the ratios themselves. The sixth string, for example, is an
    // octave and 15/8 up: 1200 + 1088.27 = 2288.27 cents, or note 58.88.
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
    // The notes are floats. Between 32 and 64 neighbouring floats lie about 0.0004 cents apart, so
    // the tolerance has to be far wider than the 1e-9 used for the doubles from keySemitones.
    for (int i = 0; i < kNumStrings; ++i)
        EXPECT_NEAR ((notes[(size_t) i] - 36.0) * 100.0, expectedCents[(size_t) i], 1e-3) << "string " << i + 1;

    // Below the root the degrees repeat an octave down.
    double semitones = 0.0;
    // Steps divide by rounding down, not towards zero: -1 is degree 11 of the period below, so
    // 1088.27 - 1200 = -111.73 cents.
    ASSERT_TRUE (keySemitones (table, -1, 35, semitones));
    EXPECT_NEAR (semitones * 100.0, cents (15.0 / 8.0) - 1200.0, 1e-9);
    // Here -25 is three periods down plus degree 11, which gives 1088.27 - 3600 = -2511.73 cents.
    // The key passed, 11, is 36 - 25.
    ASSERT_TRUE (keySemitones (table, -25, 11, semitones));
    EXPECT_NEAR (semitones * 100.0, cents (15.0 / 8.0) - 3600.0, 1e-9);
}

TEST (ScalaNonOctave, DegreesRepeatEveryPeriod)
{
    // Three degrees to a period of 700 cents, and the tritave (3/1) in thirteen equal steps.
    const TuningTable fifths = tableFrom ("fifths\n3\n100.0\n250.0\n700.0\n");
    // The last line of a scale is its period, and degree 0 is implied. The degrees inside one
    // period are therefore 0, 1 and 2.5 semitones, and 7 is where the next period starts.
    EXPECT_EQ (fifths.periodSemitones, 7.0);
    // Step 5 is one period plus degree 2, 7 + 2.5 = 9.5. Step -1 is one period down plus degree 2,
    // -7 + 2.5 = -4.5. Step -3 falls exactly on the period below.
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
        // No case expects -99, so a call that returned true without writing its result would be
        // noticed.
        double semitones = -99.0;
        ASSERT_TRUE (keySemitones (fifths, steps, 60, semitones)) << steps;
        EXPECT_DOUBLE_EQ (semitones, expected) << steps << " steps";
    }

    std::string bohlenPierce = "Bohlen-Pierce\n13\n";
    // Stops before step 13 because the period is written as the ratio 3/1 below, which keeps it
    // free of the rounding to six decimals that std::to_string applies to the inner steps.
    for (int step = 1; step < 13; ++step)
        bohlenPierce += std::to_string (cents (3.0) * step / 13.0) + "\n"; // std::to_string writes a point
    bohlenPierce += "3/1\n";
    const TuningTable tritave = tableFrom (bohlenPierce);
    double semitones = 0.0;
    // Twenty-six steps are two whole periods, so only the ratio counts and the tolerance can be
    // tight.
    ASSERT_TRUE (keySemitones (tritave, 26, 62, semitones));
    EXPECT_NEAR (semitones * 100.0, 2.0 * cents (3.0), 1e-9);
    // Fourteen steps are one period plus degree 1, which was written with six decimals; hence the
    // wider tolerance.
    ASSERT_TRUE (keySemitones (tritave, 14, 50, semitones));
    EXPECT_NEAR (semitones * 100.0, cents (3.0) * 14.0 / 13.0, 1e-4);
}

TEST (ScalaTable, AnEmptyTableIsTwelveEqualSteps)
{
    const TuningTable none;
    // The steps run well past the MIDI key range in both directions, since the result depends on
    // the step count and has no limit at these distances.
    for (const int steps : { -200, -13, -1, 0, 5, 12, 300 })
    {
        // One half is not a whole number of steps, so a leftover start value cannot pass for a
        // result.
        double semitones = 0.5;
        ASSERT_TRUE (keySemitones (none, steps, 60, semitones));
        EXPECT_EQ (semitones, static_cast<double> (steps));
    }
    // A scale the reader would refuse leaves the table empty rather than half made.
    EXPECT_EQ (makeTuningTable (ScalaScale { "", { 100.0, -5.0 } }, nullptr).numDegrees, 0);
    EXPECT_EQ (makeTuningTable (ScalaScale { "", {} }, nullptr).numDegrees, 0);
    // Every ordered comparison with NAN is false, so a check such as "period <= 0" alone would let
    // this scale through.
    EXPECT_EQ (makeTuningTable (ScalaScale { "", { 100.0, NAN } }, nullptr).numDegrees, 0);
}

// --- Keyboard mappings -------------------------------------------------------------------------

// Seven keys a pattern, the fourth left out, seven degrees of twelve to a pattern: the white keys
// of a major scale laid on every key.
constexpr const char* sevenKeyMapping = "! seven.kbm\r\n"
                                        "7\r\n"
                                        "40\r\n"
                                        "100\r\n"
                                        "60\r\n"
                                        "69\r\n"
                                        "440.0\r\n"
                                        "12\r\n"
                                        "0\r\n"
                                        "2\r\n"
                                        "4\r\n"
                                        "x\r\n"
                                        "7\r\n"
                                        "9   ! sixth\r\n"
                                        "11\r\n";

TEST (ScalaMapping, ASevenKeyPatternWithAGapPlaysItsDegrees)
{
    const TuningTable table = tableFrom (fixture ("just-intonation.scl"), sevenKeyMapping);
    // The key marked 'x' still counts towards the pattern's length.
    ASSERT_EQ (table.mappingSize, 7);

    // A step picks an entry of the pattern and the entry picks a degree. Step 11 is one pattern
    // plus entry 4, so degree 12 + 7: an octave and a fifth. Step -1 is entry 6 of the pattern
    // below, so degree 11 - 12.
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

    // Collects the output of four refused calls in a row; the last check proves that none of them
    // wrote to it.
    double untouched = 123.0;
    EXPECT_FALSE (keySemitones (table, 3, 63, untouched)); // the 'x'
    EXPECT_FALSE (keySemitones (table, -4, 56, untouched)); // the 'x' a pattern down
    // Step 0 does have a degree in the pattern, so only the key range can refuse this call and the
    // next.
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
    // Traced from 38: 12 steps are one pattern and five keys, 12 + 9 = 21, giving 59; 27 steps are
    // three patterns and six keys, 36 + 11 = 47, giving 85. A string left out keeps its plain step
    // count, 38 + 17 = 55, so string 5 ends up below string 4.
    const Notes expected { 38.0f, 50.0f, 59.0f, 64.0f, 55.0f, 71.0f, 62.0f, 85.0f };
    EXPECT_EQ (notes, expected);
}

TEST (ScalaMapping, ThePentatonicFixtureRepeatsEveryFiveKeys)
{
    const TuningTable table = tableFrom (fixture ("12-equal.scl"), fixture ("pentatonic.kbm"));
    // Step 8 is one pattern plus three keys, 12 + 7 = 19 semitones; step -1 is the last key of the
    // pattern below, 9 - 12 = -3.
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
    // The mapping has two keys, for degrees 1 and 2, and a period degree of 0. Taken literally,
    // that zero would put every pattern on the same degrees; read as the scale's three degrees, it
    // moves each pattern by 1200 cents.
    const TuningTable table = tableFrom ("three\n3\n200.0\n500.0\n1200.0\n", "2\n0\n127\n60\n69\n440\n0\n1\n2\n");
    double semitones = 0.0;
    // One pattern up, entry 0: degree 4 is degree 1 a period higher, 2 + 12 = 14.
    ASSERT_TRUE (keySemitones (table, 2, 62, semitones)); // degree 1 + 3
    EXPECT_EQ (semitones, 14.0);
    // One pattern down, entry 1: degree -1 is degree 2 a period lower, 5 - 12 = -7.
    ASSERT_TRUE (keySemitones (table, -1, 59, semitones)); // degree 2 - 3
    EXPECT_EQ (semitones, -7.0);
}

// --- Reading .scl --------------------------------------------------------------------------------

struct TextCase
{
    // Becomes the test's suffix, so it must be unique within its suite and use only characters
    // GoogleTest accepts in a test name.
    std::string name;
    std::string text;
    const char* error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase. It keeps texts hundreds of digits long out of the test output.
void PrintTo (const TextCase& c, std::ostream* os) { *os << c.name; }

// A digit, `zeros` zeros and a tail: numbers too long for any integer type.
std::string digitsThen (char first, int zeros, const char* tail)
{
    // Round brackets are needed: braces would make a string of two characters, the first with the
    // value 1.
    std::string text (1, first);
    text.append (static_cast<std::size_t> (zeros), '0');
    text += tail;
    return text;
}

// Wraps note lines in the smallest complete scale. The count is written as given and not compared
// with the lines, which lets a case announce more notes than it supplies.
std::string scl (const std::string& notes, int count = 1)
{
    std::string text = "d\n";
    text += std::to_string (count);
    text += "\n";
    text += notes;
    text += "\n";
    return text;
}

// Adds nothing to its base; it gives the suite a name and the type of its parameter.
class ScalaRefusedTest : public ::testing::TestWithParam<TextCase>
{};

TEST_P (ScalaRefusedTest, SaysWhatIsWrong)
{
    const auto result = readScalaScale (GetParam().text);
    EXPECT_FALSE (result.ok());
    EXPECT_EQ (result.error, GetParam().error);
    // Notes read before the faulty line must not survive: in PeriodZero the first note, 100.0, is
    // well formed and is still dropped.
    EXPECT_TRUE (result.value.cents.empty());
}

// Near neighbours get different errors. A count with too many digits for an integer is too many
// notes, not a bad count. 3/0 is malformed, while 0/1 and a bare 0 are ratios that are not
// positive. HugeRatio fits in a double but lies near 397000 cents, past the limit. Count129
// supplies one line only, so the count's limit must be checked before the lines are missed.
INSTANTIATE_TEST_SUITE_P (
    Scala, ScalaRefusedTest,
    ::testing::Values (
        TextCase { "Empty", "", kScalaNoNotes }, TextCase { "OnlyComments", "! a\r\n! b\r\n", kScalaNoNotes },
        TextCase { "NoCount", "description\n\n\n", kScalaNoNotes },
        TextCase { "CountZero", "d\n0\n100.0\n", kScalaNoNotes },
        TextCase { "CountWithAPoint", "d\n12.0\n", kScalaBadCount },
        TextCase { "CountNegative", "d\n-3\n100.0\n", kScalaBadCount },
        TextCase { "CountAWord", "d\ntwelve\n", kScalaBadCount },
        TextCase { "Count129", scl ("100.0", 129), kScalaTooManyNotes },
        TextCase { "CountPastAnyInteger", "d\n99999999999999999999999\n", kScalaTooManyNotes },
        TextCase { "CountAboveTheLines", scl ("100.0\n200.0", 3), kScalaMissingNotes },
        TextCase { "AWord", scl ("abc"), kScalaBadNote }, TextCase { "Exponent", scl ("1e3"), kScalaBadNote },
        TextCase { "ExponentWithPoint", scl ("1.5e3"), kScalaBadNote },
        TextCase { "InfinityWithPoint", scl ("inf."), kScalaBadNote },
        TextCase { "NotANumber", scl ("nan"), kScalaBadNote }, TextCase { "TwoPoints", scl ("1.2.3"), kScalaBadNote },
        TextCase { "Comma", scl ("1,5"), kScalaBadNote }, TextCase { "TwoSigns", scl ("+-100.0"), kScalaBadNote },
        TextCase { "ZeroDenominator", scl ("3/0"), kScalaBadNote },
        TextCase { "TwoSlashes", scl ("3/2/1"), kScalaBadNote },
        TextCase { "NoDenominator", scl ("3/"), kScalaBadNote },
        TextCase { "RatioOfCents", scl ("3.0/2"), kScalaBadNote },
        TextCase { "ZeroRatio", scl ("0/1"), kScalaRatioNotPositive },
        TextCase { "ZeroWholeNumber", scl ("0"), kScalaRatioNotPositive },
        TextCase { "NegativeRatio", scl ("-3/2"), kScalaRatioNotPositive },
        TextCase { "NegativeDenominator", scl ("3/-2"), kScalaRatioNotPositive },
        TextCase { "CentsPastTheLimit", scl ("120000.5"), kScalaNoteTooFar },
        TextCase { "CentsPastAnyDouble", scl (digitsThen ('1', 400, ".0")), kScalaNoteTooFar },
        TextCase { "HugeRatio", scl (digitsThen ('1', 100, "/3")), kScalaNoteTooFar },
        TextCase { "RatioPastAnyDouble", scl ("1/" + digitsThen ('1', 400, "")), kScalaNoteTooFar },
        TextCase { "PeriodZero", scl ("100.0\n0.0", 2), kScalaPeriodNotAbove },
        TextCase { "PeriodNegative", scl ("-1200.0"), kScalaPeriodNotAbove },
        TextCase { "PeriodUnison", scl ("1/1"), kScalaPeriodNotAbove },
        TextCase { "PeriodBelowUnison", scl ("1/2"), kScalaPeriodNotAbove }),
    [] (const auto& info) { return info.param.name; });

TEST (ScalaRead, ToleratesTheWaysFilesAreWritten)
{
    // Covers comment lines, carriage returns, blanks and tabs before a value, words after it, and
    // an empty line between the count and the notes. The count of 4 ends the reading, so the last
    // line is never taken for a note.
    const auto result = readScalaScale ("! tolerant.scl\r\n"
                                        "!\r\n"
                                        "  A tolerant scale  \r\n"
                                        "\t 4   notes follow\r\n"
                                        "\r\n"
                                        "   100.0 cents, a semitone\r\n"
                                        "\t81/64\tPythagorean third\r\n"
                                        "+5.\r\n"
                                        "  2   \r\n"
                                        "ignored after the last note\r\n");
    ASSERT_TRUE (result.ok()) << result.error;
    EXPECT_EQ (result.value.description, "A tolerant scale");
    // "+5." has a point and is 5 cents, while "2" has none and is the ratio 2/1, 1200 cents. 81/64
    // is about 407.82.
    const std::vector<double> expected { 100.0, cents (81.0 / 64.0), 5.0, 1200.0 };
    ASSERT_EQ (result.value.cents.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (result.value.cents[i], expected[i], 1e-9) << "note " << i + 1;
}

TEST (ScalaRead, KeepsAnEmptyDescriptionAndNegativeDegrees)
{
    // The first line that is not a comment is the description even when it is empty; skipping it
    // would make "3" the description. Only the period has to be above zero, so inner degrees may
    // be negative. The last line has no line break and still counts.
    const auto result = readScalaScale ("!\n\n3\n-50.0\n-.5\n700.0");
    ASSERT_TRUE (result.ok()) << result.error;
    EXPECT_EQ (result.value.description, "");
    EXPECT_EQ (result.value.cents, (std::vector<double> { -50.0, -0.5, 700.0 }));
}

TEST (ScalaRead, Takes128NotesAndLongRatios)
{
    std::string text = "128 notes\n128\n";
    for (int i = 1; i < 128; ++i)
        text += std::to_string (i * 9) + ".375\n";
    // The numbers have 41 and 40 digits, far more than a 64-bit integer holds, yet their quotient
    // is an ordinary octave. Long digits alone are no reason to refuse a ratio.
    text += digitsThen ('1', 40, "/") + digitsThen ('5', 39, "\n"); // 2/1, written long
    const auto result = readScalaScale (text);
    ASSERT_TRUE (result.ok()) << result.error;
    ASSERT_EQ (result.value.cents.size(), 128u);
    // Three eighths is exact in binary, so this can be compared without a tolerance.
    EXPECT_EQ (result.value.cents[1], 18.375);
    EXPECT_NEAR (result.value.cents.back(), 1200.0, 1e-9);
}

// --- Reading .kbm --------------------------------------------------------------------------------

std::string kbm (const std::string& size, const std::string& first, const std::string& last,
                 const std::string& frequency, const std::string& period, const std::string& entries)
{
    // The middle key 60 and reference key 69 are fixed for every case. Entries bring their own
    // line breaks, so an empty string adds no entry line at all.
    return size + "\n" + first + "\n" + last + "\n60\n69\n" + frequency + "\n" + period + "\n" + entries;
}

class MappingRefusedTest : public ::testing::TestWithParam<TextCase>
{};

TEST_P (MappingRefusedTest, SaysWhatIsWrong)
{
    const auto result = readKeyboardMapping (GetParam().text);
    EXPECT_FALSE (result.ok());
    EXPECT_EQ (result.error, GetParam().error);
}

// The size is judged before the entries are counted: Size129 has none and must still report its
// size. A size too long for an integer is too large rather than malformed, but a frequency that
// overflows a double is a bad number. The same "-1" is a bad number as a size and a bad key as a
// first key.
INSTANTIATE_TEST_SUITE_P (
    Scala, MappingRefusedTest,
    ::testing::Values (TextCase { "Empty", "", kMappingMissingLines },
                       TextCase { "HeaderCutShort", "! k\n3\n0\n127\n60\n69\n", kMappingMissingLines },
                       TextCase { "EntriesMissing", kbm ("3", "0", "127", "440", "12", "0\n1\n"),
                                  kMappingMissingLines },
                       TextCase { "SizeAWord", kbm ("seven", "0", "127", "440", "12", ""), kMappingBadNumber },
                       TextCase { "SizeNegative", kbm ("-1", "0", "127", "440", "12", ""), kMappingBadNumber },
                       TextCase { "SizeWithPoint", kbm ("1.0", "0", "127", "440", "12", "0\n"), kMappingBadNumber },
                       TextCase { "FrequencyNotANumber", kbm ("0", "0", "127", "nan", "12", ""), kMappingBadNumber },
                       TextCase { "FrequencyInfinite", kbm ("0", "0", "127", "inf", "12", ""), kMappingBadNumber },
                       TextCase { "FrequencyOverflows", kbm ("0", "0", "127", "1e999", "12", ""), kMappingBadNumber },
                       TextCase { "FrequencyZero", kbm ("0", "0", "127", "0.0", "12", ""), kMappingBadNumber },
                       TextCase { "FrequencyNegative", kbm ("0", "0", "127", "-440", "12", ""), kMappingBadNumber },
                       TextCase { "Size129", kbm ("129", "0", "127", "440", "12", ""), kMappingTooLarge },
                       TextCase { "SizePastAnyInteger", kbm ("99999999999999999999999", "0", "127", "440", "12", ""),
                                  kMappingTooLarge },
                       TextCase { "KeyAbove127", kbm ("0", "0", "128", "440", "12", ""), kMappingBadKey },
                       TextCase { "KeyBelow0", kbm ("0", "-1", "127", "440", "12", ""), kMappingBadKey },
                       TextCase { "KeysReversed", kbm ("0", "70", "60", "440", "12", ""), kMappingKeysReversed },
                       TextCase { "PeriodNegative", kbm ("0", "0", "127", "440", "-12", ""), kMappingBadDegree },
                       TextCase { "EntryAWord", kbm ("2", "0", "127", "440", "12", "0\ny\n"), kMappingBadDegree },
                       TextCase { "EntryNegative", kbm ("2", "0", "127", "440", "12", "0\n-2\n"), kMappingBadDegree },
                       TextCase { "EntryTooHigh", kbm ("2", "0", "127", "440", "12", "0\n1025\n"), kMappingBadDegree },
                       TextCase { "EntryCents", kbm ("2", "0", "127", "440", "12", "0\n100.0\n"), kMappingBadDegree }),
    [] (const auto& info) { return info.param.name; });

TEST (ScalaReadMapping, ReadsEveryField)
{
    const auto result = readKeyboardMapping (sevenKeyMapping);
    ASSERT_TRUE (result.ok()) << result.error;
    const auto& m = result.value;
    EXPECT_EQ (m.firstKey, 40);
    EXPECT_EQ (m.lastKey, 100);
    EXPECT_EQ (m.middleKey, 60);
    EXPECT_EQ (m.referenceKey, 69);
    EXPECT_EQ (m.referenceFrequency, 440.0);
    EXPECT_EQ (m.periodDegree, 12);
    // The 'x' is stored as -1, which cannot be confused with a degree because degrees start at 0.
    // The comment after the 9 is ignored.
    EXPECT_EQ (m.degrees, (std::vector<int> { 0, 2, 4, -1, 7, 9, 11 }));

    // A capital X works like the small one, a period degree of 0 is accepted, and 1024 is the
    // highest entry allowed; 1025 is refused above.
    const auto capital = readKeyboardMapping (kbm ("2", "0", "127", "261.6255653", "0", "X\n1024\n"));
    ASSERT_TRUE (capital.ok()) << capital.error;
    EXPECT_EQ (capital.value.degrees, (std::vector<int> { -1, 1024 }));
}

} // namespace
} // namespace halvorin
