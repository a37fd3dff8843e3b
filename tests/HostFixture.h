#pragma once

// The host side of the host tests: JUCE's own VST3 hosting loads the built
// Halvorin.vst3 bundle, as a real host would. Nothing here links the plug-in.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

class HostedHalvorin : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        formats = std::make_unique<juce::AudioPluginFormatManager>();
        formats->addFormat (new juce::VST3PluginFormat());
    }

    static void TearDownTestSuite()
    {
        formats.reset();
        juce.reset();
    }

    static juce::VST3PluginFormat& vst3() { return *dynamic_cast<juce::VST3PluginFormat*> (formats->getFormat (0)); }

    static juce::PluginDescription scan()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        vst3().findAllTypesForFile (found, HALVORIN_VST3_BUNDLE);
        EXPECT_EQ (found.size(), 1) << "bundle: " << HALVORIN_VST3_BUNDLE;
        return found.isEmpty() ? juce::PluginDescription() : *found[0];
    }

    static std::unique_ptr<juce::AudioPluginInstance> instantiate (double rate, int block)
    {
        juce::String error;
        auto instance = formats->createPluginInstance (scan(), rate, block, error);
        EXPECT_NE (instance, nullptr) << error.toStdString();
        return instance;
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    static inline std::unique_ptr<juce::AudioPluginFormatManager> formats;
};
