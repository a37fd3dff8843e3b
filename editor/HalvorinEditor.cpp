#include "editor/HalvorinEditor.h"

#include "processor/HalvorinProcessor.h"

HalvorinEditor::HalvorinEditor (HalvorinProcessor& p, const juce::File& folder)
    : juce::AudioProcessorEditor (p), processor (p), userPresetFolder (folder)
{
    setSize (1200, 800);
}

HalvorinEditor::~HalvorinEditor() = default;

void HalvorinEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff15171a));
    g.setColour (juce::Colour (0xffe8e4da));
    g.setFont (juce::FontOptions (48.0f));
    g.drawText (processor.getName(), getLocalBounds(), juce::Justification::centred);
}
