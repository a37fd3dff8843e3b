#pragma once

#include "engine/listening/Chords.h"
#include "engine/listening/PitchClassAnalyser.h"

#include <array>

// The key of the last several seconds: the harmonic frames' chroma, each normalised, summed with
// a leak of a few seconds, and correlated with the Krumhansl-Kessler profiles of the 24 major and
// minor keys. A new key is taken when it beats the one held by a margin for a second and a half
// in a row; the first after two seconds of music. Frames without harmony (the chord tracker's
// gate) change nothing. Fixed cost per frame, no allocation.
namespace halvorin
{
class KeyTracker
{
public:
    static constexpr double kMemorySeconds = 6.0;
    static constexpr double kFirstKeySeconds = 2.0;
    static constexpr double kConfirmSeconds = 1.5;
    static constexpr float kSwitchMargin = 0.05f;

    KeyTracker();
    void prepare (double hopSeconds) noexcept;
    void reset() noexcept;

    // Takes one frame; returns true when the key changed.
    bool process (const PitchClassFrame& frame) noexcept;

    const MusicalKey& key() const noexcept { return held; }

    // The correlation of the integral so far with each key's profile, majors 0 to 11 then minors.
    float correlation (const MusicalKey& key) const noexcept;

private:
    // The profiles, centred and of unit length, pitch class by pitch class: byPitchClass[i][k] is
    // key k's weight for pitch class i, so a pitch class's term for every key is one run in lanes.
    std::array<std::array<float, 2 * kNumPitchClasses>, kNumPitchClasses> byPitchClass {};
    std::array<float, kNumPitchClasses> integral {};
    float leak = 1.0f;
    int firstFrames = 1;
    int confirmFrames = 1;
    int harmonicFrames = 0;

    MusicalKey held;
    int candidate = -1;
    int candidateFrames = 0;

    void correlations (std::array<float, 2 * kNumPitchClasses>& out) const noexcept;
};
} // namespace halvorin
