#pragma once

// What the fuzz targets share: one processor for the whole run, a baseline
// sound with history in both directions, and everything a reader may change,
// captured so that a rejected input can be shown to have changed nothing.

#include "processor/HalvorinProcessor.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace halvorin::fuzz
{
// Everything an instance carries that a reader could touch: the saved state
// (all parameters, preset name and reference, last preset, palette, editor
// size) and the undo and redo histories with the edit bookkeeping.
struct Observed
{
    juce::MemoryBlock state;
    std::vector<float> values;
    std::vector<SoundEdit> undo;
    std::vector<SoundEdit> redo;
    int editDepth = 0;
    juce::String gestureParameterId;
};

inline Observed observe (HalvorinProcessor& processor)
{
    Observed observed;
    processor.getStateInformation (observed.state);

    for (auto* parameter : processor.getParameters())
        observed.values.push_back (parameter->getValue());

    auto steps = processor.getSoundHistory().copySteps();
    observed.undo = std::move (steps.undo);
    observed.redo = std::move (steps.redo);
    observed.editDepth = processor.getSoundHistory().openEdits();
    observed.gestureParameterId = processor.getGestureParameterId();
    return observed;
}

inline bool sameSnapshot (const SoundSnapshot& a, const SoundSnapshot& b)
{
    return a.values == b.values && a.presetName == b.presetName && a.presetReference == b.presetReference;
}

inline bool sameHistory (const std::vector<SoundEdit>& a, const std::vector<SoundEdit>& b)
{
    if (a.size() != b.size())
        return false;

    for (size_t i = 0; i < a.size(); ++i)
        if (! sameSnapshot (a[i].before, b[i].before) || ! sameSnapshot (a[i].after, b[i].after))
            return false;

    return true;
}

// Says what changed, so that a failing input explains itself.
inline bool unchanged (const Observed& before, const Observed& after)
{
    const std::pair<bool, const char*> parts[] {
        { before.state == after.state, "saved state" },
        { before.values == after.values, "parameter values" },
        { sameHistory (before.undo, after.undo), "undo history" },
        { sameHistory (before.redo, after.redo), "redo history" },
        { before.editDepth == after.editDepth, "edit depth" },
        { before.gestureParameterId == after.gestureParameterId, "gesture" },
    };

    bool same = true;

    for (const auto& [equal, what] : parts)
    {
        if (! equal)
            std::fprintf (stderr, "changed: %s\n", what);

        same = same && equal;
    }

    for (size_t i = 0; i < before.values.size() && i < after.values.size(); ++i)
        if (before.values[i] != after.values[i])
            std::fprintf (stderr, "parameter %zu: %.9g, now %.9g\n", i, (double) before.values[i],
                          (double) after.values[i]);

    if (before.state != after.state)
        std::fprintf (stderr, "before: %s\nafter:  %s\n", before.state.toString().toRawUTF8() + 8,
                      after.state.toString().toRawUTF8() + 8);

    return same;
}

// Every parameter inside its range, as the audio thread will read it.
inline void checkParametersSound (HalvorinProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();
        HALVORIN_FUZZ_CHECK (std::isfinite (value) && value >= 0.0f && value <= 1.0f);
    }
}

// One processor for the whole run: building 57 parameters per input would
// spend the run on construction. The baseline is a sound that differs from
// the defaults in a few places, with one undo and one redo step, a palette
// and an editor size, so a reader that disturbs any of them is caught.
class Instance
{
public:
    Instance()
    {
        processor = std::make_unique<HalvorinProcessor>();
        processor->setParameterValueWithUndo ("bypass", 1.0f); // presets must leave both switches alone
        processor->setParameterValueWithUndo ("keepTails", 1.0f);
        processor->setParameterValueWithUndo ("decay", 11.0f);
        processor->setParameterValueWithUndo ("string3_pitch", 2.5f);
        processor->setParameterValueWithUndo ("root", 2.0f);
        processor->undo();
        processor->setPaletteIndex (3);
        processor->setEditorSize (1500, 1000);

        processor->getStateInformation (baselineState);
        auto steps = processor->getSoundHistory().copySteps();
        undoSteps = std::move (steps.undo);
        redoSteps = std::move (steps.redo);
        HALVORIN_FUZZ_CHECK (! undoSteps.empty() && ! redoSteps.empty());

        // A restore normalises the stored plain values again, which may move
        // them by a rounding step: start from the sound a reset gives, so
        // every run starts from the same values.
        reset();
    }

    HalvorinProcessor& get() { return *processor; }

    // Back to the baseline after an input that was taken. Restoring empties the
    // histories, so they are put back as they were.
    void reset()
    {
        processor->setStateInformation (baselineState.getData(), (int) baselineState.getSize());
        processor->restoreSoundHistory ({ undoSteps, redoSteps });
    }

    const juce::MemoryBlock& baseline() const { return baselineState; }
    const std::vector<SoundEdit>& baselineUndo() const { return undoSteps; }
    const std::vector<SoundEdit>& baselineRedo() const { return redoSteps; }

private:
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<HalvorinProcessor> processor;
    juce::MemoryBlock baselineState;
    std::vector<SoundEdit> undoSteps, redoSteps;
};

inline Instance& instance()
{
    // Never destroyed: libFuzzer may exit from inside a run.
    static auto* shared = new Instance();
    return *shared;
}
} // namespace halvorin::fuzz
