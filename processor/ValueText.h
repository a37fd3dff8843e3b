#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// How a float parameter's plain value reads as text, in its unit: the one
// place both the panel's knobs and the hosts' automation lanes and generic
// editors take it from.
namespace halvorin
{
enum class ValueText
{
    percent, // 0..1 as "35%"
    signedPercent, // -0.5..0.5 as "+20%", "0%", "-35%"
    seconds, // "4.80 s"
    cents, // "7.5 ct"
    decibels, // "-6.0 dB"
    semitones, // "+1.50 st"
    pan // -1..1 as "L 40", "C", "R 40"
};

juce::String valueToText (ValueText kind, double plain);

// A number with a fixed count of decimals, with no "-0.0" for a value that
// only rounds to zero, and a "+" before anything else not below zero when
// plusSign is set. The sign is read from the text itself, so it always agrees
// with the digits shown.
juce::String fixedText (double value, int decimals, bool plusSign);

// Typed text back to a plain value: the leading number, with or without the
// unit (a pan also takes "L", "C" and "R"); 0 when there is no number, and
// the nearest double when there is one beyond range. Never NaN: the caller
// limits the result to the parameter's range.
double valueFromText (ValueText kind, const juce::String& text);

// A value written as it is shown, unit and all ("100%", "4.80 s", "-6 dB",
// "+1.5 st", "L 40", "C"), for a command line that must refuse anything else:
// nothing when the text is not one number followed by the kind's unit.
std::optional<double> valueFromShownText (ValueText kind, const juce::String& text);
} // namespace halvorin
