#pragma once

#include <array>

namespace halvorin
{

inline constexpr int kNumStrings = 8;

// The controls the banks smooth per sample, each declared once, here. The control record, both
// banks' smoothing and their test for settled smoothing, and the processor's block snapshot are
// all made from these two lists, so a control added to one reaches every place that needs it.
// A control's name is also its name in the processor's ParamId (or StringParam, per string).
//
// The values are the engine's own starting sound, not the host parameters' defaults
// (processor/Parameters.cpp): spread 0.62 against 0.6, and pans of +-0.8 and +-0.55 against the
// parameters' (index - 3.5) / 4.4. The engine's tests and benchmarks start from these values, so
// they stay as they are; the processor replaces them with the parameters' values from its first
// block on.
//
// X (name, starting value): one value for the whole bank.
#define HALVORIN_SMOOTHED_CONTROLS(X)                                                                                  \
    X (spread, 0.62f) /* 0..1 */                                                                                       \
    X (detune, 7.5f) /* cents */                                                                                       \
    X (decay, 4.8f) /* seconds for a 60 dB fall */                                                                     \
    X (damping, 0.42f) /* 0..1 */                                                                                      \
    X (material, 0.35f) /* 0..1 */                                                                                     \
    X (coupling, 0.18f) /* 0..1 */                                                                                     \
    X (drive, 0.12f) /* 0..1 */                                                                                        \
    X (instability, 0.08f) /* 0..1 */                                                                                  \
    X (feedback, 0.12f) /* 0..1 */                                                                                     \
    X (trouble, 0.0f) /* 0..1 */                                                                                       \
    X (mix, 0.35f) /* wet share, 0..1 */                                                                               \
    X (output, -6.0f) /* dB */

// X (name, starting values): one value per string.
#define HALVORIN_SMOOTHED_STRING_CONTROLS(X)                                                                           \
    X (level, (std::array<float, kNumStrings> { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f }))                     \
    X (pan, (std::array<float, kNumStrings> { -0.8f, -0.55f, -0.3f, -0.1f, 0.1f, 0.3f, 0.55f, 0.8f }))

// The smoothed controls, as the banks keep them and as the record below holds their targets.
struct SmoothedControls
{
#define HALVORIN_DECLARE_CONTROL(name, start) float name = start;
#define HALVORIN_DECLARE_STRING_CONTROL(name, start) std::array<float, kNumStrings> name = start;
    HALVORIN_SMOOTHED_CONTROLS (HALVORIN_DECLARE_CONTROL)
    HALVORIN_SMOOTHED_STRING_CONTROLS (HALVORIN_DECLARE_STRING_CONTROL)
#undef HALVORIN_DECLARE_CONTROL
#undef HALVORIN_DECLARE_STRING_CONTROL

    // Every control equal: smoothing towards the other would change nothing.
    bool operator== (const SmoothedControls&) const = default;
};

#define HALVORIN_COUNT_CONTROL(name, start) +1
inline constexpr int kNumSmoothedControls = 0 HALVORIN_SMOOTHED_CONTROLS (HALVORIN_COUNT_CONTROL);
inline constexpr int kNumSmoothedStringControls = 0 HALVORIN_SMOOTHED_STRING_CONTROLS (HALVORIN_COUNT_CONTROL);
#undef HALVORIN_COUNT_CONTROL

// Nothing but the lists' controls in the struct: a member written in by hand would be missed by
// the smoothing and the snapshot, which only know the lists.
static_assert (sizeof (SmoothedControls)
                   == sizeof (float) * (kNumSmoothedControls + kNumSmoothedStringControls * kNumStrings),
               "declare smoothed controls in HALVORIN_SMOOTHED_CONTROLS or HALVORIN_SMOOTHED_STRING_CONTROLS");

// One block's worth of control values for the bank: the smoothed controls' targets and the
// values used as they come. The processor refills every field at each block start; the starting
// values only matter for the first preparation, which starts the voices' lengths and the
// smoothed controls from them.
struct StringBankParams : SmoothedControls
{
    bool freeze = false;
    bool bypass = false;
    std::array<float, kNumStrings> note { 42.0f, 49.0f, 54.0f, 57.0f, 61.0f, 64.0f, 68.0f, 69.0f };
    std::array<float, kNumStrings> dampOffset {};
};

} // namespace halvorin
