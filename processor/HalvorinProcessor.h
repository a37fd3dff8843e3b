#pragma once

#include "processor/Parameters.h"
#include "processor/SoundHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

// The five factory preset names, index 0 to 4.
extern const juce::StringArray factoryPresetNames;

class HalvorinProcessor final : public juce::AudioProcessor
{
public:
    HalvorinProcessor();
    ~HalvorinProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double newSampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Current plain value of a parameter; the ID must exist.
    float getParameterValue (const juce::String& parameterId) const;
    static juce::String stringParameterId (int stringIndex, const juce::String& suffix);

    juce::String getPresetName() const;
    void setPresetName (const juce::String& name);
    juce::String makePresetReference() const;

    // Tells the host that state outside the parameters changed, so it marks
    // the project as modified.
    void notifyNonParameterStateChanged();

    // --- Members, in the order their construction and destruction depend on ---
    juce::AudioProcessorValueTreeState parameters;

    // Requests and display values that cross between the editor and the audio thread.
    std::atomic<bool> pluckRequested { false };
    std::array<std::atomic<float>, halvorin::numStrings> stringActivity {};
    std::atomic<bool> clearRequested { false };
    std::atomic<bool> meterResetRequested { false };
    std::atomic<bool> clipped { false };
    std::array<std::atomic<float>, 2> meterLevel {};
    std::atomic<float> peakHold { 0.0f };

    // The editor's size; state functions and the editor may run on different threads.
    std::atomic<int> editorWidth { 1200 };
    std::atomic<int> editorHeight { 800 };

    // Sound-edit history, message thread only.
    std::vector<SoundEdit> undoHistory;
    std::vector<SoundEdit> redoHistory;
    SoundSnapshot editBaseline;
    int editDepth = 0;
    juce::String gestureParameterId;

    double sampleRate = 48000.0;

private:
    // Live parameter values read by the audio thread without any lookup.
    struct RawStringValues
    {
        std::atomic<float>* pitch = nullptr;
        std::atomic<float>* level = nullptr;
        std::atomic<float>* damp = nullptr;
        std::atomic<float>* pan = nullptr;
    };

    struct RawValues
    {
        std::atomic<float>* spread = nullptr;
        std::atomic<float>* detune = nullptr;
        std::atomic<float>* decay = nullptr;
        std::atomic<float>* damping = nullptr;
        std::atomic<float>* material = nullptr;
        std::atomic<float>* coupling = nullptr;
        std::atomic<float>* drive = nullptr;
        std::atomic<float>* instability = nullptr;
        std::atomic<float>* feedback = nullptr;
        std::atomic<float>* trouble = nullptr;
        std::atomic<float>* mix = nullptr;
        std::atomic<float>* output = nullptr;
        std::atomic<float>* freeze = nullptr;
        std::atomic<float>* bypass = nullptr;
        std::array<RawStringValues, halvorin::numStrings> strings {};
        std::atomic<float>* root = nullptr;
        std::atomic<float>* scale = nullptr;
        std::atomic<float>* keepTails = nullptr;
    };

    RawValues fetchRawValues();

    RawValues raw;

    // Transport and fades, audio thread only.
    bool transportKnown = false;
    bool wasPlaying = false;
    int fadeSamplesLeft = 0;
    int fadeLengthSamples = 2400;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvorinProcessor)
};
