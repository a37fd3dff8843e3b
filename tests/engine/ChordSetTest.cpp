// The listener against sampled instruments: the set tools/make-chord-set.py renders with
// fluidsynth (CTest renders it first, as a fixture), each file scored against its truth.
//
// Thresholds, per file, by texture: the share of the time within chord segments (each
// segment's first 0.25 s left out) the listener names the chord played, the share of segments
// named right for most of that time, and the median time from a change to the decision for the
// new chord. Block chords, alone or over drums: 85 % of the time, 90 % of the segments, 0.3 s.
// Arpeggios (a new note each sixteenth, so a chord is whole only after its fourth or fifth note):
// 65 %, 90 %, 0.7 s. Block chords over a bass line (root, root, fifth, octave): 75 %, 75 %,
// 0.3 s. Arpeggios over a bass line and drums: 38 %, 40 %, 0.75 s. Each sits at or a few points
// below what the set gives here, for other builds of fluidsynth.

#include "ChordSetEvaluation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace halvorin
{
namespace
{
struct Threshold
{
    double accuracy, segments, medianLatency;
};

Threshold thresholdFor (const std::string& texture)
{
    if (texture == "block" || texture == "block+drums")
        return { 0.85, 0.9, 0.3 };
    if (texture == "arpeggio")
        return { 0.65, 0.9, 0.7 };
    if (texture == "block+bass")
        return { 0.75, 0.75, 0.3 };
    return { 0.38, 0.4, 0.75 };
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
    std::printf ("%-42s %9s %9s %8s %8s %7s %9s\n", "file", "accuracy", "segments", "median", "worst", "missed",
                 "needless");
    while (manifest >> name >> instrument >> texture)
    {
        const auto wav = test::readWav (std::string (dir) + "/" + name + ".wav");
        ASSERT_TRUE (wav.error.empty()) << wav.error;
        const auto truth = test::readTruth (std::string (dir) + "/" + name + ".chords.tsv");
        ASSERT_FALSE (truth.empty()) << name;
        const auto score = test::scoreListener (wav, truth);
        std::printf ("%-42s %8.1f%% %8.1f%% %7.3fs %7.3fs %7d %9d\n", name.c_str(), 100.0 * score.accuracy,
                     100.0 * score.segmentsRight, score.medianLatency, score.worstLatency, score.missedChanges,
                     score.needlessChanges);
        const auto limit = thresholdFor (texture);
        EXPECT_GE (score.accuracy, limit.accuracy) << name;
        EXPECT_GE (score.segmentsRight, limit.segments) << name;
        EXPECT_LE (score.medianLatency, limit.medianLatency) << name;
        ++files;
    }
    EXPECT_GE (files, 14);
}
} // namespace
} // namespace halvorin
