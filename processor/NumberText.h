#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

// Every number that comes from outside text (saved state, preset files, text
// typed into the panel) is read here. JUCE's text conversions add up an
// exponent in a signed int, which is undefined behaviour on long exponents and
// in practice wraps: "0.5e4294967296" reads as 0.5. std::from_chars reports
// such text as out of range instead, and ignores the host's locale.
namespace halvorin
{
struct NumberRead
{
    enum class Status
    {
        number, // a finite number, in value
        none, // the text does not start with a number
        tooLarge, // beyond the largest double, or an infinity
        tooSmall, // closer to zero than the smallest double
        notANumber
    };

    Status status = Status::none;
    double value = 0.0;
    bool negative = false;
    // Where the number ends, counted from the start of the text (0 when none).
    std::size_t end = 0;
};

namespace detail
{
inline bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

// Whether a number that does not fit a double was too small rather than too
// large: the decimal position of its first significant digit, plus its
// exponent, is below zero. The exponent saturates instead of overflowing.
inline bool isBelowRange (std::string_view number) noexcept
{
    long long position = 0;
    bool seenPoint = false, seenSignificant = false;
    std::size_t i = 0;

    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i)
    {
        const char c = number[i];

        if (c == '.')
            seenPoint = true;
        else if (isDigit (c))
        {
            if (! seenSignificant && c != '0')
                seenSignificant = true;

            if (seenSignificant && ! seenPoint)
                ++position;
            else if (! seenSignificant && seenPoint)
                --position;
        }

        if (position > 100000 || position < -100000)
            break;
    }

    long long exponent = 0;
    bool negativeExponent = false;

    if (i < number.size() && (number[i] == 'e' || number[i] == 'E'))
    {
        ++i;

        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            negativeExponent = number[i++] == '-';

        for (; i < number.size() && isDigit (number[i]); ++i)
            if (exponent < 1000000000000LL)
                exponent = exponent * 10 + (number[i] - '0');
    }

    return position + (negativeExponent ? -exponent : exponent) <= 0;
}
} // namespace detail

// The number at the start of the text, after spaces and one '+' sign.
inline NumberRead readLeadingNumber (std::string_view text) noexcept
{
    NumberRead result;
    std::size_t start = 0;

    while (start < text.size() && detail::isSpace (text[start]))
        ++start;

    // from_chars takes a minus sign only.
    if (start + 1 < text.size() && text[start] == '+' && text[start + 1] != '-')
        ++start;

    double value = 0.0;
    const auto first = text.data() + start, last = text.data() + text.size();
    const auto [end, error] = std::from_chars (first, last, value, std::chars_format::general);

    if (error == std::errc::invalid_argument)
        return result;

    result.end = (std::size_t) (end - text.data());
    result.negative = text[start] == '-';

    if (error == std::errc::result_out_of_range)
    {
        const auto below = detail::isBelowRange (std::string_view (first, (std::size_t) (end - first)));
        result.status = below ? NumberRead::Status::tooSmall : NumberRead::Status::tooLarge;
        return result;
    }

    if (std::isnan (value))
        result.status = NumberRead::Status::notANumber;
    else if (std::isinf (value))
        result.status = NumberRead::Status::tooLarge;
    else
    {
        result.status = NumberRead::Status::number;
        result.value = value;
    }

    return result;
}

// A finite number that is the whole text, apart from spaces around it.
inline std::optional<double> readWholeNumber (std::string_view text) noexcept
{
    while (! text.empty() && detail::isSpace (text.back()))
        text.remove_suffix (1);

    const auto read = readLeadingNumber (text);

    if (read.status != NumberRead::Status::number || read.end != text.size())
        return std::nullopt;

    return read.value;
}

// What a text box makes of typed text: the leading number, the nearest double
// when it is out of range (the control then limits it), and 0 when there is
// no number at all.
inline double readTypedNumber (std::string_view text) noexcept
{
    const auto read = readLeadingNumber (text);
    const auto sign = read.negative ? -1.0 : 1.0;

    switch (read.status)
    {
        case NumberRead::Status::number:
            return read.value;
        case NumberRead::Status::tooLarge:
            return sign * std::numeric_limits<double>::max();
        case NumberRead::Status::tooSmall:
            return sign * 0.0;
        case NumberRead::Status::none:
        case NumberRead::Status::notANumber:
            break;
    }

    return 0.0;
}
} // namespace halvorin
