#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The notes of a standard MIDI file, for the render tool: every track's note
// events, at their times in seconds with the file's tempo changes applied.
// Plain C++, so the fuzz target reads files exactly as the tool does.
namespace halvorin::render
{
// A channel message that tunes the strings: a note-on, a note-off (or a
// note-on at velocity 0), all notes off or all sound off. Every byte after
// the status is below 128.
struct MidiFileEvent
{
    double seconds = 0.0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

struct MidiFileNotes
{
    // In time order; at the same time, releases before note-ons, so a key
    // struck again where it was let go stays held.
    std::vector<MidiFileEvent> events;
    // Empty when the file was read, otherwise what is wrong with it, to follow
    // its name: "is not a standard MIDI file", "has a damaged track 2: ...".
    std::string error;

    bool ok() const noexcept { return error.empty(); }
};

// Files of a song's notes are kilobytes; this leaves room for any real one.
inline constexpr std::size_t kMaxMidiFileBytes = 16 * 1024 * 1024;

// A file that breaks the format anywhere (a chunk or an event cut short, data
// with no status, a system message, a data byte above 127, a time division or
// tempo of zero, fewer or more tracks than the header announces) is refused
// whole rather than read in part. Meta events and system exclusive messages
// are skipped; running status carries across them, as most readers allow.
MidiFileNotes readMidiFile (const std::uint8_t* data, std::size_t size);
} // namespace halvorin::render
