// The tuning sources that listen to the input: the processor feeds the dry
// input to the listener, retunes the strings to what it hears from the frame
// after each decision whatever the block size, shows it to the panel, and
// keeps the choices through states and preset files.
#include "AllocationCounter.h"
#include "SoundTestTools.h"
#include "processor/HalvorinProcessor.h"
#include "tests/engine/ListeningSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace
{
namespace test = halvorin::test;
using Notes = std::array<float, halvorin::kNumStrings>;

constexpr float scaleSource = 0.0f, midiRoot = 1.0f, midiChord = 2.0f, inputChord = 3.0f, inputKey = 4.0f;

void setParameter (HalvorinProcessor& processor, const juce::String& id, float plain)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// Chords a second and a half each, with a bass note under each.
std::vector<float> progression (const std::vector<std::vector<int>>& chords, double seconds = 1.5)
{
    auto signal = test::silence (seconds * (double) chords.size() + 0.5);
    for (size_t i = 0; i < chords.size(); ++i)
        test::addChord (signal, chords[i], 0.1 + seconds * (double) i, seconds * (double) (i + 1), 0.0, 2.0);
    return signal;
}

struct Rendered
{
    std::vector<float> output;
    std::size_t allocations = 0;
};

// The signal on both channels through a fresh processor with the given source, in blocks of
// blockSize; calls `after` with the sample reached after each block.
template <typename After>
Rendered render (const std::vector<float>& signal, float source, int blockSize, After after)
{
    HalvorinProcessor processor;
    processor.setPlayConfigDetails (2, 2, test::kListenRate, blockSize);
    processor.prepareToPlay (test::kListenRate, blockSize);
    setParameter (processor, "tuningSource", source);

    Rendered rendered;
    rendered.output.reserve (2 * signal.size());
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
    {
        const int length = (int) std::min ((size_t) blockSize, signal.size() - start);
        block.setSize (2, length, false, false, true);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, signal.data() + start, length);
        {
            ScopedAllocationCounter counter;
            processor.processBlock (block, midi);
            rendered.allocations += counter.count();
        }
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 2; ++c)
                rendered.output.push_back (block.getSample (c, i));
        after (processor, start + (size_t) length);
    }
    return rendered;
}

Rendered render (const std::vector<float>& signal, float source, int blockSize)
{
    return render (signal, source, blockSize, [] (HalvorinProcessor&, size_t) {});
}

const std::vector<std::vector<int>> cAmFG7 {
    { 36, 48, 52, 55, 60 }, { 45, 57, 60, 64, 67 }, { 41, 53, 57, 60, 65 }, { 43, 55, 59, 62, 65 }
};
} // namespace

// The analysis runs at a fixed hop and the processor cuts its work where a decision takes effect, so what
// is heard retunes the strings at the same sample for any block size; no block allocates.
TEST (ListeningSource, OutputIsBitIdenticalForEveryBlockSizeAndNothingAllocates)
{
    // Long enough for a key to be heard too.
    std::vector<std::vector<int>> chords;
    for (int round = 0; round < 2; ++round)
        chords.insert (chords.end(), cAmFG7.begin(), cAmFG7.end());
    const auto signal = progression (chords, 1.0);

    for (const float source : { inputChord, inputKey })
    {
        Notes last {};
        const auto reference =
            render (signal, source, 512, [&] (HalvorinProcessor& p, size_t) { last = p.snapshotParameters().note; });
        EXPECT_EQ (reference.allocations, 0u) << "source " << source;
        HalvorinProcessor untouched;
        ASSERT_NE (last, untouched.snapshotParameters().note) << "source " << source << ": the strings never moved";

        for (const int blockSize : { 1, 37, 4096, 16384 })
        {
            const auto other = render (signal, source, blockSize);
            EXPECT_TRUE (other.output == reference.output) << "source " << source << ", block size " << blockSize;
            EXPECT_EQ (other.allocations, 0u) << "source " << source << ", block size " << blockSize;
        }
    }
}

// What the panel shows and the notes the bank is given once a chord has sounded a second.
struct Heard
{
    size_t chord;
    std::string name;
    Notes notes;
};

struct HeardCase
{
    const char* label;
    float source;
    std::vector<std::vector<int>> chords;
    std::vector<Heard> heard;
};

class HeardInput : public ::testing::TestWithParam<HeardCase>
{};

TEST_P (HeardInput, RetunesTheStringsAndShowsWhatItHears)
{
    const auto& c = GetParam();
    const double seconds = 1.5;
    const auto signal = progression (c.chords, seconds);
    size_t checked = 0;
    render (signal, c.source, 512,
            [&] (HalvorinProcessor& p, size_t reached)
            {
                if (checked >= c.heard.size()
                    || reached < (size_t) ((seconds * (double) c.heard[checked].chord + 1.1) * test::kListenRate))
                    return;
                const auto& [chord, name, notes] = c.heard[checked];
                const auto shown = c.source == inputKey ? std::string (halvorin::keyName (p.getHeardKey()))
                                                        : std::string (halvorin::chordName (p.getHeardChord()));
                EXPECT_EQ (shown, name) << "chord " << chord;
                EXPECT_EQ (p.snapshotParameters().note, notes) << "chord " << chord;
                EXPECT_EQ (p.getStringMidiNotes(), notes) << "chord " << chord;
                ++checked;
            });
    EXPECT_EQ (checked, c.heard.size());
}

INSTANTIATE_TEST_SUITE_P (
    Processor, HeardInput,
    ::testing::Values (
        // Each chord's tones from its bass up, repeated an octave up; the bass where "root" puts string 1.
        HeardCase { "InputChord",
                    inputChord,
                    cAmFG7,
                    { { 0, "C", { 36, 40, 43, 48, 52, 55, 60, 64 } },
                      { 1, "Am7", { 45, 48, 52, 55, 57, 60, 64, 67 } },
                      { 2, "F", { 41, 45, 48, 53, 57, 60, 65, 69 } },
                      { 3, "G7", { 43, 47, 50, 53, 55, 59, 62, 65 } } } },
        // The key takes a few seconds; then root D and the Minor scale.
        HeardCase { "InputKey",
                    inputKey,
                    { { 38, 50, 53, 57 },
                      { 43, 55, 58, 62 },
                      { 45, 57, 61, 64 },
                      { 38, 50, 53, 57 },
                      { 38, 50, 53, 57 },
                      { 43, 55, 58, 62 },
                      { 45, 57, 61, 64 },
                      { 38, 50, 53, 57 } },
                    { { 7, "D minor", { 38, 45, 50, 53, 57, 60, 64, 65 } } } }),
    [] (const auto& info) { return std::string (info.param.label); });

// Chosen anew, a listening source starts from nothing heard: the parameters' tuning until the
// first chord; silence keeps the last one.
TEST (ListeningSource, ChosenAnewItStartsFromTheParametersAndSilenceKeepsTheLastChord)
{
    HalvorinProcessor processor;
    processor.setPlayConfigDetails (2, 2, test::kListenRate, 512);
    processor.prepareToPlay (test::kListenRate, 512);
    const Notes byParameters = processor.snapshotParameters().note; // F# minor

    juce::MidiBuffer midi;
    const auto play = [&] (const std::vector<float>& signal)
    {
        juce::AudioBuffer<float> block (2, 512);
        for (size_t start = 0; start + 512 <= signal.size(); start += 512)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, signal.data() + start, 512);
            processor.processBlock (block, midi);
        }
    };

    auto c = test::silence (1.5), am = test::silence (1.5);
    test::addChord (c, cAmFG7[0], 0.0, 1.5);
    test::addChord (am, cAmFG7[1], 0.0, 1.5);

    setParameter (processor, "tuningSource", inputChord);
    play (c);
    play (test::silence (2.0));
    EXPECT_STREQ (halvorin::chordName (processor.getHeardChord()), "C");
    EXPECT_EQ (processor.snapshotParameters().note, (Notes { 36, 40, 43, 48, 52, 55, 60, 64 }));

    // Away and back: the C heard before is forgotten.
    setParameter (processor, "tuningSource", scaleSource);
    play (test::silence (0.1));
    EXPECT_EQ (processor.snapshotParameters().note, byParameters);
    setParameter (processor, "tuningSource", inputChord);
    play (test::silence (0.5));
    EXPECT_FALSE (processor.getHeardChord().valid());
    EXPECT_EQ (processor.snapshotParameters().note, byParameters);
    EXPECT_EQ (processor.getStringMidiNotes(), byParameters);

    play (am);
    EXPECT_STREQ (halvorin::chordName (processor.getHeardChord()), "Am7");

    // From one listening source to the other the listener runs on.
    setParameter (processor, "tuningSource", inputKey);
    play (test::silence (0.1));
    EXPECT_STREQ (halvorin::chordName (processor.getHeardChord()), "Am7");
}

// The states keep the index, preset files the host's value: both bring back every source, and
// files saved before the listening sources keep their meaning.
TEST (ListeningSource, StatesAndPresetFilesKeepEverySource)
{
    const juce::TemporaryFile preset (".halvorin");
    for (const float source : { scaleSource, midiRoot, midiChord, inputChord, inputKey })
    {
        SCOPED_TRACE (source);
        HalvorinProcessor saved;
        saved.setParameterValueWithUndo (halvorin::ParamId::tuningSource, source);
        ASSERT_TRUE (saved.savePresetFile (preset.getFile()).wasOk());

        HalvorinProcessor restored, loaded;
        testing_tools::restore (restored, testing_tools::savedState (saved));
        EXPECT_EQ (restored.getParameterValue (halvorin::ParamId::tuningSource), source);
        ASSERT_TRUE (loaded.loadPresetFile (preset.getFile()).wasOk());
        EXPECT_EQ (loaded.getParameterValue (halvorin::ParamId::tuningSource), source);
    }
}

TEST (ListeningSource, OldStatesAndPresetFilesLoadAsTheySounded)
{
    // A state stores the index: "MIDI chord" was 2 and is 2.
    {
        HalvorinProcessor saved;
        const auto block = testing_tools::savedState (saved);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        auto* element = xml->getChildByAttribute ("id", "tuningSource");
        ASSERT_NE (element, nullptr);
        element->setAttribute ("value", "2.0");
        juce::MemoryBlock old;
        juce::AudioProcessor::copyXmlToBinary (*xml, old);

        HalvorinProcessor restored;
        testing_tools::restore (restored, old);
        EXPECT_EQ (restored.getParameterValue (halvorin::ParamId::tuningSource), midiChord);
    }

    // A preset file stores the host's value: 0.5 was "MIDI root" and 1 "MIDI chord", and still are.
    const juce::TemporaryFile preset (".halvorin");
    for (const auto& [stored, source] : { std::pair { "0.5", midiRoot }, std::pair { "1.0", midiChord } })
    {
        SCOPED_TRACE (stored);
        HalvorinProcessor saved;
        ASSERT_TRUE (saved.savePresetFile (preset.getFile()).wasOk());
        auto xml = juce::parseXML (preset.getFile());
        ASSERT_NE (xml, nullptr);
        auto* element = xml->getChildByAttribute ("id", "tuningSource");
        ASSERT_NE (element, nullptr);
        element->setAttribute ("value", stored);
        ASSERT_TRUE (xml->writeTo (preset.getFile()));

        HalvorinProcessor loaded;
        ASSERT_TRUE (loaded.loadPresetFile (preset.getFile()).wasOk());
        EXPECT_EQ (loaded.getParameterValue (halvorin::ParamId::tuningSource), source);
    }
}
