#pragma once

#include "engine/listening/ChordTracker.h"
#include "engine/listening/Chords.h"
#include "engine/listening/KeyTracker.h"
#include "engine/listening/PitchClassAnalyser.h"

#include <array>
#include <cstdint>

// What the input is playing: the chord and the key, heard from the dry input (never the
// strings' output, or they would feed their own tuning). The processor owns one, prepares it
// with the sample rate and feeds it every block on the audio thread; after prepare() nothing
// allocates, locks or waits, and each hop of analysis costs the same.
//
// The analysis runs at a fixed hop counted in input samples, so the decisions, and the samples
// they are taken at, are the same however the input is cut into blocks.
namespace halvorin
{
// A decision as it was taken: the input sample it was taken at (counted from prepare or reset),
// and the chord and key from then on.
struct ListeningDecision
{
    std::int64_t sample = 0;
    Chord chord;
    MusicalKey key;
    bool chordChanged = false;
    bool keyChanged = false;
};

class InputListener
{
public:
    static constexpr int kDecisionLogSize = 16;

    void prepare (double sampleRate); // allocates
    void reset() noexcept; // forgets the chord, the key and the signal; stays prepared

    // One block of the dry input; `right` may be null for a mono input.
    void process (const float* left, const float* right, int numFrames) noexcept;

    // Input samples until the next hop of analysis, which may take a decision at its last
    // sample; a caller that cuts its blocks there applies a decision from the very next sample.
    int samplesUntilNextHop() const noexcept { return analyser.samplesUntilFrame(); }
    int hopSamples() const noexcept { return analyser.hopInputSamples(); }

    const Chord& chord() const noexcept { return chords.chord(); }
    const MusicalKey& key() const noexcept { return keys.key(); }

    // Decisions so far; the last kDecisionLogSize of them can be read back, so a caller that
    // looks once a block sees every one, however large its blocks.
    std::uint64_t decisionCount() const noexcept { return numDecisions; }
    const ListeningDecision& decision (std::uint64_t index) const noexcept
    {
        return log[static_cast<std::size_t> (index % kDecisionLogSize)];
    }

    std::int64_t samplesHeard() const noexcept { return heard; }
    double sampleRate() const noexcept { return rate; }
    const PitchClassFrame& lastFrame() const noexcept { return analyser.frame(); }

private:
    PitchClassAnalyser analyser;
    ChordTracker chords;
    KeyTracker keys;
    std::array<ListeningDecision, kDecisionLogSize> log {};
    std::uint64_t numDecisions = 0;
    std::int64_t heard = 0;
    double rate = 48000.0;

    void take (const PitchClassFrame& frame) noexcept;
};
} // namespace halvorin
