#pragma once

#include "engine/StringBankParams.h"

#include <cmath>
#include <cstddef>

namespace halvorin
{

// Closer than this, a smoothed control lands on its target so that settled values are exact.
inline constexpr float kSnapDistance = 0.00025f;

// The one-pole coefficient for a 25 ms time constant; also drives the delay-length glide.
inline float smoothingCoefficientFor (float sampleRate) { return 1.0f - std::exp (-1.0f / (0.025f * sampleRate)); }

// Lands on the target within the snap distance, or once a step is too small to move the value:
// above about 4 (decay in seconds, detune in cents) a step falls below half a unit in the last
// place while still outside the snap distance, and the value would rest short of its target
// for ever, so the bank would never count as settled.
inline float smoothTowards (float current, float target, float coeff)
{
    if (std::abs (target - current) < kSnapDistance)
        return target;
    const float next = (target - current) * coeff + current;
    return next == current ? target : next;
}

// One step of every smoothed control towards its target, each as smoothTowards takes it.
inline void smoothAllTowards (SmoothedControls& current, const SmoothedControls& target, float coeff)
{
#define HALVORIN_SMOOTH_CONTROL(name, start) current.name = smoothTowards (current.name, target.name, coeff);
#define HALVORIN_SMOOTH_STRING_CONTROL(name, start)                                                                    \
    for (std::size_t i = 0; i < current.name.size(); ++i)                                                              \
        current.name[i] = smoothTowards (current.name[i], target.name[i], coeff);
    HALVORIN_SMOOTHED_CONTROLS (HALVORIN_SMOOTH_CONTROL)
    HALVORIN_SMOOTHED_STRING_CONTROLS (HALVORIN_SMOOTH_STRING_CONTROL)
#undef HALVORIN_SMOOTH_CONTROL
#undef HALVORIN_SMOOTH_STRING_CONTROL
}

} // namespace halvorin
