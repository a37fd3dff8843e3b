#pragma once

#include "engine/StringBankParams.h"
#include "processor/ValueText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

// The host parameters. Their order is part of the undo history and of the
// preset reference, and their IDs are part of saved state and preset files:
// neither may change. New parameters go after the last.
namespace halvorin
{
enum class ParameterKind
{
    floating,
    toggle,
    choice
};

struct ParameterInfo
{
    juce::String id;
    juce::String name;
    ParameterKind kind = ParameterKind::floating;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float interval = 0.0f;
    float skew = 1.0f;
    float defaultValue = 0.0f; // plain value; a choice's default index; a toggle's 0 or 1
    juce::StringArray choices;
    ValueText text = ValueText::percent; // how a float's value reads, in its unit
};

// Each string's own controls, in the order they follow one another in the table.
enum class StringParam : int
{
    pitch,
    level,
    damp,
    pan,
    lock
};

inline constexpr int numStringParams = 5;

// Every parameter's place in the table, in host order, so code names a
// parameter by a checked index and a typo is a compile error. The eight
// strings' controls sit between scale and keepTails, string by string; reach
// them through stringParam().
enum class ParamId : int
{
    spread,
    detune,
    decay,
    damping,
    material,
    coupling,
    drive,
    instability,
    feedback,
    trouble,
    mix,
    output,
    freeze,
    bypass,
    root,
    scale,
    firstStringParam,
    keepTails = firstStringParam + kNumStrings * numStringParams,
    // Added after the first 57, whose order saved projects and presets rely on.
    tuningSource
};

inline constexpr int numParameters = 58;

constexpr int indexOf (ParamId id) noexcept { return static_cast<int> (id); }

constexpr ParamId stringParam (int stringIndex, StringParam which) noexcept
{
    return static_cast<ParamId> (indexOf (ParamId::firstStringParam) + stringIndex * numStringParams
                                 + static_cast<int> (which));
}

static_assert (indexOf (ParamId::tuningSource) == numParameters - 1, "tuningSource is the last parameter");
static_assert (indexOf (ParamId::keepTails) == 56, "the first 57 keep their places");
static_assert (indexOf (ParamId::firstStringParam) == 16, "the strings' block follows scale");
static_assert (indexOf (stringParam (1, StringParam::pitch)) - indexOf (stringParam (0, StringParam::pitch))
                   == numStringParams,
               "each string has five controls");
static_assert (static_cast<int> (StringParam::lock) == numStringParams - 1);
static_assert (stringParam (kNumStrings, StringParam::pitch) == ParamId::keepTails);

// Every parameter in host order, with its range and default: the one table
// that the layout, presets and history all read.
const std::array<ParameterInfo, numParameters>& parameterTable();

const ParameterInfo& info (ParamId id);
const juce::String& idOf (ParamId id);

// The parameter with this ID, or nullptr; for IDs that arrive as text.
const ParameterInfo* findParameter (const juce::String& id);
// The index of the parameter with this ID, or nothing.
std::optional<ParamId> findParamId (const juce::String& id);

// Whether a plain value read from text lies in a float parameter's range. The
// limits count as the table writes them (0.1, not the float nearest it,
// 0.100000001490116), so a limit typed as shown is inside and anything beyond
// it outside. NaN is outside.
bool isWithinRange (const ParameterInfo& info, double plain);

// A plain value read from text, limited to the range by the same rule: a limit
// typed as shown, or anything beyond it, gives the parameter's own limit
// exactly. NaN gives the minimum.
double limitToRange (const ParameterInfo& info, double plain);

// The host's value (0 to 1) of a "tuningSource" choice and back. "Scale", "MIDI root" and
// "MIDI chord" keep 0, 0.5 and 1, which automation and preset files saved before the two
// listening sources hold; "Input chord" and "Input key" sit at 0.25 and 0.75.
float tuningSourceNormalised (int index);
int tuningSourceFromNormalised (float normalised);

// "string" + (index + 1) + "_" + suffix, for a zero-based string index.
juce::String stringParameterId (int stringIndex, const juce::String& suffix);

// The default pan of a zero-based string index, in single precision.
float defaultStringPan (int stringIndex);

// Whether the parameter belongs to a preset; "bypass" and "keepTails" are
// operating switches, not part of a sound.
constexpr bool isPresetParameter (ParamId id) noexcept { return id != ParamId::bypass && id != ParamId::keepTails; }
bool isPresetParameter (const juce::String& id);

constexpr int countPresetParameters() noexcept
{
    int count = 0;

    for (int i = 0; i < numParameters; ++i)
        if (isPresetParameter (static_cast<ParamId> (i)))
            ++count;

    return count;
}

// How many parameters a preset file holds.
inline constexpr int numPresetParameters = countPresetParameters();

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace halvorin
