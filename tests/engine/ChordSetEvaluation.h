#pragma once

// Reading the chord test set (tools/make-chord-set.py) and scoring the listener against it:
// a WAV reader for what fluidsynth writes, the truth files, and the measures.

#include "engine/listening/InputListener.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace halvorin::test
{
struct WavAudio
{
    double sampleRate = 0.0;
    int channels = 0;
    std::vector<float> left, right; // right is empty for a mono file
    std::string error;
};

// 16-bit or 24-bit PCM, or 32-bit float, one or two channels; anything else gives an error.
inline WavAudio readWav (const std::string& path)
{
    WavAudio wav;
    std::ifstream file (path, std::ios::binary);
    const std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (file)), {});
    auto u32 = [&] (std::size_t at)
    {
        return static_cast<std::uint32_t> (bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16
                                           | static_cast<std::uint32_t> (bytes[at + 3]) << 24);
    };
    auto u16 = [&] (std::size_t at) { return static_cast<std::uint16_t> (bytes[at] | bytes[at + 1] << 8); };
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0
        || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
    {
        wav.error = "not a RIFF WAVE file: " + path;
        return wav;
    }
    int format = 0, bits = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();)
    {
        const std::uint32_t size = u32 (at + 4);
        const std::size_t body = at + 8;
        if (body + size > bytes.size())
            break;
        if (std::memcmp (bytes.data() + at, "fmt ", 4) == 0 && size >= 16)
        {
            format = u16 (body);
            wav.channels = u16 (body + 2);
            wav.sampleRate = u32 (body + 4);
            bits = u16 (body + 14);
            if (format == 0xFFFE && size >= 26)
                format = u16 (body + 24); // the extensible format's sub-format
        }
        else if (std::memcmp (bytes.data() + at, "data", 4) == 0)
        {
            const bool pcm = format == 1 && (bits == 16 || bits == 24);
            const bool floats = format == 3 && bits == 32;
            if (! (pcm || floats) || wav.channels < 1 || wav.channels > 2)
            {
                wav.error = "unsupported WAV format in " + path;
                return wav;
            }
            const std::size_t frameBytes = static_cast<std::size_t> (bits / 8 * wav.channels);
            const std::size_t frames = size / frameBytes;
            wav.left.resize (frames);
            if (wav.channels == 2)
                wav.right.resize (frames);
            for (std::size_t f = 0; f < frames; ++f)
                for (int c = 0; c < wav.channels; ++c)
                {
                    const std::size_t p = body + f * frameBytes + static_cast<std::size_t> (c * bits / 8);
                    float v;
                    if (floats)
                        std::memcpy (&v, bytes.data() + p, 4);
                    else if (bits == 16)
                        v = static_cast<float> (static_cast<std::int16_t> (u16 (p))) / 32768.0f;
                    else
                        v = static_cast<float> (static_cast<std::int32_t> (u32 (p - 1) & 0xFFFFFF00u)) / 2147483648.0f;
                    (c == 0 ? wav.left : wav.right)[f] = v;
                }
            return wav;
        }
        at = body + size + (size & 1);
    }
    wav.error = "no audio in " + path;
    return wav;
}

struct Segment
{
    double start, end;
    std::string chord;
};

inline std::vector<Segment> readTruth (const std::string& path)
{
    std::vector<Segment> segments;
    std::ifstream file (path);
    std::string line;
    while (std::getline (file, line))
    {
        std::istringstream fields (line);
        Segment s;
        if (fields >> s.start >> s.end >> s.chord)
            segments.push_back (s);
    }
    return segments;
}

// How the listener did on one file. The measures, defined once here:
// - A segment is right when the chord the listener holds is the segment's chord for more than
//   half of the segment's time after its first kSettleSeconds.
// - The follow time of a change is the time from the first sample of the new chord's segment to
//   the decision that takes the new chord; zero when the chord held already is the new one, and
//   endless when no decision within the segment takes it (a missed change). The median runs over
//   every change, missed ones included.
// - A needless retune is any decision within a segment other than the one that first takes the
//   segment's chord: a wrong chord taken, or a right one left and taken again. A right chord
//   taken late is no needless retune; it counts in the follow time.
struct ChordSetScore
{
    double accuracy = 0.0; // share of the time within segments, each segment's first 0.25 s left out
    double segmentsRight = 0.0;
    double medianLatency = 0.0; // seconds
    double worstLatency = 0.0; // of the changes taken
    int missedChanges = 0;
    int needlessChanges = 0;
    double needlessPerMinute = 0.0; // per minute of chord segments
    double seconds = 0.0;
};

// One decision as scored: when it was taken and the chord's name.
struct HeardChord
{
    double seconds;
    std::string chord;
};

inline constexpr double kSettleSeconds = 0.25;

// Feeds the file through a listener in 512-frame blocks; the chord held after each decision that
// changed its name (a new bass under the same chord is not judged).
inline std::vector<HeardChord> listenTo (const WavAudio& wav)
{
    InputListener listener;
    listener.prepare (wav.sampleRate);
    std::vector<HeardChord> heard;
    std::uint64_t seen = 0;
    const std::size_t frames = wav.left.size();
    for (std::size_t at = 0; at < frames; at += 512)
    {
        const int n = static_cast<int> (std::min<std::size_t> (512, frames - at));
        listener.process (wav.left.data() + at, wav.right.empty() ? nullptr : wav.right.data() + at, n);
        for (; seen < listener.decisionCount(); ++seen)
        {
            const auto& d = listener.decision (seen);
            if (d.chordChanged && (heard.empty() || heard.back().chord != chordName (d.chord)))
                heard.push_back ({ static_cast<double> (d.sample) / wav.sampleRate, chordName (d.chord) });
        }
    }
    return heard;
}

inline ChordSetScore scoreDecisions (const std::vector<HeardChord>& heard, const std::vector<Segment>& truth,
                                     double seconds)
{
    auto chordAt = [&] (double t)
    {
        std::string name;
        for (const auto& h : heard)
            if (h.seconds <= t)
                name = h.chord;
        return name;
    };

    ChordSetScore score;
    double right = 0.0, scored = 0.0, segmentSeconds = 0.0;
    int segmentsRight = 0;
    std::vector<double> latencies;
    constexpr double step = 0.01;
    for (std::size_t i = 0; i < truth.size(); ++i)
    {
        const auto& s = truth[i];
        segmentSeconds += s.end - s.start;
        double segmentRight = 0.0, segmentScored = 0.0;
        for (double t = s.start + kSettleSeconds; t < s.end; t += step)
        {
            segmentScored += step;
            segmentRight += chordAt (t) == s.chord ? step : 0.0;
        }
        right += segmentRight;
        scored += segmentScored;
        segmentsRight += segmentRight > 0.5 * segmentScored ? 1 : 0;

        // Just before the segment: whether the strings already sound its chord.
        bool taken = false;
        for (const auto& h : heard)
            if (h.seconds < s.start)
                taken = h.chord == s.chord;
        const bool change = i > 0 && truth[i - 1].chord != s.chord;
        if (change && taken)
            latencies.push_back (0.0);
        for (const auto& h : heard)
        {
            if (h.seconds < s.start || h.seconds >= s.end)
                continue;
            if (! taken && h.chord == s.chord)
            {
                taken = true;
                if (change)
                    latencies.push_back (h.seconds - s.start);
            }
            else
                ++score.needlessChanges;
        }
        if (change && ! taken)
        {
            ++score.missedChanges;
            latencies.push_back (std::numeric_limits<double>::infinity());
        }
    }
    score.accuracy = scored > 0.0 ? right / scored : 0.0;
    score.segmentsRight =
        truth.empty() ? 0.0 : static_cast<double> (segmentsRight) / static_cast<double> (truth.size());
    if (! latencies.empty())
    {
        std::sort (latencies.begin(), latencies.end());
        score.medianLatency = latencies[latencies.size() / 2];
        for (const double l : latencies)
            if (std::isfinite (l))
                score.worstLatency = l;
    }
    score.needlessPerMinute = segmentSeconds > 0.0 ? 60.0 * score.needlessChanges / segmentSeconds : 0.0;
    score.seconds = seconds;
    return score;
}

inline ChordSetScore scoreListener (const WavAudio& wav, const std::vector<Segment>& truth)
{
    return scoreDecisions (listenTo (wav), truth, static_cast<double> (wav.left.size()) / wav.sampleRate);
}
} // namespace halvorin::test
