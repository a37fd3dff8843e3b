/*
 * Builds one table of parameter descriptions, looks entries up by index or ID, and turns the table
 * into the layout of JUCE parameters the host sees. The table is filled in enum order on first use
 * and stays unchanged, so an entry's position is its index and pointers into it stay good. Numbers
 * read from text pass through the range helpers, which compare against the limits as decimals. One
 * choice, "tuningSource", has its own mapping to the host's 0 to 1, held in two small arrays that
 * must stay each other's inverse.
 */
#include "processor/Parameters.h"

#include "engine/tuning/Tuning.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

namespace halvorin
{
namespace
{
ParameterInfo floatParameter (const juce::String& id, const juce::String& name, float minimum, float maximum,
                              float interval, float skew, float defaultValue, ValueText text)
{
    return { id, name, ParameterKind::floating, minimum, maximum, interval, skew, defaultValue, {}, text };
}

ParameterInfo toggleParameter (const juce::String& id, const juce::String& name)
{
    // Every toggle starts off: the last number is the default. The text kind is left at its
    // initialiser, since only a float's layout entry uses it.
    return { id, name, ParameterKind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, {} };
}

ParameterInfo choiceParameter (const juce::String& id, const juce::String& name, const juce::StringArray& items,
                               int defaultIndex)
{
    // The items' indices are the plain values, so twelve items give a range of 0 to 11.
    return {
        id, name, ParameterKind::choice, 0.0f, (float) (items.size() - 1), 1.0f, 1.0f, (float) defaultIndex, items
    };
}

// The IDs' suffixes of each string's controls, in StringParam order; they are
// part of saved state and preset files.
constexpr std::array<const char*, numStringParams> stringSuffixes { "pitch", "level", "damp", "pan", "lock" };

// The "scale" choices: the engine's scales, named beside their intervals.
juce::StringArray scaleNames()
{
    // A scale's index here is its plain value, and a preset file holds that index divided by the
    // last one. Reordering the scales, or adding one even at the end, therefore changes what saved
    // values select.
    juce::StringArray names;
    for (const auto& scale : kScales)
        names.add (scale.name);
    return names;
}

// The decimal a limit was written as: the shortest that reads back as the same
// float, taken as a double.
double asWritten (float limit)
{
    // Room for the shortest form of any float. to_chars writes no terminating zero, so the text is
    // read back only as far as written.ptr.
    char text[32];
    const auto written = std::to_chars (std::begin (text), std::end (text), limit);
    // Stands if the conversion to text fails: the float itself, widened. For 0.1f that is about
    // 0.1000000015, while the trip through text gives the double nearest 0.1.
    double value = limit;

    if (written.ec == std::errc())
        std::from_chars (text, written.ptr, value);

    return value;
}

juce::String stringId (int stringIndex, StringParam which)
{
    // The suffix array is indexed by the enum's value, so the two must keep the same order. String
    // 0's pitch becomes "string1_pitch".
    return stringParameterId (stringIndex, stringSuffixes[(size_t) which]);
}

std::array<ParameterInfo, numParameters> buildTable()
{
    std::array<ParameterInfo, numParameters> table;
    // The next free place. Each add moves it on by one, so the order of the calls below is the
    // order of the table and must match ParamId.
    int n = 0;
    const auto add = [&] (ParameterInfo info) { table[(size_t) n++] = std::move (info); };
    // Where the enum says the next entries belong.
    const auto expect = [&] (ParamId id) { jassertquiet (n == indexOf (id)); };

    expect (ParamId::spread);
    add (floatParameter ("spread", "Spread", 0.0f, 1.0f, 0.0f, 1.0f, 0.6f, ValueText::percent));
    add (floatParameter ("detune", "Detune", 0.0f, 100.0f, 0.0f, 1.0f, 7.5f, ValueText::cents));
    // The skew of 0.4 gives short decays more of the travel: halfway, 0.5 to the power 1 / 0.4 is
    // about 0.177, so the value is 0.1 + 39.9 * 0.177, about 7.2.
    add (floatParameter ("decay", "Decay", 0.1f, 40.0f, 0.0f, 0.4f, 4.8f, ValueText::seconds));
    add (floatParameter ("damping", "Damping", 0.0f, 1.0f, 0.0f, 1.0f, 0.42f, ValueText::percent));
    add (floatParameter ("material", "Material", 0.0f, 1.0f, 0.0f, 1.0f, 0.35f, ValueText::percent));
    add (floatParameter ("coupling", "Coupling", 0.0f, 1.0f, 0.0f, 1.0f, 0.18f, ValueText::percent));
    add (floatParameter ("drive", "Drive", 0.0f, 1.0f, 0.0f, 1.0f, 0.12f, ValueText::percent));
    expect (ParamId::instability);
    add (floatParameter ("instability", "Instability", 0.0f, 1.0f, 0.0f, 1.0f, 0.08f, ValueText::percent));
    add (floatParameter ("feedback", "Feedback", 0.0f, 1.0f, 0.0f, 1.0f, 0.12f, ValueText::percent));
    add (floatParameter ("trouble", "Trouble", 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, ValueText::percent));
    add (floatParameter ("mix", "Mix", 0.0f, 1.0f, 0.0f, 1.0f, 0.35f, ValueText::percent));
    add (floatParameter ("output", "Output", -36.0f, 6.0f, 0.0f, 1.0f, -6.0f, ValueText::decibels));
    expect (ParamId::freeze);
    add (toggleParameter ("freeze", "Freeze"));
    add (toggleParameter ("bypass", "Bypass"));
    expect (ParamId::root);
    // The default is an index into the names: 6 is "F#".
    add (choiceParameter ("root", "Root", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 6));
    expect (ParamId::scale);
    add (choiceParameter ("scale", "Scale", scaleNames(), 0));

    for (int i = 0; i < kNumStrings; ++i)
    {
        const auto prefix = "String " + juce::String (i + 1) + " ";
        // Checked for each string, so a control added or left out shows at the next string: string
        // 1 must start at 16 + 5 = 21.
        expect (stringParam (i, StringParam::pitch));
        // The one float with an interval: values snap to steps of 0.01, where the others are
        // continuous.
        add (floatParameter (stringId (i, StringParam::pitch), prefix + "Pitch offset", -36.0f, 36.0f, 0.01f, 1.0f,
                             0.0f, ValueText::semitones));
        add (floatParameter (stringId (i, StringParam::level), prefix + "Level", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f,
                             ValueText::percent));
        add (floatParameter (stringId (i, StringParam::damp), prefix + "Damping offset", -0.5f, 0.5f, 0.0f, 1.0f, 0.0f,
                             ValueText::signedPercent));
        add (floatParameter (stringId (i, StringParam::pan), prefix + "Pan", -1.0f, 1.0f, 0.0f, 1.0f,
                             defaultStringPan (i), ValueText::pan));
        add (toggleParameter (stringId (i, StringParam::lock), prefix + "Tuning lock"));
    }

    expect (ParamId::keepTails);
    add (toggleParameter ("keepTails", "Keep tails after stop"));

    expect (ParamId::tuningSource);
    add (choiceParameter ("tuningSource", "Tuning source",
                          { "Scale", "MIDI root", "MIDI chord", "Input chord", "Input key" }, 0));
    jassert (n == numParameters);
    return table;
}
} // namespace

const std::array<ParameterInfo, numParameters>& parameterTable()
{
    // Built by the first caller, with the language making later or concurrent callers wait for it.
    // The layout's text functions keep references into it, so it must last as long as the
    // parameters.
    static const auto table = buildTable();
    return table;
}

const ParameterInfo& info (ParamId id) { return parameterTable()[(size_t) indexOf (id)]; }

const juce::String& idOf (ParamId id) { return info (id).id; }

std::optional<ParamId> findParamId (const juce::String& id)
{
    // The table is contiguous, so the distance from its start is the index.
    if (const auto* found = findParameter (id))
        return static_cast<ParamId> (found - parameterTable().data());

    return std::nullopt;
}

const ParameterInfo* findParameter (const juce::String& id)
{
    const auto& table = parameterTable();
    const auto found =
        std::find_if (table.begin(), table.end(), [&id] (const ParameterInfo& info) { return info.id == id; });
    return found != table.end() ? &*found : nullptr;
}

bool isWithinRange (const ParameterInfo& info, double plain)
{
    // Both comparisons are false for NaN. A decay of 0.1 passes, though it is below the float
    // minimum once that is widened.
    return plain >= asWritten (info.minimum) && plain <= asWritten (info.maximum);
}

double limitToRange (const ParameterInfo& info, double plain)
{
    // Written as a negation so that NaN lands here too.
    if (! (plain > asWritten (info.minimum)))
        return info.minimum;
    if (plain >= asWritten (info.maximum))
        return info.maximum;
    // A value just inside the written limit can still be outside the float one: 0.100000001 is
    // above 0.1 but below 0.1f, and becomes 0.1f.
    return juce::jlimit ((double) info.minimum, (double) info.maximum, plain);
}

juce::String stringParameterId (int stringIndex, const juce::String& suffix)
{
    return "string" + juce::String (stringIndex + 1) + "_" + suffix;
}

// Symmetrical about the middle of the eight strings: index 0 gives about -0.795 and index 7 about
// 0.795.
float defaultStringPan (int stringIndex) { return ((float) stringIndex - 3.5f) / 4.4f; }

bool isPresetParameter (const juce::String& id)
{
    const auto found = findParamId (id);
    // An ID that is not in the table answers true, so a caller that needs a known parameter must
    // look it up as well.
    return ! found.has_value() || isPresetParameter (*found);
}

namespace
{
// Where each "tuningSource" choice sits between 0 and 1 for a host. The first three keep the
// places they had when they were the only ones, so a host's automation and preset files, which
// store this value, keep their meaning; the later ones take the places between.
constexpr std::array<float, 5> tuningSourcePlaces { 0.0f, 0.5f, 1.0f, 0.25f, 0.75f };
// The inverse of the array above: quarter 1 is 0.25, where index 3 sits. Change both together.
constexpr std::array<int, 5> tuningSourceAtPlace { 0, 3, 1, 4, 2 }; // by quarter

// A choice whose host value places its items as above rather than in order. The state keeps the
// index as every choice does.
class TuningSourceParameter final : public juce::AudioParameterChoice
{
public:
    // Virtual calls made while the base is being constructed do not reach the range below. The
    // default index 0 sits at 0 in either range.
    TuningSourceParameter (const juce::ParameterID& id, const ParameterInfo& info)
        : juce::AudioParameterChoice (id, info.name, info.choices, (int) info.defaultValue)
    {
        jassert (info.choices.size() == (int) tuningSourcePlaces.size());
    }

    // JUCE converts to and from the host's value through this range, so overriding it is enough to
    // move the items.
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    // In index order, each at its own value: an LV2 host's list reads its labels at 0, 1, 2 ...
    juce::StringArray getAllValueStrings() const override { return choices; }

private:
    // Initialised after the base class, so the choices it reads are already there.
    const juce::NormalisableRange<float> range {
        [this]
        {
            // The first two functions ignore the limits and use the arrays instead. The check for
            // a finite value comes before rounding, which has no meaningful integer for NaN or
            // infinity.
            juce::NormalisableRange<float> placed {
                0.0f, (float) (choices.size() - 1),
                [] (float, float, float v) { return (float) tuningSourceFromNormalised (v); },
                [] (float, float, float v)
                { return tuningSourceNormalised (std::isfinite (v) ? juce::roundToInt (v) : 0); },
                [] (float start, float end, float v) { return (float) juce::roundToInt (juce::jlimit (start, end, v)); }
            };
            // The constructor taking functions leaves the interval at 0; the values are whole
            // indices.
            placed.interval = 1.0f;
            return placed;
        }()
    };
};
} // namespace

float tuningSourceNormalised (int index)
{
    return tuningSourcePlaces[(size_t) juce::jlimit (0, (int) tuningSourcePlaces.size() - 1, index)];
}

int tuningSourceFromNormalised (float normalised)
{
    // Goes to the nearest quarter: 0.3 * 4 = 1.2 rounds to 1, which is index 3. Limiting first
    // keeps the quarter within 0 to 4, and a value that is not finite gives index 0.
    const auto quarter =
        std::isfinite (normalised) ? juce::roundToInt (juce::jlimit (0.0f, 1.0f, normalised) * 4.0f) : 0;
    return tuningSourceAtPlace[(size_t) quarter];
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& info : parameterTable())
    {
        const juce::ParameterID parameterId { info.id, 1 };

        switch (info.kind)
        {
            case ParameterKind::floating:
            {
                // Hosts show and read the value as the panel's knobs do.
                const auto text = info.text;
                // JUCE keeps these functions with the parameter. The entry may be captured by
                // reference because it lives in the static table, not in this loop.
                const auto attributes =
                    juce::AudioParameterFloatAttributes()
                        .withStringFromValueFunction ([text] (float value, int) { return valueToText (text, value); })
                        .withValueFromStringFunction (
                            [&info] (const juce::String& typed)
                            { return (float) limitToRange (info, valueFromText (info.text, typed)); });
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    parameterId, info.name,
                    juce::NormalisableRange<float> (info.minimum, info.maximum, info.interval, info.skew, false),
                    info.defaultValue, attributes));
            }
            break;

            case ParameterKind::toggle:
                layout.add (
                    std::make_unique<juce::AudioParameterBool> (parameterId, info.name, info.defaultValue > 0.5f));
                break;

            case ParameterKind::choice:
                if (info.id == "tuningSource")
                    layout.add (std::make_unique<TuningSourceParameter> (parameterId, info));
                else
                    layout.add (std::make_unique<juce::AudioParameterChoice> (parameterId, info.name, info.choices,
                                                                              (int) info.defaultValue));
                break;
        }
    }

    return layout;
}
} // namespace halvorin
