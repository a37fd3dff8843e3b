#pragma once

#include "processor/SoundHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace halvorin
{
// The state's protection against a host's restore. A host may save or
// restore state on its own thread while the message thread edits the sound;
// every write of state goes through here, and the guard alone decides whether
// a restore has overtaken it (StateGuard.cpp explains how). It owns the lock
// on the state tree's root, the restore counts, the message thread's handle on
// the root and the signal that a restore has finished; the history it keeps
// in step with restores is the processor's. The audio thread touches none of
// this.
class StateGuard
{
public:
    // The sound as the history records it, read from the parameters and the
    // given root. Called under the guard's lock: it must only read.
    using CaptureSound = std::function<SoundSnapshot (const juce::ValueTree& root)>;

    StateGuard (juce::AudioProcessorValueTreeState& parameters, SoundHistory& history, CaptureSound captureSound);

    // --- Reading the root's properties (any thread but the audio thread) ---
    juce::var getProperty (const juce::Identifier& name, const juce::var& fallback = {}) const;
    // Several properties read as one: reader is given the root and may only read it.
    template <typename Reader>
    auto read (Reader&& reader) const
    {
        std::lock_guard lock (mutex);
        return reader (std::as_const (root));
    }
    SoundSnapshot captureSound() const;

    // --- Writing (the message thread) ---
    // Root properties, all or none.
    void writeProperties (std::initializer_list<std::pair<juce::Identifier, juce::var>> properties);
    // A parameter's normalised value as part of the sound edit or step that
    // is open (or on its own); tells its listeners when it stored, and
    // returns whether it did.
    bool writeParameter (juce::AudioProcessorParameter& parameter, float normalised);
    // The same for the parameter a drag holds: the control follows the hand.
    bool writeDraggedParameter (juce::AudioProcessorParameter& parameter, float normalised);

    // A sound edit: one step in the history and one group of writes, which a
    // restore overtaking it drops from then on. Edits nest; an end without a
    // begin does nothing.
    void beginEdit();
    void endEdit();

    class EditScope
    {
    public:
        explicit EditScope (StateGuard& g) : guard (g) { guard.beginEdit(); }
        ~EditScope() { guard.endEdit(); }

    private:
        StateGuard& guard;
        JUCE_DECLARE_NON_COPYABLE (EditScope)
    };

    // Writes that a restore overtaking them drops together without recording
    // a step (applying an undo step or a snapshot). Inside an edit they
    // belong to the edit.
    class WriteGroup
    {
    public:
        explicit WriteGroup (StateGuard& g) : guard (g) { guard.openGroup(); }
        ~WriteGroup() { guard.closeGroup(); }

    private:
        StateGuard& guard;
        JUCE_DECLARE_NON_COPYABLE (WriteGroup)
    };

    // Moves the newest undo (back) or redo step to the other history and
    // gives the sound to go to; nothing while a restore runs, an edit is open
    // or there is no step. Call it inside the WriteGroup that applies it.
    std::optional<SoundSnapshot> takeStep (bool back);

    // --- A host's save and restore (any thread) ---
    // The state to save, with the parameters' values; waits only for a
    // restore running on another thread.
    juce::ValueTree copyState();
    // Runs replaceState, which replaces the parameters' state tree and may
    // call into the host, as one restore: it waits for a restore on another
    // thread, announces itself to the writers first and afterwards points the
    // message thread at the new tree with empty histories.
    template <typename ReplaceState>
    void restore (ReplaceState&& replaceState)
    {
        beginRestore();
        replaceState();
        finishRestore();
    }

private:
    juce::AudioProcessorValueTreeState& parameters;
    SoundHistory& history;
    const CaptureSound capture;

    // Guards root, restoresRunning and restoringThread, and is held around
    // each change of the history. Never held while calling the host; it is
    // recursive so that a listener on the state tree may read a property while
    // one is being written.
    mutable std::recursive_mutex mutex;
    std::condition_variable_any restoreFinished;
    int restoresRunning = 0;
    std::thread::id restoringThread;
    std::atomic<std::uint32_t> restoresStarted { 0 };
    // Held only around a write's check of restoresStarted and its plain
    // store of a parameter value, and around a restore's count; never across
    // a call into the host.
    std::mutex parameterWriteGate;
    // The message thread's handle on the live state tree: reading through it
    // never races with a restore swapping the parameters' state for a new tree.
    juce::ValueTree root;

    // The open edits and write groups, and restoresStarted as the outermost
    // saw it when it opened (message thread).
    int openGroups = 0;
    std::uint32_t groupRestoresSeen = 0;

    void openGroup();
    void closeGroup();
    void openGroupLocked();
    std::uint32_t restoresSeenBySoundWrites() const;
    bool storeUnlessRestored (juce::AudioProcessorParameter& parameter, float normalised, std::uint32_t restoresSeen);

    void waitForOtherThreadsRestores (std::unique_lock<std::recursive_mutex>& lock);
    void beginRestore();
    void finishRestore();

    JUCE_DECLARE_NON_COPYABLE (StateGuard)
};
} // namespace halvorin
