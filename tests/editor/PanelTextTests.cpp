/*
 * Pins down how editor text and parameter values convert into each other, comparing exact strings
 * one way and doubles the other. The tests mostly run a table of inputs through one free function
 * and name the failing row in the message. No state is shared, so they can run in any order. Three
 * rules recur: exact halves round to even, a result that rounds to zero carries no minus, and
 * typed numbers are limited to the parameter's range.
 */
#include "editor/PanelText.h"

#include <gtest/gtest.h>

using namespace halvorin::panelText;

TEST (PanelText, KnobValuesShowInTheirUnit)
{
    struct Case
    {
        const char* id;
        double value;
        const char* text;
    };
    // The ID picks the format: percentages are scaled by 100 and rounded whole, so 0.4537 gives
    // 45.37 and shows "45%". Seconds keep two decimals, cents and decibels one.
    const Case cases[] {
        { "spread", 0.6, "60%" },
        { "trouble", 0.0, "0%" },
        { "mix", 1.0, "100%" },
        { "decay", 4.8, "4.80 s" },
        { "detune", 7.5, "7.5 ct" },
        { "output", -6.0, "-6.0 dB" },
        // Percentages are whole, however the value was reached.
        { "mix", 0.4537, "45%" },
        { "coupling", 0.999, "100%" },
        { "drive", 1.0e-7, "0%" },
        { "feedback", 0.125, "12%" }, // an exact half goes to the even percentage
    };
    for (const auto& c : cases)
        EXPECT_EQ (knobTextFromValue (c.id, c.value), c.text) << c.id;
}

TEST (PanelText, KnobTextReadsTheLeadingNumberInTheKnobsUnit)
{
    struct Case
    {
        const char* id;
        const char* text;
        double value;
    };
    // Percent knobs divide the typed number by 100, so "60" and "60%" both give 0.6. The casts
    // from 0.1f match a range end held as a float; a plain 0.1 would differ by more than
    // EXPECT_DOUBLE_EQ tolerates.
    const Case cases[] {
        { "spread", "60", 0.6 },
        { "spread", "60%", 0.6 },
        { "drive", " 25 %", 0.25 },
        { "decay", "2.5", 2.5 },
        { "decay", "2.5 s", 2.5 },
        { "detune", "12 ct", 12.0 },
        { "output", "-3", -3.0 },
        { "output", "-3 dB", -3.0 },
        { "decay", "+4", 4.0 },
        // No number reads as 0, which the range then limits.
        { "decay", "abc", (double) 0.1f },
        { "spread", "", 0.0 },
        // Out of range, however far: the range's end.
        { "decay", "1e99999999999", 40.0 },
        { "output", "-0.5e4294967296", -36.0 },
        { "spread", "1e99999999999 %", 1.0 },
        { "decay", "1e-99999999999", (double) 0.1f },
        { "detune", "0.5e-4294967296", 0.0 },
        { "output", "7 dB", 6.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (knobValueFromText (c.id, c.text), c.value) << c.id << " " << c.text;
}

TEST (PanelText, RowSliderTextReadsTheLeadingNumberSafely)
{
    // A vanishing exponent gives 0 here because 0 lies inside this slider's range, unlike decay
    // above, where it is raised to the lower end.
    const std::pair<const char*, double> cases[] {
        { "2.5", 2.5 },
        { "-0.80", -0.8 },
        { " +12 st", 12.0 },
        { "x", 0.0 },
        // Out of range, however far: the range's end.
        { "1e99999999999", 36.0 },
        { "-2147483648e2147483647", -36.0 },
        { "1e-99999999999", 0.0 },
    };
    for (const auto& [text, value] : cases)
        EXPECT_DOUBLE_EQ (rowSliderValueFromText ("string1_pitch", text), value) << text;

    // The limits depend on the slider's ID: -0.7 stops at -0.5 for damp, and 1.01 stops at 1.0 for
    // pan.
    EXPECT_DOUBLE_EQ (rowSliderValueFromText ("string2_damp", "-0.7"), -0.5);
    EXPECT_DOUBLE_EQ (rowSliderValueFromText ("string2_pan", "1.01"), 1.0);
}

TEST (PanelText, NoteNamesTakeTheNearestNoteWithHalvesToEven)
{
    struct Case
    {
        float midi;
        const char* name;
    };
    // Halves go to the even note number: 60.5 gives 60 (C4) and 61.5 gives 62 (D4). Octaves start
    // at -1, so 42 is 42 / 12 - 1 = 2 with remainder 6, F#2.
    const Case cases[] {
        { 60.0f, "C4" },  { 48.0f, "C3" },  { 60.5f, "C4" }, { 61.5f, "D4" },
        { 60.49f, "C4" }, { 42.0f, "F#2" }, { 0.0f, "C-1" }, { 111.0f, "D#8" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (noteText (c.midi).name, c.name) << c.midi;
}

TEST (PanelText, NoteNamesShowWholeCentsOffTheNearestNote)
{
    struct Case
    {
        float midi;
        const char* name;
    };
    // Cents are 100 times the distance from the rounded note. 56.8631 rounds to 57 (A3), leaving
    // -0.1369, shown as -14c.
    const Case cases[] {
        { 54.0f, "F#3" },      { 54.02f, "F#3 +2c" },  { 56.8631f, "A3 -14c" }, // a just major third above F
        { 60.004f, "C4" }, // within half a cent: the note itself
        { 59.996f, "C4" },     { 59.99999f, "C4" }, // a tuning's octave that lands a hair short
        { 60.006f, "C4 +1c" }, { 59.994f, "C4 -1c" },  { 60.4949f, "C4 +49c" },
        { 60.5f, "C4 +50c" }, // a half goes to the even note, from either side
        { 61.5f, "D4 -50c" },  { 69.176f, "A4 +18c" }, { 23.17f, "B0 +17c" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (noteName (c.midi), c.name) << c.midi;

    const auto parts = noteText (56.8631f);
    EXPECT_EQ (parts.name, "A3");
    EXPECT_EQ (parts.cents, "-14c");
    // Empty cents, not "+0c", mark a note that is in tune.
    EXPECT_TRUE (noteText (54.0f).cents.isEmpty());
}

TEST (PanelText, RoundHalfEven)
{
    // Adding 0.5 and truncating would turn 0.5 into 1 and 2.5 into 3; both must go down to the
    // even neighbour.
    const std::pair<double, int> cases[] {
        { 0.5, 0 }, { 1.5, 2 }, { 2.5, 2 }, { -0.5, 0 }, { -1.5, -2 }, { 2.49, 2 }, { 2.51, 3 }, { 7.0, 7 },
    };
    for (const auto& [value, rounded] : cases)
        EXPECT_EQ (roundHalfEven (value), rounded) << value;
}

TEST (PanelText, OffsetsCarryTheirSignAndZeroReadsPlus)
{
    struct Case
    {
        float offset;
        const char* text;
    };
    // The sign must follow the rounded value: -0.04 becomes zero at one decimal and so reads
    // "+0.0", not "-0.0".
    const Case cases[] {
        { 0.0f, "+0.0" },
        { -0.0f, "+0.0" },
        { -1.0e-6f, "+0.0" },
        { 2.5f, "+2.5" },
        { -12.0f, "-12.0" },
        { -0.3f, "-0.3" },
        { 36.0f, "+36.0" },
        // Exact binary ties keep the text's own rounding, to even.
        { 0.25f, "+0.2" },
        { 2.25f, "+2.2" },
        { -0.25f, "-0.2" },
        { 0.75f, "+0.8" },
        { -0.04f, "+0.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (offsetText (c.offset), c.text) << c.offset;
}

TEST (PanelText, RowSlidersShowTwoDecimalsWithoutMinusZero)
{
    // Plain two-decimal formatting would print this tiny negative as "-0.00".
    EXPECT_EQ (rowSliderText (-9.5e-7), "0.00");
    EXPECT_EQ (rowSliderText (0.0), "0.00");
    EXPECT_EQ (rowSliderText (-0.8), "-0.80");
    EXPECT_EQ (rowSliderText (2.5), "2.50");
}

TEST (PanelText, PeakText)
{
    struct Case
    {
        float peak;
        const char* text;
    };
    // Decibels are 20 * log10 (peak), so 0.5 gives -6.02. Silence has no logarithm and shows
    // dashes, while 1.0e-9 would be -180 and is held at -100.
    const Case cases[] {
        { 0.0f, "Peak -- dB" },  { 1.0f, "Peak 0.0 dB" },       { 0.5f, "Peak -6.0 dB" },
        { 2.0f, "Peak 6.0 dB" }, { 1.0e-9f, "Peak -100.0 dB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (peakText (c.peak), c.text) << c.peak;
}
