// Cost of an open editor: one refresh tick of the real panel (its timer
// callback, then painting what it marked for repainting into an image of the
// window's size, as a window's peer does), 30 times a second on a processor
// that is fed with audio between ticks. Reported per tick and as the share of
// one core that 30 ticks a second take. The time is the process's CPU time,
// which no other thread of it adds to: on a shared machine other programs
// stretch a tick's wall time but not that.
#include "editor/HalvorinEditor.h"
#include "editor/HalvorinPanel.h"
#include "processor/HalvorinProcessor.h"
#include "tests/editor/DirtyRegion.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerTick = 3; // 32 ms of audio, about one 30 Hz tick
constexpr double ticksPerSecond = 30.0;

void runEditorTick (benchmark::State& state)
{
    const auto width = (int) state.range (0);
    const auto ringing = state.range (1) != 0;

    juce::ScopedJuceInitialiser_GUI juce;
    HalvorinProcessor processor;
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::Random random (1);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto feed = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            block.clear();
            if (ringing)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * 0.25f);
            processor.processBlock (block, midi);
        }
    };

    feed (94); // about a second, so the strings ring (or have settled) before the first tick

    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* panel = dynamic_cast<HalvorinEditor&> (*editor).getPanel();
    editor->setSize (width, juce::roundToInt (width / 1.5));
    editor->setVisible (true);
    auto* dirty = new DirtyRegion (*editor);
    editor->setCachedComponentImage (dirty); // the editor owns it from here

    juce::Image frame (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
    const auto tick = [&]
    {
        panel->timerCallback();
        if (! dirty->region.isEmpty())
        {
            juce::Graphics g (frame);
            g.reduceClipRegion (dirty->region);
            editor->paintEntireComponent (g, true);
            dirty->region.clear();
        }
    };

    // The window's first picture and a few ticks: caches are warm, as in a
    // window that has been open a while.
    dirty->invalidateAll();
    for (int i = 0; i < 10; ++i)
    {
        feed (blocksPerTick);
        tick();
    }

    if (ringing)
        for (int i = 0; i < halvorin::kNumStrings; ++i)
            if (processor.getStringActivity (i) <= 0.0f)
                state.SkipWithError ("not every string rings");

    double seconds = 0.0;
    for (auto _ : state)
    {
        feed (blocksPerTick);

        const auto start = std::clock();
        tick();
        const auto taken = (double) (std::clock() - start) / CLOCKS_PER_SEC;

        state.SetIterationTime (taken);
        seconds += taken;
    }

    const auto perTick = seconds / (double) juce::jmax ((benchmark::IterationCount) 1, state.iterations());
    state.counters["ms/tick"] = 1000.0 * perTick;
    state.counters["%core@30Hz"] = 100.0 * perTick * ticksPerSecond;
}
} // namespace

BENCHMARK (runEditorTick)
    ->Name ("EditorTick")
    ->ArgNames ({ "width", "ringing" })
    ->Args ({ 1200, 0 })
    ->Args ({ 1200, 1 })
    ->Args ({ 1800, 0 })
    ->Args ({ 1800, 1 })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
