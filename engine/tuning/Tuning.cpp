/*
 * Turns root, scale and offset values into string notes, and notes into frequencies and delay
 * lengths. The functions keep no state, so each result depends on its arguments and the constants
 * alone. A note from blockNote can be bent by effectiveNote, turned into hertz by stringFrequency
 * and then into a length in samples by targetDelayLength. startDelayLength goes from note to
 * length directly.
 */
#include "engine/tuning/Tuning.h"

#include "engine/StringConstants.h"

#include <algorithm>
#include <cmath>

namespace halvorin
{

namespace
{
float intervalOf (int stringIndex, int scaleIndex)
{
    return static_cast<float> (
        kScales[static_cast<std::size_t> (scaleIndex)].intervals[static_cast<std::size_t> (stringIndex)]);
}
} // namespace

// The negated comparison also sends NaN to 0, which a plain "scale < 0" would let through to the
// cast. 2.9 gives 2, and 7 gives 4, the last scale.
int scaleIndexFromValue (float scale)
{
    // Clamping before the truncation gives the same index for every finite value and keeps the
    // conversion defined for huge ones.
    if (! (scale >= 0.0f))
        return 0;
    return static_cast<int> (std::min (scale, static_cast<float> (kNumScales - 1)));
}

float blockNote (int stringIndex, float root, float scale, float pitchOffset)
{
    const float interval = intervalOf (stringIndex, scaleIndexFromValue (scale));
    // scaleRuleNote adds in this same grouping to get identical floats, so regrouping the sum here
    // alone could make the two differ by rounding.
    return (interval + (root + static_cast<float> (kRootOctaveOffset))) + pitchOffset;
}

std::array<float, kNumStrings> blockNotes (float root, float scale, const std::array<float, kNumStrings>& pitchOffsets)
{
    std::array<float, kNumStrings> notes {};
    for (int i = 0; i < kNumStrings; ++i)
        notes[static_cast<std::size_t> (i)] = blockNote (i, root, scale, pitchOffsets[static_cast<std::size_t> (i)]);
    return notes;
}

float stringMidiNote (int stringIndex, float root, float scale, float pitchOffset)
{
    const int scaleIndex = scaleIndexFromValue (scale);
    const int interval =
        kScales[static_cast<std::size_t> (scaleIndex)].intervals[static_cast<std::size_t> (stringIndex)];
    // A root of 2.7 with interval 7 gives 45 here, where blockNote gives 45.7.
    return static_cast<float> (interval + static_cast<int> (root) + kRootOctaveOffset) + pitchOffset;
}

float noteToFrequency (float note) { return 440.0f * std::pow (2.0f, (note - 69.0f) / 12.0f); }

float instabilitySemitones (float instabilityPhase, float instabilityEffective)
{
    return std::sin (instabilityPhase) * (instabilityEffective * instabilityEffective) * kInstabilityDepth;
}

float effectiveNote (int stringIndex, float note, float spread, float detune, float instabilityBend)
{
    // A spread of 0.6 gives factor 1 and leaves the intervals as they are; 0 narrows them to a
    // quarter and 1 widens them to one and a half times.
    const float spreadFactor = 0.25f + 1.25f * spread;
    // 3.5 is the middle of indices 0 to 7, so the shares are symmetric and detuning leaves the
    // strings' average pitch in place.
    const float detuneShare = (static_cast<float> (stringIndex) - 3.5f) * detune / kDetuneDivisor;
    return (note - kSpreadPivotNote) * spreadFactor + kSpreadPivotNote + detuneShare + instabilityBend;
}

float stringFrequency (float note, float sampleRate)
{
    const float f = noteToFrequency (note);
    if (f > kMaxFrequencyRatio * sampleRate)
        return kMaxFrequencyRatio * sampleRate;
    if (f < kMinFrequency)
        return kMinFrequency;
    return f;
}

float targetDelayLength (float frequency, float sampleRate, int memoryLength, float loopDelay)
{
    const float maxLength = static_cast<float> (memoryLength - 3);
    float length = sampleRate / frequency - loopDelay;
    if (length > maxLength)
        length = maxLength;
    else if (length < kMinLength)
        length = kMinLength;
    return length;
}

float startDelayLength (float note, float sampleRate, int memoryLength)
{
    const float f0 = noteToFrequency (note);
    // std::clamp needs its low bound not above its high one, so memoryLength - 3 must be at least
    // kMinLength.
    return std::clamp (sampleRate / f0, kMinLength, static_cast<float> (memoryLength - 3));
}

} // namespace halvorin
