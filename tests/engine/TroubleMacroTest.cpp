// What the Trouble macro adds to each control, and where it clamps.

#include "engine/dsp/TroubleMacro.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace halvorin
{
namespace
{

// One set of control values with the trouble amount, followed by the four values the macro must
// return for them.
struct TroubleCase
{
    const char* what;
    float coupling, instability, feedback, drive, trouble;
    float expectCoupling, expectInstability, expectFeedback, expectDrive;
};

TEST (TroubleMacro, AddsItsShareAndClampsAllButDrive)
{
    // Trouble adds 0.65 of itself to coupling, 0.8 to instability, 0.75 to feedback and 0.8 to
    // drive. At trouble 0.5, coupling 0.1 becomes 0.1 + 0.325 = 0.425. The first three are held to
    // 0..1 after the addition, so 0.5 + 0.65 ends at 1, while drive may go past 1.
    const std::array<TroubleCase, 5> cases { {
        { "no trouble", 0.18f, 0.08f, 0.12f, 0.12f, 0.0f, 0.18f, 0.08f, 0.12f, 0.12f },
        { "coupling 0.5 with full trouble clamps to 1", 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.8f, 0.75f, 0.8f },
        { "drive 1 with full trouble reaches 1.8", 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.65f, 0.8f, 0.75f, 1.8f },
        { "half trouble", 0.1f, 0.1f, 0.1f, 0.1f, 0.5f, 0.425f, 0.5f, 0.475f, 0.5f },
        { "out-of-range controls are contained", -0.5f, 1.5f, -0.2f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f },
    } };
    for (const auto& c : cases)
    {
        const auto e = applyTrouble (c.coupling, c.instability, c.feedback, c.drive, c.trouble);
        EXPECT_FLOAT_EQ (e.coupling, c.expectCoupling) << c.what;
        EXPECT_FLOAT_EQ (e.instability, c.expectInstability) << c.what;
        EXPECT_FLOAT_EQ (e.feedback, c.expectFeedback) << c.what;
        EXPECT_FLOAT_EQ (e.drive, c.expectDrive) << c.what;
    }
}

} // namespace
} // namespace halvorin
