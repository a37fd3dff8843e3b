// Where the strings' notes come from beyond the root and scale parameters:
// MIDI notes (on the audio thread) and Scala tunings (loaded on the message
// thread, kept in the state tree, handed to the audio thread by the exchange).
#include "processor/HalvorinProcessor.h"
#include "processor/RegularFile.h"
#include "processor/StateIds.h"

#include "engine/Tuning.h"

namespace ids = halvorin::stateIds;

namespace
{
// Scala files of a few degrees are a few hundred bytes; the largest legal
// ones (128 degrees, long comments) stay far below this.
constexpr std::size_t maximumTuningBytes = 65536;

const char* const unreadableTuning = "This tuning file could not be read.";
const char* const noScaleToMap = "Load a Scala file before its keyboard mapping.";

halvorin::ReadResult<halvorin::TuningTable> tableFromText (const juce::String& scala, const juce::String& mapping)
{
    return halvorin::readTuning (scala.toStdString(), mapping.toStdString());
}

bool readTuningFile (const juce::File& file, juce::String& text)
{
    juce::MemoryBlock bytes;
    if (! halvorin::readRegularFile (file, maximumTuningBytes, bytes))
        return false;

    text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    return true;
}
} // namespace

std::array<float, halvorin::kNumStrings> HalvorinProcessor::currentNotes (const halvorin::TuningTable& table,
                                                                          const halvorin::MidiTuning& midi) const
{
    using halvorin::ParamId;
    using halvorin::StringParam;
    std::array<float, halvorin::kNumStrings> offsets {};
    std::array<bool, halvorin::kNumStrings> locked {};

    for (int i = 0; i < halvorin::kNumStrings; ++i)
    {
        offsets[(size_t) i] = getParameterValue (halvorin::stringParam (i, StringParam::pitch));
        locked[(size_t) i] = getParameterValue (halvorin::stringParam (i, StringParam::lock)) >= 0.5f;
    }

    return halvorin::tunedNotes (halvorin::tuningSourceFromValue (getParameterValue (ParamId::tuningSource)),
                                 getParameterValue (ParamId::root), getParameterValue (ParamId::scale), offsets, locked,
                                 table, midi);
}

bool HalvorinProcessor::applyMidi (const juce::uint8* data, int numBytes) noexcept
{
    // Read from the raw bytes: building a MidiMessage may allocate. A data
    // byte above 127 is no key or velocity: the message is damaged, not a
    // note to be wrapped into range.
    if (data == nullptr || numBytes < 3 || data[1] >= 0x80 || data[2] >= 0x80)
        return false;

    const int status = data[0] & 0xf0;
    const int key = data[1];
    const int value = data[2];

    if (status == 0x90 && value > 0)
    {
        midiTuning.noteOn (key);
        return true;
    }

    if (status == 0x80 || status == 0x90)
    {
        midiTuning.noteOff (key);
        return true;
    }

    // All sound off and all notes off release every key.
    if (status == 0xb0 && (key == 120 || key == 123))
    {
        midiTuning.allNotesOff();
        return true;
    }

    return false;
}

void HalvorinProcessor::publishMidiTuning() noexcept
{
    shownMidiRoot.store (midiTuning.rootPitchClass(), std::memory_order_relaxed);
    const int size = midiTuning.chordSize();
    for (int i = 0; i < size; ++i)
        shownChord[(size_t) i].store (midiTuning.chordKey (i), std::memory_order_relaxed);
    shownChordSize.store (size, std::memory_order_release);
}

float HalvorinProcessor::getStringMidiNote (int stringIndex) const
{
    return getStringMidiNotes()[(size_t) juce::jlimit (0, halvorin::kNumStrings - 1, stringIndex)];
}

std::array<float, halvorin::kNumStrings> HalvorinProcessor::getStringMidiNotes() const
{
    using halvorin::ParamId;
    const auto table = tuningExchange.latest();
    const auto source = halvorin::tuningSourceFromValue (getParameterValue (ParamId::tuningSource));
    std::array<float, halvorin::kNumStrings> notes {};

    // The parameters' own rule, as it always read, when nothing else tunes.
    if (table.numDegrees == 0 && source == halvorin::TuningSource::scale)
    {
        for (int i = 0; i < halvorin::kNumStrings; ++i)
            notes[(size_t) i] =
                halvorin::stringMidiNote (i, getParameterValue (ParamId::root), getParameterValue (ParamId::scale),
                                          getParameterValue (halvorin::stringParam (i, halvorin::StringParam::pitch)));
        return notes;
    }

    const int chordSize = shownChordSize.load (std::memory_order_acquire);
    std::array<int, halvorin::kNumStrings> chord {};
    for (int i = 0; i < juce::jlimit (0, halvorin::kNumStrings, chordSize); ++i)
        chord[(size_t) i] = shownChord[(size_t) i].load (std::memory_order_relaxed);

    const auto midi = halvorin::shownMidiTuning (shownMidiRoot.load (std::memory_order_relaxed), chord, chordSize);
    return currentNotes (table, midi);
}

juce::Result HalvorinProcessor::loadTuningFiles (const juce::File& scalaFile, const juce::File& mappingFile)
{
    juce::String scala, mapping;

    if (! readTuningFile (scalaFile, scala))
        return juce::Result::fail (unreadableTuning);

    if (mappingFile != juce::File() && ! readTuningFile (mappingFile, mapping))
        return juce::Result::fail (unreadableTuning);

    return setTuningText (scala, mapping, scalaFile.getFileNameWithoutExtension());
}

juce::Result HalvorinProcessor::loadKeyboardMappingFile (const juce::File& mappingFile)
{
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
    if (scala.isEmpty())
        return juce::Result::fail (halvorin::readScalaScale ({}).error);

    if (const auto read = tableFromText (scala, mapping); ! read.ok())
        return juce::Result::fail (read.error);

    storeTuning (scala, mapping, name);
    notifyNonParameterStateChanged();
    return juce::Result::ok();
}

void HalvorinProcessor::clearTuning()
{
    storeTuning ({}, {}, {});
    notifyNonParameterStateChanged();
}

void HalvorinProcessor::storeTuning (const juce::String& scala, const juce::String& mapping, const juce::String& name)
{
    writeStateProperties ({ { ids::tuningScala, scala }, { ids::tuningMapping, mapping }, { ids::tuningName, name } },
                          restoresSeenByEdits());
    publishTuningFromState();
}

bool HalvorinProcessor::hasTuning() const
{
    std::lock_guard lock (stateMutex);
    return stateRoot.getProperty (ids::tuningScala).toString().isNotEmpty();
}

juce::String HalvorinProcessor::getTuningName() const
{
    std::lock_guard lock (stateMutex);
    if (stateRoot.getProperty (ids::tuningScala).toString().isEmpty())
        return {};
    return stateRoot.getProperty (ids::tuningName).toString();
}

HalvorinProcessor::TuningTexts HalvorinProcessor::getTuningTexts() const
{
    std::lock_guard lock (stateMutex);
    return { stateRoot.getProperty (ids::tuningScala).toString(), stateRoot.getProperty (ids::tuningMapping).toString(),
             stateRoot.getProperty (ids::tuningName).toString() };
}

void HalvorinProcessor::publishTuningFromState()
{
    juce::String scala, mapping;

    {
        std::lock_guard lock (stateMutex);
        scala = stateRoot.getProperty (ids::tuningScala).toString();
        mapping = stateRoot.getProperty (ids::tuningMapping).toString();
    }

    // The state's texts were checked when they were stored or restored; one
    // that fails here all the same tunes nothing.
    const auto read = tableFromText (scala, mapping);
    tuningExchange.publish (read.ok() ? read.value : halvorin::TuningTable {});
}
