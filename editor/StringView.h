#pragma once

#include "editor/Palette.h"
#include "engine/StringBankParams.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class HalvorinProcessor;

namespace halvorin
{
// The string view: per string a note name (with its cents when it lies
// between semitones), its offset, a line, two waves that move while the
// string rings, a pitch dot and a level bar. A horizontal drag in its band
// retunes the nearest string.
//
// It draws what it took from the processor at the last update, so a repaint
// for any reason shows the same picture, and each update repaints only the
// parts of a string that changed: a silent string with a still dot costs
// nothing. The fixed parts (grid and string lines) are drawn by the panel into
// its cached layer through paintFixedParts. Everything is drawn in the panel's
// design coordinates, so the antialiasing matches the panel's to the pixel.
class StringView final : public juce::Component
{
public:
    // Where the view sits on the panel, in design units.
    static juce::Rectangle<int> panelArea() noexcept { return { 0, 90, 1200, 305 }; }

    explicit StringView (HalvorinProcessor& processor);
    ~StringView() override;

    void setPalette (const Palette& palette);
    // Takes the strings' offsets and activity from the processor, their
    // notes as the panel read them and the waves' phase, and repaints what
    // differs from the last update.
    void update (float wavePhase, const std::array<float, kNumStrings>& notes);
    // The note string i shows, as at the last update: "F#3" or "F#3 +2c".
    juce::String shownNote (int string) const;
    // The grid and the string lines, in panel coordinates.
    void paintFixedParts (juce::Graphics& g) const;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    struct Shown
    {
        float activity = -1.0f; // clamped to 0..1; -1 until the first update
        float note = 0.0f;
        float offset = 0.0f;
        float dotX = 0.0f;
        int litCells = 0;
        juce::String name, cents, offsetText;
        float nameWidth = 0.0f;
    };

    void repaintPanelArea (juce::Rectangle<float> area);
    void paintString (juce::Graphics& g, int index);

    HalvorinProcessor& processor;
    Palette palette;
    std::array<Shown, kNumStrings> shown;
    float phase = 0.0f;
    juce::Path wave;
    int dragString = -1;
    float dragStartOffset = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StringView)
};
} // namespace halvorin
