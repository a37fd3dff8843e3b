#pragma once

#include "engine/listening/Chords.h"
#include "engine/listening/RealFft.h"

#include <algorithm>
#include <array>
#include <vector>

// The pitch classes in a mono signal: low-passed and decimated to about 6 kHz, then by two more
// with a half-band filter, then a 512-point Hann-windowed spectrum every 64 decimated samples
// (about 21 ms; 170 ms windows).
// Clear spectral peaks from 38 Hz to 1 kHz (well above the spectrum a few bins away, or above a
// dip on each side between close neighbours), their frequencies refined between bins, give the
// pitch-class profile (chroma, with A at 440 Hz) of the peaks from C3 up, less the partials of
// notes below A2 (a bass on the fifth would otherwise bring in the ninth and the major seventh)
// and the fifth and seventh partials of notes up to G3 that no octave below accounts for, plus
// strong notes from G2 up that are no partial of a lower one, and the pitch class of the lowest
// clear peak below middle C that no stronger peak just above it outweighs (the bass). The
// recording's own tuning, in cents from 440 Hz, is estimated from the peaks and taken out before
// they are folded into pitch classes, so a file a little off pitch reads as in tune.
//
// The hop is counted in input samples, so however the input is cut into calls the frames fall
// on the same samples and hold the same numbers. Works from 8 kHz up; above about 12 kHz only
// the decimation factor grows.
namespace halvorin
{
struct PitchClassFrame
{
    std::array<float, kNumPitchClasses> chroma {}; // amplitude per pitch class, unnormalised
    // The same peaks with no low note's partials taken out: a bass's fifth partial lands on a
    // chord's third, and the chroma loses a strummed third with it.
    std::array<float, kNumPitchClasses> wholeChroma {};
    int bass = -1; // pitch class of the lowest clear peak below middle C, -1 when none
    float levelDb = -200.0f; // power of the analysed band, dB re a full-scale sine
    float tonality = 0.0f; // share of that power in clear peaks, 0 (noise) to 1 (tones)
    float tuningCents = 0.0f; // the estimate the chroma was folded with
    int numPeaks = 0;
};

class PitchClassAnalyser
{
public:
    static constexpr int kFftOrder = 9;
    static constexpr int kFftSize = 1 << kFftOrder;
    static constexpr int kHop = 64; // in decimated samples
    static constexpr double kFirstStageRate = 6000.0; // about; the half-band halves it
    static constexpr double kTargetAnalysisRate = 0.5 * kFirstStageRate;
    static constexpr int kHalfBandTaps = 23; // odd; every other one but the middle is zero
    static constexpr int kMaxPeaks = 96; // a fixed bound on the work per frame

    void prepare (double sampleRate); // allocates; everything after it does not
    void reset() noexcept;

    // One input sample. Returns true when it completes a frame, which frame() then holds.
    bool push (float sample) noexcept
    {
        bool frameDone = false;
        pushSome (&sample, nullptr, 1, frameDone);
        return frameDone;
    }

    // Up to numFrames samples of the mix of left and right (right may be null for a mono input),
    // the same as push() of each mix in turn, stopping after a sample that completes a frame.
    // Returns the samples taken; frameDone says whether the last of them completed a frame.
    int pushSome (const float* left, const float* right, int numFrames, bool& frameDone) noexcept;

    // Input samples until the next frame: push() returns true for the last of them.
    int samplesUntilFrame() const noexcept
    {
        const int decimatedLeft = 2 * (kHop - sinceFrame) - halfBandPhase;
        return (decimation - phase) + (decimatedLeft - 1) * decimation;
    }

    const PitchClassFrame& frame() const noexcept { return current; }
    int hopInputSamples() const noexcept { return kHop * 2 * decimation; }
    double hopSeconds() const noexcept { return kHop * 2 * decimation / inputRate; }
    double analysisRate() const noexcept { return inputRate / (2 * decimation); }

private:
    int decimation = 1;
    int phase = 0;
    double inputRate = 48000.0;

    // The decimating low-pass: a windowed sinc, evaluated only at the samples kept. The input is
    // mixed into one straight run (no wrap to test per sample, and the mix vectorises), the last
    // numTaps samples carried back to its start when it fills.
    // Samples mixed between two carries: a carry per 256 keeps the line at about a kilobyte
    // while a block heard at once is taken in few pieces.
    static constexpr int kLineRun = 256;
    std::vector<float> taps;
    std::vector<float> line;
    int numTaps = 8;
    int lineEnd = 0; // line[lineEnd - numTaps, lineEnd) are the last numTaps inputs

    // The samples kept in `count` just mixed in at `to`, each through the rest of the decimation.
    bool keepSome (const float* to, int count) noexcept;

    // The half-band stage, from about 6 kHz to about 3 kHz: its taps beside the middle one (the
    // others are zero), and a straight line of the first stage's outputs like the first stage's
    // own: the last kHalfBandTaps - 1 of them, then those of the piece being kept.
    std::array<float, (kHalfBandTaps + 1) / 4> halfBandSide {};
    float halfBandMiddle = 0.5f;
    std::array<float, kHalfBandTaps - 1 + kLineRun> halfBandLine {};
    int halfBandPhase = 0; // first-stage outputs since the half-band's last, 0 or 1

    // The last kFftSize decimated samples, circular and stored twice over, so that they are always
    // one run from the oldest: history[writeIndex, writeIndex + kFftSize).
    std::vector<float> history;
    int writeIndex = 0;
    int sinceFrame = 0;

    RealFft fft;
    std::vector<float> window;
    std::vector<float> power;
    int lowBin = 0, highBin = 0; // the band peaks are looked for in
    float fullScalePower = 1.0f;
    float peakFloorRatio = 1.0f; // kPeakRangeDb, as a ratio of powers
    float dipRatio = 1.0f; // kDipDb, as a ratio of powers
    double prominenceRatio = 1.0; // kProminenceDb, cubed as a ratio of powers

    // The tuning estimate: the peaks' deviations from the semitone grid as angles, their
    // amplitude-weighted sum leaking away over a few seconds.
    double tuningCos = 0.0, tuningSin = 0.0;
    double tuningLeak = 1.0;

    PitchClassFrame current;

    void analyse() noexcept;
};
} // namespace halvorin
