/*
 * Exercises one string voice, a delay line whose output is read, filtered, scaled by a loop gain
 * and written back. Some tests call static functions and compare them with figures worked out by
 * hand; others run the voice sample by sample. In those a read comes first, and its gain and loop
 * signal are handed to the write that completes the sample. Reading alone already changes the
 * voice, since it moves the delay length towards its target, so tests that need several readings
 * of one moment work on copies.
 */
#include "engine/reference/StringVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace halvorin
{
namespace
{

constexpr double kTwoPi = 6.283185307179586;

// The length is one period of 15 Hz plus 16 samples: 48000 / 15 + 16 = 3216. The static function
// and a prepared voice must agree, because callers size their limits from the former.
TEST (StringVoiceMemory, LengthCoversFifteenHertzPlusMargin)
{
    const std::array<std::pair<float, int>, 3> cases { { { 44100.0f, 2956 }, { 48000.0f, 3216 }, { 96000.0f, 6416 } } };
    for (const auto& [rate, length] : cases)
    {
        EXPECT_EQ (StringVoice::memoryLengthFor (rate), length);
        StringVoice v;
        v.prepare (0, 60.0f, rate);
        EXPECT_EQ (v.memoryLength(), length);
    }
}

TEST (StringVoiceMemory, ConstructedVoiceIsEmptyAndPreparedVoiceIsZeroed)
{
    StringVoice v;
    EXPECT_EQ (v.memoryLength(), 0);
    EXPECT_EQ (v.delayLength(), 200.0f);

    v.prepare (5, 60.0f, 48000.0f);
    EXPECT_TRUE (std::all_of (v.memory().begin(), v.memory().end(), [] (float x) { return x == 0.0f; }));
    EXPECT_EQ (v.writeIndex(), 0u);
    // The starting phase is 0.73 rad times the voice index, so voice 5 starts at 3.65 and
    // neighbouring voices do not drift in step.
    EXPECT_FLOAT_EQ (v.instabilityPhase(), 0.73f * 5.0f);
}

TEST (StringVoiceMemory, PreparingAtALowerRateReusesTheMemory)
{
    StringVoice v;
    v.prepare (0, 60.0f, 96000.0f);
    // The pointer is kept to show that going from 6416 samples to 3216 does not reallocate. It
    // would dangle if the second prepare replaced the storage, so it is only compared, not read
    // through.
    const float* before = v.memory().data();
    v.prepare (0, 60.0f, 48000.0f);
    EXPECT_EQ (v.memoryLength(), 3216);
    EXPECT_EQ (v.memory().data(), before);
}

struct LoopGainCase
{
    const char* what;
    float delayLength;
    float decay;
    float feedback;
    float freeze;
    double expected;
};

// Without feedback or freeze the gain is 0.001^(length / (decay * rate)), a fall of 60 dB over the
// decay time. For 217.68 samples and 4.8 s that is 0.001^(217.68 / 230400) = 0.99349. Feedback
// raises it, but no further than the gain a 40 s decay would give, which keeps the loop below 1.
TEST (StringVoiceLoopGain, FollowsDecayFeedbackAndTheFortySecondBound)
{
    const float sr = 48000.0f;
    const double cap40At220 = std::pow (0.001, 217.68 / (40.0 * 48000.0));
    // At 92.5 Hz the plain decay gain is about 0.98458 and feedback 0.12 adds 0.0096, giving
    // 0.99418, still under that length's bound of about 0.99814. At 220 Hz the same addition would
    // pass 1, so the bound of 0.99922 decides. Freeze then blends towards 0.99998, which lies
    // above the bound.
    const std::array<LoopGainCase, 8> cases { {
        { "220 Hz, no feedback", 217.68f, 4.8f, 0.0f, 0.0f, 0.99349 },
        { "220 Hz, feedback over the cap", 217.68f, 4.8f, 0.12f, 0.0f, 0.99922 },
        { "92.5 Hz, feedback under the cap", 518.43f, 4.8f, 0.12f, 0.0f, 0.99418 },
        { "decay below 0.1 s acts as 0.1 s", 217.68f, 0.02f, 0.0f, 0.0f, std::pow (0.001, 217.68 / (0.1 * 48000.0)) },
        { "decay 40 s with any feedback sits on the bound", 217.68f, 40.0f, 0.3f, 0.0f, cap40At220 },
        { "full feedback at 40 s", 217.68f, 40.0f, 1.0f, 0.0f, cap40At220 },
        { "full freeze", 217.68f, 0.5f, 0.0f, 1.0f, 0.99998 },
        { "half freeze blends", 217.68f, 4.8f, 0.0f, 0.5f, 0.5 * 0.99349 + 0.5 * 0.99998 },
    } };
    for (const auto& c : cases)
        EXPECT_NEAR (StringVoice::loopGain (c.delayLength, sr, c.decay, c.feedback, c.freeze), c.expected, 2e-5)
            << c.what;
}

TEST (StringVoiceLowpass, DampingPlusOffsetIsClampedAndSetsTheCutoff)
{
    // Pole of a one-pole lowpass for a given cut-off. Comparing poles rather than frequencies lets
    // the table state its cut-offs in Hz.
    auto poleFor = [] (double cutoff, double sr) { return std::exp (-kTwoPi * cutoff / sr); };
    struct Case
    {
        const char* what;
        float damping, offset, sr;
        double cutoff;
    };
    // With d as damping plus offset held to 0..1, the cut-off is 900 + 18000 * (1 - d)^2, so d =
    // 0.5 gives 5400 Hz. The limit of 0.4 of the rate matters at 44.1 kHz, where 17640 is below
    // 18900, but not at 48 kHz, where it is 19200.
    const std::array<Case, 6> cases { {
        { "no damping", 0.0f, 0.0f, 48000.0f, 18900.0 },
        { "full damping", 1.0f, 0.0f, 48000.0f, 900.0 },
        { "damping plus offset above 1", 0.9f, 0.5f, 48000.0f, 900.0 },
        { "damping plus offset below 0", 0.2f, -0.5f, 48000.0f, 18900.0 },
        { "half damping", 0.3f, 0.2f, 48000.0f, 900.0 + 18000.0 * 0.25 },
        { "cut-off held to 0.4 of the rate", 0.0f, 0.0f, 44100.0f, 0.4 * 44100.0 },
    } };
    for (const auto& c : cases)
        EXPECT_NEAR (StringVoice::lowpassCoefficient (c.damping, c.offset, c.sr), poleFor (c.cutoff, c.sr), 1e-6)
            << c.what;
}

// Drives one voice directly, as the bank would, with a settled length (no glide) and the tap
// sent fully left so that the left output equals the raw read.
class VoiceHarness : public ::testing::Test
{
protected:
    // Prepares voice 0 and sets the rate, a 25 ms glide and a 4.8 s decay. The other controls are
    // left as they are, so a test that changes one and calls this again keeps its change.
    void prepare (float note, float sr = 48000.0f)
    {
        voice.prepare (0, note, sr);
        controls.sampleRate = sr;
        controls.smoothingCoeff = 1.0f - std::exp (-1.0f / (0.025f * sr));
        controls.decay = 4.8f;
    }

    // Runs one sample: read, then write back what was read plus the given input. Passing the
    // voice's own delay length as the target leaves nothing to glide to. The result is the read
    // from before this write, so an input shows up in the output only after a full trip round the
    // loop.
    StringVoice::ReadResult step (float excitation = 0.0f, float noise = 0.0f, float driveWidth = 0.35f)
    {
        const auto r = voice.readAndFilter (voice.delayLength(), controls, 0.0f, 1.0f, -1.0f);
        voice.writeBack (r.loopGain, r.loopSignal, excitation, noise, driveWidth);
        return r;
    }

    StringVoice voice;
    StringVoice::LoopControls controls;
};

TEST_F (VoiceHarness, FreshVoiceReadsOnlyZeros)
{
    prepare (57.0f);
    // 10000 samples pass the 3216-sample memory three times over, so a stale value anywhere in it
    // would be met.
    for (int j = 0; j < 10000; ++j)
    {
        const auto r = step();
        ASSERT_EQ (r.left, 0.0f) << "sample " << j;
        ASSERT_EQ (r.right, 0.0f);
        ASSERT_EQ (r.loopSignal, 0.0f);
    }
    EXPECT_EQ (voice.activity(), 0.0f);
}

TEST_F (VoiceHarness, AWrittenValueReturnsDelayLengthSamplesLaterInterpolated)
{
    prepare (68.5f); // a fractional length
    controls.freezeAmount = 1.0f; // loop signal is the raw read
    const float length = voice.delayLength();
    const int whole = static_cast<int> (std::floor (length));
    const double fraction = length - whole;

    std::vector<float> read;
    for (int j = 0; j < whole + 3; ++j)
        read.push_back (step (j == 0 ? 1.0f : 0.0f).left);

    for (int j = 0; j < whole; ++j)
        ASSERT_EQ (read[static_cast<std::size_t> (j)], 0.0f) << "echo too early at " << j;
    const double a = read[static_cast<std::size_t> (whole)];
    // An impulse written at step 0 is read at step whole with weight 1 - fraction, and at step
    // whole + 1 with weight fraction. Dividing by the sum removes whatever scaling the write
    // applied. The tolerances leave room for the DC blocker, which follows an impulse with a small
    // tail.
    const double b = read[static_cast<std::size_t> (whole + 1)];
    ASSERT_GT (a + b, 0.05);
    // The impulse is shared between its two neighbours by the fractional part of the length.
    EXPECT_NEAR (a / (a + b), 1.0 - fraction, 2e-3);
    EXPECT_NEAR (std::abs (read[static_cast<std::size_t> (whole + 2)]), 0.0, 1e-3);
}

TEST_F (VoiceHarness, ReadWrapsAroundTheMemory)
{
    prepare (20.0f); // long string
    controls.freezeAmount = 1.0f;
    // Note 20 is about 26 Hz, a period near 1849 samples, so the burst returns about every 1849
    // steps. In the last third of the run, steps 6432 to 9647, it comes round at least once, long
    // after the write index has started again from 0.
    const int n = voice.memoryLength();
    // Run past several wraps of the write position; the echo of each burst must keep returning.
    double peakLate = 0.0;
    for (int j = 0; j < 3 * n; ++j)
    {
        const auto r = step (0.0f, j < 32 ? 0.2f : 0.0f);
        if (j > 2 * n)
            peakLate = std::max (peakLate, static_cast<double> (std::abs (r.left)));
    }
    EXPECT_GT (peakLate, 0.05);
    EXPECT_LT (voice.writeIndex(), static_cast<std::uint64_t> (n));
}

TEST_F (VoiceHarness, FullFreezeBypassesDampingAndMaterial)
{
    prepare (57.0f);
    controls.damping = 1.0f;
    controls.material = 1.0f;
    // Fills the loop with a filtered burst first; on a silent loop the equality below would hold
    // whether or not the filters were bypassed.
    for (int j = 0; j < 400; ++j)
        step (0.0f, j < 64 ? 0.3f : 0.0f);

    controls.freezeAmount = 1.0f;
    for (int j = 0; j < 400; ++j)
    {
        const auto r = step();
        ASSERT_EQ (r.loopSignal, r.left) << "sample " << j;
        ASSERT_FLOAT_EQ (r.loopGain, 0.99998f);
    }

    controls.freezeAmount = 0.0f;
    // Counted instead of asserted per sample, because a filtered value may now and then equal the
    // raw one.
    int differing = 0;
    for (int j = 0; j < 400; ++j)
    {
        const auto r = step();
        differing += r.loopSignal != r.left;
    }
    EXPECT_GT (differing, 300) << "unfrozen, the filters must change the loop signal";
}

TEST_F (VoiceHarness, ClearSilencesButKeepsPitchPositionAndPhase)
{
    prepare (57.0f);
    // Voice 0 starts at phase 0, so it is moved on to make a phase that clear reset differ from
    // one it kept.
    voice.advanceInstability (0.5f);
    for (int j = 0; j < 1000; ++j)
        step (j < 100 ? 0.5f : 0.0f);
    ASSERT_GT (voice.activity(), 0.0f);

    const auto length = voice.delayLength();
    const auto index = voice.writeIndex();
    const auto phase = voice.instabilityPhase();
    voice.clear();

    EXPECT_EQ (voice.delayLength(), length);
    EXPECT_EQ (voice.writeIndex(), index);
    EXPECT_EQ (voice.instabilityPhase(), phase);
    EXPECT_EQ (voice.activity(), 0.0f);
    EXPECT_TRUE (std::all_of (voice.memory().begin(), voice.memory().end(), [] (float x) { return x == 0.0f; }));
    // Memory alone being zero is not enough: a leftover filter or DC-blocker state would be
    // written into the loop and heard about one period later.
    for (int j = 0; j < 2000; ++j)
        ASSERT_EQ (step().left, 0.0f) << "sample " << j;
}

TEST_F (VoiceHarness, NonFiniteWriteStoresZero)
{
    prepare (57.0f);
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        // Taken before the write, which moves the index on, so that the slot just written can be
        // examined.
        const auto index = static_cast<std::size_t> (voice.writeIndex());
        const auto r = voice.readAndFilter (voice.delayLength(), controls, 0.0f, 1.0f, 0.0f);
        voice.writeBack (r.loopGain, 0.0f, 0.0f, bad, 0.35f);
        EXPECT_EQ (voice.memory()[index], 0.0f);
    }
    EXPECT_TRUE (
        std::all_of (voice.memory().begin(), voice.memory().end(), [] (float x) { return std::isfinite (x); }));
}

// Large inputs saturate at 1 / width: 2.857, 0.187 and 0.107 for the three widths. Small ones pass
// almost unchanged, since 0.001 * 9.35 is far inside the linear part of the curve. Dividing by
// 0.99975 undoes the DC blocker's gain at 48 kHz, so even the saturated value must have gone
// through the blocker after the drive.
TEST_F (VoiceHarness, DriveBoundsLargeValuesAndPassesSmallOnes)
{
    // Drive widths at drive 0, drive 1 and the largest effective drive (1.8).
    for (float width : { 0.35f, 5.35f, 9.35f })
    {
        for (float input : { 0.001f, 50.0f })
        {
            prepare (57.0f);
            step (0.0f, input, width); // the first write sees empty DC-blocker state
            const double written = voice.memory()[0];
            const double expected = input < 1.0f ? 0.001 : 1.0 / width;
            EXPECT_NEAR (written / 0.99975, expected, expected * 1e-4) << "width " << width << " input " << input;
        }
    }
}

TEST_F (VoiceHarness, OutputTapIsConstantPowerPannedAndLevelled)
{
    struct Case
    {
        float pan, level;
        double left, right; // gains applied to the raw read
    };
    // Left is level * sqrt((1 - pan) / 2) and right is level * sqrt((1 + pan) / 2), so the squares
    // add up to the level squared. Pan -0.8 at level 0.5 gives 0.5 * sqrt(0.9) and 0.5 *
    // sqrt(0.1).
    const std::array<Case, 6> cases { {
        { -1.0f, 1.0f, 1.0, 0.0 },
        { 1.0f, 1.0f, 0.0, 1.0 },
        { 0.0f, 1.0f, std::sqrt (0.5), std::sqrt (0.5) },
        { -0.8f, 0.5f, 0.5 * std::sqrt (0.9), 0.5 * std::sqrt (0.1) },
        { 3.0f, 1.0f, 0.0, 1.0 }, // pan is held to [-1, 1]
        { 0.3f, 0.0f, 0.0, 0.0 },
    } };
    prepare (57.0f);
    controls.freezeAmount = 1.0f;
    for (int j = 0; j < 240; ++j) // the burst has come round once
        step (0.0f, j < 64 ? 0.3f : 0.0f);
    for (const auto& c : cases)
    {
        // Two copies start from the same state, so both reads see the same raw sample, and the
        // fixture's voice stays put for the next case.
        StringVoice raw = voice;
        StringVoice panned = voice;
        const float x = raw.readAndFilter (raw.delayLength(), controls, 0.0f, 1.0f, -1.0f).left;
        const auto r = panned.readAndFilter (panned.delayLength(), controls, 0.0f, c.level, c.pan);
        // A zero read would satisfy any gain.
        ASSERT_NE (x, 0.0f);
        EXPECT_NEAR (r.left, c.left * x, 1e-6) << "pan " << c.pan << " level " << c.level;
        EXPECT_NEAR (r.right, c.right * x, 1e-6) << "pan " << c.pan << " level " << c.level;
    }
}

TEST_F (VoiceHarness, MaterialBlendsTheCurrentAndPreviousFilteredSample)
{
    prepare (57.0f);
    for (int j = 0; j < 240; ++j) // reading inside the returning burst: neighbours differ
        step (0.0f, j < 64 ? 0.3f : 0.0f);

    // With material 0 the loop signal is the filtered sample itself.
    const float previous = step().loopSignal;
    for (float m : { 0.0f, 0.5f, 1.0f })
    {
        // The voice is put back after the material 0 read. Otherwise that read would replace the
        // stored previous sample, and the next case would be compared with the wrong one. At
        // material 1 the blend is 0.48 previous and 0.52 current.
        StringVoice copy = voice;
        controls.material = 0.0f;
        const float current = voice.readAndFilter (voice.delayLength(), controls, 0.0f, 1.0f, 0.0f).loopSignal;
        voice = copy;
        controls.material = m;
        const float blended = copy.readAndFilter (copy.delayLength(), controls, 0.0f, 1.0f, 0.0f).loopSignal;
        const double share = 0.48 * m;
        EXPECT_NEAR (blended, share * previous + (1.0 - share) * current, 1e-6) << "material " << m;
        ASSERT_GT (std::abs (previous - current), 1e-4) << "the check needs two different samples";
    }
}

TEST (StringVoiceDcBlocker, KeepsItsCutoffAtEveryRate)
{
    // The pole it always had at 48 kHz, to the bit, so that the sound there is unchanged.
    const auto at48k = DcBlocker::forCutoff (kDcBlockerCutoffHz, 48000.0f);
    EXPECT_EQ (at48k.pole, 0.9995f);
    EXPECT_EQ (at48k.gain, 0.99975f);
    for (float rate : { 44100.0f, 48000.0f, 96000.0f, 192000.0f })
    {
        const auto b = DcBlocker::forCutoff (kDcBlockerCutoffHz, rate);
        // Inverts pole = exp(-2 pi * cutoff / rate): -ln(0.9995) * 48000 / 6.2832 = 3.8207 Hz. The
        // margin of 0.2 % covers rounding of a pole very close to 1. The gain (1 + pole) / 2
        // brings the blocker to unity at half the sample rate.
        const double cutoff = -std::log (static_cast<double> (b.pole)) * rate / kTwoPi;
        EXPECT_NEAR (cutoff, 3.8207, 3.8207 * 2e-3) << rate;
        EXPECT_FLOAT_EQ (b.gain, (1.0f + b.pole) * 0.5f) << rate;
    }
}

TEST (StringVoiceGlide, FollowsTheTimeConstantThenLandsOnTheTarget)
{
    // A long string at a high rate is where single precision stalls the glide short of its
    // target: each step, a 1/(0.025 sr) share of the distance, falls below half a unit in the
    // last place while a tenth of a sample is still left.
    struct Case
    {
        float sampleRate;
        float note;
        float distance; // samples from the start length to the target
    };
    const std::array<Case, 4> cases { { { 48000.0f, 28.0f, -7.3f },
                                        { 192000.0f, 28.0f, 21.6f },
                                        { 192000.0f, 90.0f, -3.2f },
                                        { 44100.0f, 60.0f, 0.4f } } };
    for (const auto& c : cases)
    {
        // Only reads are needed here, as they are what moves the length.
        StringVoice v;
        v.prepare (0, c.note, c.sampleRate);
        StringVoice::LoopControls controls;
        controls.sampleRate = c.sampleRate;
        controls.smoothingCoeff = 1.0f - std::exp (-1.0f / (0.025f * c.sampleRate));
        const float start = v.delayLength();
        const float target = start + c.distance;

        // After one time constant 1/e of the distance is left. At 44.1 kHz the count is cut from
        // 1102.5 to 1102 steps, an error well inside the tolerance.
        const auto timeConstant = static_cast<int> (0.025f * c.sampleRate);
        for (int j = 0; j < timeConstant; ++j)
            v.readAndFilter (target, controls, 0.0f, 1.0f, 0.0f);
        EXPECT_NEAR ((target - v.delayLength()) / c.distance, std::exp (-1.0), 2e-3)
            << c.sampleRate << " note " << c.note;

        // Forty more time constants would leave a negligible distance in exact arithmetic, so the
        // exact comparison tests the final landing on the target and not just a close approach.
        for (int j = 0; j < 40 * timeConstant; ++j)
            v.readAndFilter (target, controls, 0.0f, 1.0f, 0.0f);
        EXPECT_EQ (v.delayLength(), target) << c.sampleRate << " note " << c.note;
    }
}

TEST (StringVoiceInstability, PhaseWrapsOnceItExceedsTwoPi)
{
    StringVoice v;
    v.prepare (7, 60.0f, 48000.0f); // starts at 5.11 rad
    // 6.11 is still below 2 pi and stays; the next step reaches 7.11 and drops to about 0.827,
    // keeping the excess instead of restarting at 0.
    v.advanceInstability (1.0f);
    EXPECT_NEAR (v.instabilityPhase(), 6.11, 1e-5);
    v.advanceInstability (1.0f);
    EXPECT_NEAR (v.instabilityPhase(), 7.11 - kTwoPi, 1e-5);
    v.advanceInstability (1.0f);
    EXPECT_NEAR (v.instabilityPhase(), 8.11 - kTwoPi, 1e-5);
}

} // namespace
} // namespace halvorin
