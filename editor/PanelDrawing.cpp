#include "editor/HalvorinPanel.h"

#include "editor/PanelLabel.h"

#include <cmath>

// Everything on the panel that is not a child component: the fixed layer,
// painted once into an image, and the strings table's note names over it.
// Coordinates are design units.

namespace
{
using J = juce::Justification;

struct TextItem
{
    const char* text;
    int x, y, w, h;
    float fontHeight;
    bool bold;
    int justification;
};

// Drawn in both modes.
const TextItem fixedTexts[] {
    { "halvorin", 35, 5, 270, 53, 45.0f, true, J::centredLeft },
    { "sympathetic string resonator", 38, 57, 355, 24, 17.0f, false, J::centredLeft },
    { "Drag dots to retune / Shift for fine", 35, 397, 430, 26, 12.0f, false, J::centredLeft },
    { "Strings", 35, 422, 240, 35, 25.0f, true, J::centredLeft },
    { "Body", 325, 422, 355, 35, 25.0f, true, J::centredLeft },
    { "Trouble", 730, 422, 270, 35, 25.0f, true, J::centredLeft },
    { "Root", 35, 448, 100, 23, 15.0f, false, J::centredLeft },
    { "Scale", 161, 448, 118, 23, 15.0f, false, J::centredLeft },
    { "Mix", 871, 722, 92, 30, 20.0f, false, J::centredLeft },
    { "Output", 1000, 684, 98, 24, 17.0f, false, J::centred },
};

const TextItem tableTitles[] {
    { "Individual strings", 35, 92, 220, 30, 19.0f, true, J::centredLeft },
    { "Offset (semitones)", 140, 109, 204, 25, 14.0f, false, J::centredLeft },
    { "Level", 359, 109, 204, 25, 14.0f, false, J::centredLeft },
    { "Damping offset", 578, 109, 204, 25, 14.0f, false, J::centredLeft },
    { "Pan", 797, 109, 204, 25, 14.0f, false, J::centredLeft },
};

struct Rule
{
    float x1, y1, x2, y2;
};

const Rule rules[] {
    { 22, 88, 1178, 88 },     { 22, 391, 1178, 391 }, { 22, 680, 1178, 680 }, // bands
    { 307, 423, 307, 655 },   { 715, 423, 715, 655 }, { 1005, 458, 1005, 655 }, // sections
    { 1084, 699, 1084, 770 }, // meter
};

// The corner shapes of the default palette have colours of their own.
constexpr juce::uint32 defaultUpperCorner = 0xff67289e;
constexpr juce::uint32 defaultLowerCorner = 0xff62259c;
} // namespace

void HalvorinPanel::drawLabel (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h,
                               float fontHeight, bool bold, juce::Justification justification) const
{
    halvorin::drawPanelLabel (g, palette.text, text, { x, y, w, h }, fontHeight, bold, justification);
}

void HalvorinPanel::paint (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (fixedLayerFitsPixelGrid (scale))
    {
        const auto width = (int) std::ceil ((float) designWidth * scale - 0.01f);
        const auto height = (int) std::ceil ((float) designHeight * scale - 0.01f);

        if (fixedLayer.isNull() || ! juce::exactlyEqual (fixedLayerScale, scale) || fixedLayer.getWidth() != width
            || fixedLayer.getHeight() != height)
        {
            // Drawn with the very transform the window's context has, so its
            // pixels are those the panel would draw there itself. Opaque, so
            // that copying it is a plain copy of bytes into a window's image.
            fixedLayer = juce::Image (juce::Image::RGB, width, height, false);
            fixedLayerScale = scale;
            juce::Graphics layer (fixedLayer);
            layer.addTransform (juce::AffineTransform::scale (scale));
            paintFixedLayer (layer);
        }

        // Back to one image pixel per device pixel: a plain copy of the dirty region.
        g.drawImageTransformed (fixedLayer, juce::AffineTransform::scale (1.0f / scale));
    }
    else
    {
        paintFixedLayer (g);
    }

    if (tuningOpen)
        for (int i = 0; i < halvorin::kNumStrings; ++i)
        {
            const auto& t = tableNames[(size_t) i];
            halvorin::drawNoteLabel (g, palette.text, t.name, t.nameWidth, t.cents, tableNameArea (i), tableNameHeight,
                                     tableCentsHeight);
        }
}

bool HalvorinPanel::fixedLayerFitsPixelGrid (float physicalScale) const
{
    // The copy is exact only where the panel's corner falls on a device pixel:
    // always, but for a fractional desktop scale that puts the window's
    // content between pixels. There the panel draws everything itself.
    const auto* top = getTopLevelComponent();
    const auto corner = top->getLocalPoint (this, juce::Point<float>());
    const auto topScale = physicalScale * juce::Component::getApproximateScaleFactorForComponent (top)
        / juce::Component::getApproximateScaleFactorForComponent (this);
    const auto onGrid = [] (float v) { return std::abs (v - std::round (v)) < 1.0f / 256.0f; };
    return physicalScale > 0.0f && onGrid (corner.x * topScale) && onGrid (corner.y * topScale);
}

void HalvorinPanel::paintFixedLayer (juce::Graphics& g) const
{
    g.fillAll (palette.background);

    juce::Path upper;
    upper.startNewSubPath (0.0f, 0.0f);
    upper.lineTo (400.0f, 0.0f);
    upper.quadraticTo (300.0f, 112.0f, 0.0f, 75.0f);
    upper.closeSubPath();
    g.setColour (paletteIndex == 0 ? juce::Colour (defaultUpperCorner)
                                   : palette.background.interpolatedWith (palette.primary, 0.16f));
    g.fillPath (upper);

    juce::Path lower;
    lower.startNewSubPath (0.0f, 780.0f);
    lower.quadraticTo (180.0f, 705.0f, 340.0f, 800.0f);
    lower.lineTo (0.0f, 800.0f);
    lower.closeSubPath();
    g.setColour (paletteIndex == 0 ? juce::Colour (defaultLowerCorner)
                                   : palette.background.interpolatedWith (palette.primary, 0.13f));
    g.fillPath (lower);

    for (const auto& t : fixedTexts)
        drawLabel (g, t.text, t.x, t.y, t.w, t.h, t.fontHeight, t.bold, t.justification);

    juce::Path ornament;
    ornament.startNewSubPath (293.0f, 37.0f);
    for (int n = 1; n <= 84; ++n)
        ornament.lineTo (293.0f + (float) n, 37.0f + 9.0f * std::sin (0.11f * (float) n));
    g.setColour (palette.accentWarm);
    g.strokePath (ornament, juce::PathStrokeType (2.5f));

    g.setColour (palette.line);
    for (const auto& r : rules)
        g.drawLine (r.x1, r.y1, r.x2, r.y2, 1.0f);

    if (tuningOpen)
        for (const auto& t : tableTitles)
            drawLabel (g, t.text, t.x, t.y, t.w, t.h, t.fontHeight, t.bold, t.justification);
    else
        stringView.paintFixedParts (g);

    levelMeter.paintFixedParts (g);

    drawLabel (g, "/  " JucePlugin_VersionString, 174, 773, 54, 19, 12.0f, false, J::centredLeft);
}
