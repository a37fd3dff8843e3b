// Cost of listening to the input: the listener the "Input chord" and "Input key" sources run,
// fed a chord over noise in 512-frame blocks, reported per stereo frame like the bank's
// benchmarks in the same run, so the two read side by side (Bank/*/Vector is what the
// processor runs).

#include "engine/listening/InputListener.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr std::size_t kFrames = 48000; // one second, so every iteration holds the same hops

void runListener (benchmark::State& state)
{
    std::vector<float> left (kFrames), right (kFrames);
    std::uint32_t seed = 99;
    for (std::size_t i = 0; i < kFrames; ++i)
    {
        const double t = static_cast<double> (i) / kSampleRate;
        double v = 0.0;
        for (const double hz : { 110.0, 220.0, 261.63, 329.63 }) // A minor with the bass
            for (int h = 1; h <= 6; ++h)
                v += 0.05 * std::pow (0.6, h - 1) * std::sin (2.0 * M_PI * h * hz * t);
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double> (seed >> 8) / 16777216.0 - 0.5) * 0.01;
        left[i] = static_cast<float> (v + noise);
        right[i] = static_cast<float> (v - noise);
    }
    halvorin::InputListener listener;
    listener.prepare (kSampleRate);
    for (auto _ : state)
    {
        for (std::size_t start = 0; start < kFrames; start += 512)
            listener.process (left.data() + start, right.data() + start,
                              static_cast<int> (std::min<std::size_t> (512, kFrames - start)));
        benchmark::DoNotOptimize (listener.chord());
    }
    const auto frames = static_cast<double> (kFrames);
    state.counters["frames/s"] = benchmark::Counter (frames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["s/frame"] =
        benchmark::Counter (frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel (halvorin::chordName (listener.chord()));
}

BENCHMARK (runListener)->Name ("Listening/InputListener")->Unit (benchmark::kMicrosecond);
} // namespace
