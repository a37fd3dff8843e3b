#pragma once

#include <juce_graphics/juce_graphics.h>

namespace halvorin
{
// The six colours everything in the editor is drawn with.
struct Palette
{
    juce::Colour background;
    juce::Colour text;
    juce::Colour primary;
    juce::Colour accentWarm;
    juce::Colour accentCool;
    juce::Colour line;
};

inline constexpr int numCuratedPalettes = 6;

// Row 1 to 5 of the curated table; any other index, 0 included, gives the
// default palette 0.
Palette curatedPalette (int index);

// Accent choice 0, 1, 2 (taken modulo 3): accentCool, primary, accentWarm.
juce::Colour accentColour (const Palette& palette, int accentChoice);
} // namespace halvorin
