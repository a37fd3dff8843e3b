#pragma once

// Synthetic input for the listener's tests: notes as sums of harmonic partials, chords as sums
// of notes, and the noise and drum-like bursts that must not move a decision.

#include "engine/listening/InputListener.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace halvorin::test
{
constexpr double kListenRate = 48000.0;

// A played note: MIDI key, start and end in seconds, level of its fundamental.
struct ToneNote
{
    int key;
    double start;
    double end;
    double level = 0.1;
};

// Eight partials falling 0.6 each, a 5 ms attack, an optional decay (time constant in seconds,
// 0 is none) and a 20 ms release; `cents` moves every note off 440 Hz tuning.
inline void addNote (std::vector<float>& out, const ToneNote& n, double cents = 0.0, double decay = 0.0)
{
    const double hz = 440.0 * std::pow (2.0, (n.key - 69 + cents / 100.0) / 12.0);
    const auto first = static_cast<std::size_t> (n.start * kListenRate);
    const auto last = std::min (out.size(), static_cast<std::size_t> ((n.end + 0.02) * kListenRate));
    for (std::size_t i = first; i < last; ++i)
    {
        const double t = static_cast<double> (i - first) / kListenRate;
        const double tEnd = static_cast<double> (i) / kListenRate - n.end;
        double env = std::min (1.0, t / 0.005) * (tEnd > 0.0 ? std::max (0.0, 1.0 - tEnd / 0.02) : 1.0);
        if (decay > 0.0)
            env *= std::exp (-t / decay);
        double v = 0.0, a = n.level;
        for (int h = 1; h <= 8; ++h, a *= 0.6)
            if (h * hz < 0.45 * kListenRate)
                v += a * std::sin (2.0 * M_PI * h * hz * t + 0.7 * h);
        out[i] += static_cast<float> (env * v);
    }
}

// A bright bass guitar's note: sixteen partials as strong as its fundamental, so its fifth and
// seventh (a major third and a minor seventh above its octaves) are as loud as a chord's notes.
inline void addBassNote (std::vector<float>& out, int key, double start, double end, double level)
{
    const double hz = 440.0 * std::pow (2.0, (key - 69) / 12.0);
    const auto first = static_cast<std::size_t> (start * kListenRate);
    const auto last = std::min (out.size(), static_cast<std::size_t> (end * kListenRate));
    for (std::size_t i = first; i < last; ++i)
    {
        const double t = static_cast<double> (i - first) / kListenRate;
        double v = 0.0;
        for (int h = 1; h <= 16; ++h)
            v += level * std::sin (2.0 * M_PI * h * hz * t + 0.3 * h);
        out[i] += static_cast<float> (std::min (1.0, t / 0.005) * v);
    }
}

inline void addChord (std::vector<float>& out, const std::vector<int>& keys, double start, double end,
                      double cents = 0.0, double decay = 0.0)
{
    for (int k : keys)
        addNote (out, { k, start, end }, cents, decay);
}

inline std::vector<float> silence (double seconds)
{
    return std::vector<float> (static_cast<std::size_t> (seconds * kListenRate), 0.0f);
}

// White noise from `start` to `end` at an RMS of `level`.
inline void addNoise (std::vector<float>& out, double start, double end, double level, std::uint32_t seed = 1)
{
    const auto last = std::min (out.size(), static_cast<std::size_t> (end * kListenRate));
    for (auto i = static_cast<std::size_t> (start * kListenRate); i < last; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        out[i] += static_cast<float> ((static_cast<double> (seed >> 8) / 16777216.0 * 2.0 - 1.0) * level * 1.732);
    }
}

// A drum pattern from `start` to `end`: kicks (a sine falling from 150 to 50 Hz) on the beats,
// snares (a 190 Hz thump in a noise burst) between, closed hats (noise, 30 ms) every half beat.
inline void addDrums (std::vector<float>& out, double start, double end, double beat = 0.5)
{
    std::uint32_t seed = 7;
    auto noise = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double> (seed >> 8) / 16777216.0 * 2.0 - 1.0;
    };
    for (double t0 = start; t0 + 0.3 < end; t0 += beat)
    {
        const bool kick = static_cast<int> (std::lround ((t0 - start) / beat)) % 2 == 0;
        const auto first = static_cast<std::size_t> (t0 * kListenRate);
        double phase = 0.0;
        for (std::size_t i = first; i < std::min (out.size(), first + static_cast<std::size_t> (0.3 * kListenRate));
             ++i)
        {
            const double t = static_cast<double> (i - first) / kListenRate;
            double v;
            if (kick)
            {
                phase += 2.0 * M_PI * (50.0 + 100.0 * std::exp (-t / 0.03)) / kListenRate;
                v = 0.5 * std::exp (-t / 0.12) * std::sin (phase);
            }
            else
                v = std::exp (-t / 0.08) * (0.3 * noise() + 0.2 * std::sin (2.0 * M_PI * 190.0 * t));
            out[i] += static_cast<float> (v);
        }
        const auto half = static_cast<std::size_t> ((t0 + 0.5 * beat) * kListenRate);
        for (std::size_t i = half; i < std::min (out.size(), half + static_cast<std::size_t> (0.03 * kListenRate)); ++i)
            out[i] +=
                static_cast<float> (0.15 * noise() * std::exp (-static_cast<double> (i - half) / (0.01 * kListenRate)));
    }
}

// The listener's decisions over a whole signal fed `block` samples at a time.
inline std::vector<ListeningDecision> listen (InputListener& listener, const std::vector<float>& mono, int block = 512)
{
    std::vector<ListeningDecision> out;
    std::uint64_t seen = listener.decisionCount();
    for (std::size_t at = 0; at < mono.size(); at += static_cast<std::size_t> (block))
    {
        const int n = static_cast<int> (std::min (mono.size() - at, static_cast<std::size_t> (block)));
        listener.process (mono.data() + at, nullptr, n);
        for (; seen < listener.decisionCount(); ++seen)
            out.push_back (listener.decision (seen));
    }
    return out;
}
} // namespace halvorin::test
