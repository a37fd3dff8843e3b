#include "processor/HalvorinProcessor.h"
#include "processor/NumberText.h"
#include "processor/RegularFile.h"
#include "processor/StateIds.h"
#include "processor/XmlScreening.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

namespace ids = halvorin::stateIds;

namespace
{
// The factory presets' own controls, in the order they are applied.
constexpr std::array<const char*, 12> factoryColumns { "spread",   "detune",   "decay", "damping",
                                                       "material", "coupling", "drive", "instability",
                                                       "feedback", "trouble",  "mix",   "scale" };

// The factory presets after the first, in plain values; "scale" is the
// choice index. The first preset is the default sound, read from the
// parameter table.
constexpr std::array<std::array<float, factoryColumns.size()>, 4> laterFactoryValues { {
    { 0.8f, 3.0f, 12.0f, 0.12f, 0.05f, 0.25f, 0.03f, 0.03f, 0.08f, 0.0f, 0.48f, 1.0f },
    { 0.5f, 12.0f, 3.2f, 0.68f, 0.8f, 0.3f, 0.18f, 0.05f, 0.15f, 0.0f, 0.42f, 0.0f },
    { 0.7f, 40.0f, 17.0f, 0.18f, 0.25f, 0.75f, 0.65f, 0.65f, 0.7f, 0.45f, 0.55f, 4.0f },
    { 1.0f, 75.0f, 30.0f, 0.25f, 0.65f, 0.9f, 0.8f, 0.85f, 0.8f, 0.8f, 0.65f, 3.0f },
} };

constexpr int numFactoryPresets = (int) laterFactoryValues.size() + 1;

float defaultPlainValue (const juce::String& id)
{
    const auto* info = halvorin::findParameter (id);
    jassert (info != nullptr);
    return info != nullptr ? info->defaultValue : 0.0f;
}

float factoryValue (size_t preset, size_t column)
{
    return preset == 0 ? defaultPlainValue (factoryColumns[column]) : laterFactoryValues[preset - 1][column];
}

const juce::Identifier presetTag { "HalvorinPreset" };
const juce::Identifier formatVersionAttribute { "formatVersion" };
const juce::Identifier nameAttribute { "name" };
const juce::Identifier parameterTag { "PARAM" };
const juce::Identifier idAttribute { "id" };
const juce::Identifier valueAttribute { "value" };

// Version 2 added the "tuningSource" parameter and the TUNING element; the
// reader still takes version 1 files, which version 1 readers refuse the rest.
constexpr int presetFormatVersion = 2;
constexpr int firstTuningFormatVersion = 2;
const juce::Identifier tuningTag { "TUNING" };
const juce::Identifier scalaAttribute { "scala" };
const juce::Identifier mappingAttribute { "mapping" };

// Parameters that only presets of the version adding them carry.
bool isPresetParameterOf (int version, const juce::String& id)
{
    return halvorin::isPresetParameter (id) && (version >= firstTuningFormatVersion || id != "tuningSource");
}

int presetParameterCount (int version)
{
    int count = 0;
    for (const auto& info : halvorin::parameterTable())
        count += isPresetParameterOf (version, info.id) ? 1 : 0;
    return count;
}

// A number in [0, 1) that names a tuning's texts in the preset reference;
// 0 for none.
double tuningToken (const juce::String& scala, const juce::String& mapping)
{
    if (scala.isEmpty())
        return 0.0;

    std::uint32_t hash = 2166136261u;
    for (const auto* text : { scala.toRawUTF8(), "\n", mapping.toRawUTF8() })
        for (; *text != 0; ++text)
            hash = (hash ^ (std::uint8_t) *text) * 16777619u;

    return ((double) hash + 1.0) / 4294967297.0;
}
constexpr juce::int64 maximumPresetBytes = 262144;

// Two references whose numbers differ by no more than this name the same sound.
constexpr double referenceTolerance = 0.000001;

const char* const cannotSave = "Could not save this preset. Choose a writable folder.";
const char* const notReadable = "This is not a readable Halvorin preset.";
const char* const notSupported = "This file is not a supported Halvorin preset.";
const char* const invalidData = "The preset contains invalid parameter data.";
const char* const incomplete = "The preset is incomplete.";

juce::StringArray referenceTokens (const juce::String& reference)
{
    juce::StringArray tokens;

    if (reference.isNotEmpty())
        tokens.addTokens (reference, ",", {});

    return tokens;
}

// The attribute as a number, NaN when it is missing or is not a finite
// number as a whole: "0.5x", "" or "0.5e4294967296" must not load as some
// other value.
double readValue (const juce::XmlElement& element)
{
    if (! element.hasAttribute (valueAttribute.toString()))
        return std::numeric_limits<double>::quiet_NaN();

    return halvorin::readWholeNumber (element.getStringAttribute (valueAttribute).toStdString())
        .value_or (std::numeric_limits<double>::quiet_NaN());
}

struct PresetValue
{
    juce::RangedAudioParameter* parameter;
    juce::String id;
    double normalised;
};
} // namespace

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
    writeStateProperties ({ { ids::presetName, name }, { ids::presetReference, makePresetReference() } },
                          restoresSeenByEdits());
}

juce::String HalvorinProcessor::makePresetReference() const
{
    const auto& table = halvorin::parameterTable();
    const auto& all = getParameters();
    juce::String reference;

    const auto append = [&reference] (double value)
    {
        // to_chars, unlike printf, ignores the host's locale: a decimal comma
        // would split the numbers apart.
        char text[64];
        const auto result = std::to_chars (std::begin (text), std::end (text), value, std::chars_format::fixed, 9);
        if (reference.isNotEmpty())
            reference << ",";

        reference << (result.ec == std::errc() ? juce::String (text, (size_t) (result.ptr - text))
                                               : juce::String ("nan"));
    };

    for (size_t i = 0; i < table.size(); ++i)
        if (halvorin::isPresetParameter (table[i].id))
            append ((double) all[(int) i]->getValue());

    // The loaded tuning is part of the sound, after the parameters.
    juce::String scala, mapping;
    {
        std::lock_guard lock (stateMutex);
        scala = stateRoot.getProperty (ids::tuningScala).toString();
        mapping = stateRoot.getProperty (ids::tuningMapping).toString();
    }
    append (tuningToken (scala, mapping));

    return reference;
}

bool HalvorinProcessor::isPresetModified() const
{
    juce::String stored;

    {
        std::lock_guard lock (stateMutex);
        stored = stateRoot.getProperty (ids::presetReference).toString();
    }

    const auto saved = referenceTokens (stored);
    auto current = referenceTokens (makePresetReference());

    // A reference stored before the tuning source and the Scala tuning
    // existed names their defaults: the sound is the same while they are.
    const int added = presetParameterCount (presetFormatVersion) - presetParameterCount (1) + 1;
    if (saved.size() == current.size() - added)
    {
        for (int i = current.size() - added; i < current.size(); ++i)
            if (const auto number = halvorin::readLeadingNumber (current[i].toStdString());
                number.status != halvorin::NumberRead::Status::number || number.value > 0.0)
                return true;

        current.removeRange (current.size() - added, added);
    }

    if (saved.size() != current.size())
        return true;

    // The stored reference comes from the host's state unchecked; a token that
    // is not a finite number matches nothing.
    for (int i = 0; i < saved.size(); ++i)
    {
        const auto savedValue = halvorin::readLeadingNumber (saved[i].toStdString());
        const auto currentValue = halvorin::readLeadingNumber (current[i].toStdString());

        if (savedValue.status != halvorin::NumberRead::Status::number
            || currentValue.status != halvorin::NumberRead::Status::number
            || ! (std::abs (savedValue.value - currentValue.value) <= referenceTolerance))
            return true;
    }

    return false;
}

void HalvorinProcessor::applyFactoryPreset (int index)
{
    beginSoundEdit();

    const auto preset = (size_t) juce::jlimit (0, numFactoryPresets - 1, index);

    for (size_t column = 0; column < factoryColumns.size(); ++column)
        setParameterValueWithUndo (factoryColumns[column], factoryValue (preset, column));

    setParameterValueWithUndo ("freeze", defaultPlainValue ("freeze"));
    writeStateProperties ({ { ids::lastPreset, (int) preset } }, restoresSeenByEdits());

    // Every preset gives the strings their default level, damping and pan.
    for (int i = 0; i < halvorin::kNumStrings; ++i)
        for (const auto* suffix : { "level", "damp", "pan" })
        {
            const auto id = halvorin::stringParameterId (i, suffix);
            setParameterValueWithUndo (id, defaultPlainValue (id));
        }

    resetPitchOffsets();
    setPresetName (factoryPresetNames[(int) preset]);
    endSoundEdit();

    // The name changed, which the host cannot see in the parameters.
    notifyNonParameterStateChanged();
}

juce::Result HalvorinProcessor::savePresetFile (const juce::File& file)
{
    // Moving the temporary over an existing folder would delete an empty one.
    if (file == juce::File() || file.isDirectory())
        return juce::Result::fail (cannotSave);

    juce::XmlElement root (presetTag);
    root.setAttribute (formatVersionAttribute, presetFormatVersion);
    root.setAttribute (nameAttribute, file.getFileNameWithoutExtension());

    const auto& table = halvorin::parameterTable();
    const auto& all = getParameters();

    for (size_t i = 0; i < table.size(); ++i)
    {
        if (! halvorin::isPresetParameter (table[i].id))
            continue;

        auto* element = root.createNewChildElement (parameterTag);
        element->setAttribute (idAttribute, table[i].id);
        element->setAttribute (valueAttribute, (double) all[(int) i]->getValue());
    }

    juce::String scala, mapping, tuningName;
    {
        std::lock_guard lock (stateMutex);
        scala = stateRoot.getProperty (ids::tuningScala).toString();
        mapping = stateRoot.getProperty (ids::tuningMapping).toString();
        tuningName = stateRoot.getProperty (ids::tuningName).toString();
    }

    if (scala.isNotEmpty())
    {
        auto* element = root.createNewChildElement (tuningTag);
        element->setAttribute (nameAttribute, tuningName);
        element->setAttribute (scalaAttribute, scala);
        if (mapping.isNotEmpty())
            element->setAttribute (mappingAttribute, mapping);
    }

    // Written beside the target and moved over it, so a failure leaves the
    // target as it was.
    const juce::TemporaryFile temporary (file);

    if (! temporary.getFile().replaceWithText (root.toString(), false, false, "\r\n")
        || ! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail (cannotSave);

    setPresetName (file.getFileNameWithoutExtension());
    notifyNonParameterStateChanged();
    return juce::Result::ok();
}

juce::Result HalvorinProcessor::loadPresetFile (const juce::File& file)
{
    // A named pipe or a device passes existsAsFile, and opening a pipe would
    // wait for a writer: only a regular file is read, and opening never waits.
    juce::MemoryBlock bytes;

    if (! halvorin::readRegularFile (file, (size_t) maximumPresetBytes, bytes))
        return juce::Result::fail (notReadable);

    return loadPresetData (bytes.getData(), bytes.getSize(), file.getFileNameWithoutExtension());
}

juce::Result HalvorinProcessor::loadPresetData (const void* data, size_t sizeInBytes, const juce::String& fallbackName)
{
    if (sizeInBytes > (size_t) maximumPresetBytes)
        return juce::Result::fail (notReadable);

    const auto text = juce::String::createStringFromData (data, (int) sizeInBytes);

    // What the parser cannot take safely; the writer never emits it.
    if (const auto* utf8 = text.toRawUTF8(); ! halvorin::isSafeXmlText (utf8, std::strlen (utf8)))
        return juce::Result::fail (notSupported);

    const auto root = juce::parseXML (text);

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (presetTag.toString()))
        return juce::Result::fail (notSupported);

    const auto version = halvorin::readWholeNumber (root->getStringAttribute (formatVersionAttribute).toStdString());

    if (! version.has_value() || ! (juce::exactlyEqual (*version, 1.0) || juce::exactlyEqual (*version, 2.0)))
        return juce::Result::fail (notSupported);

    const int formatVersion = (int) *version;
    std::vector<PresetValue> accepted;
    std::set<juce::String> seen;
    const juce::XmlElement* tuning = nullptr;

    for (const auto* element : root->getChildIterator())
    {
        if (formatVersion >= firstTuningFormatVersion && element->getTagName().equalsIgnoreCase (tuningTag.toString()))
        {
            if (tuning != nullptr)
                return juce::Result::fail (invalidData);
            tuning = element;
            continue;
        }

        if (! element->getTagName().equalsIgnoreCase (parameterTag.toString()))
            return juce::Result::fail (invalidData);

        const auto id = element->getStringAttribute (idAttribute);
        auto* parameter = parameters.getParameter (id);
        const auto value = readValue (*element);

        if (parameter == nullptr || ! isPresetParameterOf (formatVersion, id) || ! seen.insert (id).second
            || ! std::isfinite (value) || value < 0.0 || value > 1.0)
            return juce::Result::fail (invalidData);

        accepted.push_back ({ parameter, id, value });
    }

    if ((int) accepted.size() != presetParameterCount (formatVersion))
        return juce::Result::fail (incomplete);

    // A tuning that does not read as one refuses the preset before anything changes.
    juce::String scala, mapping, tuningName;
    if (tuning != nullptr)
    {
        scala = tuning->getStringAttribute (scalaAttribute);
        mapping = tuning->getStringAttribute (mappingAttribute);
        tuningName = tuning->getStringAttribute (nameAttribute);

        const auto scale = halvorin::readScalaScale (scala.toStdString());
        if (! scale.ok() || (mapping.isNotEmpty() && ! halvorin::readKeyboardMapping (mapping.toStdString()).ok()))
            return juce::Result::fail (invalidData);
    }

    beginSoundEdit();

    for (const auto& entry : accepted)
        setParameterValueWithUndo (entry.id, entry.parameter->convertFrom0to1 ((float) entry.normalised));

    // What a preset does not carry, it had before these existed: the scale
    // source and twelve equal steps.
    if (formatVersion < firstTuningFormatVersion)
        setParameterValueWithUndo ("tuningSource", 0.0f);

    storeTuning (scala, mapping, tuningName);

    setPresetName (root->hasAttribute (nameAttribute.toString()) ? root->getStringAttribute (nameAttribute)
                                                                 : fallbackName);
    endSoundEdit();
    notifyNonParameterStateChanged();
    return juce::Result::ok();
}
