// Cost of the resonator engine alone: eight strings at 48 kHz fed with noise, reported per
// stereo frame, for the scalar reference and for the vector bank the processor runs.

#include "engine/StringBank.h"
#include "engine/VectorBank.h"
#include "engine/Tuning.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{

using halvorin::kNumStrings;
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
        _mm_setcsr(saved_ | 0x8040u); // flush-to-zero and denormals-are-zero
#endif
    }
    ~FlushDenormals()
    {
#if defined(__SSE__)
        _mm_setcsr(saved_);
#endif
    }

private:
    unsigned saved_ = 0;
};

float defaultPan(int i)
{
    return (static_cast<float>(i) - 3.5f) / 4.4f;
}

// The parameter defaults: F# minor, no offsets.
StringBankParams defaultSound()
{
    StringBankParams p;
    p.spread = 0.6f;
    p.detune = 7.5f;
    p.decay = 4.8f;
    p.damping = 0.42f;
    p.material = 0.35f;
    p.coupling = 0.18f;
    p.drive = 0.12f;
    p.instability = 0.08f;
    p.feedback = 0.12f;
    p.trouble = 0.0f;
    p.mix = 0.35f;
    p.output = -6.0f;
    p.note = halvorin::blockNotes(6.0f, 0.0f, {});
    for (int i = 0; i < kNumStrings; ++i)
    {
        p.level[static_cast<std::size_t>(i)] = 1.0f;
        p.dampOffset[static_cast<std::size_t>(i)] = 0.0f;
        p.pan[static_cast<std::size_t>(i)] = defaultPan(i);
    }
    return p;
}

// Factory preset "Nobody Home": everything pushed, whole tone on F#.
StringBankParams nobodyHome()
{
    StringBankParams p = defaultSound();
    p.spread = 1.0f;
    p.detune = 75.0f;
    p.decay = 30.0f;
    p.damping = 0.25f;
    p.material = 0.65f;
    p.coupling = 0.9f;
    p.drive = 0.8f;
    p.instability = 0.85f;
    p.feedback = 0.8f;
    p.trouble = 0.8f;
    p.mix = 0.65f;
    p.output = -6.0f;
    p.note = halvorin::blockNotes(6.0f, 3.0f, {});
    return p;
}

std::vector<float> noiseInput(std::size_t frames)
{
    std::vector<float> x(frames * 2);
    std::uint32_t s = 12345u;
    for (auto& v : x)
    {
        s = s * 1664525u + 1013904223u;
        v = (static_cast<float>(s >> 8) / 16777216.0f * 2.0f - 1.0f) * 0.25f; // about -12 dBFS peak
    }
    return x;
}

void setFrameCounters(benchmark::State& state)
{
    const auto frames = static_cast<double>(kFramesPerIteration);
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
    // Inverted rate: seconds per frame, printed with an SI prefix (n = nanoseconds).
    state.counters["s/frame"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate
                                                               | benchmark::Counter::kInvert);
}

// The literal per-sample engine, the reference the vector bank is held to.
void runReference(benchmark::State& state, StringBankParams sound)
{
    FlushDenormals ftz;
    halvorin::StringBank bank;
    bank.target = sound;
    bank.prepare(kSampleRate);
    const auto input = noiseInput(kFramesPerIteration);

    auto pass = [&] {
        for (std::size_t j = 0; j < kFramesPerIteration; ++j)
        {
            const auto out = bank.processSample(input[2 * j], input[2 * j + 1]);
            benchmark::DoNotOptimize(out);
        }
    };
    // Start from a ringing bank rather than from silence.
    for (int warm = 0; warm < 10; ++warm)
        pass();
    for (auto _ : state)
        pass();
    setFrameCounters(state);
}

// The bank the processor runs, fed in 512-frame blocks as a host would.
void runVector(benchmark::State& state, StringBankParams sound)
{
    FlushDenormals ftz;
    halvorin::VectorBank bank;
    bank.target = sound;
    bank.prepare(kSampleRate);
    const auto input = noiseInput(kFramesPerIteration);
    std::vector<float> left(kFramesPerIteration), right(kFramesPerIteration);
    for (std::size_t j = 0; j < kFramesPerIteration; ++j)
    {
        left[j] = input[2 * j];
        right[j] = input[2 * j + 1];
    }
    std::vector<float> outLeft(kFramesPerIteration), outRight(kFramesPerIteration);

    auto pass = [&] {
        constexpr std::size_t block = 512;
        for (std::size_t start = 0; start < kFramesPerIteration; start += block)
        {
            halvorin::BankBlock b;
            b.inL = left.data() + start;
            b.inR = right.data() + start;
            b.outL = outLeft.data() + start;
            b.outR = outRight.data() + start;
            b.numFrames = static_cast<int>(std::min(block, kFramesPerIteration - start));
            bank.process(b);
        }
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::ClobberMemory();
    };
    for (int warm = 0; warm < 10; ++warm)
        pass();
    for (auto _ : state)
        pass();
    setFrameCounters(state);
    state.SetLabel(halvorin::VectorBank::targetName());
}

// Each sound's two banks are registered next to each other, reference first, so that the run
// prints them side by side and the ratio line can pair them.
const bool registered = [] {
    for (const auto& [name, sound] : { std::pair { "DefaultSound", defaultSound() }, std::pair { "NobodyHome", nobodyHome() } })
    {
        benchmark::RegisterBenchmark((std::string("Bank/") + name + "/Reference").c_str(), runReference, sound)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("Bank/") + name + "/Vector").c_str(), runVector, sound)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace
