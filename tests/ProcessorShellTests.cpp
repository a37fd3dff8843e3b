/*
 * Checks what a host sees of a HalvorinProcessor without playing audio: the bus layouts it takes,
 * its fixed answers, the state of a new instance, its editor and the factory function. Apart from
 * the preset name test, which reads a global list, the tests make their own processor, so they
 * share no state and can run in any order. Expected strings and sizes are written out here, so
 * changing a default in the processor means changing it in these tests too.
 */
#include "processor/HalvorinProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Makes a layout with exactly one bus each way. A disabled set still adds a bus, with no channels,
// which is not the same as the layout without buses checked after the table.
juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

struct LayoutCase
{
    const char* label;
    juce::AudioChannelSet in, out;
    bool accepted;
};
} // namespace

TEST (ProcessorShell, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    const LayoutCase cases[] = {
        { "stereo/stereo", Set::stereo(), Set::stereo(), true },
        { "mono/mono", Set::mono(), Set::mono(), true },
        { "mono/stereo", Set::mono(), Set::stereo(), false },
        { "stereo/mono", Set::stereo(), Set::mono(), false },
        { "5.1/5.1", Set::create5point1(), Set::create5point1(), false },
        { "disabled/disabled", Set::disabled(), Set::disabled(), false },
        { "stereo/disabled", Set::stereo(), Set::disabled(), false },
    };

    HalvorinProcessor processor;
    for (const auto& c : cases)
    {
        // Names the row in a failure message, since one EXPECT line serves the whole table.
        SCOPED_TRACE (c.label);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layoutOf (c.in, c.out)), c.accepted);
    }

    // No buses at all: both main sets are empty, which is neither mono nor stereo.
    EXPECT_FALSE (processor.checkBusesLayoutSupported ({}));
}

TEST (ProcessorShell, AnswersTheHostsFixedQuestions)
{
    HalvorinProcessor processor;
    EXPECT_EQ (processor.getName(), "Halvorin");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 60.0);
    // Notes may tune the strings (the "tuningSource" parameter); it is still an audio effect.
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String());

    // Both calls must leave no trace: 3 is past the single program, and the reads after them
    // repeat the answers given before.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String());

    EXPECT_EQ (processor.getBypassParameter(), nullptr);
}

TEST (ProcessorShell, DeclaresStereoInputAndOutputBuses)
{
    HalvorinProcessor processor;
    // ASSERT rather than EXPECT: the buses are dereferenced below, and getBus gives a null pointer
    // for an index that does not exist.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
}

TEST (ProcessorShell, FreshInstanceIsNamedAfterTheFirstFactoryPreset)
{
    HalvorinProcessor processor;
    EXPECT_EQ (processor.getValueTreeState().state.getType().toString(), "HalvorinState");
    EXPECT_EQ (processor.getValueTreeState().state.getProperty ("presetName").toString(), "Beautiful / Unstable");
    EXPECT_EQ (processor.getPresetName(), "Beautiful / Unstable");

    const auto reference = processor.getValueTreeState().state.getProperty ("presetReference").toString();
    // The reference is text with nine decimals, so float rounding shows: 0.6 held as a float
    // prints as 0.600000024.
    EXPECT_TRUE (reference.startsWith ("0.600000024,0.075000003,"));
    // The 56 preset parameters, then the Scala tuning (none: 0).
    EXPECT_EQ (juce::StringArray::fromTokens (reference, ",", {}).size(), 57);
    // The final zero is the tuning entry; the one before it belongs to the last of the 56
    // parameters.
    EXPECT_TRUE (reference.endsWith (",0.000000000,0.000000000"));

    EXPECT_FALSE (processor.getValueTreeState().state.hasProperty ("lastPreset"));
    EXPECT_FALSE (processor.getValueTreeState().state.hasProperty ("palette"));
}

TEST (ProcessorShell, StartsWithDesignSizeAndQuietDisplayValues)
{
    HalvorinProcessor processor;
    EXPECT_DOUBLE_EQ (processor.getEngineSampleRate(), 48000.0);
    EXPECT_EQ (processor.getEditorWidth(), 1200);
    EXPECT_EQ (processor.getEditorHeight(), 800);
    EXPECT_FALSE (processor.isPluckRequested());
    EXPECT_FALSE (processor.isClearRequested());
    EXPECT_FALSE (processor.isMeterResetRequested());
    EXPECT_FALSE (processor.isClipped());
    EXPECT_EQ (processor.getPeakHold(), 0.0f);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (processor.getMeterLevel (channel), 0.0f);
    for (int i = 0; i < halvorin::kNumStrings; ++i)
        EXPECT_EQ (processor.getStringActivity (i), 0.0f);
    EXPECT_FALSE (processor.getSoundHistory().canUndo());
    EXPECT_FALSE (processor.getSoundHistory().canRedo());
    EXPECT_EQ (processor.getSoundHistory().openEdits(), 0);
}

TEST (ProcessorShell, CreatesAnEditorAtTheDesignSize)
{
    HalvorinProcessor processor;
    // The caller owns the returned editor. It is declared after the processor and so destroyed
    // first, which JUCE requires, since an editor refers to its processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), 800);
}

TEST (ProcessorShell, FactoryPresetNamesInIndexOrder)
{
    // The first five keep their places; the library follows them.
    EXPECT_TRUE (factoryPresetNames.joinIntoString ("|").startsWith (
        "Beautiful / Unstable|Glass Garden|Wooden Choir|Bad Wiring|Nobody Home|"));
}

TEST (ProcessorShell, CreatePluginFilterMakesAHalvorinProcessor)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    // createPluginFilter returns the base class, so the cast is what proves the concrete type; a
    // null result would fail here too.
    ASSERT_NE (dynamic_cast<HalvorinProcessor*> (processor.get()), nullptr);
}
