/*
 * Produces a pluck's noise sample by sample, scaled by a level that shrinks by a rate-dependent
 * factor after each draw.
 */
#include "engine/PluckBurst.h"

#include <cmath>

namespace halvorin
{

namespace
{
float envelopeDecayFor(float sampleRate)
{
    return std::exp(-1.0f / (0.006f * sampleRate));
}
} // namespace

PluckBurst::PluckBurst() : envelopeDecay_(envelopeDecayFor(48000.0f)) {}

void PluckBurst::prepare(float sampleRate)
{
    envelopeDecay_ = envelopeDecayFor(sampleRate);
}

std::uint32_t PluckBurst::nextRaw()
{
    // A state of zero would stay zero for ever under these shifts.
    std::uint32_t x = state_;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state_ = x;
    return x;
}

float PluckBurst::next(float fadeGain)
{
    const std::uint32_t x = nextRaw();
    // The low 16 bits span -1 to 1: 0 gives -1, 65535 gives 1.
    const float uniform = static_cast<float>(x & 0xFFFFu) / 32767.5f - 1.0f;
    const float n = uniform * level_ * 0.35f * fadeGain;
    level_ = level_ * envelopeDecay_;
    return n;
}

} // namespace halvorin
