#include "processor/HalvorinProcessor.h"
#include "processor/StateIds.h"

#include <algorithm>
#include <cmath>

// Sound edits run on the message thread. Every write of state goes through
// the state guard, which drops what a host's restore has overtaken; nothing
// here holds its lock across a call that reaches the host.

namespace ids = halvorin::stateIds;

namespace
{
// A normalised value closer than this to the current one is not a change.
constexpr float unchangedTolerance = 1.0e-8f;
} // namespace

SoundSnapshot HalvorinProcessor::captureSound (const juce::ValueTree& root) const
{
    SoundSnapshot snapshot;
    const auto& all = getParameters();
    snapshot.values.reserve ((size_t) all.size());

    for (auto* parameter : all)
        snapshot.values.push_back (parameter->getValue());

    snapshot.presetName = presetNameIn (root);
    snapshot.presetReference = root.getProperty (ids::presetReference).toString();
    return snapshot;
}

SoundSnapshot HalvorinProcessor::captureSnapshot() const { return guard.captureSound(); }

void HalvorinProcessor::beginSoundEdit() { guard.beginEdit(); }

void HalvorinProcessor::endSoundEdit() { guard.endEdit(); }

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

    // A write on its own is one edit; inside an open one it belongs to that.
    const halvorin::StateGuard::EditScope edit (guard);

    // During a drag the editor holds the host gesture open for the whole
    // drag, and the dragged control follows the hand; gestureParameterId
    // changes only on this thread.
    if (halvorin::idOf (id) == gestureParameterId)
    {
        guard.writeDraggedParameter (*parameter, normalised);
        return;
    }

    parameter->beginChangeGesture();
    guard.writeParameter (*parameter, normalised);
    parameter->endChangeGesture();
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
    // Undo and redo record nothing in the history, but their writes are one
    // group all the same: a restore that overtakes them drops the rest.
    const halvorin::StateGuard::WriteGroup group (guard);

    if (const auto target = guard.takeStep (back))
        applySnapshot (*target);
}

bool HalvorinProcessor::canUndo() const { return history.canUndo(); }
bool HalvorinProcessor::canRedo() const { return history.canRedo(); }

void HalvorinProcessor::applySnapshot (const SoundSnapshot& snapshot)
{
    const halvorin::StateGuard::WriteGroup group (guard);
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
        const auto written = guard.writeParameter (*parameter, stored);
        parameter->endChangeGesture();

        if (! written)
            return;
    }

    guard.writeProperties (
        { { ids::presetName, snapshot.presetName }, { ids::presetReference, snapshot.presetReference } });
    notifyNonParameterStateChanged();
}

bool HalvorinProcessor::isStringLocked (int stringIndex) const
{
    return getParameterValue (halvorin::stringParam (stringIndex, halvorin::StringParam::lock)) >= 0.5f;
}

void HalvorinProcessor::resetPitchOffsets()
{
    const halvorin::StateGuard::EditScope edit (guard);

    for (int i = 0; i < halvorin::kNumStrings; ++i)
        if (! isStringLocked (i))
            setParameterValueWithUndo (halvorin::stringParam (i, halvorin::StringParam::pitch), 0.0f);
}

void HalvorinProcessor::shuffleSound (bool tuning)
{
    using halvorin::ParamId;
    auto& random = juce::Random::getSystemRandom();
    const halvorin::StateGuard::EditScope edit (guard);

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
}
