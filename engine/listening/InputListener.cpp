/*
 * Cuts each input block where analysis frames complete, hands every finished frame to the chord
 * and key trackers, and logs a decision when either changes. The analyser is prepared first
 * because the trackers take their timing from its hop.
 */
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
    // In runs up to each frame, so a decision is taken at the sample that completes its frame.
    for (int i = 0; i < numFrames;)
    {
        bool frameDone = false;
        const int taken =
            analyser.pushSome (left + i, right != nullptr ? right + i : nullptr, numFrames - i, frameDone);
        i += taken;
        heard += taken;
        if (frameDone)
            take (analyser.frame());
    }
}

void InputListener::take (const PitchClassFrame& frame) noexcept
{
    // Both trackers run before the test, so a chord change never keeps the key tracker from seeing
    // the frame.
    const bool chordChanged = chords.process (frame);
    const bool keyChanged = keys.process (frame);
    if (! (chordChanged || keyChanged))
        return;
    // Used as a ring: counting from 0, decision 16 overwrites slot 0.
    auto& d = log[static_cast<std::size_t> (numDecisions % kDecisionLogSize)];
    d = { heard, chords.chord(), keys.key(), chordChanged, keyChanged };
    ++numDecisions;
}
} // namespace halvorin
