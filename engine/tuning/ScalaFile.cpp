/*
 * Turns the text of a Scala scale or keyboard mapping into a checked value, or into the message
 * for the first fault it meets. Both readers pull trimmed, comment-free lines from a Lines cursor,
 * cut each numeric line to its first word and hand that word to a strict parser. Lines come
 * strictly in file order, so the order of the calls to next() is the file format itself. Counts
 * and sizes are checked against their limits before any memory is reserved for them. The string
 * views used along the way point into the caller's text, and only the finished result owns its
 * data.
 */
#include "engine/tuning/ScalaFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>

namespace halvorin
{

namespace
{
// --- Reading text ----------------------------------------------------------------------------

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool isDigit (char c) { return c >= '0' && c <= '9'; }

// Newline is not among the characters stripped, since Lines has already split the text there. An
// all-blank input gives an empty view.
std::string_view trimmed (std::string_view s)
{
    while (! s.empty() && isSpace (s.front()))
        s.remove_prefix (1);
    while (! s.empty() && isSpace (s.back()))
        s.remove_suffix (1);
    return s;
}

// The value of a line is its first word: what follows it is a remark.
std::string_view firstWord (std::string_view line)
{
    // Expects a trimmed line: a leading space would give an empty word, which the number parsers
    // refuse.
    std::size_t end = 0;
    while (end < line.size() && ! isSpace (line[end]))
        ++end;
    return line.substr (0, end);
}

// The lines of a Scala file one by one, comments left out, each trimmed
// (which also drops the '\r' of a CRLF ending).
class Lines
{
public:
    explicit Lines (std::string_view t) : text (t) {}

    // The next line that is not a comment; a blank line counts only when
    // `blankCounts` (a .scl description may be empty).
    bool next (std::string_view& line, bool blankCounts)
    {
        // A text ending in a newline leaves position equal to the size, where substr still gives a
        // valid empty piece. For "a\n" the first call returns "a"; the second reads that empty
        // piece, sets finished and returns false.
        while (position <= text.size() && ! finished)
        {
            const std::size_t end = text.find ('\n', position);
            std::string_view raw;
            if (end == std::string_view::npos)
            {
                raw = text.substr (position);
                finished = true;
            }
            else
            {
                raw = text.substr (position, end - position);
                position = end + 1;
            }
            line = trimmed (raw);
            // Tested after trimming, so an indented '!' also starts a comment.
            if (! line.empty() && line.front() == '!')
                continue;
            // The empty piece behind the last newline is no line, even where blanks count. An
            // empty text therefore has no description line.
            if (line.empty() && (! blankCounts || finished))
                continue;
            return true;
        }
        return false;
    }

private:
    std::string_view text;
    std::size_t position = 0;
    bool finished = false;
};

// A whole number with an optional sign, every character read. Large values
// stop growing well before they could overflow: callers only compare them
// against small limits.
bool parseWhole (std::string_view s, long long& value)
{
    bool negative = false;
    if (! s.empty() && (s.front() == '+' || s.front() == '-'))
    {
        negative = s.front() == '-';
        s.remove_prefix (1);
    }
    // A sign alone is not a number.
    if (s.empty())
        return false;
    long long v = 0;
    for (const char c : s)
    {
        if (! isDigit (c))
            return false;
        // The cap of 2^40 is about 1.1e12, so the next step reaches at most about 1.1e13, far
        // inside a long long.
        v = std::min (v * 10 + (c - '0'), 1LL << 40);
    }
    value = negative ? -v : v;
    return true;
}

// Plain decimal digits with at most one point, sign first: no exponent, no
// "inf" or "nan", which std::from_chars would otherwise take.
bool isPlainDecimal (std::string_view s)
{
    if (! s.empty() && s.front() == '-')
        s.remove_prefix (1);
    int digits = 0, points = 0;
    for (const char c : s)
    {
        if (isDigit (c))
            ++digits;
        else if (c == '.')
            ++points;
        else
            return false;
    }
    // "5." and ".5" pass, while "." has no digit and "1.2.3" has too many points.
    return digits > 0 && points <= 1;
}

// The two failures stay apart because they lead to different messages: a bad note, or a note too
// far from the unison.
enum class Parsed
{
    ok,
    malformed,
    outOfRange,
};

Parsed parseDecimal (std::string_view s, double& value)
{
    // std::from_chars takes no leading '+', so it is removed here. Without the second test "+-5"
    // would then be read as -5.
    if (! s.empty() && s.front() == '+')
    {
        s.remove_prefix (1);
        if (! s.empty() && s.front() == '-')
            return Parsed::malformed;
    }
    if (! isPlainDecimal (s))
        return Parsed::malformed;
    double v = 0.0;
    const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range)
        return Parsed::outOfRange;
    if (error != std::errc() || end != s.data() + s.size())
        return Parsed::malformed;
    value = v;
    return Parsed::ok;
}

// One side of a ratio: a signed whole number of any length, as a double so
// that a long one neither overflows nor needs to be refused.
Parsed parseRatioPart (std::string_view s, double& value)
{
    std::string_view digits = s;
    if (! digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix (1);
    if (digits.empty() || ! std::all_of (digits.begin(), digits.end(), isDigit))
        return Parsed::malformed;
    return parseDecimal (s, value);
}

// Returns nullptr and sets cents on success; otherwise returns the message and leaves cents alone.
const char* parseScaleNote (std::string_view word, double& cents)
{
    // The point decides first, so "3.0/2" is tried as cents and refused for its slash.
    if (word.find ('.') != std::string_view::npos)
    {
        double v = 0.0;
        const Parsed parsed = parseDecimal (word, v);
        if (parsed == Parsed::malformed)
            return kScalaBadNote;
        // Written as a negated comparison so that a NaN would be refused too.
        if (parsed == Parsed::outOfRange || ! (std::abs (v) <= kMaxScaleCents))
            return kScalaNoteTooFar;
        cents = v;
        return nullptr;
    }

    // Without a slash, substr takes the whole word and the denominator stays 1, so "2" is 1200
    // cents. In "3/2/1" the second part is "2/1", which is refused.
    const std::size_t slash = word.find ('/');
    double numerator = 0.0, denominator = 1.0;
    const Parsed top = parseRatioPart (word.substr (0, slash), numerator);
    const Parsed bottom =
        slash == std::string_view::npos ? Parsed::ok : parseRatioPart (word.substr (slash + 1), denominator);
    if (top == Parsed::malformed || bottom == Parsed::malformed)
        return kScalaBadNote;
    if (top == Parsed::outOfRange || bottom == Parsed::outOfRange)
        return kScalaNoteTooFar;
    // A zero denominator names no ratio at all; its sign does not matter.
    if (denominator == 0.0)
        return kScalaBadNote;
    if (numerator <= 0.0 || denominator < 0.0)
        return kScalaRatioNotPositive;
    // 3/2 gives 1200 * (1.58496 - 1), about 701.955 cents.
    const double v = 1200.0 * (std::log2 (numerator) - std::log2 (denominator));
    if (! (std::abs (v) <= kMaxScaleCents))
        return kScalaNoteTooFar;
    cents = v;
    return nullptr;
}

// The value stays default-built, so notes read before the fault are dropped.
template <typename T>
ReadResult<T> refused (const char* message)
{
    ReadResult<T> result;
    result.error = message;
    return result;
}

} // namespace

// --- Readers ---------------------------------------------------------------------------------------

ReadResult<ScalaScale> readScalaScale (std::string_view text)
{
    Lines lines (text);
    std::string_view line;
    if (! lines.next (line, true))
        return refused<ScalaScale> (kScalaNoNotes);
    // Keeps its own view of the text, so reusing `line` below does not change it.
    const std::string_view description = line;

    if (! lines.next (line, false))
        return refused<ScalaScale> (kScalaNoNotes);
    long long count = 0;
    if (! parseWhole (firstWord (line), count) || count < 0)
        return refused<ScalaScale> (kScalaBadCount);
    if (count == 0)
        return refused<ScalaScale> (kScalaNoNotes);
    // Must come before the reserve below, which trusts the count.
    if (count > kMaxScaleDegrees)
        return refused<ScalaScale> (kScalaTooManyNotes);

    ReadResult<ScalaScale> result;
    result.value.cents.reserve (static_cast<std::size_t> (count));
    // Lines after the counted notes are not read.
    for (long long i = 0; i < count; ++i)
    {
        if (! lines.next (line, false))
            return refused<ScalaScale> (kScalaMissingNotes);
        double cents = 0.0;
        if (const char* error = parseScaleNote (firstWord (line), cents))
            return refused<ScalaScale> (error);
        result.value.cents.push_back (cents);
    }
    // The count is at least 1 here, so back() exists. Only this last degree must be positive;
    // earlier ones may be negative or out of order.
    if (! (result.value.cents.back() > 0.0))
        return refused<ScalaScale> (kScalaPeriodNotAbove);
    result.value.description = std::string (description);
    return result;
}

ReadResult<KeyboardMapping> readKeyboardMapping (std::string_view text)
{
    Lines lines (text);
    std::string_view line;
    // In file order: pattern size, first key, last key, middle key, reference key, reference
    // frequency, period degree. The frequency is kept apart as a double.
    long long header[7] {};
    double frequency = 0.0;
    for (int field = 0; field < 7; ++field)
    {
        if (! lines.next (line, false))
            return refused<KeyboardMapping> (kMappingMissingLines);
        const std::string_view word = firstWord (line);
        if (field == 5)
        {
            // The reference frequency: read so that a damaged file is noticed; the root sets the pitch.
            std::string_view digits = word;
            if (! digits.empty() && digits.front() == '+')
                digits.remove_prefix (1);
            // Unlike parseDecimal this accepts an exponent, so "4.4e2" is 440. It also accepts
            // "inf" and "nan", hence the finite test.
            const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), frequency);
            if (error != std::errc() || end != digits.data() + digits.size() || ! std::isfinite (frequency)
                || frequency <= 0.0)
                return refused<KeyboardMapping> (kMappingBadNumber);
            header[field] = 0;
            continue;
        }
        if (! parseWhole (word, header[field]))
            return refused<KeyboardMapping> (kMappingBadNumber);
    }

    const long long size = header[0];
    if (size < 0)
        return refused<KeyboardMapping> (kMappingBadNumber);
    if (size > kMaxMappingSize)
        return refused<KeyboardMapping> (kMappingTooLarge);
    // These limits also make the narrowing casts to int below lossless.
    for (const int field : { 1, 2, 3, 4 })
        if (header[field] < 0 || header[field] > 127)
            return refused<KeyboardMapping> (kMappingBadKey);
    if (header[1] > header[2])
        return refused<KeyboardMapping> (kMappingKeysReversed);
    if (header[6] < 0 || header[6] > kMaxMappedDegree)
        return refused<KeyboardMapping> (kMappingBadDegree);

    ReadResult<KeyboardMapping> result;
    auto& mapping = result.value;
    mapping.firstKey = static_cast<int> (header[1]);
    mapping.lastKey = static_cast<int> (header[2]);
    mapping.middleKey = static_cast<int> (header[3]);
    mapping.referenceKey = static_cast<int> (header[4]);
    mapping.referenceFrequency = frequency;
    mapping.periodDegree = static_cast<int> (header[6]);
    mapping.degrees.reserve (static_cast<std::size_t> (size));
    for (long long i = 0; i < size; ++i)
    {
        if (! lines.next (line, false))
            return refused<KeyboardMapping> (kMappingMissingLines);
        const std::string_view word = firstWord (line);
        long long degree = 0;
        // Only an 'x' can store -1: a written "-1" fails the range test in the other branch.
        if (word == "x" || word == "X")
            degree = -1;
        else if (! parseWhole (word, degree) || degree < 0 || degree > kMaxMappedDegree)
            return refused<KeyboardMapping> (kMappingBadDegree);
        mapping.degrees.push_back (static_cast<int> (degree));
    }

    return result;
}

} // namespace halvorin
