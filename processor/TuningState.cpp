// The Scala tuning as the state keeps it: its texts in the state tree's root,
// written through the state guard (from a file, a preset or a restore) and
// handed to the tuning input, which takes its table to the audio thread.
#include "processor/HalvorinProcessor.h"
#include "processor/RegularFile.h"
#include "processor/StateIds.h"

namespace ids = halvorin::stateIds;

namespace
{
// Scala files of a few degrees are a few hundred bytes; the largest legal
// ones (128 degrees, long comments) stay far below this.
constexpr std::size_t maximumTuningBytes = 65536;

// This covers a scale or mapping file whose bytes could not be had. A scale that is read but does
// not parse reports the parser's own error from storeTuningTexts.
const char* const unreadableTuning = "This tuning file could not be read.";
const char* const noScaleToMap = "Load a Scala file before its keyboard mapping.";

// Leaves text untouched when it returns false, so a caller may rely on it only after success.
bool readTuningFile (const juce::File& file, juce::String& text)
{
    juce::MemoryBlock bytes;
    if (! halvorin::readRegularFile (file, maximumTuningBytes, bytes))
        return false;

    // JUCE looks for a byte order mark here, so a UTF-16 file is converted too. The size limit
    // passed to the read keeps the cast to int in range.
    text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    return true;
}
} // namespace

halvorin::TuningInput::Controls HalvorinProcessor::noteControls() const noexcept
{
    using halvorin::ParamId;
    using halvorin::StringParam;
    halvorin::TuningInput::Controls controls;
    controls.source = halvorin::tuningSourceFromValue (getParameterValue (ParamId::tuningSource));
    controls.root = getParameterValue (ParamId::root);
    controls.scale = getParameterValue (ParamId::scale);

    for (int i = 0; i < halvorin::kNumStrings; ++i)
    {
        controls.pitchOffsets[(size_t) i] = getParameterValue (halvorin::stringParam (i, StringParam::pitch));
        controls.locked[(size_t) i] = getParameterValue (halvorin::stringParam (i, StringParam::lock)) >= 0.5f;
    }

    return controls;
}

float HalvorinProcessor::getStringMidiNote (int stringIndex) const
{
    // The index is clamped, so -1 gives the first string's note and kNumStrings the last one's.
    // All notes are worked out for each call, so fetch the array when several are needed.
    return getStringMidiNotes()[(size_t) juce::jlimit (0, halvorin::kNumStrings - 1, stringIndex)];
}

std::array<float, halvorin::kNumStrings> HalvorinProcessor::getStringMidiNotes() const
{
    return tuningInput.shownNotes (noteControls());
}

// Both files are read before anything is stored, so a failure in either leaves the present tuning
// as it was.
juce::Result HalvorinProcessor::loadTuningFiles (const juce::File& scalaFile, const juce::File& mappingFile)
{
    juce::String scala, mapping;

    if (! readTuningFile (scalaFile, scala))
        return juce::Result::fail (unreadableTuning);

    // A default-constructed File stands for "no mapping": the read is skipped and the mapping text
    // stays empty.
    if (mappingFile != juce::File() && ! readTuningFile (mappingFile, mapping))
        return juce::Result::fail (unreadableTuning);

    return setTuningText (scala, mapping, scalaFile.getFileNameWithoutExtension());
}

juce::Result HalvorinProcessor::loadKeyboardMappingFile (const juce::File& mappingFile)
{
    // The mapping file replaces only the mapping. Scale and name are taken from the state and go
    // through setTuningText again, so the new pair is checked together.
    const auto tuning = getTuningTexts();
    if (tuning.scala.isEmpty())
        return juce::Result::fail (noScaleToMap);

    juce::String mapping;
    if (! readTuningFile (mappingFile, mapping))
        return juce::Result::fail (unreadableTuning);

    return setTuningText (tuning.scala, mapping, tuning.name);
}

juce::Result HalvorinProcessor::setTuningText (const juce::String& scala, const juce::String& mapping,
                                               const juce::String& name)
{
    // Empty text must be stopped here, because storeTuningTexts takes an empty scale to mean "no
    // tuning" and would clear it with an ok result. The message is the scale reader's own for
    // empty input.
    if (scala.isEmpty())
        return juce::Result::fail (halvorin::readScalaScale ({}).error);

    const auto result = storeTuningTexts ({ scala, mapping, name });

    if (result.wasOk())
        notifyNonParameterStateChanged();

    return result;
}

void HalvorinProcessor::clearTuning()
{
    storeTuning ({});
    notifyNonParameterStateChanged();
}

// Checks and stores without notifying, which is left to the caller. Nothing is written unless the
// scale and mapping parse together.
juce::Result HalvorinProcessor::storeTuningTexts (const TuningTexts& tuning)
{
    if (tuning.scala.isNotEmpty())
        if (const auto read = halvorin::readTuning (tuning.scala.toStdString(), tuning.mapping.toStdString());
            ! read.ok())
            return juce::Result::fail (read.error);

    storeTuning (tuning);
    return juce::Result::ok();
}

void HalvorinProcessor::storeTuning (const TuningTexts& tuning)
{
    // The write must come before publishing, since publishTuningFromState reads the texts back
    // from the state and not from this argument.
    guard.writeProperties ({ { ids::tuningScala, tuning.scala },
                             { ids::tuningMapping, tuning.mapping },
                             { ids::tuningName, tuning.name } });
    publishTuningFromState();
}

bool HalvorinProcessor::hasTuning() const { return guard.getProperty (ids::tuningScala).toString().isNotEmpty(); }

juce::String HalvorinProcessor::getTuningName() const
{
    // Scale and name are looked up within one read, so the answer rests on a single view of the
    // tree. A name without a scale counts as no tuning.
    return guard.read (
        [] (const juce::ValueTree& root)
        {
            return root.getProperty (ids::tuningScala).toString().isEmpty()
                ? juce::String()
                : root.getProperty (ids::tuningName).toString();
        });
}

HalvorinProcessor::TuningTexts HalvorinProcessor::getTuningTexts() const
{
    return guard.read (
        [] (const juce::ValueTree& root) -> TuningTexts
        {
            return { root.getProperty (ids::tuningScala).toString(), root.getProperty (ids::tuningMapping).toString(),
                     root.getProperty (ids::tuningName).toString() };
        });
}

void HalvorinProcessor::publishTuningFromState()
{
    // Whatever the state holds now, which is the restored tuning when a
    // restore has overtaken a write.
    const auto tuning = getTuningTexts();
    // Empty texts are passed on as well, which is how clearTuning reaches the tuning input.
    tuningInput.useTuning (tuning.scala, tuning.mapping);
}
