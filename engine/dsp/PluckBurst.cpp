/*
 * Works out the burst envelope's per-sample factor, for 48 kHz until prepare() brings another
 * rate.
 */
#include "engine/dsp/PluckBurst.h"

#include <cmath>

namespace halvorin
{

namespace
{
// At 48 kHz: exp(-1 / 288), about 0.9965.
float envelopeDecayFor (float sampleRate) { return std::exp (-1.0f / (0.006f * sampleRate)); }
} // namespace

PluckBurst::PluckBurst() : envelopeDecay_ (envelopeDecayFor (48000.0f)) {}

void PluckBurst::prepare (float sampleRate) { envelopeDecay_ = envelopeDecayFor (sampleRate); }

} // namespace halvorin
