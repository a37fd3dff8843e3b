#pragma once

// The numbers the strings are made of, in one place for the reference engine (StringVoice,
// StringBank, Tuning) and the vector bank alike. Each says what it sets and why.

namespace halvorin
{

// --- Memory and tuning -------------------------------------------------------------------
inline constexpr float kLowestMemoryHz = 15.0f; // a string's memory holds one period of 15 Hz...
inline constexpr int kMemoryMargin = 16; // ...plus room for the interpolation and the glide
inline constexpr float kMinFrequency = 20.0f; // below this a string is more rumble than note
inline constexpr float kMaxFrequencyRatio = 0.22f; // of the rate: the loop filters still leave a pitch
inline constexpr float kMinLength = 2.0f; // the interpolated read needs two samples behind the write
inline constexpr float kSpreadPivotNote = 54.0f; // F#3: spread scales each string's distance from it
inline constexpr float kDetuneDivisor =
    350.0f; // (i - 3.5) × cents / 350 semitones: outer strings move by the full detune
inline constexpr float kInstabilityDepth = 2.5f; // semitones at full effective instability
// Samples per control block: how often each string's loop delay is recomputed. It moves only as
// fast as the smoothed controls and the instability bend, so the per-sample target length
// follows the pitch exactly while the filters' share lags by at most 1.5 ms.
inline constexpr int kRetuneInterval = 64;

// A string's memory for a sample rate: one period of the lowest note plus the margin. Both
// engines size their strings with it.
inline int stringMemoryLength (float sampleRate)
{
    return static_cast<int> (sampleRate / kLowestMemoryHz) + kMemoryMargin;
}

// --- Instability oscillators ------------------------------------------------------------------
// String i's oscillator runs at 0.07 + 0.027 i Hz (0.07 to 0.259 Hz) so no two strings drift in
// step, and starts 0.73 i radians along so they do not start in step either.
inline constexpr float kInstabilityBaseHz = 0.07f;
inline constexpr float kInstabilityStepHz = 0.027f;
inline constexpr float kInstabilityStartSpread = 0.73f;

// --- The loop -----------------------------------------------------------------------------------
inline constexpr float kMaxDecaySeconds = 40.0f; // bound on the loop gain: feedback never self-oscillates
inline constexpr float kMinDecaySeconds = 0.1f;
inline constexpr float kFeedbackPerPass = 0.08f; // loop gain added at full effective feedback
inline constexpr float kFrozenLoopGain = 0.99998f; // a frozen string still fades, very slowly
inline constexpr float kMaterialTap = 0.48f; // weight of the previous sample at full material
inline constexpr float kExcitationGain = 0.12f; // how hard the input drives the strings
inline constexpr float kActivityRelease = 0.9995f; // per sample, for the display's peak follower
// The damping low-pass: fully open it cuts at 18.9 kHz, fully closed at 900 Hz, following the
// square of the opening so the knob's travel sounds even; never above 0.4 of the rate.
inline constexpr float kDampedCutoffHz = 900.0f;
inline constexpr float kOpenCutoffSpanHz = 18000.0f;
inline constexpr float kMaxCutoffRatio = 0.4f;
// The saturator's width, 0.35 + 5 × drive: a narrower curve bends sooner. It is unit gain for
// small signals at any drive.
inline constexpr float kDriveWidthBase = 0.35f;
inline constexpr float kDriveWidthPerDrive = 5.0f;

// --- Coupling and output -------------------------------------------------------------------------
inline constexpr float kMaxCouplingAngle = 0.48f; // radians per butterfly rotation at full effective coupling
inline constexpr float kOutputTapGain = 0.7f; // the strings' sum before the output saturator
inline constexpr float kOutputSaturationPerDrive = 2.0f; // the output saturator drives 1 + 2 × drive

} // namespace halvorin
