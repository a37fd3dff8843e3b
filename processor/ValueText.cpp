/*
 * Turns plain parameter values into display text and back. Going out, valueToText picks unit and
 * decimals by kind and leaves rounding and sign to two small helpers. Coming back, valueFromText
 * is lenient and always yields a number, while valueFromShownText yields nothing unless the text
 * has the displayed form. Percentages and pan are fractions inside, so they are scaled by 100 one
 * way and divided by 100 the other: 0.35 shows as "35%" and reads back as 0.35.
 */
#include "processor/ValueText.h"

#include "processor/NumberText.h"

#include <cmath>
#include <cstring>

namespace halvorin
{
namespace
{
juce::String wholePercent (double fraction, bool plusSign)
{
    // Rounding comes before the sign is chosen, so 0.004 gives "0%" and not "+0%".
    const auto percent = juce::roundToInt (fraction * 100.0);
    return (plusSign && percent > 0 ? "+" : "") + juce::String (percent) + "%";
}
} // namespace

juce::String fixedText (double value, int decimals, bool plusSign)
{
    auto text = juce::String (value, decimals);

    // Only a text made of nothing but minus, zeros and point loses its sign: -0.04 at one decimal
    // is "-0.0" and becomes "0.0", while "-0.5" still has its 5 and keeps it.
    if (text.startsWithChar ('-') && text.removeCharacters ("-0.").isEmpty())
        text = text.substring (1);

    return (plusSign && ! text.startsWithChar ('-') ? "+" : "") + text;
}

juce::String valueToText (ValueText kind, double plain)
{
    switch (kind)
    {
        case ValueText::percent:
            return wholePercent (plain, false);
        case ValueText::signedPercent:
            return wholePercent (plain, true);
        case ValueText::seconds:
            return fixedText (plain, 2, false) + " s";
        case ValueText::cents:
            return fixedText (plain, 1, false) + " ct";
        case ValueText::decibels:
            return fixedText (plain, 1, false) + " dB";
        case ValueText::semitones:
            return fixedText (plain, 2, true) + " st";
        case ValueText::pan:
        {
            const auto percent = juce::roundToInt (plain * 100.0);
            // Tested after rounding, so -0.004 reads "C" and never "L 0".
            if (percent == 0)
                return "C";
            return (percent < 0 ? "L " : "R ") + juce::String (std::abs (percent));
        }
    }

    return juce::String (plain);
}

double valueFromText (ValueText kind, const juce::String& text)
{
    const auto trimmed = text.trim();

    if (kind == ValueText::pan)
    {
        // "L 40", "R40", "C", or a signed number in percent of full left or right.
        const auto side = juce::CharacterFunctions::toUpperCase (trimmed[0]);

        if (side == 'C')
            return 0.0;

        if (side == 'L' || side == 'R')
        {
            // The letter alone decides the side and a typed sign is dropped: "L -40" gives -0.4,
            // as "L 40" does.
            const auto amount = std::abs (readTypedNumber (trimmed.substring (1).toStdString())) / 100.0;
            return side == 'L' ? -amount : amount;
        }
    }

    const auto number = readTypedNumber (trimmed.toStdString());
    const auto inPercent = kind == ValueText::percent || kind == ValueText::signedPercent || kind == ValueText::pan;
    return inPercent ? number / 100.0 : number;
}

std::optional<double> valueFromShownText (ValueText kind, const juce::String& text)
{
    const auto trimmed = text.trim();

    if (kind == ValueText::pan)
    {
        const auto side = juce::CharacterFunctions::toUpperCase (trimmed[0]);

        // Only the bare letter passes; "C 0" falls through to the refusal below.
        if (trimmed.length() == 1 && side == 'C')
            return 0.0;

        if (side != 'L' && side != 'R')
            return std::nullopt;

        const auto amount = readWholeNumber (trimmed.substring (1).toStdString());
        if (! amount || *amount < 0.0)
            return std::nullopt;
        return (side == 'L' ? -*amount : *amount) / 100.0;
    }

    const auto unit = [kind]
    {
        switch (kind)
        {
            case ValueText::seconds:
                return "s";
            case ValueText::cents:
                return "ct";
            case ValueText::decibels:
                return "dB";
            case ValueText::semitones:
                return "st";
            case ValueText::percent:
            case ValueText::signedPercent:
            case ValueText::pan:
                break;
        }
        return "%";
    }();

    // Letter case is ignored, so "-6 db" is accepted, but a bare "-6" is not.
    if (! trimmed.endsWithIgnoreCase (unit))
        return std::nullopt;

    const auto number = readWholeNumber (trimmed.dropLastCharacters ((int) std::strlen (unit)).toStdString());
    if (! number)
        return std::nullopt;
    return kind == ValueText::percent || kind == ValueText::signedPercent ? *number / 100.0 : *number;
}
} // namespace halvorin
