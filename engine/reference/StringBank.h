#pragma once

#include "engine/dsp/DcBlocker.h"
#include "engine/dsp/PluckBurst.h"
#include "engine/StringBankParams.h"
#include "engine/reference/StringVoice.h"

#include <array>
#include <cstdint>

namespace halvorin
{

struct StereoFrame
{
    float left = 0.0f;
    float right = 0.0f;
};

// The resonator engine: eight strings, the smoothing of every control, the Trouble macro, the
// excitation from the input, the pluck burst, the instability oscillators, the coupling network
// and the output stage. Audio thread only; nothing allocates after prepare().
class StringBank
{
public:
    StringBank();

    // Sizes the strings for the rate and settles every smoothed value on `target`.
    void prepare (double sampleRate);

    // The current block's values. The processor replaces the whole record at every block start.
    StringBankParams target;

    // One stereo frame. `fadeGain` (1 normally) scales the wet output and everything that enters
    // the strings while the processor fades the resonance out.
    StereoFrame processSample (float inL, float inR, float fadeGain = 1.0f);

    // Silences the strings; settings, smoothing, pitch and the noise sequence carry on.
    void clear();

    void triggerBurst() { burst_.trigger(); }

    const StringVoice& voice (int index) const { return strings_[static_cast<std::size_t> (index)]; }
    float activity (int index) const { return voice (index).activity(); }

    const SmoothedControls& smoothed() const { return smoothed_; }
    float sampleRate() const { return sampleRate_; }
    float smoothingCoeff() const { return smoothingCoeff_; }
    float freezeAmount() const { return freezeAmount_; }
    float bypassAmount() const { return bypassAmount_; }
    float burstLevel() const { return burst_.level(); }
    std::uint32_t noiseState() const { return burst_.state(); }

private:
    void smoothControls();
    StereoFrame outputStage (float leftSum, float rightSum, float dryL, float dryR, float fadeGain,
                             float driveEffective);
    void updateRateConstants();

    std::array<StringVoice, kNumStrings> strings_ {};
    SmoothedControls smoothed_;
    float sampleRate_ = 48000.0f;
    float smoothingCoeff_ = 0.001f;
    float freezeAmount_ = 0.0f;
    float bypassAmount_ = 0.0f;
    DcBlocker outDcL_; // output DC blockers, set from their cut-off for the rate
    DcBlocker outDcR_;
    PluckBurst burst_; // holds the burst envelope and the noise state
    std::array<float, kNumStrings> instabilityStep_ {}; // phase increment per sample of each oscillator
    int samplesToRetune_ = 0; // until the strings' loop delays are next brought up to date
};

} // namespace halvorin
