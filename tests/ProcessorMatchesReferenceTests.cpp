// The processor runs the vector bank; StringBank, the literal per-sample engine, stays the
// reference. Each case renders ten seconds through the real processor on every instruction set
// this machine can run, and through a model of the processor's block logic driving the
// reference, and asks that the two stay within 2e-5 of each other all the way.

#include "engine/reference/StringBank.h"
#include "engine/vector/VectorBank.h"
#include "processor/FadeTransport.h"
#include "processor/HalvorinProcessor.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace
{
constexpr float kTolerance = 2.0e-5f;
constexpr double kSeconds = 10.0;

// While known is false the position is empty, which is how a host without transport information
// looks. The renderer gives the processor this object and scripts change it between blocks.
class ScriptedPlayHead final : public juce::AudioPlayHead
{
public:
    bool known = false;
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! known)
            return {};
        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }
};

// Takes plain units and sets the parameter the way a host or control does, bypassing the
// processor's own undo functions.
void setParameter (HalvorinProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// What may change at the start of a block: parameters, the transport and the two buttons.
struct BlockEvents
{
    HalvorinProcessor& processor;
    ScriptedPlayHead& playHead;
    double seconds; // where the block starts
    int blockIndex;
};

// The defaults describe a stereo render at 48 kHz in blocks of 512, so a case states only what
// differs. setUp runs once before the processor is prepared, and script runs before every block.
struct BankCase
{
    const char* name;
    double rate = 48000.0;
    int blockSize = 512;
    bool mono = false;
    std::function<void (HalvorinProcessor&)> setUp = [] (HalvorinProcessor&) {};
    std::function<void (BlockEvents&)> script = [] (BlockEvents&) {};
    bool hostileInput = false; // NaN, infinities and subnormals among the samples
};

// GoogleTest finds this by its name and argument type, so it must stay in the same namespace as
// BankCase. It makes failures show the case's name instead of the bytes of the struct.
void PrintTo (const BankCase& c, std::ostream* os) { *os << c.name; }

// Noise at about -12 dBFS for 1.5 s, a chord from 3 to 4 s, then silence for the tails.
float inputSample (std::int64_t frame, int channel, double rate, std::uint32_t& noise, bool hostile)
{
    const double t = (double) frame / rate;
    // Advances on every call, even when no noise is heard, and relies on unsigned wrap-around. The
    // sequence thus depends only on the seed and on the order of calls.
    noise = noise * 1664525u + 1013904223u;
    float x = 0.0f;
    // Dropping the low 8 bits leaves 24, which a float holds exactly. Dividing by 2 to the power
    // of 24 and scaling gives -1 up to just below 1, then a quarter of that. In the chord the
    // upper tone is 330 Hz on the left and 333 Hz on the right, so the channels differ.
    if (t < 1.5)
        x = ((float) (noise >> 8) / 16777216.0f * 2.0f - 1.0f) * 0.25f;
    else if (t >= 3.0 && t < 4.0)
        x = (float) (0.1 * (std::sin (2.0 * M_PI * 220.0 * t) + std::sin (2.0 * M_PI * (330.0 + 3.0 * channel) * t)));

    if (hostile)
    {
        // Each bad value comes once in 997 frames, on every channel. As 997 shares no factor with
        // the block size of 512, the values drift through all positions in a block instead of
        // returning to the same ones.
        switch (frame % 997)
        {
            case 11:
                return std::numeric_limits<float>::quiet_NaN();
            case 211:
                return std::numeric_limits<float>::infinity();
            case 401:
                return -std::numeric_limits<float>::infinity();
            case 601:
                return 1.0e-41f; // subnormal
            case 801:
                return -3.0e-39f;
            default:
                break;
        }
    }
    return x;
}

// The processor's block logic (transport, fades, the buttons, mono) around the reference bank,
// frame by frame. The fade and the transport are the processor's own FadeTransport.
class ReferenceModel
{
public:
    void prepare (double rate)
    {
        bank.prepare (rate);
        fade.prepare (rate);
    }

    // Works in place, and a null right pointer means mono. Parameters are read once per block, so
    // they hold for all its frames. The transport is handled first, then clear, then pluck, and
    // that order matters when several fall in the same block.
    void block (const HalvorinProcessor& processor, const ScriptedPlayHead& playHead, bool pluck, bool clear,
                float* left, float* right, int numSamples)
    {
        bank.target = processor.snapshotParameters();
        const bool keepTails = processor.getParameterValue ("keepTails") > 0.5f;
        if (fade.startBlock (keepTails, playHead.known ? std::optional<bool> (playHead.playing) : std::nullopt))
            bank.clear();
        // This only tells the fade; the bank itself is emptied in the loop below, once advancing
        // the fade reports that it is time.
        if (clear)
            fade.clear();
        if (pluck)
        {
            fade.pluck();
            bank.triggerBurst();
        }

        for (int j = 0; j < numSamples; ++j)
        {
            // Looks at the current frame alone, as the fade is advanced by one at the end of each
            // pass.
            const float gain = fade.fading() ? fade.gain (0) : 1.0f;
            if (right != nullptr)
            {
                const auto out = bank.processSample (left[j], right[j], gain);
                left[j] = out.left;
                right[j] = out.right;
            }
            else
            {
                // Mono feeds the same sample to both inputs and averages the two outputs.
                const auto out = bank.processSample (left[j], left[j], gain);
                left[j] = (out.left + out.right) * 0.5f;
            }
            // Advancing comes after the frame has been processed, so a clear takes effect from the
            // next frame on.
            if (fade.advance (1))
                bank.clear();
        }
    }

private:
    halvorin::StringBank bank;
    halvorin::FadeTransport fade;
};

struct Render
{
    std::vector<float> left, right;
};

// Renders the case through the processor, and, when `reference` is given, through the model
// of the processor around StringBank with the same parameters and events.
Render render (const BankCase& c, Render* reference)
{
    HalvorinProcessor processor;
    ScriptedPlayHead playHead;
    processor.setPlayHead (&playHead);
    // Comes before prepareToPlay, so the processor is prepared with the case's values already in
    // place.
    c.setUp (processor);
    const int channels = c.mono ? 1 : 2;
    processor.setPlayConfigDetails (channels, channels, c.rate, c.blockSize);
    processor.prepareToPlay (c.rate, c.blockSize);
    ReferenceModel model;
    model.prepare (c.rate);

    const auto total = (std::int64_t) std::llround (kSeconds * c.rate);
    Render out;
    out.left.resize ((size_t) total);
    out.right.resize ((size_t) total);
    if (reference != nullptr)
    {
        reference->left.resize ((size_t) total);
        reference->right.resize ((size_t) total);
    }

    // A fixed seed gives every render the same input. That is essential because the reference is
    // rendered once and compared with the output of every instruction set.
    std::uint32_t noise = 12345u;
    juce::MidiBuffer midi;
    int blockIndex = 0;
    for (std::int64_t start = 0; start < total; start += c.blockSize, ++blockIndex)
    {
        // The last block is shorter when the length is not a multiple of the block size: 480000
        // frames in blocks of 512 leave 256 for the last.
        const int n = (int) std::min<std::int64_t> (c.blockSize, total - start);
        BlockEvents events { processor, playHead, (double) start / c.rate, blockIndex };
        c.script (events);
        // Read after the script has had the chance to press the buttons and before processBlock
        // handles them, so the model acts on the same requests in the same block.
        const bool pluck = processor.isPluckRequested();
        const bool clear = processor.isClearRequested();

        juce::AudioBuffer<float> buffer (channels, n);
        for (int j = 0; j < n; ++j)
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample (ch, j, inputSample (start + j, ch, c.rate, noise, c.hostileInput));

        if (reference != nullptr)
        {
            // Both sides overwrite their input, so the model gets a copy. It also runs before
            // processBlock and therefore sees the parameters and transport exactly as the script
            // left them.
            juce::AudioBuffer<float> copy (buffer);
            model.block (processor, playHead, pluck, clear, copy.getWritePointer (0),
                         channels > 1 ? copy.getWritePointer (1) : nullptr, n);
            for (int j = 0; j < n; ++j)
            {
                reference->left[(size_t) (start + j)] = copy.getSample (0, j);
                // In mono this is channel 0 again, so both vectors are filled and the comparison
                // needs no special case.
                reference->right[(size_t) (start + j)] = copy.getSample (channels - 1, j);
            }
        }

        processor.processBlock (buffer, midi);
        for (int j = 0; j < n; ++j)
        {
            out.left[(size_t) (start + j)] = buffer.getSample (0, j);
            out.right[(size_t) (start + j)] = buffer.getSample (channels - 1, j);
        }
    }
    return out;
}

BankCase presetCase (const char* name, int index)
{
    BankCase c { name };
    c.setUp = [index] (HalvorinProcessor& p) { p.applyFactoryPreset (index); };
    return c;
}

std::vector<BankCase> bankCases()
{
    std::vector<BankCase> cases;
    cases.push_back ({ "Defaults" });
    // The design's five sounds; the library's differ from them only in values.
    for (int i = 0; i < 5; ++i)
    {
        // A case keeps only the pointer to its name, so names have to be literals or otherwise
        // outlive the tests.
        static const char* names[] = { "Preset0", "Preset1", "Preset2", "Preset3", "Preset4" };
        cases.push_back (presetCase (names[i], i));
    }

    BankCase rate44 { "Rate44k1" };
    rate44.rate = 44100.0;
    cases.push_back (rate44);

    BankCase rate96 { "Rate96k" };
    rate96.rate = 96000.0;
    cases.push_back (rate96);

    BankCase small { "Blocks64" };
    small.blockSize = 64;
    cases.push_back (small);

    BankCase odd { "Blocks333" };
    odd.blockSize = 333;
    cases.push_back (odd);

    BankCase freeze { "FreezeOnAndOff" };
    // Scripts act at block starts, so a change lands on the first block at or after its time. At
    // 48 kHz with 512 frames, 1.0 s falls inside block 93 and the freeze begins with block 94, at
    // about 1.003 s.
    freeze.script = [] (BlockEvents& e)
    {
        if (e.seconds >= 1.0 && e.seconds < 6.0)
            setParameter (e.processor, "freeze", 1.0f);
        else
            setParameter (e.processor, "freeze", 0.0f);
    };
    cases.push_back (freeze);

    BankCase bypass { "Bypass" };
    bypass.script = [] (BlockEvents& e)
    { setParameter (e.processor, "bypass", e.seconds >= 2.0 && e.seconds < 5.0 ? 1.0f : 0.0f); };
    cases.push_back (bypass);

    for (const bool keep : { false, true })
    {
        BankCase stop { keep ? "StopKeepingTails" : "StopFadingTails" };
        stop.setUp = [keep] (HalvorinProcessor& p) { setParameter (p, "keepTails", keep ? 1.0f : 0.0f); };
        stop.script = [] (BlockEvents& e)
        {
            // Reports a transport that plays, stops at 2 s, restarts at 5 s and stops again at 5.5
            // s. The second stretch comes after the input has gone silent, so it deals with tails
            // alone.
            e.playHead.known = true;
            e.playHead.playing = e.seconds < 2.0 || (e.seconds >= 5.0 && e.seconds < 5.5);
        };
        cases.push_back (stop);
    }

    BankCase mono { "Mono" };
    mono.mono = true;
    cases.push_back (mono);

    BankCase buttons { "PluckAndClear" };
    // Block 200 starts at about 2.13 s, in the silence between noise and chord, and block 300 at
    // 3.2 s, during the chord. Blocks 470 and 471 put a clear one block, or about 11 ms, after a
    // pluck.
    buttons.script = [] (BlockEvents& e)
    {
        if (e.blockIndex == 200 || e.blockIndex == 470)
            e.processor.requestPluck();
        if (e.blockIndex == 300 || e.blockIndex == 471)
            e.processor.requestClear();
    };
    cases.push_back (buttons);

    BankCase automation { "PerStringAutomation" };
    automation.script = [] (BlockEvents& e)
    {
        // Every string's controls move on their own, block after block.
        for (int i = 0; i < halvorin::kNumStrings; ++i)
        {
            // Every string gets its own rate, 0.3 for the first and 0.11 more for each following
            // one, so the strings drift apart instead of moving together.
            const double phase = e.seconds * (0.3 + 0.11 * i);
            setParameter (e.processor, HalvorinProcessor::stringParameterId (i, "level"),
                          (float) (0.5 + 0.5 * std::sin (phase)));
            setParameter (e.processor, HalvorinProcessor::stringParameterId (i, "pan"), (float) std::sin (1.7 * phase));
            setParameter (e.processor, HalvorinProcessor::stringParameterId (i, "damp"),
                          (float) (0.3 * std::sin (0.9 * phase)));
            setParameter (e.processor, HalvorinProcessor::stringParameterId (i, "pitch"),
                          (float) (2.0 * std::sin (0.5 * phase)));
        }
        setParameter (e.processor, "damping", (float) (0.5 + 0.4 * std::sin (e.seconds)));
        setParameter (e.processor, "coupling", (float) (0.5 + 0.4 * std::sin (1.3 * e.seconds)));
    };
    cases.push_back (automation);

    // Strings shorter than the bank's chunk read what the same chunk wrote: the other path.
    BankCase high { "HighStrings" };
    high.setUp = [] (HalvorinProcessor& p)
    {
        setParameter (p, "root", 11.0f);
        // Strings from index 4 on are raised by 12, 24 and so on, while the lower ones stay put,
        // so short and long strings run in the same render.
        for (int i = 4; i < halvorin::kNumStrings; ++i)
            setParameter (p, HalvorinProcessor::stringParameterId (i, "pitch"), 12.0f * (float) (i - 3));
    };
    cases.push_back (high);

    BankCase trouble { "TroubleAtOne" };
    trouble.setUp = [] (HalvorinProcessor& p) { setParameter (p, "trouble", 1.0f); };
    cases.push_back (trouble);

    BankCase hostile { "NonFiniteAndSubnormalInput" };
    hostile.hostileInput = true;
    cases.push_back (hostile);

    return cases;
}

class ProcessorMatchesReference : public ::testing::TestWithParam<BankCase>
{
protected:
    // The chosen target is global to the process. Resetting it here, with 0 for normal detection,
    // also covers a test that a failed ASSERT ended early.
    void TearDown() override { hwy::SetSupportedTargetsForTest (0); }
};

TEST_P (ProcessorMatchesReference, OnEveryInstructionSetThisMachineRuns)
{
    const BankCase& c = GetParam();
    Render reference;
    bool haveReference = false;

    // Lists the targets that were compiled in and that this machine can also run, so the number of
    // renders differs between machines.
    const auto targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE (targets.empty());
    for (const auto target : targets)
    {
        hwy::SetSupportedTargetsForTest (target);
        // The reference is rendered in the first pass only and kept for the rest, since it does
        // not depend on the target chosen for the vector bank.
        const Render got = render (c, haveReference ? nullptr : &reference);
        haveReference = true;
        SCOPED_TRACE (hwy::TargetName (target));
        // Confirms that the bank really switched. Without this, a choice that had no effect would
        // test the same code again under another name.
        ASSERT_STREQ (halvorin::VectorBank::targetName(), hwy::TargetName (target));

        float worst = 0.0f;
        size_t worstAt = 0;
        for (size_t i = 0; i < got.left.size(); ++i)
        {
            const float d =
                std::max (std::abs (got.left[i] - reference.left[i]), std::abs (got.right[i] - reference.right[i]));
            // Holds for the case with non-finite input as well: NaN and infinities going in must
            // not come out.
            ASSERT_TRUE (std::isfinite (got.left[i]) && std::isfinite (got.right[i])) << "frame " << i;
            if (! (d <= worst))
            {
                worst = d;
                worstAt = i;
            }
        }
        EXPECT_LE (worst, kTolerance) << "largest difference at " << (double) worstAt / c.rate << " s";
        // Stores the figure in the test report separately for each target, so the remaining margin
        // can be seen even when the test passes.
        RecordProperty (std::string ("largest_difference_") + hwy::TargetName (target),
                        juce::String (worst, 3, true).toStdString());
    }
}

// The case's name becomes part of the test's name, so it must be unique and consist of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P (Cases, ProcessorMatchesReference, ::testing::ValuesIn (bankCases()),
                          [] (const ::testing::TestParamInfo<BankCase>& info)
                          { return std::string (info.param.name); });

} // namespace
