// What the audio thread does: preparation and one block at a time. Nothing
// here allocates, locks or waits.
#include "processor/HalvorinProcessor.h"

#include "engine/tuning/Tuning.h"

#include <cmath>

void HalvorinProcessor::prepareToPlay (double newSampleRate, int)
{
    // A host may announce 0 Hz (or worse) and still send blocks. Every rate the
    // engine derives would then be infinite or NaN, and a NaN delay length
    // indexes outside the strings' memory, so such a rate keeps the last good one.
    const double rate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : sampleRate;

    bank.prepare (rate);
    sampleRate = rate;
    fade.prepare (rate);

    tuningInput.prepare (rate);

    // The request flags stay as they are: a pending pluck or clear still counts.
    meterLevel[0].exchange (0.0f);
    meterLevel[1].exchange (0.0f);
    peakHold.exchange (0.0f);
    clipped.exchange (false);
}

halvorin::StringBankParams HalvorinProcessor::snapshotParameters() const
{
    using halvorin::ParamId;
    using halvorin::StringParam;
    const auto value = [this] (ParamId id) { return getParameterValue (id); };

    // The smoothed controls from the engine's list, each from the parameter of its name.
    halvorin::StringBankParams p;
#define HALVORIN_SNAPSHOT_CONTROL(name, start) p.name = value (ParamId::name);
    HALVORIN_SMOOTHED_CONTROLS (HALVORIN_SNAPSHOT_CONTROL)
#undef HALVORIN_SNAPSHOT_CONTROL
    p.freeze = value (ParamId::freeze) > 0.5f;
    p.bypass = value (ParamId::bypass) > 0.5f;

    for (int i = 0; i < halvorin::kNumStrings; ++i)
    {
        const auto s = (size_t) i;
#define HALVORIN_SNAPSHOT_STRING_CONTROL(name, start) p.name[s] = value (halvorin::stringParam (i, StringParam::name));
        HALVORIN_SMOOTHED_STRING_CONTROLS (HALVORIN_SNAPSHOT_STRING_CONTROL)
#undef HALVORIN_SNAPSHOT_STRING_CONTROL
        p.dampOffset[s] = value (halvorin::stringParam (i, StringParam::damp));
    }

    // The notes: pitch offsets, root, scale, locks and tuning source, with
    // the tuning table and the notes MIDI has set.
    p.note = tuningInput.notes (noteControls());
    return p;
}

std::optional<bool> HalvorinProcessor::transportPlaying() const
{
    auto* head = getPlayHead();
    if (head == nullptr)
        return std::nullopt;

    const auto position = head->getPosition();
    if (! position.hasValue())
        return std::nullopt;

    return position->getIsPlaying();
}

void HalvorinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // What tunes the strings from outside is read first.
    tuningInput.beginBlock (midi,
                            halvorin::tuningSourceFromValue (getParameterValue (halvorin::ParamId::tuningSource)));

    bank.target = snapshotParameters();

    const bool keepTails = getParameterValue (halvorin::ParamId::keepTails) > 0.5f;
    if (fade.startBlock (keepTails, transportPlaying()))
        bank.clear();

    if (clearRequested.exchange (false))
        fade.clear();

    if (pluckRequested.exchange (false))
    {
        fade.pluck();
        bank.triggerBurst();
    }

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0)
    {
        tuningInput.endBlock();
        return;
    }

    auto* left = buffer.getWritePointer (0);
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    // The bank runs in chunks that end where a fade does, so the strings are emptied at
    // exactly the sample the fade reaches zero, where a MIDI event is, so a note
    // retunes the strings from its own frame, and where a decision of the listener takes
    // effect, so what it hears retunes them from the frame after the one it decided at
    // whatever the host's block size. The listener hears the dry input ahead of the bank,
    // which writes the strings over it, in one run rather than a chunk at a time.
    for (int j = 0; j < numSamples;)
    {
        const bool heard = tuningInput.listen (left, right, j, numSamples);
        if (tuningInput.readMidiUpTo (j) || heard)
            bank.target.note = tuningInput.notes (noteControls());

        int count = juce::jmin (numSamples - j, halvorin::kBankChunk);
        if (fade.fading())
            count = juce::jmin (count, fade.framesLeft());
        count = juce::jmin (count, tuningInput.nextMidiFrame() - j);
        count = juce::jmin (count, tuningInput.framesUntilListened (j));

        halvorin::BankBlock block;
        block.numFrames = count;
        block.inL = left + j;
        block.outL = left + j;
        if (fade.fading())
        {
            for (int k = 0; k < count; ++k)
                fadeGains[(size_t) k] = fade.gain (k);
            block.fadeGain = fadeGains.data();
        }

        if (right != nullptr)
        {
            block.inR = right + j;
            block.outR = right + j;
            bank.process (block);
        }
        else
        {
            // A mono bus feeds the same signal to both sides and takes their average.
            block.inR = left + j;
            block.outR = monoRight.data();
            bank.process (block);
            for (int k = 0; k < count; ++k)
                left[j + k] = (left[j + k] + monoRight[(size_t) k]) * 0.5f;
        }

        if (fade.advance (count))
            bank.clear();
        j += count;
    }

    tuningInput.endBlock();

    for (int c = 2; c < numChannels; ++c)
        buffer.clear (c, 0, numSamples);

    for (int i = 0; i < halvorin::kNumStrings; ++i)
        stringActivity[(size_t) i].store (bank.activity (i), std::memory_order_relaxed);

    publishMeters (buffer);
}

void HalvorinProcessor::publishMeters (const juce::AudioBuffer<float>& buffer)
{
    if (meterResetRequested.exchange (false))
    {
        peakHold.exchange (0.0f);
        clipped.exchange (false);
    }

    const int numSamples = buffer.getNumSamples();
    const auto release = (float) std::exp (-(double) numSamples / (0.3 * sampleRate));

    for (int c = 0; c < 2; ++c)
    {
        const int source = juce::jmin (c, buffer.getNumChannels() - 1);
        const float level = buffer.getMagnitude (source, 0, numSamples);
        auto& meter = meterLevel[(size_t) c];

        meter.exchange (juce::jmax (meter.load() * release, level));
        peakHold.exchange (juce::jmax (peakHold.load(), level));
        if (level >= 1.0f)
            clipped.exchange (true);
    }
}
