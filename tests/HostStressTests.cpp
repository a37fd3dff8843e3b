// The built Halvorin.vst3 under stress, through JUCE's VST3 hosting (and the
// cases that apply to both formats through its LV2 hosting too): every
// sample rate and block size with hostile signals, parameter storms on the
// audio thread and from another thread, damaged state, state restored from
// another thread, the editor coming and going while audio runs, odd
// preparations, and the audio thread's heap use.
#include "HostAllocationHook.h"
#include "HostFixture.h"
#include "HostXServer.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

// Ours come first; JUCE's VST3 wrapper adds its own bypass after them.
constexpr int ourParameterCount = 58;

// --- What comes back -----------------------------------------------------------

// The loudest the output may be. The output stage blends
//   bypass * dry + (1 - bypass) * gain * (mix * fade * wet + (1 - mix) * dry)
// where the wet signal leaves a tanh saturator (|wet| <= 1), bypass, mix and
// fade lie in [0, 1] and gain is at most +6 dB (x1.995). Every term is at most
// 1.995 * max (1, |dry|), and so is any blend of them; input that is not
// finite counts as silence. A wet path that escaped its saturator, or a gain
// applied twice, lands beyond this.
float outputBound (float peakFiniteInput) { return 2.0f * std::max (1.0f, peakFiniteInput); }

std::string describe (float x)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", (double) x);
    return text;
}

// The first sample of the stretch that is not finite, subnormal or beyond the
// bound, described; empty when there is none.
std::string firstFault (const juce::AudioBuffer<float>& buffer, int start, int numSamples, float bound)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* data = buffer.getReadPointer (c);
        for (int i = start; i < start + numSamples; ++i)
        {
            const float x = data[i];
            const char* what = ! std::isfinite (x)    ? "is not finite"
                : std::fpclassify (x) == FP_SUBNORMAL ? "is subnormal"
                : std::abs (x) > bound                ? "is beyond the bound"
                                                      : nullptr;
            if (what != nullptr)
                return "channel " + std::to_string (c) + ", sample " + std::to_string (i) + ": " + describe (x) + " "
                    + what + " (bound " + describe (bound) + ")";
        }
    }
    return {};
}

// --- What goes in --------------------------------------------------------------

enum class Signal
{
    silence,
    noise,
    square,
    dc,
    hostile
};

// A continuous stereo stream of one signal after another, and the loudest
// finite sample it has produced.
class SignalSource
{
public:
    explicit SignalSource (double rateIn) : rate (rateIn) {}

    void fill (Signal signal, juce::AudioBuffer<float>& buffer, int start, int numSamples)
    {
        if (signal == Signal::hostile && previous != Signal::hostile)
            hostileStart = position;
        previous = signal;

        for (int i = 0; i < numSamples; ++i, ++position)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                const float x = next (signal, c);
                if (std::isfinite (x))
                    peakFinite = std::max (peakFinite, std::abs (x));
                buffer.setSample (c, start + i, x);
            }
        }
    }

    float peak() const { return peakFinite; }

private:
    float noise() { return random.nextFloat() * 2.0f - 1.0f; }

    float next (Signal signal, int channel)
    {
        switch (signal)
        {
            case Signal::silence:
                return 0.0f;
            case Signal::noise:
                return noise();
            case Signal::dc:
                return 1.0f;
            case Signal::square:
            {
                const auto halfPeriod = std::max<std::int64_t> (1, (std::int64_t) (rate / 220.0));
                return (position / halfPeriod) % 2 == 0 ? 1.0f : -1.0f;
            }
            case Signal::hostile:
                return hostile (channel);
        }
        return 0.0f;
    }

    // Noise salted with every kind of value that is not an ordinary number,
    // and early on a run of NaN longer than a string's whole memory (1/15 s),
    // which would fill every delay line were any of it let in.
    float hostile (int channel)
    {
        constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
        constexpr auto inf = std::numeric_limits<float>::infinity();

        const auto into = position - hostileStart;
        const auto runStart = (std::int64_t) (rate * 0.01), runLength = (std::int64_t) (rate / 15.0) + 32;
        if (into >= runStart && into < runStart + runLength)
            return nan;

        switch ((position + 3 * channel) % 16)
        {
            case 0:
                return nan;
            case 3:
                return inf;
            case 5:
                return -inf;
            case 7:
                return std::numeric_limits<float>::denorm_min();
            case 9:
                return -FLT_MIN / 2.0f;
            case 11:
                return std::numeric_limits<float>::signaling_NaN();
            case 13:
                return -nan;
            default:
                return noise();
        }
    }

    double rate;
    std::int64_t position = 0, hostileStart = 0;
    Signal previous = Signal::silence;
    juce::Random random { 0x48616c76 };
    float peakFinite = 0.0f;
};

// Feeds an instance block by block and checks every block it returns.
class Stream
{
public:
    Stream (juce::AudioPluginInstance& instanceIn, double rate, int maximumBlock)
        : instance (instanceIn),
          source (rate),
          buffer (2, std::max (1, maximumBlock))
    {}

    struct Result
    {
        std::string fault; // the first bad sample, empty when there was none
        double rms = 0.0;
    };

    // At least `numSamples` of the signal, in blocks of `block` samples.
    Result run (Signal signal, int numSamples, int block)
    {
        Result result;
        double sumOfSquares = 0.0;
        int done = 0;
        do
        {
            sumOfSquares += process (signal, block, result);
            done += block;
        } while (done < numSamples);

        result.rms = std::sqrt (sumOfSquares / (2.0 * std::max (1, done)));
        return result;
    }

    // One block of `numSamples`; returns the sum of the squared output.
    double process (Signal signal, int numSamples, Result& result)
    {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, numSamples);
        source.fill (signal, block, 0, numSamples);
        instance.processBlock (block, midi);

        if (result.fault.empty())
            result.fault = firstFault (block, 0, numSamples, outputBound (source.peak()));

        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                if (std::isfinite (block.getSample (c, i)))
                    sum += (double) block.getSample (c, i) * block.getSample (c, i);
        return sum;
    }

private:
    juce::AudioPluginInstance& instance;
    SignalSource source;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

int samplesFor (double seconds, double rate) { return (int) std::ceil (seconds * rate); }

// --- Parameters and state ------------------------------------------------------

// A value a host could send: a discrete parameter on one of its steps, a
// continuous one anywhere, often at either end.
float randomValue (const juce::AudioProcessorParameter& parameter, juce::Random& random)
{
    const int steps = parameter.getNumSteps();
    if (parameter.isDiscrete() && steps > 1)
        return (float) random.nextInt (steps) / (float) (steps - 1);

    const int pick = random.nextInt (8);
    return pick == 0 ? 0.0f : pick == 1 ? 1.0f : random.nextFloat();
}

// Moves the first `count` parameters through the host and returns the values sent.
std::vector<float> randomise (juce::AudioPluginInstance& instance, juce::Random& random, int count)
{
    std::vector<float> values;
    const auto parameters = parametersInOurOrder (instance);
    for (int i = 0; i < count && i < (int) parameters.size(); ++i)
    {
        values.push_back (randomValue (*parameters[i], random));
        parameters[i]->setValueNotifyingHost (values.back());
    }
    return values;
}

// The parameters a saved state carries: ours, and the bypass that JUCE's VST3
// wrapper adds inside the plug-in. The bypass JUCE's LV2 hosting adds lives
// in the host alone.
int allParameters (juce::AudioPluginInstance& instance)
{
    return std::min (instance.getParameters().size(), ourParameterCount + 1)
        - (HostedHalvorin::currentFormatIsLv2() ? 1 : 0);
}

// JUCE's LV2 hosting carries parameter changes, both ways, in the atom
// messages of the next block it processes; VST3 hosting needs no block. A
// short block of silence delivers them in either format.
void settle (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> buffer (std::max (2, instance.getTotalNumOutputChannels()), 32);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}

// The host's view of every parameter matches `expected`. Continuous values
// may move a little: a pitch offset is kept in hundredths of a semitone over
// a 72-semitone range, up to 7e-5 of the range away from what was sent.
void expectValues (juce::AudioPluginInstance& instance, const std::vector<float>& expected)
{
    const auto parameters = parametersInOurOrder (instance);
    ASSERT_GE (parameters.size(), expected.size());
    for (int i = 0; i < (int) expected.size(); ++i)
    {
        const float tolerance = parameters[i]->isDiscrete() ? 1.0e-6f : 1.0e-4f;
        EXPECT_NEAR (parameters[i]->getValue(), expected[(size_t) i], tolerance)
            << "parameter " << i << " (" << parameters[i]->getName (64) << ")";
    }
}

std::vector<float> valuesOf (juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    for (auto* p : parametersInOurOrder (instance))
        values.push_back (p->getValue());
    return values;
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return block;
}

// The plug-in's own state inside a host's saved state: JUCE's host wraps it,
// base64 encoded, in a VST3PluginState element.
juce::MemoryBlock componentStateIn (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

// A host's saved state carrying `component` as the plug-in's own bytes, as a
// project file whose plug-in chunk is damaged would.
juce::MemoryBlock hostStateCarrying (const juce::MemoryBlock& component)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

// copyXmlToBinary's layout: a magic number, the text's length (or a claimed
// one), the text.
juce::MemoryBlock binaryXml (const juce::String& text, std::optional<std::uint32_t> claimedLength = {})
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) claimedLength.value_or ((std::uint32_t) text.getNumBytesAsUTF8()));
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String xmlTextOf (const juce::MemoryBlock& component)
{
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize()))
        return xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    return {};
}

// --- Threads -------------------------------------------------------------------

// A host's audio thread: noise in, blocks out, every block checked.
class AudioThread
{
public:
    AudioThread (juce::AudioPluginInstance& instanceIn, int blockSizeIn)
        : instance (instanceIn),
          blockSize (blockSizeIn),
          thread ([this] { run(); })
    {}

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    int blocks() const { return processed.load(); }

    // Waits until `count` more blocks have been processed.
    bool waitForMoreBlocks (int count)
    {
        const int target = blocks() + count;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (blocks() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (1ms);
        return blocks() >= target;
    }

    std::string fault() const
    {
        const std::lock_guard lock (faultLock);
        return firstFaultSeen;
    }

private:
    void run()
    {
        SignalSource source (48000.0);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        while (running)
        {
            source.fill (Signal::noise, buffer, 0, blockSize);
            instance.processBlock (buffer, midi);

            if (auto fault = firstFault (buffer, 0, blockSize, outputBound (source.peak())); ! fault.empty())
            {
                const std::lock_guard lock (faultLock);
                if (firstFaultSeen.empty())
                    firstFaultSeen = "block " + std::to_string (processed.load()) + ", " + fault;
            }
            ++processed;
        }
    }

    juce::AudioPluginInstance& instance;
    const int blockSize;
    std::atomic<bool> running { true };
    std::atomic<int> processed { 0 };
    mutable std::mutex faultLock;
    std::string firstFaultSeen;
    std::thread thread; // last: it starts running at construction
};

// Restores `first` and `second` in turn from another thread, at least `rounds`
// times and until the audio thread has reached `blocks`, ending on `second`.
// JUCE's host takes the message manager's lock for a restore, so this (the
// message) thread runs its loop meanwhile. False if it did not finish.
bool restoreAlternately (juce::AudioPluginInstance& instance, const juce::MemoryBlock& first,
                         const juce::MemoryBlock& second, int rounds, const AudioThread& audio, int blocks)
{
    std::atomic<bool> done { false };
    std::thread restorer (
        [&]
        {
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            for (int round = 0; round < rounds || round % 2 == 1
                 || (audio.blocks() < blocks && std::chrono::steady_clock::now() < deadline);
                 ++round)
            {
                const auto& state = round % 2 == 0 ? first : second;
                instance.setStateInformation (state.getData(), (int) state.getSize());
            }
            done = true;
        });

    const bool finished = pumpUntil ([&] { return done.load(); }, 60s);
    restorer.join();
    return finished;
}

// A transport the test switches between playing and stopped.
class SwitchedPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setIsPlaying (playing.load());
        position.setBpm (120.0);
        return position;
    }

    std::atomic<bool> playing { false };
};

} // namespace

// --- Every rate and block size, every signal --------------------------------------

struct RateAndBlock
{
    PluginFormat format;
    double rate;
    int block;
};

PluginFormat formatOf (const RateAndBlock& c) { return c.format; }

void PrintTo (const RateAndBlock& c, std::ostream* out)
{
    *out << formatName (c.format) << ", " << c.rate << " Hz, " << c.block << " samples";
}

// JUCE's LV2 hosting maps each parameter's plain range linearly to 0..1; the
// top of the output level is 1 either way.
using HostStressSignals = HostedInEachFormat<RateAndBlock>;

TEST_P (HostStressSignals, OutputStaysFiniteNormalAndBoundedForEverySignal)
{
    const auto [format, rate, block] = GetParam();
    auto instance = instantiate (rate, block);
    ASSERT_NE (instance, nullptr);

    // The output level at its +6 dB top, where the bound is closest.
    parametersInOurOrder (*instance)[11]->setValueNotifyingHost (1.0f);
    instance->prepareToPlay (rate, block);
    Stream stream (*instance, rate, block);

    struct Segment
    {
        const char* name;
        Signal signal;
        double seconds;
    };

    // One stream, so that each signal meets what the previous one left in the strings.
    const Segment segments[] = {
        { "silence", Signal::silence, 0.02 },
        { "white noise", Signal::noise, 0.05 },
        { "full-scale square", Signal::square, 0.05 },
        { "DC", Signal::dc, 0.05 },
        { "NaN, infinity and subnormal input", Signal::hostile, 0.1 },
        { "noise after the bad input", Signal::noise, 0.25 },
        { "silence after the bad input", Signal::silence, 0.05 },
    };

    Stream::Result last;
    for (const auto& segment : segments)
    {
        SCOPED_TRACE (segment.name);
        last = stream.run (segment.signal, samplesFor (segment.seconds, rate), block);
        EXPECT_EQ (last.fault, "");
    }

    // Bad input must not poison the strings: they still ring after it. The
    // ring-out measures 0.08 to 0.12 here; strings silenced by a NaN leave only
    // what the output stage still holds from before, below 0.005.
    EXPECT_GT (last.rms, 0.02) << "the resonance died after the bad input";
}

INSTANTIATE_TEST_SUITE_P (EveryRateAndBlockSize, HostStressSignals,
                          ::testing::ValuesIn (
                              []
                              {
                                  std::vector<RateAndBlock> cases;
                                  for (auto format : { PluginFormat::vst3, PluginFormat::lv2 })
                                      for (double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
                                          for (int block : { 1, 16, 64, 511, 1024, 4096 })
                                              cases.push_back ({ format, rate, block });
                                  return cases;
                              }()),
                          [] (const ::testing::TestParamInfo<RateAndBlock>& info)
                          {
                              return formatName (info.param.format) + "Rate" + std::to_string ((int) info.param.rate)
                                  + "Block" + std::to_string (info.param.block);
                          });

using HostStressBlocks = HostedInEachFormat<PluginFormat>;
INSTANTIATE_TEST_SUITE_P (EachFormat, HostStressBlocks, ::testing::Values (PluginFormat::vst3, PluginFormat::lv2),
                          formatTestName);

TEST_P (HostStressBlocks, VaryingBlockSizesWithinThePreparedSize)
{
    constexpr int prepared = 512;
    auto instance = instantiate (48000.0, prepared);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, prepared);
    Stream stream (*instance, 48000.0, prepared);

    const int sizes[] = { 512, 1, 17, 0, 511, 64, 3, 300, 0, 128, 512, 7, 2, 509 };
    for (const auto signal : { Signal::noise, Signal::hostile, Signal::square, Signal::silence })
    {
        for (int round = 0; round < 4; ++round)
        {
            for (const int size : sizes)
            {
                SCOPED_TRACE ("block of " + std::to_string (size));
                Stream::Result result;
                stream.process (signal, size, result);
                ASSERT_EQ (result.fault, "");
            }
        }
    }
}

// Hosts are not meant to, but some do. JUCE's VST3 wrapper copies each block
// into scratch buffers sized for the announced block size; unpatched, a longer
// block overran the heap before the plug-in's own code ran (tools/juce-patches).
TEST_P (HostStressBlocks, ABlockTwiceThePreparedSize)
{
    constexpr int prepared = 512;
    auto instance = instantiate (48000.0, prepared);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, prepared);
    Stream stream (*instance, 48000.0, 2 * prepared);

    for (const auto signal : { Signal::noise, Signal::hostile, Signal::silence })
    {
        for (const int size : { prepared, 2 * prepared, 64, 2 * prepared, prepared })
        {
            SCOPED_TRACE ("block of " + std::to_string (size));
            Stream::Result result;
            stream.process (signal, size, result);
            ASSERT_EQ (result.fault, "");
        }
    }
}

// A tail left to die away passes through every tiny level on its way to
// silence: that is where subnormal numbers would appear.
TEST_P (HostStressBlocks, ADyingTailNeverTurnsSubnormal)
{
    for (const double rate : { 44100.0, 192000.0 })
    {
        SCOPED_TRACE ("at " + std::to_string ((int) rate) + " Hz");
        auto instance = instantiate (rate, 256);
        ASSERT_NE (instance, nullptr);

        // Shortest decay, fully wet, no feedback or freeze to hold the strings up.
        const auto parameters = parametersInOurOrder (*instance);
        parameters[2]->setValueNotifyingHost (0.0f); // decay
        parameters[8]->setValueNotifyingHost (0.0f); // feedback
        parameters[9]->setValueNotifyingHost (0.0f); // trouble
        parameters[10]->setValueNotifyingHost (1.0f); // mix
        parameters[12]->setValueNotifyingHost (0.0f); // freeze
        instance->prepareToPlay (rate, 256);

        Stream stream (*instance, rate, 256);
        auto excited = stream.run (Signal::noise, samplesFor (0.1, rate), 256);
        EXPECT_EQ (excited.fault, "");
        EXPECT_GT (excited.rms, 1.0e-3) << "the strings were never excited";

        Stream::Result tail;
        for (int second = 0; second < 6 && tail.fault.empty(); ++second)
            tail = stream.run (Signal::silence, samplesFor (1.0, rate), 256);
        EXPECT_EQ (tail.fault, "");

        // Below the smallest normal number by now: the tail has gone all the way
        // down through the range where subnormal numbers live.
        EXPECT_LT (tail.rms, (double) FLT_MIN) << "the tail did not die away";
    }
}

// --- Parameter storms --------------------------------------------------------------

using HostStressParameters = HostedInEachFormat<PluginFormat>;
INSTANTIATE_TEST_SUITE_P (EachFormat, HostStressParameters, ::testing::Values (PluginFormat::vst3, PluginFormat::lv2),
                          formatTestName);

// JUCE's wrapper bypass stays out of these storms: while it is on, the
// wrapper hands the input back without calling the plug-in, which would leave
// stretches of the run testing nothing of ours. The state tests restore it.
TEST_P (HostStressParameters, EveryParameterMovedEvery32SamplesOnTheAudioThread)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512, step = 32;
    auto instance = instantiate (rate, block);
    ASSERT_NE (instance, nullptr);
    ASSERT_GE (allParameters (*instance), ourParameterCount);

    SwitchedPlayHead transport;
    instance->setPlayHead (&transport);
    instance->prepareToPlay (rate, block);

    Stream stream (*instance, rate, block);
    juce::Random random (0x70617261);
    const int blocks = samplesFor (1.0, rate) / block;

    for (int b = 0; b < blocks; ++b)
    {
        // The transport starts and stops now and then, which starts and cuts fades.
        if (b % 11 == 0)
            transport.playing = ! transport.playing.load();

        for (int start = 0; start < block; start += step)
        {
            randomise (*instance, random, ourParameterCount);
            Stream::Result result;
            stream.process (b % 5 == 4 ? Signal::hostile : Signal::noise, step, result);
            ASSERT_EQ (result.fault, "") << "block " << b << ", sub-block at " << start;
        }
    }
    instance->setPlayHead (nullptr);
}

TEST_P (HostStressParameters, ParametersSetFromAnotherThreadWhileAudioRuns)
{
    auto instance = instantiate (48000.0, 128);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 128);

    std::vector<float> lastSent;
    std::atomic<bool> setterDone { false };
    int blocksWhileSetting = 0;
    {
        AudioThread audio (*instance, 128);
        ASSERT_TRUE (audio.waitForMoreBlocks (4));
        const int before = audio.blocks();

        std::thread setter (
            [&]
            {
                // However the threads are scheduled, audio runs alongside for a while.
                juce::Random random (0x73657474);
                const auto deadline = std::chrono::steady_clock::now() + 20s;
                for (int round = 0;
                     round < 400 || (audio.blocks() < before + 50 && std::chrono::steady_clock::now() < deadline);
                     ++round)
                {
                    lastSent = randomise (*instance, random, ourParameterCount);
                    std::this_thread::yield();
                }
                setterDone = true;
            });

        // The host's message thread keeps delivering the edits to the plug-in's controller meanwhile.
        EXPECT_TRUE (pumpUntil ([&] { return setterDone.load(); }));
        setter.join();
        blocksWhileSetting = audio.blocks() - before;

        // Long enough for the last values to reach the processor.
        EXPECT_TRUE (audio.waitForMoreBlocks (8));
        audio.stop();
        EXPECT_EQ (audio.fault(), "");
    }
    EXPECT_GE (blocksWhileSetting, 50) << "too little audio ran while the parameters moved";

    // The last values sent are the ones the plug-in keeps: a second instance
    // given its state shows them.
    auto copy = instantiate (48000.0, 128);
    ASSERT_NE (copy, nullptr);
    copy->prepareToPlay (48000.0, 128);
    const auto saved = stateOf (*instance);
    copy->setStateInformation (saved.getData(), (int) saved.getSize());
    settle (*copy);
    auto expected = valuesOf (*copy);
    std::copy (lastSent.begin(), lastSent.end(), expected.begin());
    expectValues (*copy, expected);
}

// --- State ---------------------------------------------------------------------------

// Saved state in each format; the damaged blocks and the VST3 host's own
// envelope below are the VST3's.
using HostStressStateInEachFormat = HostedInEachFormat<PluginFormat>;
INSTANTIATE_TEST_SUITE_P (EachFormat, HostStressStateInEachFormat,
                          ::testing::Values (PluginFormat::vst3, PluginFormat::lv2), formatTestName);

// Where a restore from another thread meets the audio: a hosted instance
// with two random sounds of ours saved, A and then B, which stays current,
// and a host's audio thread running on it. The audio thread stops before the
// instance goes.
template <typename Base>
class TwoStatesAndAudio : public Base
{
protected:
    // Call through ASSERT_NO_FATAL_FAILURE; each test gives its own seed.
    void startWithTwoStates (std::int64_t seed)
    {
        instance = Base::instantiate (48000.0, 256);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 256);
        juce::Random random (seed);

        // Ours only: with JUCE's bypass on, the audio thread would not reach the plug-in.
        randomise (*instance, random, ourParameterCount);
        valuesA = valuesOf (*instance);
        stateA = stateOf (*instance);
        randomise (*instance, random, ourParameterCount);
        valuesB = valuesOf (*instance);
        stateB = stateOf (*instance);

        audio = std::make_unique<AudioThread> (*instance, 256);
        ASSERT_TRUE (audio->waitForMoreBlocks (4));
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::vector<float> valuesA, valuesB;
    juce::MemoryBlock stateA, stateB;
    std::unique_ptr<AudioThread> audio;
};

class HostStressState : public TwoStatesAndAudio<HostedHalvorin>
{};

TEST_P (HostStressStateInEachFormat, RandomisedParametersComeBackFromSavedState)
{
    auto instance = instantiate (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    juce::Random random (0x73746174);

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const auto expected = randomise (*instance, random, allParameters (*instance));
        settle (*instance);
        const auto saved = stateOf (*instance);

        randomise (*instance, random, allParameters (*instance));
        settle (*instance);
        instance->setStateInformation (saved.getData(), (int) saved.getSize());
        settle (*instance);
        expectValues (*instance, expected);
        EXPECT_TRUE (stateOf (*instance) == saved) << "restoring a state and saving it again changed its bytes";

        auto other = instantiate (44100.0, 256);
        ASSERT_NE (other, nullptr);
        other->prepareToPlay (44100.0, 256);
        other->setStateInformation (saved.getData(), (int) saved.getSize());
        settle (*other);
        expectValues (*other, expected);
    }
}

TEST_P (HostStressStateInEachFormat, SavingTwiceGivesIdenticalBytesEvenWithAudioBetween)
{
    auto instance = instantiate (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    juce::Random random (0x74776963);
    randomise (*instance, random, allParameters (*instance));
    settle (*instance);

    const auto first = stateOf (*instance);
    const auto second = stateOf (*instance);
    EXPECT_GT (first.getSize(), 0u);
    EXPECT_TRUE (first == second) << first.getSize() << " bytes, then " << second.getSize();

    Stream stream (*instance, 48000.0, 512);
    EXPECT_EQ (stream.run (Signal::noise, 48000 / 4, 512).fault, "");
    EXPECT_TRUE (stateOf (*instance) == first) << "processing audio changed the saved state";
}

TEST_F (HostStressState, DamagedOrForeignStateChangesNothing)
{
    instance = instantiate (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    juce::Random random (0x62616421);

    // The damaged blocks are made from another sound than the current one, so
    // that taking any part of them would show.
    randomise (*instance, random, allParameters (*instance));
    const auto otherHostState = stateOf (*instance);
    const auto other = componentStateIn (otherHostState);
    const auto otherText = xmlTextOf (other);
    const auto otherValues = valuesOf (*instance);
    ASSERT_GT (other.getSize(), 8u);
    ASSERT_TRUE (otherText.startsWith ("<HalvorinState")) << otherText;
    const auto textLength = (size_t) otherText.getNumBytesAsUTF8();

    const auto currentValues = randomise (*instance, random, allParameters (*instance));
    const auto before = stateOf (*instance);

    const auto truncated = [&] (size_t bytes)
    { return juce::MemoryBlock (other.getData(), std::min (bytes, other.getSize())); };
    const auto garbage = [&] (size_t bytes, bool withHeader)
    {
        juce::MemoryBlock block (bytes);
        for (size_t i = 0; i < bytes; ++i)
            block[i] = (char) random.nextInt (256);
        if (withHeader)
            block.copyFrom (binaryXml ({}, 1u << 30).getData(), 0, 8); // claims a gigabyte of text
        return block;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        bool damagedForTheHostToo = true;
    };

    const Case cases[] = {
        { "empty", {} },
        { "cut inside the header", truncated (5) },
        { "only the header", truncated (8) },
        { "cut in the middle of the text", truncated (8 + textLength / 2) },
        { "cut before the last character", truncated (8 + textLength - 1) },
        { "random bytes", garbage (4096, false) },
        { "random bytes after a header claiming a gigabyte", garbage (4096, true) },
        { "another plug-in's state", binaryXml ("<OtherPluginState spread=\"0.1\" mix=\"1\"/>") },
        { "our text without the binary header", juce::MemoryBlock (otherText.toRawUTF8(), textLength) },
        { "our text with a document type declaration", binaryXml ("<!DOCTYPE HalvorinState>" + otherText) },
        { "a host's saved state given as the plug-in's own", otherHostState, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // As the plug-in's own bytes inside an intact host state, and as the
        // host's whole state.
        std::vector<juce::MemoryBlock> deliveries { hostStateCarrying (c.block) };
        if (c.damagedForTheHostToo)
            deliveries.push_back (c.block);

        for (const auto& block : deliveries)
        {
            instance->setStateInformation (block.getData(), (int) block.getSize());
            EXPECT_TRUE (stateOf (*instance) == before) << "the saved state changed";
            expectValues (*instance, currentValues);
        }
    }

    // The same route with the intact bytes does reach the plug-in.
    const auto intact = hostStateCarrying (other);
    instance->setStateInformation (intact.getData(), (int) intact.getSize());
    expectValues (*instance, otherValues);
}

TEST_F (HostStressState, StateSetFromAnotherThreadWhileAudioRuns)
{
    ASSERT_NO_FATAL_FAILURE (startWithTwoStates (0x62676e64));
    const int before = audio->blocks();

    // JUCE's host takes the message manager's lock for a restore, so this
    // thread keeps its message loop running meanwhile.
    EXPECT_TRUE (restoreAlternately (*instance, stateA, stateB, 20, *audio, before + 20));
    EXPECT_GE (audio->blocks(), before + 20) << "too little audio ran while the state was restored";
    EXPECT_TRUE (audio->waitForMoreBlocks (4));
    audio->stop();
    EXPECT_EQ (audio->fault(), "");

    // The last restore wins, whole.
    expectValues (*instance, valuesB);
    EXPECT_TRUE (stateOf (*instance) == stateB);
}

// --- The editor --------------------------------------------------------------------

class HostStressEditor : public TwoStatesAndAudio<HostedHalvorin>
{
protected:
    // The display must be known before anything in the process connects to X:
    // the plug-in's own copy of JUCE connects as soon as the plug-in loads.
    static void SetUpTestSuite()
    {
        xvfb = findInPath ("Xvfb");
        if (! xvfb.empty())
        {
            hostx::installErrorHandlers();
            display = hostx::startVirtualDisplay (xvfb);
            if (! display.empty())
                setenv ("DISPLAY", display.c_str(), 1);
        }
        HostedHalvorin::SetUpTestSuite();
    }

    void SetUp() override
    {
        if (xvfb.empty())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE (display.empty()) << "Xvfb did not start";
    }

    void TearDown() override
    {
        if (hostx::errorCount() > 0)
            std::printf ("X protocol errors so far: %d, first: %s\n", hostx::errorCount(),
                         hostx::errorSummary().c_str());
    }

    // The host's editor window on the desktop, with the plug-in's editor
    // embedded and showing in it; null when it did not appear.
    static std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioPluginInstance& instance)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        if (editor == nullptr)
            return editor;

        editor->addToDesktop (0);
        editor->setVisible (true);

        hostx::ViewableWindow embedded;
        const bool shown = pumpUntil (
            [&]
            {
                // Our window, then the host's embedding window, then the plug-in's own.
                embedded = hostx::deepestViewableDescendant (display, windowOf (*editor));
                return embedded.depth >= 2;
            },
            10s);

        EXPECT_TRUE (shown) << "the plug-in's editor did not appear inside the host's window";
        EXPECT_GE (embedded.width, 900);
        EXPECT_GE (embedded.height, 600);
        return shown ? std::move (editor) : nullptr;
    }

    static unsigned long windowOf (juce::Component& component)
    {
        auto* peer = component.getPeer();
        return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    }

    static inline std::string xvfb, display;
};

TEST_F (HostStressEditor, OpensAndClosesRepeatedlyWhileAnotherThreadProcesses)
{
    instance = instantiate (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    audio = std::make_unique<AudioThread> (*instance, 256);
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const int before = audio->blocks();
        auto editor = openEditor (*instance);
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (pumpUntil ([&] { return audio->blocks() >= before + 20; })) << "audio stalled";
        pumpFor (50ms);
        editor.reset();
        EXPECT_TRUE (pumpUntil ([] { return ! hostx::anyWindowShowing (display); }, 5s))
            << "a window stayed on screen after the editor closed";
    }
    audio->stop();
    EXPECT_EQ (audio->fault(), "");
}

TEST_F (HostStressEditor, StateSetWhileTheEditorIsOpenAndAudioRuns)
{
    ASSERT_NO_FATAL_FAILURE (startWithTwoStates (0x65646974));
    auto editor = openEditor (*instance);
    ASSERT_NE (editor, nullptr);

    // From the message thread, as a host loading a project does.
    instance->setStateInformation (stateA.getData(), (int) stateA.getSize());
    pumpFor (100ms);
    expectValues (*instance, valuesA);

    // From another thread, while the editor refreshes on this one.
    EXPECT_TRUE (restoreAlternately (*instance, stateA, stateB, 10, *audio, audio->blocks() + 10));
    pumpFor (100ms);

    expectValues (*instance, valuesB);
    EXPECT_TRUE (stateOf (*instance) == stateB);
    EXPECT_GE (hostx::deepestViewableDescendant (display, windowOf (*editor)).depth, 2)
        << "the plug-in's editor is no longer showing";

    editor.reset();
    audio->stop();
    EXPECT_EQ (audio->fault(), "");
}

// A host on a scaled display reports the scale: VST3's content scale
// (IPlugViewContentScaleSupport), LV2's ui:scaleFactor option. The plug-in's
// window then fills the scale's number of pixels, as it does offscreen
// (halvorin_editor_tests draws the picture), and shrinks back at 1.
TEST_F (HostStressEditor, TheEditorTakesTheScaleTheHostReports)
{
    for (const auto format : { PluginFormat::vst3, PluginFormat::lv2 })
    {
        SCOPED_TRACE (formatName (format));
        currentFormat = format;
        auto instance = instantiate (48000.0, 256);
        ASSERT_NE (instance, nullptr);
        auto editor = openEditor (*instance);
        ASSERT_NE (editor, nullptr);

        for (const float scale : { 1.5f, 2.0f, 1.0f })
        {
            editor->setScaleFactor (scale);
            const int width = juce::roundToInt (1200 * scale), height = juce::roundToInt (800 * scale);
            hostx::ViewableWindow embedded;
            const bool sized = pumpUntil (
                [&]
                {
                    embedded = hostx::deepestViewableDescendant (display, windowOf (*editor));
                    return embedded.width == width && embedded.height == height;
                },
                10s);
            EXPECT_TRUE (sized) << "at " << scale << " the plug-in's window is " << embedded.width << " x "
                                << embedded.height << ", not " << width << " x " << height;
        }

        editor.reset();
        instance.reset();
    }
    currentFormat = PluginFormat::vst3;
}

// --- Preparation ---------------------------------------------------------------------

class HostStressLifecycle : public HostedHalvorin
{};

TEST_F (HostStressLifecycle, ReleaseAndPrepareCyclesKeepTheOutputSafe)
{
    auto instance = instantiate (48000.0, 512);
    ASSERT_NE (instance, nullptr);

    struct Cycle
    {
        double rate;
        int block;
    };
    const Cycle cycles[] = { { 48000.0, 512 },  { 192000.0, 4096 }, { 22050.0, 1 },   { 44100.0, 64 },
                             { 96000.0, 1024 }, { 48000.0, 512 },   { 88200.0, 511 }, { 192000.0, 16 } };
    for (int round = 0; round < 2; ++round)
    {
        for (const auto& cycle : cycles)
        {
            SCOPED_TRACE (std::to_string ((int) cycle.rate) + " Hz, " + std::to_string (cycle.block) + " samples");
            instance->prepareToPlay (cycle.rate, cycle.block);
            Stream stream (*instance, cycle.rate, cycle.block);
            EXPECT_EQ (stream.run (Signal::noise, samplesFor (0.02, cycle.rate), cycle.block).fault, "");

            // Prepared again, for a larger block, without a release in between;
            // JUCE's host deactivates the plug-in and prepares it afresh.
            if (round == 1)
                instance->prepareToPlay (cycle.rate, cycle.block + 1);
            EXPECT_EQ (stream.run (Signal::noise, samplesFor (0.02, cycle.rate), cycle.block).fault, "");
            instance->releaseResources();
        }
    }
}

TEST_F (HostStressLifecycle, PreparationWithAZeroOrInvalidRateOrZeroBlockSize)
{
    struct Case
    {
        const char* name;
        double rate;
        int block;
    };

    const Case cases[] = {
        { "0 Hz", 0.0, 512 },
        { "0 samples", 48000.0, 0 },
        { "0 Hz and 0 samples", 0.0, 0 },
        { "a negative rate", -48000.0, 512 },
        { "a rate that is not a number", std::numeric_limits<double>::quiet_NaN(), 512 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto instance = instantiate (48000.0, 512);
        ASSERT_NE (instance, nullptr);

        // A host may still send blocks, even after announcing none.
        instance->prepareToPlay (c.rate, c.block);
        const int block = c.block > 0 ? c.block : 256;
        Stream odd (*instance, 48000.0, block);
        for (int b = 0; b < 8; ++b)
        {
            Stream::Result result;
            odd.process (Signal::noise, block, result);
            EXPECT_EQ (result.fault, "") << "block " << b;
        }
        instance->releaseResources();

        instance->prepareToPlay (48000.0, 512);
        Stream stream (*instance, 48000.0, 512);
        const auto result = stream.run (Signal::noise, 48000 / 5, 512);
        EXPECT_EQ (result.fault, "");
        EXPECT_GT (result.rms, 1.0e-3) << "no sound after a proper preparation";
    }
}

// --- The audio thread's heap use -------------------------------------------------------

class HostStressAllocation : public HostedHalvorin
{};

TEST_F (HostStressAllocation, AudioThreadAllocatesNothingInTheHostedPlugin)
{
    if (! allocationhook::available)
        GTEST_SKIP() << "the sanitizer's runtime replaces malloc in this build, so the allocation hook is left out";

    auto instance = instantiate (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    SwitchedPlayHead transport;
    instance->setPlayHead (&transport);
    instance->prepareToPlay (48000.0, 256);

    // The hook must see the plug-in's own allocations, or a zero below would mean nothing.
    allocationhook::reset();
    {
        allocationhook::Counting counting;
        juce::MemoryBlock saved;
        instance->getStateInformation (saved);
    }
    const auto control = allocationhook::callers();
    ASSERT_GT (allocationhook::allocations(), 0u) << "the hook counted nothing";
    ASSERT_TRUE (std::any_of (control.begin(), control.end(),
                              [] (const std::string& line) { return line.find ("Halvorin.so") != std::string::npos; }))
        << "none of the counted allocations came from the plug-in";

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            SignalSource source (48000.0);
            juce::Random random (0x616c6c6f);

            const auto processBlock = [&] (int b, bool count)
            {
                // Outside the counted region: the host's side of a parameter change.
                if (b % 3 == 0)
                    randomise (*instance, random, ourParameterCount);
                if (b % 40 == 0)
                    transport.playing = ! transport.playing.load();
                source.fill (b % 7 == 3 ? Signal::hostile : Signal::noise, buffer, 0, 256);

                if (count)
                {
                    allocationhook::Counting counting;
                    instance->processBlock (buffer, midi);
                }
                else
                {
                    instance->processBlock (buffer, midi);
                }
            };

            for (int b = 0; b < 16; ++b)
                processBlock (b, false);

            allocationhook::reset();
            for (int b = 0; b < 600; ++b)
                processBlock (b, true);
        });
    audio.join();
    instance->setPlayHead (nullptr);

    std::string list;
    for (const auto& line : allocationhook::callers())
        list += "\n  " + line;
    EXPECT_EQ (allocationhook::allocations(), 0u) << list;
    EXPECT_EQ (allocationhook::releases(), 0u) << list;
}
