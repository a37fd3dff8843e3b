// The listener: the FFT against a plain DFT, chord and key names, chords and keys heard in
// synthetic signals, the decisions' steadiness and speed, and the strings' notes they give.

#include "ListeningSignals.h"

#include "engine/tuning/Tuning.h"
#include "engine/listening/InputListener.h"
#include "engine/listening/ListeningKernels.h"
#include "engine/listening/PitchClassAnalyser.h"
#include "engine/listening/ListeningTuning.h"
#include "engine/listening/RealFft.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <complex>
#include <cstring>
#include <ostream>
#include <utility>
#include <string>
#include <vector>

namespace halvorin
{
namespace
{
using test::addChord;
using test::kListenRate;
using test::listen;
using test::silence;

// Builds a chord's keys by adding its shape's intervals to rootKey. The quality's own number is
// the index into kChordShapes, so the table must keep the enumerators' order.
std::vector<int> closeVoicing (int rootKey, ChordQuality quality)
{
    const auto& shape = kChordShapes[static_cast<std::size_t> (quality)];
    std::vector<int> keys;
    for (int i = 0; i < shape.size; ++i)
        keys.push_back (rootKey + shape.intervals[static_cast<std::size_t> (i)]);
    // A bare fifth gets its root again an octave up: from root key 52 this adds 64.
    if (quality == ChordQuality::fifth)
        keys.push_back (rootKey + 12);
    return keys;
}

// Chords are compared through this text in the tests below, so a failure prints names, and a wrong
// bass counts as well as a wrong root or quality. The temporary that c_str() points into lives
// until the returned string has copied it.
std::string describe (const Chord& c) { return slashChordName (c).c_str(); }

// What a listener fresh at the test rate makes of a whole signal: its decisions, and the chord it
// holds at the end.
struct Heard
{
    std::vector<ListeningDecision> decisions;
    Chord chord;
};

Heard hear (const std::vector<float>& signal)
{
    InputListener listener;
    listener.prepare (kListenRate);
    auto decisions = listen (listener, signal);
    return { std::move (decisions), listener.chord() };
}

// --- The transform --------------------------------------------------------------------------

TEST (ListeningFft, MatchesAPlainDft)
{
    for (const int order : { 2, 5, 11 })
    {
        RealFft fft;
        fft.prepare (order);
        const int n = fft.size();
        std::vector<float> x (static_cast<std::size_t> (n));
        std::uint32_t seed = 3;
        for (auto& v : x)
        {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
        }
        std::vector<std::complex<float>> got (static_cast<std::size_t> (n / 2 + 1));
        fft.forward (x.data(), got.data());
        for (int k = 0; k <= n / 2; ++k)
        {
            std::complex<double> want {};
            for (int i = 0; i < n; ++i)
                want += static_cast<double> (x[static_cast<std::size_t> (i)])
                    * std::polar (1.0, -2.0 * M_PI * static_cast<double> (k) * i / n);
            EXPECT_NEAR (got[static_cast<std::size_t> (k)].real(), want.real(), 1e-4 * n)
                << "order " << order << " bin " << k;
            EXPECT_NEAR (got[static_cast<std::size_t> (k)].imag(), want.imag(), 1e-4 * n)
                << "order " << order << " bin " << k;
        }
        // The powers of a range of bins, the edges included or not, are those bins' norms to the bit,
        // and the bins outside the range are left alone.
        for (const auto& [first, last] : { std::pair { 0, n / 2 }, std::pair { 1, n / 2 - 1 }, std::pair { 1, 1 } })
        {
            std::vector<float> power (static_cast<std::size_t> (n / 2 + 1), -1.0f);
            fft.powers (x.data(), power.data(), first, last);
            for (int k = 0; k <= n / 2; ++k)
                EXPECT_EQ (power[static_cast<std::size_t> (k)],
                           k >= first && k <= last ? std::norm (got[static_cast<std::size_t> (k)]) : -1.0f)
                    << "order " << order << " bin " << k << " of " << first << " to " << last;
        }
        // Windowed on the way in, the same bits as the windowed samples.
        std::vector<float> window (x.size()), windowed (x.size());
        for (std::size_t i = 0; i < window.size(); ++i)
        {
            window[i] = 0.25f + static_cast<float> (i % 7) * 0.125f;
            windowed[i] = x[i] * window[i];
        }
        std::vector<float> want (static_cast<std::size_t> (n / 2 + 1)), power (want.size());
        fft.powers (windowed.data(), want.data(), 0, n / 2);
        fft.windowedPowers (x.data(), window.data(), power.data(), 0, n / 2);
        EXPECT_EQ (power, want) << "order " << order;
    }
}

// The search for the best template: the first of equal scores, wherever it falls in a vector or
// in the tail after the last whole one, on every instruction set.
TEST (ListeningKernels, FirstLargestIsWhereMaxElementPoints)
{
    struct Case
    {
        const char* name;
        std::vector<float> v;
    };
    std::vector<float> ramp (108), tie (108, 0.5f), late (108, 0.25f), zeros (24, 0.0f);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float> ((i * 37) % 101) * 0.01f;
    tie[17] = tie[90] = 0.75f;
    late[107] = 0.3f;
    const Case cases[] = {
        { "one value", { 0.4f } },         { "scattered", ramp }, { "a tie", tie },
        { "the last, in the tail", late }, { "all zero", zeros }, { "first", { 2.0f, 1.0f, 2.0f } }
    };
    for (const auto target : hwy::SupportedAndGeneratedTargets())
    {
        hwy::SetSupportedTargetsForTest (target);
        for (const auto& c : cases)
            EXPECT_EQ (listening::firstLargest (c.v.data(), static_cast<int> (c.v.size())),
                       std::max_element (c.v.begin(), c.v.end()) - c.v.begin())
                << c.name << ", " << hwy::TargetName (target);
    }
    hwy::SetSupportedTargetsForTest (0);
}

// --- Names ------------------------------------------------------------------------------------

TEST (ListeningNames, ChordsAndKeysAreNamedAsThePanelShowsThem)
{
    // A chord is written as root, quality and bass, with pitch classes counted from C as 0. The
    // slash appears only where the bass differs from the root: root 0 with bass 4 is "C/E", while
    // chordName leaves it at "C". Black keys are named as sharps, and a default chord has an empty
    // name.
    const struct
    {
        Chord chord;
        const char* name;
        const char* slash;
    } chords[] = {
        { { 9, ChordQuality::minor7, 9 }, "Am7", "Am7" },
        { { 2, ChordQuality::sus4, 2 }, "Dsus4", "Dsus4" },
        { { 4, ChordQuality::fifth, 4 }, "E5", "E5" },
        { { 0, ChordQuality::major, 4 }, "C", "C/E" },
        { { 11, ChordQuality::diminished, 11 }, "Bdim", "Bdim" },
        { { 5, ChordQuality::major7, 5 }, "Fmaj7", "Fmaj7" },
        { { 7, ChordQuality::dominant7, 11 }, "G7", "G7/B" },
        { { 1, ChordQuality::minor, 1 }, "C#m", "C#m" },
        { { 10, ChordQuality::sus2, 10 }, "A#sus2", "A#sus2" },
        { { 6, ChordQuality::major7, 6 }, "F#maj7", "F#maj7" },
        { {}, "", "" },
    };
    for (const auto& c : chords)
    {
        EXPECT_STREQ (chordName (c.chord), c.name);
        EXPECT_STREQ (slashChordName (c.chord).c_str(), c.slash);
    }
    EXPECT_STREQ (keyName ({ 2, true }), "D minor");
    EXPECT_STREQ (keyName ({ 4, false }), "E major");
    EXPECT_STREQ (keyName ({ 10, true }), "A# minor");
    EXPECT_STREQ (keyName ({}), "");
}

// --- Chords heard -----------------------------------------------------------------------------

struct HeardCase
{
    std::string name;
    std::vector<int> keys;
    Chord expected;
    // Shifts every note of the chord, and any value but zero also turns on the check of the
    // measured tuning.
    double cents = 0.0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HeardCase. Without it a failing case would be printed as raw bytes.
void PrintTo (const HeardCase& c, std::ostream* os) { *os << c.name; }

// Makes four cases for each quality, each with its root in the bass. Quality 1 gives 3 + 0, 3 + 5,
// 3 + 7 and 3 + 10, which modulo 12 are the roots 3, 8, 10 and 1.
std::vector<HeardCase> everyQualityOnSeveralRoots()
{
    std::vector<HeardCase> cases;
    for (int q = 0; q < kNumChordQualities; ++q)
        for (const int step : { 0, 5, 7, 10 })
        {
            const int root = (q * 3 + step) % 12; // each quality on four roots, all twelve roots in all
            const auto quality = static_cast<ChordQuality> (q);
            const Chord chord { root, quality, root };
            // The root key lies between 48 and 59, so the voicing's lowest note has the pitch
            // class that the case expects as its bass.
            cases.push_back ({ describe (chord), closeVoicing (48 + root, quality), chord });
        }
    return cases;
}

// Adds nothing to its base: it only lets the generated chords and the hand-written voicings below
// share one test body.
class ListeningChordTest : public ::testing::TestWithParam<HeardCase>
{};

// Feeds one chord to a fresh listener and checks what it holds at the end, how many decisions it
// took to get there and, for a chord off pitch, the tuning it measured.
TEST_P (ListeningChordTest, TheChordPlayedIsTheChordHeard)
{
    const auto& c = GetParam();
    auto signal = silence (1.5);
    addChord (signal, c.keys, 0.1, 1.4, c.cents);
    InputListener listener;
    listener.prepare (kListenRate);
    const auto decisions = listen (listener, signal);
    EXPECT_EQ (describe (listener.chord()), describe (c.expected));
    // This counts key decisions too, so the signal has to stay shorter than the two seconds of
    // music a key needs.
    EXPECT_LE (decisions.size(), 1u) << "the chord should be taken once, not corrected";
    // A chord played 30 cents sharp must be measured between 25 and 35 cents.
    if (c.cents != 0.0)
    {
        EXPECT_NEAR (listener.lastFrame().tuningCents, c.cents, 5.0);
    }
}

// The cases are numbered because chord names hold characters such as # and /, which GoogleTest
// does not allow in a test's name.
INSTANTIATE_TEST_SUITE_P (EveryQuality, ListeningChordTest, ::testing::ValuesIn (everyQualityOnSeveralRoots()),
                          [] (const auto& info) { return "case" + std::to_string (info.index); });

INSTANTIATE_TEST_SUITE_P (
    Voicings, ListeningChordTest,
    ::testing::Values (
        // Inversions: the bass is heard, the chord keeps its root.
        HeardCase { "C over E", { 40, 55, 60, 64 }, { 0, ChordQuality::major, 4 } },
        HeardCase { "Am over C", { 48, 57, 64, 69 }, { 9, ChordQuality::minor, 0 } },
        HeardCase { "G7 over B", { 47, 55, 62, 65 }, { 7, ChordQuality::dominant7, 11 } },
        // Open and wide voicings, a guitar's E and a pianist's spread chord.
        HeardCase { "open E", { 40, 47, 52, 56, 59, 64 }, { 4, ChordQuality::major, 4 } },
        // A guitar's power chord: its fifth sounds only below C3, beside the bass.
        HeardCase { "E5 on the low strings", { 40, 47, 52 }, { 4, ChordQuality::fifth, 4 } },
        HeardCase { "spread Dm7", { 38, 50, 57, 60, 65 }, { 2, ChordQuality::minor7, 2 } },
        // Off pitch: the whole recording 30 cents sharp or flat.
        HeardCase { "F 30 cents sharp", { 53, 57, 60, 65 }, { 5, ChordQuality::major, 5 }, 30.0 },
        HeardCase { "Bm 30 cents flat", { 47, 50, 54, 59 }, { 11, ChordQuality::minor, 11 }, -30.0 },
        HeardCase { "D7 30 cents sharp", { 50, 54, 57, 60 }, { 2, ChordQuality::dominant7, 2 }, 30.0 },
        HeardCase { "Ebmaj7 30 cents flat", { 51, 55, 58, 62 }, { 3, ChordQuality::major7, 3 }, -30.0 }),
    [] (const auto& info)
    {
        std::string name;
        for (char ch : info.param.name)
            name += std::isalnum (static_cast<unsigned char> (ch)) ? ch : '_';
        return name;
    });

// Under a chord, a bass guitar's note: its partials (the fifth partial a major third above, the
// seventh a minor seventh) are its own, not notes of the chord.
TEST (ListeningBass, ABassNotesPartialsAreNotHarmony)
{
    // The level is that of each of the bass note's sixteen partials, against 0.1 for the
    // fundamental of a chord's note. Over key 28 the fifth partial lies near key 56, a G#, and the
    // seventh near 62, a D; taken for played notes, they would turn the E5 into an E7.
    const struct
    {
        const char* name;
        int bass;
        double level;
        std::vector<int> keys;
        Chord expected;
    } cases[] = {
        { "E5 over a low E", 28, 0.03, { 52, 59, 64 }, { 4, ChordQuality::fifth, 4 } },
        { "F#m over F#", 30, 0.05, { 54, 61, 66, 69 }, { 6, ChordQuality::minor, 6 } },
        { "C#m7 over C#", 37, 0.05, { 61, 64, 68, 71 }, { 1, ChordQuality::minor7, 1 } },
        { "Asus2 over A", 33, 0.05, { 57, 59, 64, 69 }, { 9, ChordQuality::sus2, 9 } },
    };
    for (const auto& c : cases)
    {
        auto signal = silence (2.0);
        addChord (signal, c.keys, 0.1, 1.9);
        test::addBassNote (signal, c.bass, 0.1, 1.9, c.level);
        InputListener listener;
        listener.prepare (kListenRate);
        // The list of decisions is dropped here: only the chord held at the end is judged, not how
        // often it changed on the way.
        listen (listener, signal);
        EXPECT_EQ (describe (listener.chord()), describe (c.expected)) << c.name;
    }
}

// A bright low note of the chord itself (a piano's left hand, a guitar's low strings, A2 to G3)
// struck first, the rest after it one by one: its fifth partial, a major third above its octaves,
// and its seventh, a flat seventh, fall below 1 kHz as loud as the notes above. Not one chord taken
// on the way may hold a note that is not played.
TEST (ListeningPeaks, ALowChordNotesPartialsAreNotHarmony)
{
    const struct
    {
        const char* name;
        int low;
        std::vector<int> keys; // struck after it, 0.17 s apart
        Chord expected;
    } cases[] = {
        { "E5 over a bright E3", 52, { 64, 71 }, { 4, ChordQuality::fifth, 4 } },
        { "Dsus2 over a bright D3", 50, { 62, 64, 69 }, { 2, ChordQuality::sus2, 2 } },
        { "Bbsus4 over a bright Bb2", 46, { 58, 63, 65 }, { 10, ChordQuality::sus4, 10 } },
    };
    for (const auto& c : cases)
    {
        auto signal = silence (2.0);
        test::addBassNote (signal, c.low, 0.1, 1.9, 0.05);
        unsigned played = 1u << (c.low % 12);
        double at = 0.27;
        for (const int key : c.keys)
        {
            test::addNote (signal, { key, at, 1.9 });
            played |= 1u << (key % 12);
            at += 0.17;
        }
        const auto heard = hear (signal);
        for (const auto& d : heard.decisions)
            for (int pc = 0; pc < kNumPitchClasses && d.chord.valid(); ++pc)
                EXPECT_TRUE (! chordContains (d.chord.root, d.chord.quality, pc) || (played & (1u << pc)) != 0)
                    << c.name << ": " << describe (d.chord) << " taken";
        EXPECT_EQ (describe (heard.chord), describe (c.expected)) << c.name;
    }
}

// A barre chord's seventh on the D string, quieter than the strings beside it: under G3 its
// neighbours a few semitones away are under five bins off, their main lobes all around it, and it
// stands out only by the dips between them. Without it the chord is heard without its seventh.
TEST (ListeningPeaks, AQuietNoteBetweenCloseNeighboursIsHeard)
{
    const struct
    {
        const char* name;
        std::vector<int> keys;
        int quiet;
        Chord expected;
    } cases[] = {
        { "Gm7, its F3 quiet", { 43, 50, 58, 62, 67 }, 53, { 7, ChordQuality::minor7, 7 } },
        { "F#m7, its E3 quiet", { 42, 49, 57, 61, 66 }, 52, { 6, ChordQuality::minor7, 6 } },
        { "G7, its F3 quiet", { 43, 50, 59, 62, 67 }, 53, { 7, ChordQuality::dominant7, 7 } },
        { "Fm7, its D#3 quiet", { 41, 48, 56, 60, 65 }, 51, { 5, ChordQuality::minor7, 5 } },
    };
    for (const auto& c : cases)
    {
        auto signal = silence (1.5);
        addChord (signal, c.keys, 0.1, 1.4);
        test::addNote (signal, { c.quiet, 0.1, 1.4, 0.04 }); // 8 dB under the others
        const auto heard = hear (signal);
        EXPECT_EQ (describe (heard.chord), describe (c.expected)) << c.name;
        EXPECT_LE (heard.decisions.size(), 1u) << c.name << ": the chord should be taken once, not corrected";
    }
}

// A strum's knock on the guitar's body: a low thump a few semitones under the lowest string,
// loud at the strike and gone in a tenth of a second. It is neither the bass nor a chord tone.
TEST (ListeningBass, AThumpUnderAStrumIsNotTheBass)
{
    const struct
    {
        const char* name;
        std::vector<int> keys;
        double thumpHz;
        Chord expected;
    } cases[] = {
        { "Em over a knock at C2", { 40, 47, 52, 55, 59, 64 }, 65.4, { 4, ChordQuality::minor, 4 } },
        { "E5 over a knock at C2", { 40, 47, 52 }, 65.4, { 4, ChordQuality::fifth, 4 } },
        { "G over a knock at D#2", { 43, 47, 50, 55, 59, 67 }, 77.8, { 7, ChordQuality::major, 7 } },
    };
    for (const auto& c : cases)
    {
        auto signal = silence (1.5);
        addChord (signal, c.keys, 0.1, 1.4, 0.0, 1.5);
        for (auto i = static_cast<std::size_t> (0.1 * kListenRate); i < signal.size(); ++i)
        {
            const double t = static_cast<double> (i) / kListenRate - 0.1;
            signal[i] += static_cast<float> (0.08 * std::exp (-t / 0.06) * std::sin (2.0 * M_PI * c.thumpHz * t));
        }
        const auto heard = hear (signal);
        EXPECT_EQ (describe (heard.chord), describe (c.expected)) << c.name;
        for (const auto& d : heard.decisions)
            EXPECT_EQ (describe (d.chord), describe (c.expected)) << c.name << ": a chord taken from the knock";
    }
}

// --- Steadiness and speed ---------------------------------------------------------------------

struct KeepCase
{
    // Used unchanged as the test's name, so it may hold only letters, digits and underscores.
    std::string name;
    // A plain function pointer, so the lambdas passed for it cannot capture anything; levels and
    // beats are written into their bodies.
    void (*add) (std::vector<float>&, double start, double end);
};

void PrintTo (const KeepCase& c, std::ostream* os) { *os << c.name; }

class ListeningKeepTest : public ::testing::TestWithParam<KeepCase>
{};

// After a chord, whatever carries no harmony leaves it as it was, and takes no decision.
TEST_P (ListeningKeepTest, NoHarmonyKeepsTheLastChord)
{
    // The chord's release ends at 1.02 s, so what is added from 1.05 s follows it without
    // overlapping.
    auto signal = silence (4.0);
    addChord (signal, { 45, 57, 60, 64 }, 0.1, 1.0); // A minor
    GetParam().add (signal, 1.05, 4.0);
    InputListener listener;
    listener.prepare (kListenRate);
    const auto decisions = listen (listener, signal);
    // Without a chord taken first, there would be nothing to keep.
    ASSERT_FALSE (decisions.empty());
    EXPECT_EQ (describe (listener.chord()), "Am");
    for (const auto& d : decisions)
    {
        // Only chord changes are bound to the time before 1.05 s, which is sample 50400. A
        // decision that changes the key alone may fall later.
        if (d.chordChanged)
        {
            EXPECT_LT (static_cast<double> (d.sample) / kListenRate, 1.05) << describe (d.chord);
        }
    }
}

// Silence adds nothing and so tests the chord's end by itself. The fast drums strike every 0.25 s
// while a hit lasts up to 0.3 s, so their hits overlap and leave no gap.
INSTANTIATE_TEST_SUITE_P (
    AfterAChord, ListeningKeepTest,
    ::testing::Values (
        KeepCase { "silence", [] (std::vector<float>&, double, double) {} },
        KeepCase { "quiet_hiss", [] (std::vector<float>& x, double a, double b) { test::addNoise (x, a, b, 0.001); } },
        KeepCase { "loud_noise", [] (std::vector<float>& x, double a, double b) { test::addNoise (x, a, b, 0.2); } },
        KeepCase { "drums", [] (std::vector<float>& x, double a, double b) { test::addDrums (x, a, b); } },
        KeepCase { "fast_drums", [] (std::vector<float>& x, double a, double b) { test::addDrums (x, a, b, 0.25); } }),
    [] (const auto& info) { return info.param.name; });

// How many of the decisions changed the chord (the others only the key).
static int chordDecisions (const std::vector<ListeningDecision>& decisions)
{
    return static_cast<int> (
        std::count_if (decisions.begin(), decisions.end(), [] (const auto& d) { return d.chordChanged; }));
}

// A chord held for seconds, fading as a struck string does, with a slow tremolo on top, is
// taken once.
TEST (ListeningSteadiness, AHeldChordNeverFlickers)
{
    // The decay is a time constant in seconds, and 0.0 holds the chord at full level until its
    // end.
    const struct
    {
        std::vector<int> keys;
        const char* name;
        double decay;
    } held[] = {
        { { 43, 55, 59, 62, 65 }, "G7", 2.0 },
        { { 40, 47, 52, 55, 59, 64 }, "Em", 3.0 },
        { { 50, 57, 62, 67 }, "Dsus4", 0.0 },
        { { 41, 53, 57, 60, 64 }, "Fmaj7", 1.5 },
    };
    for (const auto& h : held)
    {
        auto signal = silence (5.0);
        addChord (signal, h.keys, 0.1, 4.9, 0.0, h.decay);
        // The tremolo scales the chord between 0.7 and 1.3 five times a second. It comes before
        // the drums are added, so it moves the chord's level but not theirs.
        for (std::size_t i = 0; i < signal.size(); ++i)
            signal[i] *=
                static_cast<float> (1.0 + 0.3 * std::sin (2.0 * M_PI * 5.0 * static_cast<double> (i) / kListenRate));
        test::addDrums (signal, 2.0, 4.0);
        InputListener listener;
        listener.prepare (kListenRate);
        const auto decisions = listen (listener, signal);
        // Chord changes alone are counted because five seconds are long enough for a key decision
        // as well.
        EXPECT_EQ (chordDecisions (decisions), 1) << h.name;
        EXPECT_STREQ (chordName (listener.chord()), h.name);
    }
}

// A chord whose seventh dies away long before its other notes (a piano's upper note, a string
// damped) is still that chord while they sound: the strings keep it, not the triad left ringing.
TEST (ListeningSteadiness, ANoteDyingAwayFirstDoesNotChangeTheChord)
{
    const struct
    {
        std::vector<int> keys; // the last one dies away first
        const char* name;
    } held[] = {
        { { 50, 57, 62, 66, 61 }, "Dmaj7" },
        { { 43, 55, 59, 62, 65 }, "G7" },
        { { 45, 52, 57, 60, 67 }, "Am7" },
    };
    for (const auto& h : held)
    {
        auto signal = silence (1.9); // the notes still sounding at its end
        for (std::size_t i = 0; i + 1 < h.keys.size(); ++i)
            test::addNote (signal, { h.keys[i], 0.1, 2.0 }, 0.0, 3.0);
        test::addNote (signal, { h.keys.back(), 0.1, 2.0, 0.15 }, 0.0, 0.6);
        const auto heard = hear (signal);
        EXPECT_EQ (chordDecisions (heard.decisions), 1) << h.name;
        EXPECT_STREQ (chordName (heard.chord), h.name);
    }
}

// An arpeggio whose notes are each struck once and left ringing, its third dying away long before
// the rest (a guitar's top strings), is still the triad to its end: no power chord once the third
// has faded, nothing struck since.
TEST (ListeningSteadiness, AnArpeggiosFadingThirdLeavesNoPowerChord)
{
    const struct
    {
        std::vector<int> keys; // struck in this order, 0.15 s apart
        int third;
        const char* name;
    } arpeggios[] = {
        { { 48, 55, 60, 64, 67 }, 64, "C" },
        { { 45, 52, 57, 60, 64 }, 60, "Am" },
    };
    for (const auto& a : arpeggios)
    {
        auto signal = silence (3.6);
        for (std::size_t i = 0; i < a.keys.size(); ++i)
            test::addNote (signal, { a.keys[i], 0.1 + 0.15 * static_cast<double> (i), 3.5 }, 0.0,
                           a.keys[i] == a.third ? 0.4 : 4.0);
        const auto heard = hear (signal);
        const auto late = std::count_if (
            heard.decisions.begin(), heard.decisions.end(),
            [] (const auto& d) { return d.chordChanged && static_cast<double> (d.sample) > 1.5 * kListenRate; });
        EXPECT_EQ (late, 0) << a.name << " became " << describe (heard.chord);
        EXPECT_STREQ (chordName (heard.chord), a.name);
    }
}

// A chord struck while the one before still rings (a piano's release, a guitar's open strings)
// is taken as itself, with no chord of the two mixed on the way: not F#m7 from F#m to A, though
// F#m's F# sounds over A's notes for a while, nor Esus4 from E to Asus2 (its notes, from E).
TEST (ListeningChanges, AChordStruckOverTheLastOnesTailIsTakenAsItself)
{
    const struct
    {
        std::vector<int> before, after; // a piano's voicings: the root, and the chord above middle C
        const char* from;
        const char* to;
    } changes[] = {
        { { 54, 66, 69, 73 }, { 57, 69, 73, 76 }, "F#m", "A" },
        { { 56, 68, 71, 74 }, { 61, 73, 76, 80 }, "G#dim", "C#m" },
        { { 52, 64, 68, 71 }, { 57, 69, 71, 76 }, "E", "Asus2" },
    };
    for (const auto& c : changes)
    {
        auto signal = silence (4.0);
        for (int k : c.before)
            test::addNote (signal, { k, 0.1, 2.15 }, 0.0, 1.0);
        for (int k : c.after)
            test::addNote (signal, { k, 2.0, 3.9 }, 0.0, 2.0);
        const auto heard = hear (signal);
        std::vector<std::string> taken;
        for (const auto& d : heard.decisions)
            if (d.chordChanged)
                taken.push_back (chordName (d.chord));
        EXPECT_EQ (taken, (std::vector<std::string> { c.from, c.to })) << c.from << " to " << c.to;
    }
}

// Frames as the analyser gives them, for the tracker alone: these pitch classes at these chroma
// levels (the whole chroma the same), this bass, level and tonality.
const double kFrameHop = PitchClassAnalyser::kHop / PitchClassAnalyser::kTargetAnalysisRate;

PitchClassFrame frameOf (const std::vector<std::pair<int, float>>& notes, int bass, float levelDb = -30.0f,
                         float tonality = 1.0f)
{
    PitchClassFrame f;
    f.levelDb = levelDb;
    f.tonality = tonality;
    f.bass = bass;
    for (const auto& [pc, v] : notes)
        f.chroma[static_cast<std::size_t> (pc)] = f.wholeChroma[static_cast<std::size_t> (pc)] = v;
    return f;
}

// One chord after another, each piece its length, chroma, bass and level: the chords taken, with
// their basses, and (given `times`) when, from the first frame.
struct FramePiece
{
    double seconds;
    std::vector<std::pair<int, float>> notes; // pitch class, chroma
    int bass;
    float levelDb = -30.0f;
};

std::vector<std::string> chordsTaken (const std::vector<FramePiece>& pieces, std::vector<double>* times = nullptr)
{
    ChordTracker tracker;
    tracker.prepare (kFrameHop);
    std::vector<std::string> taken;
    int frame = 0;
    for (const auto& piece : pieces)
        for (int n = 0; n < static_cast<int> (std::lround (piece.seconds / kFrameHop)); ++n, ++frame)
            if (tracker.process (frameOf (piece.notes, piece.bass, piece.levelDb)))
            {
                taken.push_back (slashChordName (tracker.chord()).c_str());
                if (times != nullptr)
                    times->push_back (frame * kFrameHop);
            }
    return taken;
}

// A strummed triad over a bass on its root keeps its third, though the bass's fifth partial falls
// on that third and, taken out, takes a quiet strummed third with it on every beat the bass plays
// the root: frames as the analyser gives them, the third gone from the chroma for half of each
// beat and still in the whole of the peaks.
TEST (ListeningSteadiness, ABassOnTheRootDoesNotTakeAStrummedThirdAway)
{
    const struct
    {
        int root, third, fifth;
        const char* name;
    } held[] = {
        { 9, 1, 4, "A" },
        { 7, 11, 2, "G" },
        { 4, 7, 11, "Em" },
    };
    const int beat = static_cast<int> (std::lround (0.5 / kFrameHop));
    for (const auto& h : held)
    {
        ChordTracker tracker;
        tracker.prepare (kFrameHop);
        std::vector<std::string> taken;
        for (int frame = 0; frame < 8 * beat; ++frame)
        {
            // Struck on every beat; the third out of the chroma for the first half of each.
            auto f = frameOf ({ { h.root, 1.0f }, { h.fifth, 0.5f }, { h.third, 0.25f } }, h.root,
                              frame % beat == 0 ? -26.0f : -30.0f);
            if (frame % beat < beat / 2)
                f.chroma[static_cast<std::size_t> (h.third)] = 0.0f;
            if (tracker.process (f))
                taken.push_back (chordName (tracker.chord()));
        }
        EXPECT_EQ (taken, std::vector<std::string> { h.name }) << h.name;
    }
}

// A power chord over a low bass line is taken though a fuller chord on its root leads it for a
// few frames after every beat (the strike's smear, the bass's fifth and seventh partials): frames
// as the analyser gives them, E5 with E, E7 and Emaj7 in turn for a moment on each beat, after a
// held C.
TEST (ListeningChanges, APowerChordOverALowBassIsTaken)
{
    const int beat = static_cast<int> (std::lround (0.43 / kFrameHop));
    const int smear = static_cast<int> (std::lround (0.17 / kFrameHop));
    ChordTracker tracker;
    tracker.prepare (kFrameHop);
    std::vector<std::pair<double, std::string>> taken;
    for (int frame = 0; frame < 10 * beat; ++frame)
    {
        const int at = frame % beat;
        std::vector<std::pair<int, float>> notes;
        int bass = 4;
        if (frame < 4 * beat)
            notes = { { 0, 1.0f }, { 4, 0.6f }, { 7, 0.6f } }, bass = 0; // C
        else if (at >= smear)
            notes = { { 4, 1.0f }, { 11, 0.3f } }; // E5
        else if (at % 2 == 0)
            notes = { { 4, 1.0f }, { 11, 0.3f }, { 8, 0.3f } }; // E for a frame
        else
            notes = { { 4, 1.0f }, { 11, 0.3f }, { 8, 0.15f }, { at % 4 == 1 ? 2 : 3, 0.3f } }; // E7 or Emaj7
        if (tracker.process (frameOf (notes, bass, at == 0 ? -26.0f : -30.0f)))
            taken.push_back ({ frame * kFrameHop, chordName (tracker.chord()) });
    }
    std::string heard;
    for (const auto& [t, name] : taken)
        heard += name + " at " + std::to_string (t) + "; ";
    ASSERT_EQ (taken.size(), 2u) << heard;
    EXPECT_EQ (taken[0].second, "C");
    EXPECT_EQ (taken[1].second, "E5");
    EXPECT_LT (taken[1].first - 4 * beat * kFrameHop, 0.5) << "E5 taken late";
}

// Drum hits between the frames of a new chord do not hold it back: frames as the analyser gives
// them, G after a held C with every third frame a noisy one that reads as Em.
TEST (ListeningChanges, DrumHitsDoNotHoldBackAChange)
{
    const int second = static_cast<int> (std::lround (1.0 / kFrameHop));
    ChordTracker tracker;
    tracker.prepare (kFrameHop);
    std::vector<std::pair<double, std::string>> taken;
    for (int frame = 0; frame < 2 * second; ++frame)
    {
        const PitchClassFrame f = frame < second
            ? frameOf ({ { 0, 1.0f }, { 4, 0.6f }, { 7, 0.6f } }, 0) // C
            : (frame % 3 != 0 ? frameOf ({ { 7, 1.0f }, { 11, 0.6f }, { 2, 0.6f } }, 7) // G
                              : frameOf ({ { 4, 1.0f }, { 7, 0.6f }, { 11, 0.6f } }, -1, -30.0f, 0.4f)); // a hit, as Em
        if (tracker.process (f))
            taken.push_back ({ (frame - second) * kFrameHop, chordName (tracker.chord()) });
    }
    ASSERT_EQ (taken.size(), 2u);
    EXPECT_EQ (taken[0].second, "C");
    EXPECT_EQ (taken[1].second, "G");
    EXPECT_LT (taken[1].first, 0.25) << "G taken late";
}

// A seventh chord whose seventh is only the bass just struck is no quick change: a bass's first
// moment reads low (G1 as F#1, so G's notes make Gmaj7/F#), and the bass before may still sound
// (B under a C#m just struck, C#7/B). The chord comes once its bass reads right.
TEST (ListeningChanges, ASeventhOnlyInTheBassJustStruckIsNoQuickChange)
{
    const struct
    {
        int heldRoot;
        std::vector<std::pair<int, float>> held, struck;
        int misread, bass;
        const char* name;
    } cases[] = {
        { 0, { { 0, 1.0f }, { 4, 0.6f }, { 7, 0.6f } }, { { 7, 1.0f }, { 11, 0.6f }, { 2, 0.6f } }, 6, 7, "G" },
        { 11, { { 11, 1.0f }, { 4, 0.6f }, { 6, 0.6f } }, { { 1, 1.0f }, { 4, 0.6f }, { 8, 0.6f } }, 11, 1, "C#m" },
    };
    for (const auto& c : cases)
    {
        auto misread = c.struck;
        misread.push_back ({ c.misread, 0.7f });
        const auto taken = chordsTaken ({ { 1.0, c.held, c.heldRoot },
                                          { 0.02, misread, c.misread, -24.0f }, // the strike
                                          { 0.06, misread, c.misread },
                                          { 1.0, c.struck, c.bass } });
        ASSERT_EQ (taken.size(), 2u) << c.name << " came by way of " << (taken.size() > 1 ? taken[1] : "nothing");
        EXPECT_EQ (taken[1], c.name);
    }
}

// A triad over a bass just struck is taken from the first frames on its root, though they read as
// sevenths on it (the bass a semitone low for a moment, then right: G7/F, Gmaj7/F#, then G), with
// no seventh taken on the way: frames as the analyser gives them, the level rising too slowly for
// a strike.
TEST (ListeningChanges, ATriadReadFirstAsSeventhsOverItsBassIsTakenFromItsFirstFrames)
{
    std::vector<double> times;
    const auto taken = chordsTaken (
        {
            { 1.0, { { 0, 1.0f }, { 4, 0.6f }, { 7, 0.6f } }, 0 }, // C
            { 0.04, { { 7, 1.0f }, { 11, 0.6f }, { 2, 0.6f }, { 5, 0.7f } }, 5 },
            { 0.04, { { 7, 1.0f }, { 11, 0.6f }, { 2, 0.6f }, { 6, 0.7f } }, 6 },
            { 1.0, { { 7, 1.0f }, { 11, 0.6f }, { 2, 0.6f } }, 7 }, // G
        },
        &times);
    ASSERT_EQ (taken, (std::vector<std::string> { "C", "G" }));
    // The frames on G's root from the first count: the confirmation's 0.1 s of them, not that
    // after its 0.08 s of sevenths.
    EXPECT_LT (times[1] - 1.0, ChordTracker::kConfirmSeconds + 2 * kFrameHop) << "G taken late";
}

// An arpeggio's chord takes its bass from what sounds since its root first led, not from the
// chord before's: after a held Am (its bass A struck once, long ago), Dm's notes come one by one
// over D with no strike, and the strings take Dm, not Dm/A and then Dm.
TEST (ListeningChanges, AnArpeggiosChordTakesTheBassPlayedUnderIt)
{
    const auto taken = chordsTaken ({
        { 0.02, { { 9, 1.0f }, { 0, 0.6f }, { 4, 0.6f } }, 9, -24.0f }, // Am struck
        { 2.0, { { 9, 1.0f }, { 0, 0.6f }, { 4, 0.6f } }, 9 },
        { 0.1, { { 2, 1.0f }, { 9, 0.6f }, { 0, 0.3f }, { 4, 0.3f } }, 2 }, // D over Am's tail
        { 0.1, { { 2, 1.0f }, { 9, 0.6f }, { 5, 0.6f }, { 0, 0.2f } }, 2 }, // its F
        { 2.0, { { 2, 1.0f }, { 9, 0.6f }, { 5, 0.6f } }, 2 }, // Dm
    });
    EXPECT_EQ (taken, (std::vector<std::string> { "Am", "Dm" }));
}

// A power chord filled in is taken as the fuller chord, though the fifth chord's template holds
// much of the new note already (F# is B's third partial): E5, then a played F# at 40 % of the
// root's level, which puts Esus2 only 0.027 ahead of E5 on each frame.
TEST (ListeningChanges, APowerChordFilledInIsTakenAsTheFullerChord)
{
    const auto taken = chordsTaken ({
        { 0.02, { { 4, 1.0f }, { 11, 0.6f } }, 4, -24.0f }, // E5 struck
        { 1.0, { { 4, 1.0f }, { 11, 0.6f } }, 4 },
        { 1.0, { { 4, 1.0f }, { 11, 0.6f }, { 6, 0.4f } }, 4 }, // its F# comes in
    });
    EXPECT_EQ (taken, (std::vector<std::string> { "E5", "Esus2" }));
}

// A bass on the fifth late in a slow bar, the chord above it nearly died away, makes no sus chord
// on that fifth out of the chord's root and what is left of the bass's third partial (Bm7 to
// F#sus4); a power chord struck on that note is still taken, its fifth as faint beside the root
// doubled. Frames as the analyser gives them.
TEST (ListeningSteadiness, ABassOnTheFifthUnderADyingChordMakesNoSusChord)
{
    const struct
    {
        std::vector<std::pair<int, float>> held, after;
        int heldBass, bass;
        std::vector<std::string> taken;
    } cases[] = {
        // Bm7, then F# in the bass with B fading above it and the bass's C# left over.
        { { { 11, 1.0f }, { 2, 0.6f }, { 6, 0.6f }, { 9, 0.5f } },
          { { 6, 1.0f }, { 11, 0.45f }, { 2, 0.1f }, { 1, 0.2f } },
          11,
          6,
          { "Bm7" } },
        // Bsus4, then F#5 struck, a partial of the bass on G#.
        { { { 11, 1.0f }, { 4, 0.6f }, { 6, 0.6f } },
          { { 6, 1.0f }, { 1, 0.2f }, { 8, 0.1f } },
          11,
          6,
          { "Bsus4", "F#5" } },
    };
    for (const auto& c : cases)
    {
        const auto taken = chordsTaken ({ { 0.02, c.held, c.heldBass, -24.0f },
                                          { 1.0, c.held, c.heldBass },
                                          { 0.02, c.after, c.bass, -24.0f },
                                          { 1.0, c.after, c.bass } });
        EXPECT_EQ (taken, c.taken);
    }
}

// A triad just taken keeps its third for the first half second, while the lasting chroma is
// mostly the chord before: a strummed A whose C# dips for a moment after the strike is no A5.
TEST (ListeningSteadiness, AThirdDippingJustAfterTheChangeStays)
{
    const auto taken = chordsTaken ({
        { 1.0, { { 2, 1.0f }, { 6, 0.6f }, { 9, 0.6f } }, 2 }, // D
        { 0.02, { { 9, 1.0f }, { 1, 0.4f }, { 4, 0.6f } }, 9, -24.0f }, // A struck
        { 0.18, { { 9, 1.0f }, { 1, 0.4f }, { 4, 0.6f } }, 9 },
        { 0.25, { { 9, 1.0f }, { 1, 0.03f }, { 4, 0.6f } }, 9 }, // its C# dips
        { 1.0, { { 9, 1.0f }, { 1, 0.4f }, { 4, 0.6f } }, 9 },
    });
    EXPECT_EQ (taken, (std::vector<std::string> { "D", "A" }));
}

// A bass moving under a held chord (root, fifth, root, third, a bar each) leaves the strings as the
// chord was first voiced: once it has been held half a second only a new chord retunes them.
TEST (ListeningSteadiness, ABassMovingUnderAHeldChordDoesNotRevoiceIt)
{
    // Each bar is 1.5 s long with three bass notes. The third note of the second bar starts at 0.1
    // + 1.5 + 1.0 = 2.6 s and ends at 3.05 s; its release is over by 3.07 s, before the next
    // attack at 3.1 s. At level 0.2 the bass is twice as strong as a note of the chord.
    auto signal = silence (6.2);
    addChord (signal, { 60, 64, 67 }, 0.1, 6.1);
    const int line[] = { 36, 43, 36, 40 };
    for (int bar = 0; bar < 4; ++bar)
        for (int beat = 0; beat < 3; ++beat)
            test::addNote (signal,
                           { line[bar], 0.1 + 1.5 * bar + 0.5 * beat, 0.1 + 1.5 * bar + 0.5 * beat + 0.45, 0.2 });
    InputListener listener;
    listener.prepare (kListenRate);
    const auto decisions = listen (listener, signal);
    // The count matters more than the name here: chordName leaves the bass out, so it would read
    // "C" for a C/E as well.
    EXPECT_EQ (chordDecisions (decisions), 1) << "the moving bass retuned the held chord";
    EXPECT_STREQ (chordName (listener.chord()), "C");
}

// A loud bass walking to the fifth under a faint held triad (its notes dying away, the bass's
// own partials filling the chroma) leaves the chord alone: no sus4 on the fifth (A to Esus4,
// whose only new note is the bass's third partial).
TEST (ListeningSteadiness, ABassOnTheFifthDoesNotMakeASusChord)
{
    const struct
    {
        std::vector<int> keys;
        int root, fifth; // the bass's keys
        const char* name;
    } held[] = {
        { { 57, 61, 64 }, 45, 52, "A" },
        { { 59, 63, 66 }, 47, 54, "B" },
        { { 64, 68, 71 }, 52, 47, "E" },
    };
    for (const auto& h : held)
    {
        auto signal = silence (3.4);
        for (int k : h.keys)
            test::addNote (signal, { k, 0.1, 3.3, 0.15 }, 0.0, 1.5);
        test::addNote (signal, { h.root, 0.1, 0.9, 0.2 });
        test::addNote (signal, { h.fifth, 0.9, 3.3, 0.2 }, 0.0, 3.0);
        const auto heard = hear (signal);
        EXPECT_EQ (chordDecisions (heard.decisions), 1) << h.name << " became " << describe (heard.chord);
        EXPECT_STREQ (chordName (heard.chord), h.name);
    }
}

struct ChangeCase
{
    std::string name;
    std::vector<int> from, to;
    // Compared with chordName, so these cases judge root and quality but not the bass.
    const char* expected;
};

void PrintTo (const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ListeningChangeTest : public ::testing::TestWithParam<ChangeCase>
{};

// Plays one chord up to 1.5 s and the next from there on, then looks for the first chord change
// stamped at or after that moment. The old chord's 20 ms release overlaps the new attack.
TEST_P (ListeningChangeTest, AChangeIsTakenWithinAQuarterSecond)
{
    const auto& c = GetParam();
    constexpr double change = 1.5;
    auto signal = silence (3.0);
    addChord (signal, c.from, 0.1, change);
    addChord (signal, c.to, change, 2.9);
    InputListener listener;
    listener.prepare (kListenRate);
    const auto decisions = listen (listener, signal);
    // A negative time stands for no change found, which the ASSERT_GE below turns into a failure
    // before the delay is worked out.
    double taken = -1.0;
    for (const auto& d : decisions)
        if (d.chordChanged && static_cast<double> (d.sample) / kListenRate >= change)
        {
            taken = static_cast<double> (d.sample) / kListenRate;
            EXPECT_STREQ (chordName (d.chord), c.expected) << "the first decision after the change";
            // Only the first change is timed, so a wrong guess corrected later still fails. The
            // check on the final chord catches the opposite, a right guess given up afterwards.
            break;
        }
    ASSERT_GE (taken, change) << "the change was never taken";
    // A quarter second is 12000 samples, so a change at sample 72000 must be taken by sample
    // 84000.
    EXPECT_LE (taken - change, 0.25);
    EXPECT_STREQ (chordName (listener.chord()), c.expected);
}

// Several pairs differ by one note: A to Am moves only key 61 to 60, and Dsus4 to D only 67 to 66.
// In G to G7 the F replaces the D, so the seventh chord has to be recognised without its fifth.
INSTANTIATE_TEST_SUITE_P (Changes, ListeningChangeTest,
                          ::testing::Values (ChangeCase { "C_to_G", { 48, 60, 64, 67 }, { 43, 59, 62, 67 }, "G" },
                                             ChangeCase { "C_to_Am", { 48, 60, 64, 67 }, { 45, 60, 64, 69 }, "Am" },
                                             ChangeCase { "A_to_Am", { 45, 57, 61, 64 }, { 45, 57, 60, 64 }, "Am" },
                                             ChangeCase { "G_to_G7", { 43, 55, 59, 62 }, { 43, 55, 59, 65 }, "G7" },
                                             ChangeCase { "Dsus4_to_D", { 50, 57, 62, 67 }, { 50, 57, 62, 66 }, "D" },
                                             ChangeCase { "E5_to_Bdim", { 40, 47, 52 }, { 47, 50, 53, 59 }, "Bdim" }),
                          [] (const auto& info) { return info.param.name; });

// The decisions, the samples they fall on and the analysis itself are the same however the
// input is cut into blocks.
TEST (ListeningBlocks, DecisionsAreBitIdenticalForEveryBlockSize)
{
    auto signal = silence (8.0);
    const std::vector<std::vector<int>> progression { { 48, 60, 64, 67 }, { 43, 59, 62, 67 }, { 45, 57, 60, 64 },
                                                      { 41, 57, 60, 65 }, { 50, 57, 60, 65 }, { 43, 55, 59, 65 } };
    for (std::size_t i = 0; i < progression.size(); ++i)
        addChord (signal, progression[i], 0.2 + 1.2 * static_cast<double> (i), 1.4 + 1.2 * static_cast<double> (i), 0.0,
                  2.0);
    test::addDrums (signal, 0.0, 8.0);
    test::addNoise (signal, 0.0, 8.0, 0.003);

    // At other rates the same samples are heard lower, through other lengths of the first filter
    // (80 taps at 96 kHz, 24 at 22.05 kHz), which are worked out in other ways.
    for (const double rate : { kListenRate, 96000.0, 22050.0 })
    {
        std::vector<ListeningDecision> reference;
        PitchClassFrame referenceFrame;
        for (const int block : { 512, 1, 37, 4096 })
        {
            InputListener listener;
            listener.prepare (rate);
            const auto decisions = listen (listener, signal, block);
            ASSERT_GE (decisions.size(), rate == kListenRate ? progression.size() : 1u)
                << rate << " Hz, block " << block;
            if (block == 512)
            {
                reference = decisions;
                referenceFrame = listener.lastFrame();
                continue;
            }
            ASSERT_EQ (decisions.size(), reference.size()) << rate << " Hz, block " << block;
            for (std::size_t i = 0; i < decisions.size(); ++i)
            {
                EXPECT_EQ (decisions[i].sample, reference[i].sample)
                    << rate << " Hz, block " << block << ", decision " << i;
                EXPECT_TRUE (decisions[i].chord == reference[i].chord)
                    << rate << " Hz, block " << block << ", decision " << i;
                EXPECT_TRUE (decisions[i].key == reference[i].key)
                    << rate << " Hz, block " << block << ", decision " << i;
            }
            EXPECT_EQ (std::memcmp (&listener.lastFrame(), &referenceFrame, sizeof (PitchClassFrame)), 0)
                << rate << " Hz, block " << block;
        }
    }
}

// The listener's inner loops run through the best instruction set the machine has: each one must
// give the same bits, or decisions would differ from one computer to the next.
TEST (ListeningBlocks, EveryInstructionSetHearsTheSameFrames)
{
    auto signal = silence (4.0);
    addChord (signal, { 40, 52, 55, 59, 64 }, 0.2, 2.0, 0.0, 2.0);
    addChord (signal, { 45, 57, 60, 64, 67 }, 2.0, 3.8, 0.0, 2.0);
    test::addNoise (signal, 0.0, 4.0, 0.003);

    for (const double rate : { kListenRate, 96000.0, 22050.0 })
    {
        std::vector<PitchClassFrame> reference;
        for (const auto target : hwy::SupportedAndGeneratedTargets())
        {
            hwy::SetSupportedTargetsForTest (target);
            PitchClassAnalyser analyser;
            analyser.prepare (rate);
            std::vector<PitchClassFrame> frames;
            for (const float s : signal)
                if (analyser.push (s))
                    frames.push_back (analyser.frame());
            hwy::SetSupportedTargetsForTest (0);
            if (reference.empty())
            {
                reference = frames;
                continue;
            }
            ASSERT_EQ (frames.size(), reference.size()) << rate << " Hz, " << hwy::TargetName (target);
            for (std::size_t i = 0; i < frames.size(); ++i)
                ASSERT_EQ (std::memcmp (&frames[i], &reference[i], sizeof (PitchClassFrame)), 0)
                    << rate << " Hz, " << hwy::TargetName (target) << ", frame " << i;
        }
        EXPECT_GT (reference.size(), 50u) << rate << " Hz";
    }
}

// --- Keys -------------------------------------------------------------------------------------

struct KeyCase
{
    std::string name;
    // A pitch class from 0 for C, as in a chord's root.
    int tonic;
    bool minor;
};

void PrintTo (const KeyCase& c, std::ostream* os) { *os << c.name; }

class ListeningKeyTest : public ::testing::TestWithParam<KeyCase>
{};

// I-IV-V-vi in a major key, i-iv-V-i in a minor one, twice through, a second a chord.
TEST_P (ListeningKeyTest, AProgressionGivesItsKey)
{
    // Each degree is a step in semitones above the tonic with its quality. The minor progression's
    // V is a major chord, so it brings in a note from outside the natural minor scale.
    const auto& c = GetParam();
    const std::vector<std::pair<int, ChordQuality>> degrees = c.minor
        ? std::vector<std::pair<int, ChordQuality>> { { 0, ChordQuality::minor },
                                                      { 5, ChordQuality::minor },
                                                      { 7, ChordQuality::major },
                                                      { 0, ChordQuality::minor } }
        : std::vector<std::pair<int, ChordQuality>> { { 0, ChordQuality::major },
                                                      { 5, ChordQuality::major },
                                                      { 7, ChordQuality::major },
                                                      { 9, ChordQuality::minor } };
    auto signal = silence (8.5);
    for (int bar = 0; bar < 8; ++bar)
    {
        // For A minor, bar 2 has step 7: (9 + 7) % 12 = 4, an E major chord on keys 52, 56 and 59.
        // The bass put in front is 36 + 4 = 40, an octave below the root.
        const auto& [step, quality] = degrees[static_cast<std::size_t> (bar % 4)];
        const int root = (c.tonic + step) % 12;
        auto keys = closeVoicing (48 + root, quality);
        keys.insert (keys.begin(), 36 + root);
        addChord (signal, keys, 0.2 + bar, 1.15 + bar, 0.0, 1.5);
    }
    InputListener listener;
    listener.prepare (kListenRate);
    const auto decisions = listen (listener, signal);
    // Both sides go through keyName, so this judges the key found; the spelling is tested with the
    // names above.
    EXPECT_STREQ (keyName (listener.key()), keyName ({ c.tonic, c.minor }));
    int keyDecisions = 0;
    for (const auto& d : decisions)
        keyDecisions += d.keyChanged ? 1 : 0;
    // Leaves room for a first guess and one correction, since the opening chords fit more than one
    // key: C and F major belong to F major as well as to C major.
    EXPECT_LE (keyDecisions, 2) << "the key should settle, not wander";
}

INSTANTIATE_TEST_SUITE_P (MajorAndMinor, ListeningKeyTest,
                          ::testing::Values (KeyCase { "C_major", 0, false }, KeyCase { "G_major", 7, false },
                                             KeyCase { "Eb_major", 3, false }, KeyCase { "A_minor", 9, true },
                                             KeyCase { "D_minor", 2, true }, KeyCase { "F_sharp_minor", 6, true }),
                          [] (const auto& info) { return info.param.name; });

// The signal holds 1.4 s of a plain C major chord. That the chord is valid shows that the listener
// was hearing it, so the missing key comes from waiting and not from a lack of input.
TEST (ListeningKeys, NoKeyBeforeTwoSecondsOfMusic)
{
    auto signal = silence (1.5);
    addChord (signal, { 48, 60, 64, 67 }, 0.1, 1.5);
    InputListener listener;
    listener.prepare (kListenRate);
    listen (listener, signal);
    EXPECT_TRUE (listener.chord().valid());
    EXPECT_FALSE (listener.key().valid());
}

// --- The strings' notes -----------------------------------------------------------------------

using Notes = std::array<float, kNumStrings>;

// Takes at most kNumStrings keys, because the index is not checked; strings without a key stay at
// 0.
Notes notesOf (std::initializer_list<int> keys)
{
    Notes n {};
    std::size_t i = 0;
    for (int k : keys)
        n[i++] = static_cast<float> (k);
    return n;
}

// A chord heard is voiced as the same keys held on a MIDI keyboard: the bass where the root
// parameter would put string 1 for it, the chord tones upwards, repeated an octave up.
TEST (ListeningStrings, AChordHeardIsVoicedAsTheMidiChordMode)
{
    // Zero offsets, no locked string and a default tuning table leave the chord's keys unaltered,
    // so the expected notes are whole numbers that compare exactly.
    const Notes none {};
    const std::array<bool, kNumStrings> free {};
    const TuningTable equal;
    // The chord tones start at the bass and repeat an octave higher until all eight strings have a
    // note. C over E gives 40, 43, 48, then 52, 55, 60, then 64, 67. A four-note chord repeats
    // from string 5, and a fifth from string 3.
    const struct
    {
        Chord chord;
        Notes expected;
    } cases[] = {
        { { 9, ChordQuality::minor7, 9 }, notesOf ({ 45, 48, 52, 55, 57, 60, 64, 67 }) },
        { { 0, ChordQuality::major, 4 }, notesOf ({ 40, 43, 48, 52, 55, 60, 64, 67 }) },
        { { 4, ChordQuality::fifth, 4 }, notesOf ({ 40, 47, 52, 59, 64, 71, 76, 83 }) },
        { { 11, ChordQuality::diminished, 11 }, notesOf ({ 47, 50, 53, 59, 62, 65, 71, 74 }) },
        { { 7, ChordQuality::dominant7, 5 }, notesOf ({ 41, 43, 47, 50, 53, 55, 59, 62 }) },
        // A bass that is no chord tone is not voiced: the root takes its place.
        { { 2, ChordQuality::sus4, 3 }, notesOf ({ 38, 43, 45, 50, 55, 57, 62, 67 }) },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (inputChordNotes (c.chord, 5.0f, 1.0f, none, free, equal), c.expected) << describe (c.chord);

        // The same keys pressed on a keyboard give the same eight notes.
        const MidiTuning shown = chordMidiTuning (c.chord);
        // A fresh keyboard state for each case, so no key of an earlier chord is still held.
        MidiTuning played;
        for (int i = 0; i < shown.chordSize(); ++i)
            played.noteOn (shown.chordKey (i));
        EXPECT_EQ (tunedNotes (TuningSource::midiChord, 5.0f, 1.0f, none, free, equal, played), c.expected);
    }

    // Offsets add and a locked string keeps the parameters' note, as in the MIDI modes.
    Notes offsets {};
    // A minor puts 48 on the second string, which the offset raises to 48.5. The last string is
    // locked, so it must equal what blockNotes gives for the parameters alone, with the same
    // offsets.
    offsets[1] = 0.5f;
    std::array<bool, kNumStrings> locked {};
    locked[7] = true;
    const auto notes = inputChordNotes ({ 9, ChordQuality::minor, 9 }, 2.0f, 1.0f, offsets, locked, equal);
    EXPECT_FLOAT_EQ (notes[0], 45.0f);
    EXPECT_FLOAT_EQ (notes[1], 48.5f);
    EXPECT_FLOAT_EQ (notes[7], blockNotes (2.0f, 1.0f, offsets)[7]);
    // Before any chord, the parameters' rule.
    EXPECT_EQ (inputChordNotes ({}, 2.0f, 1.0f, none, free, equal), blockNotes (2.0f, 1.0f, none));
}

// The key's tonic replaces the root parameter, and its mode replaces the scale parameter: 0 for
// minor, 1 for major. The first two cases pass parameters that disagree with the key, so a
// parameter slipping through would show; with no key heard, both parameters apply as they are.
TEST (ListeningStrings, AKeyHeardSetsTheRootAndTheScale)
{
    const Notes none {};
    const std::array<bool, kNumStrings> free {};
    const TuningTable equal;
    EXPECT_EQ (inputKeyNotes ({ 2, true }, 7.0f, 1.0f, none, free, equal), blockNotes (2.0f, 0.0f, none));
    EXPECT_EQ (inputKeyNotes ({ 4, false }, 7.0f, 0.0f, none, free, equal), blockNotes (4.0f, 1.0f, none));
    EXPECT_EQ (inputKeyNotes ({}, 7.0f, 0.0f, none, free, equal), blockNotes (7.0f, 0.0f, none));

    // Index 3 keeps the parameters' G major note while its neighbour at index 4 follows the D
    // minor heard, so a lock must hold its own string and no other.
    std::array<bool, kNumStrings> locked {};
    locked[3] = true;
    const auto notes = inputKeyNotes ({ 2, true }, 7.0f, 1.0f, none, locked, equal);
    EXPECT_EQ (notes[3], blockNotes (7.0f, 1.0f, none)[3]);
    EXPECT_EQ (notes[4], blockNotes (2.0f, 0.0f, none)[4]);
}
} // namespace
} // namespace halvorin
