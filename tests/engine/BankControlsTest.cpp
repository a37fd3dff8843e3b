// Construction values, preparation, smoothing, the Trouble macro, the coupling network and the
// burst noise: the bank's control side, checked without listening to the strings.

#include "engine/CouplingNetwork.h"
#include "engine/PluckBurst.h"
#include "engine/Smoothing.h"
#include "engine/StringBank.h"
#include "engine/TroubleMacro.h"

#include "SignalTools.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace halvorin
{
namespace
{

TEST(StringBankParamsDefaults, AreTheRecordConstructionValues)
{
    // Exact comparison works because a stored literal such as 0.62f and the expected 0.62f round
    // to the same float, so even a small change of a default fails here.
    const StringBankParams p;
    EXPECT_EQ(p.spread, 0.62f);
    EXPECT_EQ(p.detune, 7.5f);
    EXPECT_EQ(p.decay, 4.8f);
    EXPECT_EQ(p.damping, 0.42f);
    EXPECT_EQ(p.material, 0.35f);
    EXPECT_EQ(p.coupling, 0.18f);
    EXPECT_EQ(p.drive, 0.12f);
    EXPECT_EQ(p.instability, 0.08f);
    EXPECT_EQ(p.feedback, 0.12f);
    EXPECT_EQ(p.trouble, 0.0f);
    EXPECT_EQ(p.mix, 0.35f);
    EXPECT_EQ(p.output, -6.0f);
    EXPECT_FALSE(p.freeze);
    EXPECT_FALSE(p.bypass);
    const std::array<float, 8> notes { 42, 49, 54, 57, 61, 64, 68, 69 };
    const std::array<float, 8> pans { -0.8f, -0.55f, -0.3f, -0.1f, 0.1f, 0.3f, 0.55f, 0.8f };
    for (std::size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(p.note[i], notes[i]);
        EXPECT_EQ(p.level[i], 1.0f);
        EXPECT_EQ(p.dampOffset[i], 0.0f);
        EXPECT_EQ(p.pan[i], pans[i]);
    }
}

TEST(StringBankConstruction, AssumesFortyEightKilohertzAndTheNoiseSeed)
{
    const StringBank bank;
    EXPECT_EQ(bank.sampleRate(), 48000.0f);
    // This is only the value before preparation. At 48 kHz prepare replaces it with about
    // 0.000833, so the two can be told apart.
    EXPECT_EQ(bank.smoothingCoeff(), 0.001f);
    EXPECT_EQ(bank.freezeAmount(), 0.0f);
    EXPECT_EQ(bank.bypassAmount(), 0.0f);
    EXPECT_EQ(bank.burstLevel(), 0.0f);
    EXPECT_EQ(bank.noiseState(), 0x7151A9C3u);
    EXPECT_EQ(bank.smoothed().spread, 0.62f);
    for (int i = 0; i < 8; ++i)
    {
        // No string has loop memory until prepare has run. The delay length of 200 is a
        // placeholder that preparation overwrites with the period of the string's note.
        EXPECT_EQ(bank.voice(i).memoryLength(), 0);
        EXPECT_EQ(bank.voice(i).delayLength(), 200.0f);
    }
}

TEST(StringBankPrepare, FirstPreparationStartsFromTheRecordDefaults)
{
    StringBank bank;
    bank.prepare(48000.0);

    // 1200 samples are 25 ms at 48 kHz, which gives a coefficient of about 0.000833 per sample.
    EXPECT_NEAR(bank.smoothingCoeff(), 1.0 - std::exp(-1.0 / 1200.0), 1e-7);
    const auto& s = bank.smoothed();
    EXPECT_EQ(s.spread, 0.62f);
    EXPECT_EQ(s.detune, 7.5f);
    EXPECT_EQ(s.output, -6.0f);
    EXPECT_EQ(s.pan[0], -0.8f);
    EXPECT_EQ(s.pan[7], 0.8f);

    const std::array<double, 8> notes { 42, 49, 54, 57, 61, 64, 68, 69 };
    for (int i = 0; i < 8; ++i)
    {
        const auto& v = bank.voice(i);
        // The length is the same for all eight strings, whatever their note. The lowest, 42, has a
        // period of only about 519 samples at this rate.
        EXPECT_EQ(v.memoryLength(), 3216);
        EXPECT_NEAR(v.delayLength(), 48000.0 / test::midiToHz(notes[static_cast<std::size_t>(i)]), 1e-2) << "string " << i;
        // The wobble phases are staggered so that the strings don't drift in step: 0 for the
        // first, 0.73 for the second, up to 5.11 for the last.
        EXPECT_NEAR(v.wobblePhase(), 0.73 * i, 1e-6);
    }
}

TEST(StringBankPrepare, VoicesGlideFromTheBareNoteToTheRunningTarget)
{
    // The record's spread of 0.62 (not 0.6) and its detune bend the strings slightly away from
    // the bare notes the preparation starts them on.
    StringBank bank;
    bank.prepare(48000.0);
    // One second is forty smoothing time constants, so what is left of the glide is negligible
    // beside the wobble allowed for below.
    for (int j = 0; j < 48000; ++j)
        bank.processSample(0.0f, 0.0f);

    const std::array<double, 8> notes { 42, 49, 54, 57, 61, 64, 68, 69 };
    for (int i = 0; i < 8; ++i)
    {
        // Spread fans the notes out around 54 and is neutral at 0.6, where the factor is 0.25 +
        // 0.75 = 1. At 0.62 it is 1.025, so note 42 moves to 41.7. Detune then adds between -0.075
        // and +0.075 semitones across the strings, which puts the first one at 41.625.
        const double bent = (notes[static_cast<std::size_t>(i)] - 54.0) * (0.25 + 1.25 * 0.62) + 54.0 + (i - 3.5) * 7.5 / 350.0;
        // One period less what the rest of the loop adds to it.
        const double expected = 48000.0 / test::midiToHz(bent) - bank.voice(i).loopDelay();
        // The 0.08 instability still wobbles by up to 1.6 cents.
        EXPECT_NEAR(bank.voice(i).delayLength(), expected, expected * 0.0011) << "string " << i;
    }
}

TEST(StringBankPrepare, CrossfadesStartAtTheRecordsSwitches)
{
    StringBank bank;
    // The switches must be set before prepare, which puts both fades straight at their end. Set
    // afterwards, they would have to fade in from 0.
    bank.target.freeze = true;
    bank.target.bypass = true;
    bank.prepare(44100.0);
    EXPECT_EQ(bank.freezeAmount(), 1.0f);
    EXPECT_EQ(bank.bypassAmount(), 1.0f);
    // The memory grows with the sample rate: 2956 samples here and 3216 at 48 kHz are both about
    // 67 ms.
    EXPECT_EQ(bank.voice(0).memoryLength(), 2956);
}

TEST(StringBankPrepare, LeavesTheNoiseSequenceRunning)
{
    StringBank bank;
    bank.prepare(48000.0);
    bank.triggerBurst();
    for (int j = 0; j < 10; ++j)
        bank.processSample(0.0f, 0.0f);
    const auto state = bank.noiseState();
    // The sequence has to have left its seed first, or the equality below would also hold for a
    // preparation that reseeds it.
    ASSERT_NE(state, PluckBurst::kSeed);
    bank.prepare(96000.0);
    EXPECT_EQ(bank.noiseState(), state);
    EXPECT_EQ(bank.burstLevel(), 0.0f);
}

TEST(Smoothing, FollowsATwentyFiveMillisecondTimeConstantAndSnaps)
{
    StringBank bank;
    bank.prepare(48000.0);
    bank.target.damping = 0.92f;
    bank.target.mix = 0.0f;
    for (int j = 0; j < 1200; ++j) // 25 ms
        bank.processSample(0.0f, 0.0f);
    // After one time constant 63.2 % of the way is covered: damping has risen from 0.42 to about
    // 0.736 and mix has fallen from 0.35 to about 0.129.
    const double oneTimeConstant = 1.0 - std::exp(-1.0);
    EXPECT_NEAR(bank.smoothed().damping, 0.42 + 0.5 * oneTimeConstant, 1e-3);
    EXPECT_NEAR(bank.smoothed().mix, 0.35 * (1.0 - oneTimeConstant), 1e-3);

    // Far from the target the step never lands on it; once within 0.00025 it lands exactly.
    int samples = 1200;
    // The bound of 48000 samples turns a control that never lands into a failed check instead of
    // an endless loop.
    while (bank.smoothed().damping != 0.92f && samples < 48000)
    {
        const float before = bank.smoothed().damping;
        bank.processSample(0.0f, 0.0f);
        ++samples;
        if (bank.smoothed().damping == 0.92f)
        {
            EXPECT_LT(0.92f - before, kSnapDistance);
        }
    }
    EXPECT_EQ(bank.smoothed().damping, 0.92f);
    // The gap shrinks from 0.5 to 0.00025, a factor of 2000, which takes ln 2000 = 7.6 time
    // constants, or about 9121 samples counted from the change of target.
    EXPECT_NEAR(samples, 1200.0 * std::log(0.5 / 0.00025), 50.0);
}

TEST(Smoothing, LargeValuedControlsComeToRestWithinRoundingOfTheirTarget)
{
    // Around 10 s the single-precision step becomes smaller than half a unit in the last place
    // before the value is within the snap distance, so decay rests just short of its target.
    StringBank bank;
    bank.prepare(48000.0);
    bank.target.decay = 10.0f;
    bank.target.output = -30.0f;
    for (int j = 0; j < 48000; ++j)
        bank.processSample(0.0f, 0.0f);
    EXPECT_NEAR(bank.smoothed().decay, 10.0f, 1e-3);
    // Floats between 16 and 32 lie twice as far apart as those between 8 and 16, so the output
    // stalls further from its target than decay does and needs the wider tolerance.
    EXPECT_NEAR(bank.smoothed().output, -30.0f, 5e-3);
}

TEST(Smoothing, StepRule)
{
    // A gap of 0.00024 is inside the snap distance and lands on the target at once, despite the
    // tiny coefficient. The gap of 0.0003 on the next line is outside it and is only halved.
    EXPECT_EQ(smoothTowards(0.5f, 0.50024f, 0.001f), 0.50024f);
    EXPECT_FLOAT_EQ(smoothTowards(0.5f, 0.5003f, 0.5f), 0.50015f);
    EXPECT_FLOAT_EQ(smoothTowards(1.0f, 0.0f, 0.25f), 0.75f);
}

// The cases are filled by position, so the order of these fields must match the rows of the table:
// the four controls and trouble, then the four expected results.
struct TroubleCase
{
    const char* what;
    float coupling, instability, feedback, drive, trouble;
    float expectCoupling, expectInstability, expectFeedback, expectDrive;
};

TEST(TroubleMacro, AddsItsShareAndClampsAllButDrive)
{
    // Full trouble adds 0.65 to coupling, 0.8 to instability, 0.75 to feedback and 0.8 to drive,
    // and less in proportion. At half trouble a coupling of 0.1 becomes 0.1 + 0.325 = 0.425. The
    // last row shows that the limits of 0 and 1 hold without any trouble too.
    const std::array<TroubleCase, 5> cases { {
        { "no trouble", 0.18f, 0.08f, 0.12f, 0.12f, 0.0f, 0.18f, 0.08f, 0.12f, 0.12f },
        { "coupling 0.5 with full trouble clamps to 1", 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.8f, 0.75f, 0.8f },
        { "drive 1 with full trouble reaches 1.8", 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.65f, 0.8f, 0.75f, 1.8f },
        { "half trouble", 0.1f, 0.1f, 0.1f, 0.1f, 0.5f, 0.425f, 0.5f, 0.475f, 0.5f },
        { "out-of-range controls are contained", -0.5f, 1.5f, -0.2f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f },
    } };
    for (const auto& c : cases)
    {
        const auto e = applyTrouble(c.coupling, c.instability, c.feedback, c.drive, c.trouble);
        EXPECT_FLOAT_EQ(e.coupling, c.expectCoupling) << c.what;
        EXPECT_FLOAT_EQ(e.instability, c.expectInstability) << c.what;
        EXPECT_FLOAT_EQ(e.feedback, c.expectFeedback) << c.what;
        EXPECT_FLOAT_EQ(e.drive, c.expectDrive) << c.what;
    }
}

TEST(CouplingNetwork, IsTheIdentityAtZeroCoupling)
{
    std::array<float, 8> v { 0.1f, -0.2f, 0.3f, -0.4f, 0.5f, -0.6f, 0.7f, -0.8f };
    const auto before = v;
    // The cosine is exactly 1 and the sine exactly 0, so no rounding enters and the values can be
    // compared exactly.
    applyCouplingNetwork(v, std::cos(0.0f), std::sin(0.0f));
    EXPECT_EQ(v, before);
}

TEST(CouplingNetwork, ButterfliesAtDistanceOneTwoAndFour)
{
    // A single excited string spreads over all eight through the three stages:
    // (0,1) gives (c, -s); (0,2) and (1,3) then (0,4) ... (3,7) multiply out as below.
    const double c = std::cos(0.48), s = std::sin(0.48);
    // Each entry follows from the binary digits of its index: a 0 contributes c and a 1
    // contributes -s. Index 3 (011) gives s * s * c, and index 7 (111) gives -s * s * s.
    const std::array<double, 8> expected { c * c * c, -s * c * c, -s * c * c, s * s * c,
                                           -s * c * c, s * s * c, s * s * c, -s * s * s };
    std::array<float, 8> v {};
    v[0] = 1.0f;
    applyCouplingNetwork(v, std::cos(0.48f), std::sin(0.48f));
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(v[i], expected[i], 1e-6) << "string " << i;
}

TEST(CouplingNetwork, PreservesEnergy)
{
    std::array<float, 8> v { 0.9f, -0.1f, 0.25f, 0.0f, -0.7f, 0.33f, 0.05f, -0.45f };
    // The sum is kept in double so that measuring adds next to no rounding of its own.
    auto energy = [](const std::array<float, 8>& x) {
        double e = 0.0;
        for (float y : x)
            e += static_cast<double>(y) * y;
        return e;
    };
    const double before = energy(v);
    // The passes run one after another on the same values, so the tolerance covers the rounding of
    // all three together.
    for (float theta : { 0.1f, 0.3f, 0.48f })
        applyCouplingNetwork(v, std::cos(theta), std::sin(theta));
    EXPECT_NEAR(energy(v), before, before * 1e-5);
}

TEST(PluckBurst, XorshiftSequenceFromTheSeed)
{
    // The raw sequence needs neither prepare nor trigger; it starts from the seed set at
    // construction.
    PluckBurst burst;
    EXPECT_EQ(burst.nextRaw(), 0xC9549517u);
    EXPECT_EQ(burst.nextRaw(), 0x253D456Cu);
    EXPECT_EQ(burst.nextRaw(), 0x3F80F724u);
}

TEST(PluckBurst, NoiseIsBoundedAndTheEnvelopeFallsSixtyDecibelsInFortyOneMilliseconds)
{
    PluckBurst burst;
    burst.prepare(48000.0f);
    EXPECT_EQ(burst.next(1.0f), 0.0f); // silent until triggered
    burst.trigger();

    float peak = 0.0f;
    int samples = 0;
    // Sixty decibels are a factor of 1000 in amplitude, hence the level of 0.001 that ends the
    // count.
    while (burst.level() > 0.001f)
    {
        const float n = burst.next(1.0f);
        ASSERT_LE(std::abs(n), 0.35f);
        peak = std::max(peak, std::abs(n));
        ++samples;
    }
    // Without this check a silent burst would pass the bound above.
    EXPECT_GT(peak, 0.3f);
    EXPECT_NEAR(samples / 48.0, 41.4, 0.1); // milliseconds

    // Triggering again raises the level, so the zero that follows comes from the fade passed in
    // and not from a burst that has died away.
    burst.trigger();
    EXPECT_EQ(burst.next(0.0f), 0.0f); // a finished fade lets no noise in
}

} // namespace
} // namespace halvorin
