#include "editor/HalvorinEditor.h"

#include "editor/HalvorinPanel.h"
#include "processor/HalvorinProcessor.h"

HalvorinEditor::HalvorinEditor (HalvorinProcessor& p, const juce::File& userPresetFolder)
    : juce::AudioProcessorEditor (p),
      halvorin (p)
{
    panel = std::make_unique<HalvorinPanel> (halvorin, userPresetFolder);

    // Read before the resize limits below resize the window and store that size.
    const auto width = halvorin.getEditorWidth();
    const auto height = halvorin.getEditorHeight();

    addAndMakeVisible (*panel);
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    getConstrainer()->setFixedAspectRatio (1.5);
    setSize (juce::jlimit (minimumWidth, maximumWidth, width), juce::jlimit (minimumHeight, maximumHeight, height));
}

HalvorinEditor::~HalvorinEditor() { panel.reset(); }

void HalvorinEditor::resized()
{
    if (panel == nullptr)
        return;

    // One factor for both axes: the fixed 3:2 ratio makes the panel fill the window.
    panel->setTransform (juce::AffineTransform::scale ((float) getWidth() / (float) HalvorinPanel::designWidth));
    panel->setBounds (0, 0, HalvorinPanel::designWidth, HalvorinPanel::designHeight);

    halvorin.setEditorSize (getWidth(), getHeight());
}
