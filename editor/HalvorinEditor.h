#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class HalvorinProcessor;
class HalvorinPanel;

// The plug-in window: one panel drawn in a 1200 x 800 design space, scaled
// uniformly to the window, which keeps a 3:2 ratio between 900 x 600 and
// 1800 x 1200. The window size is kept in the processor so that the editor
// reopens at the size the user left it.
class HalvorinEditor final : public juce::AudioProcessorEditor
{
public:
    static constexpr int minimumWidth = 900;
    static constexpr int minimumHeight = 600;
    static constexpr int maximumWidth = 1800;
    static constexpr int maximumHeight = 1200;

    // An empty folder means the default user presets folder.
    HalvorinEditor (HalvorinProcessor& processor, const juce::File& userPresetFolder);
    ~HalvorinEditor() override;

    void resized() override;

    HalvorinPanel* getPanel() const noexcept { return panel.get(); }

private:
    HalvorinProcessor& halvorin; // the base class holds it too, as a plain AudioProcessor
    std::unique_ptr<HalvorinPanel> panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvorinEditor)
};
