#pragma once

#include <juce_core/juce_core.h>

// Texts the panel computes from numbers, kept apart from the drawing so their
// rounding rules can be checked on their own.
namespace halvorin::panelText
{
// The knob's value as shown in its text box, in the knob's unit, and back,
// limited to the parameter's range as hosts limit it: a limit typed as shown
// gives the limit exactly.
juce::String knobTextFromValue (const juce::String& parameterId, double value);
double knobValueFromText (const juce::String& parameterId, const juce::String& text);

// A row slider's value: two decimals, and no minus sign on a value that only
// rounds to zero (a zero pitch offset is stored a hair below zero).
juce::String rowSliderText (double value);
// Text typed into a row slider's box: its leading number, limited to the
// parameter's range as a knob's is.
double rowSliderValueFromText (const juce::String& parameterId, const juce::String& text);

// The note nearest a MIDI note (a half goes to the even note), with sharps and
// octave, middle C being C4, and how far the note lies from it in whole
// cents: "+2c", "-14c", or empty within half a cent.
struct NoteText
{
    juce::String name;
    juce::String cents;
};
NoteText noteText (float midiNote);

// The same as one text: "F#3", "F#3 +2c", "A3 -14c".
juce::String noteName (float midiNote);

// A pitch offset with one decimal and a "+" unless it reads below zero.
juce::String offsetText (float semitones);

// "Peak -3.2 dB", or "Peak -- dB" when nothing has been measured.
juce::String peakText (float peakHold);

// Rounding to the nearest integer with halves going to the even one.
int roundHalfEven (double value);
} // namespace halvorin::panelText
