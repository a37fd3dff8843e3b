#pragma once

#include "editor/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class HalvorinProcessor;

namespace halvorin
{
// The output meter: two bars from -24 dB (empty) to 0 dB (full) and the peak
// held since the last reset. Like the string view it draws what it took at
// the last update, repaints only a bar or the peak text that changed, and
// leaves its fixed parts (bar backgrounds, channel letters, scale) to the
// panel's cached layer through paintFixedParts. It draws in the panel's
// design coordinates, and lets clicks through to what lies beneath.
class LevelMeter final : public juce::Component
{
public:
    // Where the meter sits on the panel, in design units: below the CLIP
    // button, which it must not cover.
    static juce::Rectangle<int> panelArea() noexcept { return { 1086, 706, 94, 94 }; }

    explicit LevelMeter (HalvorinProcessor& processor);
    ~LevelMeter() override;

    void setPalette (const Palette& palette);
    // Takes the levels and the peak from the processor; repaints what moved.
    void update();
    // Bar backgrounds, channel letters and the scale, in panel coordinates.
    void paintFixedParts (juce::Graphics& g) const;

    void paint (juce::Graphics& g) override;

private:
    void repaintPanelArea (juce::Rectangle<float> area);

    HalvorinProcessor& processor;
    Palette palette;
    std::array<float, 2> fillHeight { -1.0f, -1.0f }; // -1 until the first update
    juce::String peakText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
} // namespace halvorin
