/*
 * Turns a heard chord or key into string notes by preparing arguments for tunedNotes, which both
 * paths end in. A chord first becomes a set of MIDI keys; a key instead stands in for the root and
 * scale values. Nothing is kept between calls, so each result depends only on the arguments and
 * the constant tables.
 */
#include "engine/listening/ListeningTuning.h"

#include "engine/tuning/Tuning.h"

namespace halvorin
{
MidiTuning chordMidiTuning (const Chord& chord) noexcept
{
    std::array<int, kNumStrings> keys {};
    int count = 0;
    if (chord.valid())
    {
        const auto& shape = kChordShapes[static_cast<std::size_t> (chord.quality)];
        // A bass that is unknown (negative) or not a chord tone falls back to the root, so keys[0]
        // is a note of the chord.
        const int bass =
            chord.bass >= 0 && chordContains (chord.root, chord.quality, chord.bass) ? chord.bass : chord.root;
        keys[0] = kRootOctaveOffset + bass;
        count = 1;
        // The chord tones in rising order from the bass: intervals above the bass, 1 to 11.
        for (int above = 1; above < kNumPitchClasses && count < kNumStrings; ++above)
        {
            // With root 0, intervals 0, 4, 7 and bass 4, pitch class 7 matches at 3 above and 0 at
            // 8 above, giving offsets 0, 3, 8.
            const int pc = (bass + above) % kNumPitchClasses;
            for (int n = 0; n < shape.size; ++n)
                if ((chord.root + shape.intervals[static_cast<std::size_t> (n)]) % kNumPitchClasses == pc)
                {
                    keys[static_cast<std::size_t> (count++)] = keys[0] + above;
                    break;
                }
        }
    }
    // The root goes separately because in an inversion keys[0] is not the root.
    return shownMidiTuning (chord.valid() ? chord.root : -1, keys, count);
}

std::array<float, kNumStrings> inputChordNotes (const Chord& chord, float root, float scale,
                                                const std::array<float, kNumStrings>& pitchOffsets,
                                                const std::array<bool, kNumStrings>& locked,
                                                const TuningTable& table) noexcept
{
    return tunedNotes (TuningSource::midiChord, root, scale, pitchOffsets, locked, table, chordMidiTuning (chord));
}

float keyRootValue (const MusicalKey& key) noexcept { return static_cast<float> (key.tonic); }

float keyScaleValue (const MusicalKey& key) noexcept { return key.minor ? 0.0f : 1.0f; }

std::array<float, kNumStrings> inputKeyNotes (const MusicalKey& key, float root, float scale,
                                              const std::array<float, kNumStrings>& pitchOffsets,
                                              const std::array<bool, kNumStrings>& locked,
                                              const TuningTable& table) noexcept
{
    const MidiTuning none;
    // Serves twice: as the whole answer before any key, and as the source for locked strings
    // below.
    const auto own = tunedNotes (TuningSource::scale, root, scale, pitchOffsets, locked, table, none);
    if (! key.valid())
        return own;
    // No string is locked in this pass; the loop below puts the locked ones back from the
    // parameters' own root and scale.
    const std::array<bool, kNumStrings> free {};
    auto notes =
        tunedNotes (TuningSource::scale, keyRootValue (key), keyScaleValue (key), pitchOffsets, free, table, none);
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (locked[i])
            notes[i] = own[i];
    return notes;
}
} // namespace halvorin
