#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace halvorin
{
// Text as the panel draws it: the default typeface at a height in design
// units, in an integer rectangle, shortened with an ellipsis when too wide.
inline void drawPanelLabel (juce::Graphics& g, juce::Colour colour, const juce::String& text, juce::Rectangle<int> area,
                            float fontHeight, bool bold, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (juce::FontOptions ({}, fontHeight, bold ? juce::Font::bold : juce::Font::plain));
    g.drawText (text, area, justification, true);
}

// The width of a bold label's text: where a note's cents go after its name.
inline float boldLabelWidth (const juce::String& text, float fontHeight)
{
    return juce::GlyphArrangement::getStringWidth (juce::FontOptions ({}, fontHeight, juce::Font::bold), text);
}

// A note as the panel shows it: its name bold, left in the area, and its
// cents (when there are any) after it in a smaller plain font on the same
// baseline. nameWidth is boldLabelWidth of the name, kept by the caller so a
// repaint measures nothing.
inline void drawNoteLabel (juce::Graphics& g, juce::Colour colour, const juce::String& name, float nameWidth,
                           const juce::String& cents, juce::Rectangle<int> area, float nameHeight, float centsHeight)
{
    drawPanelLabel (g, colour, name, area, nameHeight, true, juce::Justification::centredLeft);
    if (cents.isEmpty())
        return;

    // Both are centred on the area's middle, which sets a smaller font's
    // baseline higher: it drops by the difference.
    const juce::Font nameFont (juce::FontOptions ({}, nameHeight, juce::Font::bold));
    const juce::Font centsFont (juce::FontOptions ({}, centsHeight, juce::Font::plain));
    const auto drop =
        (nameFont.getAscent() - 0.5f * nameFont.getHeight()) - (centsFont.getAscent() - 0.5f * centsFont.getHeight());
    const auto rest =
        area.withTrimmedLeft ((int) std::ceil (nameWidth + 0.3f * centsHeight)).translated (0, juce::roundToInt (drop));
    drawPanelLabel (g, colour, cents, rest, centsHeight, false, juce::Justification::centredLeft);
}
} // namespace halvorin
