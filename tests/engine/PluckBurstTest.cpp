// The pluck burst: its noise sequence and its envelope.

#include "engine/dsp/PluckBurst.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace halvorin
{
namespace
{

TEST (PluckBurst, XorshiftSequenceFromTheSeed)
{
    PluckBurst burst;
    EXPECT_EQ (burst.nextRaw(), 0xC9549517u);
    EXPECT_EQ (burst.nextRaw(), 0x253D456Cu);
    EXPECT_EQ (burst.nextRaw(), 0x3F80F724u);
}

TEST (PluckBurst, NoiseIsBoundedAndTheEnvelopeFallsSixtyDecibelsInFortyOneMilliseconds)
{
    PluckBurst burst;
    burst.prepare (48000.0f);
    EXPECT_EQ (burst.next (1.0f), 0.0f); // silent until triggered
    burst.trigger();

    float peak = 0.0f;
    int samples = 0;
    while (burst.level() > 0.001f)
    {
        const float n = burst.next (1.0f);
        ASSERT_LE (std::abs (n), 0.35f);
        peak = std::max (peak, std::abs (n));
        ++samples;
    }
    EXPECT_GT (peak, 0.3f);
    EXPECT_NEAR (samples / 48.0, 41.4, 0.1); // milliseconds

    burst.trigger();
    EXPECT_EQ (burst.next (0.0f), 0.0f); // a finished fade lets no noise in
}

} // namespace
} // namespace halvorin
