#pragma once

#include <cmath>

namespace halvorin
{

inline constexpr float kTwoPi = 6.2831855f;
inline constexpr double kTwoPiDouble = 6.283185307179586;

// The pole of a one-pole filter with this cut-off, e^(−2π fc / sr): the loop low-pass and the
// DC blockers are all set this way, so they behave alike at every sample rate.
inline float onePolePole (float cutoffHz, float sampleRate) { return std::exp (-kTwoPi * cutoffHz / sampleRate); }

} // namespace halvorin
