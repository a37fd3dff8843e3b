#include "editor/PanelText.h"

#include "processor/NumberText.h"
#include "processor/Parameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace halvorin::panelText
{
// The knobs read and show their values as hosts do, from the parameter table.
juce::String knobTextFromValue (const juce::String& parameterId, double value)
{
    if (const auto* info = findParameter (parameterId))
        return valueToText (info->text, value);
    return juce::String (value);
}

double knobValueFromText (const juce::String& parameterId, const juce::String& text)
{
    if (const auto* info = findParameter (parameterId))
        return limitToRange (*info, valueFromText (info->text, text));
    return readTypedNumber (text.toStdString());
}

double rowSliderValueFromText (const juce::String& parameterId, const juce::String& text)
{
    const auto number = readTypedNumber (text.toStdString());
    if (const auto* info = findParameter (parameterId))
        return limitToRange (*info, number);
    return number;
}

juce::String rowSliderText (double value) { return fixedText (value, 2, false); }

int roundHalfEven (double value)
{
    const auto lower = std::floor (value);
    const auto fraction = value - lower;
    const auto lowerIsEven = (static_cast<long long> (lower) % 2) == 0;

    if (fraction > 0.5 || (! (fraction < 0.5) && ! lowerIsEven))
        return (int) lower + 1;
    return (int) lower;
}

NoteText noteText (float midiNote)
{
    const auto nearest = roundHalfEven (midiNote);
    NoteText text { juce::MidiMessage::getMidiNoteName (nearest, true, true, 4), {} };

    // A tuning's degrees rarely land exactly on a semitone once they pass
    // through a float: anything under half a cent reads as the note itself.
    if (const auto cents = std::lround (((double) midiNote - nearest) * 100.0); cents != 0)
        text.cents = (cents > 0 ? "+" : "") + juce::String (cents) + "c";
    return text;
}

juce::String noteName (float midiNote)
{
    const auto text = noteText (midiNote);
    return text.cents.isEmpty() ? text.name : text.name + " " + text.cents;
}

juce::String offsetText (float semitones)
{
    // A zero offset stored as a hair below zero still reads +0.0, and an
    // exact tie keeps JUCE's rounding.
    return fixedText ((double) semitones, 1, true);
}

juce::String peakText (float peakHold)
{
    if (! (peakHold > 0.0f))
        return "Peak -- dB";
    const auto db = juce::jmax (20.0 * std::log10 ((double) peakHold), -100.0);
    return "Peak " + juce::String (db, 1) + " dB";
}
} // namespace halvorin::panelText
