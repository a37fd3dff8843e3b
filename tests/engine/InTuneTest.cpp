// Every string sounds the note it shows, at every sample rate and whatever its damping and
// material: the pitch is measured from the strings' own ringing, never from the lengths the
// engine computes.

#include "engine/reference/StringBank.h"

#include "SignalTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace halvorin
{
namespace
{

constexpr int kLowestNote = 28; // E1
constexpr int kHighestNote = 96; // C7
constexpr double kToleranceCents = 1.0;

struct InTuneCase
{
    double sampleRate;
    float damping;
    float material;
};

std::string caseName (const InTuneCase& c)
{
    // Built with a stream: gcc 12 warns falsely (-Wrestrict) on the equivalent chain of string +.
    std::ostringstream name;
    const auto tenths = std::lround (c.sampleRate / 100.0);
    name << "At" << tenths / 10 << 'k';
    if (tenths % 10 != 0)
        name << tenths % 10;
    name << "_Damping" << std::lround (c.damping * 100.0f) << "_Material" << std::lround (c.material * 100.0f);
    return name.str();
}

void PrintTo (const InTuneCase& c, std::ostream* os) { *os << caseName (c); }

// The first notes of the groups of eight that the strings take in turn, covering 28 to 96; the
// last group overlaps the one before so that every string has a note.
std::vector<int> groupStarts()
{
    std::vector<int> starts;
    for (int first = kLowestNote; first + kNumStrings - 1 <= kHighestNote; first += kNumStrings)
        starts.push_back (first);
    if (starts.back() + kNumStrings - 1 < kHighestNote)
        starts.push_back (kHighestNote - kNumStrings + 1);
    return starts;
}

// One click into silence after the strings have settled on their notes. Returns what each
// string writes into its loop from the click on: the output tap reads these same samples back,
// so their pitch is the one heard, and reading them string by string lets a single render
// measure all eight.
std::array<std::vector<float>, kNumStrings> ringOut (const InTuneCase& c, const std::array<float, kNumStrings>& notes,
                                                     std::size_t ringSamples)
{
    StringBankParams p;
    p.spread = 0.6f; // the strings sit on their block notes
    p.detune = 0.0f;
    p.instability = 0.0f;
    p.coupling = 0.0f;
    p.trouble = 0.0f;
    p.damping = c.damping;
    p.material = c.material;
    p.note = notes;

    StringBank bank;
    bank.target = p;
    bank.prepare (c.sampleRate);
    // The strings start on the bare note and glide to their running length with a 25 ms time
    // constant: after 0.25 s the rest of the glide is under a tenth of a cent.
    for (auto j = static_cast<std::size_t> (0.25 * c.sampleRate); j > 0; --j)
        bank.processSample (0.0f, 0.0f);

    std::array<std::vector<float>, kNumStrings> ring;
    for (auto& r : ring)
        r.reserve (ringSamples);
    for (std::size_t j = 0; j < ringSamples; ++j)
    {
        const float click = j == 0 ? 0.5f : 0.0f;
        bank.processSample (click, click);
        for (int i = 0; i < kNumStrings; ++i)
        {
            const auto& v = bank.voice (i);
            const auto n = static_cast<std::uint64_t> (v.memoryLength());
            ring[static_cast<std::size_t> (i)].push_back (
                v.memory()[static_cast<std::size_t> ((v.writeIndex() + n - 1) % n)]);
        }
    }
    return ring;
}

class StringsInTune : public ::testing::TestWithParam<InTuneCase>
{};

TEST_P (StringsInTune, EveryStringSoundsItsNote)
{
    const auto& c = GetParam();
    for (int first : groupStarts())
    {
        std::array<float, kNumStrings> notes {};
        for (int i = 0; i < kNumStrings; ++i)
            notes[static_cast<std::size_t> (i)] = static_cast<float> (first + i);

        // Two periods of the lowest note before the measurement (the click comes round once),
        // then a six-period analysis window sliding over ten more.
        const double longestPeriod = c.sampleRate / test::midiToHz (first);
        const auto ring = ringOut (c, notes, static_cast<std::size_t> (18.0 * longestPeriod));

        for (int i = 0; i < kNumStrings; ++i)
        {
            const double note = notes[static_cast<std::size_t> (i)];
            const double expected = test::midiToHz (note);
            const auto& r = ring[static_cast<std::size_t> (i)];
            // Whole-period skip for this string, so the window starts on the ringing alone.
            const auto own = static_cast<std::size_t> (2.0 * c.sampleRate / expected);
            const std::vector<float> tail (r.begin() + static_cast<std::ptrdiff_t> (own), r.end());
            const double measured = test::ringingFrequency (tail, c.sampleRate, expected);
            ASSERT_GT (measured, 0.0) << "note " << note << " did not ring";
            const double cents = test::centsBetween (measured, expected);
            EXPECT_NEAR (cents, 0.0, kToleranceCents) << "note " << note << " (string " << i + 1 << ")";
        }
    }
}

std::vector<InTuneCase> allCases()
{
    std::vector<InTuneCase> cases;
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (float damping : { 0.0f, 0.42f, 1.0f })
            for (float material : { 0.0f, 0.35f, 1.0f })
                cases.push_back ({ rate, damping, material });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Tuning, StringsInTune, ::testing::ValuesIn (allCases()),
                          [] (const auto& info) { return caseName (info.param); });

// Freeze takes the damping and material filters out of the loop; the string must keep its note
// rather than jump by the delay they no longer add.
TEST (StringsInTuneFrozen, AFrozenStringKeepsItsNote)
{
    struct Case
    {
        double sampleRate;
        float note;
    };
    const std::array<Case, 4> cases {
        { { 48000.0, 40.0f }, { 48000.0, 84.0f }, { 192000.0, 40.0f }, { 192000.0, 84.0f } }
    };
    for (const auto& c : cases)
    {
        StringBankParams p;
        p.spread = 0.6f;
        p.detune = 0.0f;
        p.instability = 0.0f;
        p.coupling = 0.0f;
        p.damping = 1.0f; // the filters would add the most delay
        p.material = 1.0f;
        p.freeze = true;
        p.note.fill (c.note);
        StringBank bank;
        bank.target = p;
        bank.prepare (c.sampleRate);
        for (auto j = static_cast<std::size_t> (0.25 * c.sampleRate); j > 0; --j)
            bank.processSample (0.0f, 0.0f);

        bank.triggerBurst(); // frozen strings shut the input out but still hear a pluck
        const double expected = test::midiToHz (c.note);
        const auto settle = static_cast<std::size_t> (0.08 * c.sampleRate); // the burst has died away
        const auto length = settle + static_cast<std::size_t> (18.0 * c.sampleRate / expected);
        std::vector<float> ring;
        for (std::size_t j = 0; j < length; ++j)
        {
            bank.processSample (0.0f, 0.0f);
            const auto& v = bank.voice (0);
            const auto n = static_cast<std::uint64_t> (v.memoryLength());
            if (j >= settle)
                ring.push_back (v.memory()[static_cast<std::size_t> ((v.writeIndex() + n - 1) % n)]);
        }
        const double cents = test::centsBetween (test::ringingFrequency (ring, c.sampleRate, expected), expected);
        EXPECT_NEAR (cents, 0.0, kToleranceCents) << "note " << c.note << " at " << c.sampleRate << " Hz";
    }
}

} // namespace
} // namespace halvorin
