#include "processor/HalvorinProcessor.h"
#include "processor/NumberText.h"
#include "processor/StateIds.h"
#include "processor/XmlScreening.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

// Saving and restoring the state: the checks on a block from a host, and the
// restore itself, which the state guard keeps apart from the message
// thread's writes (StateGuard.cpp).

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
    auto state = guard.copyState();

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

    guard.restore (
        [&]
        {
            parameters.replaceState (*newState);
            editorWidth = width;
            editorHeight = juce::roundToInt (width / 1.5);
        });

    publishTuningFromState();
}

int HalvorinProcessor::getPaletteIndex() const { return (int) guard.getProperty (ids::palette, 0); }

void HalvorinProcessor::setPaletteIndex (int index) { guard.writeProperties ({ { ids::palette, index } }); }

juce::String HalvorinProcessor::presetNameIn (const juce::ValueTree& root)
{
    if (root.hasProperty (ids::presetName))
        return root.getProperty (ids::presetName).toString();

    const auto last = juce::jlimit (0, factoryPresetNames.size() - 1, (int) root.getProperty (ids::lastPreset, 0));
    return factoryPresetNames[last];
}

juce::String HalvorinProcessor::getPresetName() const { return guard.read (presetNameIn); }

void HalvorinProcessor::setPresetName (const juce::String& name)
{
    guard.writeProperties ({ { ids::presetName, name }, { ids::presetReference, presets.makeReference() } });
}

juce::String HalvorinProcessor::getStoredPresetReference() const
{
    return guard.getProperty (ids::presetReference).toString();
}

void HalvorinProcessor::setLastFactoryPreset (int index) { guard.writeProperties ({ { ids::lastPreset, index } }); }
