#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace halvorin
{

// The resonance fade and what the host's transport does to it. When the transport stops, the
// strings' output fades out over 50 ms and the strings are then emptied, unless "keep tails" is
// on; Clear does the same whatever the transport does; a pluck, or the host playing again, ends a
// fade at once. The processor runs it around the vector bank and the tests' model of the
// processor around the reference bank, so the two follow the same rules by construction.
//
// Audio thread only; plain values, nothing allocates. The caller empties the strings when a
// function below says so.
class FadeTransport
{
public:
    // A new rate: the fade lasts 50 ms at it; the transport is unknown again and no fade runs.
    void prepare (double sampleRate)
    {
        // Rounded half to even, as the processor always rounded it.
        fadeLength = std::max (1, static_cast<int> (std::lrint (0.05 * sampleRate)));
        fadeLeft = 0;
        fadeClears = false;
        transportKnown = false;
        wasPlaying = false;
    }

    // ---- At a block's start, in this order ----------------------------------------------------

    // "Keep tails", and whether the host's transport plays when the host says. Returns true when
    // the strings are to be emptied now.
    bool startBlock (bool keepTails, std::optional<bool> playing)
    {
        // Keep tails abandons a stop fade where it is; a Clear fade goes on.
        if (keepTails && ! fadeClears)
            fadeLeft = 0;
        if (! playing.has_value())
            return false;

        // A running Clear fade goes on through a stop: restarted as a stop fade it would forget
        // that it clears, and keep tails would then abandon it.
        const bool clearing = fadeClears && fadeLeft > 0;
        if (transportKnown && wasPlaying && ! *playing && ! keepTails && ! clearing)
        {
            fadeLeft = fadeLength;
            fadeClears = false;
        }

        // Whatever started a fade, the host playing again wants the strings empty now.
        bool emptyNow = false;
        if (*playing && fadeLeft > 0)
        {
            emptyNow = true;
            fadeLeft = 0;
            fadeClears = false;
        }

        wasPlaying = *playing;
        transportKnown = true;
        return emptyNow;
    }

    // Clear: fade out, then empty the strings.
    void clear()
    {
        fadeLeft = fadeLength;
        fadeClears = true;
    }

    // A pluck ends any fade, so that the burst is heard.
    void pluck()
    {
        fadeLeft = 0;
        fadeClears = false;
    }

    // ---- Through the block ----------------------------------------------------------------------

    bool fading() const noexcept { return fadeLeft > 0; }
    int framesLeft() const noexcept { return fadeLeft; } // 0 when no fade runs
    int length() const noexcept { return fadeLength; }

    // The wet gain `frame` frames on from here (fewer than framesLeft()): from 1 at the fade's
    // start down towards 0.
    float gain (int frame) const noexcept
    {
        return static_cast<float> (fadeLeft - frame) / static_cast<float> (fadeLength);
    }

    // Moves a running fade on by `frames` (at most framesLeft()). Returns true when it ends here:
    // the strings are then to be emptied.
    bool advance (int frames)
    {
        if (fadeLeft <= 0)
            return false;
        fadeLeft = std::max (0, fadeLeft - frames);
        if (fadeLeft > 0)
            return false;
        fadeClears = false;
        return true;
    }

private:
    int fadeLength = 2400;
    int fadeLeft = 0;
    // Whether the running fade was asked for by Clear: keep tails abandons only a stop fade, so
    // Clear always empties the strings.
    bool fadeClears = false;
    bool transportKnown = false;
    bool wasPlaying = false;
};

} // namespace halvorin
