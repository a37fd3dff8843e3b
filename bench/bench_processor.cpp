// Cost of the whole processor as a host drives it, reported per frame and as a
// multiple of real time: one instance at 48 kHz in 512-frame blocks and at
// 96 kHz in 64-frame blocks, and 1, 8 and 32 instances processed in turn on one
// thread, so that what they lose to each other's cache shows. The listening
// tuning sources run beside the "Scale" source on the same input, a chord
// progression, so the listener works as it does in use; and beside "MIDI chord"
// given that progression's chords as MIDI, which retunes the strings as often
// without listening, so what the analysis costs and what retuning costs show apart.
#include "bench/FactorySounds.h"
#include "processor/HalvorinProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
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
    float tuningSource = 0.0f; // "Scale"
    bool chords = false; // a chord progression as the input, rather than noise
    bool chordsAsMidi = false; // with the chords also played as MIDI, at the frames they start
};

// C, Am7, F and G7 with their bass notes, a second each: harmonic tones with a few partials.
constexpr int progressionChords[4][5] = {
    { 36, 48, 52, 55, 60 }, { 45, 57, 60, 64, 67 }, { 41, 53, 57, 60, 65 }, { 43, 55, 59, 62, 65 }
};

juce::AudioBuffer<float> chordProgression (double rate)
{
    const auto& chords = progressionChords;
    const int perChord = (int) rate;
    juce::AudioBuffer<float> buffer (2, 4 * perChord);
    buffer.clear();
    for (int n = 0; n < 4; ++n)
        for (const int key : chords[n])
        {
            const double hz = 440.0 * std::pow (2.0, (key - 69) / 12.0);
            for (int i = 0; i < perChord; ++i)
            {
                const double t = i / rate;
                double v = 0.0;
                for (int h = 1; h <= 5; ++h)
                    v += std::sin (2.0 * juce::MathConstants<double>::pi * hz * h * t) / (h * h);
                const auto sample = (float) (0.04 * std::exp (-t * 1.5) * v);
                buffer.addSample (0, n * perChord + i, sample);
                buffer.addSample (1, n * perChord + i, sample);
            }
        }
    return buffer;
}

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
        auto* source = p->getValueTreeState().getParameter ("tuningSource");
        source->setValueNotifyingHost (source->convertTo0to1 (setting.tuningSource));
        p->setPlayConfigDetails (2, 2, setting.sampleRate, setting.blockSize);
        p->prepareToPlay (setting.sampleRate, setting.blockSize);
    }

    juce::AudioBuffer<float> input;
    if (setting.chords)
        input = chordProgression (setting.sampleRate);
    else
    {
        juce::Random random (1);
        input.setSize (2, setting.blockSize * blocksPerIteration);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * 0.25f);
    }

    // Through the input block after block, from its start again at its end; with
    // chordsAsMidi, each block's MIDI holds the chord changes that fall in it.
    juce::AudioBuffer<float> block (2, setting.blockSize);
    std::vector<juce::MidiBuffer> midiAt ((size_t) (input.getNumSamples() / setting.blockSize + 1));
    if (setting.chordsAsMidi)
    {
        const int perChord = (int) setting.sampleRate;
        for (int n = 0; n < 4; ++n)
        {
            const int at = n * perChord;
            auto& events = midiAt[(size_t) (at / setting.blockSize)];
            for (const int key : progressionChords[(n + 3) % 4])
                events.addEvent (juce::MidiMessage::noteOff (1, key), at % setting.blockSize);
            for (const int key : progressionChords[n])
                events.addEvent (juce::MidiMessage::noteOn (1, key, 0.8f), at % setting.blockSize);
        }
    }
    int position = 0;
    const auto pass = [&]
    {
        for (int b = 0; b < blocksPerIteration; ++b)
        {
            if (position + setting.blockSize > input.getNumSamples())
                position = 0;
            for (auto& p : processors)
            {
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, input, c, position, setting.blockSize);
                juce::MidiBuffer midi (midiAt[(size_t) (position / setting.blockSize)]);
                p->processBlock (block, midi);
                benchmark::DoNotOptimize (block.getReadPointer (0));
            }
            position += setting.blockSize;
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
    // The listening sources' cost beside the "Scale" source's, all on a chord progression.
    struct Source
    {
        const char* name;
        float source;
        bool asMidi;
    };
    const Source sources[] { { "ScaleOnChords", 0.0f, false },
                             { "MidiChordOnChords", 2.0f, true },
                             { "InputChord", 3.0f, false },
                             { "InputKey", 4.0f, false } };
    for (const auto& s : sources)
        benchmark::RegisterBenchmark ((std::string ("ProcessBlock/") + s.name + "/48k/512").c_str(), runProcessors,
                                      Setting { 48000.0, 512, 0, 1, s.source, true, s.asMidi })
            ->Unit (benchmark::kMillisecond);
    for (const int instances : { 1, 8, 32 })
        benchmark::RegisterBenchmark (("ProcessBlock/Instances/" + std::to_string (instances)).c_str(), runProcessors,
                                      Setting { 48000.0, 512, 0, instances })
            ->Unit (benchmark::kMillisecond);
}
