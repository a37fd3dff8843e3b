/*
 * Keeps undo and redo as two stacks of before/after pairs, newest at the back. A closed outermost
 * edit pushes one pair onto the undo stack, and stepping carries that same pair across, so it can
 * be walked both ways. Applying the returned sound is left to the caller. Functions ending in
 * Locked need the mutex already held, since it is not recursive.
 */
#include "processor/SoundHistory.h"

namespace
{
bool sameSound (const SoundSnapshot& a, const SoundSnapshot& b)
{
    if (a.values.size() != b.values.size())
        return false;

    for (size_t i = 0; i < a.values.size(); ++i)
        if (! juce::exactlyEqual (a.values[i], b.values[i])) // a NaN counts as different
            return false;

    return a.presetName == b.presetName && a.presetReference == b.presetReference;
}
} // namespace

void SoundHistory::recordStepLocked (SoundSnapshot current)
{
    // An edit that ends where it began leaves the redo history intact too.
    if (sameSound (current, editBaseline))
        return;

    undoHistory.push_back ({ editBaseline, std::move (current) });

    // Each call adds one step, so one erase is enough: the 129th push drops the oldest and leaves
    // 128.
    if (undoHistory.size() > maximumUndoSteps)
        undoHistory.erase (undoHistory.begin());

    redoHistory.clear();
}

std::optional<SoundSnapshot> SoundHistory::stepBack()
{
    std::lock_guard lock (mutex);
    return moveNewestLocked (undoHistory, redoHistory, true);
}

std::optional<SoundSnapshot> SoundHistory::stepForward()
{
    std::lock_guard lock (mutex);
    return moveNewestLocked (redoHistory, undoHistory, false);
}

// Moves the newest step from one history to the other and gives the sound on
// its far side: `before` when going back, `after` when going forward.
std::optional<SoundSnapshot> SoundHistory::moveNewestLocked (std::vector<SoundEdit>& from, std::vector<SoundEdit>& to,
                                                             bool giveBefore)
{
    // A step applied inside an open edit would be recorded as a change when that edit closes,
    // clearing the redo history.
    if (editDepth > 0 || from.empty())
        return std::nullopt;

    // Copied first, because the next line moves the pair's contents away.
    auto target = giveBefore ? from.back().before : from.back().after;
    to.push_back (std::move (from.back()));
    from.pop_back();
    return target;
}

// Ignores open edits, so it can be true while stepBack gives nothing.
bool SoundHistory::canUndo() const
{
    std::lock_guard lock (mutex);
    return ! undoHistory.empty();
}

bool SoundHistory::canRedo() const
{
    std::lock_guard lock (mutex);
    return ! redoHistory.empty();
}

std::size_t SoundHistory::undoSteps() const
{
    std::lock_guard lock (mutex);
    return undoHistory.size();
}

std::size_t SoundHistory::redoSteps() const
{
    std::lock_guard lock (mutex);
    return redoHistory.size();
}

int SoundHistory::openEdits() const
{
    std::lock_guard lock (mutex);
    return editDepth;
}

SoundHistory::Steps SoundHistory::copySteps() const
{
    std::lock_guard lock (mutex);
    return { undoHistory, redoHistory };
}

// The open edit's depth and baseline stay as they are.
void SoundHistory::replaceSteps (Steps steps)
{
    std::lock_guard lock (mutex);
    undoHistory = std::move (steps.undo);
    redoHistory = std::move (steps.redo);
}
