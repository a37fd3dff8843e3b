#include "engine/reference/StringVoice.h"

#include "engine/dsp/LoopTuning.h"
#include "engine/dsp/OnePole.h"
#include "engine/StringConstants.h"
#include "engine/tuning/Tuning.h"

#include <algorithm>
#include <cmath>

namespace halvorin
{

int StringVoice::memoryLengthFor (float sampleRate) { return stringMemoryLength (sampleRate); }

float StringVoice::loopGain (float delayLength, float sampleRate, float decay, float feedbackEffective,
                             float freezeAmount)
{
    const float decaySeconds = std::max (decay, kMinDecaySeconds);
    const float gCap = std::pow (0.001f, delayLength / (kMaxDecaySeconds * sampleRate));
    const float gDecay = std::pow (0.001f, delayLength / (decaySeconds * sampleRate));
    return std::min (gCap, gDecay + kFeedbackPerPass * feedbackEffective) * (1.0f - freezeAmount)
        + kFrozenLoopGain * freezeAmount;
}

float StringVoice::lowpassCoefficient (float damping, float dampOffset, float sampleRate)
{
    const float d = std::clamp (damping + dampOffset, 0.0f, 1.0f);
    const float open = 1.0f - d;
    const float cutoff = std::min (kDampedCutoffHz + kOpenCutoffSpanHz * (open * open), kMaxCutoffRatio * sampleRate);
    return onePolePole (cutoff, sampleRate);
}

void StringVoice::prepare (int index, float note, float sampleRate)
{
    const int length = memoryLengthFor (sampleRate);
    delay_.assign (static_cast<std::size_t> (length), 0.0f);
    writeIndex_ = 0;
    activity_ = 0.0f;
    loopLowpass_ = 0.0f;
    lastFiltered_ = 0.0f;
    dc_ = DcBlocker::forCutoff (kDcBlockerCutoffHz, sampleRate);
    delayLength_ = startDelayLength (note, sampleRate, length);
    loopDelay_ = 0.0f;
    instabilityPhase_ = kInstabilityStartSpread * static_cast<float> (index);
}

void StringVoice::retune (float frequency, const LoopControls& controls, float dampOffset)
{
    const float sr = controls.sampleRate;
    const float period = sr / frequency;
    LoopFilters filters;
    filters.lowpassPole = lowpassCoefficient (controls.damping, dampOffset, sr);
    filters.materialShare = kMaterialTap * controls.material;
    filters.freezeAmount = controls.freezeAmount;
    filters.dcPole = dc_.pole;
    filters.dcGain = dc_.gain;
    filters.loopGain = loopGain (period, sr, controls.decay, controls.feedbackEffective, controls.freezeAmount);
    const float delay = period - compensatedDelayLength (frequency, sr, filters);
    // A non-finite delay would reach the read position; the plain period is the safe answer.
    loopDelay_ = std::isfinite (delay) ? delay : 0.0f;
}

void StringVoice::clear()
{
    std::fill (delay_.begin(), delay_.end(), 0.0f);
    loopLowpass_ = 0.0f;
    lastFiltered_ = 0.0f;
    dc_.reset();
    activity_ = 0.0f;
}

void StringVoice::advanceInstability (float phaseStep)
{
    instabilityPhase_ = instabilityPhase_ + phaseStep;
    if (instabilityPhase_ > kTwoPi)
        instabilityPhase_ -= kTwoPi;
}

StringVoice::ReadResult StringVoice::readAndFilter (float targetLength, const LoopControls& controls, float dampOffset,
                                                    float level, float pan)
{
    const float sr = controls.sampleRate;
    const float fz = controls.freezeAmount;
    const auto n = static_cast<std::int64_t> (delay_.size());

    // The glide has no snap, so retuning always bends with the 25 ms time constant. Only once a
    // step has become too small to move the length does it land on the target: left there, a
    // long string at 192 kHz would rest half a cent short of its note.
    const float glided = (targetLength - delayLength_) * controls.smoothingCoeff + delayLength_;
    delayLength_ = glided == delayLength_ ? targetLength : glided;

    // Read before this sample's write, so a value written now returns exactly delayLength later.
    const float r = static_cast<float> (writeIndex_) - delayLength_;
    const float rFloor = std::floor (r);
    auto k = static_cast<std::int64_t> (rFloor);
    const float frac = r - rFloor;
    if (k < 0)
        k += n;
    const std::int64_t k1 = (k + 1 == n) ? 0 : k + 1;
    const float x0 = delay_[static_cast<std::size_t> (k)];
    const float x1 = delay_[static_cast<std::size_t> (k1)];
    const float x = x0 + (x1 - x0) * frac;

    const float a = lowpassCoefficient (controls.damping, dampOffset, sr);
    loopLowpass_ = (1.0f - a) * (x - loopLowpass_) + loopLowpass_;

    // Freeze bypasses both filters so a held chord keeps its colour.
    const float filtered = loopLowpass_ * (1.0f - fz) + fz * x;
    const float blend = kMaterialTap * controls.material;
    const float s = (blend * lastFiltered_ + (1.0f - blend) * filtered) * (1.0f - fz) + fz * x;
    lastFiltered_ = filtered;

    ReadResult result;
    result.loopSignal = s;
    // The gain per pass follows the decay time over the loop's true period, filters included.
    result.loopGain = loopGain (delayLength_ + loopDelay_, sr, controls.decay, controls.feedbackEffective, fz);

    activity_ = std::max (activity_ * kActivityRelease, std::abs (x));

    // Constant-power pan from the raw read, before the loop filters.
    const float p = std::clamp (pan, -1.0f, 1.0f);
    result.left = std::sqrt ((1.0f - p) * 0.5f) * level * x;
    result.right = std::sqrt ((1.0f + p) * 0.5f) * level * x;
    return result;
}

void StringVoice::writeBack (float loopGain, float coupled, float excitation, float noise, float driveWidth)
{
    // Unit gain for small signals at any drive; the output is bounded by 1 / driveWidth.
    const float u = std::tanh ((loopGain * coupled + kExcitationGain * excitation + noise) * driveWidth) / driveWidth;

    const float y = dc_.process (u);

    delay_[static_cast<std::size_t> (writeIndex_)] = std::isfinite (y) ? y : 0.0f;
    writeIndex_ = (writeIndex_ + 1) % static_cast<std::uint64_t> (delay_.size());
}

} // namespace halvorin
