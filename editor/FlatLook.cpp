/*
 * Draws the editor's buttons, knobs and sliders as flat shapes coloured from one Palette.
 * setPalette copies the palette, derives the control fill and refills the look's colour table. The
 * draw methods read the table through findColour and also the palette directly, so the two have to
 * change together. Component names and the slider property "effective" select the special cases.
 */
#include "editor/FlatLook.h"

#include "processor/Parameters.h"

#include <cmath>

namespace halvorin
{
namespace
{
constexpr float disabledAlpha = 0.4f;

// Angles are in radians, clockwise from twelve o'clock, as in JUCE's rotary parameters. The final
// true starts a new sub-path instead of joining a previous one.
juce::Path arc (float cx, float cy, float radius, float fromAngle, float toAngle)
{
    juce::Path path;
    path.addCentredArc (cx, cy, radius, radius, 0.0f, fromAngle, toAngle, true);
    return path;
}

// Butt ends stop the stroke exactly at the arc's angles; rounded caps would run past the value
// shown.
void strokeArc (juce::Graphics& g, const juce::Path& path, float thickness)
{
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
} // namespace

FlatLook::FlatLook()
{
    palette = curatedPalette (0);
    setPalette (palette);
}

FlatLook::~FlatLook() = default;

void FlatLook::setPalette (const Palette& newPalette)
{
    palette = newPalette;
    controlFill = palette.background.interpolatedWith (palette.primary, 0.4f);
    const auto none = juce::Colours::transparentBlack;

    // A colour set on a component itself takes precedence over this table. The slider track and
    // rotary fill are absent because the panel sets them on each slider.
    const std::pair<int, juce::Colour> table[] {
        { juce::Label::textColourId, palette.text },
        { juce::Slider::textBoxTextColourId, palette.text },
        { juce::Slider::textBoxOutlineColourId, none },
        { juce::Slider::textBoxBackgroundColourId, none },
        { juce::ComboBox::backgroundColourId, controlFill },
        { juce::ComboBox::textColourId, palette.text },
        { juce::ComboBox::arrowColourId, palette.text },
        { juce::ComboBox::outlineColourId, none },
        { juce::PopupMenu::backgroundColourId, palette.background },
        { juce::PopupMenu::textColourId, palette.text },
        { juce::PopupMenu::highlightedBackgroundColourId, controlFill },
        { juce::TextButton::buttonColourId, controlFill },
        { juce::TextButton::buttonOnColourId, palette.accentWarm },
        { juce::TextButton::textColourOffId, palette.text },
        { juce::TextButton::textColourOnId, palette.text },
    };

    for (const auto& [id, colour] : table)
        setColour (id, colour);
}

juce::Font FlatLook::plainFont (float height) { return juce::Font (juce::FontOptions ({}, height, juce::Font::plain)); }

juce::Colour FlatLook::inkFor (juce::Colour fill, float threshold, juce::Colour lightInk)
{
    return fill.getPerceivedBrightness() > threshold ? juce::Colour (darkInk) : lightInk;
}

float FlatLook::buttonCornerSize (int buttonHeight) { return buttonHeight < 25 ? 8.0f : 12.0f; }

float FlatLook::buttonFontHeight (int buttonHeight)
{
    // Heights 19, 27 and 42 give 11, 13 and 17; exactly 25 already takes 13, and exactly 30 takes
    // 17.
    if (buttonHeight < 25)
        return 11.0f;
    return buttonHeight < 30 ? 13.0f : 17.0f;
}

bool FlatLook::showsEffectiveRing (float position, float effective) { return effective > position + 0.005f; }

void FlatLook::drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool)
{
    // drawButtonText draws the whole button.
}

void FlatLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();

    // This branch returns before the fill, so the link has no background and ignores the toggle
    // and enabled states.
    if (button.getName() == "about-link")
    {
        g.setColour (palette.text);
        g.setFont (plainFont (12.0f));
        g.drawText (button.getButtonText(), 0, 0, w, h, juce::Justification::centred, true);

        if (shouldDrawButtonAsHighlighted)
            g.drawLine (4.0f, (float) h - 3.0f, (float) w - 4.0f, (float) h - 3.0f, 1.0f);
        return;
    }

    const auto base = button.findColour (button.getToggleState() ? juce::TextButton::buttonOnColourId
                                                                 : juce::TextButton::buttonColourId);
    const auto alpha = button.isEnabled() ? 1.0f : disabledAlpha;
    const auto brightness = shouldDrawButtonAsDown ? 0.8f : (shouldDrawButtonAsHighlighted ? 1.12f : 1.0f);

    g.setColour (base.withMultipliedBrightness (brightness).withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, buttonCornerSize (h));

    if (button.getName() == "clear")
    {
        // The inset of 1 keeps the 1.5 wide outline, which reaches 0.75 to either side, inside the
        // button.
        g.setColour (palette.accentWarm);
        g.drawRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (w - 2, 0), (float) juce::jmax (h - 2, 0), 11.0f, 1.5f);
    }

    // The ink is chosen from the base colour, not the brightened or darkened one, so the text does
    // not switch ink on hover or press.
    g.setColour (inkFor (base, buttonInkThreshold, palette.text).withMultipliedAlpha (alpha));
    g.setFont (plainFont (buttonFontHeight (h)));
    g.drawText (button.getButtonText(), 3, 3, juce::jmax (w - 6, 0), juce::jmax (h - 6, 0),
                juce::Justification::centred, true);
}

// As a text button of the same height, so a box in a row of buttons reads alike.
juce::Font FlatLook::getComboBoxFont (juce::ComboBox& box) { return plainFont (buttonFontHeight (box.getHeight())); }

void FlatLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                 juce::Slider::SliderStyle, juce::Slider& slider)
{
    // Every linear slider here is a horizontal row slider.
    const auto cy = (float) y + (float) height * 0.5f;

    g.setColour (palette.text.withAlpha (0.2f));
    g.drawLine ((float) x, cy, (float) (x + width), cy, 3.0f);

    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.drawLine ((float) x, cy, sliderPos, cy, 3.0f);
    g.fillEllipse (sliderPos - 5.0f, cy - 5.0f, 10.0f, 10.0f);
}

void FlatLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                 float startAngle, float endAngle, juce::Slider& slider)
{
    // The margin of 8 on each side leaves room for the effective ring, whose outer edge lies at r
    // + 6.
    const auto w = (float) juce::jmax (width - 16, 0);
    const auto h = (float) juce::jmax (height - 16, 0);
    const auto cx = (float) x + 8.0f + w / 2.0f;
    const auto cy = (float) y + 8.0f + h / 2.0f;
    const auto r = juce::jmin (w, h) / 2.0f;
    // With the panel's range of 1.25 pi to 2.75 pi, position 0.5 gives 2 pi, which is straight up.
    const auto angle = startAngle + position * (endAngle - startAngle);

    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    const auto isTrouble = slider.getName() == idOf (ParamId::trouble);
    const auto faceBase = isTrouble ? palette.accentWarm : palette.primary;

    // The face ends 7 units inside the arc: r = 30 gives a disc 46 wide. At r of 7 or less there
    // is nothing to fill.
    if (const auto face = 2.0f * r - 14.0f; face > 0.0f)
    {
        g.setColour (isTrouble ? palette.accentWarm : palette.primary.withAlpha (0.87f));
        g.fillEllipse (cx - r + 7.0f, cy - r + 7.0f, face, face);
    }

    g.setColour (palette.text.withAlpha (0.14f));
    strokeArc (g, arc (cx, cy, r, startAngle, endAngle), 4.0f);

    g.setColour (fill);
    strokeArc (g, arc (cx, cy, r, startAngle, angle), 4.5f);

    // Without the property the effective value equals the position, so no ring is drawn. Both are
    // proportions of the knob's travel, not parameter values.
    const auto* effectiveProperty = slider.getProperties().getVarPointer ("effective");
    const auto effective = effectiveProperty != nullptr ? (float) *effectiveProperty : position;

    if (showsEffectiveRing (position, effective))
    {
        g.setColour (palette.accentWarm.withAlpha (0.6f));
        strokeArc (g, arc (cx, cy, r + 5.0f, angle, startAngle + effective * (endAngle - startAngle)), 2.0f);
    }

    // Angles run clockwise from the top while y grows downwards, hence plus sine for x and minus
    // cosine for y.
    const auto s = std::sin (angle);
    const auto c = std::cos (angle);
    g.setColour (inkFor (faceBase, pointerInkThreshold, palette.text));
    g.drawLine (cx + s * 0.3f * r, cy - c * 0.3f * r, cx + s * 0.68f * r, cy - c * 0.68f * r, 3.0f);
}
} // namespace halvorin
