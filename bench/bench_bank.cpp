// Cost of the resonator engine alone: eight strings at 48 kHz fed with noise, reported per
// stereo frame, for the scalar reference and for the vector bank the processor runs.

#include "bench/FactorySounds.h"
#include "engine/reference/StringBank.h"
#include "engine/vector/VectorBank.h"
#include "engine/tuning/Tuning.h"
#include "processor/HalvorinProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{

using halvorin::StringBankParams;

constexpr double kSampleRate = 48000.0;
constexpr std::size_t kFramesPerIteration = 4800; // 100 ms

// The processor runs the bank with denormals flushed; measure it the same way.
class FlushDenormals
{
public:
    FlushDenormals()
    {
#if defined(__SSE__)
        saved_ = _mm_getcsr();
        _mm_setcsr (saved_ | 0x8040u); // flush-to-zero and denormals-are-zero
#endif
    }
    ~FlushDenormals()
    {
#if defined(__SSE__)
        _mm_setcsr (saved_);
#endif
    }

private:
    unsigned saved_ = 0;
};

// The bank's record for a factory preset (0 is the parameter defaults), read from the parameter
// table and the preset table through the processor, so the benchmark plays what a user hears.
StringBankParams factorySound (int preset)
{
    juce::ScopedJuceInitialiser_GUI juce;
    HalvorinProcessor processor;
    processor.applyFactoryPreset (preset);
    return processor.snapshotParameters();
}

std::vector<float> noiseInput (std::size_t frames)
{
    std::vector<float> x (frames * 2);
    std::uint32_t s = 12345u;
    for (auto& v : x)
    {
        s = s * 1664525u + 1013904223u;
        v = (static_cast<float> (s >> 8) / 16777216.0f * 2.0f - 1.0f) * 0.25f; // about -12 dBFS peak
    }
    return x;
}

void setFrameCounters (benchmark::State& state)
{
    const auto frames = static_cast<double> (kFramesPerIteration);
    state.counters["frames/s"] = benchmark::Counter (frames, benchmark::Counter::kIsIterationInvariantRate);
    // Inverted rate: seconds per frame, printed with an SI prefix (n = nanoseconds).
    state.counters["s/frame"] =
        benchmark::Counter (frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The literal per-sample engine, the reference the vector bank is held to.
void runReference (benchmark::State& state, int preset)
{
    const StringBankParams sound = factorySound (preset);
    FlushDenormals ftz;
    halvorin::StringBank bank;
    bank.target = sound;
    bank.prepare (kSampleRate);
    const auto input = noiseInput (kFramesPerIteration);

    auto pass = [&]
    {
        for (std::size_t j = 0; j < kFramesPerIteration; ++j)
        {
            const auto out = bank.processSample (input[2 * j], input[2 * j + 1]);
            benchmark::DoNotOptimize (out);
        }
    };
    // Start from a ringing bank rather than from silence.
    for (int warm = 0; warm < 10; ++warm)
        pass();
    for (auto _ : state)
        pass();
    setFrameCounters (state);
}

// The bank the processor runs, fed in 512-frame blocks as a host would.
void runVector (benchmark::State& state, int preset)
{
    const StringBankParams sound = factorySound (preset);
    FlushDenormals ftz;
    halvorin::VectorBank bank;
    bank.target = sound;
    bank.prepare (kSampleRate);
    const auto input = noiseInput (kFramesPerIteration);
    std::vector<float> left (kFramesPerIteration), right (kFramesPerIteration);
    for (std::size_t j = 0; j < kFramesPerIteration; ++j)
    {
        left[j] = input[2 * j];
        right[j] = input[2 * j + 1];
    }
    std::vector<float> outLeft (kFramesPerIteration), outRight (kFramesPerIteration);

    auto pass = [&]
    {
        constexpr std::size_t block = 512;
        for (std::size_t start = 0; start < kFramesPerIteration; start += block)
        {
            halvorin::BankBlock b;
            b.inL = left.data() + start;
            b.inR = right.data() + start;
            b.outL = outLeft.data() + start;
            b.outR = outRight.data() + start;
            b.numFrames = static_cast<int> (std::min (block, kFramesPerIteration - start));
            bank.process (b);
        }
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::ClobberMemory();
    };
    for (int warm = 0; warm < 10; ++warm)
        pass();
    for (auto _ : state)
        pass();
    setFrameCounters (state);
    state.SetLabel (halvorin::VectorBank::targetName());
}

} // namespace

// The sound's two banks next to each other, reference first, so that the run prints them side by
// side and the table at the end can pair them.
void registerBankBenchmarks (const BenchSound& sound)
{
    benchmark::RegisterBenchmark (("Bank/" + sound.name + "/Reference").c_str(), runReference, sound.preset)
        ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark (("Bank/" + sound.name + "/Vector").c_str(), runVector, sound.preset)
        ->Unit (benchmark::kMicrosecond);
}
