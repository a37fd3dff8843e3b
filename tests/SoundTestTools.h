#pragma once

// Small helpers shared by the state, preset and history tests.

#include "processor/HalvorinProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace testing_tools
{
// A name in the temporary folder that no test run beside this one picks too: CTest runs tests in
// processes of their own at once, and a name only checked to be free can be free for two of them.
inline juce::File freshTempChild (const juce::String& prefix, const juce::String& suffix = {})
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile (prefix + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + suffix);
}

// A parameter's default plain value, as the parameter table gives it.
inline float defaultPlainValue (const juce::String& id)
{
    const auto* info = halvorin::findParameter (id);
    // Not ASSERT_NE, which returns void and cannot compile in a function returning float; hence
    // the second null check below, which lets the test go on with 0.
    EXPECT_NE (info, nullptr) << id;
    return info != nullptr ? info->defaultValue : 0.0f;
}

inline std::vector<float> normalisedValues (const juce::AudioProcessor& processor)
{
    std::vector<float> values;

    // Values lie in 0 to 1 and follow the processor's parameter order, so two results compare
    // index by index.
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

inline float normalisedValue (HalvorinProcessor& processor, const juce::String& id)
{
    return processor.getValueTreeState().getParameter (id)->getValue();
}

// Everything a failed load, a refused state or an ignored call must leave alone.
struct Observable
{
    std::vector<float> values;
    juce::var presetName, presetReference, lastPreset, palette;
    size_t undoSteps = 0, redoSteps = 0;
    int editorWidth = 0, editorHeight = 0;

    static Observable of (HalvorinProcessor& processor)
    {
        const auto& state = processor.getValueTreeState().state;
        // Filled by position, in the order the members are declared. The four properties share one
        // type, so swapping two of them would still compile.
        return { normalisedValues (processor),
                 state.getProperty ("presetName"),
                 state.getProperty ("presetReference"),
                 state.getProperty ("lastPreset"),
                 state.getProperty ("palette"),
                 processor.getSoundHistory().undoSteps(),
                 processor.getSoundHistory().redoSteps(),
                 processor.getEditorWidth(),
                 processor.getEditorHeight() };
    }
};

inline void expectSame (const Observable& before, const Observable& after)
{
    EXPECT_EQ (before.values, after.values);
    // Properties compare as text: a palette of 3 held as an int equals "3" read back from XML, and
    // a missing property equals an empty string.
    EXPECT_EQ (before.presetName.toString(), after.presetName.toString());
    EXPECT_EQ (before.presetReference.toString(), after.presetReference.toString());
    EXPECT_EQ (before.lastPreset.toString(), after.lastPreset.toString());
    EXPECT_EQ (before.palette.toString(), after.palette.toString());
    EXPECT_EQ (before.undoSteps, after.undoSteps);
    EXPECT_EQ (before.redoSteps, after.redoSteps);
    EXPECT_EQ (before.editorWidth, after.editorWidth);
    EXPECT_EQ (before.editorHeight, after.editorHeight);
}

// What the host hears about one parameter.
struct GestureCounter final : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++valueChanges; }
    // Both branches are ints, so the conditional picks the counter itself to increment. Equal
    // counts mean each begin was matched by an end.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0, valueChanges = 0;
};

// What the host hears about the processor as a whole.
struct HostDisplayRecorder final : juce::AudioProcessorListener
{
    explicit HostDisplayRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostDisplayRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        calls.push_back (details);
    }

    // Every call so far said only "state outside the parameters changed".
    bool onlyNonParameterStateChanges() const
    {
        // With no calls recorded this returns true, so a test that expects a notification must
        // also check that calls is not empty.
        for (const auto& d : calls)
            if (! d.nonParameterStateChanged || d.latencyChanged || d.parameterInfoChanged || d.programChanged)
                return false;

        return true;
    }

    juce::AudioProcessor& processor;
    std::vector<ChangeDetails> calls;
};

inline juce::MemoryBlock savedState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restore (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace testing_tools
