#include "processor/HalvorinProcessor.h"
#include "processor/NumberText.h"
#include "processor/StateIds.h"
#include "processor/XmlScreening.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

// How a state restore on a host thread and a sound edit on the message thread
// are kept apart.
//
// The root properties of the state tree (preset name and reference, last
// preset) and the sound-edit history are plain data shared by the message
// thread and whichever thread the host restores or saves state on. stateMutex
// guards the properties and is held around every change of the history
// (SoundHistory, which also locks itself), so that the sound a step records
// and the step itself are one event for a restore. Whoever holds stateMutex
// does plain data work only: it never calls a parameter setter, a gesture,
// replaceState or updateHostDisplay, because those reach host listeners that
// may wait for the message thread. The message thread therefore never waits
// for long, and never for anything that waits for it.
//
// replaceState does call host listeners, so it runs without stateMutex. A
// restore first announces itself under the mutex (restoresRunning,
// restoresStarted). While it runs the message thread keeps off the live tree:
// it reads the preset properties through stateRoot, its own handle that still
// points at the old tree, and drops its property writes, which the restored
// tree would replace anyway. Afterwards the restore takes the mutex again to
// point stateRoot at the new tree and empty the histories.
//
// An undo or redo that began before a restore stops writing once it sees
// restoresStarted move, so no step of the old state lands on the new one.
//
// Only a save or a second restore waits for a running restore, on whatever
// thread the host calls it, and only where JUCE's own tree lock would already
// make it wait; sound edits never do. The audio thread touches none of this.

namespace ids = halvorin::stateIds;

namespace
{
constexpr int minimumEditorWidth = 900;
constexpr int maximumEditorWidth = 1800;
constexpr int defaultEditorWidth = 1200;

// Whether the text that getXmlFromBinary would hand to the XML parser is safe
// to parse; blocks without such text are refused by it anyway.
bool carriesSafeText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true;

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (length <= 0)
        return true;

    return halvorin::isSafeXmlText (static_cast<const char*> (data) + 8, (size_t) juce::jmin (sizeInBytes - 8, length));
}

// A stored number as JUCE's text conversion reads it (leading spaces and sign,
// then as many characters as form a number; 0 when none do), or nothing when
// it is not a finite double.
std::optional<double> readStoredNumber (const juce::var& stored)
{
    if (! stored.isString())
    {
        const auto number = (double) stored;
        return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
    }

    const auto read = halvorin::readLeadingNumber (stored.toString().toStdString());

    switch (read.status)
    {
        case halvorin::NumberRead::Status::number:
            return read.value;
        case halvorin::NumberRead::Status::none:
            return 0.0;
        case halvorin::NumberRead::Status::tooLarge:
        case halvorin::NumberRead::Status::tooSmall:
        case halvorin::NumberRead::Status::notANumber:
            break;
    }

    return std::nullopt;
}

// An XML element may repeat an attribute, and the tree built from it keeps
// both. Everything reads the first, but writing the tree out keeps the last,
// so the next save would hold a value that was never applied. Only the first
// is kept.
void keepFirstOfRepeatedProperties (juce::ValueTree node)
{
    std::vector<juce::Identifier> names;

    for (int i = 0; i < node.getNumProperties(); ++i)
        if (const auto name = node.getPropertyName (i); std::find (names.begin(), names.end(), name) == names.end())
            names.push_back (name);

    if ((int) names.size() != node.getNumProperties())
    {
        std::vector<juce::var> values;

        for (const auto& name : names)
            values.push_back (node.getProperty (name));

        node.removeAllProperties (nullptr);

        for (size_t i = 0; i < names.size(); ++i)
            node.setProperty (names[i], values[i], nullptr);
    }

    for (auto child : node)
        keepFirstOfRepeatedProperties (child);
}

// Numbers are read here, once, rather than by JUCE's text conversions, which
// overflow a signed int on long digit strings ("1e99999999999",
// "-2147483648"). A stored NaN or infinity would pass every range and reach
// the audio thread; without its value a parameter takes its default, as when
// its child is missing. Any child counts, not only "PARAM": the parameter
// tree binds a parameter to the first child carrying its ID, whatever the
// child's type.
void readStoredParameterValues (juce::ValueTree state)
{
    static const juce::Identifier value { "value" };

    for (auto child : state)
    {
        if (! child.hasProperty (value))
            continue;

        if (const auto number = readStoredNumber (child.getProperty (value)); number.has_value())
            child.setProperty (value, *number, nullptr);
        else
            child.removeProperty (value, nullptr);
    }
}

// The whole numbers of the root, within int range.
void readStoredWholeNumbers (juce::ValueTree state)
{
    for (const auto& name : { ids::editorWidth, ids::editorHeight, ids::palette, ids::lastPreset })
    {
        if (! state.hasProperty (name))
            continue;

        const auto number = readStoredNumber (state.getProperty (name)).value_or (0.0);
        state.setProperty (name, (int) juce::jlimit (-1.0e9, 1.0e9, number), nullptr);
    }
}

// A stored tuning that does not read as one is dropped, and the strings
// fall back to twelve equal steps, as when the state carries none.
void readStoredTuning (juce::ValueTree state)
{
    const auto scala = state.getProperty (ids::tuningScala);
    const auto mapping = state.getProperty (ids::tuningMapping);

    const bool usable = scala.isString() && (mapping.isVoid() || mapping.isString())
        && halvorin::readTuning (scala.toString().toStdString(), mapping.toString().toStdString()).ok();

    if (! usable)
        for (const auto& name : { ids::tuningScala, ids::tuningMapping, ids::tuningName })
            state.removeProperty (name, nullptr);
}

// The state a block carries, with every stored number read and checked, or
// nothing when the block is not ours or its text is not safe to parse.
std::optional<juce::ValueTree> readStateBlock (const void* data, int sizeInBytes)
{
    if (! carriesSafeText (data, sizeInBytes))
        return std::nullopt;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (ids::type.toString()))
        return std::nullopt;

    auto state = juce::ValueTree::fromXml (*xml);
    keepFirstOfRepeatedProperties (state);
    readStoredParameterValues (state);
    readStoredWholeNumbers (state);
    readStoredTuning (state);
    return state;
}

int restoredEditorWidth (const juce::ValueTree& state)
{
    return juce::jlimit (minimumEditorWidth, maximumEditorWidth,
                         (int) state.getProperty (ids::editorWidth, defaultEditorWidth));
}
} // namespace

void HalvorinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state;

    {
        // copyState reads the properties the message thread writes, and copies
        // the parameter values into the tree first. With no restore running
        // nothing waits here.
        std::unique_lock lock (stateMutex);
        waitForOtherThreadsRestores (lock);
        state = parameters.copyState();
    }

    state.setProperty (ids::editorWidth, editorWidth.load(), nullptr);
    state.setProperty (ids::editorHeight, editorHeight.load(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void HalvorinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto newState = readStateBlock (data, sizeInBytes);

    if (! newState.has_value())
        return;

    const auto width = restoredEditorWidth (*newState);

    announceRestore();
    parameters.replaceState (*newState);

    editorWidth = width;
    editorHeight = juce::roundToInt (width / 1.5);

    finishRestore();
    publishTuningFromState();
}

void HalvorinProcessor::waitForOtherThreadsRestores (std::unique_lock<std::recursive_mutex>& lock)
{
    restoreFinished.wait (lock,
                          [this]
                          {
                              // A host that saves or restores from inside a restore's parameter
                              // callback must not wait for itself.
                              return restoresRunning == 0 || restoringThread == std::this_thread::get_id();
                          });
}

void HalvorinProcessor::announceRestore()
{
    std::unique_lock lock (stateMutex);
    waitForOtherThreadsRestores (lock);
    ++restoresRunning;
    restoringThread = std::this_thread::get_id();

    // A sound edit checks restoresStarted and stores its value under this
    // gate: from here on no edit begun before this restore stores anything.
    std::lock_guard gate (parameterWriteGate);
    ++restoresStarted;
}

void HalvorinProcessor::finishRestore()
{
    {
        std::lock_guard lock (stateMutex);
        stateRoot = parameters.state;

        // No step recorded against the old state may be applied to the new
        // one. An edit still open (a drag in progress) stays open, so that its
        // host gesture is ended where it began, by the editor.
        history.restartAfterRestore ([this] { return captureSnapshotLocked(); });

        if (--restoresRunning == 0)
            restoringThread = {};
    }

    restoreFinished.notify_all();
}

int HalvorinProcessor::getPaletteIndex() const
{
    std::lock_guard lock (stateMutex);
    return (int) stateRoot.getProperty (ids::palette, 0);
}

void HalvorinProcessor::setPaletteIndex (int index)
{
    writeStateProperties ({ { ids::palette, index } }, restoresStarted.load());
}

juce::String HalvorinProcessor::presetNameLocked() const
{
    if (stateRoot.hasProperty (ids::presetName))
        return stateRoot.getProperty (ids::presetName).toString();

    const auto last = juce::jlimit (0, factoryPresetNames.size() - 1, (int) stateRoot.getProperty (ids::lastPreset, 0));
    return factoryPresetNames[last];
}

juce::String HalvorinProcessor::getPresetName() const
{
    std::lock_guard lock (stateMutex);
    return presetNameLocked();
}

void HalvorinProcessor::setPresetName (const juce::String& name)
{
    writeStateProperties ({ { ids::presetName, name }, { ids::presetReference, presets.makeReference() } },
                          restoresSeenByEdits());
}

juce::String HalvorinProcessor::getStoredPresetReference() const
{
    std::lock_guard lock (stateMutex);
    return stateRoot.getProperty (ids::presetReference).toString();
}

void HalvorinProcessor::setLastFactoryPreset (int index)
{
    writeStateProperties ({ { ids::lastPreset, index } }, restoresSeenByEdits());
}
