#pragma once

#include "engine/dsp/OnePole.h"

namespace halvorin
{

// A one-pole DC blocker, y = gain × (x − x[−1]) + pole × y[−1], set by its cut-off frequency
// rather than by its pole, so that it takes the same low end off at every sample rate: the pole
// moves with the rate on purpose.
struct DcBlocker
{
    float pole = 0.0f;
    float gain = 1.0f;
    float lastIn = 0.0f;
    float lastOut = 0.0f;

    // Unit gain at the Nyquist frequency, (1 + pole) / 2: the strings' blockers, inside the loop,
    // where any gain above one would add up pass after pass.
    static DcBlocker forCutoff (float cutoffHz, float sampleRate)
    {
        DcBlocker b;
        b.pole = onePolePole (cutoffHz, sampleRate);
        b.gain = (1.0f + b.pole) * 0.5f;
        return b;
    }

    // Gain 1 on the difference: the output stage's blockers, outside the loop, which let the top
    // end through 2 / (1 + pole) louder (0.002 dB at 48 kHz) and always have.
    static DcBlocker unscaledForCutoff (float cutoffHz, float sampleRate)
    {
        DcBlocker b;
        b.pole = onePolePole (cutoffHz, sampleRate);
        return b;
    }

    float process (float x)
    {
        const float y = (x - lastIn) * gain + pole * lastOut;
        lastIn = x;
        lastOut = y;
        return y;
    }

    void reset()
    {
        lastIn = 0.0f;
        lastOut = 0.0f;
    }
};

// 3.8207 Hz is the cut-off the blockers always had at 48 kHz, where the pole is exactly 0.9995:
// the sound at 48 kHz stays as it was, and the other rates now match it.
inline constexpr float kDcBlockerCutoffHz = 3.8207f;

} // namespace halvorin
