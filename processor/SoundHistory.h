#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

// One sound as the undo history sees it: every parameter's normalised value in
// host order, with the preset name and reference that belonged to it.
struct SoundSnapshot
{
    std::vector<float> values;
    juce::String presetName;
    juce::String presetReference;
};

struct SoundEdit
{
    SoundSnapshot before;
    SoundSnapshot after;
};

// The undo and redo histories of sound edits, and the sound the open edit
// started from. Edits open, close and step on the message thread, while a
// host's restore on its own thread may empty the histories at any time, so
// everything here is read and written under the class's own mutex. Nothing
// called while holding it locks anything of ours but the sound capture the
// caller passes in, which must only read.
class SoundHistory
{
public:
    static constexpr std::size_t maximumUndoSteps = 128;

    // Opens an edit; edits nest. Opening the outermost one takes the sound it
    // starts from from captureSound and returns true.
    template <typename CaptureSound>
    bool beginEdit (CaptureSound&& captureSound)
    {
        std::lock_guard lock (mutex);
        const auto opensOutermost = editDepth == 0;

        if (opensOutermost)
            editBaseline = captureSound();

        ++editDepth;
        return opensOutermost;
    }

    // Closes one edit. Closing the outermost records one step when the sound
    // captureSound gives differs from the one the edit started from; a new
    // step ends the redo history. Without an open edit it does nothing.
    template <typename CaptureSound>
    void endEdit (CaptureSound&& captureSound)
    {
        std::lock_guard lock (mutex);

        if (editDepth <= 0 || --editDepth > 0)
            return;

        recordStepLocked (captureSound());
    }

    // A restore replaced the sound: no recorded step belongs to it any more.
    // An edit still open (a drag in progress) now records its change from the
    // restored sound; it stays open, so that whoever opened it closes it.
    template <typename CaptureSound>
    void restartAfterRestore (CaptureSound&& captureSound)
    {
        std::lock_guard lock (mutex);
        undoHistory.clear();
        redoHistory.clear();

        if (editDepth > 0)
            editBaseline = captureSound();
    }

    // Moves the newest undo step to the redo history and gives the sound
    // before it; nothing while an edit is open or when there is no step.
    std::optional<SoundSnapshot> stepBack();
    // Moves the newest redo step back and gives the sound after it.
    std::optional<SoundSnapshot> stepForward();

    bool canUndo() const;
    bool canRedo() const;
    std::size_t undoSteps() const;
    std::size_t redoSteps() const;
    // How deeply edits are nested now: 0 when none is open.
    int openEdits() const;

    // Both histories as copies, and putting such copies back (a tool that
    // keeps one instance across many restores restores its histories too).
    struct Steps
    {
        std::vector<SoundEdit> undo;
        std::vector<SoundEdit> redo;
    };

    Steps copySteps() const;
    void replaceSteps (Steps steps);

private:
    void recordStepLocked (SoundSnapshot current);
    std::optional<SoundSnapshot> moveNewestLocked (std::vector<SoundEdit>& from, std::vector<SoundEdit>& to,
                                                   bool giveBefore);

    mutable std::mutex mutex;
    std::vector<SoundEdit> undoHistory;
    std::vector<SoundEdit> redoHistory;
    SoundSnapshot editBaseline;
    int editDepth = 0;
};
