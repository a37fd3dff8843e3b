#include "processor/HalvorinProcessor.h"

#include "editor/HalvorinEditor.h"

#include <cstdio>

const juce::StringArray factoryPresetNames {
    "Beautiful / Unstable", "Glass Garden", "Wooden Choir", "Bad Wiring", "Nobody Home"
};

namespace
{
const juce::Identifier stateType { "HalvorinState" };
const juce::Identifier presetNameProperty { "presetName" };
const juce::Identifier presetReferenceProperty { "presetReference" };
const juce::Identifier lastPresetProperty { "lastPreset" };
const juce::Identifier editorWidthProperty { "editorWidth" };
const juce::Identifier editorHeightProperty { "editorHeight" };

constexpr int minimumEditorWidth = 900;
constexpr int maximumEditorWidth = 1800;
} // namespace

HalvorinProcessor::HalvorinProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateType, halvorin::createParameterLayout()),
      raw (fetchRawValues())
{
    setPresetName (factoryPresetNames[0]);
}

HalvorinProcessor::~HalvorinProcessor() = default;

HalvorinProcessor::RawValues HalvorinProcessor::fetchRawValues()
{
    const auto get = [this] (const juce::String& id)
    {
        auto* value = parameters.getRawParameterValue (id);
        jassert (value != nullptr);
        return value;
    };

    RawValues values;
    values.spread = get ("spread");
    values.detune = get ("detune");
    values.decay = get ("decay");
    values.damping = get ("damping");
    values.material = get ("material");
    values.coupling = get ("coupling");
    values.drive = get ("drive");
    values.instability = get ("instability");
    values.feedback = get ("feedback");
    values.trouble = get ("trouble");
    values.mix = get ("mix");
    values.output = get ("output");
    values.freeze = get ("freeze");
    values.bypass = get ("bypass");

    for (int i = 0; i < halvorin::numStrings; ++i)
    {
        auto& s = values.strings[(size_t) i];
        s.pitch = get (stringParameterId (i, "pitch"));
        s.level = get (stringParameterId (i, "level"));
        s.damp = get (stringParameterId (i, "damp"));
        s.pan = get (stringParameterId (i, "pan"));
    }

    values.root = get ("root");
    values.scale = get ("scale");
    values.keepTails = get ("keepTails");
    return values;
}

const juce::String HalvorinProcessor::getName() const { return "Halvorin"; }

void HalvorinProcessor::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    transportKnown = false;
    wasPlaying = false;
    fadeSamplesLeft = 0;
    fadeLengthSamples = juce::jmax (1, juce::roundToInt (0.05 * newSampleRate));
    meterLevel[0].exchange (0.0f);
    meterLevel[1].exchange (0.0f);
    peakHold.exchange (0.0f);
    clipped.exchange (false);
}

void HalvorinProcessor::releaseResources() {}

void HalvorinProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    // Audio passes through unchanged until the resonator is wired in.
    juce::ScopedNoDenormals noDenormals;
}

double HalvorinProcessor::getTailLengthSeconds() const { return 60.0; }
bool HalvorinProcessor::acceptsMidi() const { return false; }
bool HalvorinProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* HalvorinProcessor::createEditor()
{
    return new HalvorinEditor (*this, juce::File());
}

bool HalvorinProcessor::hasEditor() const { return true; }

// The factory presets live in the editor's preset box, not in the host's program list.
int HalvorinProcessor::getNumPrograms() { return 1; }
int HalvorinProcessor::getCurrentProgram() { return 0; }
void HalvorinProcessor::setCurrentProgram (int) {}
const juce::String HalvorinProcessor::getProgramName (int) { return {}; }
void HalvorinProcessor::changeProgramName (int, const juce::String&) {}

void HalvorinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty (editorWidthProperty, editorWidth.load(), nullptr);
    state.setProperty (editorHeightProperty, editorHeight.load(), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void HalvorinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return;

    parameters.replaceState (juce::ValueTree::fromXml (*xml));

    const auto width = juce::jlimit (minimumEditorWidth, maximumEditorWidth,
                                     (int) parameters.state.getProperty (editorWidthProperty, 1200));
    editorWidth = width;
    editorHeight = juce::roundToInt (width / 1.5);

    // No step recorded against the old state may be applied to the new one.
    undoHistory.clear();
    redoHistory.clear();
    editDepth = 0;
    gestureParameterId.clear();
}

bool HalvorinProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    const auto input = layouts.getMainInputChannelSet();

    if (input != output)
        return false;

    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

float HalvorinProcessor::getParameterValue (const juce::String& parameterId) const
{
    auto* value = parameters.getRawParameterValue (parameterId);
    jassert (value != nullptr);
    return value->load();
}

juce::String HalvorinProcessor::stringParameterId (int stringIndex, const juce::String& suffix)
{
    return halvorin::stringParameterId (stringIndex, suffix);
}

juce::String HalvorinProcessor::getPresetName() const
{
    if (parameters.state.hasProperty (presetNameProperty))
        return parameters.state.getProperty (presetNameProperty).toString();

    const auto last = juce::jlimit (0, factoryPresetNames.size() - 1,
                                    (int) parameters.state.getProperty (lastPresetProperty, 0));
    return factoryPresetNames[last];
}

void HalvorinProcessor::setPresetName (const juce::String& name)
{
    parameters.state.setProperty (presetNameProperty, name, nullptr);
    parameters.state.setProperty (presetReferenceProperty, makePresetReference(), nullptr);
}

juce::String HalvorinProcessor::makePresetReference() const
{
    juce::StringArray tokens;

    for (auto* parameter : getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);

        if (withId == nullptr || ! halvorin::isPresetParameter (withId->paramID))
            continue;

        char text[32];
        std::snprintf (text, sizeof (text), "%.9f", (double) parameter->getValue());
        tokens.add (text);
    }

    return tokens.joinIntoString (",");
}

void HalvorinProcessor::notifyNonParameterStateChanged()
{
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new HalvorinProcessor();
}
