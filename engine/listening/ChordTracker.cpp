#include "engine/listening/ChordTracker.h"

#include "engine/listening/ListeningKernels.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace halvorin
{
namespace
{
constexpr int kPartials = 6;
constexpr float kPartialFall = 0.6f;
constexpr float kSecondClassShare = 0.2f; // of the strongest, for a frame to hold harmony

int roundedFrames (double seconds, double hopSeconds)
{
    return std::max (1, static_cast<int> (std::lround (seconds / hopSeconds)));
}

ChordQuality qualityOf (int templateIndex) { return static_cast<ChordQuality> (templateIndex / kNumPitchClasses); }
int rootOf (int templateIndex) { return templateIndex % kNumPitchClasses; }
int templateOf (const Chord& c) { return static_cast<int> (c.quality) * kNumPitchClasses + c.root; }

// The template's notes as twelve bits.
unsigned toneSet (int templateIndex)
{
    const auto& shape = kChordShapes[static_cast<std::size_t> (qualityOf (templateIndex))];
    unsigned bits = 0;
    for (int n = 0; n < shape.size; ++n)
        bits |= 1u << ((rootOf (templateIndex) + shape.intervals[static_cast<std::size_t> (n)]) % kNumPitchClasses);
    return bits;
}

} // namespace

ChordTracker::ChordTracker()
{
    std::array<int, kPartials> partialClass {};
    for (int h = 1; h <= kPartials; ++h)
        partialClass[static_cast<std::size_t> (h - 1)] =
            static_cast<int> (std::lround (12.0 * std::log2 (static_cast<double> (h)))) % kNumPitchClasses;

    // Each quality on root C: interval i is pitch class i.
    for (int q = 0; q < kNumChordQualities; ++q)
    {
        const auto& shape = kChordShapes[static_cast<std::size_t> (q)];
        const auto at = static_cast<std::size_t> (q);
        Profile tmpl {}, bass {};
        for (int n = 0; n < shape.size; ++n)
        {
            float weight = 1.0f;
            const int tone = shape.intervals[static_cast<std::size_t> (n)] % kNumPitchClasses;
            // A bass on the root counts most, on another chord tone less (an inversion), elsewhere not.
            bass[static_cast<std::size_t> (tone)] = n == 0 ? kBassWeight : kBassToneWeight;
            for (int h = 0; h < kPartials; ++h, weight *= kPartialFall)
                tmpl[static_cast<std::size_t> ((tone + partialClass[static_cast<std::size_t> (h)])
                                               % kNumPitchClasses)] += weight;
        }
        float norm = 0.0f;
        for (float v : tmpl)
            norm += v * v;
        norm = std::sqrt (norm);
        // Entry m is the interval (12 - m) % 12 above the root: pitch class pc of root r is at
        // (12 - pc) % 12 + r.
        for (int m = 0; m < 2 * kNumPitchClasses; ++m)
        {
            const auto interval = static_cast<std::size_t> ((2 * kNumPitchClasses - m) % kNumPitchClasses);
            shapes[at][static_cast<std::size_t> (m)] = tmpl[interval] / norm;
            bassShapes[at][static_cast<std::size_t> (m)] = bass[interval];
        }
    }
    prepare (PitchClassAnalyser::kHop / PitchClassAnalyser::kTargetAnalysisRate);
}

void ChordTracker::prepare (double hopSeconds) noexcept
{
    bassLeak = static_cast<float> (std::exp (-hopSeconds / kBassSeconds));
    confirmFrames = roundedFrames (kConfirmSeconds, hopSeconds);
    quickConfirmFrames = roundedFrames (kQuickConfirmSeconds, hopSeconds);
    settledFrames = roundedFrames (kSettledSeconds, hopSeconds);
    fifthConfirmFrames = roundedFrames (kFifthConfirmSeconds, hopSeconds);
    strikeMemoryFrames = roundedFrames (kStrikeMemorySeconds, hopSeconds);
    holdFrames = roundedFrames (kMinHoldSeconds, hopSeconds);
    bassChangeFrames = roundedFrames (kBassChangeSeconds, hopSeconds);
    bassSettleFrames = static_cast<int> (std::floor (kBassSettleSeconds / hopSeconds));
    fadeFrames = roundedFrames (kFadeSeconds, hopSeconds);
    ringingFrames = roundedFrames (kRingingSeconds, hopSeconds);
    lastingFrames = roundedFrames (kLastingSeconds, hopSeconds);
    segmentLeak = static_cast<float> (std::exp (-hopSeconds / kSegmentSeconds));
    lastingLeak = static_cast<float> (std::exp (-hopSeconds / kLastingSeconds));
    reset();
}

void ChordTracker::reset() noexcept
{
    fifthRunTemplate = -1;
    fifthRun = 0;
    rootRun = 0;
    bassVotes.fill (0.0f);
    struckBassVotes.fill (0.0f);
    held = {};
    filledIn = false;
    candidate = -1;
    candidateFrames = 0;
    framesSinceChange = 0;
    bassCandidate = -1;
    bassCandidateFrames = 0;
    segment.fill (0.0f);
    lasting.fill (0.0f);
    lastingWhole.fill (0.0f);
    lastLevelDb = -200.0f;
    framesSinceStrike = 1 << 20;
}

bool ChordTracker::isHarmonic (const PitchClassFrame& frame) noexcept
{
    if (frame.levelDb < kGateDb || frame.tonality < kMinTonality)
        return false;
    const float strongest = *std::max_element (frame.chroma.begin(), frame.chroma.end());
    if (! (strongest > 0.0f))
        return false;
    int classes = 0;
    for (float v : frame.chroma)
        classes += v >= kSecondClassShare * strongest ? 1 : 0;
    return classes >= 2;
}

ChordTracker::Profile ChordTracker::compressed (const PitchClassFrame& frame) noexcept
{
    Profile y {};
    const float top = *std::max_element (frame.chroma.begin(), frame.chroma.end());
    if (! (top > 0.0f))
        return y;
    for (int i = 0; i < kNumPitchClasses; ++i)
        y[static_cast<std::size_t> (i)] = std::sqrt (frame.chroma[static_cast<std::size_t> (i)] / top);
    return y;
}

void ChordTracker::scores (const Profile& x, std::array<float, kNumTemplates>& out) const noexcept
{
    float norm = 0.0f;
    for (float v : x)
        norm += v * v;
    norm = norm > 0.0f ? 1.0f / std::sqrt (norm) : 0.0f;

    float votes = 0.0f;
    for (float v : bassVotes)
        votes += v;
    const float share = votes > 0.0f ? 1.0f / votes : 0.0f;

    // Every template at once, each root's sum in lanes.
    std::array<float, kNumPitchClasses> xs, bs;
    for (std::size_t pc = 0; pc < xs.size(); ++pc)
    {
        xs[pc] = x[pc] * norm;
        bs[pc] = bassVotes[pc] * share;
    }
    static_assert (std::tuple_size_v<ShapeRows::value_type> == 2 * kNumPitchClasses);
    listening::templateScores (shapes[0].data(), bassShapes[0].data(), kNumChordQualities, xs.data(), bs.data(),
                               out.data());

    // A bass walking under a held chord (root, fifth, root) is no evidence for a chord rooted on
    // the note it walks to when that chord's only new note is the fifth above it, the bass's own
    // third partial: with the chord's notes faint under the loud bass, A turns into Esus4 (A, E
    // and B) on every beat the bass plays E. Such a chord counts that bass only as a chord tone,
    // as the held chord does, while the held chord still fits the frame well, or while that new
    // note is faint beside the bass (what is left of its partial once taken out, as the held
    // chord dies away late in a slow bar: Bm7 to F#sus4); a power chord on that bass is still
    // taken then, its fifth one string of three. A chord on that note that brings in another new
    // note (Em7 to Gmaj7) or drops some (Amaj7 to C#m), or the bass on the held chord's own bass
    // (F#m7/A to A), keeps the root's weight.
    if (held.valid())
    {
        const bool fits = out[static_cast<std::size_t> (templateOf (held))] >= kBassWalkFit;
        const unsigned heldTones = toneSet (templateOf (held));
        const unsigned heldBass = held.bass >= 0 ? 1u << held.bass : 0u;
        const unsigned walkedTo = heldTones & ~(1u << held.root) & ~heldBass;
        for (int pc = 0; pc < kNumPitchClasses; ++pc)
        {
            const float vote = bs[static_cast<std::size_t> (pc)];
            if ((walkedTo & (1u << pc)) == 0 || ! (vote > 0.0f))
                continue;
            const int above = (pc + 7) % kNumPitchClasses;
            const bool faint = x[static_cast<std::size_t> (above)] < kBassWalkFaint * x[static_cast<std::size_t> (pc)];
            if (! fits && ! faint)
                continue;
            for (int q = 0; q < kNumChordQualities; ++q)
                if ((fits || q != static_cast<int> (ChordQuality::fifth))
                    && (toneSet (q * kNumPitchClasses + pc) & ~heldTones) == 1u << above)
                    out[static_cast<std::size_t> (q * kNumPitchClasses + pc)] -= vote * (kBassWeight - kBassToneWeight);
        }
    }
}

Chord ChordTracker::bestMatch (const PitchClassFrame& frame, float* score) const noexcept
{
    std::array<float, kNumTemplates> s {};
    scores (compressed (frame), s);
    const int best = listening::firstLargest (s.data(), static_cast<int> (s.size()));
    if (score != nullptr)
        *score = s[static_cast<std::size_t> (best)];
    return { rootOf (best), qualityOf (best), rootOf (best) };
}

int ChordTracker::clearVote (const std::array<float, kNumPitchClasses>& votes, float share) noexcept
{
    float total = 0.0f;
    for (float v : votes)
        total += v;
    const auto top = static_cast<int> (std::max_element (votes.begin(), votes.end()) - votes.begin());
    return total > 0.0f && votes[static_cast<std::size_t> (top)] >= share * total ? top : -1;
}

int ChordTracker::clearBass (const std::array<float, kNumPitchClasses>& votes, int root, ChordQuality quality,
                             float share) const noexcept
{
    const int top = clearVote (votes, share);
    return top >= 0 && chordContains (root, quality, top) ? top : -1;
}

bool ChordTracker::process (const PitchClassFrame& frame) noexcept
{
    ++framesSinceChange;
    if (! isHarmonic (frame))
        return false;

    for (float& v : bassVotes)
        v *= bassLeak;
    if (frame.bass >= 0)
        bassVotes[static_cast<std::size_t> (frame.bass)] += 1.0f;

    const Profile y = compressed (frame);
    std::array<float, kNumTemplates> s {};
    scores (y, s);
    int best = listening::firstLargest (s.data(), static_cast<int> (s.size()));
    const float heldScore = held.valid() ? s[static_cast<std::size_t> (templateOf (held))] : 0.0f;

    // The chord since the last change or strike: frames summed, leaking slowly, so a note of an
    // arpeggio struck a while ago still counts and what one frame lacks does not flip the chord.
    // A strike (the level jumping) starts it afresh: what rang before it is no evidence against
    // what is played now.
    const bool struck = frame.levelDb >= lastLevelDb + kStrikeDb;
    lastLevelDb = frame.levelDb;
    if (struck)
        struckBassVotes.fill (0.0f);
    if (frame.bass >= 0)
        struckBassVotes[static_cast<std::size_t> (frame.bass)] += 1.0f;
    framesSinceStrike = struck ? 0 : std::min (framesSinceStrike + 1, 1 << 20);
    int struckBass = clearVote (struckBassVotes, 0.5f); // the bass since the strike, if clear
    for (int i = 0; i < kNumPitchClasses; ++i)
        lasting[static_cast<std::size_t> (i)] =
            lasting[static_cast<std::size_t> (i)] * lastingLeak + y[static_cast<std::size_t> (i)];
    const float wholeTop = *std::max_element (frame.wholeChroma.begin(), frame.wholeChroma.end());
    for (int i = 0; i < kNumPitchClasses; ++i)
        lastingWhole[static_cast<std::size_t> (i)] = lastingWhole[static_cast<std::size_t> (i)] * lastingLeak
            + (wholeTop > 0.0f ? std::sqrt (frame.wholeChroma[static_cast<std::size_t> (i)] / wholeTop) : 0.0f);
    for (int i = 0; i < kNumPitchClasses; ++i)
        segment[static_cast<std::size_t> (i)] =
            (struck ? 0.0f : segment[static_cast<std::size_t> (i)] * segmentLeak) + y[static_cast<std::size_t> (i)];

    // A new chord struck while the held one rings on reads at first as the held chord filled in
    // (F#m, then A struck: F#m7, A's notes and the F# still sounding). With a new bass since the
    // strike (neither the held root nor the held chord's own bass, which an arpeggio filling in
    // keeps: Am/C to Am7), a chord on that bass made of the same notes less the held root, nearly
    // as good, is what was played; so is the same notes named from that bass when the held chord
    // does not hold it (E, then Asus2 struck: Esus4/A), where a bass walking to the held chord's
    // fifth (D7, A: Dsus2 is Asus4) stays a walk.
    if (held.valid() && rootOf (best) == held.root && struckBass >= 0 && struckBass != held.root
        && struckBass != held.bass)
    {
        const unsigned bestTones = toneSet (best), heldTones = toneSet (templateOf (held));
        int played = -1;
        for (int q = 0; q < kNumChordQualities; ++q)
        {
            const int t = q * kNumPitchClasses + struckBass;
            if ((toneSet (t) & ~bestTones) == 0
                && ((toneSet (t) & (1u << held.root)) == 0
                    || (toneSet (t) == bestTones && (heldTones & (1u << struckBass)) == 0))
                && (played < 0 || s[static_cast<std::size_t> (t)] > s[static_cast<std::size_t> (played)]))
                played = t;
        }
        if (played >= 0 && s[static_cast<std::size_t> (played)] >= s[static_cast<std::size_t> (best)] - kStruckBassLead)
            best = played;
    }
    const float bestScore = s[static_cast<std::size_t> (best)];
    // A fifth chord filled in (E5 to Esus2, E or Em) needs a smaller lead: its template already
    // holds much of what is added, as partials of its two notes (F# is B's third).
    const bool fillsFifth = held.valid() && held.quality == ChordQuality::fifth && rootOf (best) == held.root
        && (toneSet (best) & toneSet (templateOf (held))) == toneSet (templateOf (held));
    const float switchMargin = fillsFifth ? kFifthFillMargin : kSwitchMargin;
    const bool better = bestScore >= kMinScore
        && (! held.valid() || (best != templateOf (held) && bestScore >= heldScore + switchMargin));
    // A noisy frame (a drum hit, the first moment of a strike) may start a candidate or go on
    // with it, but neither replaces nor ends one: its chord is as much the noise's.
    const bool noisy = frame.tonality < kSteadyTonality;
    if (better && (! noisy || best == candidate || candidate < 0))
    {
        const bool newRoot = ! held.valid() || rootOf (best) != held.root;
        rootRun = newRoot && candidate >= 0 && rootOf (best) == rootOf (candidate) ? rootRun + 1 : 1;
        // A candidate on a new root starts the bass afresh too: an arpeggio's notes rarely read
        // as strikes, and the votes since the last one still hold the chord before's bass (Dm/A
        // after Am, then Dm once the leaking votes turn, a needless retune while Dm is held).
        if (newRoot && rootRun == 1)
        {
            struckBassVotes.fill (0.0f);
            if (frame.bass >= 0)
                struckBassVotes[static_cast<std::size_t> (frame.bass)] += 1.0f;
            struckBass = frame.bass; // the one vote
        }
        candidateFrames = best == candidate ? candidateFrames + 1 : 1;
        candidate = best;
    }
    else if (! noisy)
    {
        candidate = -1;
        candidateFrames = 0;
        rootRun = 0;
    }

    // Between chords on the same root (C and C7, E5 and E), the frames alone decide nothing: the
    // chord since the last change or strike must agree too. Adding notes to the held chord (an
    // arpeggio filling in) needs only the agreement; dropping or changing them, a clear lead, so
    // the two cannot take turns.
    bool agreed = true;
    if (candidate >= 0 && held.valid() && rootOf (candidate) == rootOf (templateOf (held)))
    {
        std::array<float, kNumTemplates> sinceChange {};
        scores (segment, sinceChange);
        const unsigned candidateTones = toneSet (candidate), heldTones = toneSet (templateOf (held));
        const float margin = (candidateTones & heldTones) == heldTones ? kFillMargin : kRefineMargin;
        agreed = sinceChange[static_cast<std::size_t> (candidate)]
            >= sinceChange[static_cast<std::size_t> (templateOf (held))] + margin;
        // Dropping a note the held chord was filled in with (G to G7, then back), or its third (A
        // to A5), needs that note gone for a while, not a moment: an arpeggio's seventh fades
        // between its strikes while the root is struck again, and a strummed third is one string
        // of six, under a bass whose partials outweigh it on every other beat. So does dropping
        // any note of a chord held a while: a block chord's seventh dies away before the rest.
        // A triad's third must be gone before a low note's partials are taken out too: a bass
        // on the root sounds the major third as its fifth partial, and with it out of the
        // chroma a strummed third is gone on every beat the bass plays the root (A, A5, A...).
        if ((filledIn || qualityOf (candidate) == ChordQuality::fifth || framesSinceChange >= fadeFrames)
            && (candidateTones & heldTones) == candidateTones)
        {
            const unsigned dropped = heldTones & ~candidateTones;
            const bool thirdOnly = qualityOf (candidate) == ChordQuality::fifth && std::popcount (dropped) == 1;
            const float top = *std::max_element (lasting.begin(), lasting.end());
            const float wholeTop = *std::max_element (lastingWhole.begin(), lastingWhole.end());
            for (int pc = 0; pc < kNumPitchClasses; ++pc)
                if (dropped & (1u << pc))
                    agreed = agreed && lasting[static_cast<std::size_t> (pc)] < kDroppedLevel * top
                        && (! thirdOnly || lastingWhole[static_cast<std::size_t> (pc)] < kDroppedLevel * wholeTop);
            // Nor before the chord has sounded as long as the lasting chroma reaches back: till
            // then that is mostly the chord before, which may not have held this third at all.
            if (thirdOnly && framesSinceChange < lastingFrames)
                agreed = false;
        }
    }

    // A chord held a while with nothing struck for as long only rings on: a note fading faster
    // than the rest (a guitar's third, struck once at the arpeggio's start) leaves no power chord.
    if (candidate >= 0 && held.valid() && rootOf (candidate) == held.root
        && (toneSet (candidate) & toneSet (templateOf (held))) == toneSet (candidate)
        && framesSinceStrike > ringingFrames && framesSinceChange > ringingFrames)
        agreed = false;
    // No quick change to a seventh chord whose seventh is the bass heard since the strike: a bass
    // just struck reads a semitone or a tone low for a moment (G1 as F#1, and G's notes make
    // Gmaj7/F#), or the bass of the chord before still sounds (C#m struck after B, as C#7/B).
    bool seventhInBass = false;
    if (candidate >= 0)
    {
        const int above =
            struckBass >= 0 ? (struckBass - rootOf (candidate) + kNumPitchClasses) % kNumPitchClasses : -1;
        const ChordQuality q = qualityOf (candidate);
        seventhInBass = (q == ChordQuality::major7 && above == 11)
            || ((q == ChordQuality::dominant7 || q == ChordQuality::minor7) && above == 10);
    }
    const bool quick = candidate >= 0 && held.valid() && rootOf (candidate) != held.root
        && framesSinceStrike <= strikeMemoryFrames && bestScore >= heldScore + kQuickMargin && ! seventhInBass;
    // Two notes a fifth apart are also what one note and its third partial look like, and how
    // most arpeggios begin: a fifth chord on a new root must last longer before it is taken.
    const int needed = candidate >= 0 && qualityOf (candidate) == ChordQuality::fifth && rootOf (candidate) != held.root
        ? fifthConfirmFrames
        : (quick ? quickConfirmFrames : confirmFrames);
    // A fifth chord on a new root counts its frames while it stays near the frame's best on its
    // root, not only while it is the best.
    {
        const int fifth = static_cast<int> (ChordQuality::fifth) * kNumPitchClasses + rootOf (best);
        const float fifthScore = s[static_cast<std::size_t> (fifth)];
        const bool near = (! held.valid() || (rootOf (best) != held.root && fifthScore >= heldScore + kSwitchMargin))
            && fifthScore >= kMinScore && fifthScore >= bestScore - kFifthSlack;
        fifthRun = near ? (fifth == fifthRunTemplate ? fifthRun + 1 : 1) : 0;
        fifthRunTemplate = near ? fifth : -1;
    }
    int run = candidate >= 0 && candidate == fifthRunTemplate ? std::max (candidateFrames, fifthRun) : candidateFrames;
    // Over a bass just struck, a new triad reads first as a seventh on its root (the bass a
    // semitone low for a moment: G7/F, Gmaj7/F#, then G): once the triad itself leads, its
    // frames count from the first on that root.
    if (candidate >= 0 && candidateFrames >= settledFrames && std::popcount (toneSet (candidate)) == 3)
        run = std::max (run, rootRun);
    if (candidate >= 0 && agreed && run >= needed && (! held.valid() || framesSinceChange >= holdFrames))
    {
        const int root = rootOf (candidate);
        const ChordQuality quality = qualityOf (candidate);
        // A new chord takes its bass from what was heard since the last strike (or since its root
        // first led), when that is clear: the leaking votes still hold the bass of the chord
        // before, which may be one of this chord's tones too (the C of C before Am), and would
        // voice the strings from it.
        const int struckTone = clearBass (struckBassVotes, root, quality, 0.5f);
        const int bass = struckTone >= 0 ? struckTone : clearBass (bassVotes, root, quality, 0.5f);
        filledIn = held.valid() && root == held.root
            && (toneSet (candidate) & toneSet (templateOf (held))) == toneSet (templateOf (held));
        held = { root, quality, bass >= 0 ? bass : root };
        candidate = -1;
        candidateFrames = 0;
        rootRun = 0;
        framesSinceChange = 0;
        segment = y;
        bassCandidate = -1;
        bassCandidateFrames = 0;
        return true;
    }

    // Under a held chord the bass moves only when another chord tone stays in the bass, and only
    // while the chord is new.
    if (held.valid() && framesSinceChange <= bassSettleFrames)
    {
        const int bass = clearBass (bassVotes, held.root, held.quality, 0.6f);
        if (bass >= 0 && bass != held.bass)
        {
            bassCandidateFrames = bass == bassCandidate ? bassCandidateFrames + 1 : 1;
            bassCandidate = bass;
            if (bassCandidateFrames >= bassChangeFrames)
            {
                held.bass = bass;
                bassCandidate = -1;
                bassCandidateFrames = 0;
                return true;
            }
        }
        else
        {
            bassCandidate = -1;
            bassCandidateFrames = 0;
        }
    }
    return false;
}
} // namespace halvorin
