#include "engine/reference/StringBank.h"

#include "engine/dsp/CouplingNetwork.h"
#include "engine/dsp/DcBlocker.h"
#include "engine/dsp/OnePole.h"
#include "engine/dsp/Smoothing.h"
#include "engine/StringConstants.h"
#include "engine/dsp/TroubleMacro.h"
#include "engine/tuning/Tuning.h"

#include <cmath>

namespace halvorin
{

namespace
{
float sanitise (float x) { return std::isfinite (x) ? x : 0.0f; }

// An int index as the size_t that std::array and std::vector take.
std::size_t asIndex (int i) { return static_cast<std::size_t> (i); }
} // namespace

StringBank::StringBank() : smoothed_ (target) { updateRateConstants(); }

void StringBank::updateRateConstants()
{
    burst_.prepare (sampleRate_);
    // The same cut-off as the strings' own blockers, so the low end of the output does not
    // change with the rate either (3.8 Hz; at 192 kHz a fixed pole of 0.9995 cut at 15 Hz).
    outDcL_ = DcBlocker::unscaledForCutoff (kDcBlockerCutoffHz, sampleRate_);
    outDcR_ = outDcL_;
    for (int i = 0; i < kNumStrings; ++i)
        instabilityStep_[asIndex (i)] =
            (kInstabilityBaseHz + kInstabilityStepHz * static_cast<float> (i)) * kTwoPi / sampleRate_;
}

void StringBank::prepare (double sampleRate)
{
    sampleRate_ = static_cast<float> (sampleRate);
    smoothingCoeff_ = smoothingCoefficientFor (sampleRate_);
    updateRateConstants();

    for (int i = 0; i < kNumStrings; ++i)
        strings_[asIndex (i)].prepare (i, target.note[asIndex (i)], sampleRate_);

    samplesToRetune_ = 0; // the first sample tunes the strings for the new rate

    smoothed_ = target; // settled on the record's smoothed controls
    freezeAmount_ = target.freeze ? 1.0f : 0.0f;
    bypassAmount_ = target.bypass ? 1.0f : 0.0f;

    outDcL_.reset();
    outDcR_.reset();
    burst_.silence();
}

void StringBank::clear()
{
    for (auto& s : strings_)
        s.clear();
    outDcL_.reset();
    outDcR_.reset();
    burst_.silence();
}

void StringBank::smoothControls()
{
    const float c = smoothingCoeff_;
    // Mix, output, level and pan are read only further on; smoothing them here, once per
    // sample, is the same as smoothing them there.
    smoothAllTowards (smoothed_, target, c);
    freezeAmount_ = smoothTowards (freezeAmount_, target.freeze ? 1.0f : 0.0f, c);
    bypassAmount_ = smoothTowards (bypassAmount_, target.bypass ? 1.0f : 0.0f, c);
}

StereoFrame StringBank::processSample (float inL, float inR, float fadeGain)
{
    const float dryL = sanitise (inL);
    const float dryR = sanitise (inR);

    smoothControls();
    const EffectiveControls eff = applyTrouble (smoothed_.coupling, smoothed_.instability, smoothed_.feedback,
                                                smoothed_.drive, smoothed_.trouble);

    // The strings hear the soft-limited mono sum; freeze shuts the input out.
    const float excitation = std::tanh ((dryL + dryR) * 0.5f) * (1.0f - freezeAmount_) * fadeGain;
    // Not gated by freeze: a pluck still excites frozen strings.
    const float noise = burst_.next (fadeGain);

    StringVoice::LoopControls controls;
    controls.sampleRate = sampleRate_;
    controls.smoothingCoeff = smoothingCoeff_;
    controls.damping = smoothed_.damping;
    controls.material = smoothed_.material;
    controls.freezeAmount = freezeAmount_;
    controls.decay = smoothed_.decay;
    controls.feedbackEffective = eff.feedback;

    std::array<float, kNumStrings> loop {};
    std::array<float, kNumStrings> gain {};
    float leftSum = 0.0f;
    float rightSum = 0.0f;

    const bool retune = samplesToRetune_ == 0;
    samplesToRetune_ = retune ? kRetuneInterval - 1 : samplesToRetune_ - 1;

    for (int i = 0; i < kNumStrings; ++i)
    {
        StringVoice& v = strings_[asIndex (i)];
        v.advanceInstability (instabilityStep_[asIndex (i)]);
        const float instabilityBend = instabilitySemitones (v.instabilityPhase(), eff.instability);
        const float note =
            effectiveNote (i, target.note[asIndex (i)], smoothed_.spread, smoothed_.detune, instabilityBend);
        const float frequency = stringFrequency (note, sampleRate_);
        if (retune)
            v.retune (frequency, controls, target.dampOffset[asIndex (i)]);
        const float length = targetDelayLength (frequency, sampleRate_, v.memoryLength(), v.loopDelay());

        const auto r = v.readAndFilter (length, controls, target.dampOffset[asIndex (i)], smoothed_.level[asIndex (i)],
                                        smoothed_.pan[asIndex (i)]);
        loop[asIndex (i)] = r.loopSignal;
        gain[asIndex (i)] = r.loopGain;
        leftSum += r.left;
        rightSum += r.right;
    }

    const float theta = kMaxCouplingAngle * eff.coupling;
    applyCouplingNetwork (loop, std::cos (theta), std::sin (theta));

    const float driveWidth = kDriveWidthBase + kDriveWidthPerDrive * eff.drive;
    for (int i = 0; i < kNumStrings; ++i)
        strings_[asIndex (i)].writeBack (gain[asIndex (i)], loop[asIndex (i)], excitation, noise, driveWidth);

    return outputStage (leftSum, rightSum, dryL, dryR, fadeGain, eff.drive);
}

StereoFrame StringBank::outputStage (float leftSum, float rightSum, float dryL, float dryR, float fadeGain,
                                     float driveEffective)
{
    const float gain = std::pow (10.0f, smoothed_.output / 20.0f);
    const float saturation = 1.0f + kOutputSaturationPerDrive * driveEffective;
    const float mix = smoothed_.mix;

    const float wetL = std::tanh (outDcL_.process (kOutputTapGain * leftSum) * saturation);
    const float wetR = std::tanh (outDcR_.process (kOutputTapGain * rightSum) * saturation);

    // The output level applies to dry and wet alike; the fade touches only the wet part; bypass
    // crossfades to the dry input while the strings keep running.
    StereoFrame out;
    out.left = ((wetL * fadeGain * mix + (1.0f - mix) * dryL) * gain) * (1.0f - bypassAmount_) + bypassAmount_ * dryL;
    out.right = ((wetR * fadeGain * mix + (1.0f - mix) * dryR) * gain) * (1.0f - bypassAmount_) + bypassAmount_ * dryR;
    return out;
}

} // namespace halvorin
