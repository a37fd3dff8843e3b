#pragma once

#include "engine/StringBankParams.h"

#include <array>

namespace halvorin
{

// Musical controls to string pitches. Notes are MIDI note numbers as floats (69 = 440 Hz).

inline constexpr int kRootOctaveOffset = 36; // root index 0 ("C") puts string 1 on note 36

struct Scale
{
    const char* name; // as the "scale" parameter shows it
    std::array<int, kNumStrings> intervals; // semitones above the root for strings 1..8
};

// The scales, in the order of the "scale" parameter's choices, which saved projects and presets
// store by index.
inline constexpr std::array<Scale, 5> kScales { {
    { "Minor", { 0, 7, 12, 15, 19, 22, 26, 27 } },
    { "Major", { 0, 7, 12, 16, 19, 23, 26, 28 } },
    { "Pentatonic", { 0, 7, 12, 15, 17, 19, 24, 27 } },
    { "Whole tone", { 0, 4, 8, 12, 16, 20, 24, 28 } },
    { "Chromatic", { 0, 1, 7, 12, 13, 19, 24, 25 } },
} };
inline constexpr int kNumScales = static_cast<int> (kScales.size());

// The raw "scale" value truncated towards zero and held to a valid scale.
int scaleIndexFromValue (float scale);

// --- Once per block -------------------------------------------------------------------------

// The note the bank is given for string `stringIndex` (0..7): the root stays a float here.
float blockNote (int stringIndex, float root, float scale, float pitchOffset);

// All eight block notes, ready for StringBankParams::note.
std::array<float, kNumStrings> blockNotes (float root, float scale, const std::array<float, kNumStrings>& pitchOffsets);

// The note shown for a string (the rule behind the processor's getStringMidiNote): the root is
// truncated to its integer index first. Agrees with blockNote for every reachable root.
float stringMidiNote (int stringIndex, float root, float scale, float pitchOffset);

// --- Once per sample ------------------------------------------------------------------------

float noteToFrequency (float note);

// Pitch bend in semitones from a voice's instability oscillator.
float instabilitySemitones (float instabilityPhase, float instabilityEffective);

// The block note bent by spread (around F#3), the voice's detune share and its instability bend.
float effectiveNote (int stringIndex, float blockNote, float spread, float detune, float instabilityBend);

// The frequency a string sounds for its effective note, held between 20 Hz and 0.22 of the rate.
float stringFrequency (float effectiveNote, float sampleRate);

// The delay length a voice glides towards: one period of `frequency` less `loopDelay`, the phase
// delay the rest of its loop adds (StringVoice::loopDelay), bounded by its memory length.
float targetDelayLength (float frequency, float sampleRate, int memoryLength, float loopDelay);

// Where a voice starts at preparation: the bare note, no bending, bounds or loop delay.
float startDelayLength (float note, float sampleRate, int memoryLength);

} // namespace halvorin
