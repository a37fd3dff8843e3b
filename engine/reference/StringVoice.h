#pragma once

#include "engine/dsp/DcBlocker.h"

#include <cstdint>
#include <span>
#include <vector>

namespace halvorin
{

// One waveguide string: a circular delay read with linear interpolation, a one-pole loop
// low-pass (damping), a two-tap blend (material) and a loop gain (decay), written back through
// a soft saturator (drive) and a DC blocker. The bank runs every voice in two halves per sample
// with its coupling network in between, so a voice holds only its own state.
class StringVoice
{
public:
    // Values shared by all voices for the current sample, already smoothed by the bank.
    struct LoopControls
    {
        float sampleRate = 48000.0f;
        float smoothingCoeff = 0.001f; // also the rate of the length glide
        float damping = 0.0f;
        float material = 0.0f;
        float freezeAmount = 0.0f;
        float decay = 1.0f; // seconds for a 60 dB fall
        float feedbackEffective = 0.0f;
    };

    struct ReadResult
    {
        float loopSignal = 0.0f; // goes to the coupling network
        float loopGain = 0.0f; // applied again by writeBack
        float left = 0.0f; // output tap, to be added to the bank's sums
        float right = 0.0f;
    };

    // Memory length for a sample rate: room for 15 Hz plus a margin for the interpolation.
    static int memoryLengthFor (float sampleRate);

    // Gain per pass: a 60 dB fall in max(decay, 0.1) s plus the feedback share, never above
    // a 60 dB fall in 40 s; freeze blends towards an almost lossless loop.
    static float loopGain (float delayLength, float sampleRate, float decay, float feedbackEffective,
                           float freezeAmount);

    // Pole of the loop low-pass for the global damping plus this string's offset.
    static float lowpassCoefficient (float damping, float dampOffset, float sampleRate);

    // Sizes and zeroes the memory (reallocating only if it must grow) and starts the string on
    // the bare note. `index` spreads the instability oscillators' start phases.
    void prepare (int index, float note, float sampleRate);

    // Sets the loop delay for a string sounding `frequency` under these controls: what the
    // loop's filters, DC blocker and interpolation add to the delay line at the fundamental.
    // Called once per control block, so the per-sample work stays as it was; the bank takes it
    // off each sample's target length.
    void retune (float frequency, const LoopControls& controls, float dampOffset);

    // Silences the string but keeps its pitch, write position and oscillator phase.
    void clear();

    // Advances the instability oscillator by `phaseStep` radians, wrapping once past 2 pi.
    void advanceInstability (float phaseStep);

    ReadResult readAndFilter (float targetLength, const LoopControls& controls, float dampOffset, float level,
                              float pan);

    void writeBack (float loopGain, float coupled, float excitation, float noise, float driveWidth);

    float activity() const { return activity_; }
    float delayLength() const { return delayLength_; }
    float loopDelay() const { return loopDelay_; }
    float instabilityPhase() const { return instabilityPhase_; }
    std::uint64_t writeIndex() const { return writeIndex_; }
    int memoryLength() const { return static_cast<int> (delay_.size()); }
    std::span<const float> memory() const { return delay_; }

private:
    std::vector<float> delay_;
    std::uint64_t writeIndex_ = 0;
    float loopLowpass_ = 0.0f;
    float lastFiltered_ = 0.0f; // previous filtered sample, for the material blend
    DcBlocker dc_ = DcBlocker::forCutoff (kDcBlockerCutoffHz, 48000.0f);
    float delayLength_ = 200.0f;
    float loopDelay_ = 0.0f; // samples the rest of the loop adds to delayLength_ at the fundamental
    float instabilityPhase_ = 0.0f;
    float activity_ = 0.0f; // peak follower of the raw read, for the display
};

} // namespace halvorin
