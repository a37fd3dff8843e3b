// The bank as a listener hears it: silence, sanitising, pitch, decay, freeze, bypass, fades,
// clear, determinism and stability.

#include "engine/reference/StringBank.h"
#include "engine/tuning/Tuning.h"

#include "SignalTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace halvorin
{
namespace
{

// A plain, linear sound: no modulation, coupling, drive or feedback, so that what is measured
// is the tuning and the loop gain alone.
StringBankParams cleanSound()
{
    StringBankParams p;
    p.spread = 0.6f;
    p.detune = 0.0f;
    p.decay = 2.0f;
    p.damping = 0.0f;
    p.material = 0.0f;
    p.coupling = 0.0f;
    p.drive = 0.0f;
    p.instability = 0.0f;
    p.feedback = 0.0f;
    p.trouble = 0.0f;
    // Fully wet at 0 dB: the output carries the strings alone, at unit gain.
    p.mix = 1.0f;
    p.output = 0.0f;
    return p;
}

// Only `string` is heard; the others ring unheard.
StringBankParams soloString (StringBankParams p, int string)
{
    // The parameters come in by value, so the caller's set keeps its levels.
    p.level.fill (0.0f);
    p.level[static_cast<std::size_t> (string)] = 1.0f;
    return p;
}

// Uniform noise from a fixed seed, so each call with the same arguments gives the same samples and
// banks can be compared on equal input.
std::vector<float> noise (std::size_t count, float amplitude, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> x (count);
    for (auto& s : x)
        s = dist (rng);
    return x;
}

// gtest builds a new fixture for each test, so each one starts with an unused bank. Within a test
// the bank's state carries over from one run to the next.
class BankTest : public ::testing::Test
{
protected:
    // The target is set before prepare so that the bank starts out on these settings. The settled
    // bypass test relies on it, as it expects exact output from the first sample.
    void prepare (const StringBankParams& p, double sr = 48000.0)
    {
        bank.target = p;
        bank.prepare (sr);
    }

    // Runs `count` frames of silence (or of `input` when given) and returns the mono sum.
    std::vector<float> run (std::size_t count, const std::vector<float>* input = nullptr, float fadeGain = 1.0f)
    {
        // Both sides get the same sample. The input must hold at least `count` samples, as it is
        // indexed without a check. The result is left plus right, not their average, so its bounds
        // are twice those of one side.
        std::vector<float> out (count);
        for (std::size_t j = 0; j < count; ++j)
        {
            const float x = input ? (*input)[j] : 0.0f;
            const auto o = bank.processSample (x, x, fadeGain);
            out[j] = o.left + o.right;
        }
        return out;
    }

    // The loudest string's activity. Zero therefore means that no string shows any.
    float maxActivity() const
    {
        float m = 0.0f;
        for (int i = 0; i < kNumStrings; ++i)
            m = std::max (m, bank.activity (i));
        return m;
    }

    StringBank bank;
};

TEST_F (BankTest, SilentInputWithoutPluckGivesExactSilence)
{
    prepare (StringBankParams {});
    const auto out = run (48000);
    // Compared with exact zero, not a tolerance, so even a tiny offset or noise floor would fail.
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float x) { return x == 0.0f; }));
    EXPECT_EQ (maxActivity(), 0.0f);
}

TEST_F (BankTest, NonFiniteInputActsAsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto input = noise (8000, 0.5f);
    auto cleaned = input;
    for (std::size_t j : { 100u, 101u, 2000u, 5000u })
    {
        // Samples 100, 2000 and 5000 become NaN and 101 becomes plus infinity; minus infinity
        // follows at 6000. The cleaned copy has zero at the same places, which is what the bank
        // should make of them.
        input[j] = (j % 2 == 0) ? nan : inf;
        cleaned[j] = 0.0f;
    }
    input[6000] = -inf;
    cleaned[6000] = 0.0f;

    StringBank reference;
    reference.target = StringBankParams {};
    reference.prepare (48000.0);
    prepare (StringBankParams {});
    for (std::size_t j = 0; j < input.size(); ++j)
    {
        // One side bad, the other good: each side is sanitised on its own.
        const auto a = bank.processSample (input[j], j == 5000 ? 0.25f : input[j]);
        const auto b = reference.processSample (cleaned[j], j == 5000 ? 0.25f : cleaned[j]);
        ASSERT_EQ (a.left, b.left) << "sample " << j;
        ASSERT_EQ (a.right, b.right) << "sample " << j;
        // Two equal infinities would pass the comparisons above, so finiteness is checked on its
        // own.
        ASSERT_TRUE (std::isfinite (a.left) && std::isfinite (a.right));
    }
}

TEST_F (BankTest, SettledBypassPassesTheInputExactlyWhileTheStringsListen)
{
    auto p = StringBankParams {};
    p.bypass = true;
    prepare (p);
    const auto input = noise (24000, 0.5f);
    for (std::size_t j = 0; j < input.size(); ++j)
    {
        // The sides differ in sign and size, so swapped channels would show, while their sum stays
        // at half the left input and still drives the strings.
        const auto o = bank.processSample (input[j], -input[j] * 0.5f);
        ASSERT_EQ (o.left, input[j]) << "sample " << j;
        ASSERT_EQ (o.right, -input[j] * 0.5f) << "sample " << j;
    }
    EXPECT_GT (maxActivity(), 0.01f) << "the strings keep hearing the input under bypass";

    bank.target.bypass = false;
    // The input is silent from here, so whatever is heard comes from the strings. The first 12000
    // samples, ten time constants of the bypass fade, are left out of the peak.
    const auto tail = run (24000);
    const double tailPeak = std::abs (*std::max_element (
        tail.begin() + 12000, tail.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
    EXPECT_GT (tailPeak, 1e-3) << "the resonance is heard again once bypass is off";
}

// Makes the two ends of the fade easy to tell apart: the normal path is 36 dB down, a gain of
// about 0.016, and bypass has gain 1. The measured level then shows how far the fade has come.
TEST_F (BankTest, BypassCrossfadesWithATwentyFiveMillisecondTimeConstant)
{
    auto p = cleanSound();
    p.mix = 0.0f; // only the dry path is heard...
    p.output = -36.0f; // ...and much quieter than under bypass
    prepare (p);
    const float dry = 0.5f;
    run (100);
    bank.target.bypass = true;
    StereoFrame o;
    for (int j = 0; j < 1200; ++j)
        o = bank.processSample (dry, dry);
    const double g = std::pow (10.0, -36.0 / 20.0);
    // 1200 samples at 48 kHz are 25 ms, one time constant, so bypass has a share of 1 - 1/e =
    // 0.632. The expected gain is 0.016 * 0.368 + 0.632, about 0.638.
    const double b = 1.0 - std::exp (-1.0);
    EXPECT_NEAR (o.left / dry, g * (1.0 - b) + b, 0.005);
    for (int j = 0; j < 24000; ++j)
        o = bank.processSample (dry, dry);
    // After 21 time constants the remaining share is below 1e-9, too little to show in a float of
    // 0.5, so equality can be exact.
    EXPECT_EQ (o.left, dry);
}

struct PitchCase
{
    const char* what;
    double sampleRate;
    float root, scale;
    // Counted from zero, while the case names count from one: String4 is index 3.
    int string;
    float spread, detune;
    // A MIDI note that may be fractional: 69.75 is three quarters of a semitone above A4.
    double expectedNote;
};

// Lets gtest print the case name in failure messages instead of the raw bytes of the struct.
void PrintTo (const PitchCase& c, std::ostream* os) { *os << c.what; }

class BankPitchTest : public BankTest, public ::testing::WithParamInterface<PitchCase>
{};

TEST_P (BankPitchTest, PluckedStringSettlesOnItsLengthAndRingsAtItsPitch)
{
    // Checks the pitch twice: first from the lengths the voice reports, then from the sound
    // itself. An error in the loop's delay accounting would pass the first check and fail the
    // second.
    const auto& c = GetParam();
    auto p = soloString (cleanSound(), c.string);
    p.spread = c.spread;
    p.detune = c.detune;
    p.note = blockNotes (c.root, c.scale, {});
    prepare (p, c.sampleRate);
    run (static_cast<std::size_t> (c.sampleRate * 0.5)); // the glide from the bare note settles

    const double expectedFrequency = test::midiToHz (c.expectedNote);
    // In samples: note 57 is 220 Hz, which at 48 kHz makes a period of about 218.18.
    const double period = c.sampleRate / expectedFrequency;
    // The length settles on one period less what the rest of the loop adds to it. The glide
    // lands on it exactly once its steps no longer move it.
    const auto& v = bank.voice (c.string);
    EXPECT_NEAR (v.delayLength() + v.loopDelay(), period, period * 1e-6);

    bank.triggerBurst();
    run (static_cast<std::size_t> (c.sampleRate * 0.05)); // let the burst end
    // The sound is measured only after the burst, whose noise would otherwise blur the pitch. One
    // cent, the tolerance below, is about 0.13 Hz at 220 Hz.
    const auto out = run (static_cast<std::size_t> (c.sampleRate * 0.2));
    const double measured = test::ringingFrequency (out, c.sampleRate, expectedFrequency);
    EXPECT_NEAR (test::centsBetween (measured, expectedFrequency), 0.0, 1.0) << "measured " << measured << " Hz";
}

// In the spread cases the distance from note 54 is scaled: by 1.5 at spread 1, so note 64 becomes
// 69, by 0.25 at spread 0, so note 43 becomes 51.25, and by 1 at 0.6, which leaves notes alone.
// Detune is in cents: 75 lifts the last string from 69 to 69.75.
INSTANTIATE_TEST_SUITE_P (
    Bank, BankPitchTest,
    ::testing::Values (PitchCase { "FSharpMinorString4", 48000.0, 6, 0, 3, 0.6f, 0.0f, 57.0 },
                       PitchCase { "CMajorString8", 48000.0, 0, 1, 7, 0.6f, 0.0f, 64.0 },
                       PitchCase { "CMajorString2", 48000.0, 0, 1, 1, 0.6f, 0.0f, 43.0 },
                       PitchCase { "At44k1", 44100.0, 9, 3, 0, 0.6f, 0.0f, 45.0 },
                       PitchCase { "At96k", 96000.0, 9, 4, 6, 0.6f, 0.0f, 69.0 },
                       PitchCase { "FullSpreadWidens", 48000.0, 0, 1, 7, 1.0f, 0.0f, 64.0 + 10.0 * 0.5 },
                       PitchCase { "NoSpreadGathers", 48000.0, 0, 1, 1, 0.0f, 0.0f, 54.0 - 11.0 * 0.25 },
                       PitchCase { "DetuneMovesTheOuterStringByTheFullAmount", 48000.0, 6, 0, 7, 0.6f, 75.0f, 69.75 }),
    [] (const auto& info) { return std::string (info.param.what); });

TEST_F (BankTest, ClearedStringRingsAgainAtTheSamePitch)
{
    auto p = soloString (cleanSound(), 3);
    prepare (p);
    run (24000);
    bank.triggerBurst();
    run (10000);
    const float length = bank.voice (3).delayLength();
    bank.clear();
    // Clearing removes the sound but keeps the tuning: the length must not restart its glide, or
    // the next pluck would sound off pitch.
    EXPECT_EQ (bank.voice (3).delayLength(), length);
    EXPECT_EQ (maxActivity(), 0.0f);
    EXPECT_EQ (bank.burstLevel(), 0.0f);
    const auto silent = run (4800);
    EXPECT_TRUE (std::all_of (silent.begin(), silent.end(), [] (float x) { return x == 0.0f; }));

    bank.triggerBurst();
    run (2400);
    const auto out = run (9600);
    const double period = 48000.0 / test::midiToHz (57.0);
    // The search covers 20 percent either side of the expected 218 samples. The 1 percent
    // tolerance only tells whether the pitch came back; the pitch test above does the fine check.
    EXPECT_NEAR (test::estimatePeriod (out, period * 0.8, period * 1.2) / period, 1.0, 0.01);
}

struct DecayCase
{
    const char* what;
    float decay;
    float feedback;
    // A decay time is the time to fall by 60 dB, so the rate is 60 divided by it: 4.8 s gives 12.5
    // dB/s. The 40-second bound gives 60 / 40 = 1.5.
    double expectedDbPerSecond;
};

void PrintTo (const DecayCase& c, std::ostream* os) { *os << c.what; }

class BankDecayTest : public BankTest, public ::testing::WithParamInterface<DecayCase>
{};

TEST_P (BankDecayTest, RingingFallsAtTheDecayRate)
{
    const auto& c = GetParam();
    auto p = soloString (cleanSound(), 3); // A3
    p.decay = c.decay;
    p.feedback = c.feedback;
    prepare (p);
    run (24000);

    // Drive the string at its fundamental so that only the fundamental rings; upper partials
    // lose more per pass in the loop filters and would blur the measurement.
    std::vector<float> sine (24000);
    for (std::size_t j = 0; j < sine.size(); ++j)
        sine[j] = 0.01f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 220.0 * j / 48000.0));
    // Half a second of drive builds up the fundamental, then a tenth of a second of silence
    // separates the end of the drive from the first reading.
    run (sine.size(), &sine);
    run (4800);

    const double start = bank.activity (3);
    // Exactly one second, so the fall in dB between the two readings is already the rate per
    // second.
    run (48000);
    const double end = bank.activity (3);
    // The ratio below needs a real starting level and an end above zero; otherwise its logarithm
    // means nothing.
    ASSERT_GT (start, 1e-3);
    ASSERT_GT (end, 0.0);
    // The write-path DC blocker and the loop filters add well under 1 dB/s at 220 Hz.
    const double fall = test::toDb (start / end);
    // The 0.8 stands for the filter losses. The margin is 5 percent plus 0.5 dB: a one-second
    // decay must give 60.8 within 3.5, the 40-second bound 2.3 within 0.575.
    EXPECT_NEAR (fall, c.expectedDbPerSecond + 0.8, 0.05 * c.expectedDbPerSecond + 0.5) << "from " << start;
}

INSTANTIATE_TEST_SUITE_P (Bank, BankDecayTest,
                          ::testing::Values (DecayCase { "Decay1s", 1.0f, 0.0f, 60.0 },
                                             DecayCase { "Decay2s", 2.0f, 0.0f, 30.0 },
                                             DecayCase { "Decay4s8", 4.8f, 0.0f, 60.0 / 4.8 },
                                             DecayCase { "Decay20s", 20.0f, 0.0f, 3.0 },
                                             // Feedback lifts the string onto the 40-second bound: it rings far longer
                                             // but still fades.
                                             DecayCase { "FeedbackReachesTheBound", 4.8f, 0.12f, 1.5 },
                                             DecayCase { "FullFeedbackStaysOnTheBound", 4.8f, 1.0f, 1.5 }),
                          [] (const auto& info) { return std::string (info.param.what); });

// Input alone must leave the strings at exactly zero, and the pluck must then still sound, so a
// freeze that simply muted everything would fail.
TEST_F (BankTest, FreezeShutsOutTheInputButNotThePluck)
{
    auto p = StringBankParams {};
    p.freeze = true;
    prepare (p);
    const auto input = noise (24000, 0.5f);
    run (input.size(), &input);
    EXPECT_EQ (maxActivity(), 0.0f);

    bank.triggerBurst();
    run (2400);
    EXPECT_GT (maxActivity(), 0.01f);
}

TEST_F (BankTest, FreezeHoldsTheResonance)
{
    auto p = cleanSound();
    p.decay = 1.0f;
    prepare (p);
    const auto input = noise (12000, 0.5f);
    run (input.size(), &input);

    // The copy takes over the ringing strings as they are, so both banks start from the same sound
    // and differ only in freeze.
    StringBank unfrozen = bank;
    bank.target.freeze = true;
    run (4800);
    unfrozen.target = bank.target;
    unfrozen.target.freeze = false;
    // Runs the copy through the same 4800 samples of silence as the frozen bank, so both are
    // equally old when measuring starts.
    for (int j = 0; j < 4800; ++j)
        unfrozen.processSample (0.0f, 0.0f);

    // Measuring also moves the bank on, so the order of the calls below matters: an early window,
    // a long wait whose result is dropped, then a late window.
    auto energyAfter = [] (StringBank& b, int samples)
    {
        double e = 0.0;
        for (int j = 0; j < samples; ++j)
        {
            const auto o = b.processSample (0.0f, 0.0f);
            e += static_cast<double> (o.left) * o.left + static_cast<double> (o.right) * o.right;
        }
        return e;
    };
    const double frozenEarly = energyAfter (bank, 4800);
    const double unfrozenEarly = energyAfter (unfrozen, 4800);
    energyAfter (bank, 96000);
    energyAfter (unfrozen, 96000);
    const double frozenLate = energyAfter (bank, 4800);
    const double unfrozenLate = energyAfter (unfrozen, 4800);

    // Only the DC blocker and the interpolation still take a little from each pass.
    EXPECT_LT (10.0 * std::log10 (frozenEarly / frozenLate), 10.0) << "frozen strings fade only slowly";
    // The two windows start 100800 samples apart, or 2.1 s. At 60 dB per second that is a fall of
    // about 126 dB, so the limit of 100 leaves room.
    EXPECT_GT (10.0 * std::log10 (unfrozenEarly / unfrozenLate), 100.0) << "1 s decay over 2 s";
}

TEST_F (BankTest, StringsHearTheMonoSumOfTheInput)
{
    prepare (StringBankParams {});
    const auto input = noise (24000, 0.5f);
    // x and -x add up to exactly zero, so the activity can be checked for exact zero as well.
    for (float x : input)
        bank.processSample (x, -x); // cancels in the mono sum
    EXPECT_EQ (maxActivity(), 0.0f);
    for (float x : input)
        bank.processSample (x, 0.0f);
    EXPECT_GT (maxActivity(), 0.01f);
}

TEST_F (BankTest, WetLevelFollowsMixAndOutput)
{
    // Mix and output act after the strings, so banks differing only there hear the same strings.
    struct Case
    {
        float mix, output;
    };
    const std::array<Case, 4> cases { { { 0.5f, 0.0f }, { 1.0f, -6.0f }, { 0.35f, 6.0f }, { 0.0f, 0.0f } } };
    auto p = cleanSound();
    p.decay = 4.0f;
    // Bank 0 keeps the clean sound, fully wet at 0 dB, as the reference; bank b uses case b - 1.
    std::vector<StringBank> banks (cases.size() + 1);
    for (std::size_t b = 0; b < banks.size(); ++b)
    {
        banks[b].target = p;
        if (b > 0)
        {
            banks[b].target.mix = cases[b - 1].mix;
            banks[b].target.output = cases[b - 1].output;
        }
        banks[b].prepare (48000.0);
        banks[b].triggerBurst();
        for (int j = 0; j < 4800; ++j)
            banks[b].processSample (0.0f, 0.0f);
    }
    // Each bank moves on by one sample per round, so the compared samples have the same age. The
    // input is silent, so no dry signal is mixed in.
    for (int j = 0; j < 2400; ++j)
    {
        const float reference = banks[0].processSample (0.0f, 0.0f).left;
        for (std::size_t b = 1; b < banks.size(); ++b)
        {
            const auto& c = cases[b - 1];
            // A mix of 0.35 at +6 dB should give 0.35 * 1.995, about 0.70 of the reference, and a
            // mix of 0 should give silence.
            const double expected = reference * c.mix * std::pow (10.0, c.output / 20.0);
            ASSERT_NEAR (banks[b].processSample (0.0f, 0.0f).left, expected, 1e-6 + 1e-5 * std::abs (expected))
                << "mix " << c.mix << " output " << c.output << " at sample " << j;
        }
    }
}

TEST_F (BankTest, FadeGainScalesTheWetPathAndTheStringsInput)
{
    prepare (StringBankParams {});
    const auto input = noise (9600, 0.5f);
    // This and the 0.35 below stand for the output and mix of the default parameters, so changing
    // those defaults means changing this test. The dry gain comes to 0.65 * 0.501, about 0.326.
    const float gain = std::pow (10.0f, -6.0f / 20.0f);
    auto expectOnlyDry = [&] (const char* when)
    {
        for (float x : input)
        {
            const auto o = bank.processSample (x, x, 0.0f);
            ASSERT_NEAR (o.left, (1.0f - 0.35f) * x * gain, 1e-6) << when;
            ASSERT_NEAR (o.right, (1.0f - 0.35f) * x * gain, 1e-6) << when;
        }
    };

    // The whole pluck falls within the 9600 samples played at fade gain 0, so none of it is left
    // to reach the strings later.
    bank.triggerBurst();
    expectOnlyDry ("silent strings");
    EXPECT_EQ (maxActivity(), 0.0f) << "neither input nor pluck reached the strings";

    run (input.size(), &input); // now they ring
    // Here the strings do ring, so an output equal to the dry signal proves that the fade also
    // mutes what they add.
    expectOnlyDry ("ringing strings");
    EXPECT_GT (maxActivity(), 1e-3) << "the fade hides the strings but does not stop them";
}

TEST_F (BankTest, TroubleActsThroughTheEffectiveValues)
{
    // Trouble 1 on top of controls lowered by its weights gives the same effective values as
    // setting coupling to 0.65 directly: the two banks must agree to the last bit.
    StringBankParams direct = cleanSound();
    direct.coupling = 0.65f;
    StringBankParams viaTrouble = cleanSound();
    // Trouble adds 0.8 to instability and drive, 0.75 to feedback and 0.65 to coupling. The first
    // three start that much below zero and end at exactly 0; only coupling ends above it.
    viaTrouble.trouble = 1.0f;
    viaTrouble.instability = -0.8f;
    viaTrouble.feedback = -0.75f;
    viaTrouble.drive = -0.8f;
    StringBankParams uncoupled = cleanSound();

    StringBank a, b, c;
    a.target = direct;
    b.target = viaTrouble;
    c.target = uncoupled;
    for (auto* x : { &a, &b, &c })
        x->prepare (48000.0);

    const auto input = noise (24000, 0.3f, 5);
    // The uncoupled bank is the control: if coupling had no effect at all, the first two banks
    // would agree for the wrong reason.
    bool coupledDiffers = false;
    for (float x : input)
    {
        const auto oa = a.processSample (x, 0.0f);
        const auto ob = b.processSample (x, 0.0f);
        const auto oc = c.processSample (x, 0.0f);
        ASSERT_EQ (oa.left, ob.left);
        ASSERT_EQ (oa.right, ob.right);
        coupledDiffers = coupledDiffers || oa.left != oc.left;
    }
    EXPECT_TRUE (coupledDiffers) << "coupling must change what the strings do";
}

TEST_F (BankTest, IdenticalHistoriesGiveIdenticalOutput)
{
    auto p = StringBankParams {};
    p.trouble = 0.6f;
    p.coupling = 0.7f;
    p.instability = 0.5f;
    StringBank other;
    other.target = p;
    other.prepare (48000.0);
    prepare (p);

    const auto input = noise (48000, 0.3f, 7);
    for (std::size_t j = 0; j < input.size(); ++j)
    {
        // Plucks both banks before the same sample, since a pluck one sample apart would already
        // make the histories differ.
        if (j % 9000 == 0)
        {
            bank.triggerBurst();
            other.triggerBurst();
        }
        const auto a = bank.processSample (input[j], 0.5f * input[j]);
        const auto b = other.processSample (input[j], 0.5f * input[j]);
        ASSERT_EQ (a.left, b.left) << "sample " << j;
        ASSERT_EQ (a.right, b.right) << "sample " << j;
    }
    // The noise generators must also have moved on equally, which equal output alone would not
    // prove.
    EXPECT_EQ (bank.noiseState(), other.noiseState());
}

TEST_F (BankTest, WildestSettingsStayBoundedAndDieAway)
{
    // Every control that adds energy or movement is at its top and the losses are at zero. Trouble
    // comes on top of that, pushing the sums past the range of the single controls.
    StringBankParams p;
    p.decay = 40.0f;
    p.coupling = 1.0f;
    p.drive = 1.0f;
    p.instability = 1.0f;
    p.feedback = 1.0f;
    p.trouble = 1.0f;
    p.damping = 0.0f;
    p.material = 0.0f;
    p.mix = 1.0f;
    p.output = 6.0f;
    prepare (p);

    const auto input = noise (96000, 1.0f, 3);
    const auto loud = run (input.size(), &input);
    // The bound applies to left plus right, with the output raised by 6 dB, which is about a
    // factor of 2.
    EXPECT_TRUE (
        std::all_of (loud.begin(), loud.end(), [] (float x) { return std::isfinite (x) && std::abs (x) < 4.0f; }));
    const float ringing = maxActivity();
    run (96000);
    const float later = maxActivity();
    // Makes the next check meaningful: the strings must have been ringing for a fall to count.
    EXPECT_GT (ringing, 0.0f);
    EXPECT_LT (later, ringing) << "feedback and coupling never sustain the strings on their own";
}

TEST_F (BankTest, InstabilityBendsEachStringAtItsOwnRate)
{
    auto p = cleanSound();
    prepare (p);
    run (24000);
    // No instability, no trouble: the length never moves.
    const float still = bank.voice (7).delayLength();
    for (int j = 0; j < 48000; ++j)
    {
        bank.processSample (0.0f, 0.0f);
        ASSERT_EQ (bank.voice (7).delayLength(), still);
    }

    bank.target.instability = 1.0f;
    float lo = still, hi = still;
    // The last string has index 7 and so runs at 0.07 + 0.027 * 7 = 0.259 Hz, a cycle of 3.86 s.
    // Four seconds therefore take it through both its longest and shortest length.
    for (int j = 0; j < 48000 * 4; ++j) // a full cycle of the fastest oscillator (0.259 Hz)
    {
        bank.processSample (0.0f, 0.0f);
        lo = std::min (lo, bank.voice (7).delayLength());
        hi = std::max (hi, bank.voice (7).delayLength());
    }
    // +-2.5 semitones: a length ratio of 2^(5/12) end to end.
    EXPECT_NEAR (hi / lo, std::pow (2.0, 5.0 / 12.0), 0.02);

    // Each oscillator runs at its own rate, 0.07 Hz plus 0.027 Hz per string index. Strings
    // differ by about 0.9 rad here; the single-precision phase drifts by a few hundredths.
    const double seconds = (24000.0 + 48000.0 + 48000.0 * 4) / 48000.0;
    for (int i = 0; i < kNumStrings; ++i)
    {
        // String i starts at phase 0.73 * i. For string 1 that gives 0.73 + 0.097 * 2 pi * 5.5,
        // about 4.08 rad; larger sums are wrapped into one turn.
        const double expected =
            std::fmod (0.73 * i + (0.07 + 0.027 * i) * 2.0 * 3.141592653589793 * seconds, 2.0 * 3.141592653589793);
        EXPECT_NEAR (bank.voice (i).instabilityPhase(), expected, 0.05) << "string " << i;
    }
}

} // namespace
} // namespace halvorin
