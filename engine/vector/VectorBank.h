#pragma once

#include "engine/dsp/DcBlocker.h"
#include "engine/dsp/PluckBurst.h"
#include "engine/StringBankParams.h"

#include <array>
#include <cstdint>
#include <vector>

namespace halvorin
{

// Eight floats, one per string, aligned for a 256-bit load.
struct alignas (32) Lanes
{
    std::array<float, kNumStrings> v {};

    float& operator[] (int i) { return v[static_cast<std::size_t> (i)]; }
    float operator[] (int i) const { return v[static_cast<std::size_t> (i)]; }
    float* data() { return v.data(); }
    const float* data() const { return v.data(); }
};

inline constexpr int kBankChunk = 32; // frames per pass of the kernel

// Per-frame values the kernel works out for a whole chunk before it runs the strings' loops, so
// that the long chains of transcendental functions run side by side rather than one after the
// other. Refilled at every chunk; kept with the state only so that it is not on the stack. Once
// the controls have settled, only the first frame's record and pan gains are filled.
struct VectorBankScratch
{
    struct Controls
    {
        float freeze, blend, driveWidth, inverseDriveWidth, feedback, decay, material, damping;
        float couplingCos, couplingSin, spreadFactor, detune, instabilityScale;
        float mix, outputGain, saturation, bypass;
    };
    std::array<Controls, kBankChunk> controls {};
    std::array<Lanes, kBankChunk> phase, note, frequency, period, pole, loopLength, frac, gain, read, panLeft, panRight;
    std::array<std::array<std::int32_t, kNumStrings>, kBankChunk> index0 {}, index1 {};
    alignas (64) std::array<float, kBankChunk> dryL {}, dryR {}, fade {}, excitation {}, noise {}, wetL {}, wetR {};
};

// Everything the bank carries from one sample to the next, laid out as structure-of-arrays so
// that one vector register holds a value for all eight strings. Plain data: the per-target
// kernels read and write it directly.
struct VectorBankState
{
    // Per string, as in StringVoice.
    Lanes delayLength;
    Lanes loopDelay;
    Lanes instabilityPhase;
    Lanes instabilityStep;
    Lanes loopLowpass;
    Lanes lastFiltered;
    Lanes dcIn;
    Lanes dcOut;
    Lanes activity;

    // Values that stay the same sample after sample while their inputs do, each kept with the
    // inputs it was computed from so it is recomputed only when one of them moves.
    Lanes lowpassPole, lowpassKeyDamping, lowpassKeyOffset;
    Lanes frequency, period, frequencyKeyNote;
    Lanes loopGain, gainKeyLength;
    float gainKeyDecay = -1.0f;
    float gainKeySampleRate = -1.0f;
    float gainKeyFeedback = -1.0f;
    float gainKeyFreeze = -1.0f;
    float couplingKey = -1.0f, couplingCos = 1.0f, couplingSin = 0.0f;
    float outputKey = 1.0e30f, outputGain = 1.0f;

    // Interleaved string memories: the sample written at position p for string i sits at
    // memory[p * kNumStrings + i]. All strings share one length and one write position.
    float* memory = nullptr;
    int memoryLength = 0;
    int writeIndex = 0;

    SmoothedControls smoothed;
    float freezeAmount = 0.0f;
    float bypassAmount = 0.0f;
    bool settled = false; // every smoothed value sits on its target

    float sampleRate = 48000.0f;
    float smoothingCoeff = 0.001f;
    DcBlocker stringDc; // the coefficients of every string's blocker; its state is in dcIn and dcOut
    DcBlocker outDcL, outDcR;
    int samplesToRetune = 0;
    PluckBurst burst;

    VectorBankScratch scratch;
};

// One run of frames through the bank. `inR` may equal `inL` (a mono source), and the outputs
// may alias the inputs. `fadeGain` may be null, meaning 1 throughout.
struct BankBlock
{
    const float* inL = nullptr;
    const float* inR = nullptr;
    float* outL = nullptr;
    float* outR = nullptr;
    const float* fadeGain = nullptr;
    int numFrames = 0;
};

// The resonator engine the audio path runs: the same strings, controls, coupling and output
// stage as StringBank, which stays the literal per-sample reference, computed for all eight
// strings at once in SIMD registers. The instruction set (AVX-512, AVX2, SSE4, ...) is chosen
// at run time for the machine at hand. Audio thread only; nothing allocates after prepare().
class VectorBank
{
public:
    VectorBank();

    // Sizes the strings for the rate and settles every smoothed value on `target`.
    void prepare (double sampleRate);

    // The current block's values. The processor replaces the whole record at every block start.
    StringBankParams target;

    void process (const BankBlock& block);

    // Silences the strings; settings, smoothing, pitch and the noise sequence carry on.
    void clear();

    void triggerBurst() { state_.burst.trigger(); }

    float activity (int index) const { return state_.activity[index]; }
    float delayLength (int index) const { return state_.delayLength[index]; }
    float loopDelay (int index) const { return state_.loopDelay[index]; }
    float instabilityPhase (int index) const { return state_.instabilityPhase[index]; }
    int writeIndex() const { return state_.writeIndex; }
    int memoryLength() const { return state_.memoryLength; }

    const SmoothedControls& smoothed() const { return state_.smoothed; }
    float sampleRate() const { return state_.sampleRate; }
    float freezeAmount() const { return state_.freezeAmount; }
    float bypassAmount() const { return state_.bypassAmount; }
    float burstLevel() const { return state_.burst.level(); }
    std::uint32_t noiseState() const { return state_.burst.state(); }

    // The instruction set the kernels run with on this machine, for reports and benchmarks.
    static const char* targetName();

private:
    void updateRateConstants();

    VectorBankState state_;
    std::vector<float> memory_;
};

} // namespace halvorin
