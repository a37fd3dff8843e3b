#pragma once

// The host side of the host tests: JUCE's own VST3 and LV2 hosting load the
// built Halvorin.vst3 and Halvorin.lv2 bundles, as a real host would. Nothing
// here links the plug-in.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Runs the host's message loop (on this, its message thread) until `done`
// holds or the time runs out; returns whether it holds.
inline bool pumpUntil (const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds (30000))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (! done() && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
}

// Runs the host's message loop for a while.
inline void pumpFor (std::chrono::milliseconds time)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) time.count());
}

// The full path of a program on the PATH, or an empty string.
inline std::string findInPath (const std::string& program)
{
    const auto* path = std::getenv ("PATH");
    for (const auto& dir : juce::StringArray::fromTokens (path != nullptr ? path : "", ":", ""))
        if (const auto file = juce::File (dir).getChildFile (program); dir.isNotEmpty() && file.existsAsFile())
            return file.getFullPathName().toStdString();
    return {};
}

// The plug-in formats a host can load Halvorin in.
enum class PluginFormat
{
    vst3,
    lv2
};

inline std::string formatName (PluginFormat format) { return format == PluginFormat::vst3 ? "VST3" : "LV2"; }
inline PluginFormat formatOf (PluginFormat format) { return format; }

class HostedHalvorin : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        formats = std::make_unique<juce::AudioPluginFormatManager>();
        formats->addFormat (new juce::VST3PluginFormat());
        formats->addFormat (new juce::LV2PluginFormat());
    }

    static void TearDownTestSuite()
    {
        formats.reset();
        juce.reset();
    }

    static juce::VST3PluginFormat& vst3() { return *dynamic_cast<juce::VST3PluginFormat*> (formats->getFormat (0)); }

    static juce::AudioPluginFormat& pluginFormat (PluginFormat format)
    {
        return *formats->getFormat (format == PluginFormat::vst3 ? 0 : 1);
    }

    static juce::String bundleOf (PluginFormat format)
    {
        return format == PluginFormat::vst3 ? HALVORIN_VST3_BUNDLE : HALVORIN_LV2_BUNDLE;
    }

    // The built bundle of the format the running test hosts (VST3 unless a
    // fixture run once per format says otherwise).
    static juce::PluginDescription scan()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        pluginFormat (currentFormat).findAllTypesForFile (found, bundleOf (currentFormat));
        EXPECT_EQ (found.size(), 1) << "bundle: " << bundleOf (currentFormat);
        return found.isEmpty() ? juce::PluginDescription() : *found[0];
    }

    static std::unique_ptr<juce::AudioPluginInstance> instantiate (double rate, int block)
    {
        juce::String error;
        auto instance = formats->createPluginInstance (scan(), rate, block, error);
        EXPECT_NE (instance, nullptr) << formatName (currentFormat) << ": " << error.toStdString();
        return instance;
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    static inline std::unique_ptr<juce::AudioPluginFormatManager> formats;
    static inline PluginFormat currentFormat = PluginFormat::vst3;

public:
    static bool currentFormatIsLv2() { return currentFormat == PluginFormat::lv2; }
};

// Our parameters' IDs in our order, which saved projects and presets rely on.
inline const juce::StringArray& ourParameterIds()
{
    static const auto ids = []
    {
        juce::StringArray list { "spread", "detune",      "decay",    "damping", "material", "coupling",
                                 "drive",  "instability", "feedback", "trouble", "mix",      "output",
                                 "freeze", "bypass",      "root",     "scale" };
        for (int n = 1; n <= 8; ++n)
            for (const auto* suffix : { "_pitch", "_level", "_damp", "_pan", "_lock" })
                list.add ("string" + juce::String (n) + suffix);
        list.add ("keepTails");
        list.add ("tuningSource");
        return list;
    }();
    return ids;
}

// The hosted instance's parameters, ours first in our order, then any the
// format adds. JUCE's VST3 hosting keeps our order; its LV2 hosting sorts the
// parameters by URI, so there they are matched by ID.
inline std::vector<juce::AudioProcessorParameter*> parametersInOurOrder (juce::AudioPluginInstance& instance)
{
    const auto& all = instance.getParameters();
    std::vector<juce::AudioProcessorParameter*> ordered;

    for (const auto& id : ourParameterIds())
        for (auto* parameter : all)
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
                hosted != nullptr && (hosted->getParameterID() == id || hosted->getParameterID().endsWith (":" + id)))
                ordered.push_back (parameter);

    // VST3 IDs are numbers: there the host's order is ours.
    if (ordered.empty())
        return { all.begin(), all.end() };

    for (auto* parameter : all)
        if (std::find (ordered.begin(), ordered.end(), parameter) == ordered.end())
            ordered.push_back (parameter);

    return ordered;
}

// A fixture whose tests run once per format: the format comes from the test's
// parameter through formatOf.
template <typename Param>
class HostedInEachFormat : public HostedHalvorin, public ::testing::WithParamInterface<Param>
{
protected:
    void SetUp() override { currentFormat = formatOf (this->GetParam()); }
    void TearDown() override { currentFormat = PluginFormat::vst3; }
};

inline std::string formatTestName (const ::testing::TestParamInfo<PluginFormat>& info)
{
    return formatName (info.param);
}
