#include "processor/Presets.h"

#include "processor/FactorySounds.h"
#include "processor/HalvorinProcessor.h"
#include "processor/NumberText.h"
#include "processor/RegularFile.h"
#include "processor/XmlScreening.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

const juce::StringArray factoryPresetNames = []
{
    juce::StringArray names;
    for (const auto& sound : halvorin::factorySounds())
        names.add (sound.name);
    return names;
}();

namespace
{
using halvorin::ParamId;

float defaultPlainValue (ParamId id) { return halvorin::info (id).defaultValue; }

// The index of a "tuningSource" choice by its name. A source this build does
// not offer yet falls back to the parameters' own tuning, "Scale".
float tuningSourceIndex (const char* name)
{
    const auto index = halvorin::info (ParamId::tuningSource).choices.indexOf (name);
    return index >= 0 ? (float) index : 0.0f;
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
bool isPresetParameterOf (int version, ParamId id)
{
    return halvorin::isPresetParameter (id) && (version >= firstTuningFormatVersion || id != ParamId::tuningSource);
}

int presetParameterCount (int version)
{
    int count = 0;
    for (int i = 0; i < halvorin::numParameters; ++i)
        count += isPresetParameterOf (version, static_cast<ParamId> (i)) ? 1 : 0;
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
    ParamId id;
    double normalised;
};
} // namespace

namespace halvorin
{
juce::String PresetManager::makeReference() const
{
    const auto& all = processor.getParameters();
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

    for (int i = 0; i < halvorin::numParameters; ++i)
        if (halvorin::isPresetParameter (static_cast<ParamId> (i)))
            append ((double) all[i]->getValue());

    // The loaded tuning is part of the sound, after the parameters.
    const auto tuning = processor.getTuningTexts();
    append (tuningToken (tuning.scala, tuning.mapping));

    return reference;
}

bool PresetManager::isModified() const
{
    const auto saved = referenceTokens (processor.getStoredPresetReference());
    auto current = referenceTokens (makeReference());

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

void PresetManager::applyFactoryPreset (int index)
{
    processor.beginSoundEdit();

    const auto preset = juce::jlimit (0, halvorin::numFactorySounds() - 1, index);
    const auto& sound = halvorin::factorySounds()[(size_t) preset];

    for (size_t column = 0; column < halvorin::factoryColumns.size(); ++column)
        processor.setParameterValueWithUndo (halvorin::factoryColumns[column], sound.values[column]);

    processor.setParameterValueWithUndo (ParamId::freeze, defaultPlainValue (ParamId::freeze));
    processor.setLastFactoryPreset (preset);

    for (int i = 0; i < halvorin::kNumStrings; ++i)
    {
        using halvorin::StringParam;
        const auto at = (size_t) i;
        processor.setParameterValueWithUndo (halvorin::stringParam (i, StringParam::level), sound.level[at]);
        for (const auto which : { StringParam::damp, StringParam::pan })
        {
            const auto id = halvorin::stringParam (i, which);
            processor.setParameterValueWithUndo (id, defaultPlainValue (id));
        }
    }

    // Locked strings keep their offsets; the others take the sound's.
    for (int i = 0; i < halvorin::kNumStrings; ++i)
        if (! processor.isStringLocked (i))
            processor.setParameterValueWithUndo (halvorin::stringParam (i, halvorin::StringParam::pitch),
                                                 sound.pitch[(size_t) i]);

    if (sound.tuningSource != nullptr)
    {
        processor.setParameterValueWithUndo (ParamId::tuningSource, tuningSourceIndex (sound.tuningSource));

        if (sound.scala != nullptr)
            processor.storeTuningTexts (
                { halvorin::embeddedTuningText (sound.scala),
                  sound.mapping != nullptr ? halvorin::embeddedTuningText (sound.mapping) : juce::String(),
                  juce::File::createFileWithoutCheckingPath (sound.scala).getFileNameWithoutExtension() });
        else
            processor.storeTuningTexts ({});
    }

    processor.setPresetName (sound.name);
    processor.endSoundEdit();

    // The name changed, which the host cannot see in the parameters.
    processor.notifyNonParameterStateChanged();
}

juce::Result PresetManager::saveFile (const juce::File& file)
{
    // Moving the temporary over an existing folder would delete an empty one.
    if (file == juce::File() || file.isDirectory())
        return juce::Result::fail (cannotSave);

    juce::XmlElement root (presetTag);
    root.setAttribute (formatVersionAttribute, presetFormatVersion);
    root.setAttribute (nameAttribute, file.getFileNameWithoutExtension());

    const auto& all = processor.getParameters();

    for (int i = 0; i < halvorin::numParameters; ++i)
    {
        const auto id = static_cast<ParamId> (i);

        if (! halvorin::isPresetParameter (id))
            continue;

        auto* element = root.createNewChildElement (parameterTag);
        element->setAttribute (idAttribute, halvorin::idOf (id));
        element->setAttribute (valueAttribute, (double) all[i]->getValue());
    }

    if (const auto tuning = processor.getTuningTexts(); tuning.scala.isNotEmpty())
    {
        auto* element = root.createNewChildElement (tuningTag);
        element->setAttribute (nameAttribute, tuning.name);
        element->setAttribute (scalaAttribute, tuning.scala);
        if (tuning.mapping.isNotEmpty())
            element->setAttribute (mappingAttribute, tuning.mapping);
    }

    // Written beside the target and moved over it, so a failure leaves the
    // target as it was.
    const juce::TemporaryFile temporary (file);

    if (! temporary.getFile().replaceWithText (root.toString(), false, false, "\r\n")
        || ! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail (cannotSave);

    processor.setPresetName (file.getFileNameWithoutExtension());
    processor.notifyNonParameterStateChanged();
    return juce::Result::ok();
}

juce::Result PresetManager::loadFile (const juce::File& file)
{
    // A named pipe or a device passes existsAsFile, and opening a pipe would
    // wait for a writer: only a regular file is read, and opening never waits.
    juce::MemoryBlock bytes;

    if (! halvorin::readRegularFile (file, (size_t) maximumPresetBytes, bytes))
        return juce::Result::fail (notReadable);

    return loadData (bytes.getData(), bytes.getSize(), file.getFileNameWithoutExtension());
}

juce::Result PresetManager::loadData (const void* data, std::size_t sizeInBytes, const juce::String& fallbackName)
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
    std::array<bool, halvorin::numParameters> seen {};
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

        const auto id = halvorin::findParamId (element->getStringAttribute (idAttribute));
        const auto value = readValue (*element);

        if (! id.has_value() || ! isPresetParameterOf (formatVersion, *id) || std::exchange (seen[(size_t) *id], true)
            || ! std::isfinite (value) || value < 0.0 || value > 1.0)
            return juce::Result::fail (invalidData);

        accepted.push_back ({ *id, value });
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

        if (scala.isEmpty() || ! halvorin::readTuning (scala.toStdString(), mapping.toStdString()).ok())
            return juce::Result::fail (invalidData);
    }

    processor.beginSoundEdit();

    for (const auto& entry : accepted)
        processor.setParameterValueWithUndo (
            entry.id, processor.getParameterObject (entry.id).convertFrom0to1 ((float) entry.normalised));

    // What a preset does not carry, it had before these existed: the scale
    // source and twelve equal steps.
    if (formatVersion < firstTuningFormatVersion)
        processor.setParameterValueWithUndo (ParamId::tuningSource, 0.0f);

    // Checked above, so it stores.
    processor.storeTuningTexts ({ scala, mapping, tuningName });

    processor.setPresetName (root->hasAttribute (nameAttribute.toString()) ? root->getStringAttribute (nameAttribute)
                                                                           : fallbackName);
    processor.endSoundEdit();
    processor.notifyNonParameterStateChanged();
    return juce::Result::ok();
}
} // namespace halvorin
