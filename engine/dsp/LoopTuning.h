#pragma once

namespace halvorin
{

// The filters a string's fundamental meets on each pass round its loop, besides the delay line.
struct LoopFilters
{
    float lowpassPole = 0.0f; // damping low-pass: y = (1 − a) x + a y[−1]
    float materialShare = 0.0f; // weight of the previous sample in the material blend
    float freezeAmount = 0.0f; // 0 to 1: freeze bypasses the low-pass and the blend
    float dcPole = 0.0f; // write-path DC blocker: g (1 − z⁻¹) / (1 − p z⁻¹)
    float dcGain = 1.0f;
    float loopGain = 1.0f; // gain per pass from decay, feedback and freeze
};

// The read distance, in samples, at which a loop with these filters rings at `frequency`.
//
// The loop rings where its whole phase lag is one turn. The filters and the linear
// interpolation lag (the DC blocker leads), so the delay line is shortened by their phase delay
// at the fundamental:
//
//     L = sr / f + (arg H_interp + arg H_filters + arg H_dc) / ω + d,   ω = 2π f / sr,
//
// where d is the fractional part of L (the interpolator's ideal delay, which the middle term
// takes back off). The phases are taken at the fundamental's pole, z = e^(σ + jω), not on the
// unit circle: a strongly damped string decays so fast that its ringing frequency moves away
// from the unit-circle phase condition by tens of cents. σ follows from the pole's magnitude
// condition, ln loopGain + ln |H_interp H_filters H_dc| = ⌊L⌋ σ; L and σ are solved together
// by a few steps of Newton's method from the phase condition alone.
//
// A pure function of its arguments, so that any implementation of the bank can share it: each
// string calls it once per control block (StringVoice::retune), never per sample. Not bounded
// here; the tuning bounds the length derived from it.
float compensatedDelayLength (float frequency, float sampleRate, const LoopFilters& filters);

} // namespace halvorin
