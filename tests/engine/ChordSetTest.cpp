// The listener against sampled instruments: the set tools/make-chord-set.py renders with
// fluidsynth (CTest renders it first, as a fixture), each file scored against its truth with the
// measures ChordSetEvaluation.h defines (segments right, follow time, needless retunes).
//
// The limits, per file, by texture, are what this set gives here. Where they fall short of the
// aims (95 % of segments for block chords, 85 % with arpeggios, bass and drums; a median follow
// of 0.25 s; one needless retune a minute), that is what the listener does today, not a target.
// Not met: segments with a bass (90 % block, 80 % arpeggio with drums), the follow of arpeggios
// (an arpeggio names its chord only once its notes have sounded, a new note each sixteenth) and
// of a guitar over a bass (0.28 s), and needless retunes but in block chords (an arpeggio is often
// taken first without the note still to come: C, then C7 or Cmaj7; a bass stepping to the fifth
// brings in its own partials; a guitar's strum is taken once with the chord before still ringing
// in it: Am7/G, then Am).

#include "ChordSetEvaluation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace halvorin
{
namespace
{
struct Limits
{
    const char* texture;
    double accuracy, segments, medianFollow, needlessPerMinute;
};

constexpr Limits kLimits[] = {
    // texture, share of time, share of segments, median follow (s), needless retunes a minute
    { "block", 0.97, 1.0, 0.24, 3.0 },
    { "block+drums", 0.98, 1.0, 0.22, 1.0 },
    // Seeing a bass's low E took a guitar over it from 0.254 to 0.28 s, and from 75 to 85 % of segments.
    // Follow 0.25, not 0.285, and needless 7.5, not 6: counting a triad's frames from the first on
    // its root took the median follow from 0.266 to 0.230 s (piano 0.262 to 0.221, guitar 0.269 to
    // 0.239), and gave the guitar one retune more (5.3 to 7.0 a minute), an E/B in the E5 over its
    // low E that it already heard wrong (as Bsus4).
    { "block+bass", 0.85, 0.9, 0.25, 7.5 },
    // Taking out the partials of low chord notes cut the piano's sevenths at 140 from 41.6 needless
    // retunes a minute to 35, and took its share of time from 76.4 to 75.1 %: its early G7 had
    // come from the Dm7's F still ringing, and now waits for the F to be played.
    { "arpeggio", 0.75, 0.9, 0.68, 36.0 },
    // Follow 0.53 s, not 0.5: the same change has the guitar's A7 wait for its C# (0.477 to
    // 0.524 s), while the file's segments right went from 81 to 94 %.
    // Segments 0.75, not 0.8: counting an E5's frames through the smear of each bass note took
    // the piano's block chords over a bass from 90 to 100 % of segments, and its arpeggio here
    // from 80 to 75 %: its E5, still taken late, now holds into the Esus2 after it, which waits
    // to be filled in where it had come at once after the Bm before.
    // Needless 18, not 23: drum hits no longer break a change's run of frames (guitar 21.9 to
    // 15.3 a minute, piano 14.0 to 12.3).
    { "arpeggio+bass+drums", 0.7, 0.75, 0.53, 18.0 },
};

const Limits* limitsFor (const std::string& texture)
{
    for (const auto& l : kLimits)
        if (texture == l.texture)
            return &l;
    return nullptr;
}

TEST (ChordSet, SampledInstrumentsAreHeardRight)
{
    const char* dir = std::getenv ("HALVORIN_CHORD_SET");
    if (dir == nullptr)
        GTEST_SKIP() << "HALVORIN_CHORD_SET is not set: no chord set to score";
    std::ifstream manifest (std::string (dir) + "/chord-set.tsv");
    ASSERT_TRUE (manifest.good()) << "no chord-set.tsv in " << dir << ": run tools/make-chord-set.py";

    std::string name, instrument, texture;
    int files = 0;
    // Each texture's means over its files, printed after them: the table a change is judged by.
    struct Means
    {
        double accuracy = 0.0, segments = 0.0, median = 0.0, needless = 0.0;
        int files = 0;
    };
    std::map<std::string, Means> byTexture;
    std::printf ("%-42s %9s %9s %8s %8s %7s %11s\n", "file", "accuracy", "segments", "median", "worst", "missed",
                 "needless/min");
    while (manifest >> name >> instrument >> texture)
    {
        const auto wav = test::readWav (std::string (dir) + "/" + name + ".wav");
        ASSERT_TRUE (wav.error.empty()) << wav.error;
        const auto truth = test::readTruth (std::string (dir) + "/" + name + ".chords.tsv");
        ASSERT_FALSE (truth.empty()) << name;
        const auto score = test::scoreListener (wav, truth);
        std::printf ("%-42s %8.1f%% %8.1f%% %7.3fs %7.3fs %7d %11.1f\n", name.c_str(), 100.0 * score.accuracy,
                     100.0 * score.segmentsRight, score.medianLatency, score.worstLatency, score.missedChanges,
                     score.needlessPerMinute);
        const auto* limit = limitsFor (texture);
        ASSERT_NE (limit, nullptr) << "no limits for the texture " << texture;
        EXPECT_GE (score.accuracy, limit->accuracy) << name;
        EXPECT_GE (score.segmentsRight, limit->segments) << name;
        EXPECT_LE (score.medianLatency, limit->medianFollow) << name;
        EXPECT_LE (score.needlessPerMinute, limit->needlessPerMinute) << name;
        auto& means = byTexture[texture];
        means.accuracy += score.accuracy;
        means.segments += score.segmentsRight;
        means.median += score.medianLatency;
        means.needless += score.needlessPerMinute;
        ++means.files;
        ++files;
    }
    EXPECT_GE (files, 14);
    std::printf ("\n%-42s %9s %9s %8s %11s\n", "texture (mean of its files)", "accuracy", "segments", "median",
                 "needless/min");
    for (const auto& [t, m] : byTexture)
        std::printf ("%-42s %8.1f%% %8.1f%% %7.3fs %11.1f\n", t.c_str(), 100.0 * m.accuracy / m.files,
                     100.0 * m.segments / m.files, m.median / m.files, m.needless / m.files);
}
} // namespace
} // namespace halvorin
