#include "processor/TuningInput.h"

#include "engine/tuning/Tuning.h"

#include <limits>

namespace halvorin
{
void TuningInput::useTuning (const juce::String& scala, const juce::String& mapping)
{
    const auto read = readTuning (scala.toStdString(), mapping.toStdString());
    exchange.publish (read.ok() ? read.value : TuningTable {});
}

std::array<float, kNumStrings> TuningInput::shownNotes (const Controls& controls) const
{
    const auto latest = exchange.latest();
    std::array<float, kNumStrings> shown {};

    // The parameters' own rule, as it always read, when nothing else tunes.
    if (latest.numDegrees == 0 && controls.source == TuningSource::scale)
    {
        for (int i = 0; i < kNumStrings; ++i)
            shown[(size_t) i] = stringMidiNote (i, controls.root, controls.scale, controls.pitchOffsets[(size_t) i]);
        return shown;
    }

    const int chordSize = shownChordSize.load (std::memory_order_acquire);
    std::array<int, kNumStrings> chord {};
    for (int i = 0; i < juce::jlimit (0, kNumStrings, chordSize); ++i)
        chord[(size_t) i] = shownChord[(size_t) i].load (std::memory_order_relaxed);

    const auto shownMidi = shownMidiTuning (shownRoot.load (std::memory_order_relaxed), chord, chordSize);
    return tunedNotes (controls.source, controls.root, controls.scale, controls.pitchOffsets, controls.locked, latest,
                       shownMidi);
}

void TuningInput::prepare() noexcept { midi.allNotesOff(); }

void TuningInput::beginBlock (const juce::MidiBuffer& buffer) noexcept
{
    table = &exchange.acquire();
    nextEvent = buffer.cbegin();
    lastEvent = buffer.cend();
    readMidiUpTo (0);
}

bool TuningInput::readMidiUpTo (int frame) noexcept
{
    bool notesChanged = false;

    for (; nextEvent != lastEvent && (*nextEvent).samplePosition <= frame; ++nextEvent)
        notesChanged = applyMidi ((*nextEvent).data, (*nextEvent).numBytes) || notesChanged;

    return notesChanged;
}

int TuningInput::nextMidiFrame() const noexcept
{
    return nextEvent != lastEvent ? (*nextEvent).samplePosition : std::numeric_limits<int>::max();
}

void TuningInput::endBlock() noexcept
{
    for (; nextEvent != lastEvent; ++nextEvent)
        applyMidi ((*nextEvent).data, (*nextEvent).numBytes);

    shownRoot.store (midi.rootPitchClass(), std::memory_order_relaxed);
    const int size = midi.chordSize();
    for (int i = 0; i < size; ++i)
        shownChord[(size_t) i].store (midi.chordKey (i), std::memory_order_relaxed);
    shownChordSize.store (size, std::memory_order_release);
}

std::array<float, kNumStrings> TuningInput::notes (const Controls& controls) const noexcept
{
    static const TuningTable equalSteps {};
    return tunedNotes (controls.source, controls.root, controls.scale, controls.pitchOffsets, controls.locked,
                       table != nullptr ? *table : equalSteps, midi);
}

bool TuningInput::applyMidi (const juce::uint8* data, int numBytes) noexcept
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
        midi.noteOn (key);
        return true;
    }

    if (status == 0x80 || status == 0x90)
    {
        midi.noteOff (key);
        return true;
    }

    // All sound off and all notes off release every key.
    if (status == 0xb0 && (key == 120 || key == 123))
    {
        midi.allNotesOff();
        return true;
    }

    return false;
}
} // namespace halvorin
