/*
 * Pins down what hosts and stored files rely on in the plugin's parameters: order, IDs, names,
 * ranges, defaults and texts. A handwritten table from expectedLayout() is compared by index with
 * the parameters of a fresh HalvorinProcessor, and further tests check the enum lookup, choice
 * names, skew, snapping and pans. The text tests convert between plain values, normalised values
 * and strings in both directions. The last test covers the tuning source, whose normalised values
 * don't follow its index order.
 */
#include "processor/HalvorinProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Decides which JUCE parameter class a row must have and which of its fields are compared.
enum class Kind
{
    floating,
    toggle,
    choice
};

// One row of the expected table, in plain units, not normalised. Names, IDs and defaults are
// compared for every kind; interval and skew are compared only for floating rows. For a choice,
// maximum is the last index, so it also fixes the number of items.
struct ExpectedParameter
{
    juce::String id;
    juce::String name;
    Kind kind;
    float minimum, maximum, interval, skew, defaultValue; // choice: default index
};

// Takes the string number counted from one, as in the ID: id (3, "pan") is "string3_pan".
juce::String id (int string, const char* suffix) { return "string" + juce::String (string) + "_" + suffix; }

// Builds the rows in the order the processor must expose them, because the layout test matches by
// index. The count is 16 global rows, 8 strings with 5 rows each, then keepTails and tuningSource:
// 16 + 40 + 2 = 58. A row inserted in the middle would shift all those after it.
std::vector<ExpectedParameter> expectedLayout()
{
    std::vector<ExpectedParameter> rows {
        { "spread", "Spread", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.6f },
        { "detune", "Detune", Kind::floating, 0.0f, 100.0f, 0.0f, 1.0f, 7.5f },
        { "decay", "Decay", Kind::floating, 0.1f, 40.0f, 0.0f, 0.4f, 4.8f },
        { "damping", "Damping", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.42f },
        { "material", "Material", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.35f },
        { "coupling", "Coupling", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.18f },
        { "drive", "Drive", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.12f },
        { "instability", "Instability", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.08f },
        { "feedback", "Feedback", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.12f },
        { "trouble", "Trouble", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f },
        { "mix", "Mix", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.35f },
        { "output", "Output", Kind::floating, -36.0f, 6.0f, 0.0f, 1.0f, -6.0f },
        { "freeze", "Freeze", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f },
        { "bypass", "Bypass", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f },
        { "root", "Root", Kind::choice, 0.0f, 11.0f, 1.0f, 1.0f, 6.0f },
        { "scale", "Scale", Kind::choice, 0.0f, 4.0f, 1.0f, 1.0f, 0.0f },
    };

    // Four-place roundings of (i - 3.5) / 4.4 for i from 0 to 7: the first is -3.5 / 4.4 =
    // -0.79545. The layout test allows 0.0001 on defaults, which covers the rounding.
    const float pans[] = { -0.7955f, -0.5682f, -0.3409f, -0.1136f, 0.1136f, 0.3409f, 0.5682f, 0.7955f };

    for (int n = 1; n <= 8; ++n)
    {
        const auto prefix = "String " + juce::String (n) + " ";
        rows.push_back ({ id (n, "pitch"), prefix + "Pitch offset", Kind::floating, -36.0f, 36.0f, 0.01f, 1.0f, 0.0f });
        rows.push_back ({ id (n, "level"), prefix + "Level", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f });
        rows.push_back ({ id (n, "damp"), prefix + "Damping offset", Kind::floating, -0.5f, 0.5f, 0.0f, 1.0f, 0.0f });
        rows.push_back ({ id (n, "pan"), prefix + "Pan", Kind::floating, -1.0f, 1.0f, 0.0f, 1.0f, pans[n - 1] });
        rows.push_back ({ id (n, "lock"), prefix + "Tuning lock", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f });
    }

    rows.push_back ({ "keepTails", "Keep tails after stop", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f });

    // Parameters added later follow the first 57.
    rows.push_back ({ "tuningSource", "Tuning source", Kind::choice, 0.0f, 4.0f, 1.0f, 1.0f, 0.0f });
    return rows;
}
} // namespace

TEST (ParameterLayout, MatchesTheHostFacingTableInOrder)
{
    HalvorinProcessor processor;
    const auto& parameters = processor.getParameters();
    const auto expected = expectedLayout();

    // Both sizes are fatal checks, so the loop can index the expected rows by the processor's
    // parameter index.
    ASSERT_EQ (parameters.size(), 58);
    ASSERT_EQ (expected.size(), 58u);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& row = expected[(size_t) i];
        SCOPED_TRACE ((juce::String (i) + " " + row.id).toStdString());

        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, row.id);
        // The length limit is well above the longest name, so names are compared without being cut
        // short.
        EXPECT_EQ (withId->getName (100), row.name);
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_TRUE (withId->isAutomatable());
        EXPECT_FALSE (withId->isMetaParameter());
        EXPECT_EQ (withId->getLabel(), juce::String());

        const auto& range = withId->getNormalisableRange();
        // getDefaultValue() is normalised, whereas the table holds plain values. Output, for
        // example, stores 30 / 42, about 0.714, for its default of -6 dB in the range -36 to 6.
        const float plainDefault = range.convertFrom0to1 (withId->getDefaultValue());

        switch (row.kind)
        {
            case Kind::floating:
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (withId), nullptr);
                EXPECT_FLOAT_EQ (range.start, row.minimum);
                EXPECT_FLOAT_EQ (range.end, row.maximum);
                EXPECT_FLOAT_EQ (range.interval, row.interval);
                EXPECT_FLOAT_EQ (range.skew, row.skew);
                EXPECT_FALSE (range.symmetricSkew);
                // A looser check than for the limits, since the default has been through
                // normalising, with skew for decay, and the pans in the table are rounded.
                EXPECT_NEAR (plainDefault, row.defaultValue, 1.0e-4f);
                break;

            case Kind::toggle:
                ASSERT_NE (dynamic_cast<juce::AudioParameterBool*> (withId), nullptr);
                EXPECT_EQ (plainDefault, row.defaultValue);
                break;

            case Kind::choice:
                ASSERT_NE (dynamic_cast<juce::AudioParameterChoice*> (withId), nullptr);
                // The maximum is an index counted from zero, so root with 11 must offer 12 names
                // and scale with 4 must offer 5.
                EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (withId)->choices.size(), (int) row.maximum + 1);
                EXPECT_EQ (plainDefault, row.defaultValue);
                break;
        }

        // The audio thread reads the same value through the raw pointer.
        EXPECT_FLOAT_EQ (processor.getParameterValue (row.id), plainDefault);
    }
}

// The enum that code names parameters by must point at the IDs hosts and
// files store: a name in the wrong place would read or write another control.
TEST (ParameterLayout, EnumNamesTheParameterWithThatId)
{
    using halvorin::ParamId;
    using halvorin::StringParam;

    // The IDs are spelled out here and not taken from the code under test, so two swapped names
    // can't agree with each other unnoticed.
    const std::pair<ParamId, const char*> named[] {
        { ParamId::spread, "spread" },
        { ParamId::detune, "detune" },
        { ParamId::decay, "decay" },
        { ParamId::damping, "damping" },
        { ParamId::material, "material" },
        { ParamId::coupling, "coupling" },
        { ParamId::drive, "drive" },
        { ParamId::instability, "instability" },
        { ParamId::feedback, "feedback" },
        { ParamId::trouble, "trouble" },
        { ParamId::mix, "mix" },
        { ParamId::output, "output" },
        { ParamId::freeze, "freeze" },
        { ParamId::bypass, "bypass" },
        { ParamId::root, "root" },
        { ParamId::scale, "scale" },
        { ParamId::keepTails, "keepTails" },
        { ParamId::tuningSource, "tuningSource" },
    };

    // Checked both ways: the enum must give the ID, and looking up the ID must lead back to the
    // same enum value.
    for (const auto& [parameter, expectedId] : named)
    {
        EXPECT_EQ (halvorin::idOf (parameter), expectedId);
        EXPECT_EQ (halvorin::findParamId (expectedId), parameter) << expectedId;
    }

    const std::pair<StringParam, const char*> columns[] {
        { StringParam::pitch, "pitch" }, { StringParam::level, "level" }, { StringParam::damp, "damp" },
        { StringParam::pan, "pan" },     { StringParam::lock, "lock" },
    };

    // stringParam() counts strings from zero but the IDs count from one, so index 0 with pitch
    // must give "string1_pitch".
    for (int i = 0; i < halvorin::kNumStrings; ++i)
        for (const auto& [column, suffix] : columns)
            EXPECT_EQ (halvorin::idOf (halvorin::stringParam (i, column)), id (i + 1, suffix));

    // The lookup is exact about case and gives no value for a ninth string, instead of falling
    // back to some parameter.
    EXPECT_FALSE (halvorin::findParamId ("Spread").has_value());
    EXPECT_FALSE (halvorin::findParamId ("string9_pitch").has_value());
    // Every parameter but bypass and keepTails; tuningSource since the preset format's version 2.
    EXPECT_EQ (halvorin::numPresetParameters, 56);
}

TEST (ParameterLayout, ChoiceItemsAreTheNoteAndScaleNames)
{
    HalvorinProcessor processor;
    auto* root = dynamic_cast<juce::AudioParameterChoice*> (processor.getValueTreeState().getParameter ("root"));
    auto* scale = dynamic_cast<juce::AudioParameterChoice*> (processor.getValueTreeState().getParameter ("scale"));
    ASSERT_NE (root, nullptr);
    ASSERT_NE (scale, nullptr);

    // The order matters as much as the names, because the parameter's plain value is an index into
    // this list: the default root of 6 has to come out as F#.
    EXPECT_EQ (root->choices.joinIntoString (","), "C,C#,D,D#,E,F,F#,G,G#,A,A#,B");
    EXPECT_EQ (scale->choices.joinIntoString (","), "Minor,Major,Pentatonic,Whole tone,Chromatic");
    EXPECT_EQ (root->getCurrentChoiceName(), "F#");
    EXPECT_EQ (scale->getCurrentChoiceName(), "Minor");
}

TEST (ParameterLayout, DecaySkewPutsTheMiddleNearSevenSeconds)
{
    HalvorinProcessor processor;
    auto* decay = processor.getValueTreeState().getParameter ("decay");
    // With a skew of 0.4 the midpoint is 0.1 + 39.9 * 0.5^(1 / 0.4). The power is about 0.1768,
    // which gives about 7.15 seconds, where a linear range would give 20.05.
    EXPECT_NEAR (decay->convertFrom0to1 (0.5f), 7.15f, 0.01f);
}

TEST (ParameterLayout, PitchOffsetSnapsToHundredths)
{
    HalvorinProcessor processor;
    auto* pitch = processor.getValueTreeState().getParameter ("string3_pitch");
    // Setting takes a normalised value: (1.234 + 36) / 72 is about 0.5171. The range's interval of
    // 0.01 then brings the value read back to 1.23.
    pitch->setValueNotifyingHost (pitch->convertTo0to1 (1.234f));
    EXPECT_NEAR (processor.getParameterValue ("string3_pitch"), 1.23f, 1.0e-5f);
}

TEST (ParameterLayout, DefaultPansAreSymmetricInSinglePrecision)
{
    HalvorinProcessor processor;
    for (int i = 0; i < 8; ++i)
    {
        const float pan = processor.getParameterValue (HalvorinProcessor::stringParameterId (i, "pan"));
        // String i is paired with string 7 - i, so the first and the last must be equally far from
        // the centre.
        const float mirror = processor.getParameterValue (HalvorinProcessor::stringParameterId (7 - i, "pan"));
        // EXPECT_FLOAT_EQ allows only a few units in the last place, so the defaults must hold the
        // full quotient. A default typed as -0.7955 would pass the layout test and fail here.
        EXPECT_FLOAT_EQ (pan, ((float) i - 3.5f) / 4.4f);
        EXPECT_NEAR (pan, -mirror, 1.0e-6f);
    }
    EXPECT_NEAR (processor.getParameterValue ("string8_pan"), 0.7955f, 1.0e-4f);
}

TEST (ParameterLayout, StringParameterIdNumbersFromOne)
{
    EXPECT_EQ (HalvorinProcessor::stringParameterId (0, "pitch"), "string1_pitch");
    EXPECT_EQ (HalvorinProcessor::stringParameterId (7, "lock"), "string8_lock");
}

// What a host's automation lane and generic editor show, and what typed text
// reads back as, for every kind of parameter: the panel's own texts.
TEST (ParameterText, HostsShowAndReadValuesInTheirUnit)
{
    struct Case
    {
        // A parameter ID, followed by a plain value in the parameter's own scale, so 35% is 0.35
        // and a pan of L 40 is -0.4.
        const char* id;
        float plain;
        const char* text;
        // Entries that must all read back as the plain value. It is empty where the shown text has
        // lost precision: 0.4537 shows as 45%, which would read back as 0.45.
        std::vector<const char*> typed;
    };
    // Units may be left out or set without a space. Pan takes a letter in either case or a signed
    // number, so "l40" and "-40" are both -0.4. A value that rounds to zero shows no minus sign:
    // -0.01 dB is "0.0 dB".
    const Case cases[] {
        { "decay", 4.8f, "4.80 s", { "4.8", "4.80 s", " 4.8s" } },
        { "mix", 0.35f, "35%", { "35", "35%", "35 %" } },
        { "mix", 0.4537f, "45%", {} },
        { "detune", 7.5f, "7.5 ct", { "7.5", "7.5 ct" } },
        { "output", -6.0f, "-6.0 dB", { "-6", "-6.0 dB", "-6dB" } },
        { "output", -0.01f, "0.0 dB", {} },
        { "string1_pitch", 1.5f, "+1.50 st", { "1.5", "+1.50 st", "1.5st" } },
        { "string1_pitch", -12.0f, "-12.00 st", { "-12", "-12 st" } },
        { "string1_pitch", 0.0f, "+0.00 st", { "0", "+0.00 st" } },
        { "string2_pan", -0.4f, "L 40", { "L 40", "l40", "-40" } },
        { "string2_pan", 0.0f, "C", { "C", "0" } },
        { "string2_pan", 0.4f, "R 40", { "R 40", "r 40", "40" } },
        { "string3_damp", 0.2f, "+20%", { "20", "+20%" } },
        { "string3_damp", -0.35f, "-35%", { "-35", "-35 %" } },
        { "string3_damp", 0.0f, "0%", { "0" } },
        { "string4_level", 1.0f, "100%", { "100", "100%" } },
        { "root", 6.0f, "F#", { "F#" } },
        { "scale", 0.0f, "Minor", { "Minor" } },
        { "scale", 3.0f, "Whole tone", { "Whole tone" } },
        { "freeze", 1.0f, "On", { "On", "on", "1" } },
        { "keepTails", 0.0f, "Off", { "Off", "0" } },
    };

    HalvorinProcessor p;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + c.text);
        auto* parameter = p.getValueTreeState().getParameter (c.id);
        ASSERT_NE (parameter, nullptr);

        // getText() and getValueForText() work on normalised values, so the plain value is
        // converted on the way in and the typed result on the way out.
        EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (c.plain), 100), c.text);
        for (const auto* typed : c.typed)
            EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValueForText (typed)), c.plain, 1.0e-4f) << typed;
    }

    // Typed values beyond the range stop at its ends.
    auto* decay = p.getValueTreeState().getParameter ("decay");
    // The results are normalised, so 1 is the 40 s end and 0 the 0.1 s end. This number is also
    // too large for a double, and must still land on the maximum instead of being refused or read
    // as 0.
    EXPECT_EQ (decay->getValueForText ("1e99999999999 s"), 1.0f);
    EXPECT_EQ (decay->getValueForText ("-5 s"), 0.0f);
    // L 250 would be a pan of -2.5, which stops at -1, the normalised 0.
    EXPECT_EQ (p.getValueTreeState().getParameter ("string5_pan")->getValueForText ("L 250"), 0.0f);
}

// Hosts store a choice's value between 0 and 1 in automation, and preset files store it too:
// the three tuning sources there were first keep 0, 0.5 and 1, and the two added later sit
// between them. Every reading of the value, the hosts' texts among them, agrees.
TEST (ParameterLayout, TuningSourcesKeepTheHostValuesTheyHadBeforeTheListeningOnes)
{
    // Ties a place on the host's 0 to 1 scale to a list index and its text. From low to high the
    // places hold the indices 0, 3, 1, 4, 2. A plain index / 4 would put MIDI root at 0.25 and
    // give stored automation another meaning.
    struct Case
    {
        float normalised;
        int index;
        const char* text;
    };
    const Case cases[] {
        { 0.0f, 0, "Scale" },        { 0.5f, 1, "MIDI root" },  { 1.0f, 2, "MIDI chord" },
        { 0.25f, 3, "Input chord" }, { 0.75f, 4, "Input key" },
    };

    HalvorinProcessor p;
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p.getValueTreeState().getParameter ("tuningSource"));
    ASSERT_NE (choice, nullptr);
    juce::RangedAudioParameter* parameter = choice; // as a host reaches it
    // Five steps, since the added sources share the scale with the first three.
    EXPECT_EQ (parameter->getNumSteps(), 5);
    EXPECT_EQ (parameter->getAllValueStrings(), choice->choices); // an LV2 host's labels, by index

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (halvorin::tuningSourceNormalised (c.index), c.normalised);
        EXPECT_EQ (parameter->convertTo0to1 ((float) c.index), c.normalised);
        EXPECT_EQ (parameter->getText (c.normalised, 100), c.text);
        EXPECT_EQ (parameter->getValueForText (c.text), c.normalised);

        // A host's value a little off still picks the nearest place.
        for (const float nudge : { -0.1f, 0.0f, 0.1f })
        {
            // Places lie 0.25 apart, so the border between neighbours is 0.125 away and a nudge of
            // 0.1 stays on the right side: 0.25 + 0.1 = 0.35 is still index 3. At the two ends the
            // limit holds the value within 0 to 1.
            parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, c.normalised + nudge));
            EXPECT_EQ (choice->getIndex(), c.index) << nudge;
            EXPECT_EQ (p.getParameterValue (halvorin::ParamId::tuningSource), (float) c.index) << nudge;
        }

        // What the panel sets, by index.
        parameter->setValueNotifyingHost (c.index == 0 ? 1.0f : 0.0f);
        // Takes the plain index, not the normalised value: setting 3 must leave the parameter at
        // 0.25.
        p.setParameterValueWithUndo (halvorin::ParamId::tuningSource, (float) c.index);
        EXPECT_EQ (parameter->getValue(), c.normalised);
    }
}
