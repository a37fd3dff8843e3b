#include "processor/HalvorinProcessor.h"

#include "editor/HalvorinEditor.h"
#include "processor/StateIds.h"

#include <type_traits>

HalvorinProcessor::HalvorinProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, halvorin::stateIds::type, halvorin::createParameterLayout())
{
    fetchParameters();
    setPresetName (factoryPresetNames[0]);
    stopStateTreeFlushTimer();
}

HalvorinProcessor::~HalvorinProcessor() = default;

// The parameter tree runs a timer of its own, 10 to 50 times a second for the
// instance's whole life, that copies parameter values into the tree. We read
// them from the tree only through copyState, which copies them first, so the
// timer does nothing we need. Each tick posts a message, and a message that
// waits in the turn of the host's loop where the host deletes the last
// instance crashes JUCE 8.0.6's VST3 hosting on Linux (it calls our queue's
// callback through its run loop, which that deletion has just destroyed; see
// tests/HostLifecycleTests.cpp). Without it, an instance with no editor posts
// only when it has work to do.
void HalvorinProcessor::stopStateTreeFlushTimer()
{
    // The timer is a private base of the tree; a cast that ignores access
    // reaches it, and only while it is a base.
    static_assert (std::is_base_of_v<juce::Timer, juce::AudioProcessorValueTreeState>);
    ((juce::Timer&) parameters).stopTimer();
}

void HalvorinProcessor::fetchParameters()
{
    for (int i = 0; i < halvorin::numParameters; ++i)
    {
        const auto& id = halvorin::idOf (static_cast<halvorin::ParamId> (i));
        raw[(size_t) i] = parameters.getRawParameterValue (id);
        parameterObjects[(size_t) i] = parameters.getParameter (id);
        jassert (raw[(size_t) i] != nullptr && parameterObjects[(size_t) i] != nullptr);
    }
}

const juce::String HalvorinProcessor::getName() const { return "Halvorin"; }

void HalvorinProcessor::releaseResources() {}

double HalvorinProcessor::getTailLengthSeconds() const { return 60.0; }
// Notes may set the strings' tuning (the "tuningSource" parameter).
bool HalvorinProcessor::acceptsMidi() const { return true; }
bool HalvorinProcessor::producesMidi() const { return false; }

// A VST3 host on Linux lends its run loop; see HostRunLoopHold.
juce::VST3ClientExtensions* HalvorinProcessor::getVST3ClientExtensions() { return &runLoopHold; }

juce::AudioProcessorEditor* HalvorinProcessor::createEditor() { return new HalvorinEditor (*this, juce::File()); }

bool HalvorinProcessor::hasEditor() const { return true; }

// The factory presets live in the editor's preset box, not in the host's program list.
int HalvorinProcessor::getNumPrograms() { return 1; }
int HalvorinProcessor::getCurrentProgram() { return 0; }
void HalvorinProcessor::setCurrentProgram (int) {}
const juce::String HalvorinProcessor::getProgramName (int) { return {}; }
void HalvorinProcessor::changeProgramName (int, const juce::String&) {}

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
    const auto id = halvorin::findParamId (parameterId);
    jassert (id.has_value());
    return id.has_value() ? getParameterValue (*id) : 0.0f;
}

juce::String HalvorinProcessor::stringParameterId (int stringIndex, const juce::String& suffix)
{
    return halvorin::stringParameterId (stringIndex, suffix);
}

void HalvorinProcessor::notifyNonParameterStateChanged()
{
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new HalvorinProcessor(); }
