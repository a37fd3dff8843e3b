// Cost of the whole processor as a host drives it: 48 kHz, 512-sample stereo
// blocks, reported per frame and as a multiple of real time.
#include "processor/HalvorinProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerIteration = 94; // about one second of audio

void runProcessor (benchmark::State& state, int factoryPreset)
{
    juce::ScopedJuceInitialiser_GUI juce;
    HalvorinProcessor processor;
    if (factoryPreset > 0)
        processor.applyFactoryPreset (factoryPreset);
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::Random random (1);
    juce::AudioBuffer<float> noise (2, blockSize * blocksPerIteration);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * 0.25f);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto processSecond = [&]
    {
        for (int b = 0; b < blocksPerIteration; ++b)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, noise, c, b * blockSize, blockSize);
            processor.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
    };

    processSecond(); // from ringing strings, not from silence

    for (auto _ : state)
        processSecond();

    const double frames = (double) blockSize * blocksPerIteration;
    state.counters["s/frame"] = benchmark::Counter (frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ProcessBlock_DefaultSound (benchmark::State& state) { runProcessor (state, 0); }
void BM_ProcessBlock_NobodyHome (benchmark::State& state) { runProcessor (state, 4); }
} // namespace

BENCHMARK (BM_ProcessBlock_DefaultSound)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ProcessBlock_NobodyHome)->Unit (benchmark::kMillisecond);
