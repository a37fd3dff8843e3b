#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

// A log-frequency spectrogram of two signals, one above the other, so a person
// can see which partials the strings add and how long they ring.
namespace halvorin::render
{
struct SpectrogramPanel
{
    juce::String title;
    const juce::AudioBuffer<float>* audio = nullptr; // channels are summed to mono
};

juce::Image drawSpectrograms (const std::vector<SpectrogramPanel>& panels, double sampleRate, int width = 1400,
                              int panelHeight = 360);
} // namespace halvorin::render
