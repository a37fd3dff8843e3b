// The vector bank string by string against StringBank: what the output alone would not show,
// each string's pitch, loop delay, oscillator phase and the activity the display reads, on every
// instruction set this machine runs.

#include "engine/reference/StringBank.h"
#include "engine/tuning/Tuning.h"
#include "engine/vector/VectorBank.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace halvorin
{
namespace
{

// One sound at one sample rate. Each case is played once through the scalar reference, then once
// through a new vector bank for every instruction set, and all of them are held to that one
// recording.
struct StateCase
{
    // Becomes the end of the test's name, so it must be unique in the suite and hold only
    // characters GoogleTest accepts there.
    const char* name;
    double rate;
    StringBankParams sound;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace;
// without it a failure would print the case as raw bytes.
void PrintTo (const StateCase& c, std::ostream* os) { *os << c.name; }

// No two strings share a note offset or a damping offset, so a value that ends up in the wrong
// string shows in the comparison.
StringBankParams wild()
{
    StringBankParams p;
    p.spread = 1.0f;
    p.detune = 75.0f;
    p.damping = 0.9f;
    p.material = 0.8f;
    p.instability = 1.0f;
    p.trouble = 1.0f;
    p.note = blockNotes (9.0f, 4.0f, { 0.0f, 0.5f, -1.0f, 12.0f, -12.0f, 0.25f, 3.0f, -7.0f });
    p.dampOffset = { -0.5f, 0.5f, 0.0f, 0.2f, -0.2f, 0.1f, 0.3f, -0.4f };
    return p;
}

class VectorBankState : public ::testing::TestWithParam<StateCase>
{
protected:
    // Zero lifts the override that the test's loop leaves on its last target; otherwise later
    // tests in this process would see only that one.
    void TearDown() override { hwy::SetSupportedTargetsForTest (0); }
};

TEST_P (VectorBankState, FollowsTheReferenceStringByString)
{
    const StateCase& c = GetParam();
    // Two seconds: at 48 kHz 96000 frames, the first 24000 noise and the rest silence, so the
    // strings' decay is compared too.
    const int frames = static_cast<int> (c.rate) * 2;

    StringBank reference;
    reference.target = c.sound;
    reference.prepare (c.rate);
    std::vector<float> left (static_cast<std::size_t> (frames)), right (left.size());
    std::vector<StereoFrame> expected (left.size());
    std::uint32_t noise = 7u;
    for (int j = 0; j < frames; ++j)
    {
        // Unsigned arithmetic wraps at 32 bits, and the fixed seed repeats the same input on every
        // run. The top 24 bits fit a float exactly and map to -0.25 up to, not including, 0.25:
        // the first step gives 1025555898, which becomes about -0.131.
        noise = noise * 1664525u + 1013904223u;
        left[static_cast<std::size_t> (j)] =
            j < frames / 4 ? (static_cast<float> (noise >> 8) / 16777216.0f - 0.5f) * 0.5f : 0.0f;
        right[static_cast<std::size_t> (j)] = -left[static_cast<std::size_t> (j)];
        expected[static_cast<std::size_t> (j)] =
            reference.processSample (left[static_cast<std::size_t> (j)], right[static_cast<std::size_t> (j)]);
    }

    // The list is built once, before the loop narrows the supported set, so the override inside
    // does not shorten it.
    for (const auto target : hwy::SupportedAndGeneratedTargets())
    {
        SCOPED_TRACE (hwy::TargetName (target));
        hwy::SetSupportedTargetsForTest (target);
        // Constructed after the override, so that no part of its setup can run under another
        // target.
        VectorBank bank;
        bank.target = c.sound;
        bank.prepare (c.rate);
        std::vector<float> outL (left.size()), outR (left.size());
        for (int start = 0; start < frames; start += 480)
        {
            BankBlock b;
            b.inL = left.data() + start;
            b.inR = right.data() + start;
            b.outL = outL.data() + start;
            b.outR = outR.data() + start;
            // The last block may be short: 88200 frames at 44.1 kHz make 183 full blocks and one
            // of 360.
            b.numFrames = std::min (480, frames - start);
            bank.process (b);
        }

        float worst = 0.0f;
        for (std::size_t j = 0; j < left.size(); ++j)
            worst = std::max ({ worst, std::abs (outL[j] - expected[j].left), std::abs (outR[j] - expected[j].right) });
        EXPECT_LE (worst, 2e-5f);

        // The indices and noise states must agree exactly. Everything from here on is read after
        // the last block, so it compares final states only.
        EXPECT_EQ (bank.writeIndex(), static_cast<int> (reference.voice (0).writeIndex()));
        EXPECT_EQ (bank.noiseState(), reference.noiseState());
        for (int i = 0; i < kNumStrings; ++i)
        {
            SCOPED_TRACE (i);
            const StringVoice& v = reference.voice (i);
            // Lengths in samples, to a thousandth of a cent of their period.
            EXPECT_NEAR (bank.delayLength (i), v.delayLength(), v.delayLength() * 6e-7);
            // An absolute tolerance in samples, where the delay length above is allowed an error
            // in proportion to its size.
            EXPECT_NEAR (bank.loopDelay (i), v.loopDelay(), 1e-4);
            EXPECT_EQ (bank.instabilityPhase (i), v.instabilityPhase());
            EXPECT_NEAR (bank.activity (i), v.activity(), 1e-5);
        }
    }
}

// Strings so short that they read what the same chunk of the bank wrote.
StringBankParams high()
{
    // Only the notes differ from the other sound; its detuning, damping offsets and the rest stay.
    StringBankParams p = wild();
    p.note = blockNotes (11.0f, 1.0f, { 0.0f, 0.0f, 0.0f, 0.0f, 24.0f, 36.0f, 36.0f, 36.0f });
    return p;
}

INSTANTIATE_TEST_SUITE_P (Sounds, VectorBankState,
                          ::testing::Values (StateCase { "Defaults48k", 48000.0, StringBankParams {} },
                                             StateCase { "Wild44k1", 44100.0, wild() },
                                             StateCase { "Wild192k", 192000.0, wild() },
                                             StateCase { "High48k", 48000.0, high() }),
                          [] (const ::testing::TestParamInfo<StateCase>& info)
                          { return std::string (info.param.name); });

TEST (VectorBankUnprepared, PassesTheInputThrough)
{
    VectorBank bank;
    std::vector<float> left { 0.5f, -0.25f, 0.125f }, right { 0.1f, 0.2f, 0.3f };
    // Filled with a value absent from the input, so a bank that wrote nothing would fail.
    std::vector<float> outL (3, 9.0f), outR (3, 9.0f);
    BankBlock b;
    b.inL = left.data();
    b.inR = right.data();
    b.outL = outL.data();
    b.outR = outR.data();
    b.numFrames = 3;
    bank.process (b);
    EXPECT_EQ (outL, left);
    EXPECT_EQ (outR, right);
}

// The dispatcher picks the best instruction set that was built and that this machine runs.
TEST (VectorBankTargets, TheBestOneThisMachineRunsIsChosen)
{
    // Highway lists the best target first, which makes the front the expected choice. The list
    // must not be empty before that is read.
    const auto targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE (targets.empty());
    EXPECT_STREQ (VectorBank::targetName(), hwy::TargetName (targets.front()));
}

} // namespace
} // namespace halvorin
