/*
 * Turns the bytes of a MIDI file into one list of channel events timed in seconds. readMidiFile
 * checks the header, walks the chunks and hands each track's bytes to readTrack, which appends to
 * an event list and a tempo list shared by all tracks, both stamped in ticks. The events are
 * sorted and converted to seconds only after the last chunk, since a tempo change read from one
 * track also moves the events of the others. A problem found on the way travels up as text and
 * replaces the whole result.
 */
#include "MidiFileReader.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace halvorin::render
{
namespace
{
constexpr std::uint32_t defaultTempo = 500000; // microseconds per quarter note: 120 beats per minute

// An event at its place in the file, before the tempo map turns ticks into seconds.
struct TimedEvent
{
    // Sum of the track's delta times so far. One delta can reach 2^28 - 1, so 17 of the largest
    // would already overflow 32 bits.
    std::uint64_t tick = 0;
    MidiFileEvent event;
};

struct TempoChange
{
    std::uint64_t tick = 0;
    std::uint32_t microsecondsPerQuarter = defaultTempo;
};

// Reads big-endian numbers and variable-length quantities from a span,
// never past its end.
class ByteReader
{
public:
    ByteReader (const std::uint8_t* dataIn, std::size_t sizeIn) : data (dataIn), size (sizeIn) {}

    std::size_t position() const noexcept { return at; }
    // Cannot wrap below zero: byte, bigEndian and skip all check what is left before they move at.
    std::size_t remaining() const noexcept { return size - at; }
    bool atEnd() const noexcept { return at >= size; }

    std::optional<std::uint8_t> byte()
    {
        if (atEnd())
            return std::nullopt;
        return data[at++];
    }

    // All or nothing: with too few bytes left, the position stays where it was. The bytes 01 E0
    // read as 1 * 256 + 224 = 480.
    std::optional<std::uint32_t> bigEndian (int bytes)
    {
        if (remaining() < (std::size_t) bytes)
            return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | data[at++];
        return value;
    }

    // Seven bits a byte, at most four bytes, as the format allows.
    enum class Quantity
    {
        ok,
        cutShort,
        tooLong
    };

    // The top bit of a byte says that another follows: 81 48 gives 1 * 128 + 72 = 200. Unlike
    // bigEndian, a failed read has already used up bytes, and value means something only with ok.
    Quantity variableLength (std::uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto next = byte();
            if (! next)
                return Quantity::cutShort;
            value = (value << 7) | (*next & 0x7fu);
            if ((*next & 0x80) == 0)
                return Quantity::ok;
        }
        return Quantity::tooLong;
    }

    bool skip (std::size_t bytes)
    {
        // Compared with what is left instead of adding to at first, so a huge length from the file
        // cannot overflow the sum.
        if (remaining() < bytes)
            return false;
        at += bytes;
        return true;
    }

    // Looks without moving; the caller has to skip the tag itself.
    bool startsWith (std::string_view tag) const
    {
        return remaining() >= tag.size() && std::equal (tag.begin(), tag.end(), data + at);
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

// Program change (0xc0) and channel pressure (0xd0) carry one data byte, the other channel
// messages two. Meant for 0x80 to 0xef only; readTrack has dealt with the rest before it asks.
int dataBytesOf (std::uint8_t status) { return (status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0 ? 1 : 2; }

// The low four bits, the channel, are ignored, so notes of all sixteen channels are kept.
// Controller 120 is all sound off and 123 all notes off.
bool tunesStrings (std::uint8_t status, std::uint8_t data1)
{
    const auto kind = status & 0xf0;
    return kind == 0x80 || kind == 0x90 || (kind == 0xb0 && (data1 == 120 || data1 == 123));
}

// Sort key for events at one tick. Of what tunesStrings lets through, only a note-on with a
// velocity above zero is not a release.
bool releases (const MidiFileEvent& e) { return (e.status & 0xf0) != 0x90 || e.data2 == 0; }

// One track's events, or what is wrong with it.
std::string readTrack (ByteReader track, std::vector<TimedEvent>& events, std::vector<TempoChange>& tempi)
{
    std::uint64_t tick = 0;
    // Zero means that no status has been seen yet; a real one is at least 0x80.
    std::uint8_t runningStatus = 0;
    // Holds the reader by reference, so the message gives the position at the moment of failure,
    // just past the last byte read.
    const auto damaged = [&track] (const char* what)
    { return std::string (what) + " at byte " + std::to_string (track.position()) + " of the track"; };

    while (! track.atEnd())
    {
        std::uint32_t delta = 0;
        if (const auto read = track.variableLength (delta); read != ByteReader::Quantity::ok)
            return damaged (read == ByteReader::Quantity::tooLong ? "a time longer than four bytes"
                                                                  : "an event cut short");
        // Added before the event's kind is known, because skipped events move time forward too.
        tick += delta;

        const auto first = track.byte();
        if (! first)
            return damaged ("an event cut short");

        if (*first == 0xff)
        {
            const auto type = track.byte();
            std::uint32_t length = 0;
            // The order matters: length is valid only once variableLength has succeeded. Checking
            // it against the rest of the track here means the skip further down cannot fail.
            if (! type || track.variableLength (length) != ByteReader::Quantity::ok || track.remaining() < length)
                return damaged ("a meta event cut short");
            if (*type >= 0x80)
                return damaged ("a meta event of no known kind");

            if (*type == 0x2f) // end of track: whatever follows is not part of it
                return {};

            if (*type == 0x51)
            {
                // A wrong length becomes an empty tempo, so one test covers both faults. The bytes
                // 07 A1 20 give 500000.
                const auto tempo = length == 3 ? track.bigEndian (3) : std::nullopt;
                if (! tempo || *tempo == 0)
                    return damaged ("a tempo of zero or of the wrong size");
                tempi.push_back ({ tick, *tempo });
                continue;
            }

            track.skip (length);
            continue;
        }

        // Both kinds give a length and then that many bytes, so no closing 0xf7 has to be searched
        // for.
        if (*first == 0xf0 || *first == 0xf7)
        {
            std::uint32_t length = 0;
            if (track.variableLength (length) != ByteReader::Quantity::ok || ! track.skip (length))
                return damaged ("a system exclusive message cut short");
            continue;
        }

        if (*first > 0xf0)
            return damaged ("a system message that a file cannot hold");

        // A channel message, with its own status or the one before it.
        std::uint8_t status = *first;
        std::uint8_t bytes[2] {};
        int have = 0;
        // Below 0x80 this byte is already the first data byte, and the last status applies again.
        // After 90 3C 64, the bytes 00 40 64 are a delta of zero and a note-on for key 64.
        if (*first < 0x80)
        {
            if (runningStatus == 0)
                return damaged ("data with no status before it");
            status = runningStatus;
            bytes[have++] = *first;
        }
        runningStatus = status;

        for (; have < dataBytesOf (status); ++have)
        {
            const auto next = track.byte();
            if (! next)
                return damaged ("an event cut short");
            if (*next >= 0x80)
                return damaged ("a data byte above 127");
            bytes[have] = *next;
        }

        // The zero seconds are filled in after all tracks are read. Other channel messages have
        // been checked like these but are dropped.
        if (tunesStrings (status, bytes[0]))
            events.push_back ({ tick, { 0.0, status, bytes[0], bytes[1] } });
    }

    // A track that simply ends, without an end-of-track event, is accepted as well.
    return {};
}

// Ticks to seconds, for events and tempo changes both in tick order.
void applyTempi (std::vector<TimedEvent>& events, std::vector<TempoChange> tempi, int ticksPerQuarter)
{
    // Changes arrive track by track, so they need sorting. Being stable, the sort lets the last
    // one read win when two share a tick.
    std::stable_sort (tempi.begin(), tempi.end(), [] (const auto& a, const auto& b) { return a.tick < b.tick; });

    double secondsAtChange = 0.0;
    std::uint64_t tickAtChange = 0;
    // Until the first change, 480 ticks per quarter make a tick 0.5 / 480 s, about 1.04 ms.
    double secondsPerTick = defaultTempo * 1.0e-6 / ticksPerQuarter;
    std::size_t next = 0;

    for (auto& e : events)
    {
        // next only moves forward, which is why the events must come in tick order. At 480 ticks
        // per quarter, with a change to 250000 at tick 480, an event at tick 960 lands at 0.5 +
        // 0.25 = 0.75 s.
        for (; next < tempi.size() && tempi[next].tick <= e.tick; ++next)
        {
            secondsAtChange += (double) (tempi[next].tick - tickAtChange) * secondsPerTick;
            tickAtChange = tempi[next].tick;
            secondsPerTick = tempi[next].microsecondsPerQuarter * 1.0e-6 / ticksPerQuarter;
        }
        e.event.seconds = secondsAtChange + (double) (e.tick - tickAtChange) * secondsPerTick;
    }
}
} // namespace

MidiFileNotes readMidiFile (const std::uint8_t* data, std::size_t size)
{
    const auto fail = [] (std::string error)
    {
        MidiFileNotes refused;
        refused.error = std::move (error);
        return refused;
    };

    ByteReader file (data, size);
    if (! file.startsWith ("MThd"))
        return fail ("is not a standard MIDI file");
    file.skip (4);

    const auto headerLength = file.bigEndian (4);
    const auto format = file.bigEndian (2);
    const auto trackCount = file.bigEndian (2);
    const auto division = file.bigEndian (2);
    // Format and track count need no test of their own: if either lacked its two bytes, division,
    // read after them, would lack them too. A header longer than six bytes has its extra bytes
    // skipped.
    if (! headerLength || *headerLength < 6 || ! division || ! file.skip (*headerLength - 6))
        return fail ("is not a standard MIDI file: its header is cut short");

    if (*format > 2)
        return fail ("is a MIDI file of unknown format " + std::to_string (*format));
    if (*format == 0 && *trackCount != 1)
        return fail ("is a single-track MIDI file with " + std::to_string (*trackCount) + " tracks");

    // Ticks per quarter note, or SMPTE frames per second and ticks per frame.
    double ticksPerSecond = 0.0;
    int ticksPerQuarter = 0;
    if ((*division & 0x8000) == 0)
    {
        ticksPerQuarter = (int) *division;
        if (ticksPerQuarter == 0)
            return fail ("has a time division of zero ticks per quarter note");
    }
    else
    {
        // The high byte is the frame rate, negated in two's complement: 0xE728 gives 256 - 231 =
        // 25 frames of 40 ticks, or 1000 ticks a second.
        const auto frames = 256 - (int) (*division >> 8);
        const auto ticksPerFrame = (int) (*division & 0xff);
        if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || ticksPerFrame == 0)
            return fail ("has a time division of no known SMPTE rate");
        // A rate of 29 stands for 29.97 frames per second, exactly 30000 / 1001.
        ticksPerSecond = (frames == 29 ? 30000.0 / 1001.0 : (double) frames) * ticksPerFrame;
    }

    std::vector<TimedEvent> events;
    std::vector<TempoChange> tempi;
    std::uint32_t tracksRead = 0;

    while (! file.atEnd())
    {
        const bool isTrack = file.startsWith ("MTrk");
        // Steps over the tag, then reads the length. One to seven stray bytes at the end of the
        // file therefore count as a chunk cut short.
        const auto length = file.skip (4) ? file.bigEndian (4) : std::nullopt;
        if (! length || file.remaining() < *length)
            return fail ("is cut short: its last chunk runs past the end of the file");

        // Chunks of other kinds are skipped, as the format asks.
        if (isTrack)
        {
            ++tracksRead;
            // The track gets a reader over its own chunk only, so a damaged event cannot run into
            // the next one.
            if (const auto problem = readTrack ({ data + file.position(), *length }, events, tempi); ! problem.empty())
                return fail ("has a damaged track " + std::to_string (tracksRead) + ": " + problem);
        }
        // The file's reader stood still while the track was read, so this passes the whole chunk
        // even if the track ended early.
        file.skip (*length);
    }

    if (tracksRead != *trackCount)
        return fail ("announces " + std::to_string (*trackCount) + " tracks in its header but holds "
                     + std::to_string (tracksRead));

    // In time order, releases first among events of the same time.
    std::stable_sort (events.begin(), events.end(),
                      [] (const auto& a, const auto& b)
                      { return a.tick < b.tick || (a.tick == b.tick && releases (a.event) && ! releases (b.event)); });

    // Zero here means SMPTE time, where a tick has a fixed length and tempo changes have no
    // effect.
    if (ticksPerQuarter > 0)
        applyTempi (events, std::move (tempi), ticksPerQuarter);
    else
        for (auto& e : events)
            e.event.seconds = (double) e.tick / ticksPerSecond;

    MidiFileNotes result;
    result.events.reserve (events.size());
    for (const auto& e : events)
        result.events.push_back (e.event);
    return result;
}
} // namespace halvorin::render
