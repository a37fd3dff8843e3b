// Runs the built halvorin-render as a user would, and reads back what it wrote.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include "ChildProcessTools.h"
#include "editor/PanelText.h"
#include "processor/HalvorinProcessor.h"
#include "processor/Parameters.h"
#include "processor/Presets.h"
#include "processor/ValueText.h"
#include "tests/engine/ListeningSignals.h"
#include "tools/render/MidiFileReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <sys/stat.h>

namespace
{
// Runs the tool as a separate process, so a test judges it by its exit code, its printed text and
// its files. Arguments stay separate list items, which lets a value with a space, such as
// "scale=Whole tone", arrive as one argument.
testing_tools::RunResult runRender (const juce::StringArray& args)
{
    juce::StringArray command { HALVORIN_RENDER_PATH };
    command.addArray (args);
    return testing_tools::runProgram (command);
}

// The reader owns the stream from here on; the final true has the stream deleted when the content
// is not a WAV it can read. The result is then null, so callers assert on it before use.
std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

// A standard MIDI file: a header of the given format, track count and time
// division, then each track's bytes in an MTrk chunk.
juce::MemoryBlock midiFile (const std::vector<std::vector<juce::uint8>>& tracks, int format = 1, int division = 480,
                            int announcedTracks = -1)
{
    // Nothing here completes the tracks: a caller adds endOfTrack itself, or leaves it off to make
    // a damaged file. announcedTracks lets the header state a count that differs from the chunks
    // that follow; -1 means the true count.
    juce::MemoryOutputStream out;
    out.write ("MThd", 4);
    out.writeIntBigEndian (6);
    out.writeShortBigEndian ((short) format);
    out.writeShortBigEndian ((short) (announcedTracks >= 0 ? announcedTracks : (int) tracks.size()));
    // The cast keeps the low 16 bits, as an SMPTE division needs: 0xe7 << 8 | 40 is 59176, too
    // large for a signed short, yet it goes out as the bytes e7 28.
    out.writeShortBigEndian ((short) division);
    for (const auto& track : tracks)
    {
        out.write ("MTrk", 4);
        out.writeIntBigEndian ((int) track.size());
        out.write (track.data(), track.size());
    }
    return out.getMemoryBlock();
}

const std::vector<juce::uint8> endOfTrack { 0x00, 0xff, 0x2f, 0x00 };

std::vector<juce::uint8> operator+ (std::vector<juce::uint8> a, const std::vector<juce::uint8>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// GoogleTest builds a new fixture for each test, so each one has its own temporary folder and
// input file, and nothing written by one test can affect another.
class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("halvorin-render-test");
        ASSERT_TRUE (folder.createDirectory());
        input = folder.getChildFile ("in.wav");
        // 22050 frames at 44100 Hz is 0.5 s; the duration and length checks in the first test
        // count on it.
        writeSine (input, 44100.0, 22050);
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Writes the same 220 Hz sine, peak 0.3, to both channels as 24-bit WAV. It returns void
    // because the ASSERT macros contain a plain return; a failure ends this function, not its
    // caller.
    static void writeSine (const juce::File& file, double rate, int length)
    {
        juce::AudioBuffer<float> buffer (2, length);
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (
                    c, i, 0.3f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * (float) i / (float) rate));

        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream once it exists, but not when its creation fails, so the
        // unique_ptr lets go after the null check. Releasing earlier would leak on failure; not
        // releasing would delete the stream twice.
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, length));
    }

    juce::File folder, input;
};
} // namespace

TEST_F (RenderTool, RendersAFileWithTailPluckAndSettings)
{
    const auto out = folder.getChildFile ("out.wav");
    const auto picture = folder.getChildFile ("spectrogram.png");
    // Values come in the forms a user may type: a number, a choice by name, a choice by index and
    // a switch as a word. The block size of 333 does not divide the 44100 output frames (132
    // blocks leave 144), so the length check below also covers a partial last block.
    const auto result = runRender ({ "--set",
                                     "mix=1",
                                     "--set",
                                     "scale=Whole tone",
                                     "--set",
                                     "root=2",
                                     "--set",
                                     "freeze=off",
                                     "--pluck-at",
                                     "0.1",
                                     "--tail",
                                     "0.5",
                                     "--block-size",
                                     "333",
                                     "--format",
                                     "wav32f",
                                     "--spectrogram",
                                     picture.getFullPathName(),
                                     input.getFullPathName(),
                                     out.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // 0.5 s of input plus the 0.5 s tail, which is also the 44100 frames expected in the file.
    EXPECT_TRUE (result.output.contains ("duration 1.000 s")) << result.output;
    EXPECT_TRUE (result.output.contains ("peak ")) << result.output;
    EXPECT_TRUE (result.output.contains ("RMS ")) << result.output;
    EXPECT_TRUE (result.output.contains ("real time")) << result.output;

    auto reader = openWav (out);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_DOUBLE_EQ (reader->sampleRate, 44100.0);
    ASSERT_EQ (reader->lengthInSamples, 44100);

    juce::AudioBuffer<float> audio (2, 44100);
    // The level check below reads frames 30000 to 43999. They start about 0.18 s after the input
    // ends at frame 22050, so the input itself cannot account for the level.
    ASSERT_TRUE (reader->read (&audio, 0, 44100, 0, true, true));
    // Fully wet, the strings still ring in the appended tail.
    EXPECT_GT (audio.getRMSLevel (0, 30000, 14000), 1.0e-4f);
    for (int i = 0; i < 44100; ++i)
        ASSERT_TRUE (std::isfinite (audio.getSample (0, i)));

    const auto image = juce::ImageFileFormat::loadFrom (picture);
    ASSERT_TRUE (image.isValid());
    EXPECT_GT (image.getWidth(), 500);
    EXPECT_GT (image.getHeight(), 300);
}

TEST_F (RenderTool, RendersTheBuiltInDemoWithoutAnInput)
{
    const auto out = folder.getChildFile ("demo.wav");
    const auto savedInput = folder.getChildFile ("demo-in.wav");
    // With a single path, that path is the output and the demo is the input. --save-input keeps a
    // copy of the demo signal, so the two lengths can be compared.
    const auto result =
        runRender ({ "--sample-rate", "22050", "--save-input", savedInput.getFullPathName(), out.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    auto rendered = openWav (out);
    auto source = openWav (savedInput);
    ASSERT_NE (rendered, nullptr);
    ASSERT_NE (source, nullptr);
    EXPECT_EQ (rendered->bitsPerSample, 24u);
    EXPECT_DOUBLE_EQ (rendered->sampleRate, 22050.0);
    EXPECT_EQ (rendered->lengthInSamples, source->lengthInSamples);
    EXPECT_GT (rendered->lengthInSamples, 22050 * 3);
}

TEST_F (RenderTool, RefusesBadInputWithOneClearLine)
{
    // The output path of the cases below, bar the one that names a folder that does not exist. It
    // must never appear: a refused run may not leave a file behind.
    const auto out = folder.getChildFile ("never.wav");
    const auto text = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    // Opening a named pipe to read waits for a writer that never comes.
    const auto pipe = folder.getChildFile ("pipe.halvorin");
    // Used by a --preset-file case and a --midi case. A tool that waited on the pipe would hang,
    // so finishing at all is part of what they check.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    // MIDI files damaged in every way a reader meets, each with the line it earns.
    const std::vector<juce::uint8> chord { 0x00, 0x90, 0x3c, 0x60, 0x00, 0x40, 0x60, 0x83, 0x60, 0x80, 0x3c, 0x00 };
    // In chord, the second note has no status byte and runs on under the first 0x90; 83 60 is a
    // delta of 3 × 128 + 96 = 480 ticks. The file is 14 header bytes, 8 for the chunk's name and
    // length, and 16 of track, 38 in total. The truncated row drops 5, so the chunk claims 16
    // bytes but holds 11.
    const auto wholeChord = midiFile ({ chord + endOfTrack });
    struct BadMidi
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* expected;
    };
    // The header row passes its size because the literal contains zero bytes; it stops after 10 of
    // the 14 header bytes. In the SMPTE row 0xe9 is -23 as a signed byte, and 23 frames a second
    // is not a standard rate. The system exclusive row claims 0x20 = 32 bytes and holds 2; the
    // meta row claims 16 and holds 2. 8f ff ff ff 7f is a five-byte time. 0xc8 is 200, above the
    // 127 a data byte can reach. Messages count tracks from 1.
    const BadMidi badMidi[] {
        { "empty.mid", {}, "empty.mid is not a standard MIDI file" },
        { "header.mid", juce::MemoryBlock ("MThd\0\0\0\6\0\1", 10), "its header is cut short" },
        { "format3.mid", midiFile ({ chord + endOfTrack }, 3), "is a MIDI file of unknown format 3" },
        { "format0.mid", midiFile ({ chord, chord }, 0), "is a single-track MIDI file with 2 tracks" },
        { "division.mid", midiFile ({ chord + endOfTrack }, 1, 0), "has a time division of zero ticks" },
        { "smpte.mid", midiFile ({ chord + endOfTrack }, 1, 0xe9 << 8 | 40), "no known SMPTE rate" },
        { "truncated.mid", juce::MemoryBlock (wholeChord.getData(), wholeChord.getSize() - 5),
          "truncated.mid is cut short: its last chunk runs past the end of the file" },
        { "missing.mid", midiFile ({ chord + endOfTrack }, 1, 480, 3), "announces 3 tracks in its header but holds 1" },
        { "cut-event.mid", midiFile ({ { 0x00, 0x90, 0x3c } }),
          "has a damaged track 1: an event cut short at byte 3 of the track" },
        { "no-status.mid", midiFile ({ std::vector<juce::uint8> { 0x00, 0x3c, 0x60 } + endOfTrack }),
          "has a damaged track 1: data with no status before it" },
        { "note-200.mid", midiFile ({ chord + endOfTrack, std::vector<juce::uint8> { 0x00, 0x90, 0xc8, 0x60 } }),
          "has a damaged track 2: a data byte above 127" },
        { "velocity-200.mid", midiFile ({ std::vector<juce::uint8> { 0x00, 0x90, 0x3c, 0xc8 } }),
          "a data byte above 127" },
        { "clock.mid", midiFile ({ std::vector<juce::uint8> { 0x00, 0xf8 } + endOfTrack }),
          "a system message that a file cannot hold" },
        { "long-time.mid", midiFile ({ std::vector<juce::uint8> { 0x8f, 0xff, 0xff, 0xff, 0x7f, 0x90, 0x3c, 0x60 } }),
          "a time longer than four bytes" },
        { "sysex.mid", midiFile ({ std::vector<juce::uint8> { 0x00, 0xf0, 0x20, 0x7e, 0x7f } }),
          "a system exclusive message cut short" },
        { "meta.mid", midiFile ({ std::vector<juce::uint8> { 0x00, 0xff, 0x03, 0x10, 'L', 'e' } }),
          "a meta event cut short" },
        { "tempo.mid", midiFile ({ std::vector<juce::uint8> { 0x00, 0xff, 0x51, 0x03, 0, 0, 0 } + chord }),
          "a tempo of zero or of the wrong size" },
    };

    struct Case
    {
        juce::StringArray args;
        const char* expected;
    };
    // One run of the tool per entry: its arguments, and a fragment to be found in its output. The
    // plain text of notes.txt is offered as audio and to --preset-file, --kbm, --midi and --scala,
    // and the message has to fit the role. For --kbm the complaint is the absent --scala, not the
    // content.
    std::vector<Case> cases = {
        { { folder.getChildFile ("missing.wav").getFullPathName(), out.getFullPathName() }, "input file not found" },
        { { text.getFullPathName(), out.getFullPathName() }, "cannot read audio" },
        { { "--set", "sparkle=1", input.getFullPathName(), out.getFullPathName() },
          "unknown parameter ID \"sparkle\"" },
        { { "--set", "spread=1.5", input.getFullPathName(), out.getFullPathName() }, "spread must be from 0 to 1" },
        { { "--set", "decay=long", input.getFullPathName(), out.getFullPathName() }, "decay is not a number" },
        { { "--set", "scale=Dorian", input.getFullPathName(), out.getFullPathName() }, "scale must be one of" },
        { { "--set", "root=12", input.getFullPathName(), out.getFullPathName() }, "root must be one of" },
        { { "--set", "freeze=maybe", input.getFullPathName(), out.getFullPathName() }, "freeze must be on or off" },
        { { "--format", "mp3", input.getFullPathName(), out.getFullPathName() }, "--format must be wav24 or wav32f" },
        { { "--tail", "nan", input.getFullPathName(), out.getFullPathName() }, "--tail is not a number" },
        { { "--frobnicate", input.getFullPathName(), out.getFullPathName() }, "unknown option --frobnicate" },
        { { "--preset", "Loud Room", input.getFullPathName(), out.getFullPathName() },
          "unknown factory preset \"Loud Room\"" },
        { { "--preset-file", text.getFullPathName(), input.getFullPathName(), out.getFullPathName() },
          "notes.txt: This file is not a supported Halvorin preset." },
        { { "--preset-file", folder.getChildFile ("none.halvorin").getFullPathName(), input.getFullPathName(),
            out.getFullPathName() },
          "This is not a readable Halvorin preset." },
        { { "--preset-file", pipe.getFullPathName(), input.getFullPathName(), out.getFullPathName() },
          "pipe.halvorin: This is not a readable Halvorin preset." },
        { { input.getFullPathName(), "/nonexistent-folder/out.wav" }, "cannot write /nonexistent-folder/out.wav" },
        { { "--kbm", text.getFullPathName(), input.getFullPathName(), out.getFullPathName() }, "--kbm needs --scala" },
        { { "--midi", text.getFullPathName(), input.getFullPathName(), out.getFullPathName() },
          "notes.txt is not a standard MIDI file" },
        { { "--scala", text.getFullPathName(), input.getFullPathName(), out.getFullPathName() }, "notes.txt: " },
        { { "--scala", folder.getChildFile ("none.scl").getFullPathName(), input.getFullPathName(),
            out.getFullPathName() },
          "none.scl: This tuning file could not be read." },
        { { "--midi", folder.getChildFile ("none.mid").getFullPathName(), input.getFullPathName(),
            out.getFullPathName() },
          "MIDI file not found: " },
        { { "--midi", pipe.getFullPathName(), input.getFullPathName(), out.getFullPathName() },
          "pipe.halvorin as a MIDI file of at most 16 MB" },
    };

    for (const auto& bad : badMidi)
    {
        const auto file = folder.getChildFile (bad.name);
        // replaceWithData deletes the file when given no bytes, so the empty row needs create();
        // otherwise the tool would report a file not found rather than one that is not MIDI.
        ASSERT_TRUE (bad.bytes.isEmpty() ? file.create().wasOk()
                                         : file.replaceWithData (bad.bytes.getData(), bad.bytes.getSize()));
        cases.push_back (
            { { "--midi", file.getFullPathName(), input.getFullPathName(), out.getFullPathName() }, bad.expected });
    }

    // Larger than any MIDI file: refused before it is read.
    const auto huge = folder.getChildFile ("huge.mid");
    {
        juce::FileOutputStream stream (huge);
        ASSERT_TRUE (stream.openedOk());
        // A valid file comes first, so the content gives no reason to refuse it. Seeking to 16 ×
        // 1024 × 1024 and writing one byte makes the size 16777217, a single byte over the limit.
        stream.write (wholeChord.getData(), wholeChord.getSize());
        ASSERT_TRUE (stream.setPosition (16 * 1024 * 1024));
        stream.writeByte (0);
    }
    cases.push_back ({ { "--midi", huge.getFullPathName(), input.getFullPathName(), out.getFullPathName() },
                       "huge.mid as a MIDI file of at most 16 MB" });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
        const auto result = runRender (c.args);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.startsWith ("halvorin-render: ")) << result.output;
        EXPECT_TRUE (result.output.contains (c.expected)) << result.output;
        // trimEnd drops the final newline so that it cannot count as a line. One line means that
        // no usage text or second error follows the message.
        EXPECT_EQ (juce::StringArray::fromLines (result.output.trimEnd()).size(), 1) << result.output;
        EXPECT_FALSE (out.exists());
    }
}

TEST_F (RenderTool, SavesTheRenderedSoundAsAPresetAndLoadsItBack)
{
    const auto out = folder.getChildFile ("out.wav");
    const auto preset = folder.getChildFile ("Ringing.halvorin");

    // A factory preset by name, then a setting on top: the saved preset holds both.
    auto result = runRender ({ "--preset", "Nobody Home", "--set", "mix=0.2", "--save-preset", preset.getFullPathName(),
                               input.getFullPathName(), out.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto xml = juce::XmlDocument::parse (preset);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("name"), "Ringing");
    // Finds a parameter by id in the saved XML. Stored values are normalised to 0..1, so -1,
    // returned for an absent id or value, cannot pass for a real one.
    const auto valueOf = [&] (const char* id)
    {
        for (auto* param : xml->getChildIterator())
            if (param->getStringAttribute ("id") == id)
                return param->getDoubleAttribute ("value", -1.0);
        return -1.0;
    };
    EXPECT_NEAR (valueOf ("mix"), 0.2, 1.0e-6);
    // Not set on the command line, so this value comes from the Nobody Home preset, while mix
    // shows the setting laid over it.
    EXPECT_NEAR (valueOf ("coupling"), 0.9, 1.0e-6);
    EXPECT_NEAR (valueOf ("scale"), 0.75, 1.0e-6); // "Whole tone", index 3 of 0..4

    // The same sound from the file renders the same audio; by index 4 without the setting it differs.
    const auto again = folder.getChildFile ("again.wav");
    result =
        runRender ({ "--preset-file", preset.getFullPathName(), input.getFullPathName(), again.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // Compares byte for byte, so rendering must repeat exactly from run to run, and the preset
    // file must lose nothing that affects the sound.
    EXPECT_TRUE (out.hasIdenticalContentTo (again));

    const auto plain = folder.getChildFile ("plain.wav");
    result = runRender ({ "--preset", "4", input.getFullPathName(), plain.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // Shows that the setting was heard: if --set had no effect on the render, the two files would
    // be equal.
    EXPECT_FALSE (out.hasIdenticalContentTo (plain));
}

// The list names every factory sound, and a library sound renders by name
// with the tuning it carries: the same sound by index gives the same file.
TEST_F (RenderTool, ListsTheFactorySoundsAndRendersOneByName)
{
    auto result = runRender ({ "--list-presets" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto lines = juce::StringArray::fromLines (result.output.trim());
    // One line per preset and nothing else, so a heading in the list would fail here. The fields
    // checked below are separated by tabs and start with the index.
    ASSERT_EQ (lines.size(), factoryPresetNames.size());
    EXPECT_EQ (lines[4], "4\tHalvorin\tNobody Home\t(as it is)");
    EXPECT_TRUE (lines[21].startsWith ("21\tTunings\tPelog Gamelan\tScale")) << lines[21];

    const auto named = folder.getChildFile ("pelog.wav");
    const auto numbered = folder.getChildFile ("pelog-21.wav");
    // Typed in lower case while the list shows Pelog Gamelan, so names match without regard to
    // case. No input is given, so both runs render the built-in demo.
    result = runRender ({ "--preset", "pelog gamelan", named.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    result = runRender ({ "--preset", "21", numbered.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (named.hasIdenticalContentTo (numbered));

    // Indexes start at 0, so the count itself is the first one out of range. The output file
    // exists from the run above, so its presence says nothing here.
    result = runRender ({ "--preset", juce::String (factoryPresetNames.size()), numbered.getFullPathName() });
    EXPECT_NE (result.exitCode, 0);
    EXPECT_TRUE (result.output.contains ("unknown factory preset")) << result.output;
}

TEST_F (RenderTool, FollowsAMidiFileAndAScalaTuning)
{
    const juce::File tunings { HALVORIN_FIXTURES_DIR "/tuning" };
    // Adds the shared input and an output named after the run, and returns that output for
    // comparison. It checks with EXPECT because the plain return inside ASSERT cannot stand in a
    // lambda that returns a File.
    const auto render = [this] (const juce::String& name, juce::StringArray args)
    {
        const auto out = folder.getChildFile (name + ".wav");
        args.add (input.getFullPathName());
        args.add (out.getFullPathName());
        const auto result = runRender (args);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return out;
    };

    const auto plain = render ("plain", {});
    const auto midi = tunings.getChildFile ("progression.mid").getFullPathName();

    // The file's chords retune the strings; with the scale as the tuning
    // source its notes change nothing.
    EXPECT_FALSE (plain.hasIdenticalContentTo (render ("chords", { "--midi", midi })));
    EXPECT_TRUE (plain.hasIdenticalContentTo (render ("ignored", { "--midi", midi, "--set", "tuningSource=Scale" })));

    // Twelve equal steps from a file are today's tuning; just intonation is not.
    EXPECT_TRUE (plain.hasIdenticalContentTo (
        render ("equal", { "--scala", tunings.getChildFile ("12-equal.scl").getFullPathName() })));
    // This one must differ, which shows that --scala takes effect and that the match for twelve
    // equal steps does not come from ignoring the file.
    EXPECT_FALSE (plain.hasIdenticalContentTo (
        render ("just", { "--scala", tunings.getChildFile ("just-intonation.scl").getFullPathName() })));
}

// Both ends of every float parameter, typed as a user types them, reach the
// parameter exactly through each reader of typed values: the render tool's
// --set (as the table writes the limit, and as the panel shows it), the
// panel's text boxes and hosts' getValueForText. A hair beyond an end, the
// render tool refuses.
TEST_F (RenderTool, EveryRangeEndTypedAsWrittenOrShownIsAcceptedByEveryReader)
{
    using halvorin::ValueText;

    struct End
    {
        // Points into the parameter table, so the table must outlive the ends vector and keep its
        // entries in place.
        const halvorin::ParameterInfo* info;
        bool atMaximum;
        float limit;
        juce::String written; // "0.1", "40", "-36", "0.5"
        juce::String shown; // "0.10 s", "100%", "-36.0 dB", "L 100"
        juce::String inUnit; // the number shown, as typed without its unit: "0.1", "100", "-100"
        juce::String beyond; // just outside the range: "0.0999999", "40.0000039"
    };

    std::vector<End> ends;
    for (const auto& info : halvorin::parameterTable())
    {
        if (info.kind != halvorin::ParameterKind::floating)
            continue;

        // These kinds are shown as a hundred times the stored value: a pan of -1 appears as L 100
        // and is typed as -100.
        const auto inPercent =
            info.text == ValueText::percent || info.text == ValueText::signedPercent || info.text == ValueText::pan;
        const auto span = (double) info.maximum - (double) info.minimum;

        for (const bool atMaximum : { false, true })
        {
            const auto limit = atMaximum ? info.maximum : info.minimum;
            const auto written = juce::String (limit);
            // Reads the number back from its text. Widening the float directly would turn 0.1 into
            // 0.10000000149, and the texts made from it below would carry that error.
            const auto asTyped = written.getDoubleValue();
            // The value beyond lies a ten-millionth of the range outside it: for a range of 0 to 1
            // that is -0.0000001 or 1.0000001. Ten decimals are asked for so that the small step
            // survives in the text.
            ends.push_back ({ &info, atMaximum, limit, written, halvorin::valueToText (info.text, limit),
                              juce::String (inPercent ? asTyped * 100.0 : asTyped),
                              juce::String (asTyped + (atMaximum ? 1.0e-7 : -1.0e-7) * span, 10) });
        }
    }
    ASSERT_EQ (ends.size(), 88u); // twelve knobs and four sliders on each of eight strings, both ends

    // The render tool: every minimum, then every maximum, in one run each, as
    // written and as shown; the saved preset holds what the parameters took.
    const auto out = folder.getChildFile ("out.wav");
    // Four runs: both ends, in both spellings. Setting 44 parameters together in one run avoids
    // starting a process for each.
    for (const bool atMaximum : { false, true })
        for (const bool asShown : { false, true })
        {
            const auto preset = folder.getChildFile ("limits.halvorin");
            juce::StringArray args;
            for (const auto& end : ends)
                if (end.atMaximum == atMaximum)
                    args.addArray ({ "--set", end.info->id + "=" + (asShown ? end.shown : end.written) });
            args.addArray (
                { "--save-preset", preset.getFullPathName(), input.getFullPathName(), out.getFullPathName() });

            const auto result = runRender (args);
            ASSERT_EQ (result.exitCode, 0) << result.output;

            const auto xml = juce::XmlDocument::parse (preset);
            ASSERT_NE (xml, nullptr);
            for (const auto& end : ends)
            {
                if (end.atMaximum != atMaximum)
                    continue;
                const auto* element = xml->getChildByAttribute ("id", end.info->id);
                ASSERT_NE (element, nullptr) << end.info->id;
                // Saved values are normalised, so an end is exactly 0 or 1 and no tolerance is
                // given. An absent value reads as -1 and fails.
                EXPECT_EQ (element->getDoubleAttribute ("value", -1.0), atMaximum ? 1.0 : 0.0)
                    << end.info->id << "=" << (asShown ? end.shown : end.written);
            }
            // The refusals below check that out does not exist, so the last render must be gone
            // before they start. The ASSERT also stops the test if the file cannot be removed.
            ASSERT_TRUE (out.deleteFile());
        }

    HalvorinProcessor processor;
    // A refused run reports one bad setting and stops, so the values beyond the ends cannot share
    // a run: this loop starts one process per end, 88 in all.
    for (const auto& end : ends)
    {
        const auto& id = end.info->id;
        SCOPED_TRACE ((id + " " + end.written + " / " + end.shown + " / " + end.inUnit).toStdString());

        // The render tool refuses a value just beyond the end, with one line and no output.
        const auto refused =
            runRender ({ "--set", id + "=" + end.beyond, input.getFullPathName(), out.getFullPathName() });
        EXPECT_NE (refused.exitCode, 0);
        EXPECT_TRUE (refused.output.startsWith ("halvorin-render: " + id + " must be from ")) << refused.output;
        EXPECT_EQ (juce::StringArray::fromLines (refused.output.trimEnd()).size(), 1) << refused.output;
        EXPECT_FALSE (out.exists());

        // The panel: the global controls are knobs, which read the shown
        // text; each string's controls are row sliders, which show and read
        // plain numbers.
        if (id.startsWith ("string"))
        {
            using halvorin::panelText::rowSliderValueFromText;
            // The comparison is exact: the result has to equal the float limit widened to double.
            // For a limit of 0.1 that is 0.10000000149, so a reader that returned the typed 0.1 as
            // a plain double would fail. The first check feeds the slider's own text back; the
            // second gives it the limit as the table writes it.
            EXPECT_EQ (rowSliderValueFromText (id, halvorin::panelText::rowSliderText (end.limit)), (double) end.limit);
            EXPECT_EQ (rowSliderValueFromText (id, end.written), (double) end.limit);
        }
        else
        {
            using halvorin::panelText::knobValueFromText;
            EXPECT_EQ (knobValueFromText (id, end.shown), (double) end.limit);
            // The typed number is in the units shown: 100 on a percent knob must give 1.
            EXPECT_EQ (knobValueFromText (id, end.inUnit), (double) end.limit);
        }

        // Hosts: the text they show for the end, and its number typed alone.
        auto* parameter = processor.getValueTreeState().getParameter (id);
        ASSERT_NE (parameter, nullptr);
        const auto normalised = end.atMaximum ? 1.0f : 0.0f;
        EXPECT_EQ (parameter->getText (normalised, 100), end.shown);
        EXPECT_EQ (parameter->getValueForText (end.shown), normalised);
        EXPECT_EQ (parameter->getValueForText (end.inUnit), normalised);
    }
}

// The same notes written the long way, and with running status, velocity-0
// releases, a system exclusive message, meta events and a note after a
// delta time no render reaches: both files sound alike.
TEST_F (RenderTool, MidiFilesWrittenAnyLegalWaySoundAlike)
{
    using Bytes = std::vector<juce::uint8>;
    // 0x60 is a delta of 96 ticks, a fifth of a quarter note at 480. The first chord is released
    // there and the second struck on the same tick; the second is never released.
    const Bytes plain { 0x00, 0x90, 0x3c, 0x60, 0x00, 0x90, 0x40, 0x60, 0x00, 0x90, 0x43, 0x60, // C E G
                        0x60, 0x80, 0x3c, 0x00, 0x00, 0x80, 0x40, 0x00, 0x00, 0x80, 0x43, 0x00, // let go
                        0x00, 0x90, 0x3e, 0x60, 0x00, 0x90, 0x41, 0x60, 0x00, 0x90, 0x45, 0x60 }; // D F A
    // Reaches the same ticks by another road: 0x30 before the text and 0x30 after it make 48 + 48
    // = 96. The releases carry no status byte, so the reader has to hold on to 0x90 across the
    // system exclusive and text events. The last note lies tens of thousands of quarter notes
    // later and must neither sound nor lengthen the render.
    const Bytes terse {
        0x00, 0x90, 0x3c, 0x60, 0x00, 0x40, 0x60, 0x00, 0x43, 0x60, 0x00, 0xf0, 0x03, 0x7e, 0x7f,
        0xf7, // system exclusive
        0x30, 0xff, 0x01, 0x02, 'h',  'i', // text, halfway
        0x30, 0x3c, 0x00, 0x00, 0x40, 0x00, 0x00, 0x43, 0x00, // releases at velocity 0
        0x00, 0x3e, 0x60, 0x00, 0x41, 0x60, 0x00, 0x45, 0x60, 0x8f, 0xff, 0xff, 0x7f, 0x30, 0x60
    }; // 268 million ticks later

    // An empty block means a run without --midi: no file is written and the option is left out.
    const auto render = [this] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto midi = folder.getChildFile (name + ".mid");
        const auto out = folder.getChildFile (name + ".wav");
        EXPECT_TRUE (bytes.isEmpty() || midi.replaceWithData (bytes.getData(), bytes.getSize()));
        const auto result =
            runRender (bytes.isEmpty() ? juce::StringArray { input.getFullPathName(), out.getFullPathName() }
                                       : juce::StringArray { "--midi", midi.getFullPathName(), input.getFullPathName(),
                                                             out.getFullPathName() });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return out;
    };

    const auto longWay = render ("plain", midiFile ({ plain + endOfTrack }, 0, 480));
    EXPECT_TRUE (longWay.hasIdenticalContentTo (render ("terse", midiFile ({ terse + endOfTrack }, 0, 480))));
    // Without this check, a tool that ignored MIDI files would pass the comparison above.
    EXPECT_FALSE (longWay.hasIdenticalContentTo (render ("none", {})));
}

// Times in seconds from the file's tempo map or SMPTE rate, and the order of
// events that share a time.
// Each chord heard, once, as it is taken: its time, its name and the strings' notes, with the
// cents a string's offset adds; the same lines for any block size.
TEST_F (RenderTool, PrintsEachChordHeardWithTheStringsNotes)
{
    namespace test = halvorin::test;
    auto signal = test::silence (3.5);
    // The note numbers are C2 C3 E3 G3 C4, a C major chord from 0.1 s to 1.6 s; the next call adds
    // D2 D3 F3 A3 D4, a D minor chord that follows at once.
    test::addChord (signal, { 36, 48, 52, 55, 60 }, 0.1, 1.6, 0.0, 2.0);
    test::addChord (signal, { 38, 50, 53, 57, 62 }, 1.6, 3.1, 0.0, 2.0);
    const auto chords = folder.getChildFile ("chords.wav");
    {
        // One channel, so this also covers mono input. The braces destroy the writer, which
        // completes the WAV header, before the first run reads the file.
        juce::AudioBuffer<float> buffer (1, (int) signal.size());
        buffer.copyFrom (0, 0, signal.data(), (int) signal.size());
        juce::WavAudioFormat wav;
        auto stream = chords.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), test::kListenRate, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

    juce::StringArray reference;
    // Sizes well below and above 512, with 37 not a power of two: the chord times must not depend
    // on where block edges fall.
    for (const auto* blockSize : { "512", "37", "16384" })
    {
        SCOPED_TRACE (blockSize);
        // An offset of 0.14 semitones on the first string has to show as +14 cents on the first
        // note printed, and on no other.
        const auto result = runRender ({ "--set", "tuningSource=Input chord", "--set", "string1_pitch=0.14",
                                         "--print-chords", "--block-size", blockSize, chords.getFullPathName(),
                                         folder.getChildFile ("out.wav").getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        juce::StringArray lines;
        // Chord lines begin with their time, so a leading digit picks them out from the rest of
        // the output. isNotEmpty comes first because a blank line has no first character to test.
        for (const auto& line : juce::StringArray::fromLines (result.output))
            if (line.isNotEmpty() && juce::CharacterFunctions::isDigit (line[0]))
                lines.add (line);
        ASSERT_EQ (lines.size(), 2) << result.output;

        // The eight strings climb through the chord tones from the bass note: C2 E2 G2, the same
        // three an octave up, then C4 E4.
        EXPECT_TRUE (lines[0].endsWith ("  C  C2+14 E2 G2 C3 E3 G3 C4 E4")) << lines[0];
        EXPECT_TRUE (lines[1].endsWith ("  Dm  D2+14 F2 A2 D3 F3 A3 D4 F4")) << lines[1];
        // getDoubleValue reads the time at the start of the line. A chord cannot be heard before
        // it begins, and must be reported within 0.4 s for the first and 0.3 s for the second.
        EXPECT_GT (lines[0].getDoubleValue(), 0.1);
        EXPECT_LT (lines[0].getDoubleValue(), 0.5);
        EXPECT_GT (lines[1].getDoubleValue(), 1.6);
        EXPECT_LT (lines[1].getDoubleValue(), 1.9);
        // Takes the text between the first point and the first space, so a time such as 0.250
        // leaves 250: three decimals.
        EXPECT_EQ (
            lines[0].upToFirstOccurrenceOf (" ", false, false).fromFirstOccurrenceOf (".", false, false).length(), 3);

        // The first pass sets the lines; later block sizes must match them exactly, times
        // included.
        if (reference.isEmpty())
            reference = lines;
        EXPECT_EQ (lines, reference);
    }

    // Without a listening source there is nothing to print.
    const auto refused =
        runRender ({ "--print-chords", chords.getFullPathName(), folder.getChildFile ("out.wav").getFullPathName() });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.output.contains ("--print-chords needs tuningSource")) << refused.output;
}

TEST (MidiFileReader, TimesFollowTheTempoMapAndSmpteRatesAndReleasesComeFirst)
{
    using halvorin::render::readMidiFile;
    // Calls the reader directly, in this process, to see event times and order that rendered audio
    // would not show.
    const auto read = [] (const juce::MemoryBlock& bytes)
    { return readMidiFile (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize()); };

    // 120 beats per minute, then twice as fast from tick 960 (one second in).
    const std::vector<juce::uint8> tempi { 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x87,
                                           0x40, 0xff, 0x51, 0x03, 0x03, 0xd0, 0x90 };
    // In tempi, 07 a1 20 is 500000 microseconds per quarter note and 03 d0 90 is 250000. The delta
    // 87 40 between them is 7 × 128 + 64 = 960 ticks, two quarter notes at 480.
    const std::vector<juce::uint8> notes { 0x83, 0x60, 0x90, 0x3c, 0x60, // tick 480
                                           0x87, 0x40, 0x80, 0x3c, 0x00 }; // tick 1440
    // Tempo and notes sit in separate tracks, so the tempo map has to apply to the file as a
    // whole.
    const auto timed = read (midiFile ({ tempi + endOfTrack, notes + endOfTrack }));
    ASSERT_TRUE (timed.ok()) << timed.error;
    ASSERT_EQ (timed.events.size(), 2u);
    EXPECT_DOUBLE_EQ (timed.events[0].seconds, 0.5);
    // Tick 1440 is 960 ticks at the first tempo (1.0 s) plus 480 at the second (0.25 s). One tempo
    // throughout would give 1.5 or 0.75.
    EXPECT_DOUBLE_EQ (timed.events[1].seconds, 1.25);

    // 25 and 29.97 frames per second, 40 ticks a frame.
    const std::vector<juce::uint8> oneNote { 0x83, 0x74, 0x90, 0x3c, 0x60 }; // tick 500
    // The high byte is a negative frame rate: 0xe7 is -25, so 25 × 40 = 1000 ticks a second put
    // tick 500 at 0.5 s. 0xe3 is -29, which stands for 30000 / 1001 frames a second and gives
    // about 0.417 s. Tempo plays no part in this kind of division.
    for (const auto& [division, seconds] :
         { std::pair { 0xe7 << 8 | 40, 0.5 }, { 0xe3 << 8 | 40, 500.0 / (40.0 * 30000.0 / 1001.0) } })
    {
        const auto smpte = read (midiFile ({ oneNote + endOfTrack }, 0, division));
        ASSERT_TRUE (smpte.ok()) << smpte.error;
        ASSERT_EQ (smpte.events.size(), 1u);
        EXPECT_DOUBLE_EQ (smpte.events[0].seconds, seconds);
    }

    // A key struck again in the frame where it is let go stays held, in
    // whichever order the file lists the two.
    const std::vector<juce::uint8> again { 0x00, 0x90, 0x3c, 0x60, 0x60, 0x90, 0x3c, 0x60, 0x00, 0x80, 0x3c, 0x00 };
    // The bytes strike the key at tick 0, then at tick 96 list a second strike before the release.
    // The reader must return that pair the other way round, or the late release would silence the
    // new note.
    const auto restruck = read (midiFile ({ again + endOfTrack }));
    ASSERT_TRUE (restruck.ok()) << restruck.error;
    ASSERT_EQ (restruck.events.size(), 3u);
    EXPECT_EQ (restruck.events[1].status, 0x80);
    EXPECT_EQ (restruck.events[2].status, 0x90);
}
