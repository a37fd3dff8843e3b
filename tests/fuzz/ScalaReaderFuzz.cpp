// Feeds arbitrary bytes to the Scala scale and keyboard-mapping readers, as a
// user opening a damaged or foreign .scl or .kbm file would.
//
// A refused file must give one of the readers' messages and nothing else. A
// file that is read must hold only values the audio thread can use, and the
// table made from it must give finite notes for every key, string and source.

#include "engine/tuning/ScalaFile.h"
#include "engine/tuning/TuningSource.h"
#include "engine/tuning/TuningTable.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace
{
using namespace halvorin;

bool isOneOf (const std::string& error, std::initializer_list<const char*> messages)
{
    for (const char* m : messages)
        if (error == m)
            return true;
    return false;
}

void checkScale (const ReadResult<ScalaScale>& result, std::size_t textSize)
{
    if (! result.ok())
    {
        HALVORIN_FUZZ_CHECK (
            isOneOf (result.error,
                     { kScalaNoNotes, kScalaBadCount, kScalaTooManyNotes, kScalaMissingNotes, kScalaBadNote,
                       kScalaRatioNotPositive, kScalaNoteTooFar, kScalaPeriodNotAbove }));
        HALVORIN_FUZZ_CHECK (result.value.cents.empty() && result.value.description.empty());
        return;
    }
    const auto& cents = result.value.cents;
    HALVORIN_FUZZ_CHECK (! cents.empty() && cents.size() <= static_cast<std::size_t> (kMaxScaleDegrees));
    for (const double c : cents)
        HALVORIN_FUZZ_CHECK (std::isfinite (c) && std::abs (c) <= kMaxScaleCents);
    HALVORIN_FUZZ_CHECK (cents.back() > 0.0);
    HALVORIN_FUZZ_CHECK (result.value.description.size() <= textSize);
}

void checkMapping (const ReadResult<KeyboardMapping>& result)
{
    if (! result.ok())
    {
        HALVORIN_FUZZ_CHECK (isOneOf (result.error,
                                      { kMappingBadNumber, kMappingTooLarge, kMappingMissingLines, kMappingBadKey,
                                        kMappingKeysReversed, kMappingBadDegree }));
        return;
    }
    const auto& m = result.value;
    HALVORIN_FUZZ_CHECK (m.degrees.size() <= static_cast<std::size_t> (kMaxMappingSize));
    HALVORIN_FUZZ_CHECK (0 <= m.firstKey && m.firstKey <= m.lastKey && m.lastKey <= 127);
    HALVORIN_FUZZ_CHECK (0 <= m.middleKey && m.middleKey <= 127 && 0 <= m.referenceKey && m.referenceKey <= 127);
    HALVORIN_FUZZ_CHECK (std::isfinite (m.referenceFrequency) && m.referenceFrequency > 0.0);
    HALVORIN_FUZZ_CHECK (0 <= m.periodDegree && m.periodDegree <= kMaxMappedDegree);
    for (const int d : m.degrees)
        HALVORIN_FUZZ_CHECK (-1 <= d && d <= kMaxMappedDegree);
}

// Every key from well below MIDI to well above it, and the strings' notes
// from every source, with a chord and a root taken from the input's bytes.
void play (const TuningTable& table, const uint8_t* data, size_t size)
{
    for (int steps = -300; steps <= 300; ++steps)
    {
        double semitones = 0.0;
        if (keySemitones (table, steps, 60 + steps, semitones))
            HALVORIN_FUZZ_CHECK (std::isfinite (semitones));
    }

    MidiTuning midi;
    for (size_t i = 0; i < size && i < 24; ++i)
    {
        if (data[i] & 0x80)
            midi.noteOff (data[i] & 0x7f);
        else
            midi.noteOn (data[i]);
    }
    const std::array<float, kNumStrings> offsets { -36.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 12.0f, 36.0f };
    const std::array<bool, kNumStrings> locked { false, true, false, false, false, false, false, false };
    for (const auto source : { TuningSource::scale, TuningSource::midiRoot, TuningSource::midiChord })
        for (const float root : { 0.0f, 11.0f })
            for (const auto& notes : { tunedNotes (source, root, 4.0f, offsets, locked, table, midi),
                                       tunedNotes (source, root, 0.0f, {}, {}, table, midi) })
                for (const float note : notes)
                    HALVORIN_FUZZ_CHECK (std::isfinite (note));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);

    const auto scale = readScalaScale (text);
    checkScale (scale, size);
    const auto mapping = readKeyboardMapping (text);
    checkMapping (mapping);

    // The same text as a scale, and as a mapping over a fixed scale, so that
    // both halves of the table meet inputs the fuzzer has shaped.
    static const ScalaScale fixed {
        "fixed", { 111.7, 203.9, 315.6, 386.3, 498.0, 590.2, 702.0, 813.7, 884.4, 1017.6, 1088.3, 1200.0 }
    };
    if (scale.ok())
        play (makeTuningTable (scale.value, nullptr), data, size);
    if (mapping.ok())
    {
        play (makeTuningTable (fixed, &mapping.value), data, size);
        if (scale.ok())
            play (makeTuningTable (scale.value, &mapping.value), data, size);
    }
    return 0;
}
