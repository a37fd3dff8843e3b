#pragma once

#include <array>

namespace halvorin
{

inline constexpr int kNumStrings = 8;

// One block's worth of control values for the bank. The processor refills every field at each
// block start; the values below only matter for the first preparation, which starts the voices'
// lengths and the smoothed controls from them.
//
// They are the engine's own starting sound, not the host parameters' defaults
// (processor/Parameters.cpp): spread 0.62 against 0.6, and pans of +-0.8 and
// +-0.55 against the parameters' (index - 3.5) / 4.4. The engine's tests and
// benchmarks start from these values, so they stay as they are; the processor
// replaces them with the parameters' values from its first block on.
struct StringBankParams
{
    float spread = 0.62f; // 0..1
    float detune = 7.5f; // cents
    float decay = 4.8f; // seconds for a 60 dB fall
    float damping = 0.42f; // 0..1
    float material = 0.35f; // 0..1
    float coupling = 0.18f; // 0..1
    float drive = 0.12f; // 0..1
    float instability = 0.08f; // 0..1
    float feedback = 0.12f; // 0..1
    float trouble = 0.0f; // 0..1
    float mix = 0.35f; // wet share, 0..1
    float output = -6.0f; // dB
    bool freeze = false;
    bool bypass = false;
    std::array<float, kNumStrings> note { 42.0f, 49.0f, 54.0f, 57.0f, 61.0f, 64.0f, 68.0f, 69.0f };
    std::array<float, kNumStrings> level { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    std::array<float, kNumStrings> dampOffset {};
    std::array<float, kNumStrings> pan { -0.8f, -0.55f, -0.3f, -0.1f, 0.1f, 0.3f, 0.55f, 0.8f };
};

// The controls that the bank smooths per sample: the twelve scalars and each string's level
// and pan. Notes and damping offsets are used as they come.
struct SmoothedControls
{
    float spread = 0.0f;
    float detune = 0.0f;
    float decay = 0.0f;
    float damping = 0.0f;
    float material = 0.0f;
    float coupling = 0.0f;
    float drive = 0.0f;
    float instability = 0.0f;
    float feedback = 0.0f;
    float trouble = 0.0f;
    float mix = 0.0f;
    float output = 0.0f;
    std::array<float, kNumStrings> level {};
    std::array<float, kNumStrings> pan {};

    static SmoothedControls settledAt (const StringBankParams& p)
    {
        SmoothedControls s;
        s.spread = p.spread;
        s.detune = p.detune;
        s.decay = p.decay;
        s.damping = p.damping;
        s.material = p.material;
        s.coupling = p.coupling;
        s.drive = p.drive;
        s.instability = p.instability;
        s.feedback = p.feedback;
        s.trouble = p.trouble;
        s.mix = p.mix;
        s.output = p.output;
        s.level = p.level;
        s.pan = p.pan;
        return s;
    }
};

} // namespace halvorin
