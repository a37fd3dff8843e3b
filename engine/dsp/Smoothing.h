#pragma once

#include <cmath>

namespace halvorin
{

// Closer than this, a smoothed control lands on its target so that settled values are exact.
inline constexpr float kSnapDistance = 0.00025f;

// The one-pole coefficient for a 25 ms time constant; also drives the delay-length glide.
inline float smoothingCoefficientFor (float sampleRate) { return 1.0f - std::exp (-1.0f / (0.025f * sampleRate)); }

inline float smoothTowards (float current, float target, float coeff)
{
    if (std::abs (target - current) < kSnapDistance)
        return target;
    return (target - current) * coeff + current;
}

} // namespace halvorin
