#pragma once

#include "engine/listening/Chords.h"
#include "engine/listening/PitchClassAnalyser.h"

#include <array>

// Chords from pitch-class frames. Each frame's chroma (square roots of the levels, so one loud
// note does not outweigh the rest) is matched by cosine against a template per root and quality
// (the chord's notes with the first six partials of each, falling 0.6 per partial, as an
// instrument's spectrum folds them), plus a weight for a template whose root, or less for another
// of its notes, has been in the bass over the last half second.
//
// A new chord is taken only when it beats the one held by a margin for several frames in a row
// and the held one has sounded a minimum time, so a held chord never flickers:
// - fewer frames when it is on another root, far ahead, just after a strike (a block chord is
//   whole as soon as it is struck, an arpeggio's first notes rarely lead by as much);
// - more for a fifth chord on another root (an arpeggio's first two notes), counted while it
//   stays near the best on its root;
// - a triad counts the frames since its root first led, as sevenths on it too (a bass just
//   struck reads low for a moment).
// Another quality on the held root (C and C7, E and E5: what a held chord's own partials and an
// arpeggio's passing emphasis suggest) must also win on the chroma summed since the last change
// or strike, and clearly unless it only adds notes, so the two cannot take turns; a fifth chord
// filled in leads by less on the frames too, its template holding the added note's partials
// already. A chord held a while with nothing struck since drops none of its notes (they only
// fade). A noisy frame (a drum hit) may start or continue a candidate but never ends one; a
// seventh heard only in a bass just struck makes no quick change. Frames too quiet, too noisy or
// with a single pitch class (silence, noise, drums alone) change nothing: the last chord stays.
//
// No allocation: the templates are built in the constructor; frames cost the same every time.
namespace halvorin
{
class ChordTracker
{
public:
    static constexpr int kNumTemplates = kNumPitchClasses * kNumChordQualities;

    // Thresholds, in one place for the tests and for tuning them against the chord set.
    static constexpr float kGateDb = -66.0f; // band power re a full-scale sine
    static constexpr float kMinTonality = 0.3f;
    static constexpr float kSteadyTonality = 0.6f; // below it a frame cannot end a candidate
    static constexpr float kMinScore = 0.78f; // cosine with the template, and the bass's share
    static constexpr float kSwitchMargin = 0.03f;
    static constexpr float kFifthFillMargin = 0.02f; // for a held fifth chord filled in on its root
    static constexpr double kConfirmSeconds = 0.1;
    // A change to another root right after a strike, clearly ahead of the held chord, is taken
    // sooner: a block chord struck is whole at once.
    static constexpr double kQuickConfirmSeconds = 0.06;
    static constexpr float kQuickMargin = 0.15f;
    static constexpr double kStrikeMemorySeconds = 0.15;
    static constexpr double kFifthConfirmSeconds = 0.3; // a fifth chord (E5) is confirmed over this
    // ...through frames where a fuller chord on its root leads it by at most this: a strike's
    // smear and a low bass's partials bring a third or a seventh in for a moment on every beat.
    static constexpr float kFifthSlack = 0.15f;
    // A triad that has led this long counts every frame its root has led, whatever the quality.
    static constexpr double kSettledSeconds = 0.06;
    static constexpr double kMinHoldSeconds = 0.15;
    static constexpr double kBassSeconds = 0.5; // the bass votes leak away over this
    static constexpr double kBassChangeSeconds = 0.4; // a new bass under a held chord, this long
    // A new bass under a held chord is taken only this long after the chord: then a bass still
    // ringing from the chord before can be put right, and after it a bass line moving under the
    // chord (root, fifth, octave) does not revoice the strings at every step.
    static constexpr double kBassSettleSeconds = 0.5;
    static constexpr float kBassWeight = 0.15f; // times the root's share of the bass votes
    static constexpr float kBassToneWeight = 0.05f; // times another chord tone's share
    // While the held chord still fits the frame this well, a bass on another of its notes gives a
    // chord rooted there, whose only new note is the fifth above the bass, no root's weight.
    static constexpr float kBassWalkFit = 0.93f;
    // ...or while that fifth is under this share of the bass note on the compressed chroma (a
    // quarter of its level).
    static constexpr float kBassWalkFaint = 0.5f;
    static constexpr double kSegmentSeconds = 0.15; // the chord since the last change leaks away over this
    // On the chord since the last change, a new quality on the held root must lead the held one
    // by this; by kFillMargin when it only adds notes (an arpeggio filling in).
    static constexpr float kRefineMargin = 0.03f;
    static constexpr float kFillMargin = 0.0f;
    // A note of the held chord counts as gone when its chroma over the last while (kLastingSeconds,
    // strikes or not) is below this share of the strongest pitch class's.
    static constexpr float kDroppedLevel = 0.35f;
    static constexpr double kLastingSeconds = 0.5;
    // Any other note of the held chord too, once the chord has been held this long: a note taken
    // with the chord at its strike and gone within moments rang on from the chord before (Am7/G
    // after G, then Am), but one held longer was played, and its fading is no change of chord
    // (Dmaj7 is no D when the C# dies away first).
    static constexpr double kFadeSeconds = 0.5;
    static constexpr float kStrikeDb = 3.0f; // a rise of the level from one frame to the next
    // A chord on the bass struck since the last strike, within this of the held root's filled-in
    // chord, is taken for it.
    static constexpr float kStruckBassLead = 0.15f;
    // Held this long, with nothing struck for as long, a chord keeps all its notes on its root.
    static constexpr double kRingingSeconds = 0.5;

    ChordTracker();

    // `hopSeconds` is the time between frames.
    void prepare (double hopSeconds) noexcept;
    void reset() noexcept;

    // Takes one frame. Returns true when the chord (or its bass) changed.
    bool process (const PitchClassFrame& frame) noexcept;

    const Chord& chord() const noexcept { return held; }

    // Whether a frame carries harmony at all (the gate); public for the key tracker and tests.
    static bool isHarmonic (const PitchClassFrame& frame) noexcept;

    // The best template for a frame alone, no history: for tests and diagnostics.
    Chord bestMatch (const PitchClassFrame& frame, float* score = nullptr) const noexcept;

private:
    // A template's weight for a pitch class depends only on its quality and the interval from its
    // root, so one row per quality holds every root: shapes[q][(12 - pc) % 12 + root] is the
    // weight of template (root, q) for pitch class pc, bassShapes likewise what a bass vote for pc
    // adds to its score. Two rounds of the twelve intervals, so the twelve roots read as one run;
    // a few cache lines, where a table per pitch class pushed the strings' state out of cache.
    using ShapeRows = std::array<std::array<float, 2 * kNumPitchClasses>, kNumChordQualities>;
    ShapeRows shapes {};
    ShapeRows bassShapes {};
    std::array<float, kNumPitchClasses> bassVotes {};
    // Since the last strike or the first frame of a candidate on a new root, not leaking.
    std::array<float, kNumPitchClasses> struckBassVotes {};
    float bassLeak = 0.0f;
    std::array<float, kNumPitchClasses> segment {}; // compressed chroma since the last change
    float segmentLeak = 0.0f;
    std::array<float, kNumPitchClasses> lasting {}; // compressed chroma, leaking, never restarted
    std::array<float, kNumPitchClasses> lastingWhole {}; // the same of the whole chroma
    float lastingLeak = 0.0f;
    float lastLevelDb = -200.0f; // the last harmonic frame's
    int confirmFrames = 1;
    int quickConfirmFrames = 1;
    int settledFrames = 1;
    int fifthConfirmFrames = 1;
    int strikeMemoryFrames = 1;
    int framesSinceStrike = 1 << 20;
    int holdFrames = 1;
    int bassChangeFrames = 1;
    int bassSettleFrames = 0; // whole frames within kBassSettleSeconds
    int fadeFrames = 1;
    int ringingFrames = 1;
    int lastingFrames = 1;

    Chord held;
    bool filledIn = false; // the held chord added notes to one on its root
    int candidate = -1; // template index
    int candidateFrames = 0;
    int framesSinceChange = 0;
    int bassCandidate = -1;
    int bassCandidateFrames = 0;
    // The fifth chord on the best root while it stays near the best (kFifthSlack), and for how
    // many frames in a row.
    int fifthRunTemplate = -1;
    int fifthRun = 0;
    int rootRun = 0; // frames in a row the candidate has been on its root, another than the held one's

    using Profile = std::array<float, kNumPitchClasses>;
    static Profile compressed (const PitchClassFrame& frame) noexcept;
    void scores (const Profile& x, std::array<float, kNumTemplates>& out) const noexcept;
    // The pitch class with at least `share` of the votes, -1 when none has.
    static int clearVote (const std::array<float, kNumPitchClasses>& votes, float share) noexcept;
    int clearBass (const std::array<float, kNumPitchClasses>& votes, int root, ChordQuality quality,
                   float share) const noexcept;
};
} // namespace halvorin
