/*
 * Builds the chord and key names into constant tables at compile time, so that a lookup is a range
 * check and an index. Tables and lookups share one layout, quality or mode times twelve plus pitch
 * class, and a change of order on one side needs the same on the other.
 */
#include "engine/listening/Chords.h"

#include <cstddef>

namespace halvorin
{
namespace
{
constexpr std::size_t kNameLength = 8; // the longest, "C#maj7" or "A# minor", and its end

using Name = std::array<char, kNameLength + 2>;

constexpr Name joined (const char* first, const char* second)
{
    // Zero-filled, so whatever follows the copied characters ends the string. The tables are
    // constant expressions, so a name too long for the array fails to compile.
    Name name {};
    std::size_t at = 0;
    for (const char* c = first; *c != 0; ++c)
        name[at++] = *c;
    for (const char* c = second; *c != 0; ++c)
        name[at++] = *c;
    return name;
}

constexpr auto kChordNames = []
{
    std::array<Name, kNumPitchClasses * kNumChordQualities> names {};
    for (int q = 0; q < kNumChordQualities; ++q)
        for (int r = 0; r < kNumPitchClasses; ++r)
            names[static_cast<std::size_t> (q * kNumPitchClasses + r)] = joined (
                kPitchClassNames[static_cast<std::size_t> (r)], kChordShapes[static_cast<std::size_t> (q)].suffix);
    return names;
}();

constexpr auto kKeyNames = []
{
    std::array<Name, 2 * kNumPitchClasses> names {};
    for (int r = 0; r < kNumPitchClasses; ++r)
    {
        names[static_cast<std::size_t> (r)] = joined (kPitchClassNames[static_cast<std::size_t> (r)], " major");
        names[static_cast<std::size_t> (kNumPitchClasses + r)] =
            joined (kPitchClassNames[static_cast<std::size_t> (r)], " minor");
    }
    return names;
}();

bool validPitchClass (int pc) noexcept { return pc >= 0 && pc < kNumPitchClasses; }
} // namespace

bool chordContains (int root, ChordQuality quality, int pc) noexcept
{
    // Stops at size because the padding zeros after it are not notes. The modulo wraps upwards
    // only, so root must not be negative: A minor's third is (9 + 3) % 12 = 0, C.
    const auto& shape = kChordShapes[static_cast<std::size_t> (quality)];
    for (int i = 0; i < shape.size; ++i)
        if ((root + shape.intervals[static_cast<std::size_t> (i)]) % kNumPitchClasses == pc)
            return true;
    return false;
}

const char* chordName (const Chord& chord) noexcept
{
    const auto q = static_cast<int> (chord.quality);
    if (! validPitchClass (chord.root) || q < 0 || q >= kNumChordQualities)
        return "";
    return kChordNames[static_cast<std::size_t> (q * kNumPitchClasses + chord.root)].data();
}

ChordText slashChordName (const Chord& chord) noexcept
{
    ChordText out;
    std::size_t at = 0;
    for (const char* c = chordName (chord); *c != 0; ++c)
        out.text[at++] = *c;
    // An empty name means no chord, so no slash follows. The longest result, such as C#maj7/G#,
    // takes 9 of the 16 characters.
    if (at > 0 && validPitchClass (chord.bass) && chord.bass != chord.root)
    {
        out.text[at++] = '/';
        for (const char* c = kPitchClassNames[static_cast<std::size_t> (chord.bass)]; *c != 0; ++c)
            out.text[at++] = *c;
    }
    return out;
}

const char* keyName (const MusicalKey& key) noexcept
{
    if (! validPitchClass (key.tonic))
        return "";
    return kKeyNames[static_cast<std::size_t> ((key.minor ? kNumPitchClasses : 0) + key.tonic)].data();
}
} // namespace halvorin
