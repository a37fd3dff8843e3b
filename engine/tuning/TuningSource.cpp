#include "engine/tuning/TuningSource.h"

#include "engine/tuning/Tuning.h"

#include <algorithm>
#include <cstddef>

namespace halvorin
{

namespace
{
// The root key as the root parameter sets it, for a value of any size.
int rootKeyOf (float root)
{
    const float index = root >= 0.0f ? std::min (root, 11.0f) : 0.0f;
    return static_cast<int> (index) + kRootOctaveOffset;
}

// The parameters' rule for one string: blockNote exactly without a table;
// with one, the same float sum with the table's semitones in place of the
// interval, so that twelve equal steps give the very same floats.
float scaleRuleNote (int stringIndex, float root, float scale, float offset, const TuningTable& table)
{
    if (table.numDegrees <= 0)
        return blockNote (stringIndex, root, scale, offset);
    const int interval = kScales[static_cast<std::size_t> (scaleIndexFromValue (scale))]
                             .intervals[static_cast<std::size_t> (stringIndex)];
    double semitones = static_cast<double> (interval);
    keySemitones (table, interval, rootKeyOf (root) + interval, semitones);
    return (static_cast<float> (semitones) + (root + static_cast<float> (kRootOctaveOffset))) + offset;
}
} // namespace

TuningSource tuningSourceFromValue (float value)
{
    if (! (value >= 1.0f))
        return TuningSource::scale;
    if (value >= 4.0f)
        return TuningSource::inputKey;
    return static_cast<TuningSource> (static_cast<int> (value));
}

void MidiTuning::noteOn (int key)
{
    if (key < 0 || key > 127)
        return;
    held[static_cast<std::size_t> (key)] = true;
    sustained[static_cast<std::size_t> (key)] = false;
    lastRoot = key % 12;
    rebuildChord();
}

void MidiTuning::noteOff (int key)
{
    if (key < 0 || key > 127)
        return;
    // A release never retunes: hands let go of a chord one key at a time, and
    // the strings keep the chord the last note-on made until the next one.
    if (held[static_cast<std::size_t> (key)] && pedalDown)
        sustained[static_cast<std::size_t> (key)] = true;
    held[static_cast<std::size_t> (key)] = false;
}

void MidiTuning::sustainPedal (bool down)
{
    // Lifting the pedal retunes nothing either: the chord stays until the next note-on.
    pedalDown = down;
    if (! down)
        sustained.fill (false);
}

void MidiTuning::allNotesOff()
{
    held.fill (false);
    sustained.fill (false);
}

void MidiTuning::reset() { *this = MidiTuning(); }

void MidiTuning::rebuildChord()
{
    std::array<int, kNumStrings> keys {};
    int count = 0;
    for (int key = 0; key < 128 && count < kNumStrings; ++key)
        if (held[static_cast<std::size_t> (key)] || sustained[static_cast<std::size_t> (key)])
            keys[static_cast<std::size_t> (count++)] = key;
    if (count == 0)
        return;
    chord = keys;
    numChordKeys = count;
}

std::array<float, kNumStrings> tunedNotes (TuningSource source, float root, float scale,
                                           const std::array<float, kNumStrings>& pitchOffsets,
                                           const std::array<bool, kNumStrings>& locked, const TuningTable& table,
                                           const MidiTuning& midi)
{
    std::array<float, kNumStrings> notes {};
    const auto byRule = [&] (int i, float ruleRoot)
    { return scaleRuleNote (i, ruleRoot, scale, pitchOffsets[static_cast<std::size_t> (i)], table); };

    // The keys of the chord that sound, as pitches.
    std::array<double, kNumStrings> pitches {};
    int numPitches = 0;
    if (source == TuningSource::midiChord)
    {
        const int rootKey = rootKeyOf (root);
        const int size = std::clamp (midi.chordSize(), 0, kNumStrings);
        for (int c = 0; c < size; ++c)
        {
            const int key = midi.chordKey (c);
            double semitones = 0.0;
            if (table.numDegrees <= 0)
                pitches[static_cast<std::size_t> (numPitches++)] = static_cast<double> (key);
            else if (keySemitones (table, key - rootKey, key, semitones))
                pitches[static_cast<std::size_t> (numPitches++)] = static_cast<double> (rootKey) + semitones;
        }
    }

    const bool followsRoot = source == TuningSource::midiRoot && midi.rootPitchClass() >= 0;
    const bool followsChord = source == TuningSource::midiChord && numPitches > 0;
    const double period = table.numDegrees > 0 ? table.periodSemitones : 12.0;

    for (int i = 0; i < kNumStrings; ++i)
    {
        const auto s = static_cast<std::size_t> (i);
        if (locked[s] || ! (followsRoot || followsChord))
            notes[s] = byRule (i, root);
        else if (followsRoot)
            notes[s] = byRule (i, static_cast<float> (midi.rootPitchClass()));
        else
        {
            const double pitch =
                pitches[static_cast<std::size_t> (i % numPitches)] + static_cast<double> (i / numPitches) * period;
            notes[s] = static_cast<float> (pitch) + pitchOffsets[s];
        }
    }
    return notes;
}

} // namespace halvorin
