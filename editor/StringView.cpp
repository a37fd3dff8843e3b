#include "editor/StringView.h"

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

// The drag band, and the string lines at 116 + 34 i.
constexpr float bandTop = 99.0f, bandBottom = 377.0f, bandLeft = 150.0f, bandRight = 1105.0f;
constexpr float firstLine = 116.0f, linePitch = 34.0f;

// Semitones per design unit of horizontal drag.
constexpr float coarseStep = 0.08f;
constexpr float fineStep = 0.01f;
constexpr float maximumOffset = 36.0f;

constexpr float viewLeft = 160.0f;
constexpr float viewWidth = 935.0f;
constexpr float lowestShownNote = 24.0f;
constexpr float shownNoteSpan = 84.0f;
constexpr int wavePoints = 321;
constexpr int levelCells = 12;
// The note's name, and its cents beside it in the offset's font.
constexpr float nameHeight = 18.0f;
constexpr float centsHeight = 12.0f;

// Below this activity the wider wave moves less than a five-hundredth of a
// design unit, too little to see at any window size: it is drawn flat, and a
// string fading out stops costing repaints.
constexpr float stillActivity = 1.0e-4f;

float stringCentre (int i) { return firstLine + linePitch * (float) i; }

// Each part of string i with room around it for antialiasing at any scale:
// a paint skips a part outside its clip. The string's band holds them all.
juce::Rectangle<float> nameArea (float c) { return { 33.0f, c - 15.0f, 79.0f, 30.0f }; }
juce::Rectangle<float> offsetArea (float c) { return { 107.0f, c - 12.0f, 52.0f, 25.0f }; }
juce::Rectangle<float> waveArea (float c) { return { viewLeft - 2.0f, c - 18.0f, viewWidth + 4.0f, 36.0f }; }
juce::Rectangle<float> dotArea (float dotX, float c) { return { dotX - 9.0f, c - 9.0f, 18.0f, 18.0f }; }
juce::Rectangle<float> cellsArea (float c) { return { 1108.0f, c - 9.0f, 62.0f, 18.0f }; }
juce::Rectangle<float> stringArea (float c) { return { 33.0f, c - 19.0f, 1140.0f, 38.0f }; }
} // namespace

StringView::StringView (HalvorinProcessor& p) : processor (p), palette (curatedPalette (0))
{
    setName ("string-view");
    setBounds (panelArea());
}

StringView::~StringView() = default;

void StringView::setPalette (const Palette& newPalette)
{
    palette = newPalette;
    repaint();
}

void StringView::repaintPanelArea (juce::Rectangle<float> area)
{
    repaint ((area - getPosition().toFloat()).getSmallestIntegerContainer());
}

void StringView::update (float wavePhase, const std::array<float, kNumStrings>& notes)
{
    const auto phaseMoved = ! juce::exactlyEqual (wavePhase, phase);
    phase = wavePhase;

    for (int i = 0; i < kNumStrings; ++i)
    {
        auto& s = shown[(size_t) i];
        const auto first = s.activity < 0.0f;

        auto activity = juce::jlimit (0.0f, 1.0f, 10.0f * processor.getStringActivity (i));
        if (activity < stillActivity)
            activity = 0.0f;
        const auto note = notes[(size_t) i];
        const auto offset = processor.getParameterValue (stringParam (i, StringParam::pitch));

        // A flat wave looks the same at every phase.
        auto changed = first || ! juce::exactlyEqual (activity, s.activity) || (activity > 0.0f && phaseMoved);

        if (first || ! juce::exactlyEqual (note, s.note))
        {
            s.note = note;
            auto text = panelText::noteText (note);
            s.name = std::move (text.name);
            s.cents = std::move (text.cents);
            s.nameWidth = boldLabelWidth (s.name, nameHeight);
            s.dotX = viewLeft + viewWidth * juce::jlimit (0.0f, 1.0f, (note - lowestShownNote) / shownNoteSpan);
            changed = true;
        }

        if (first || ! juce::exactlyEqual (offset, s.offset))
        {
            s.offset = offset;
            s.offsetText = panelText::offsetText (offset);
            changed = true;
        }

        s.activity = activity;
        s.litCells = (int) std::floor ((float) levelCells * activity);

        // The whole band, though only a dot or a cell may have moved: a
        // region's edge through a shape can shift its antialiasing by a
        // level, and the band's edges cross nothing that is not repainted
        // with it (a neighbour's wave reaches in only while it rings, and a
        // ringing string repaints its own band every tick).
        if (changed)
            repaintPanelArea (stringArea (stringCentre (i)));
    }
}

juce::String StringView::shownNote (int string) const
{
    const auto& s = shown[(size_t) juce::jlimit (0, kNumStrings - 1, string)];
    return s.cents.isEmpty() ? s.name : s.name + " " + s.cents;
}

void StringView::paintFixedParts (juce::Graphics& g) const
{
    g.setColour (palette.text.withAlpha (0.07f));
    for (int x = 180; x <= 1080; x += 60)
        g.drawVerticalLine (x, 101.0f, 377.0f);

    // Nothing drawn before a string's line touches it, so it can go under
    // everything that moves.
    for (int i = 0; i < kNumStrings; ++i)
    {
        const auto c = stringCentre (i);
        g.setColour (accentColour (palette, i).withAlpha (0.4f));
        g.drawLine (viewLeft, c, viewLeft + viewWidth, c, 1.0f);
    }
}

void StringView::paint (juce::Graphics& g)
{
    // In the panel's coordinates: the same transform as the panel's, so the
    // same antialiasing as when the panel drew everything itself.
    g.setOrigin (-getPosition());

    for (int i = 0; i < kNumStrings; ++i)
    {
        const auto area = stringArea (stringCentre (i)).getSmallestIntegerContainer();
        if (! g.clipRegionIntersects (area))
            continue;

        // Clipped to the string's own band, which holds all it draws: every
        // shape's coverage table then spans that band, not the whole view.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (area);
        paintString (g, i);
    }
}

void StringView::paintString (juce::Graphics& g, int i)
{
    const auto& s = shown[(size_t) i];
    const auto c = stringCentre (i);
    const auto ci = (int) c;
    const auto colour = accentColour (palette, i);
    const auto activity = juce::jmax (0.0f, s.activity);
    const auto visible = [&g] (juce::Rectangle<float> area)
    { return g.clipRegionIntersects (area.getSmallestIntegerContainer()); };

    if (visible (nameArea (c)))
        drawNoteLabel (g, palette.text, s.name, s.nameWidth, s.cents, { 35, ci - 13, 75, 26 }, nameHeight, centsHeight);
    if (visible (offsetArea (c)))
        drawPanelLabel (g, palette.text, s.offsetText, { 109, ci - 10, 48, 21 }, 12.0f, false, J::centredLeft);

    if (visible (waveArea (c)))
    {
        // The amplitude is largest mid-string and zero at both ends; higher
        // strings show more cycles, the second line moves 1.3 times as fast.
        // (sin (pi t) is computed here rather than kept in a table: the
        // compiler rounds the inline form differently, and the waves must
        // match the plain drawing to the pixel.)
        for (int j = 0; j < 2; ++j)
        {
            const auto amplitude = (9.0f + 6.0f * (float) j) * activity;
            const auto speed = 1.0f + 0.3f * (float) j;
            const auto cycles = 24.0f + 4.0f * (float) i;
            wave.clear(); // keeps its storage from paint to paint

            for (int k = 0; k < wavePoints; ++k)
            {
                const auto t = (float) k / (float) (wavePoints - 1);
                const juce::Point<float> point { viewLeft + viewWidth * t,
                                                 c
                                                     + amplitude * std::sin (juce::MathConstants<float>::pi * t)
                                                         * std::sin (speed * phase + t * cycles) };
                if (k == 0)
                    wave.startNewSubPath (point);
                else
                    wave.lineTo (point);
            }

            g.setColour (colour.withAlpha (j == 0 ? 0.95f : 0.36f));
            g.strokePath (wave, juce::PathStrokeType (j == 0 ? 1.5f : 1.0f));
        }
    }

    if (visible (dotArea (s.dotX, c)))
    {
        g.setColour (colour);
        g.fillEllipse (s.dotX - 7.0f, c - 7.0f, 14.0f, 14.0f);
        g.setColour (palette.text);
        g.drawEllipse (s.dotX - 7.0f, c - 7.0f, 14.0f, 14.0f, 1.0f);
    }

    if (visible (cellsArea (c)))
        for (int k = 0; k < levelCells; ++k)
        {
            g.setColour (k < s.litCells ? colour : palette.text.withAlpha (0.18f));
            g.fillRect (1110 + 5 * k, ci - 7, 3, 14);
        }
}

void StringView::mouseDown (const juce::MouseEvent& event)
{
    // A second press (another finger) during a drag would open a second
    // gesture that no release ever closes.
    if (! isVisible() || dragString >= 0)
        return;

    const auto position = event.position + getPosition().toFloat();
    const auto x = position.x;
    const auto y = position.y;

    if (y < bandTop || y > bandBottom || x < bandLeft || x > bandRight)
        return;

    // The nearest string line; exactly between two, the even row.
    dragString = juce::jlimit (0, kNumStrings - 1, panelText::roundHalfEven ((y - firstLine) / linePitch));
    const auto id = stringParam (dragString, StringParam::pitch);
    dragStartOffset = processor.getParameterValue (id);
    processor.beginParameterGesture (id);
}

void StringView::mouseDrag (const juce::MouseEvent& event)
{
    if (dragString < 0)
        return;

    // The step scales the whole distance from the press, so Shift mid-drag
    // rescales the movement; vertical movement is ignored.
    const auto step = event.mods.isShiftDown() ? fineStep : coarseStep;
    const auto offset = juce::jlimit (-maximumOffset, maximumOffset,
                                      dragStartOffset + (float) event.getDistanceFromDragStartX() * step);
    processor.setParameterValueWithUndo (stringParam (dragString, StringParam::pitch), offset);
}

void StringView::mouseUp (const juce::MouseEvent&)
{
    if (dragString < 0)
        return;

    processor.endParameterGesture (stringParam (dragString, StringParam::pitch));
    dragString = -1;
}
} // namespace halvorin
