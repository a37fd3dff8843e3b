#include "processor/StateGuard.h"

#include "processor/StateIds.h"

#include <algorithm>

// How a state restore on a host thread and the writes of the message thread
// are kept apart.
//
// The root properties of the state tree (preset name and reference, last
// preset, palette, tuning texts) and the sound-edit history are plain data
// shared by the message thread and whichever thread the host restores or saves
// state on. The mutex guards the properties and is held around every change
// of the history (SoundHistory, which also locks itself), so that the sound a
// step records and the step itself are one event for a restore. Whoever holds
// the mutex does plain data work only: it never calls a parameter setter, a
// gesture, replaceState or updateHostDisplay, because those reach host
// listeners that may wait for the message thread. The message thread
// therefore never waits for long, and never for anything that waits for it.
//
// replaceState does call host listeners, so it runs without the mutex. A
// restore first announces itself under the mutex (restoresRunning,
// restoresStarted). While it runs the message thread keeps off the live tree:
// it reads the properties through root, its own handle that still points at
// the old tree, and drops its property writes, which the restored tree would
// replace anyway. Afterwards the restore takes the mutex again to point root
// at the new tree and empty the histories.
//
// A parameter write checks restoresStarted and stores its value under
// parameterWriteGate, under which a restore counts itself before it replaces
// the state: an edit that a restore overtakes stores nothing more. The gate is
// never held across a call into the host.
//
// Which restores drop a write: it stores only while restoresStarted still
// equals the count it compares against, and the guard, never the writer,
// picks that count from what the write belongs to.
// - The sound (parameters, the preset's name, reference and last factory
//   preset, the tuning texts) inside a sound edit or a write group: the count
//   when the outermost of them opened. A restore replaces the whole sound, so
//   once one has overtaken the edit no more of it may land on the restored
//   sound; an edit that opens while a restore runs writes nothing at all.
// - The sound outside any edit (a name given on saving, a tuning loaded on
//   its own): the count now, so only a restore running as it stores drops it.
// - The parameter a drag holds: now, even inside the drag's edit, so the
//   control follows the hand across a restore.
// - The instance's own properties (the palette): now. They belong to no sound
//   and to no edit, so an edit that a restore overtook has no say over them.
//
// Only a save or a second restore waits for a running restore, on whatever
// thread the host calls it, and only where JUCE's own tree lock would already
// make it wait; writers never do.

namespace halvorin
{
namespace
{
bool belongsToTheInstance (const juce::Identifier& name) { return name == stateIds::palette; }
} // namespace

StateGuard::StateGuard (juce::AudioProcessorValueTreeState& parametersIn, SoundHistory& historyIn,
                        CaptureSound captureSound)
    : parameters (parametersIn),
      history (historyIn),
      capture (std::move (captureSound)),
      root (parameters.state)
{}

juce::var StateGuard::getProperty (const juce::Identifier& name, const juce::var& fallback) const
{
    std::lock_guard lock (mutex);
    return root.getProperty (name, fallback);
}

SoundSnapshot StateGuard::captureSound() const
{
    std::lock_guard lock (mutex);
    return capture (root);
}

void StateGuard::writeProperties (std::initializer_list<std::pair<juce::Identifier, juce::var>> properties)
{
    const auto ofTheInstance = std::all_of (properties.begin(), properties.end(),
                                            [] (const auto& p) { return belongsToTheInstance (p.first); });
    const auto restoresSeen = ofTheInstance ? restoresStarted.load() : restoresSeenBySoundWrites();

    std::lock_guard lock (mutex);

    if (restoresRunning > 0 || restoresStarted.load() != restoresSeen)
        return;

    for (const auto& [name, value] : properties)
        root.setProperty (name, value, nullptr);
}

bool StateGuard::writeParameter (juce::AudioProcessorParameter& parameter, float normalised)
{
    return storeUnlessRestored (parameter, normalised, restoresSeenBySoundWrites());
}

bool StateGuard::writeDraggedParameter (juce::AudioProcessorParameter& parameter, float normalised)
{
    return storeUnlessRestored (parameter, normalised, restoresStarted.load());
}

std::uint32_t StateGuard::restoresSeenBySoundWrites() const
{
    // Message thread only, where edits and groups open and close.
    return openGroups > 0 ? groupRestoresSeen : restoresStarted.load();
}

bool StateGuard::storeUnlessRestored (juce::AudioProcessorParameter& parameter, float normalised,
                                      std::uint32_t restoresSeen)
{
    {
        // The check and the store are one step for a restore, which counts
        // itself under the same gate before it replaces the state. Only the
        // store is inside: setValue calls nobody.
        std::lock_guard gate (parameterWriteGate);

        if (restoresStarted.load() != restoresSeen)
            return false;

        parameter.setValue (normalised);
    }

    // Listeners and the host hear the value the parameter holds now, which is
    // the restored one if a restore has run since the store.
    parameter.sendValueChangedMessageToListeners (parameter.getValue());
    return true;
}

void StateGuard::beginEdit()
{
    std::lock_guard lock (mutex);
    history.beginEdit ([this] { return capture (root); });
    openGroupLocked();
}

void StateGuard::endEdit()
{
    std::lock_guard lock (mutex);

    if (history.openEdits() == 0)
        return;

    history.endEdit ([this] { return capture (root); });
    --openGroups;
}

void StateGuard::openGroup()
{
    std::lock_guard lock (mutex);
    openGroupLocked();
}

void StateGuard::openGroupLocked()
{
    // One restore already running is about to replace the sound, so a group
    // that opens meanwhile writes nothing at all.
    if (openGroups++ == 0)
        groupRestoresSeen = restoresStarted.load() - (restoresRunning > 0 ? 1u : 0u);
}

void StateGuard::closeGroup() { --openGroups; }

std::optional<SoundSnapshot> StateGuard::takeStep (bool back)
{
    jassert (openGroups > 0);
    std::lock_guard lock (mutex);

    // During a restore the histories are about to be emptied.
    if (restoresRunning > 0)
        return std::nullopt;

    return back ? history.stepBack() : history.stepForward();
}

juce::ValueTree StateGuard::copyState()
{
    // copyState reads the properties the message thread writes, and copies
    // the parameter values into the tree first. With no restore running
    // nothing waits here.
    std::unique_lock lock (mutex);
    waitForOtherThreadsRestores (lock);
    return parameters.copyState();
}

void StateGuard::waitForOtherThreadsRestores (std::unique_lock<std::recursive_mutex>& lock)
{
    restoreFinished.wait (lock,
                          [this]
                          {
                              // A host that saves or restores from inside a restore's parameter
                              // callback must not wait for itself.
                              return restoresRunning == 0 || restoringThread == std::this_thread::get_id();
                          });
}

void StateGuard::beginRestore()
{
    std::unique_lock lock (mutex);
    waitForOtherThreadsRestores (lock);
    ++restoresRunning;
    restoringThread = std::this_thread::get_id();

    // From here on no write compared against an earlier count stores anything.
    std::lock_guard gate (parameterWriteGate);
    ++restoresStarted;
}

void StateGuard::finishRestore()
{
    {
        std::lock_guard lock (mutex);
        root = parameters.state;

        // No step recorded against the old state may be applied to the new
        // one. An edit still open (a drag in progress) stays open, so that its
        // host gesture is ended where it began, by the editor.
        history.restartAfterRestore ([this] { return capture (root); });

        if (--restoresRunning == 0)
            restoringThread = {};
    }

    restoreFinished.notify_all();
}
} // namespace halvorin
