#pragma once

#include <juce_graphics/juce_graphics.h>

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
} // namespace halvorin
