#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

class HalvorinProcessor;

// The factory sounds' names in index order (processor/FactorySounds.h holds the sounds).
extern const juce::StringArray factoryPresetNames;

namespace halvorin
{
// The factory presets and preset files: what a preset holds, how the sound is
// compared with the preset it came from, and the checks on a file from
// outside. It changes the sound only through the processor's sound edits, so
// a preset is one undo step; the preset's name and reference live in the
// processor's state, which guards them against a host's restore. Message
// thread only.
class PresetManager
{
public:
    explicit PresetManager (HalvorinProcessor& owner) noexcept : processor (owner) {}

    void applyFactoryPreset (int index);
    // The preset parameters' normalised values in host order, as text: two
    // sounds with the same reference are the same preset.
    juce::String makeReference() const;
    // Whether the sound differs from the reference stored with the preset's name.
    bool isModified() const;
    juce::Result saveFile (const juce::File& file);
    juce::Result loadFile (const juce::File& file);
    // The checks and the load of a preset file's bytes; fallbackName names the
    // sound when the file carries no name.
    juce::Result loadData (const void* data, std::size_t sizeInBytes, const juce::String& fallbackName);

private:
    HalvorinProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};
} // namespace halvorin
