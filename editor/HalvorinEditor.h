#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class HalvorinProcessor;

// The plug-in window. For now it only shows the product name at the design
// size; the panel with its controls is built on top of it.
class HalvorinEditor final : public juce::AudioProcessorEditor
{
public:
    HalvorinEditor (HalvorinProcessor& processor, const juce::File& userPresetFolder);
    ~HalvorinEditor() override;

    void paint (juce::Graphics& g) override;

private:
    HalvorinProcessor& processor;
    juce::File userPresetFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvorinEditor)
};
