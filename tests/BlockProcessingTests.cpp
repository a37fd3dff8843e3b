/*
 * Drives HalvorinProcessor block by block and checks what each block leaves behind: fades, meters,
 * output samples, string notes and heap use. A test prepares a processor, changes parameters,
 * requests or the play head between blocks, and then calls processBlock, which is where those
 * changes take effect. The expected fade counts come from 512-sample blocks and a fade of 0.05
 * seconds. Several meter tests first settle the bypass, so that known input peaks reach the meters
 * unchanged.
 */
#include "AllocationCounter.h"
#include "processor/HalvorinProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace
{
// "none" is a host that reports no position at all, which the processor must treat differently
// from one that reports being stopped.
enum class Transport
{
    none,
    stopped,
    playing
};

class FakePlayHead final : public juce::AudioPlayHead
{
public:
    Transport transport = Transport::none;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (transport == Transport::none)
            return {};

        PositionInfo info;
        info.setIsPlaying (transport == Transport::playing);
        return info;
    }
};

// Takes the value in the parameter's own units and converts it to the 0..1 range JUCE expects. The
// id must be one of the processor's parameters, as the pointer is used directly.
void setParameter (HalvorinProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// GoogleTest builds a new fixture for each test, so parameters, requests and meters do not carry
// over from one test to the next.
class BlockProcessing : public ::testing::Test
{
protected:
    void prepare (double rate)
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, blockSize);
    }

    // The output is discarded; callers look at the processor's state afterwards. Zero channels or
    // zero samples are allowed and serve the empty-block test.
    void runSilentBlock (int channels = 2, int samples = blockSize)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    // Bypassed and settled, the output is the input, so the meters read what goes in.
    void settleBypass()
    {
        setParameter (processor, "bypass", 1.0f);
        // 100 blocks of 512 are 51200 samples, a little over one second at 48 kHz, which gives the
        // bypass time to settle.
        for (int i = 0; i < 100; ++i)
            runSilentBlock();
    }

    // The fade table writes this size out as 512, 1024, 1536 and 2048, so changing it means
    // changing those numbers as well.
    static constexpr int blockSize = 512;
    HalvorinProcessor processor;
    FakePlayHead playHead;
    juce::MidiBuffer midi;
};

// The first four fields are applied before one block is processed, and the last two are what must
// hold right after it.
struct Step
{
    Transport transport;
    bool keepTails;
    bool clear;
    bool pluck;
    // Samples of the fade still to run: a 2400-sample fade started in this block leaves 2400 - 512
    // = 1888. Zero means that no fade is running.
    int fadeLeftAfter;
    // Checked both ways: false demands that at least one string is still active, not merely that
    // silence is optional.
    bool stringsClearedAfter;
};

struct FadeCase
{
    const char* label;
    double rate;
    std::vector<Step> steps;
};

using T = Transport;
} // namespace

// Walks each case through its steps and compares fade counter and strings after every block. A
// full 2400-sample fade takes five blocks: after four, 2400 - 2048 = 352 samples are left, and the
// fifth uses them up and empties the strings.
TEST_F (BlockProcessing, FadeAndTransportTransitions)
{
    const FadeCase cases[] = {
        { "clear while stopped fades 2400 samples at 48 kHz, then empties the strings",
          48000.0,
          { { T::stopped, false, true, false, 2400 - 512, false },
            { T::stopped, false, false, false, 2400 - 1024, false },
            { T::stopped, false, false, false, 2400 - 1536, false },
            { T::stopped, false, false, false, 2400 - 2048, false },
            { T::stopped, false, false, false, 0, true } } },
        { "clear fades 2205 samples at 44.1 kHz",
          44100.0,
          { { T::none, false, true, false, 2205 - 512, false },
            { T::none, false, false, false, 2205 - 1024, false },
            { T::none, false, false, false, 2205 - 1536, false },
            { T::none, false, false, false, 2205 - 2048, false },
            { T::none, false, false, false, 0, true } } },
        { "clear while playing is cut short at the next block",
          48000.0,
          { { T::playing, false, true, false, 2400 - 512, false }, { T::playing, false, false, false, 0, true } } },
        { "host stops with keep tails off: stop fade",
          48000.0,
          { { T::playing, false, false, false, 0, false },
            { T::stopped, false, false, false, 2400 - 512, false },
            { T::stopped, false, false, false, 2400 - 1024, false } } },
        { "host stops with keep tails on: strings ring on",
          48000.0,
          { { T::playing, true, false, false, 0, false },
            { T::stopped, true, false, false, 0, false },
            { T::stopped, true, false, false, 0, false } } },
        { "host restarts during a stop fade: cleared at once",
          48000.0,
          { { T::playing, false, false, false, 0, false },
            { T::stopped, false, false, false, 2400 - 512, false },
            { T::playing, false, false, false, 0, true } } },
        { "keep tails switched on during a stop fade abandons it",
          48000.0,
          { { T::playing, false, false, false, 0, false },
            { T::stopped, false, false, false, 2400 - 512, false },
            { T::stopped, true, false, false, 0, false } } },
        { "clear and pluck in one block: the pluck cancels the fade",
          48000.0,
          { { T::stopped, false, true, true, 0, false } } },
        { "pluck during a fade stops it without clearing",
          48000.0,
          { { T::stopped, false, true, false, 2400 - 512, false }, { T::stopped, false, false, true, 0, false } } },
        { "a stop seen first, without an earlier playing block, starts no fade",
          48000.0,
          { { T::stopped, false, false, false, 0, false }, { T::stopped, false, false, false, 0, false } } },
        { "a block without a position leaves the transport as it was",
          48000.0,
          { { T::playing, false, false, false, 0, false },
            { T::none, false, false, false, 0, false },
            { T::stopped, false, false, false, 2400 - 512, false } } },
        { "a stop during a clear fade, then keep tails on: the clear still completes",
          48000.0,
          { { T::playing, false, true, false, 2400 - 512, false },
            { T::stopped, false, false, false, 2400 - 1024, false },
            { T::stopped, true, false, false, 2400 - 1536, false },
            { T::stopped, true, false, false, 2400 - 2048, false },
            { T::stopped, true, false, false, 0, true } } },
        { "a pluck ends a clear fade: a later stop still fades",
          48000.0,
          { { T::playing, false, true, false, 2400 - 512, false },
            { T::playing, false, false, true, 0, false },
            { T::stopped, false, false, false, 2400 - 512, false } } },
        { "clear with keep tails on still empties the strings",
          48000.0,
          { { T::stopped, true, true, false, 2400 - 512, false },
            { T::stopped, true, false, false, 2400 - 1024, false },
            { T::stopped, true, false, false, 2400 - 1536, false },
            { T::stopped, true, false, false, 2400 - 2048, false },
            { T::stopped, true, false, false, 0, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Each case gets its own processor, because the last transport seen and a running fade
        // would otherwise leak into the next case.
        HalvorinProcessor fresh;
        FakePlayHead head;
        fresh.setPlayHead (&head);
        fresh.prepareToPlay (c.rate, blockSize);
        // 0.05 seconds is 2400 samples at 48 kHz and 2205 at 44.1 kHz, the two lengths used in the
        // table.
        EXPECT_EQ (fresh.getFadeLengthSamples(), juce::roundToInt (0.05 * c.rate));

        // Set the strings ringing first, with no transport known.
        fresh.requestPluck();
        juce::AudioBuffer<float> buffer (2, blockSize);
        // The first of these blocks takes the pluck. Without ringing strings, a step that expects
        // them not to be cleared would fail. The play head still reports no position, so a case
        // that begins with a stop has no earlier playing block.
        for (int i = 0; i < 4; ++i)
        {
            buffer.clear();
            fresh.processBlock (buffer, midi);
        }

        for (size_t s = 0; s < c.steps.size(); ++s)
        {
            const auto& step = c.steps[s];
            SCOPED_TRACE ("step " + std::to_string (s));
            head.transport = step.transport;
            // Set before the block runs, so a change of keep tails and a change of transport in
            // the same step are seen together.
            setParameter (fresh, "keepTails", step.keepTails ? 1.0f : 0.0f);
            // Each block takes up both requests, so none is left from the step before.
            if (step.clear)
                fresh.requestClear();
            if (step.pluck)
                fresh.requestPluck();

            buffer.clear();
            fresh.processBlock (buffer, midi);

            EXPECT_EQ (fresh.getFadeSamplesLeft(), step.fadeLeftAfter);
            // Activity must be exactly zero on all strings; a string that has merely decayed to a
            // low level still counts as ringing.
            bool silent = true;
            for (int i = 0; i < halvorin::kNumStrings; ++i)
                silent = silent && fresh.getStringActivity (i) == 0.0f;
            EXPECT_EQ (silent, step.stringsClearedAfter);
        }
    }
}

// Two clear requests before a block act as one. The second block shows that the request was used
// up: the count goes on to 2400 - 1024 = 1376, where a request taken again would put it back to
// 1888.
TEST_F (BlockProcessing, RequestsAreTakenOncePerBlock)
{
    prepare (48000.0);
    processor.requestClear();
    processor.requestClear();
    runSilentBlock();
    EXPECT_FALSE (processor.isClearRequested());
    EXPECT_EQ (processor.getFadeSamplesLeft(), 2400 - blockSize);

    runSilentBlock();
    EXPECT_EQ (processor.getFadeSamplesLeft(), 2400 - 2 * blockSize); // not restarted
}

TEST_F (BlockProcessing, SettingsSurviveAFadeAndClear)
{
    prepare (48000.0);
    setParameter (processor, "decay", 12.0f);
    processor.requestClear();
    // Six blocks are 3072 samples, more than the 2400 of the fade, so the strings have been
    // emptied by the time the settings are checked.
    for (int i = 0; i < 6; ++i)
        runSilentBlock();
    EXPECT_FLOAT_EQ (processor.getParameterValue ("decay"), 12.0f);
    // This test does not set mix, so the value expected here is the parameter's default.
    EXPECT_FLOAT_EQ (processor.getParameterValue ("mix"), 0.35f);
}

// Brings the meters and a fade into a state that is not the initial one, then prepares again at
// another rate. The ASSERT lines matter: without them the zero checks afterwards could pass
// because nothing had been set.
TEST_F (BlockProcessing, PreparationResetsMetersTransportAndFadeButKeepsRequests)
{
    prepare (48000.0);
    settleBypass();
    juce::AudioBuffer<float> loud (2, blockSize);
    loud.clear();
    loud.setSample (0, 10, 1.5f);
    processor.processBlock (loud, midi);
    ASSERT_TRUE (processor.isClipped());
    processor.requestClear();
    runSilentBlock();
    ASSERT_GT (processor.getFadeSamplesLeft(), 0);

    // Requests made before preparation must outlive it, so that a pluck asked for while the host
    // is setting up is still played by the next block.
    processor.requestPluck();
    processor.requestMeterReset();
    processor.prepareToPlay (44100.0, blockSize);

    EXPECT_EQ (processor.getFadeSamplesLeft(), 0);
    EXPECT_EQ (processor.getFadeLengthSamples(), 2205);
    EXPECT_DOUBLE_EQ (processor.getEngineSampleRate(), 44100.0);
    EXPECT_FALSE (processor.isClipped());
    EXPECT_EQ (processor.getPeakHold(), 0.0f);
    EXPECT_EQ (processor.getMeterLevel (0), 0.0f);
    EXPECT_EQ (processor.getMeterLevel (1), 0.0f);
    EXPECT_TRUE (processor.isPluckRequested());
    EXPECT_TRUE (processor.isMeterResetRequested());
}

// Follows one processor through a peak, its release, a clip and two resets. The order matters, as
// each expectation builds on the level and hold left by the blocks before it.
TEST_F (BlockProcessing, MetersFollowBlockPeaksWithReleaseHoldAndClip)
{
    prepare (48000.0);
    settleBypass();

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    // A negative sample on one side shows that the meters work with absolute values.
    buffer.setSample (0, 100, -0.5f);
    buffer.setSample (1, 200, 0.25f);
    processor.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (processor.getMeterLevel (0), 0.5f);
    EXPECT_FLOAT_EQ (processor.getMeterLevel (1), 0.25f);
    EXPECT_FLOAT_EQ (processor.getPeakHold(), 0.5f);
    EXPECT_FALSE (processor.isClipped());

    runSilentBlock();
    // The level falls with a time constant of 0.3 seconds, which is 14400 samples at 48 kHz. One
    // block gives exp (-512 / 14400), about 0.965, so 0.5 drops to about 0.483 while the peak hold
    // stays at 0.5.
    const auto release = (float) std::exp (-(double) blockSize / (0.3 * 48000.0));
    EXPECT_FLOAT_EQ (processor.getMeterLevel (0), 0.5f * release);
    EXPECT_FLOAT_EQ (processor.getMeterLevel (1), 0.25f * release);
    EXPECT_FLOAT_EQ (processor.getPeakHold(), 0.5f);

    // Exactly 1.0 counts as a clip.
    buffer.clear();
    buffer.setSample (1, 3, 1.0f);
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (processor.isClipped());
    EXPECT_FLOAT_EQ (processor.getPeakHold(), 1.0f);

    // A reset clears hold and clip, not the level meters...
    const float levelBefore = processor.getMeterLevel (1);
    processor.requestMeterReset();
    runSilentBlock();
    EXPECT_FALSE (processor.isClipped());
    EXPECT_EQ (processor.getPeakHold(), 0.0f);
    EXPECT_FLOAT_EQ (processor.getMeterLevel (1), levelBefore * release);

    // ...and the block that takes the reset may set them again.
    processor.requestMeterReset();
    buffer.clear();
    buffer.setSample (0, 7, 1.25f);
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (processor.isClipped());
    EXPECT_FLOAT_EQ (processor.getPeakHold(), 1.25f);
}

TEST_F (BlockProcessing, EmptyBlocksLeaveTheMetersAlone)
{
    prepare (48000.0);
    settleBypass();
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    buffer.setSample (0, 0, 0.75f);
    processor.processBlock (buffer, midi);
    const float level = processor.getMeterLevel (0);

    // A block without samples must not count as silence: the level has to stay exactly as it was,
    // with no release applied.
    runSilentBlock (2, 0);
    EXPECT_EQ (processor.getMeterLevel (0), level);

    // No channels: no audio and no meter update, but requests are still taken.
    processor.requestMeterReset();
    processor.requestClear();
    runSilentBlock (0, blockSize);
    EXPECT_EQ (processor.getMeterLevel (0), level);
    EXPECT_FLOAT_EQ (processor.getPeakHold(), 0.75f);
    EXPECT_FALSE (processor.isClearRequested());
    // The clear has started its fade, but without channels no samples are used up, so the full
    // 2400 remain and not 2400 - 512.
    EXPECT_EQ (processor.getFadeSamplesLeft(), 2400);
    EXPECT_TRUE (processor.isMeterResetRequested()); // taken only with the meters
}

// Two processors get the same pluck and the same sine, one in mono and one with it on both
// channels. Each mono sample must then be half the sum of the stereo pair. They have to be run in
// step, block for block, for the comparison to hold.
TEST_F (BlockProcessing, MonoFeedsBothMetersWithTheAverageOfTheBankOutputs)
{
    prepare (48000.0);
    HalvorinProcessor stereo;
    stereo.prepareToPlay (48000.0, blockSize);
    processor.requestPluck();
    stereo.requestPluck();

    juce::AudioBuffer<float> mono (1, blockSize);
    juce::AudioBuffer<float> pair (2, blockSize);
    for (int block = 0; block < 8; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float x = 0.3f * std::sin (0.01f * (float) (block * blockSize + i));
            mono.setSample (0, i, x);
            pair.setSample (0, i, x);
            pair.setSample (1, i, x);
        }
        processor.processBlock (mono, midi);
        stereo.processBlock (pair, midi);

        for (int i = 0; i < blockSize; ++i)
            ASSERT_FLOAT_EQ (mono.getSample (0, i), (pair.getSample (0, i) + pair.getSample (1, i)) * 0.5f);
    }

    // Equal meters would prove nothing if both were zero, so the level is checked to be above zero
    // first.
    EXPECT_GT (processor.getMeterLevel (0), 0.0f);
    EXPECT_EQ (processor.getMeterLevel (0), processor.getMeterLevel (1));
}

TEST_F (BlockProcessing, ChannelsBeyondTheSecondAreSilenced)
{
    prepare (48000.0);
    juce::AudioBuffer<float> buffer (4, blockSize);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, 0.5f);
    processor.processBlock (buffer, midi);

    // The first channel has to carry sound, otherwise clearing the whole buffer would pass as
    // well.
    EXPECT_GT (buffer.getMagnitude (0, 0, blockSize), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (2, 0, blockSize), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (3, 0, blockSize), 0.0f);
}

// Guards against output that depends on anything but settings, requests and input, such as
// uninitialised memory or state shared between instances.
TEST_F (BlockProcessing, TwoProcessorsFedAlikeGiveIdenticalOutput)
{
    HalvorinProcessor a, b;
    for (auto* p : { &a, &b })
    {
        setParameter (*p, "trouble", 0.7f);
        p->prepareToPlay (48000.0, blockSize);
        p->requestPluck();
    }

    // The fixed seed gives the same noise, between -0.1 and 0.1, in every run, so a failure can be
    // repeated.
    juce::Random random (42);
    juce::AudioBuffer<float> ba (2, blockSize), bb (2, blockSize);
    for (int block = 0; block < 40; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = random.nextFloat() * 0.2f - 0.1f;
                ba.setSample (c, i, x);
                bb.setSample (c, i, x);
            }
        a.processBlock (ba, midi);
        b.processBlock (bb, midi);
        // Compares bytes and not values, which is stricter: 0.0 and -0.0 are equal as floats but
        // differ here.
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (ba.getReadPointer (c), bb.getReadPointer (c), sizeof (float) * blockSize), 0);
    }
}

TEST_F (BlockProcessing, StringNotesFollowRootScaleAndOffset)
{
    // Root C (index 0), Major: string 1 sits on note 36, string 8 on 36 + 28.
    setParameter (processor, "root", 0.0f);
    setParameter (processor, "scale", 1.0f);
    // No prepareToPlay or block comes first, because the notes are worked out from the parameters
    // at the time of the call.
    EXPECT_FLOAT_EQ (processor.getStringMidiNote (0), 36.0f);
    EXPECT_FLOAT_EQ (processor.getStringMidiNote (7), 64.0f);

    // The ids count strings from 1 and the getter from 0, so string 8 is index 7: 64 - 1.5 = 62.5.
    setParameter (processor, "string8_pitch", -1.5f);
    EXPECT_FLOAT_EQ (processor.getStringMidiNote (7), 62.5f);
}

// Mixes parameter moves, transport changes, requests, tuning swaps and MIDI over 64 rounds, and
// demands that processBlock never allocates for stereo, mono, four-channel or empty buffers.
TEST_F (BlockProcessing, AudioThreadAllocatesNothing)
{
    // The counter sees an allocation when there is one.
    {
        // If the replaced operator new were not in effect, the count would stay at zero and the
        // checks further down would pass without testing anything.
        ScopedAllocationCounter counter;
        std::vector<int> v (16);
        EXPECT_GT (counter.count(), 0u);
    }

    prepare (48000.0);
    juce::AudioBuffer<float> stereo (2, blockSize), mono (1, blockSize), wide (4, blockSize), empty (2, 0);
    juce::Random random (7);
    const char* moved[] = { "spread", "decay", "coupling", "trouble", "root", "scale", "string4_pitch", "bypass" };

    for (int block = 0; block < 64; ++block)
    {
        // Message-thread work between blocks, as a host and the editor would do it.
        setParameter (processor, moved[block % 8], random.nextFloat());
        // The transport changes every four rounds, from none to playing to stopped, and keep tails
        // every eight. So playing turns to stopped at round 8 with keep tails on and at round 20
        // with it off, which covers both ways of handling a stop.
        playHead.transport =
            (block / 4) % 3 == 0 ? Transport::none : ((block / 4) % 3 == 1 ? Transport::playing : Transport::stopped);
        setParameter (processor, "keepTails", (block / 8) % 2 == 0 ? 0.0f : 1.0f);
        // The periods 5, 7 and 3 drift against each other, so requests arrive alone and together;
        // pluck and clear meet in rounds 0 and 35.
        if (block % 5 == 0)
            processor.requestPluck();
        if (block % 7 == 0)
            processor.requestClear();
        if (block % 3 == 0)
            processor.requestMeterReset();

        // Notes, releases and a new tuning table reach the audio thread too, and the
        // listener runs under the two sources that listen.
        setParameter (processor, "tuningSource", (float) ((block / 2) % 5));
        if (block % 16 == 0)
        {
            ASSERT_TRUE (processor.setTuningText ("just\n 3\n 6/5\n 3/2\n 2/1\n", {}, "just").wasOk());
        }
        // Tunings are loaded in rounds 0, 16, 32 and 48 and cleared eight rounds after each, so
        // the audio thread meets both changes repeatedly.
        if (block % 16 == 8)
            processor.clearTuning();
        midi.clear();
        // The offsets are random and need no sorting, since MidiBuffer inserts each event by its
        // sample position.
        for (int k = 0; k < 10; ++k)
            midi.addEvent (juce::MidiMessage::noteOn (1, 40 + random.nextInt (40), (juce::uint8) 90),
                           random.nextInt (blockSize));
        midi.addEvent (juce::MidiMessage::noteOff (1, 50), blockSize / 2);
        midi.addEvent (juce::MidiMessage::allNotesOff (1), blockSize - 1);

        for (auto* b : { &stereo, &mono, &wide })
            for (int c = 0; c < b->getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    b->setSample (c, i, random.nextFloat() - 0.5f);

        // Opened only after the parameter, tuning, MIDI and buffer work above, which may allocate
        // freely; just the four processBlock calls are measured.
        ScopedAllocationCounter counter;
        processor.processBlock (stereo, midi);
        processor.processBlock (mono, midi);
        processor.processBlock (wide, midi);
        processor.processBlock (empty, midi);
        ASSERT_EQ (counter.count(), 0u) << "block " << block;
    }
}
