// The processor's side of tunings beyond the scale menu: MIDI notes through
// processBlock, Scala files loaded, saved in the state and in presets, and
// projects and presets saved before any of this existed.
#include "AllocationCounter.h"
#include "SoundTestTools.h"
#include "processor/HalvorinProcessor.h"
#include "tests/fixtures/legacy/LegacyRender.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using testing_tools::normalisedValue;

namespace
{
// The directory comes in as a macro from the build. juce::File expects an absolute path, and the
// fixture paths below are relative to this one.
const juce::File fixtures { HALVORIN_FIXTURES_DIR };

// Takes the value in the parameter's own units and converts it, because setValueNotifyingHost
// expects 0 to 1. The id must exist: getParameter returns null for an unknown one, and the next
// line dereferences it.
void setParameter (HalvorinProcessor& processor, const juce::String& id, float plain)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// Collects the eight string notes as fractional MIDI note numbers, so a string raised by half a
// semitone from 60 reads 60.5. Index 0 is string 1. The array form lets a test compare all strings
// in one exact check.
std::array<float, 8> shownNotes (const HalvorinProcessor& processor)
{
    std::array<float, 8> notes {};
    for (int i = 0; i < 8; ++i)
        notes[(size_t) i] = processor.getStringMidiNote (i);
    return notes;
}

// One key event in shorthand. Position is a frame offset within its own block, so { 62, 100 }
// strikes key 62 on the block's first frame and { 62, 90, 300 } strikes it at frame 300.
struct NoteEvent
{
    int key;
    int velocity; // below 0 a note-off; 0 a note-on of velocity 0, which is a release too
    int position = 0;
};

// Puts the events on channel 1. MidiBuffer orders them by position and keeps insertion order for
// equal positions, so events that share a frame arrive as listed. The cast picks the noteOn
// overload with a 0 to 127 velocity over the one that takes a float.
juce::MidiBuffer midiOf (const std::vector<NoteEvent>& events)
{
    juce::MidiBuffer midi;
    for (const auto& e : events)
        midi.addEvent (e.velocity >= 0 ? juce::MidiMessage::noteOn (1, e.key, (juce::uint8) e.velocity)
                                       : juce::MidiMessage::noteOff (1, e.key),
                       e.position);
    return midi;
}

// GoogleTest builds a new fixture for each test, so held keys, pedal and tuning cannot leak from
// one test into the next. Within a test they carry over from one run call to the next.
struct Processing : ::testing::Test
{
    HalvorinProcessor processor;
    static constexpr int blockSize = 512;

    void SetUp() override
    {
        processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
        processor.prepareToPlay (48000.0, blockSize);
    }

    // One block of a plucked noise input, through the processor as it stands.
    juce::AudioBuffer<float> run (juce::MidiBuffer midi, int length = blockSize, int seed = 3)
    {
        juce::AudioBuffer<float> buffer (2, length);
        // The generator restarts from the seed on each call, so repeated runs of one length feed
        // identical noise, between -0.15 and 0.15.
        juce::Random random (seed);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, (random.nextFloat() - 0.5f) * 0.3f);
        processor.processBlock (buffer, midi);
        return buffer;
    }
};

} // namespace

// --- MIDI ---------------------------------------------------------------------------------

struct MidiCase
{
    const char* label;
    int source; // "Scale", "MIDI root", "MIDI chord"
    // Each inner list is one processBlock call. Splitting events over several lists checks that
    // held keys survive from block to block.
    std::vector<std::vector<NoteEvent>> blocks;
    // Compared exactly, without tolerance: these cases load no tuning, so the notes are whole
    // numbers that a float holds precisely.
    std::array<float, 8> expected;
};

// Inherits the prepared processor from Processing, so each parameter case starts with a fresh one
// and no keys held.
class MidiNotes : public Processing, public ::testing::WithParamInterface<MidiCase>
{};

TEST_P (MidiNotes, SetTheStringsAndNeverTheRootParameter)
{
    const auto& c = GetParam();
    setParameter (processor, "tuningSource", (float) c.source);
    const auto rootBefore = normalisedValue (processor, "root");

    for (const auto& events : c.blocks)
        run (midiOf (events));

    EXPECT_EQ (shownNotes (processor), c.expected);
    EXPECT_EQ (normalisedValue (processor, "root"), rootBefore);
    // The snapshot is a second route to the string notes and must agree with the per-string getter
    // checked above.
    EXPECT_EQ (processor.snapshotParameters().note, c.expected);
}

// In root mode the key's octave is dropped: 62 is D, which puts string 1 at 38, four semitones
// below the default F# at 42, and the other strings follow by the same four. In chord mode the
// held keys are sorted and repeated an octave up until eight strings are filled: 67, 60, 64 gives
// 60, 64, 67, then 72, 76, 79, then 84, 88. With 60 still held and 55 struck, the pair 55, 60
// repeats as 67, 72 and so on.
INSTANTIATE_TEST_SUITE_P (
    Processor, MidiNotes,
    ::testing::Values (
        // The default sound: root F#, Minor.
        MidiCase { "ScaleSourceIgnoresNotes", 0, { { { 62, 100 } } }, { 42, 49, 54, 57, 61, 64, 68, 69 } },
        // D (62) becomes the root; the Minor scale stays.
        MidiCase { "RootFromLastNoteOn", 1, { { { 66, 100 }, { 62, 90, 300 } } }, { 38, 45, 50, 53, 57, 60, 64, 65 } },
        MidiCase { "RootKeptAfterRelease", 1, { { { 62, 100 } }, { { 62, -1 } } }, { 38, 45, 50, 53, 57, 60, 64, 65 } },
        MidiCase { "ChordOfThreeRepeatsAnOctaveUp",
                   2,
                   { { { 67, 80 }, { 60, 80, 10 }, { 64, 80, 20 } } },
                   { 60, 64, 67, 72, 76, 79, 84, 88 } },
        MidiCase { "ChordKeptWhenEveryKeyIsReleased",
                   2,
                   { { { 60, 80 }, { 64, 80 }, { 67, 80 } }, { { 60, -1 }, { 64, -1, 5 }, { 67, -1, 9 } } },
                   { 60, 64, 67, 72, 76, 79, 84, 88 } },
        MidiCase { "ReleasedKeysLeaveAtTheNextNoteOn",
                   2,
                   { { { 60, 80 }, { 64, 80 }, { 67, 80 } }, { { 64, -1 }, { 67, -1 } }, { { 55, 70, 30 } } },
                   { 55, 60, 67, 72, 79, 84, 91, 96 } },
        // A note-on of velocity 0 is a release: 64 is not held when 67 arrives.
        MidiCase { "VelocityZeroReleases",
                   2,
                   { { { 60, 80 }, { 64, 80 } }, { { 64, 0 } }, { { 67, 80 } } },
                   { 60, 67, 72, 79, 84, 91, 96, 103 } }),
    [] (const auto& info) { return std::string (info.param.label); });

// Two effects are told apart here: the sounding chord stays after all-notes-off, while the set of
// held keys is emptied. The second shows only when another key is struck.
TEST_F (Processing, AllNotesOffKeepsTheChordAndLaterNotesStartANewOne)
{
    setParameter (processor, "tuningSource", 2.0f);
    run (midiOf ({ { 50, 90 }, { 53, 90 }, { 57, 90 } }));

    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::allNotesOff (1), 100);
    run (off);
    EXPECT_EQ (shownNotes (processor), (std::array<float, 8> { 50, 53, 57, 62, 65, 69, 74, 77 }));

    // Nothing is held any more: the next note is a chord of its own.
    run (midiOf ({ { 45, 90 } }));
    // One key fills all eight strings an octave apart, so the last is 45 + 7 * 12 = 129. String
    // notes are not limited to the MIDI range of 0 to 127.
    EXPECT_EQ (shownNotes (processor), (std::array<float, 8> { 45, 57, 69, 81, 93, 105, 117, 129 }));
}

// CC 64 reaches the MIDI chord as a piano's sustain pedal; a host's stop lifts it.
TEST_F (Processing, TheSustainPedalKeepsReleasedKeysInTheNextChord)
{
    setParameter (processor, "tuningSource", 2.0f);
    // Builds a block's worth of MIDI holding a single controller 64 message, with 127 for pedal
    // down and 0 for pedal up.
    const auto pedal = [] (bool down, int position)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, down ? 127 : 0), position);
        return midi;
    };

    run (midiOf ({ { 60, 80 } }));
    run (pedal (true, 10));
    // Key 60 is let go at frame 0 with the pedal down, so it still counts when 64 arrives at frame
    // 20 and the chord is 60, 64.
    run (midiOf ({ { 60, -1 }, { 64, 80, 20 } }));
    EXPECT_EQ (shownNotes (processor), (std::array<float, 8> { 60, 64, 72, 76, 84, 88, 96, 100 }));

    // Lifting the pedal drops 60, whose key is already up, but not 64, whose key is still down.
    // The next note therefore makes the chord 64, 67.
    run (pedal (false, 0));
    run (midiOf ({ { 67, 80 } }));
    EXPECT_EQ (shownNotes (processor), (std::array<float, 8> { 64, 67, 76, 79, 88, 91, 100, 103 }));

    run (pedal (true, 0));
    // Preparing again stands for the host's stop and restart. It must clear both the pedal and the
    // held keys 64 and 67: otherwise they, or the released 50, would join 55 in the chord checked
    // below.
    processor.prepareToPlay (48000.0, blockSize);
    run (midiOf ({ { 50, 80 }, { 50, -1, 10 }, { 55, 80, 20 } }));
    EXPECT_EQ (shownNotes (processor), (std::array<float, 8> { 55, 67, 79, 91, 103, 115, 127, 139 }));
}

// Parameter ids count strings from 1, while the note array starts at 0. The offset is added to the
// chord note, 60 + 0.5. The lock replaces string 3's chord note 67 without shifting the rest, so
// string 4 still gets 72.
TEST_F (Processing, OffsetsAndLocksStillApplyToMidiNotes)
{
    setParameter (processor, "tuningSource", 2.0f);
    setParameter (processor, "string1_pitch", 0.5f);
    setParameter (processor, "string3_lock", 1.0f);
    run (midiOf ({ { 60, 80 }, { 64, 80 }, { 67, 80 } }));

    // String 3 keeps the note of root and scale (F# minor: 54).
    EXPECT_EQ (shownNotes (processor), (std::array<float, 8> { 60.5f, 64, 54, 72, 76, 79, 84, 88 }));
}

namespace
{
// Runs input through a fresh processor in MIDI chord mode, after a first
// block that holds key 40, in blocks of the given lengths with each block's
// own events; returns the output of everything after that first block.
std::vector<float> renderSplit (const juce::AudioBuffer<float>& input, const std::vector<int>& lengths,
                                const std::vector<std::vector<NoteEvent>>& events)
{
    // A processor of its own for each render means two calls differ only in how the input is split
    // and where the events fall.
    HalvorinProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, "tuningSource", 2.0f);

    juce::AudioBuffer<float> first (2, 512);
    first.clear();
    // A single impulse on the left, the same in all renders, goes in while key 40 sets the
    // strings, so the later note has an earlier tuning to change from.
    first.setSample (0, 0, 0.5f);
    auto midi = midiOf ({ { 40, 100 } });
    processor.processBlock (first, midi);

    std::vector<float> output;
    int start = 0;
    // Needs one event list per length, and lengths that together stay within the input. Event
    // positions count from the start of their own block, not from the start of the input.
    for (size_t b = 0; b < lengths.size(); ++b)
    {
        juce::AudioBuffer<float> block (2, lengths[b]);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, start, lengths[b]);
        auto blockMidi = midiOf (events[b]);
        processor.processBlock (block, blockMidi);
        // Stores the samples frame by frame, left then right. Appending whole channels instead
        // would order the samples differently for each split, and equal audio would compare as
        // unequal.
        for (int i = 0; i < lengths[b]; ++i)
            for (int c = 0; c < 2; ++c)
                output.push_back (block.getSample (c, i));
        start += lengths[b];
    }
    return output;
}
} // namespace

TEST (MidiTiming, ANoteRetunesTheStringsFromItsOwnFrame)
{
    juce::AudioBuffer<float> input (2, 512);
    juce::Random random (11);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            input.setSample (c, i, (random.nextFloat() - 0.5f) * 0.3f);

    // A note at frame 100 of a block sounds exactly as a block split there
    // with the note at the second part's start ...
    const auto atHundred = renderSplit (input, { 512 }, { { { 70, 100, 100 } } });
    // The parts add up to the same 512 frames, and frame 100 of the whole is frame 0 of the second
    // part. The comparison is exact, so the strings' state must pass over the block boundary
    // without any difference.
    const auto splitThere = renderSplit (input, { 100, 412 }, { {}, { { 70, 100, 0 } } });
    EXPECT_EQ (atHundred, splitThere);

    // ... and not as the note at the block's start or end would.
    const auto atStart = renderSplit (input, { 512 }, { { { 70, 100, 0 } } });
    // Frame 511 is the last of the block, so nearly all of this render still sounds with key 40.
    const auto atEnd = renderSplit (input, { 512 }, { { { 70, 100, 511 } } });
    EXPECT_NE (atHundred, atStart);
    EXPECT_NE (atHundred, atEnd);
}

// A host may deliver thousands of events in one block, in any mix: the
// processor works through them all without allocating, keeps its output
// finite, and ends on the chord the last of them strike. Damaged messages (a
// data byte above 127, a message cut short) and system messages leave the
// notes alone.
TEST_F (Processing, ThousandsOfEventsInOneBlockAllocateNothingAndEndOnTheLastChord)
{
    setParameter (processor, "tuningSource", 2.0f);

    juce::MidiBuffer midi;
    juce::Random random (5);
    for (int k = 0; k < 6000; ++k)
    {
        // nextInt (531) gives 0 to 530, so positions run from -20 to 510. Frame 511 stays free of
        // random events, which keeps the closing messages below last in the buffer.
        const auto position = random.nextInt (blockSize + 19) - 20; // some stamped before the block
        const auto key = random.nextInt (128);
        switch (k % 6)
        {
            case 0:
            case 1:
                // Velocity runs from 1 to 127, because 0 would turn the strike into a release. The
                // channels vary from 1 to 16.
                midi.addEvent (juce::MidiMessage::noteOn (1 + k % 16, key, (juce::uint8) (1 + random.nextInt (127))),
                               position);
                break;
            case 2:
                midi.addEvent (juce::MidiMessage::noteOff (1, key), position);
                break;
            case 3:
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 0), position);
                break;
            case 4:
                // The value is 0 throughout, so when the random number hits controller 64 it can
                // only lift the pedal. A pedal left down would carry earlier keys into the final
                // chord.
                midi.addEvent (juce::MidiMessage::controllerEvent (1, random.nextInt (128), 0), position);
                break;
            default:
            {
                const juce::uint8 sysex[] { 0x7e, 0x7f, 0x09, 0x01 };
                midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, 4), position);
            }
        }
    }

    // At the last frame: everything let go, then C, E and G struck, then
    // messages that must change nothing.
    const auto last = blockSize - 1;
    // Sent on channel 1, though keys were struck on other channels too. The expected chord holds
    // just the three keys that follow, so this one message has to release them all.
    midi.addEvent (juce::MidiMessage::allNotesOff (1), last);
    for (const int key : { 48, 52, 55 })
        midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 90), last);
    // Taken as notes, these would be key 60 (0xbc cut to seven bits), key 62 and key 63. Each
    // would alter the expected chord of 48, 52, 55 and its octaves.
    const juce::uint8 aboveRange[] { 0x90, 0xbc, 0x40 }, badVelocity[] { 0x90, 0x3e, 0xc0 }, cutShort[] { 0x90, 0x3f };
    midi.addEvent (aboveRange, 3, last);
    midi.addEvent (badVelocity, 3, last);
    midi.addEvent (cutShort, 2, last);
    midi.addEvent (juce::MidiMessage::midiClock(), last);
    // The buffer should hold 6008 events: 6000 random ones, the all-notes-off, three strikes,
    // three damaged messages and a clock. This guards against a test that passes because the
    // buffer stayed short.
    ASSERT_GT (midi.getNumEvents(), 6000);

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, i % 9 == 0 ? 0.3f : -0.02f);

    {
        // The inner scope keeps the building of the buffers and the checks after it out of the
        // count, so what is measured is the processBlock call.
        ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (counter.count(), 0u);
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << c << ", " << i;
    EXPECT_EQ (shownNotes (processor), (std::array<float, 8> { 48, 52, 55, 60, 64, 67, 72, 76 }));
}

// --- Scala tunings ------------------------------------------------------------------------

namespace
{
juce::String equalStepsScala()
{
    juce::String text ("! twelve equal steps\r\nTwelve equal steps\r\n 12\r\n!\r\n");
    // Writes 100.0 to 1100.0. In a Scala file a number with a decimal point is in cents and one
    // with a slash is a ratio, so the closing 2/1 is the octave. The CRLF endings and leading
    // spaces give the reader a harder layout than justScala does.
    for (int d = 1; d < 12; ++d)
        text << " " << d << "00.0\r\n";
    return text + " 2/1\r\n";
}

// The starting note 1/1 is not listed, as the format implies it. Degree 3 is therefore 6/5 and
// degree 7 is 3/2, the two ratios the just intonation test relies on.
const char* const justScala = "! 5-limit just intonation\n"
                              "Just intonation on the root\n"
                              "12\n"
                              "16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n";

// An octave, ratio 2, is 1200 cents, and 3/2 is about 701.955. Dividing by 100 gives semitones,
// the unit of the string notes.
double cents (double ratio) { return 1200.0 * std::log2 (ratio); }
} // namespace

TEST_F (Processing, TwelveEqualStepsFromAFileSoundExactlyAsWithout)
{
    HalvorinProcessor without;
    without.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    without.prepareToPlay (48000.0, blockSize);

    ASSERT_TRUE (processor.setTuningText (equalStepsScala(), {}, "12-equal").wasOk());
    EXPECT_TRUE (processor.hasTuning());
    EXPECT_EQ (processor.getTuningName(), "12-equal");

    // The lowest, default and highest root with each of five scale values make 15 combinations.
    // The last one, root 11 and scale 4, stays set for the audio comparison below.
    for (int root : { 0, 6, 11 })
        for (int scale = 0; scale < 5; ++scale)
        {
            for (auto* p : { &processor, &without })
            {
                setParameter (*p, "root", (float) root);
                setParameter (*p, "scale", (float) scale);
                // The same fractional offset on both sides checks that offsets add up identically
                // with a tuning loaded.
                setParameter (*p, "string5_pitch", -2.25f);
            }
            EXPECT_EQ (shownNotes (processor), shownNotes (without)) << root << " " << scale;
        }

    juce::MidiBuffer first;
    // A block of no frames goes through the tuned processor alone. Its notes, and the audio
    // compared afterwards, must still match those of the processor that never had one.
    juce::AudioBuffer<float> empty (2, 0);
    processor.processBlock (empty, first);
    EXPECT_EQ (processor.snapshotParameters().note, without.snapshotParameters().note);

    juce::MidiBuffer none;
    for (int block = 0; block < 4; ++block)
    {
        // A click train, left and right in turn.
        juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
        for (auto* buffer : { &a, &b })
        {
            buffer->clear();
            // Eight clicks per block, on frames 0, 64, 128 and so on, alternating between left and
            // right. They grow from 0.1 in the first block to 0.4 in the fourth.
            for (int i = 0; i < blockSize; i += 64)
                buffer->setSample ((i / 64) % 2, i, 0.1f * (float) (block + 1));
        }
        processor.processBlock (a, none);
        without.processBlock (b, none);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "block " << block;
    }
}

TEST_F (Processing, JustIntonationShowsItsCentsAndFollowsMidi)
{
    const auto file = fixtures.getChildFile ("tuning/just-intonation.scl");
    // The empty second file means no keyboard mapping. The tuning is then named after the Scala
    // file without its extension.
    ASSERT_TRUE (processor.loadTuningFiles (file, {}).wasOk());
    EXPECT_EQ (processor.getTuningName(), "just-intonation");

    // Root F# (42), Minor: string 2 is seven steps up, the fifth 3/2; string 4
    // fifteen steps up, an octave and a minor third 6/5.
    EXPECT_NEAR (processor.getStringMidiNote (0), 42.0, 1.0e-5);
    // 3/2 is 7.01955 semitones, so string 2 should read 49.01955 where equal steps give 49. The
    // tolerance of 0.0001 is far smaller than that gap, yet leaves room for float rounding.
    EXPECT_NEAR (processor.getStringMidiNote (1), 42.0 + cents (1.5) / 100.0, 1.0e-4);
    EXPECT_NEAR (processor.getStringMidiNote (3), 54.0 + cents (1.2) / 100.0, 1.0e-4);

    // In chord mode the keys are tuned from the root key: A (57) is a minor
    // third 6/5 above F# (54).
    setParameter (processor, "tuningSource", 2.0f);
    run (midiOf ({ { 54, 90 }, { 57, 90 } }));
    EXPECT_NEAR (processor.getStringMidiNote (0), 54.0, 1.0e-4);
    EXPECT_NEAR (processor.getStringMidiNote (1), 54.0 + cents (1.2) / 100.0, 1.0e-4);
    EXPECT_NEAR (processor.getStringMidiNote (3), 66.0 + cents (1.2) / 100.0, 1.0e-4);
    EXPECT_NEAR (processor.snapshotParameters().note[1], 54.0 + cents (1.2) / 100.0, 1.0e-4);

    processor.clearTuning();
    EXPECT_FALSE (processor.hasTuning());
    EXPECT_EQ (processor.getTuningName(), "");
    // The chord 54, 57 is still in force after the tuning is cleared, so string 2 falls back from
    // about 57.156 to the plain key number 57.
    EXPECT_FLOAT_EQ (processor.getStringMidiNote (1), 57.0f);
}

TEST (ScalaFiles, ThatCannotBeUsedChangeNothing)
{
    const auto folder = testing_tools::freshTempChild ("halvorin-tunings");
    ASSERT_TRUE (folder.createDirectory());

    struct Case
    {
        const char* label;
        juce::String scala;
        juce::String expected; // the reader's message; empty for an unreadable file
    };

    // The expected messages are taken from the reader itself, so rewording one does not break this
    // test. What is checked is that the processor passes the reader's message on unchanged.
    const std::vector<Case> cases {
        { "no degrees", "empty\n0\n", halvorin::readScalaScale ("empty\n0\n").error },
        { "not a number", "bad\n2\n3/2\nfifth\n", halvorin::readScalaScale ("bad\n2\n3/2\nfifth\n").error },
        { "ratio below zero", "bad\n1\n-3/2\n", halvorin::readScalaScale ("bad\n1\n-3/2\n").error },
        { "unreadable file", {}, "This tuning file could not be read." },
    };

    HalvorinProcessor processor;
    // A usable tuning goes in first, so a failed load that cleared or half replaced it would show
    // in the name or the notes.
    ASSERT_TRUE (processor.setTuningText (justScala, {}, "kept").wasOk());
    const auto notes = shownNotes (processor);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = folder.getChildFile (juce::String (c.label) + ".scl");
        // For the case without text no file is written, so the load meets a path that does not
        // exist in the new folder.
        if (c.scala.isNotEmpty())
        {
            // The reader's error is empty when it accepts a text. Without this check a case that
            // had become readable would show up less clearly, as a load that unexpectedly
            // succeeds.
            EXPECT_FALSE (c.expected.isEmpty()) << "the reader must refuse it";
            ASSERT_TRUE (file.replaceWithText (c.scala));
        }

        const auto result = processor.loadTuningFiles (file, {});
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), c.expected);
        EXPECT_EQ (processor.getTuningName(), "kept");
        EXPECT_EQ (shownNotes (processor), notes);
    }

    folder.deleteRecursively();
}

TEST (ScalaFiles, TravelInTheHostStateAndInPresets)
{
    HalvorinProcessor source;
    ASSERT_TRUE (source.setTuningText (justScala, {}, "just").wasOk());
    setParameter (source, "tuningSource", 1.0f);
    setParameter (source, "root", 2.0f);

    juce::MemoryBlock state;
    source.getStateInformation (state);

    HalvorinProcessor restored;
    // The restored processor has not been prepared for playback: state, tuning and shown notes
    // have to work before prepareToPlay is called.
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.getTuningName(), "just");
    EXPECT_EQ (normalisedValue (restored, "tuningSource"), normalisedValue (source, "tuningSource"));
    EXPECT_EQ (shownNotes (restored), shownNotes (source));

    // A preset carries the tuning; loading one without a tuning clears it.
    const auto file = testing_tools::freshTempChild ("halvorin-tuned", ".halvorin");
    ASSERT_TRUE (source.savePresetFile (file).wasOk());
    EXPECT_FALSE (source.isPresetModified());

    HalvorinProcessor loaded;
    ASSERT_TRUE (loaded.loadPresetFile (file).wasOk());
    EXPECT_EQ (loaded.getTuningName(), "just");
    EXPECT_EQ (shownNotes (loaded), shownNotes (source));
    EXPECT_FALSE (loaded.isPresetModified());

    // The tuning is part of the sound the preset names.
    loaded.clearTuning();
    EXPECT_TRUE (loaded.isPresetModified());
    file.deleteFile();

    // A state whose tuning text does not read as one tunes nothing.
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    // The text announces two degrees and lists one. The rest of the state is left intact, so the
    // root D must still be restored although the tuning is refused.
    xml->setAttribute ("tuningScala", "broken\n2\n3/2\n");
    juce::MemoryBlock broken;
    juce::AudioProcessor::copyXmlToBinary (*xml, broken);
    HalvorinProcessor refused;
    refused.setStateInformation (broken.getData(), (int) broken.getSize());
    EXPECT_FALSE (refused.hasTuning());
    EXPECT_EQ (refused.getTuningName(), "");
    // String 1 is at 38 for root D, and string 2 lies seven equal steps above it. The just fifth
    // would give about 45.02, which this comparison would reject.
    EXPECT_FLOAT_EQ (refused.getStringMidiNote (1), 45.0f); // root D, Minor, equal steps
}

// --- Saved before tunings existed --------------------------------------------------------

class LegacyFixtures : public ::testing::TestWithParam<const char*>
{};

namespace
{
// Reads one number per line. The trim removes the final line break, which could otherwise add a
// zero value at the end. A missing file reads as empty text and gives an empty list, which
// expectSameEnvelope rejects.
std::vector<double> storedEnvelope (const juce::String& name)
{
    std::vector<double> values;
    for (const auto& line : juce::StringArray::fromLines (
             fixtures.getChildFile ("legacy/" + name + ".envelope").loadFileAsString().trim()))
        values.push_back (line.getDoubleValue());
    return values;
}

// Returns void because the fatal ASSERT macros require it. They leave this helper only, not the
// calling test.
void expectSameEnvelope (const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    ASSERT_FALSE (expected.empty());
    // Allows 0.1 percent of the stored value plus a tiny absolute part for near silence: 0.2 may
    // differ by about 0.0002. The stored values must not be negative, or the tolerance would
    // shrink. Each window takes two neighbouring values, so index 7 is reported as window 3.
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-7 + 1.0e-3 * expected[i]) << "window " << i / 2;
}
} // namespace

TEST_P (LegacyFixtures, StatesLoadAndSoundAsBefore)
{
    juce::MemoryBlock state;
    ASSERT_TRUE (fixtures.getChildFile (juce::String ("legacy/") + GetParam() + ".state").loadFileAsData (state));

    HalvorinProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());

    // 0 is the scale menu, the source that ignores MIDI notes. A state that predates the parameter
    // must end up there.
    EXPECT_EQ (normalisedValue (processor, "tuningSource"), 0.0f);
    EXPECT_FALSE (processor.hasTuning());
    EXPECT_FALSE (processor.isPresetModified());
    expectSameEnvelope (legacy::renderEnvelope (processor), storedEnvelope (GetParam()));
}

// A suite of its own, so that its tests can run over a different list of names: "default" is
// tested as a state but not as a preset.
class LegacyPresets : public LegacyFixtures
{};

TEST_P (LegacyPresets, LoadAndSoundAsBefore)
{
    const auto preset = fixtures.getChildFile (juce::String ("legacy/") + GetParam() + ".halvorin");

    HalvorinProcessor processor;
    // Starts from a tuning and chord mode on purpose. In an untouched processor the checks below
    // would pass even if loading an old preset reset neither of them.
    ASSERT_TRUE (processor.setTuningText (justScala, {}, "before").wasOk());
    setParameter (processor, "tuningSource", 2.0f);

    const auto result = processor.loadPresetFile (preset);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (normalisedValue (processor, "tuningSource"), 0.0f);
    EXPECT_FALSE (processor.hasTuning());
    EXPECT_FALSE (processor.isPresetModified());
    expectSameEnvelope (legacy::renderEnvelope (processor), storedEnvelope (GetParam()));
}

INSTANTIATE_TEST_SUITE_P (SavedBeforeTunings, LegacyPresets, ::testing::Values ("glass-d-major", "wiring-a"),
                          [] (const auto& info)
                          {
                              // GoogleTest accepts only letters, digits and underscores in test
                              // names, so "glass-d-major" becomes "glass_d_major". The parameter
                              // keeps its hyphens, which the fixture file names need.
                              auto name = std::string (info.param);
                              std::replace (name.begin(), name.end(), '-', '_');
                              return name;
                          });

// The two names shared with LegacyPresets are compared with the same stored envelope, so a state
// and the preset of that name must both match one rendering.
INSTANTIATE_TEST_SUITE_P (SavedBeforeTunings, LegacyFixtures,
                          ::testing::Values ("default", "glass-d-major", "wiring-a"),
                          [] (const auto& info)
                          {
                              auto name = std::string (info.param);
                              std::replace (name.begin(), name.end(), '-', '_');
                              return name;
                          });

TEST (ScalaFiles, AKeyboardMappingJoinsTheScaleLoaded)
{
    const auto mapping = fixtures.getChildFile ("tuning/pentatonic.kbm");
    HalvorinProcessor processor;

    const auto alone = processor.loadKeyboardMappingFile (mapping);
    EXPECT_EQ (alone.getErrorMessage(), "Load a Scala file before its keyboard mapping.");
    EXPECT_FALSE (processor.hasTuning());

    // From a project or a preset as much as from a file loaded here.
    ASSERT_TRUE (processor.setTuningText (justScala, {}, "from the project").wasOk());
    // Taken with the scale loaded but no mapping, so the last comparison shows that the mapping
    // really moves the strings and is not merely stored.
    const auto unmapped = shownNotes (processor);
    ASSERT_TRUE (processor.loadKeyboardMappingFile (mapping).wasOk());
    EXPECT_EQ (processor.getTuningName(), "from the project");
    // Adding a mapping must keep the scale text and its name. The texts are compared as loaded,
    // character for character, not as something rebuilt from the parsed tuning.
    EXPECT_EQ (processor.getTuningTexts().scala, justScala);
    EXPECT_EQ (processor.getTuningTexts().mapping, mapping.loadFileAsString());
    EXPECT_NE (shownNotes (processor), unmapped);

    EXPECT_EQ (processor.loadKeyboardMappingFile (fixtures.getChildFile ("tuning/none.kbm")).getErrorMessage(),
               "This tuning file could not be read.");
    // A mapping that fails to load leaves the earlier one in place.
    EXPECT_EQ (processor.getTuningTexts().mapping, mapping.loadFileAsString());
}
