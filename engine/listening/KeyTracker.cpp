/*
 * Estimates the musical key by correlating a leaking sum of chroma with a major and a minor rating
 * profile turned to all twelve tonics. The constructor builds the centred, unit-length profiles
 * once; prepare turns durations into frame counts and clears the state. For each frame that passes
 * the chord tracker's gate, process adds the chroma to the sum, compares all the keys, and
 * replaces the held key only after the same rival has led by a margin for enough gated frames in a
 * row.
 */
#include "engine/listening/KeyTracker.h"

#include "engine/listening/ChordTracker.h"
#include "engine/listening/ListeningKernels.h"

#include <algorithm>
#include <cmath>

namespace halvorin
{
namespace
{
// Krumhansl and Kessler's probe-tone ratings, tonic first.
constexpr std::array<float, kNumPitchClasses> kMajorProfile { 6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f,
                                                              2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f };
constexpr std::array<float, kNumPitchClasses> kMinorProfile { 6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f,
                                                              2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f };

int roundedFrames (double seconds, double hopSeconds)
{
    // At least one frame, so a hop longer than the duration still gives a usable count.
    return std::max (1, static_cast<int> (std::lround (seconds / hopSeconds)));
}

// Major keys take indices 0 to 11 and minor keys 12 to 23: A minor is 12 + 9 = 21, and 21 % 12
// gives back tonic 9. indexOf needs a valid key, since a tonic of -1 falls outside the major
// range.
MusicalKey keyOf (int index) { return { index % kNumPitchClasses, index >= kNumPitchClasses }; }
int indexOf (const MusicalKey& key) { return (key.minor ? kNumPitchClasses : 0) + key.tonic; }
} // namespace

KeyTracker::KeyTracker()
{
    for (int k = 0; k < 2 * kNumPitchClasses; ++k)
    {
        const auto& profile = k < kNumPitchClasses ? kMajorProfile : kMinorProfile;
        float mean = 0.0f;
        for (float v : profile)
            mean += v / kNumPitchClasses;
        std::array<float, kNumPitchClasses> p {};
        float norm = 0.0f;
        for (int i = 0; i < kNumPitchClasses; ++i)
        {
            // Turns the profile so its first rating lands on the tonic. For A minor (k = 21) and C
            // (i = 0), (0 - 9 + 12) % 12 = 3 picks 5.38, the minor third's rating; adding twelve
            // keeps the index from going negative.
            const float v =
                profile[static_cast<std::size_t> ((i - k % kNumPitchClasses + kNumPitchClasses) % kNumPitchClasses)]
                - mean;
            p[static_cast<std::size_t> (i)] = v;
            norm += v * v;
        }
        for (int i = 0; i < kNumPitchClasses; ++i)
            byPitchClass[static_cast<std::size_t> (i)][static_cast<std::size_t> (k)] =
                p[static_cast<std::size_t> (i)] / std::sqrt (norm);
    }
    prepare (PitchClassAnalyser::kHop / PitchClassAnalyser::kTargetAnalysisRate);
}

void KeyTracker::prepare (double hopSeconds) noexcept
{
    leak = static_cast<float> (std::exp (-hopSeconds / kMemorySeconds));
    firstFrames = roundedFrames (kFirstKeySeconds, hopSeconds);
    confirmFrames = roundedFrames (kConfirmSeconds, hopSeconds);
    reset();
}

void KeyTracker::reset() noexcept
{
    integral.fill (0.0f);
    harmonicFrames = 0;
    held = {};
    candidate = -1;
    candidateFrames = 0;
}

void KeyTracker::correlations (std::array<float, 2 * kNumPitchClasses>& out) const noexcept
{
    float mean = 0.0f;
    for (float v : integral)
        mean += v / kNumPitchClasses;
    float norm = 0.0f;
    for (float v : integral)
        norm += (v - mean) * (v - mean);
    // A flat or empty sum has no spread, so every correlation becomes 0 instead of dividing by
    // zero.
    norm = norm > 0.0f ? 1.0f / std::sqrt (norm) : 0.0f;
    // Each key's sum over the pitch classes in order, every key at once.
    std::array<float, 2 * kNumPitchClasses> dot {};
    for (int i = 0; i < kNumPitchClasses; ++i)
    {
        const float centred = integral[static_cast<std::size_t> (i)] - mean;
        const auto& row = byPitchClass[static_cast<std::size_t> (i)];
        for (std::size_t k = 0; k < dot.size(); ++k)
            dot[k] += centred * row[k];
    }
    for (std::size_t k = 0; k < dot.size(); ++k)
        out[k] = dot[k] * norm;
}

float KeyTracker::correlation (const MusicalKey& key) const noexcept
{
    if (! key.valid())
        return 0.0f;
    std::array<float, 2 * kNumPitchClasses> c {};
    correlations (c);
    return c[static_cast<std::size_t> (indexOf (key))];
}

bool KeyTracker::process (const PitchClassFrame& frame) noexcept
{
    // A rejected frame neither leaks the sum nor breaks a candidate's run, so the key does not age
    // through silence.
    if (! ChordTracker::isHarmonic (frame))
        return false;

    float sum = 0.0f;
    for (float v : frame.chroma)
        sum += v;
    // Dividing by the frame's total gives loud and quiet frames equal weight.
    for (int i = 0; i < kNumPitchClasses; ++i)
        integral[static_cast<std::size_t> (i)] =
            integral[static_cast<std::size_t> (i)] * leak + frame.chroma[static_cast<std::size_t> (i)] / sum;
    ++harmonicFrames;
    if (harmonicFrames < firstFrames)
        return false;

    std::array<float, 2 * kNumPitchClasses> c {};
    correlations (c);
    const int best = listening::firstLargest (c.data(), static_cast<int> (c.size()));
    if (! held.valid())
    {
        held = keyOf (best);
        return true;
    }
    const bool better = best != indexOf (held)
        && c[static_cast<std::size_t> (best)] >= c[static_cast<std::size_t> (indexOf (held))] + kSwitchMargin;
    // Compared with the previous candidate, so this must come before candidate is updated. Rivals
    // D, D, G count 1, 2, 1; a frame without a clear leader resets the count to 0.
    candidateFrames = better && best == candidate ? candidateFrames + 1 : (better ? 1 : 0);
    candidate = better ? best : -1;
    if (candidateFrames >= confirmFrames)
    {
        held = keyOf (best);
        candidate = -1;
        candidateFrames = 0;
        return true;
    }
    return false;
}
} // namespace halvorin
