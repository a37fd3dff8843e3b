#pragma once

#include "engine/tuning/TuningSource.h"
#include "engine/vector/VectorBank.h"
#include "processor/FadeTransport.h"
#include "processor/HostRunLoopHold.h"
#include "processor/Parameters.h"
#include "processor/Presets.h"
#include "processor/SoundHistory.h"
#include "processor/StateGuard.h"
#include "processor/TuningInput.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>
#include <vector>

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
    juce::VST3ClientExtensions* getVST3ClientExtensions() override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Current plain value of a parameter, without any lookup (any thread).
    float getParameterValue (halvorin::ParamId id) const noexcept
    {
        return raw[(size_t) halvorin::indexOf (id)]->load();
    }
    // The same by ID, for IDs that arrive as text; the ID must exist.
    float getParameterValue (const juce::String& parameterId) const;
    // The host parameter itself, for its range and default.
    const juce::RangedAudioParameter& getParameterObject (halvorin::ParamId id) const noexcept
    {
        return *parameterObjects[(size_t) halvorin::indexOf (id)];
    }
    static juce::String stringParameterId (int stringIndex, const juce::String& suffix);

    // Samples left in the running stop or clear fade (0 when none), and the fade's length.
    int getFadeSamplesLeft() const noexcept { return fade.framesLeft(); }
    int getFadeLengthSamples() const noexcept { return fade.length(); }

    // The current parameter values as the bank's target record: what the next block runs with.
    halvorin::StringBankParams snapshotParameters() const;

    // The note a string is given (before spread, detune and instability bend
    // it): from root, scale and pitch offset, through a loaded Scala tuning,
    // or from the notes MIDI has set when the tuning source says so.
    float getStringMidiNote (int stringIndex) const;
    // All eight at once, for a caller that shows them all: the tuning is read once.
    std::array<float, halvorin::kNumStrings> getStringMidiNotes() const;

    // What the listener heard in the input by the end of the last block, for
    // the panel (any thread; invalid before its first decision since a
    // listening source was chosen).
    halvorin::Chord getHeardChord() const noexcept { return tuningInput.heardChord(); }
    halvorin::MusicalKey getHeardKey() const noexcept { return tuningInput.heardKey(); }
    // The listener with its log of decisions, for a tool that runs the blocks
    // itself and reads it between them on the same thread.
    const halvorin::InputListener& getInputListener() const noexcept { return tuningInput.inputListener(); }
    // The eight notes one of its decisions gives the strings, with the
    // parameters and the tuning as they are now.
    std::array<float, halvorin::kNumStrings> getStringMidiNotesFor (const halvorin::ListeningDecision& decision) const
    {
        return tuningInput.notesFor (noteControls(), decision);
    }

    // --- Scala tunings (message thread) ---
    // Loads a .scl file and, when mappingFile is not File(), a .kbm keyboard
    // mapping. A file that cannot be read or is malformed changes nothing.
    juce::Result loadTuningFiles (const juce::File& scalaFile, const juce::File& mappingFile);
    // The same from text; name is what the panel shows.
    juce::Result setTuningText (const juce::String& scala, const juce::String& mapping, const juce::String& name);
    // Adds a .kbm keyboard mapping to the loaded scale (replacing any mapping
    // it had); fails, changing nothing, when no scale is loaded.
    juce::Result loadKeyboardMappingFile (const juce::File& mappingFile);
    // Back to twelve equal steps.
    void clearTuning();
    bool hasTuning() const;
    // The loaded tuning's name (its file's), or empty.
    juce::String getTuningName() const;
    // The loaded tuning as the state keeps it: the .scl and .kbm texts (empty
    // for none) and its name.
    struct TuningTexts
    {
        juce::String scala, mapping, name;
    };
    TuningTexts getTuningTexts() const;
    // Stores a tuning (all empty for none) as part of a larger change whose
    // caller tells the host once at its end, as a preset's load does. Texts
    // that do not read change nothing.
    juce::Result storeTuningTexts (const TuningTexts& tuning);

    // --- Presets (message thread); the work is the preset manager's ---
    void applyFactoryPreset (int index) { presets.applyFactoryPreset (index); }
    juce::String makePresetReference() const { return presets.makeReference(); }
    bool isPresetModified() const { return presets.isModified(); }
    juce::Result savePresetFile (const juce::File& file) { return presets.saveFile (file); }
    juce::Result loadPresetFile (const juce::File& file) { return presets.loadFile (file); }
    // The checks and the load of a preset file's bytes; fallbackName names the
    // sound when the file carries no name.
    juce::Result loadPresetData (const void* data, size_t sizeInBytes, const juce::String& fallbackName)
    {
        return presets.loadData (data, sizeInBytes, fallbackName);
    }

    // The preset's name, reference and last factory preset as the state
    // stores them; safe while a host restores or saves state.
    juce::String getPresetName() const;
    // Stores the name with a reference of the current sound.
    void setPresetName (const juce::String& name);
    juce::String getStoredPresetReference() const;
    void setLastFactoryPreset (int index);

    // --- Sound edits and history (message thread) ---
    void beginSoundEdit();
    void endSoundEdit();
    // Sets a parameter from its plain value as a sound edit: one undo step of
    // its own, or part of the edit that is open.
    void setParameterValueWithUndo (halvorin::ParamId id, float plainValue);
    void beginParameterGesture (halvorin::ParamId id);
    void endParameterGesture (halvorin::ParamId id);
    // The same by ID, for IDs that arrive as text; an unknown ID sets nothing.
    void setParameterValueWithUndo (const juce::String& parameterId, float plainValue);
    void beginParameterGesture (const juce::String& parameterId);
    void endParameterGesture (const juce::String& parameterId);
    void closeOpenEdits();
    void undo();
    void redo();
    // For the editor's Undo and Redo buttons; safe while a host restores state.
    bool canUndo() const;
    bool canRedo() const;
    // The undo and redo steps, for reading; edits go through the calls above.
    const SoundHistory& getSoundHistory() const noexcept { return history; }
    // Puts back steps copied from getSoundHistory: a restore empties the
    // histories, and a tool that keeps one instance across many restores
    // keeps its histories as they were.
    void restoreSoundHistory (SoundHistory::Steps steps) { history.replaceSteps (std::move (steps)); }
    // The parameter whose host gesture the editor holds open for a drag, or
    // empty (message thread).
    juce::String getGestureParameterId() const { return gestureParameterId; }
    void resetPitchOffsets();
    // Whether a string's lock keeps its offset through shuffles, resets and presets.
    bool isStringLocked (int stringIndex) const;
    void shuffleSound (bool tuning);
    SoundSnapshot captureSnapshot() const;
    void applySnapshot (const SoundSnapshot& snapshot);

    // The instance's colour palette as stored in the state (unclamped), and
    // storing a new one; safe while a host restores or saves state.
    int getPaletteIndex() const;
    void setPaletteIndex (int index);

    // Tells the host that state outside the parameters changed, so it marks
    // the project as modified.
    void notifyNonParameterStateChanged();

    // The parameter tree, with the state it keeps.
    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }
    const juce::AudioProcessorValueTreeState& getValueTreeState() const noexcept { return parameters; }

    // --- Between the editor and the audio thread: atomics only ---
    // Requests the next block takes up.
    void requestPluck() noexcept { pluckRequested = true; }
    void requestClear() noexcept { clearRequested = true; }
    void requestMeterReset() noexcept { meterResetRequested = true; }
    bool isPluckRequested() const noexcept { return pluckRequested.load(); }
    bool isClearRequested() const noexcept { return clearRequested.load(); }
    bool isMeterResetRequested() const noexcept { return meterResetRequested.load(); }

    // What the audio thread publishes for display.
    float getStringActivity (int stringIndex) const noexcept
    {
        return stringActivity[(size_t) stringIndex].load (std::memory_order_relaxed);
    }
    float getMeterLevel (int channel) const noexcept
    {
        return meterLevel[(size_t) channel].load (std::memory_order_relaxed);
    }
    float getPeakHold() const noexcept { return peakHold.load (std::memory_order_relaxed); }
    bool isClipped() const noexcept { return clipped.load(); }

    // The editor's size; state functions and the editor may run on different threads.
    int getEditorWidth() const noexcept { return editorWidth.load(); }
    int getEditorHeight() const noexcept { return editorHeight.load(); }
    void setEditorSize (int width, int height) noexcept
    {
        editorWidth = width;
        editorHeight = height;
    }

    // The rate the engine runs at: the last good one a host announced (read it
    // while no audio runs).
    double getEngineSampleRate() const noexcept { return sampleRate; }

private:
    // Tests stand in for the audio thread's published readings through this.
    friend struct ProcessorTestAccess;

    // --- Members, in the order their construction and destruction depend on ---
    // Destroyed last: it lets the host's run loop go only after the instance is gone.
    halvorin::HostRunLoopHold runLoopHold;

    juce::AudioProcessorValueTreeState parameters;

    // Requests and display values that cross between the editor and the audio thread.
    std::atomic<bool> pluckRequested { false };
    std::array<std::atomic<float>, halvorin::kNumStrings> stringActivity {};
    std::atomic<bool> clearRequested { false };
    std::atomic<bool> meterResetRequested { false };
    std::atomic<bool> clipped { false };
    std::array<std::atomic<float>, 2> meterLevel {};
    std::atomic<float> peakHold { 0.0f };

    // The editor's size; state functions and the editor may run on different threads.
    std::atomic<int> editorWidth { 1200 };
    std::atomic<int> editorHeight { 800 };

    double sampleRate = 48000.0;

    // The resonator; only the audio thread touches it once audio runs.
    halvorin::VectorBank bank;
    // One chunk's fade gains, and the mono path's second output.
    std::array<float, halvorin::kBankChunk> fadeGains {};
    std::array<float, halvorin::kBankChunk> monoRight {};

    void fetchParameters();

    // What the strings' notes are worked out from, as the parameters give them now.
    halvorin::TuningInput::Controls noteControls() const noexcept;
    // Hands the tuning the state holds to the tuning input.
    void publishTuningFromState();
    // Stores checked tuning texts (all empty for none) in the state and hands
    // the table on; tells the host nothing.
    void storeTuning (const TuningTexts& tuning);
    void stopStateTreeFlushTimer();

    // Whether the host's transport plays, when the host says.
    std::optional<bool> transportPlaying() const;
    void publishMeters (const juce::AudioBuffer<float>& buffer);

    // Every parameter in table order, found once: live values for the audio
    // thread, and the parameters for sound edits, without any lookup by ID.
    std::array<std::atomic<float>*, halvorin::numParameters> raw {};
    std::array<juce::RangedAudioParameter*, halvorin::numParameters> parameterObjects {};

    // Where the strings' notes come from beyond the parameters: MIDI and
    // Scala tunings, read on the audio thread, shown to the panel.
    halvorin::TuningInput tuningInput;

    // Transport and fades, audio thread only.
    halvorin::FadeTransport fade;

    // Sound-edit history, edited on the message thread; a state restore on a
    // host thread may empty it at any time.
    SoundHistory history;
    // Factory presets and preset files (message thread).
    halvorin::PresetManager presets { *this };
    // Message thread only. Kept as the ID's text: a gesture begun with an ID
    // from outside that names no parameter still holds its edit open until
    // the same ID ends it.
    juce::String gestureParameterId;

    // A host may restore or save state on its own thread while the message
    // thread writes it: every write of state goes through the guard, which
    // keeps them apart (StateGuard.cpp).
    halvorin::StateGuard guard { parameters, history,
                                 [this] (const juce::ValueTree& root) { return captureSound (root); } };

    // The sound as the history records it, with the preset's name and
    // reference from the given state root.
    SoundSnapshot captureSound (const juce::ValueTree& root) const;
    // The preset's name as a state root gives it: its own, or the last
    // factory preset's.
    static juce::String presetNameIn (const juce::ValueTree& root);
    void stepHistory (bool back);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvorinProcessor)
};
