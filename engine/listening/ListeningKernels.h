#pragma once

// The listener's inner loops, compiled once per instruction set (as the string bank is) and run
// through the best one the machine has. They are plain loops the compiler vectorises, or
// Highway's operations where it would not, with every sum in a fixed order and no fused
// multiply-adds, so each instruction set gives the same bits: decisions are the same on every
// machine.
namespace halvorin::listening
{
// out[m] = the decimating filter's output over x[m * step, m * step + numTaps), for m < count:
// eight running sums over the taps in rows of eight, added pairwise at the end. numTaps is a
// multiple of eight.
void lowPassRun (const float* taps, int numTaps, const float* x, int step, int count, float* out) noexcept;

// The half-size complex transform of a real FFT of 2 * half points: the even samples of `input`
// as real parts and the odd ones as imaginary parts, each multiplied by window[i] unless window
// is null, in bit-reversed order, then radix-2 passes whose span-s twiddles are
// stageCos/stageSin[s, 2s). Into zr and zi, half values each.
void complexTransform (const float* input, const float* window, int half, const int* bitReversed, const float* stageCos,
                       const float* stageSin, float* zr, float* zi) noexcept;

// The real spectrum's powers for bins first to last (1 <= first, last < half), split out of that
// transform with the twiddles splitCos/splitSin[k] = e^{-2 pi i k / (2 half)}.
void splitPowers (const float* zr, const float* zi, const float* splitCos, const float* splitSin, int half, int first,
                  int last, float* power) noexcept;

// Chord templates' scores: out[q * 12 + root] = the sum over pitch classes pc, in order, of
// x[pc] * shapes[q * 24 + from + root] + bass[pc] * bassShapes[q * 24 + from + root], where
// from = (12 - pc) % 12; `qualities` rows of 24 weights each (two rounds of the intervals).
void templateScores (const float* shapes, const float* bassShapes, int qualities, const float* x, const float* bass,
                     float* out) noexcept;

// The index of the first of v[0, n) that is the largest, as std::max_element finds it (n >= 1,
// no NaN), without its chain of a load on each comparison.
int firstLargest (const float* v, int n) noexcept;
} // namespace halvorin::listening
