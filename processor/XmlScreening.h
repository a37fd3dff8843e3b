#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string_view>

// Checks on XML text from outside (saved state, preset files) before it
// reaches JUCE's XML parser, which has four ways to fail on hostile text:
//  - it steps through UTF-8 by the length a lead byte announces without looking
//    at the bytes it skips, so a lead byte just before the end sends it past
//    the terminator;
//  - it expands entities declared in a document type, and one entity naming
//    another sends it into an endless loop;
//  - a processing instruction ("<?...?>") followed by text inside an element
//    makes it roll back to the same place for ever;
//  - it recurses once per level of nesting, so a few tens of thousands of
//    nested elements overflow the stack.
// Our writers emit none of these beyond the leading XML declaration, and nest
// two levels deep.
namespace halvorin
{
// Whether the bytes up to the first NUL (or all of them) are well-formed UTF-8.
inline bool isWellFormedUtf8 (const char* text, std::size_t size) noexcept
{
    std::size_t i = 0;

    while (i < size && text[i] != 0)
    {
        const auto lead = (unsigned char) text[i];
        std::size_t extra = 0;
        unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte

        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80; // no overlong forms
            high = lead == 0xed ? 0x9f : 0xbf; // no surrogates
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf; // nothing above U+10FFFF
        }
        else
            return false;

        if (extra >= size - i)
            return false;

        for (std::size_t k = 1; k <= extra; ++k)
        {
            const auto byte = (unsigned char) text[i + k];
            const auto lowest = k == 1 ? low : (unsigned char) 0x80;
            const auto highest = k == 1 ? high : (unsigned char) 0xbf;

            if (byte < lowest || byte > highest)
                return false;
        }

        i += 1 + extra;
    }

    return true;
}

// Deeper than any file of ours, shallow enough for any thread's stack.
constexpr int maximumXmlNesting = 64;

// Whether JUCE's parser may be given this text (up to the first NUL): UTF-8,
// no document type, no processing instruction but a leading declaration, and
// elements nested no deeper than maximumXmlNesting. The nesting is counted
// from the raw text, so a '<' inside a value counts too: that only makes the
// check stricter, and our writers escape it.
inline bool isSafeXmlText (const char* text, std::size_t size) noexcept
{
    if (! isWellFormedUtf8 (text, size))
        return false;

    std::string_view rest (text, (std::size_t) (std::find (text, text + size, '\0') - text));

    const auto contains = [&rest] (std::string_view marker)
    {
        return std::search (rest.begin(), rest.end(), marker.begin(), marker.end(),
                            [] (char a, char b) { return std::tolower ((unsigned char) a) == b; })
            != rest.end();
    };

    if (contains ("<!doctype"))
        return false;

    // The XML declaration, if any, comes first.
    const auto start = rest.find_first_not_of (" \t\r\n");

    if (start != std::string_view::npos && rest.substr (start, 2) == "<?")
    {
        const auto end = rest.find ("?>", start + 2);

        if (end == std::string_view::npos)
            return false;

        rest.remove_prefix (end + 2);
    }

    if (contains ("<?"))
        return false;

    int depth = 0;

    for (std::size_t i = 0; i + 1 < rest.size(); ++i)
    {
        const auto next = rest[i + 1];

        if (rest[i] == '<' && next != '/' && next != '!')
        {
            if (++depth > maximumXmlNesting)
                return false;
        }
        else if ((rest[i] == '<' && next == '/') || (rest[i] == '/' && next == '>'))
        {
            depth = std::max (0, depth - 1);
        }
    }

    return true;
}
} // namespace halvorin
