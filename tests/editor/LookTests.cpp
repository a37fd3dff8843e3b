/*
 * Renders knobs and buttons through the look into off-screen images, with no window, and judges
 * them by single pixels; other tests call the look's static rules and the palette lookup directly.
 * A drawing takes its colours from the palette last set on the look and its variations from the
 * component handed in: name, size, toggle state, enabled state and the "effective" property. These
 * must therefore be set before the draw call. Each drawing test makes its own look, so no palette
 * carries over.
 */
#include "editor/FlatLook.h"
#include "editor/Palette.h"

#include <gtest/gtest.h>

#include <array>

using halvorin::FlatLook;

namespace
{
// JUCE measures rotary angles clockwise from twelve o'clock. The sweep runs from lower left at
// 1.25 pi to lower right at 2.75 pi, and its middle, 2 pi, points straight up.
constexpr float start = 1.25f * juce::MathConstants<float>::pi;
constexpr float end = 2.75f * juce::MathConstants<float>::pi;

// A knob drawn by the look into a 116 x 116 image: centre (58, 58), radius 50.
juce::Image drawKnob (FlatLook& look, const juce::String& name, float position, const juce::var& effective = {})
{
    juce::Slider slider;
    slider.setName (name);
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::white);
    // A void argument leaves the property unset, as on a knob that has no effective value.
    if (! effective.isVoid())
        slider.getProperties().set ("effective", effective);

    juce::Image image (juce::Image::ARGB, 116, 116, true);
    juce::Graphics g (image);
    look.drawRotarySlider (g, 0, 0, 116, 116, position, start, end, slider);
    return image;
}

juce::Image drawButton (FlatLook& look, juce::TextButton& button, int width, int height)
{
    // The size comes first because the look draws from the button's own bounds. The colour
    // argument below stays transparent, yet a toggled button is expected to be warm, so the fill
    // follows the button's state.
    button.setSize (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    look.drawButtonBackground (g, button, {}, false, false);
    look.drawButtonText (g, button, false, false);
    return image;
}

// Compares channel by channel with some slack, since a partly transparent pixel is stored
// premultiplied and loses a little precision when read back.
void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance) << actual.toDisplayString (true);
}
} // namespace

TEST (Palette, IndicesOutsideOneToFiveGiveTheDefault)
{
    // The lookup does not clamp: 9 gives the default here, whereas the panel turns a stored 9 into
    // 5 before it asks.
    for (const int index : { -1, 0, 6, 9 })
        EXPECT_EQ (halvorin::curatedPalette (index).background, juce::Colour (0xff4c1885)) << index;

    EXPECT_EQ (halvorin::curatedPalette (2).background, juce::Colour (0xfff3eada));
    EXPECT_EQ (halvorin::curatedPalette (5).line, juce::Colour (0xff67968d));
}

TEST (Palette, AccentChoicesMapToCoolPrimaryWarm)
{
    const auto p = halvorin::curatedPalette (1);
    EXPECT_EQ (halvorin::accentColour (p, 0), p.accentCool);
    EXPECT_EQ (halvorin::accentColour (p, 1), p.primary);
    EXPECT_EQ (halvorin::accentColour (p, 2), p.accentWarm);
    // The choices repeat in threes: 7 is 2 x 3 + 1, so it matches choice 1.
    EXPECT_EQ (halvorin::accentColour (p, 7), p.primary); // string 8
}

// The pointer is dark ink on bright faces: normal faces only on the light
// palette 2, the Trouble knob's warm face on palettes 3, 4 and 5.
TEST (FlatLookDrawing, PointerInkFollowsFaceBrightness)
{
    struct Case
    {
        int palette;
        bool darkOnNormalKnob;
        bool darkOnTroubleKnob;
    };
    const Case cases[] {
        { 0, false, false }, { 1, false, false }, { 2, true, false },
        { 3, false, true },  { 4, false, true },  { 5, false, true },
    };

    for (const auto& c : cases)
    {
        FlatLook look;
        look.setPalette (halvorin::curatedPalette (c.palette));
        const auto text = look.getPalette().text;

        // At position 0.5 the pointer points straight up from the centre.
        const auto normal = drawKnob (look, "coupling", 0.5f).getPixelAt (58, 33);
        // The sampled pixel is 25 units above the centre, halfway to the rim on the pointer's
        // line.
        const auto trouble = drawKnob (look, "trouble", 0.5f).getPixelAt (58, 33);

        // Adds the palette number to failures raised inside the helper, which would otherwise name
        // just the helper's own lines.
        SCOPED_TRACE (c.palette);
        expectColourNear (normal, c.darkOnNormalKnob ? juce::Colour (FlatLook::darkInk) : text);
        expectColourNear (trouble, c.darkOnTroubleKnob ? juce::Colour (FlatLook::darkInk) : text);
    }
}

TEST (FlatLookDrawing, EffectiveRingOnlyBeyondThePosition)
{
    FlatLook look;
    // The ring runs at radius 55 from the value angle onwards; at position 0
    // and effective 0.5 it passes the knob's left side at (3, 58).
    const auto ringPixel = [&] (const juce::var& effective)
    { return drawKnob (look, "drive", 0.0f, effective).getPixelAt (2, 58); };

    // From position 0 to effective 0.5 the ring covers 1.25 pi to 2 pi, and the left side at 1.5
    // pi lies between them.
    EXPECT_GT (ringPixel (0.5).getAlpha(), 100);
    EXPECT_EQ (ringPixel ({}).getAlpha(), 0);

    struct Case
    {
        float position, effective;
        bool ring;
    };
    // The effective value must exceed the position by a small margin: 0.004 shows no ring and
    // 0.006 does. A lower effective value shows none.
    const Case cases[] {
        { 0.5f, 0.5f, false }, { 0.5f, 0.504f, false }, { 0.5f, 0.506f, true },
        { 0.5f, 0.3f, false }, { 0.0f, 1.0f, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FlatLook::showsEffectiveRing (c.position, c.effective), c.ring) << c.position << " " << c.effective;
}

TEST (FlatLookDrawing, ButtonCornerAndFontFollowHeight)
{
    struct Case
    {
        int height;
        float corner, font;
    };
    // The heights sit on both sides of each switch: the corner changes between 24 and 25, the font
    // there and again between 29 and 30.
    const Case cases[] { { 19, 8, 11 }, { 24, 8, 11 }, { 25, 12, 13 }, { 29, 12, 13 }, { 30, 12, 17 }, { 42, 12, 17 } };

    FlatLook look;
    for (const auto& c : cases)
    {
        EXPECT_EQ (FlatLook::buttonCornerSize (c.height), c.corner) << c.height;
        EXPECT_EQ (FlatLook::buttonFontHeight (c.height), c.font) << c.height;

        // A combo box reads like a button of its height beside it.
        juce::ComboBox box;
        box.setSize (120, c.height);
        EXPECT_FLOAT_EQ (look.getComboBoxFont (box).getHeight(), c.font) << "combo box " << c.height;
    }
}

// Labels on the light palette's control fill are dark ink everywhere; on a
// toggled-on button (warm fill) on palettes 1, 3, 4 and 5.
TEST (FlatLookDrawing, ButtonTextInkFollowsFillBrightness)
{
    const std::array<bool, 6> darkOnNormal { false, false, true, false, false, false };
    // False on palette 2 still means dark lettering, because that palette's own text colour is
    // darker than its background.
    const std::array<bool, 6> darkOnToggled { false, true, false, true, true, true };

    for (int index = 0; index < 6; ++index)
    {
        FlatLook look;
        look.setPalette (halvorin::curatedPalette (index));
        const auto& p = look.getPalette();
        const auto dark = juce::Colour (FlatLook::darkInk);

        EXPECT_EQ (FlatLook::inkFor (look.getControlFill(), FlatLook::buttonInkThreshold, p.text),
                   darkOnNormal[(size_t) index] ? dark : p.text)
            << index;
        EXPECT_EQ (FlatLook::inkFor (p.accentWarm, FlatLook::buttonInkThreshold, p.text),
                   darkOnToggled[(size_t) index] ? dark : p.text)
            << index;
    }
}

TEST (FlatLookDrawing, DisabledToggledButtonIsWarmAtFortyPercent)
{
    juce::Component parent;
    FlatLook look;
    parent.setLookAndFeel (&look);
    juce::TextButton button ("Freeze");
    parent.addAndMakeVisible (button);
    button.setToggleState (true, juce::dontSendNotification);

    // Sampled left of the centred text, inside the fill.
    expectColourNear (drawButton (look, button, 132, 42).getPixelAt (12, 21), look.getPalette().accentWarm);

    button.setEnabled (false);
    // The image starts out transparent, so the fill's reduced alpha survives in the pixel: 0.4 x
    // 255 is 102.
    expectColourNear (drawButton (look, button, 132, 42).getPixelAt (12, 21),
                      look.getPalette().accentWarm.withMultipliedAlpha (0.4f));

    // The look is declared after the parent and so destroyed first; the parent must let go of it
    // before that.
    parent.setLookAndFeel (nullptr);
}

TEST (FlatLookDrawing, ControlFillIsFortyPercentTowardsPrimary)
{
    FlatLook look;
    const auto p = halvorin::curatedPalette (3);
    look.setPalette (p);
    EXPECT_EQ (look.getControlFill(), p.background.interpolatedWith (p.primary, 0.4f));
    EXPECT_EQ (look.findColour (juce::TextButton::buttonColourId), look.getControlFill());
    EXPECT_EQ (look.findColour (juce::TextButton::buttonOnColourId), p.accentWarm);
    EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId), p.background);
}
