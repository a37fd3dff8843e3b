#pragma once

#include "engine/StringBankParams.h"
#include "processor/ValueText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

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

inline constexpr int numParameters = 58;

// Every parameter in host order, with its range and default: the one table
// that the layout, presets and history all read.
const std::array<ParameterInfo, numParameters>& parameterTable();

// The parameter with this ID, or nullptr.
const ParameterInfo* findParameter (const juce::String& id);

// "string" + (index + 1) + "_" + suffix, for a zero-based string index.
juce::String stringParameterId (int stringIndex, const juce::String& suffix);

// The default pan of a zero-based string index, in single precision.
float defaultStringPan (int stringIndex);

// Whether the parameter belongs to a preset; "bypass" and "keepTails" are
// operating switches, not part of a sound.
bool isPresetParameter (const juce::String& id);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace halvorin
