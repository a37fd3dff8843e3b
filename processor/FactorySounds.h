#pragma once

#include "engine/StringBankParams.h"
#include "processor/Parameters.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace halvorin
{
// The controls every factory sound sets, in the order they are applied.
inline constexpr std::array<ParamId, 12> factoryColumns { ParamId::spread,  ParamId::detune,      ParamId::decay,
                                                          ParamId::damping, ParamId::material,    ParamId::coupling,
                                                          ParamId::drive,   ParamId::instability, ParamId::feedback,
                                                          ParamId::trouble, ParamId::mix,         ParamId::scale };

// One factory sound: where the preset box lists it, its name, and what it sets.
struct FactorySound
{
    FactorySound (const char* groupName, const char* soundName,
                  const std::array<float, factoryColumns.size()>& plainValues)
        : group (groupName),
          name (soundName),
          values (plainValues)
    {}

    // For the table: the sound with one more of its settings.
    FactorySound& source (const char* choice)
    {
        tuningSource = choice;
        return *this;
    }
    FactorySound& tuning (const char* scalaFile, const char* mappingFile = nullptr)
    {
        scala = scalaFile;
        mapping = mappingFile;
        return *this;
    }
    FactorySound& offsets (const std::array<float, kNumStrings>& semitones)
    {
        pitch = semitones;
        return *this;
    }
    FactorySound& levels (const std::array<float, kNumStrings>& gains)
    {
        level = gains;
        return *this;
    }

    const char* group;
    const char* name;
    // Plain values in factoryColumns' order; the scale as its choice index.
    std::array<float, factoryColumns.size()> values;
    // The "tuningSource" choice by name. Without one the sound leaves the
    // tuning source and the Scala tuning as they are, as the first five
    // always did; with one it also sets the Scala tuning below (none is 12-TET).
    const char* tuningSource = nullptr;
    // An embedded tuning by its file name (resources/tunings), and its keyboard mapping.
    const char* scala = nullptr;
    const char* mapping = nullptr;
    // Each string's pitch offset (unlocked strings take it) and level; every
    // sound gives the strings their default damping offsets and pans.
    std::array<float, kNumStrings> pitch {};
    std::array<float, kNumStrings> level { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
};

// The five sounds the effect started with, then the library; indices and
// names never change, so saved projects keep pointing at the same sounds.
const std::vector<FactorySound>& factorySounds();
int numFactorySounds();

// The index of a factory sound given by its name (letter case ignored) or
// its index as digits; -1 for neither.
int factorySoundIndex (const juce::String& nameOrIndex);

// The text of an embedded tuning file, such as "just-major.scl"; empty when
// there is none of that name.
juce::String embeddedTuningText (const juce::String& fileName);
} // namespace halvorin
