// The bank's construction values and its preparation, checked without listening to the strings.

#include "engine/reference/StringBank.h"

#include "SignalTools.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace halvorin
{
namespace
{

TEST (StringBankParamsDefaults, AreTheRecordConstructionValues)
{
    // The members are floats, so the literals need their f suffix: 0.62f and the double 0.62 are
    // different numbers and EXPECT_EQ allows no tolerance.
    const StringBankParams p;
    EXPECT_EQ (p.spread, 0.62f);
    EXPECT_EQ (p.detune, 7.5f);
    EXPECT_EQ (p.decay, 4.8f);
    EXPECT_EQ (p.damping, 0.42f);
    EXPECT_EQ (p.material, 0.35f);
    EXPECT_EQ (p.coupling, 0.18f);
    EXPECT_EQ (p.drive, 0.12f);
    EXPECT_EQ (p.instability, 0.08f);
    EXPECT_EQ (p.feedback, 0.12f);
    EXPECT_EQ (p.trouble, 0.0f);
    EXPECT_EQ (p.mix, 0.35f);
    EXPECT_EQ (p.output, -6.0f);
    EXPECT_FALSE (p.freeze);
    EXPECT_FALSE (p.bypass);
    const std::array<float, 8> notes { 42, 49, 54, 57, 61, 64, 68, 69 };
    // The pans mirror each other around the centre: entry i is the negative of entry 7 - i.
    const std::array<float, 8> pans { -0.8f, -0.55f, -0.3f, -0.1f, 0.1f, 0.3f, 0.55f, 0.8f };
    for (std::size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (p.note[i], notes[i]);
        EXPECT_EQ (p.level[i], 1.0f);
        EXPECT_EQ (p.dampOffset[i], 0.0f);
        EXPECT_EQ (p.pan[i], pans[i]);
    }
}

TEST (StringBankConstruction, AssumesFortyEightKilohertzAndTheNoiseSeed)
{
    const StringBank bank;
    EXPECT_EQ (bank.sampleRate(), 48000.0f);
    // A fixed value until prepare works out the real one, which at 48 kHz is about 0.00083.
    EXPECT_EQ (bank.smoothingCoeff(), 0.001f);
    EXPECT_EQ (bank.freezeAmount(), 0.0f);
    EXPECT_EQ (bank.bypassAmount(), 0.0f);
    EXPECT_EQ (bank.burstLevel(), 0.0f);
    EXPECT_EQ (bank.noiseState(), 0x7151A9C3u);
    EXPECT_EQ (bank.smoothed().spread, 0.62f);
    for (int i = 0; i < 8; ++i)
    {
        // The strings own no delay memory until prepare has run.
        EXPECT_EQ (bank.voice (i).memoryLength(), 0);
        EXPECT_EQ (bank.voice (i).delayLength(), 200.0f);
    }
}

TEST (StringBankPrepare, FirstPreparationStartsFromTheRecordDefaults)
{
    StringBank bank;
    bank.prepare (48000.0);

    // 1200 samples are 25 ms at 48 kHz, the time constant of the smoothing.
    EXPECT_NEAR (bank.smoothingCoeff(), 1.0 - std::exp (-1.0 / 1200.0), 1e-7);
    const auto& s = bank.smoothed();
    EXPECT_EQ (s.spread, 0.62f);
    EXPECT_EQ (s.detune, 7.5f);
    EXPECT_EQ (s.output, -6.0f);
    EXPECT_EQ (s.pan[0], -0.8f);
    EXPECT_EQ (s.pan[7], 0.8f);

    const std::array<double, 8> notes { 42, 49, 54, 57, 61, 64, 68, 69 };
    for (int i = 0; i < 8; ++i)
    {
        const auto& v = bank.voice (i);
        EXPECT_EQ (v.memoryLength(), 3216);
        // Right after preparation each delay is one period of the bare note, with no spread,
        // detune or loop delay in it. Note 42 is about 92.5 Hz, so 518.9 samples.
        EXPECT_NEAR (v.delayLength(), 48000.0 / test::midiToHz (notes[static_cast<std::size_t> (i)]), 1e-2)
            << "string " << i;
        EXPECT_NEAR (v.instabilityPhase(), 0.73 * i, 1e-6);
    }
}

TEST (StringBankPrepare, VoicesGlideFromTheBareNoteToTheRunningTarget)
{
    // The record's spread of 0.62 (not 0.6) and its detune bend the strings slightly away from
    // the bare notes the preparation starts them on.
    StringBank bank;
    bank.prepare (48000.0);
    // One second is forty time constants, long enough for the glide to finish.
    for (int j = 0; j < 48000; ++j)
        bank.processSample (0.0f, 0.0f);

    const std::array<double, 8> notes { 42, 49, 54, 57, 61, 64, 68, 69 };
    for (int i = 0; i < 8; ++i)
    {
        // The spread factor is 0.25 + 1.25 * 0.62 = 1.025; at 0.6 it would be exactly 1. String 0
        // goes from 42 to 54 - 12 * 1.025 = 41.7, and detune takes off another 0.075.
        const double bent =
            (notes[static_cast<std::size_t> (i)] - 54.0) * (0.25 + 1.25 * 0.62) + 54.0 + (i - 3.5) * 7.5 / 350.0;
        // One period less what the rest of the loop adds to it.
        const double expected = 48000.0 / test::midiToHz (bent) - bank.voice (i).loopDelay();
        // The 0.08 instability still bends the pitch by up to 1.6 cents.
        EXPECT_NEAR (bank.voice (i).delayLength(), expected, expected * 0.0011) << "string " << i;
    }
}

TEST (StringBankPrepare, CrossfadesStartAtTheRecordsSwitches)
{
    StringBank bank;
    // Set before prepare, so both amounts must start at 1 rather than fade up from 0.
    bank.target.freeze = true;
    bank.target.bypass = true;
    bank.prepare (44100.0);
    EXPECT_EQ (bank.freezeAmount(), 1.0f);
    EXPECT_EQ (bank.bypassAmount(), 1.0f);
    EXPECT_EQ (bank.voice (0).memoryLength(), 2956);
}

TEST (StringBankPrepare, LeavesTheNoiseSequenceRunning)
{
    StringBank bank;
    bank.prepare (48000.0);
    // The burst makes the noise generator run, so its state leaves the seed.
    bank.triggerBurst();
    for (int j = 0; j < 10; ++j)
        bank.processSample (0.0f, 0.0f);
    const auto state = bank.noiseState();
    // Without this the last comparison would prove nothing, as a generator put back to its seed
    // would look the same as one left alone.
    ASSERT_NE (state, PluckBurst::kSeed);
    bank.prepare (96000.0);
    EXPECT_EQ (bank.noiseState(), state);
    // The burst itself is silenced even though its noise sequence carries on.
    EXPECT_EQ (bank.burstLevel(), 0.0f);
}

} // namespace
} // namespace halvorin
