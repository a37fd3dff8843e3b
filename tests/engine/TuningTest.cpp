/*
 * Checks the chain that turns the tuning controls into a delay length. Root, scale and offset give
 * a note for each string; spread, detune and instability shift it to an effective note, which
 * becomes a frequency and then a length in samples. Each stage is a plain function tested by
 * itself with hand-worked figures, so a failure points to the stage that changed. Limits are
 * applied at several stages, and the tests pass some values straight to a later stage because the
 * one before would already have held them.
 */
#include "engine/tuning/Tuning.h"

#include "SignalTools.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>
#include <string>

namespace halvorin
{
namespace
{

using Notes = std::array<float, kNumStrings>;

// One row of the parameterised test; the name is used both in the test's title and in failure
// messages.
struct BlockNoteCase
{
    std::string name;
    float root;
    float scale;
    Notes offsets;
    Notes expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct. Without it a failing case would be printed as raw bytes.
void PrintTo (const BlockNoteCase& c, std::ostream* os) { *os << c.name; }

class BlockNotesTest : public ::testing::TestWithParam<BlockNoteCase>
{};

TEST_P (BlockNotesTest, RootScaleAndOffsetsGiveTheNotes)
{
    const auto& c = GetParam();
    const Notes notes = blockNotes (c.root, c.scale, c.offsets);
    for (int i = 0; i < kNumStrings; ++i)
        EXPECT_FLOAT_EQ (notes[static_cast<std::size_t> (i)], c.expected[static_cast<std::size_t> (i)])
            << "string " << i + 1;
}

// Strings start at note 36 plus the root, then add the scale's interval and the offset. B whole
// tone on string 8 is 36 + 11 + 28 + 36 = 111, and C with -36 on string 1 is 0, the two ends of
// the range tried here. Results are not rounded, so offset 12.01 survives in 80.01. The lambda
// supplies test names, which must be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Tuning, BlockNotesTest,
    ::testing::Values (
        BlockNoteCase { "FSharpMinor", 6, 0, {}, { 42, 49, 54, 57, 61, 64, 68, 69 } },
        BlockNoteCase { "CMajor", 0, 1, {}, { 36, 43, 48, 52, 55, 59, 62, 64 } },
        BlockNoteCase { "DPentatonic", 2, 2, {}, { 38, 45, 50, 53, 55, 57, 62, 65 } },
        BlockNoteCase {
            "BWholeToneHighestNote", 11, 3, { 0, 0, 0, 0, 0, 0, 0, 36 }, { 47, 51, 55, 59, 63, 67, 71, 111 } },
        BlockNoteCase { "AChromatic", 9, 4, {}, { 45, 46, 52, 57, 58, 64, 69, 70 } },
        BlockNoteCase { "CLowestNote", 0, 0, { -36, 0, 0, 0, 0, 0, 0, 0 }, { 0, 43, 48, 51, 55, 58, 62, 63 } },
        BlockNoteCase { "FractionalOffsets",
                        4,
                        1,
                        { 0.25f, -0.5f, 1.75f, 0, 0, 0, -12, 12.01f },
                        { 40.25f, 46.5f, 53.75f, 56, 59, 63, 54, 80.01f } },
        BlockNoteCase { "ScaleAboveRangeIsChromatic", 0, 9.0f, {}, { 36, 37, 43, 48, 49, 55, 60, 61 } },
        BlockNoteCase { "ScaleBelowRangeIsMinor", 0, -3.0f, {}, { 36, 43, 48, 51, 55, 58, 62, 63 } },
        BlockNoteCase { "ScaleValueIsTruncatedNotRounded", 0, 2.9f, {}, { 36, 43, 48, 51, 53, 55, 60, 63 } }),
    [] (const auto& info) { return info.param.name; });

TEST (TuningScaleIndex, TruncatesTowardsZeroThenClamps)
{
    // Truncation means 0.99 is still scale 0, and -0.7 reaches 0 before any clamping. Values past
    // the end take the last index, 4.
    const std::array<std::pair<float, int>, 8> cases { {
        { 0.0f, 0 },
        { 0.99f, 0 },
        { 1.0f, 1 },
        { 3.5f, 3 },
        { 4.0f, 4 },
        { 4.7f, 4 },
        { 1e9f, 4 },
        { -0.7f, 0 },
    } };
    for (const auto& [value, index] : cases)
        EXPECT_EQ (scaleIndexFromValue (value), index) << "scale value " << value;
}

TEST (TuningDisplayedNote, AgreesWithTheBlockNoteForEveryRootAndScale)
{
    for (int root = 0; root < 12; ++root)
        for (int scale = 0; scale < kNumScales; ++scale)
            for (int i = 0; i < kNumStrings; ++i)
            {
                // Gives each string its own fractional offset, from -1 on string 1 to 1.59 on
                // string 8, and the comparison is exact. Agreement is expected for whole roots
                // only; the next test shows where the two part.
                const float offset = 0.37f * static_cast<float> (i) - 1.0f;
                EXPECT_EQ (stringMidiNote (i, static_cast<float> (root), static_cast<float> (scale), offset),
                           blockNote (i, static_cast<float> (root), static_cast<float> (scale), offset))
                    << "root " << root << " scale " << scale << " string " << i;
            }
}

TEST (TuningDisplayedNote, TruncatesAFractionalRootWhereTheBlockNoteKeepsIt)
{
    EXPECT_FLOAT_EQ (stringMidiNote (0, 6.7f, 0.0f, 0.0f), 42.0f);
    EXPECT_FLOAT_EQ (blockNote (0, 6.7f, 0.0f, 0.0f), 42.7f);
    // Only the root is truncated; the offset keeps its fraction: 36 + 6 + 28 - 2.5 = 67.5.
    EXPECT_FLOAT_EQ (stringMidiNote (7, 6.0f, 1.0f, -2.5f), 67.5f);
}

// The distance from note 54 is multiplied by 0.25 + 1.25 * spread. Note 66 is 12 above, so spread
// 0 gives 54 + 3 = 57 and spread 1 gives 54 + 18 = 72. Note 54 itself does not move.
TEST (TuningEffectiveNote, SpreadScalesTheDistanceFromFSharp3)
{
    // Spread 0.6 is the identity, 0 gathers to a quarter of the distance, 1 widens by half.
    EXPECT_FLOAT_EQ (effectiveNote (0, 66.0f, 0.6f, 0.0f, 0.0f), 66.0f);
    EXPECT_FLOAT_EQ (effectiveNote (0, 66.0f, 0.0f, 0.0f, 0.0f), 57.0f);
    EXPECT_FLOAT_EQ (effectiveNote (0, 66.0f, 1.0f, 0.0f, 0.0f), 72.0f);
    EXPECT_FLOAT_EQ (effectiveNote (0, 42.0f, 1.0f, 0.0f, 0.0f), 36.0f);
    EXPECT_FLOAT_EQ (effectiveNote (3, 54.0f, 0.0f, 0.0f, 0.0f), 54.0f);
}

TEST (TuningEffectiveNote, DetuneSpreadsTheStringsSymmetrically)
{
    // The detune amount is what the outer strings get, in cents; those between are spaced evenly,
    // 15 / 7 = 2.143 cents apart, so the average pitch is unchanged.
    const std::array<double, kNumStrings> expectedCents { -7.5, -5.357, -3.214, -1.071, 1.071, 3.214, 5.357, 7.5 };
    for (int i = 0; i < kNumStrings; ++i)
    {
        const double cents = (effectiveNote (i, 60.0f, 0.6f, 7.5f, 0.0f) - 60.0) * 100.0;
        EXPECT_NEAR (cents, expectedCents[static_cast<std::size_t> (i)], 0.01) << "string " << i + 1;
    }
}

TEST (TuningInstability, DepthGrowsWithTheSquareOfInstability)
{
    const float peak = 1.5707964f; // sin = 1
    EXPECT_FLOAT_EQ (instabilitySemitones (peak, 1.0f), 2.5f);
    EXPECT_FLOAT_EQ (instabilitySemitones (peak, 0.5f), 0.625f);
    EXPECT_NEAR (instabilitySemitones (peak, 0.08f) * 100.0f, 1.6f, 1e-4f);
    EXPECT_FLOAT_EQ (instabilitySemitones (-peak, 1.0f), -2.5f);
    EXPECT_EQ (instabilitySemitones (peak, 0.0f), 0.0f);
}

struct LengthCase
{
    float sampleRate;
    float note;
    double expectedFrequency;
    float loopDelay;
};

TEST (TuningTargetLength, IsOnePeriodLessTheLoopDelay)
{
    // C major at spread 0.6, no detune or instability: 65.41 Hz up to 329.63 Hz. The loop delay is
    // negative where the DC blocker's lead outweighs the filters' lag.
    const std::array<LengthCase, 9> cases { {
        { 48000, 36, 65.406, -3.2f },
        { 48000, 43, 97.999, 0.0f },
        { 48000, 48, 130.813, 0.4f },
        { 48000, 52, 164.814, 1.7f },
        { 48000, 55, 195.998, 0.25f },
        { 48000, 59, 246.942, 7.5f },
        { 48000, 62, 293.665, -0.6f },
        { 48000, 64, 329.628, 2.0f },
        { 44100, 69, 440.0, 0.9f },
    } };
    // Larger than the longest length here, about 737 samples for note 36, so the upper limit plays
    // no part.
    const int n = 4000;
    for (const auto& c : cases)
    {
        const float note = effectiveNote (0, c.note, 0.6f, 0.0f, 0.0f);
        const float frequency = stringFrequency (note, c.sampleRate);
        EXPECT_NEAR (frequency, c.expectedFrequency, c.expectedFrequency * 2e-5) << "note " << c.note;
        // A negative loop delay lengthens the line: at note 36, 48000 / 65.406 + 3.2 is about
        // 737.1 samples.
        const double expected = c.sampleRate / c.expectedFrequency - c.loopDelay;
        EXPECT_NEAR (targetDelayLength (frequency, c.sampleRate, n, c.loopDelay), expected, expected * 2e-5)
            << "note " << c.note;
    }
}

TEST (TuningStringFrequency, IsHeldBetween20HzAndTwentyTwoPercentOfTheRate)
{
    struct Case
    {
        float sampleRate;
        float effectiveNote;
        double expectedFrequency;
    };
    // The upper limit follows the rate, 0.22 * 48000 = 10560 Hz, while the lower one is a fixed 20
    // Hz. In the first row the spread takes note 111 to 54 + 57 * 1.5 = 139.5, far above that
    // limit.
    const std::array<Case, 6> cases { {
        { 48000, effectiveNote (7, 111.0f, 1.0f, 0.0f, 0.0f), 10560.0 }, // note above 139
        { 48000, 0.0f, 20.0 },
        { 48000, -200.0f, 20.0 },
        { 44100, 0.0f, 20.0 },
        { 96000, 300.0f, 0.22 * 96000.0 },
        { 48000, 16.0f, test::midiToHz (16.0) }, // 20.6 Hz: just inside, not held
    } };
    for (const auto& c : cases)
        EXPECT_NEAR (stringFrequency (c.effectiveNote, c.sampleRate), c.expectedFrequency, c.expectedFrequency * 2e-6)
            << "note " << c.effectiveNote << " at " << c.sampleRate;
}

TEST (TuningTargetLength, IsHeldWithinTwoSamplesAndTheMemory)
{
    struct Case
    {
        float sampleRate;
        float frequency;
        float loopDelay;
        double expectedLength;
    };
    const int memory48k = 3216;
    // The length stays between 2 and three samples short of the memory, here 3213. 14 Hz would
    // need 3429 samples, and 20 Hz with a lead of 900 would need 3300. At 10560 Hz the period is
    // 4.55 samples, and taking off 3 would leave 1.55, so 2 is used.
    const std::array<Case, 5> cases { {
        { 48000, 20.0f, 0.0f, 2400.0 },
        { 48000, 14.0f, 0.0f, memory48k - 3.0 }, // a note below what the memory holds
        { 48000, 20.0f, -900.0f, memory48k - 3.0 }, // a lead longer than the memory has room for
        { 48000, 10560.0f, 0.0f, 48000.0 / 10560.0 },
        { 48000, 10560.0f, 3.0f, 2.0 }, // a loop delay longer than the period
    } };
    for (const auto& c : cases)
    {
        const float length = targetDelayLength (c.frequency, c.sampleRate, memory48k, c.loopDelay);
        EXPECT_NEAR (length, c.expectedLength, 2e-3) << c.frequency << " Hz less " << c.loopDelay;
    }
}

// No spread, detune or loop delay enters here. The 20 Hz floor does not apply either: note -30
// ends at the memory limit of 3213 and not at 2400. Note 150 has a period of about one sample and
// is raised to 2.
TEST (TuningStartLength, UsesTheBareNoteWithinTheMemory)
{
    const int memory = 3216; // 48 kHz
    EXPECT_NEAR (startDelayLength (69.0f, 48000.0f, memory), 48000.0 / 440.0, 1e-3);
    EXPECT_NEAR (startDelayLength (42.0f, 48000.0f, memory), 48000.0 / test::midiToHz (42.0), 1e-2);
    EXPECT_FLOAT_EQ (startDelayLength (-30.0f, 48000.0f, memory), 3213.0f); // below 15 Hz
    EXPECT_FLOAT_EQ (startDelayLength (150.0f, 48000.0f, memory), 2.0f);
}

} // namespace
} // namespace halvorin
