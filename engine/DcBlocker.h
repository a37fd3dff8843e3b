#pragma once

#include "engine/OnePole.h"

namespace halvorin
{

// A one-pole DC blocker, y = gain × (x − x[−1]) + pole × y[−1], set by its cut-off frequency
// rather than by its pole, so that it takes the same low end off at every sample rate.
struct DcBlocker
{
    float pole = 0.0f;
    float gain = 1.0f; // (1 + pole) / 2 gives unit gain at the Nyquist frequency

    static DcBlocker forCutoff(float cutoffHz, float sampleRate)
    {
        DcBlocker b;
        b.pole = onePolePole(cutoffHz, sampleRate);
        b.gain = (1.0f + b.pole) * 0.5f;
        return b;
    }
};

// 3.8207 Hz is the cut-off the blockers always had at 48 kHz, where the pole is exactly 0.9995:
// the sound at 48 kHz stays as it was, and the other rates now match it.
inline constexpr float kDcBlockerCutoffHz = 3.8207f;

} // namespace halvorin
