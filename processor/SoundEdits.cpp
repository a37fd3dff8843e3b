#include "processor/HalvorinProcessor.h"
#include "processor/StateIds.h"

#include <algorithm>
#include <cmath>
#include <optional>

// Sound edits run on the message thread. stateMutex is taken only around the
// history and the tree's root properties, never across a call that reaches the
// host (see StatePersistence.cpp).

namespace ids = halvorin::stateIds;

namespace
{
// A normalised value closer than this to the current one is not a change.
constexpr float unchangedTolerance = 1.0e-8f;
} // namespace

SoundSnapshot HalvorinProcessor::captureSnapshotLocked() const
{
    SoundSnapshot snapshot;
    const auto& all = getParameters();
    snapshot.values.reserve ((size_t) all.size());

    for (auto* parameter : all)
        snapshot.values.push_back (parameter->getValue());

    snapshot.presetName = presetNameLocked();
    snapshot.presetReference = stateRoot.getProperty (ids::presetReference).toString();
    return snapshot;
}

SoundSnapshot HalvorinProcessor::captureSnapshot() const
{
    std::lock_guard lock (stateMutex);
    return captureSnapshotLocked();
}

void HalvorinProcessor::beginSoundEdit()
{
    std::lock_guard lock (stateMutex);

    // The edit's writes stop once a restore starts. One already running is
    // about to replace the sound, so the edit writes nothing at all.
    if (history.beginEdit ([this] { return captureSnapshotLocked(); }))
        editRestoresSeen = restoresStarted.load() - (restoresRunning > 0 ? 1u : 0u);
}

void HalvorinProcessor::endSoundEdit()
{
    std::lock_guard lock (stateMutex);
    history.endEdit ([this] { return captureSnapshotLocked(); });
}

void HalvorinProcessor::setParameterValueWithUndo (const juce::String& parameterId, float plainValue)
{
    if (const auto id = halvorin::findParamId (parameterId))
        setParameterValueWithUndo (*id, plainValue);
}

void HalvorinProcessor::setParameterValueWithUndo (halvorin::ParamId id, float plainValue)
{
    auto* parameter = parameterObjects[(size_t) halvorin::indexOf (id)];

    // A NaN would pass every range check and reach the audio thread.
    if (std::isnan (plainValue))
        return;

    const auto normalised = juce::jlimit (0.0f, 1.0f, parameter->convertTo0to1 (plainValue));

    if (std::abs (parameter->getValue() - normalised) < unchangedTolerance)
        return;

    // Edits open and close, and gestureParameterId changes, only on this thread.
    const auto opensEdit = history.openEdits() == 0;

    if (opensEdit)
        beginSoundEdit();

    // During a drag the editor holds the host gesture open for the whole drag.
    const auto ownGesture = halvorin::idOf (id) != gestureParameterId;

    // The dragged control follows the hand, even across a restore; any other
    // write belongs to an edit that a restore since its start has replaced.
    const auto restoresSeen = ownGesture ? editRestoresSeen : restoresStarted.load();

    if (ownGesture)
        parameter->beginChangeGesture();

    writeParameterUnlessRestored (*parameter, normalised, restoresSeen);

    if (ownGesture)
        parameter->endChangeGesture();

    if (opensEdit)
        endSoundEdit();
}

void HalvorinProcessor::beginParameterGesture (const juce::String& parameterId)
{
    beginSoundEdit();
    gestureParameterId = parameterId;

    if (auto* parameter = parameters.getParameter (parameterId))
        parameter->beginChangeGesture();
}

void HalvorinProcessor::beginParameterGesture (halvorin::ParamId id) { beginParameterGesture (halvorin::idOf (id)); }

void HalvorinProcessor::endParameterGesture (halvorin::ParamId id) { endParameterGesture (halvorin::idOf (id)); }

void HalvorinProcessor::endParameterGesture (const juce::String& parameterId)
{
    if (parameterId != gestureParameterId)
        return;

    if (auto* parameter = parameters.getParameter (parameterId))
        parameter->endChangeGesture();

    gestureParameterId.clear();
    endSoundEdit();
}

void HalvorinProcessor::closeOpenEdits()
{
    if (gestureParameterId.isNotEmpty())
    {
        if (auto* parameter = parameters.getParameter (gestureParameterId))
            parameter->endChangeGesture();

        gestureParameterId.clear();
    }

    while (history.openEdits() > 0)
        endSoundEdit();
}

void HalvorinProcessor::undo() { stepHistory (true); }
void HalvorinProcessor::redo() { stepHistory (false); }

void HalvorinProcessor::stepHistory (bool back)
{
    std::optional<SoundSnapshot> target;
    std::uint32_t restoresSeen = 0;

    {
        std::lock_guard lock (stateMutex);

        // During a restore the histories are about to be emptied.
        if (restoresRunning > 0)
            return;

        restoresSeen = restoresStarted.load();
        target = back ? history.stepBack() : history.stepForward();
    }

    if (target.has_value())
        applySnapshotUnlessRestored (*target, restoresSeen);
}

bool HalvorinProcessor::canUndo() const { return history.canUndo(); }
bool HalvorinProcessor::canRedo() const { return history.canRedo(); }

void HalvorinProcessor::applySnapshot (const SoundSnapshot& snapshot)
{
    applySnapshotUnlessRestored (snapshot, restoresStarted.load());
}

void HalvorinProcessor::applySnapshotUnlessRestored (const SoundSnapshot& snapshot, std::uint32_t restoresSeen)
{
    const auto& all = getParameters();
    const auto count = std::min (snapshot.values.size(), (size_t) all.size());

    for (size_t i = 0; i < count; ++i)
    {
        auto* parameter = all[(int) i];
        const auto stored = snapshot.values[i];

        if (juce::exactlyEqual (parameter->getValue(), stored)) // a NaN on either side counts as changed
            continue;

        // A step taken from the histories belongs to the state a restore has
        // since replaced; the restored sound wins.
        parameter->beginChangeGesture();
        const auto written = writeParameterUnlessRestored (*parameter, stored, restoresSeen);
        parameter->endChangeGesture();

        if (! written)
            return;
    }

    writeStateProperties (
        { { ids::presetName, snapshot.presetName }, { ids::presetReference, snapshot.presetReference } }, restoresSeen);
    notifyNonParameterStateChanged();
}

bool HalvorinProcessor::writeParameterUnlessRestored (juce::AudioProcessorParameter& parameter, float normalised,
                                                      std::uint32_t restoresSeen)
{
    {
        // The check and the store are one step for a restore, which counts
        // itself under the same gate before it replaces the state. Only the
        // store is inside: setValue calls nobody, so the gate is never held
        // across a call into the host.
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

std::uint32_t HalvorinProcessor::restoresSeenByEdits() const
{
    // Message thread only, where edits open and close.
    return history.openEdits() > 0 ? editRestoresSeen : restoresStarted.load();
}

void HalvorinProcessor::writeStateProperties (std::initializer_list<std::pair<juce::Identifier, juce::var>> properties,
                                              std::uint32_t restoresSeen)
{
    std::lock_guard lock (stateMutex);

    if (restoresRunning > 0 || restoresStarted.load() != restoresSeen)
        return;

    for (const auto& [name, value] : properties)
        stateRoot.setProperty (name, value, nullptr);
}

bool HalvorinProcessor::isStringLocked (int stringIndex) const
{
    return getParameterValue (halvorin::stringParam (stringIndex, halvorin::StringParam::lock)) >= 0.5f;
}

void HalvorinProcessor::resetPitchOffsets()
{
    beginSoundEdit();

    for (int i = 0; i < halvorin::kNumStrings; ++i)
        if (! isStringLocked (i))
            setParameterValueWithUndo (halvorin::stringParam (i, halvorin::StringParam::pitch), 0.0f);

    endSoundEdit();
}

void HalvorinProcessor::shuffleSound (bool tuning)
{
    using halvorin::ParamId;
    auto& random = juce::Random::getSystemRandom();
    beginSoundEdit();

    if (tuning)
    {
        // Whole semitones from -24 to +24, each equally likely.
        for (int i = 0; i < halvorin::kNumStrings; ++i)
            if (! isStringLocked (i))
                setParameterValueWithUndo (halvorin::stringParam (i, halvorin::StringParam::pitch),
                                           (float) (random.nextInt (49) - 24));
    }
    else
    {
        // The body and the trouble controls; spread, mix, output, the tuning
        // and the per-string controls stay as they are.
        for (const auto id : { ParamId::damping, ParamId::material, ParamId::coupling, ParamId::drive,
                               ParamId::instability, ParamId::feedback, ParamId::trouble })
            setParameterValueWithUndo (id, random.nextFloat());

        setParameterValueWithUndo (ParamId::decay, random.nextFloat() * 25.0f + 0.5f);
        setParameterValueWithUndo (ParamId::detune, random.nextFloat() * 75.0f);
    }

    endSoundEdit();
}
