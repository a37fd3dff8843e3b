#pragma once

#include <juce_core/juce_core.h>

// Names in the processor's state tree; they are part of hosts' saved projects.
namespace halvorin::stateIds
{
inline const juce::Identifier type { "HalvorinState" };
inline const juce::Identifier presetName { "presetName" };
inline const juce::Identifier presetReference { "presetReference" };
inline const juce::Identifier lastPreset { "lastPreset" };
inline const juce::Identifier palette { "palette" };
inline const juce::Identifier editorWidth { "editorWidth" };
inline const juce::Identifier editorHeight { "editorHeight" };
// A loaded Scala tuning: the .scl and .kbm texts as read, and the name shown.
inline const juce::Identifier tuningScala { "tuningScala" };
inline const juce::Identifier tuningMapping { "tuningMapping" };
inline const juce::Identifier tuningName { "tuningName" };
} // namespace halvorin::stateIds
