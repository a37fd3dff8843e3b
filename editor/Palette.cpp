/*
 * Holds the curated colours as a constant table and hands them out as Palette values; both lookups
 * accept any int, so callers need no range check.
 */
#include "editor/Palette.h"

#include <array>

namespace halvorin
{
namespace
{
struct PaletteRow
{
    // Packed as alpha, red, green, blue. The rows below are filled by position, so reordering
    // these fields would silently swap colours.
    juce::uint32 background, text, primary, accentWarm, accentCool, line;
};

// Index 0 is the default; index 2 is the only light palette.
constexpr std::array<PaletteRow, numCuratedPalettes> curatedRows { {
    { 0xff4c1885, 0xfffaf5ff, 0xffba8fe5, 0xffff52bb, 0xff44c5ff, 0xff9871bc },
    { 0xff142c51, 0xfff5f4ff, 0xff87abd6, 0xffff887e, 0xff6ddcf6, 0xff657e9e },
    { 0xfff3eada, 0xff382144, 0xffcdb5d8, 0xffd38bab, 0xff16708c, 0xffa68daa },
    { 0xff20262a, 0xfff3f4e9, 0xff8b9f7b, 0xffd8f25d, 0xff66d7d1, 0xff73877b },
    { 0xff682a48, 0xfffff3e9, 0xffc895b7, 0xffffb58f, 0xff84d7e1, 0xffb67b9e },
    { 0xff153b38, 0xfff1fff4, 0xff8cb6a0, 0xffffc39c, 0xff9cd6ee, 0xff67968d },
} };
} // namespace

Palette curatedPalette (int index)
{
    const auto& row = curatedRows[(index >= 1 && index < numCuratedPalettes) ? (size_t) index : 0];
    return { juce::Colour (row.background), juce::Colour (row.text),       juce::Colour (row.primary),
             juce::Colour (row.accentWarm), juce::Colour (row.accentCool), juce::Colour (row.line) };
}

juce::Colour accentColour (const Palette& palette, int accentChoice)
{
    // C++ keeps the sign of a remainder, so the extra + 3 brings negatives into range: -1 gives 2,
    // accentWarm. String rows pass their index here, so their accents repeat every three strings.
    switch (((accentChoice % 3) + 3) % 3)
    {
        case 1:
            return palette.primary;
        case 2:
            return palette.accentWarm;
        default:
            return palette.accentCool;
    }
}
} // namespace halvorin
