#include "editor/HalvorinPanel.h"

#include "editor/PanelText.h"
#include "processor/HalvorinProcessor.h"

#include <cmath>

// Everything on the panel that is not a child component. Coordinates are
// design units.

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
    { 22, 88, 1178, 88 },    { 22, 391, 1178, 391 }, { 22, 680, 1178, 680 },   // bands
    { 307, 423, 307, 655 },  { 715, 423, 715, 655 }, { 1005, 458, 1005, 655 }, // sections
    { 1084, 699, 1084, 770 },                                                  // meter
};

// The corner shapes of the default palette have colours of their own.
constexpr juce::uint32 defaultUpperCorner = 0xff67289e;
constexpr juce::uint32 defaultLowerCorner = 0xff62259c;

// String view geometry.
constexpr float viewLeft = 160.0f;
constexpr float viewWidth = 935.0f;
constexpr float lowestShownNote = 24.0f;
constexpr float shownNoteSpan = 84.0f;
constexpr int wavePoints = 321;
constexpr int levelCells = 12;

float stringCentre (int i) { return 116.0f + 34.0f * (float) i; }

// Meter geometry: bars span -24 dB (empty) to 0 dB (full).
constexpr float meterFloorDb = -24.0f;
constexpr float meterTop = 710.0f;
constexpr float meterHeight = 54.0f;
} // namespace

void HalvorinPanel::drawLabel (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h,
                               float fontHeight, bool bold, juce::Justification justification) const
{
    g.setColour (palette.text);
    g.setFont (juce::FontOptions ({}, fontHeight, bold ? juce::Font::bold : juce::Font::plain));
    g.drawText (text, x, y, w, h, justification, true);
}

void HalvorinPanel::paint (juce::Graphics& g)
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
        paintStringsTableTitles (g);
    else
        paintStringView (g);

    paintMeter (g);

    drawLabel (g, "/  " JucePlugin_VersionString, 174, 773, 54, 19, 12.0f, false, J::centredLeft);
}

void HalvorinPanel::paintStringsTableTitles (juce::Graphics& g) const
{
    for (const auto& t : tableTitles)
        drawLabel (g, t.text, t.x, t.y, t.w, t.h, t.fontHeight, t.bold, t.justification);

    for (int i = 0; i < halvorin::kNumStrings; ++i)
        drawLabel (g, juce::String (i + 1) + "  " + halvorin::panelText::noteName (processor.getStringMidiNote (i)),
                   35, 136 + 30 * i, 94, 26, 15.0f, true, J::centredLeft);
}

void HalvorinPanel::paintStringView (juce::Graphics& g) const
{
    g.setColour (palette.text.withAlpha (0.07f));
    for (int x = 180; x <= 1080; x += 60)
        g.drawVerticalLine (x, 101.0f, 377.0f);

    for (int i = 0; i < halvorin::kNumStrings; ++i)
    {
        const auto c = stringCentre (i);
        const auto ci = (int) c;
        const auto activity = juce::jlimit (0.0f, 1.0f, 10.0f * processor.stringActivity[(size_t) i].load (std::memory_order_relaxed));
        const auto colour = halvorin::accentColour (palette, i);
        const auto note = processor.getStringMidiNote (i);
        const auto offset = processor.getParameterValue (HalvorinProcessor::stringParameterId (i, "pitch"));

        drawLabel (g, halvorin::panelText::noteName (note), 35, ci - 13, 75, 26, 18.0f, true, J::centredLeft);
        drawLabel (g, halvorin::panelText::offsetText (offset), 109, ci - 10, 48, 21, 12.0f, false, J::centredLeft);

        g.setColour (colour.withAlpha (0.4f));
        g.drawLine (viewLeft, c, viewLeft + viewWidth, c, 1.0f);

        // The amplitude is largest mid-string and zero at both ends; higher
        // strings show more cycles, the second line moves 1.3 times as fast.
        for (int j = 0; j < 2; ++j)
        {
            const auto amplitude = (9.0f + 6.0f * (float) j) * activity;
            const auto speed = 1.0f + 0.3f * (float) j;
            const auto cycles = 24.0f + 4.0f * (float) i;
            juce::Path wave;

            for (int k = 0; k < wavePoints; ++k)
            {
                const auto t = (float) k / (float) (wavePoints - 1);
                const juce::Point<float> point { viewLeft + viewWidth * t,
                                                 c + amplitude * std::sin (juce::MathConstants<float>::pi * t)
                                                         * std::sin (speed * wavePhase + t * cycles) };
                if (k == 0)
                    wave.startNewSubPath (point);
                else
                    wave.lineTo (point);
            }

            g.setColour (colour.withAlpha (j == 0 ? 0.95f : 0.36f));
            g.strokePath (wave, juce::PathStrokeType (j == 0 ? 1.5f : 1.0f));
        }

        const auto q = juce::jlimit (0.0f, 1.0f, (note - lowestShownNote) / shownNoteSpan);
        const auto dotX = viewLeft + viewWidth * q;
        g.setColour (colour);
        g.fillEllipse (dotX - 7.0f, c - 7.0f, 14.0f, 14.0f);
        g.setColour (palette.text);
        g.drawEllipse (dotX - 7.0f, c - 7.0f, 14.0f, 14.0f, 1.0f);

        const auto lit = (int) std::floor ((float) levelCells * activity);
        for (int k = 0; k < levelCells; ++k)
        {
            g.setColour (k < lit ? colour : palette.text.withAlpha (0.18f));
            g.fillRect (1110 + 5 * k, ci - 7, 3, 14);
        }
    }
}

void HalvorinPanel::paintMeter (juce::Graphics& g) const
{
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto x = 1120.0f + 17.0f * (float) ch;
        const auto level = processor.meterLevel[(size_t) ch].load (std::memory_order_relaxed);
        const auto db = level > 0.0f ? juce::jmax (20.0f * std::log10 (level), meterFloorDb) : meterFloorDb;

        g.setColour (palette.text.withAlpha (0.14f));
        g.fillRect (x, meterTop, 8.0f, meterHeight);

        const auto fill = meterHeight * juce::jlimit (0.0f, 1.0f, (db - meterFloorDb) / -meterFloorDb);
        g.setColour (ch == 0 ? palette.accentCool : palette.accentWarm);
        g.fillRect (x, meterTop + meterHeight - fill, 8.0f, fill);

        g.setColour (palette.text);
        g.setFont (halvorin::FlatLook::plainFont (10.0f));
        g.drawText (ch == 0 ? "L" : "R", (int) x - 1, 764, 12, 15, J::centredLeft, true);
    }

    for (const int db : { 0, -6, -12, -24 })
    {
        const auto y = halvorin::panelText::roundHalfEven (meterTop - (double) db / -meterFloorDb * meterHeight);
        drawLabel (g, juce::String (db), 1088, y - 6, 27, 13, 11.0f, false, J::centredRight);
    }

    drawLabel (g, halvorin::panelText::peakText (processor.peakHold.load (std::memory_order_relaxed)),
               1088, 780, 89, 16, 11.0f, false, J::centredRight);
}
