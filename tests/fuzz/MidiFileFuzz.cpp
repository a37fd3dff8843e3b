// Feeds arbitrary bytes to the render tool's MIDI file reader, as a user
// pointing it at a damaged or foreign .mid file would, then plays what it
// reads through the processor; and feeds the same bytes to the processor as
// raw MIDI events, as a careless host might send them.
//
// A refused file must give one line that the tool can print after the file's
// name, and no events. A file that is read must give only note messages with
// data bytes below 128, in time order, at finite times. The processor must
// keep finite output and strings tuned to notes MIDI can name, whatever
// arrives and however much of it arrives in one block.

#include "processor/HalvorinProcessor.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tools/render/MidiFileReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
constexpr int blocksPlayed = 8;

bool startsWith (const std::string& text, const char* prefix) { return text.rfind (prefix, 0) == 0; }

void checkRead (const halvorin::render::MidiFileNotes& read)
{
    if (! read.ok())
    {
        const auto& e = read.error;
        HALVORIN_FUZZ_CHECK (read.events.empty());
        HALVORIN_FUZZ_CHECK (e.find ('\n') == std::string::npos && e.size() < 200);
        HALVORIN_FUZZ_CHECK (startsWith (e, "is not a standard MIDI file") || startsWith (e, "is a MIDI file of")
                             || startsWith (e, "is a single-track MIDI file") || startsWith (e, "has a time division")
                             || startsWith (e, "is cut short") || startsWith (e, "has a damaged track")
                             || startsWith (e, "announces "));
        return;
    }

    double last = 0.0;
    for (const auto& event : read.events)
    {
        HALVORIN_FUZZ_CHECK (std::isfinite (event.seconds) && event.seconds >= last);
        last = event.seconds;
        const auto kind = event.status & 0xf0;
        HALVORIN_FUZZ_CHECK (kind == 0x80 || kind == 0x90 || kind == 0xb0);
        HALVORIN_FUZZ_CHECK (event.data1 < 0x80 && event.data2 < 0x80);
        HALVORIN_FUZZ_CHECK (kind != 0xb0 || event.data1 == 120 || event.data1 == 123);
    }
}

// One processor for the run, following MIDI chords.
struct Player
{
    juce::ScopedJuceInitialiser_GUI juce;
    HalvorinProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };

    Player()
    {
        processor.setParameterValueWithUndo ("tuningSource", 2.0f);
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void play (juce::MidiBuffer& midi)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, (i % 7 == 0) ? 0.25f : -0.03f);
        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                HALVORIN_FUZZ_CHECK (std::isfinite (buffer.getSample (c, i)));
        for (const float note : processor.getStringMidiNotes())
            HALVORIN_FUZZ_CHECK (std::isfinite (note) && note > -100.0f && note < 300.0f);
    }
};

Player& player()
{
    // Never destroyed: libFuzzer may exit from inside a run.
    static auto* shared = new Player();
    return *shared;
}

// What the file holds, its time squeezed sixteenfold into a few short
// blocks, so that many events share a block and some share a frame; all that
// is left over arrives in the last block.
void playFile (const halvorin::render::MidiFileNotes& read)
{
    auto& p = player();
    p.processor.prepareToPlay (sampleRate, blockSize); // each file starts with no key held
    juce::MidiBuffer midi;
    std::size_t next = 0;

    for (int block = 0; block < blocksPlayed; ++block)
    {
        midi.clear();
        for (; next < read.events.size(); ++next)
        {
            const auto& e = read.events[next];
            const auto frame = std::floor (e.seconds * sampleRate / 16.0);
            if (block + 1 < blocksPlayed && ! (frame < (double) ((block + 1) * blockSize)))
                break;
            const juce::uint8 bytes[] { e.status, e.data1, e.data2 };
            midi.addEvent (bytes, 3, (int) std::fmod (frame, (double) blockSize));
        }
        p.play (midi);
    }
}

// The bytes themselves as events: a position byte, a length of one to four
// bytes, then the event's bytes, whatever they are.
void playRaw (const uint8_t* data, size_t size)
{
    auto& p = player();
    juce::MidiBuffer midi;
    for (size_t i = 0; i + 1 < size;)
    {
        const int position = (int) data[i] - 16; // some before the block, some past its end
        const auto length = (size_t) (data[i + 1] & 3) + 1;
        i += 2;
        if (i + length > size)
            break;
        midi.addEvent (data + i, (int) length, position);
        i += length;
    }
    p.play (midi);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto read = halvorin::render::readMidiFile (data, size);
    checkRead (read);
    if (read.ok())
        playFile (read);
    playRaw (data, size);
    return 0;
}
