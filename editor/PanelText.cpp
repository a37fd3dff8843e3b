#include "editor/PanelText.h"

#include "processor/NumberText.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace halvorin::panelText
{
namespace
{
// Knobs shown in their own unit; every other knob is a 0..1 value shown in percent.
bool isPercentKnob (const juce::String& id)
{
    return id != "decay" && id != "detune" && id != "output";
}
} // namespace

juce::String knobTextFromValue (const juce::String& parameterId, double value)
{
    if (parameterId == "decay")
        return juce::String (value, 2) + " s";
    if (parameterId == "detune")
        return juce::String (value, 1) + " ct";
    if (parameterId == "output")
        return juce::String (value, 1) + " dB";
    // A whole percentage: JUCE reads 0 decimal places as "as many as it takes".
    return juce::String (juce::roundToInt (value * 100.0)) + "%";
}

double knobValueFromText (const juce::String& parameterId, const juce::String& text)
{
    const auto number = readTypedNumber (text.toStdString());
    return isPercentKnob (parameterId) ? number / 100.0 : number;
}

double rowSliderValueFromText (const juce::String& text)
{
    return readTypedNumber (text.toStdString());
}

juce::String rowSliderText (double value)
{
    return std::abs (value) < 0.005 ? juce::String ("0.00") : juce::String (value, 2);
}

int roundHalfEven (double value)
{
    const auto lower = std::floor (value);
    const auto fraction = value - lower;
    const auto lowerIsEven = (static_cast<long long> (lower) % 2) == 0;

    if (fraction > 0.5 || (! (fraction < 0.5) && ! lowerIsEven))
        return (int) lower + 1;
    return (int) lower;
}

juce::String noteName (float midiNote)
{
    return juce::MidiMessage::getMidiNoteName (roundHalfEven (midiNote), true, true, 4);
}

juce::String offsetText (float semitones)
{
    // The sign follows the text as shown, so a zero offset stored as a hair
    // below zero still reads +0.0, and an exact tie keeps JUCE's rounding.
    auto shown = juce::String ((double) semitones, 1);
    if (shown == "-0.0")
        shown = "0.0";
    return (shown.startsWithChar ('-') ? "" : "+") + shown;
}

juce::String peakText (float peakHold)
{
    if (! (peakHold > 0.0f))
        return "Peak -- dB";
    const auto db = juce::jmax (20.0 * std::log10 ((double) peakHold), -100.0);
    return "Peak " + juce::String (db, 1) + " dB";
}
} // namespace halvorin::panelText
