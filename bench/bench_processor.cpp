// Cost of the whole processor as a host drives it, reported per frame and as a
// multiple of real time: one instance at 48 kHz in 512-frame blocks and at
// 96 kHz in 64-frame blocks, and 1, 8 and 32 instances processed in turn on one
// thread, so that what they lose to each other's cache shows.
#include "bench/FactorySounds.h"
#include "processor/HalvorinProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
struct Setting
{
    double sampleRate;
    int blockSize;
    int factoryPreset; // 0 is the default sound
    int instances;
};

void runProcessors (benchmark::State& state, Setting setting)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int blocksPerIteration =
        juce::jmax (1, (int) (0.25 * setting.sampleRate) / setting.blockSize / setting.instances);

    std::vector<std::unique_ptr<HalvorinProcessor>> processors;
    for (int i = 0; i < setting.instances; ++i)
    {
        auto& p = processors.emplace_back (std::make_unique<HalvorinProcessor>());
        if (setting.factoryPreset > 0)
            p->applyFactoryPreset (setting.factoryPreset);
        p->setPlayConfigDetails (2, 2, setting.sampleRate, setting.blockSize);
        p->prepareToPlay (setting.sampleRate, setting.blockSize);
    }

    juce::Random random (1);
    juce::AudioBuffer<float> noise (2, setting.blockSize * blocksPerIteration);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * 0.25f);

    juce::AudioBuffer<float> block (2, setting.blockSize);
    juce::MidiBuffer midi;
    const auto pass = [&]
    {
        for (int b = 0; b < blocksPerIteration; ++b)
        {
            for (auto& p : processors)
            {
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, noise, c, b * setting.blockSize, setting.blockSize);
                p->processBlock (block, midi);
                benchmark::DoNotOptimize (block.getReadPointer (0));
            }
        }
    };

    for (int warm = 0; warm < 4; ++warm) // from ringing strings, not from silence
        pass();

    for (auto _ : state)
        pass();

    // Per frame of one instance, so the rows compare directly.
    const double frames = (double) setting.blockSize * blocksPerIteration * setting.instances;
    state.counters["s/frame"] =
        benchmark::Counter (frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x realtime"] =
        benchmark::Counter (frames / setting.sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

void registerProcessBlockBenchmark (const BenchSound& sound)
{
    benchmark::RegisterBenchmark (("ProcessBlock/" + sound.name + "/48k/512").c_str(), runProcessors,
                                  Setting { 48000.0, 512, sound.preset, 1 })
        ->Unit (benchmark::kMillisecond);
}

void registerOtherProcessorBenchmarks()
{
    benchmark::RegisterBenchmark ("ProcessBlock/DefaultSound/96k/64", runProcessors, Setting { 96000.0, 64, 0, 1 })
        ->Unit (benchmark::kMillisecond);
    for (const int instances : { 1, 8, 32 })
        benchmark::RegisterBenchmark (("ProcessBlock/Instances/" + std::to_string (instances)).c_str(), runProcessors,
                                      Setting { 48000.0, 512, 0, instances })
            ->Unit (benchmark::kMillisecond);
}
