#include "engine/listening/InputListener.h"

namespace halvorin
{
void InputListener::prepare (double sampleRate)
{
    rate = sampleRate;
    analyser.prepare (sampleRate);
    chords.prepare (analyser.hopSeconds());
    keys.prepare (analyser.hopSeconds());
    reset();
}

void InputListener::reset() noexcept
{
    analyser.reset();
    chords.reset();
    keys.reset();
    log.fill ({});
    numDecisions = 0;
    heard = 0;
}

void InputListener::process (const float* left, const float* right, int numFrames) noexcept
{
    for (int i = 0; i < numFrames; ++i)
    {
        ++heard;
        const float mono = right != nullptr ? 0.5f * (left[i] + right[i]) : left[i];
        if (analyser.push (mono))
            take (analyser.frame());
    }
}

void InputListener::take (const PitchClassFrame& frame) noexcept
{
    const bool chordChanged = chords.process (frame);
    const bool keyChanged = keys.process (frame);
    if (! (chordChanged || keyChanged))
        return;
    auto& d = log[static_cast<std::size_t> (numDecisions % kDecisionLogSize)];
    d = { heard, chords.chord(), keys.key(), chordChanged, keyChanged };
    ++numDecisions;
}
} // namespace halvorin
