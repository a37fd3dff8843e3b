#pragma once

#include "engine/tuning/ScalaFile.h"

#include <array>
#include <string_view>

// The tuning the audio thread reads, made from a Scala scale and mapping:
// fixed size, so that it can be copied without allocating.
namespace halvorin
{
// The tuning as the audio thread reads it. numDegrees == 0 is twelve equal
// steps: every function below then gives exactly the equal-tempered result.
struct TuningTable
{
    int numDegrees = 0;
    // Semitones above the root of degrees 0 (always 0) to numDegrees - 1;
    // periodSemitones is the last degree of the file.
    std::array<double, kMaxScaleDegrees> degreeSemitones {};
    double periodSemitones = 12.0;

    // The keyboard mapping's pattern, laid from the root key; mappingSize == 0
    // maps each key step to one degree.
    int mappingSize = 0;
    std::array<int, kMaxMappingSize> mappingDegrees {};
    int mappingPeriodDegree = 0; // the degrees one pattern spans; 0 is numDegrees
    int firstKey = 0;
    int lastKey = 127;
};

// The table for a scale and, when mapping is not null, its keyboard mapping.
// A scale the reader would refuse (no degrees, too many, a period not above
// the unison, a value not finite) gives the empty table: twelve equal steps.
TuningTable makeTuningTable (const ScalaScale& scale, const KeyboardMapping* mapping);

// The table of a .scl text and, when mapping is not empty, its .kbm text, as
// a loaded file, a host's state or a preset holds them; empty scala text is
// twelve equal steps (the empty table). A text that does not read gives its
// reader's message.
ReadResult<TuningTable> readTuning (std::string_view scala, std::string_view mapping);

// Semitones above the root sounded by the key `steps` keys above the root
// key (negative below it). Returns false, leaving `semitones` alone, for a
// key the mapping leaves unmapped or outside its first and last keys (`key`
// is the absolute MIDI key, for that range check).
bool keySemitones (const TuningTable& table, int steps, int key, double& semitones);
} // namespace halvorin
