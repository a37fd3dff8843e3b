// The built LV2 bundle as LV2 hosts see it: its Turtle description, lilv's
// own tools, and a plain lilv host (tests/lv2/LilvApply.cpp) rendering audio.
#include "ChildProcessTools.h"
#include "processor/Parameters.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// LV2_PATH takes folders that hold bundles, so run() passes the parent of this folder, while the
// Turtle tests read dsp.ttl from inside it.
const juce::File bundle { HALVORIN_LV2_BUNDLE };
const juce::String uri { HALVORIN_LV2_URI };

// Runs a command with LV2_PATH pointing at the built bundle only.
testing_tools::RunResult run (const juce::StringArray& command)
{
    // The env program sets the variable for the child process alone and replaces an inherited
    // value, so plugins installed on the machine can't appear in the lv2ls output or be loaded
    // instead of the built one.
    juce::StringArray withPath { "env", "LV2_PATH=" + bundle.getParentDirectory().getFullPathName() };
    withPath.addArray (command);
    return testing_tools::runProgram (withPath, 120000);
}

// The block of Turtle that describes one parameter, up to its closing full stop.
juce::String parameterBlock (const juce::String& ttl, const juce::String& id)
{
    // The newline on each side makes this match a line that holds the subject and nothing else.
    // The same name in the patch:writable list has other text after it and is passed over.
    const auto start = ttl.indexOf ("\nplug:" + id + "\n");
    if (start < 0)
        return {};
    // The text starts at the newline before the subject, so that newline is dropped first. Without
    // a closing full stop the block would run to the end of the file.
    return ttl.substring (start)
        .fromFirstOccurrenceOf ("\n", false, false)
        .upToFirstOccurrenceOf (" .\n", false, false);
}

// Reads a number from a block cut out by parameterBlock(). A missing property gives NaN, which
// fails EXPECT_NEAR against every value; a plain 0 would pass for the many parameters whose
// minimum is 0.
double property (const juce::String& block, const juce::String& name)
{
    // The tab and the space around the name keep it from matching inside a longer one.
    // getDoubleValue() then reads the leading number and ignores the punctuation after it.
    const auto line =
        block.fromFirstOccurrenceOf ("\t" + name + " ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    return line.isEmpty() ? std::nan ("") : line.getDoubleValue();
}

// Gives one vector of samples per channel, all of the same length, or no channels when the file
// can't be read as WAV. Callers therefore check the channel count before they index.
std::vector<std::vector<float>> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // createReaderFor() takes over the released stream, and the true makes it delete the stream as
    // well when no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    std::vector<std::vector<float>> channels;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        channels.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
    return channels;
}
} // namespace

TEST (Lv2Bundle, TurtleDescribesEveryParameterWithItsRangeAndDefault)
{
    const auto ttl = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    ASSERT_TRUE (ttl.isNotEmpty()) << bundle.getFullPathName();

    // Cuts out the list between the two predicates, so a parameter that is only described, or only
    // readable, doesn't count as writable. If patch:writable is absent the text is empty and the
    // check fails for each parameter.
    const auto writable = ttl.fromFirstOccurrenceOf ("patch:writable", false, false)
                              .upToFirstOccurrenceOf ("patch:readable", false, false);

    for (const auto& info : halvorin::parameterTable())
    {
        SCOPED_TRACE (info.id);
        const auto block = parameterBlock (ttl, info.id);
        ASSERT_TRUE (block.contains ("a lv2:Parameter")) << block;
        EXPECT_TRUE (block.contains ("rdfs:label \"" + info.name + "\""));
        // The tolerance allows for limits and defaults written as decimal text and read back as
        // doubles.
        EXPECT_NEAR (property (block, "lv2:minimum"), info.minimum, 1.0e-5);
        EXPECT_NEAR (property (block, "lv2:maximum"), info.maximum, 1.0e-5);
        EXPECT_NEAR (property (block, "lv2:default"), info.defaultValue, 1.0e-5);
        EXPECT_TRUE (writable.contains ("plug:" + info.id + " ")) << "not writable by hosts";
    }
}

// Hosts send notes, for the MIDI tuning sources, through the control input.
TEST (Lv2Bundle, TheControlInputTakesMidiEvents)
{
    const auto ttl = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    // Takes the first port with these two types, up to the bracket that closes its description, so
    // a MIDI or control entry on a later port can't satisfy the checks.
    const auto input = ttl.fromFirstOccurrenceOf ("a lv2:InputPort , atom:AtomPort", false, false)
                           .upToFirstOccurrenceOf ("]", false, false);
    ASSERT_TRUE (input.isNotEmpty()) << "no atom input port";
    EXPECT_TRUE (input.contains ("midi:MidiEvent")) << input;
    EXPECT_TRUE (input.contains ("lv2:designation lv2:control")) << input;
}

TEST (Lv2Bundle, LilvFindsTheBundleWithStereoAudioAndState)
{
    const auto listed = run ({ "lv2ls" });
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    // Equality, not contains(): a second plugin in the folder would add a line and fail here.
    EXPECT_EQ (listed.output.trim(), uri);

    const auto info = run ({ "lv2info", uri });
    ASSERT_EQ (info.exitCode, 0) << info.output;
    EXPECT_TRUE (info.output.contains ("Name:              Halvorin")) << info.output;
    EXPECT_TRUE (info.output.contains ("Author:            Tollbeck")) << info.output;
    EXPECT_TRUE (info.output.contains ("http://lv2plug.in/ns/ext/state#interface")) << info.output;

    int audioInputs = 0, audioOutputs = 0;
    // Each pass takes the text up to the next port heading and then drops it. For the last port no
    // heading follows, so upToFirstOccurrenceOf() returns all that is left,
    // fromFirstOccurrenceOf() returns nothing, and the loop ends.
    auto ports = info.output.fromFirstOccurrenceOf ("\tPort 0:", false, false);
    while (ports.isNotEmpty())
    {
        const auto port = ports.upToFirstOccurrenceOf ("\tPort ", false, false);
        ports = ports.fromFirstOccurrenceOf ("\tPort ", false, false);

        if (! port.contains ("#AudioPort"))
            continue;
        audioInputs += port.contains ("#InputPort") ? 1 : 0;
        audioOutputs += port.contains ("#OutputPort") ? 1 : 0;
    }
    EXPECT_EQ (audioInputs, 2);
    EXPECT_EQ (audioOutputs, 2);
}

// The LV2 in a host with no JUCE in it sounds as halvorin-render does.
TEST (Lv2Bundle, RendersAsTheRenderToolDoes)
{
    // createTempFile() only picks an unused name; the folder exists after createDirectory().
    const auto folder = juce::File::createTempFile ("halvorin-lv2");
    ASSERT_TRUE (folder.createDirectory());
    const auto input = folder.getChildFile ("in.wav"), rendered = folder.getChildFile ("render.wav"),
               hosted = folder.getChildFile ("lv2.wav"), demo = folder.getChildFile ("demo.wav");

    // This run is here for in.wav, which both renders below take as their input; demo.wav isn't
    // read again.
    auto result = run ({ HALVORIN_RENDER_PATH, "--save-input", input.getFullPathName(), demo.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // Float samples are needed for the tolerance below: one step of a 16-bit file is about
    // 0.00003, thirty times the 0.000001 allowed.
    result = run ({ HALVORIN_RENDER_PATH, "--format", "wav32f", input.getFullPathName(), rendered.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    result = run ({ HALVORIN_LILV_APPLY_PATH, uri, input.getFullPathName(), hosted.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto expected = readWav (rendered), actual = readWav (hosted);
    ASSERT_EQ (expected.size(), 2u);
    ASSERT_EQ (actual.size(), 2u);
    // readWav() gives all channels of a file the same length, so comparing the first ones also
    // keeps the loop below within bounds for the second.
    ASSERT_EQ (actual[0].size(), expected[0].size());

    float largest = 0.0f, loudest = 0.0f;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < expected[c].size(); ++i)
        {
            largest = std::max (largest, std::abs (actual[c][i] - expected[c][i]));
            loudest = std::max (loudest, std::abs (expected[c][i]));
        }

    // Two silent files would agree perfectly, so the reference has to contain sound for the
    // difference to mean anything.
    EXPECT_GT (loudest, 0.01f) << "the render is silent";
    EXPECT_LE (largest, 1.0e-6f);
    std::cout << "largest difference between the LV2 and halvorin-render: " << largest << "\n";
    folder.deleteRecursively();
}
