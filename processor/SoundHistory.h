#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// One sound as the undo history sees it: every parameter's normalised value in
// host order, with the preset name and reference that belonged to it.
struct SoundSnapshot
{
    std::vector<float> values;
    juce::String presetName;
    juce::String presetReference;
};

struct SoundEdit
{
    SoundSnapshot before;
    SoundSnapshot after;
};
