// The DC blocker the strings and the output stage share: set by its cut-off, so that it takes
// the same low end off at every rate, with unit gain at Nyquist inside the loop and unit gain on
// the difference at the output.

#include "engine/dsp/DcBlocker.h"

#include <gtest/gtest.h>

#include <cmath>

namespace halvorin
{
namespace
{

struct BlockerCase
{
    const char* name;
    bool scaled; // forCutoff, or unscaledForCutoff
    float rate;
};

void PrintTo (const BlockerCase& c, std::ostream* os) { *os << c.name; }

// Peak output of the last second of a steady sine at `hz`, relative to its input amplitude.
double gainAt (DcBlocker b, double hz, double rate)
{
    const int settle = static_cast<int> (rate * 4.0);
    const int measure = static_cast<int> (rate);
    double peak = 0.0;
    for (int j = 0; j < settle + measure; ++j)
    {
        const float y = b.process (static_cast<float> (std::sin (kTwoPiDouble * hz * j / rate)));
        if (j >= settle)
            peak = std::max (peak, static_cast<double> (std::abs (y)));
    }
    return peak;
}

class DcBlockerAtRate : public ::testing::TestWithParam<BlockerCase>
{
protected:
    DcBlocker make() const
    {
        const auto& c = GetParam();
        return c.scaled ? DcBlocker::forCutoff (kDcBlockerCutoffHz, c.rate)
                        : DcBlocker::unscaledForCutoff (kDcBlockerCutoffHz, c.rate);
    }
};

TEST_P (DcBlockerAtRate, TakesTheSameLowEndOffAtEveryRate)
{
    const double rate = GetParam().rate;
    DcBlocker b = make();

    // A constant settles to nothing.
    float y = 0.0f;
    for (int j = 0; j < static_cast<int> (rate * 3.0); ++j)
        y = b.process (1.0f);
    EXPECT_LT (std::abs (y), 1e-6f);

    // The cut-off is where the gain has fallen to 1/√2 of the passband's, whatever the rate.
    const double pass = gainAt (make(), 1000.0, rate);
    EXPECT_NEAR (gainAt (make(), kDcBlockerCutoffHz, rate) / pass, std::sqrt (0.5), 0.01);
}

// |H(−1)| = 2 gain / (1 + pole). Worked out from the coefficients: a float simulation of the
// slow pole gathers more rounding than the 0.03% that tells the two kinds apart.
TEST_P (DcBlockerAtRate, NyquistGainIsOneInsideTheLoopAndAHairMoreAtTheOutput)
{
    const DcBlocker b = make();
    const double nyquistGain = 2.0 * b.gain / (1.0 + b.pole);
    if (GetParam().scaled)
        EXPECT_NEAR (nyquistGain, 1.0, 1e-7);
    else
        EXPECT_GT (nyquistGain, 1.0001);
    EXPECT_LT (nyquistGain, 1.001);
}

TEST_P (DcBlockerAtRate, ResetForgetsThePast)
{
    DcBlocker b = make();
    for (int j = 0; j < 100; ++j)
        b.process (0.7f);
    b.reset();
    DcBlocker fresh = make();
    EXPECT_EQ (b.process (0.25f), fresh.process (0.25f));
}

INSTANTIATE_TEST_SUITE_P (
    Rates, DcBlockerAtRate,
    ::testing::Values (BlockerCase { "Loop44k1", true, 44100.0f }, BlockerCase { "Loop48k", true, 48000.0f },
                       BlockerCase { "Loop192k", true, 192000.0f }, BlockerCase { "Output48k", false, 48000.0f },
                       BlockerCase { "Output44k1", false, 44100.0f }),
    [] (const ::testing::TestParamInfo<BlockerCase>& info) { return std::string (info.param.name); });

// 3.8207 Hz is the cut-off where the pole is exactly the old 0.9995 at 48 kHz.
TEST (DcBlockerCutoff, GivesTheOldPoleAtFortyEightKilohertz)
{
    EXPECT_NEAR (DcBlocker::forCutoff (kDcBlockerCutoffHz, 48000.0f).pole, 0.9995f, 2e-7f);
}

} // namespace
} // namespace halvorin
