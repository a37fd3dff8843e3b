// The readers of Scala scales and keyboard mappings: what they take, what they refuse and with
// which words.
#include "engine/tuning/ScalaFile.h"
#include "ScalaTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace halvorin
{
namespace
{

// Size of a frequency ratio in cents: 2 gives 1200, 81/64 about 407.82. The ratio must be above
// zero for the logarithm to be finite.
double cents (double ratio) { return 1200.0 * std::log2 (ratio); }

// --- Reading .scl --------------------------------------------------------------------------------

struct TextCase
{
    std::string name;
    std::string text;
    const char* error;
};

// Prints the name, not the text, which can run to hundreds of digits or hold line ends.
void PrintTo (const TextCase& c, std::ostream* os) { *os << c.name; }

// A digit, `zeros` zeros and a tail: numbers too long for any integer type.
std::string digitsThen (char first, int zeros, const char* tail)
{
    std::string text (1, first);
    // zeros must not be negative: the cast would turn it into a huge length and append would
    // throw.
    text.append (static_cast<std::size_t> (zeros), '0');
    text += tail;
    return text;
}

// A .scl text with the description d, the count and the notes. The count is written as given and
// not worked out from the notes, so a row can make the two disagree: scl ("100.0", 129) announces
// 129 notes and brings one.
std::string scl (const std::string& notes, int count = 1)
{
    std::string text = "d\n";
    text += std::to_string (count);
    text += "\n";
    text += notes;
    text += "\n";
    return text;
}

class ScalaRefusedTest : public ::testing::TestWithParam<TextCase>
{};

TEST_P (ScalaRefusedTest, SaysWhatIsWrong)
{
    const auto result = readScalaScale (GetParam().text);
    EXPECT_FALSE (result.ok());
    EXPECT_EQ (result.error, GetParam().error);
    // A refusal must not leave a half-read scale behind: the PeriodZero row has a good 100.0
    // before the note that fails.
    EXPECT_TRUE (result.value.cents.empty());
}

// A point makes a note cents, and without one it is a ratio or a whole number, so 0.0 fails as a
// period but 0 as a ratio. The last note is the period and must lie above 0 cents; 1/2, at -1200,
// does not. Where two faults meet, the row fixes which is named: a count of 129 over one note is
// too many, not missing notes. The very long numbers must be judged too far, not unreadable:
// 1e100/3 is about 396,700 cents, well past the refused 120000.5.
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
    // Covers comment lines before the description, CRLF line ends, words after the count and after
    // a note, a blank line, tabs and a plus sign. The line after the fourth note must not count as
    // a fifth.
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
    // +5. has a point and so is 5 cents, while the bare 2 is the ratio 2/1, 1200 cents.
    const std::vector<double> expected { 100.0, cents (81.0 / 64.0), 5.0, 1200.0 };
    ASSERT_EQ (result.value.cents.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (result.value.cents[i], expected[i], 1e-9) << "note " << i + 1;
}

TEST (ScalaRead, KeepsAnEmptyDescriptionAndNegativeDegrees)
{
    // The blank line after the comment is the description and must not be skipped, or 3 would be
    // taken for the description and -50.0 for the count. Degrees below zero pass because only the
    // last note has to be above it. The text also stops without a line end.
    const auto result = readScalaScale ("!\n\n3\n-50.0\n-.5\n700.0");
    ASSERT_TRUE (result.ok()) << result.error;
    EXPECT_EQ (result.value.description, "");
    EXPECT_EQ (result.value.cents, (std::vector<double> { -50.0, -0.5, 700.0 }));
}

TEST (ScalaRead, Takes128NotesAndLongRatios)
{
    std::string text = "128 notes\n128\n";
    // Notes 1 to 127, from 9.375 to 1143.375 cents; the ratio written after the loop is the 128th,
    // and so the period. One more would be refused, as the Count129 row shows.
    for (int i = 1; i < 128; ++i)
        text += std::to_string (i * 9) + ".375\n";
    // 1 with 40 zeros over 5 with 39 zeros is 1e40 / 5e39 = 2. Neither number fits a 64-bit
    // integer.
    text += digitsThen ('1', 40, "/") + digitsThen ('5', 39, "\n"); // 2/1, written long
    const auto result = readScalaScale (text);
    ASSERT_TRUE (result.ok()) << result.error;
    ASSERT_EQ (result.value.cents.size(), 128u);
    EXPECT_EQ (result.value.cents[1], 18.375);
    EXPECT_NEAR (result.value.cents.back(), 1200.0, 1e-9);
}

// --- Reading .kbm --------------------------------------------------------------------------------

std::string kbm (const std::string& size, const std::string& first, const std::string& last,
                 const std::string& frequency, const std::string& period, const std::string& entries)
{
    // The middle key 60 and the reference key 69 are fixed, so no row can vary them. Only entries
    // gets no line end of its own: callers write one after each entry, and pass an empty text for
    // size 0.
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

// Size129 brings no entries, yet must be called too large, so the size is judged before the
// entries are missed. 1e999 is above the largest double, about 1.8e308, and must be refused, not
// kept as infinity. Degrees stop at 1024: 1025 fails here, and ReadsEveryField has 1024 accepted.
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
    // The x entry is kept as -1, so a left-out key holds its place in the pattern, and the words
    // after the 9 are ignored.
    EXPECT_EQ (m.degrees, (std::vector<int> { 0, 2, 4, -1, 7, 9, 11 }));

    // A capital X counts as x, and a period degree of 0 is allowed.
    const auto capital = readKeyboardMapping (kbm ("2", "0", "127", "261.6255653", "0", "X\n1024\n"));
    ASSERT_TRUE (capital.ok()) << capital.error;
    EXPECT_EQ (capital.value.degrees, (std::vector<int> { -1, 1024 }));
}

} // namespace

} // namespace halvorin
