/*
 * Builds the table of ready-made sounds once, on first use, and answers lookups against it. The
 * first row takes its values from the parameter table; the others are written out, with chained
 * calls adding a tuning source, tuning files, pitch offsets or levels where a sound needs them. A
 * sound's position in the table is its index, and text from outside is turned into that index by
 * name first and by digits second. Tuning files are named in the table only; their text is fetched
 * separately from the resources compiled into the binary.
 */
#include "processor/FactorySounds.h"

#include <BinaryData.h>

namespace halvorin
{
namespace
{
// The first sound is the default sound, read from the parameter table so the two cannot disagree.
std::array<float, factoryColumns.size()> defaultValues()
{
    // Slot i holds the default of factoryColumns[i], so values[0] is the spread default and
    // values[11] the scale default. Reordering factoryColumns moves these along by itself, but not
    // the numbers written out in buildSounds.
    std::array<float, factoryColumns.size()> values {};
    for (size_t column = 0; column < factoryColumns.size(); ++column)
        values[column] = info (factoryColumns[column]).defaultValue;
    return values;
}

// clang-format off
// spread, detune (ct), decay (s), damping, material, coupling, drive, instability, feedback, trouble, mix, scale
std::vector<FactorySound> buildSounds()
{
    // Row order is the index: "Halvorin" is 0, "Guitar Shimmer" 5 and "Key Follower" 26, so a new
    // sound belongs at the end. A row with fewer than twelve values still compiles, and the
    // missing ones at its end become 0. Settings a row doesn't chain keep the struct's defaults:
    // "Drum Bus In Key" halves the level of its last three strings but leaves all offsets at 0.
    return {
        FactorySound ("Halvorin", "Beautiful / Unstable", defaultValues()),
        FactorySound ("Halvorin", "Glass Garden", { 0.8f, 3.0f, 12.0f, 0.12f, 0.05f, 0.25f, 0.03f, 0.03f, 0.08f, 0.0f, 0.48f, 1.0f }),
        FactorySound ("Halvorin", "Wooden Choir", { 0.5f, 12.0f, 3.2f, 0.68f, 0.8f, 0.3f, 0.18f, 0.05f, 0.15f, 0.0f, 0.42f, 0.0f }),
        FactorySound ("Halvorin", "Bad Wiring", { 0.7f, 40.0f, 17.0f, 0.18f, 0.25f, 0.75f, 0.65f, 0.65f, 0.7f, 0.45f, 0.55f, 4.0f }),
        FactorySound ("Halvorin", "Nobody Home", { 1.0f, 75.0f, 30.0f, 0.25f, 0.65f, 0.9f, 0.8f, 0.85f, 0.8f, 0.8f, 0.65f, 3.0f }),
        // The library; a tuning source this build lacks plays as "Scale".
        FactorySound ("Guitar", "Guitar Shimmer", { 0.6f, 4.0f, 9.0f, 0.18f, 0.08f, 0.22f, 0.04f, 0.04f, 0.15f, 0.0f, 0.42f, 1.0f }).source ("Scale").offsets ({ 12.0f, 12.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }),
        FactorySound ("Guitar", "Acoustic Body", { 0.6f, 6.0f, 3.0f, 0.4f, 0.5f, 0.28f, 0.2f, 0.03f, 0.08f, 0.0f, 0.45f, 1.0f }).source ("Scale"),
        FactorySound ("Guitar", "Buzzing Bridge", { 0.6f, 3.0f, 6.0f, 0.12f, 0.15f, 0.3f, 0.5f, 0.02f, 0.12f, 0.0f, 0.35f, 0.0f }).source ("Scale"),
        FactorySound ("Keys", "Piano Sympathy", { 0.6f, 2.0f, 7.0f, 0.45f, 0.3f, 0.12f, 0.02f, 0.0f, 0.05f, 0.0f, 0.28f, 1.0f }).source ("Scale"),
        FactorySound ("Keys", "Electric Piano Glow", { 0.6f, 18.0f, 5.0f, 0.6f, 0.5f, 0.2f, 0.15f, 0.0f, 0.1f, 0.0f, 0.35f, 2.0f }).source ("Scale"),
        FactorySound ("Keys", "Harpsichord Meantone", { 0.6f, 3.0f, 4.0f, 0.1f, 0.05f, 0.15f, 0.05f, 0.0f, 0.06f, 0.0f, 0.35f, 1.0f }).source ("Scale").tuning ("meantone.scl"),
        FactorySound ("Voice", "Vocal Halo", { 0.6f, 16.0f, 6.0f, 0.35f, 0.2f, 0.2f, 0.03f, 0.0f, 0.12f, 0.0f, 0.3f, 2.0f }).source ("Scale").offsets ({ 12.0f, 12.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }),
        FactorySound ("Voice", "Choir Shadow", { 0.6f, 20.0f, 9.0f, 0.72f, 0.7f, 0.32f, 0.06f, 0.06f, 0.15f, 0.0f, 0.42f, 0.0f }).source ("Scale").offsets ({ 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -12.0f, -12.0f, -12.0f }),
        FactorySound ("Voice", "Whisper Air", { 0.6f, 45.0f, 5.0f, 0.05f, 0.0f, 0.2f, 0.0f, 0.0f, 0.08f, 0.0f, 0.55f, 3.0f }).source ("Scale"),
        FactorySound ("Drums", "Drum Bus In Key", { 0.6f, 5.0f, 1.2f, 0.45f, 0.4f, 0.1f, 0.25f, 0.02f, 0.04f, 0.0f, 0.3f, 2.0f }).source ("Scale").levels ({ 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f }),
        FactorySound ("Drums", "Snare Wires", { 0.6f, 30.0f, 0.8f, 0.05f, 0.0f, 0.15f, 0.55f, 0.05f, 0.05f, 0.0f, 0.25f, 4.0f }).source ("Scale").offsets ({ 24.0f, 24.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }),
        FactorySound ("Drums", "Toms and Kick", { 0.6f, 4.0f, 2.5f, 0.75f, 0.6f, 0.15f, 0.15f, 0.0f, 0.06f, 0.0f, 0.35f, 0.0f }).source ("Scale").offsets ({ 0.0f, 0.0f, 0.0f, 0.0f, -12.0f, -12.0f, -12.0f, -12.0f }),
        FactorySound ("Drones", "Tanpura Drone", { 0.6f, 3.0f, 20.0f, 0.25f, 0.2f, 0.4f, 0.3f, 0.03f, 0.3f, 0.0f, 0.55f, 0.0f }).source ("Scale").offsets ({ 0.0f, 0.0f, 0.0f, -3.0f, 0.0f, 2.0f, -2.0f, 4.0f }),
        FactorySound ("Drones", "Frozen Pad", { 0.6f, 18.0f, 30.0f, 0.3f, 0.3f, 0.5f, 0.05f, 0.15f, 0.4f, 0.0f, 0.6f, 1.0f }).source ("Scale"),
        FactorySound ("Drones", "Harmonic Seventh Drone", { 0.6f, 2.0f, 25.0f, 0.35f, 0.25f, 0.35f, 0.1f, 0.02f, 0.35f, 0.0f, 0.55f, 0.0f }).source ("Scale").tuning ("septimal.scl"),
        FactorySound ("Tunings", "Just Major", { 0.6f, 0.0f, 14.0f, 0.3f, 0.2f, 0.15f, 0.03f, 0.0f, 0.1f, 0.0f, 0.42f, 1.0f }).source ("Scale").tuning ("just-major.scl"),
        FactorySound ("Tunings", "Pelog Gamelan", { 0.6f, 15.0f, 10.0f, 0.1f, 0.0f, 0.25f, 0.1f, 0.02f, 0.1f, 0.0f, 0.42f, 1.0f }).source ("Scale").tuning ("pelog.scl", "pelog-on-major.kbm"),
        FactorySound ("Tunings", "Slendro Bells", { 0.6f, 8.0f, 7.0f, 0.08f, 0.02f, 0.12f, 0.02f, 0.0f, 0.05f, 0.0f, 0.38f, 2.0f }).source ("Scale").tuning ("slendro.scl", "slendro-on-pentatonic.kbm"),
        FactorySound ("Follow", "MIDI Chord Harp", { 0.6f, 5.0f, 6.0f, 0.08f, 0.02f, 0.1f, 0.05f, 0.03f, 0.1f, 0.0f, 0.42f, 1.0f }).source ("MIDI chord"),
        FactorySound ("Follow", "MIDI Root Pad", { 0.6f, 10.0f, 14.0f, 0.5f, 0.45f, 0.35f, 0.08f, 0.06f, 0.2f, 0.0f, 0.5f, 0.0f }).source ("MIDI root"),
        FactorySound ("Follow", "Listening Strings", { 0.6f, 8.0f, 12.0f, 0.45f, 0.35f, 0.3f, 0.06f, 0.03f, 0.15f, 0.0f, 0.45f, 1.0f }).source ("Input chord"),
        FactorySound ("Follow", "Key Follower", { 0.6f, 10.0f, 12.0f, 0.65f, 0.55f, 0.35f, 0.08f, 0.04f, 0.2f, 0.0f, 0.45f, 0.0f }).source ("Input key").offsets ({ 12.0f, 12.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }),
    };
}
// clang-format on
} // namespace

const std::vector<FactorySound>& factorySounds()
{
    // A function-local static is initialised by one thread while others wait, and lives until the
    // program exits, so callers may keep the returned reference. The first call allocates; later
    // ones don't.
    static const auto sounds = buildSounds();
    return sounds;
}

int numFactorySounds() { return (int) factorySounds().size(); }

// " guitar shimmer " and "5" both give 5; "27" gives -1, as the last index is 26.
int factorySoundIndex (const juce::String& nameOrIndex)
{
    const auto trimmed = nameOrIndex.trim();
    const auto& sounds = factorySounds();

    // Names go first, so a sound whose name was all digits would win over the index those digits
    // spell. If two sounds shared a name, the earlier one would be found.
    for (size_t i = 0; i < sounds.size(); ++i)
        if (trimmed.equalsIgnoreCase (sounds[i].name))
            return (int) i;

    // containsOnly is true for empty text, which would then read as index 0, hence the isNotEmpty
    // test. Allowing digits alone rules out signs, so the index can't be negative, and three
    // digits at most keep the value within 999, far from overflowing an int. Leading zeros pass:
    // "007" gives 7.
    if (trimmed.isNotEmpty() && trimmed.length() <= 3 && trimmed.containsOnly ("0123456789"))
        if (const auto index = trimmed.getIntValue(); index < numFactorySounds())
            return index;

    return -1;
}

juce::String embeddedTuningText (const juce::String& fileName)
{
    // Resources are stored under identifiers made from their file names, so the search goes
    // through the original names instead; the same position in namedResourceList then gives the
    // identifier to fetch by. The match is exact, letter case included.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (fileName == BinaryData::originalFilenames[i])
        {
            int size = 0;
            const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
            // The String holds its own copy of the text, decoded from exactly the number of bytes
            // getNamedResource wrote to size.
            return juce::String::createStringFromData (data, size);
        }

    return {};
}
} // namespace halvorin
