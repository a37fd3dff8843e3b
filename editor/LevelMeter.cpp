/*
 * Turns the processor's two channel levels into bar heights and its peak hold into text, keeping
 * both so that painting never asks the processor. The panel's timer drives update(), which
 * compares new values with the kept ones and marks only changed areas dirty; paint() then draws
 * bars and peak over the panel's fixed layer.
 */
#include "editor/LevelMeter.h"

#include "editor/FlatLook.h"
#include "editor/PanelLabel.h"
#include "editor/PanelText.h"
#include "processor/HalvorinProcessor.h"

#include <cmath>

// Coordinates are the panel's design units.

namespace halvorin
{
namespace
{
using J = juce::Justification;

// Bars span -24 dB (empty) to 0 dB (full), linear in dB.
constexpr float meterFloorDb = -24.0f;
constexpr float meterTop = 710.0f;
constexpr float meterHeight = 54.0f;

float barX (int channel) { return 1120.0f + 17.0f * (float) channel; }

// With room around them for antialiasing at any scale.
juce::Rectangle<float> barArea (int channel)
{
    return juce::Rectangle<float> (barX (channel), meterTop, 8.0f, meterHeight).expanded (2.0f);
}
juce::Rectangle<float> peakArea() { return juce::Rectangle<float> (1088.0f, 780.0f, 89.0f, 16.0f).expanded (2.0f); }
} // namespace

LevelMeter::LevelMeter (HalvorinProcessor& p) : processor (p), palette (curatedPalette (0))
{
    setName ("level-meter");
    setBounds (panelArea());
    setInterceptsMouseClicks (false, false);
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::setPalette (const Palette& newPalette)
{
    // This repaints only the moving parts; the fixed parts change colour once the panel drops its
    // cached layer, as applyPalette does.
    palette = newPalette;
    repaint();
}

void LevelMeter::repaintPanelArea (juce::Rectangle<float> area)
{
    // Areas arrive in panel units but repaint wants the meter's own: the left bar's 1118 becomes
    // 32. Rounding outward keeps partly covered edge pixels.
    repaint ((area - getPosition().toFloat()).getSmallestIntegerContainer());
}

void LevelMeter::update()
{
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto level = processor.getMeterLevel (ch);
        // Zero has no logarithm, so it goes straight to the floor. A level of 0.5 is about -6 dB
        // and fills 18/24 of 54, some 40.5 units.
        const auto db = level > 0.0f ? juce::jmax (20.0f * std::log10 (level), meterFloorDb) : meterFloorDb;
        const auto fill = meterHeight * juce::jlimit (0.0f, 1.0f, (db - meterFloorDb) / -meterFloorDb);

        if (! juce::exactlyEqual (fill, fillHeight[(size_t) ch]))
        {
            fillHeight[(size_t) ch] = fill;
            repaintPanelArea (barArea (ch));
        }
    }

    if (auto text = panelText::peakText (processor.getPeakHold()); text != peakText)
    {
        peakText = std::move (text);
        repaintPanelArea (peakArea());
    }
}

void LevelMeter::paintFixedParts (juce::Graphics& g) const
{
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto x = barX (ch);
        g.setColour (palette.text.withAlpha (0.14f));
        g.fillRect (x, meterTop, 8.0f, meterHeight);

        g.setColour (palette.text);
        g.setFont (FlatLook::plainFont (10.0f));
        g.drawText (ch == 0 ? "L" : "R", (int) x - 1, 764, 12, 15, J::centredLeft, true);
    }

    for (const int db : { 0, -6, -12, -24 })
    {
        // Uses the bars' own mapping, so marks and fills agree: -12 dB lands at 710 + 27 = 737,
        // and its label starts 6 higher to centre on it.
        const auto y = panelText::roundHalfEven (meterTop - (double) db / -meterFloorDb * meterHeight);
        drawPanelLabel (g, palette.text, juce::String (db), { 1088, y - 6, 27, 13 }, 11.0f, false, J::centredRight);
    }
}

void LevelMeter::paint (juce::Graphics& g)
{
    // In the panel's coordinates, so the antialiasing is the panel's own.
    g.setOrigin (-getPosition());

    for (int ch = 0; ch < 2; ++ch)
    {
        // Before the first update the height is -1, which must draw as an empty bar.
        const auto fill = juce::jmax (0.0f, fillHeight[(size_t) ch]);
        g.setColour (ch == 0 ? palette.accentCool : palette.accentWarm);
        g.fillRect (barX (ch), meterTop + meterHeight - fill, 8.0f, fill);
    }

    drawPanelLabel (g, palette.text, peakText, { 1088, 780, 89, 16 }, 11.0f, false, J::centredRight);
}
} // namespace halvorin
