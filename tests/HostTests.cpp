// Loads the built Halvorin.vst3 as a host would, through JUCE's VST3 hosting.
#include "HostFixture.h"

#include <cmath>

namespace
{
juce::StringArray parameterNames (juce::AudioPluginInstance& instance)
{
    juce::StringArray names;
    for (auto* p : instance.getParameters())
        names.add (p->getName (256));
    return names;
}
} // namespace

TEST_F (HostedHalvorin, ScanShowsTheProductIdentity)
{
    ASSERT_TRUE (juce::File (HALVORIN_VST3_BUNDLE).isDirectory());
    ASSERT_TRUE (vst3().fileMightContainThisPluginType (HALVORIN_VST3_BUNDLE));

    const auto description = scan();
    EXPECT_EQ (description.name, "Halvorin");
    EXPECT_EQ (description.descriptiveName, "Halvorin");
    EXPECT_EQ (description.manufacturerName, "Tollbeck");
    EXPECT_EQ (description.version, HALVORIN_VERSION);
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_TRUE (description.category.contains ("Fx")) << description.category;
    EXPECT_TRUE (description.category.contains ("Reverb")) << description.category;
    EXPECT_FALSE (description.isInstrument);
}

TEST_F (HostedHalvorin, InstanceIsAStereoEffectThatTakesMidiWithItsParameters)
{
    auto instance = instantiate (48000.0, 512);
    ASSERT_NE (instance, nullptr);

    // A scan read from the bundle's module info reports no channels; the instance knows.
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    // Notes may tune the strings; none come out.
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());
    EXPECT_DOUBLE_EQ (instance->getTailLengthSeconds(), 60.0);

    const auto names = parameterNames (*instance);
    const juce::StringArray expectedHead { "Spread", "Detune",      "Decay",    "Damping", "Material", "Coupling",
                                           "Drive",  "Instability", "Feedback", "Trouble", "Mix",      "Output",
                                           "Freeze", "Bypass",      "Root",     "Scale" };

    // JUCE's VST3 wrapper adds a bypass parameter of its own after ours.
    ASSERT_GE (names.size(), 58);
    EXPECT_LE (names.size(), 59);
    for (int i = 0; i < expectedHead.size(); ++i)
        EXPECT_EQ (names[i], expectedHead[i]) << "index " << i;

    for (int n = 1; n <= 8; ++n)
    {
        const auto prefix = "String " + juce::String (n) + " ";
        const int base = 16 + 5 * (n - 1);
        EXPECT_EQ (names[base + 0], prefix + "Pitch offset");
        EXPECT_EQ (names[base + 1], prefix + "Level");
        EXPECT_EQ (names[base + 2], prefix + "Damping offset");
        EXPECT_EQ (names[base + 3], prefix + "Pan");
        EXPECT_EQ (names[base + 4], prefix + "Tuning lock");
    }
    EXPECT_EQ (names[56], "Keep tails after stop");
    EXPECT_EQ (names[57], "Tuning source");

    // The host shows values in their unit, as the panel does, and reads typed text back.
    const auto& parameters = instance->getParameters();
    struct TextCase
    {
        int index;
        const char* typed;
        const char* shown;
    };
    for (const auto& c :
         { TextCase { 2, "4.8 s", "4.80 s" }, TextCase { 10, "35", "35%" }, TextCase { 11, "-6", "-6.0 dB" },
           TextCase { 14, "F#", "F#" }, TextCase { 16, "1.5", "+1.50 st" }, TextCase { 19, "L 40", "L 40" } })
    {
        auto* parameter = parameters[c.index];
        EXPECT_EQ (parameter->getText (parameter->getValueForText (c.typed), 100), c.shown) << names[c.index];
    }
}

TEST_F (HostedHalvorin, ProcessesAudioAndRoundTripsItsState)
{
    auto instance = instantiate (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, 0.25f * std::sin (0.05f * (float) (block * 256 + i)));
        instance->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
    }

    // Move a parameter, save, move it again, restore: the saved value returns.
    auto* spread = instance->getParameters()[0];
    spread->setValueNotifyingHost (0.25f);
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    EXPECT_GT (saved.getSize(), 0u);

    spread->setValueNotifyingHost (0.9f);
    instance->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_NEAR (spread->getValue(), 0.25f, 1.0e-6f);

    // A second instance takes the same state.
    auto other = instantiate (48000.0, 256);
    ASSERT_NE (other, nullptr);
    other->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_NEAR (other->getParameters()[0]->getValue(), 0.25f, 1.0e-6f);

    instance->releaseResources();
}

// The same plug-in in each format a Linux host may load: one identity, one
// stereo layout, the same 58 parameters in the same order.
using HostedFormats = HostedInEachFormat<PluginFormat>;
INSTANTIATE_TEST_SUITE_P (EachFormat, HostedFormats, ::testing::Values (PluginFormat::vst3, PluginFormat::lv2),
                          formatTestName);

TEST_P (HostedFormats, OneIdentityStereoBusesAndTheSameParameters)
{
    const auto description = scan();
    EXPECT_EQ (description.name, "Halvorin");
    EXPECT_EQ (description.manufacturerName, "Tollbeck");
    EXPECT_FALSE (description.isInstrument);

    auto instance = instantiate (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);

    // Each host adds a bypass of its own after ours; JUCE's LV2 hosting lists
    // the parameters by URI, and they are matched to ours by ID.
    const auto parameters = parametersInOurOrder (*instance);
    ASSERT_EQ (parameters.size(), 59u);

    currentFormat = PluginFormat::vst3;
    auto reference = instantiate (48000.0, 512);
    ASSERT_NE (reference, nullptr);
    const auto referenceNames = parameterNames (*reference);
    for (int i = 0; i < 58; ++i)
        EXPECT_EQ (parameters[(size_t) i]->getName (100), referenceNames[i]) << "index " << i;
}

// A VST3 host stores a choice's value between 0 and 1 in its automation: "Scale", "MIDI root"
// and "MIDI chord" keep the 0, 0.5 and 1 they had before the listening sources, which sit
// between. An LV2 host stores the index, as the state does. Each reads every name right.
TEST_P (HostedFormats, TuningSourcesReadTheirNamesAtTheValuesHostsStore)
{
    auto instance = instantiate (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    const auto parameters = parametersInOurOrder (*instance);
    ASSERT_GE (parameters.size(), 58u);
    auto* source = parameters[57];
    ASSERT_EQ (source->getName (100), "Tuning source");

    const bool byValue = GetParam() == PluginFormat::vst3;
    const std::pair<float, const char*> cases[] {
        { 0.0f, "Scale" },
        { byValue ? 0.5f : 0.25f, "MIDI root" },
        { byValue ? 1.0f : 0.5f, "MIDI chord" },
        { byValue ? 0.25f : 0.75f, "Input chord" },
        { byValue ? 0.75f : 1.0f, "Input key" },
    };
    for (const auto& [value, name] : cases)
    {
        EXPECT_EQ (source->getText (value, 100), name) << value;
        source->setValue (value);
        EXPECT_EQ (source->getCurrentValueAsText(), name) << value;
    }
}
