#pragma once

#include "editor/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvorin
{
// The editor's one look: flat shapes coloured from a Palette. Reacts to the
// component names "trouble" (the Trouble knob), "clear" (the Clear button)
// and "about-link" (the footer's text link), and to the slider property
// "effective" (how far the Trouble macro pushes a knob).
class FlatLook final : public juce::LookAndFeel_V4
{
public:
    FlatLook();
    ~FlatLook() override;

    // Copies the palette and sets the colour table. Components see the new
    // colours after the caller's sendLookAndFeelChange and repaint.
    void setPalette (const Palette& newPalette);
    const Palette& getPalette() const noexcept { return palette; }
    // The background taken 40 % of the way towards primary: combo boxes,
    // buttons, highlighted menu items.
    juce::Colour getControlFill() const noexcept { return controlFill; }

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // Ink for text and pointers drawn on bright fills.
    static constexpr juce::uint32 darkInk = 0xff292334;
    // A fill brighter than this carries dark-ink text (buttons) ...
    static constexpr float buttonInkThreshold = 0.65f;
    // ... or a dark-ink pointer (knob faces).
    static constexpr float pointerInkThreshold = 0.72f;

    // A plain font in the default typeface.
    static juce::Font plainFont (float height);
    // Dark ink on a fill brighter than the threshold, otherwise the light ink.
    static juce::Colour inkFor (juce::Colour fill, float threshold, juce::Colour lightInk);
    // Text buttons: corner size and font height by the button's height; combo
    // boxes take the same font height.
    static float buttonCornerSize (int buttonHeight);
    static float buttonFontHeight (int buttonHeight);
    // The ring only shows a real push beyond the knob's own setting.
    static bool showsEffectiveRing (float position, float effective);

private:
    Palette palette;
    juce::Colour controlFill;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlatLook)
};
} // namespace halvorin
