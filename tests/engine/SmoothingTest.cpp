// The one-pole smoothing every control goes through, and its snap onto the target.

#include "engine/dsp/Smoothing.h"
#include "engine/reference/StringBank.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace halvorin
{
namespace
{

TEST (Smoothing, FollowsATwentyFiveMillisecondTimeConstantAndSnaps)
{
    StringBank bank;
    bank.prepare (48000.0);
    bank.target.damping = 0.92f;
    bank.target.mix = 0.0f;
    for (int j = 0; j < 1200; ++j) // 25 ms
        bank.processSample (0.0f, 0.0f);
    const double oneTimeConstant = 1.0 - std::exp (-1.0);
    EXPECT_NEAR (bank.smoothed().damping, 0.42 + 0.5 * oneTimeConstant, 1e-3);
    EXPECT_NEAR (bank.smoothed().mix, 0.35 * (1.0 - oneTimeConstant), 1e-3);

    // Far from the target the step never lands on it; once within 0.00025 it lands exactly.
    int samples = 1200;
    while (bank.smoothed().damping != 0.92f && samples < 48000)
    {
        const float before = bank.smoothed().damping;
        bank.processSample (0.0f, 0.0f);
        ++samples;
        if (bank.smoothed().damping == 0.92f)
        {
            EXPECT_LT (0.92f - before, kSnapDistance);
        }
    }
    EXPECT_EQ (bank.smoothed().damping, 0.92f);
    EXPECT_NEAR (samples, 1200.0 * std::log (0.5 / 0.00025), 50.0);
}

TEST (Smoothing, LargeValuedControlsLandOnTheirTarget)
{
    // Above about 4 a single-precision step becomes smaller than half a unit in the last place
    // before the value is within the snap distance; the value must land all the same, or the
    // bank never settles and works out every control for every frame.
    struct Case
    {
        const char* what;
        float from, to;
    };
    const std::array<Case, 5> cases { {
        { "decay up to 30 s", 4.8f, 30.0f },
        { "decay up to 10 s", 4.8f, 10.0f },
        { "detune 75 cents", 7.5f, 75.0f },
        { "output down to -30 dB", 0.0f, -30.0f },
        { "decay down to 0.1 s", 40.0f, 0.1f },
    } };
    const float coeff = smoothingCoefficientFor (48000.0f);
    for (const auto& c : cases)
    {
        float x = c.from;
        int samples = 0;
        for (; x != c.to && samples < 48000; ++samples)
            x = smoothTowards (x, c.to, coeff);
        EXPECT_EQ (x, c.to) << c.what;
        EXPECT_LT (samples, 24000) << c.what; // within half a second
    }

    StringBank bank;
    bank.prepare (48000.0);
    bank.target.decay = 10.0f;
    bank.target.output = -30.0f;
    for (int j = 0; j < 48000; ++j)
        bank.processSample (0.0f, 0.0f);
    EXPECT_EQ (bank.smoothed().decay, 10.0f);
    EXPECT_EQ (bank.smoothed().output, -30.0f);
}

TEST (Smoothing, StepRule)
{
    EXPECT_EQ (smoothTowards (0.5f, 0.50024f, 0.001f), 0.50024f);
    EXPECT_FLOAT_EQ (smoothTowards (0.5f, 0.5003f, 0.5f), 0.50015f);
    EXPECT_FLOAT_EQ (smoothTowards (1.0f, 0.0f, 0.25f), 0.75f);
    // A step too small to move the value lands on the target.
    EXPECT_EQ (smoothTowards (30.0f, 30.001f, 0.0008f), 30.001f);
}

} // namespace
} // namespace halvorin
