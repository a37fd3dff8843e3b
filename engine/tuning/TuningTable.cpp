/*
 * Builds a fixed-size tuning table from scale and mapping texts, and looks up the pitch of a key
 * in it. readTuning parses the texts and hands the values to makeTuningTable, which converts cents
 * to semitones and bounds the mapping. keySemitones then takes a key step through the mapping
 * pattern to a degree, and from the degree to semitones, using floored division so that keys below
 * the root work like those above.
 */
#include "engine/tuning/TuningTable.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace halvorin
{

namespace
{
// C++ division truncates towards zero: -1 / 12 is 0 with remainder -1. Flooring gives -1, and
// floorMod then gives 11, a valid array index. The divisor must not be zero.
long long floorDiv (long long a, long long b)
{
    const long long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

long long floorMod (long long a, long long b) { return a - floorDiv (a, b) * b; }

bool usableScale (const ScalaScale& scale)
{
    if (scale.cents.empty() || scale.cents.size() > static_cast<std::size_t> (kMaxScaleDegrees))
        return false;
    // Written as a negated comparison so that NaN, which fails every comparison, is refused along
    // with infinities.
    for (const double c : scale.cents)
        if (! (std::abs (c) <= kMaxScaleCents))
            return false;
    return scale.cents.back() > 0.0;
}
} // namespace

ReadResult<TuningTable> readTuning (std::string_view scala, std::string_view mapping)
{
    ReadResult<TuningTable> result;
    if (scala.empty())
        return result;

    const auto scale = readScalaScale (scala);
    if (! scale.ok())
    {
        // The value stays the default table, so a refused text still leaves twelve equal steps
        // beside the message.
        result.error = scale.error;
        return result;
    }

    if (mapping.empty())
    {
        result.value = makeTuningTable (scale.value, nullptr);
        return result;
    }

    const auto keyboard = readKeyboardMapping (mapping);
    if (! keyboard.ok())
    {
        result.error = keyboard.error;
        return result;
    }

    result.value = makeTuningTable (scale.value, &keyboard.value);
    return result;
}

TuningTable makeTuningTable (const ScalaScale& scale, const KeyboardMapping* mapping)
{
    TuningTable table;
    if (! usableScale (scale))
        return table;

    const int n = static_cast<int> (scale.cents.size());
    table.numDegrees = n;
    table.degreeSemitones[0] = 0.0;
    // The scale leaves out the unison, so cents[d - 1] belongs to degree d. With 12 notes, the
    // first 11 fill degrees 1 to 11 and the twelfth becomes the period, not a degree.
    for (int d = 1; d < n; ++d)
        table.degreeSemitones[static_cast<std::size_t> (d)] = scale.cents[static_cast<std::size_t> (d - 1)] / 100.0;
    table.periodSemitones = scale.cents.back() / 100.0;

    if (mapping != nullptr)
    {
        const int size =
            static_cast<int> (std::min (mapping->degrees.size(), static_cast<std::size_t> (kMaxMappingSize)));
        table.mappingSize = size;
        for (int i = 0; i < size; ++i)
        {
            const int degree = mapping->degrees[static_cast<std::size_t> (i)];
            table.mappingDegrees[static_cast<std::size_t> (i)] =
                degree >= 0 && degree <= kMaxMappedDegree ? degree : -1;
        }
        const int period = mapping->periodDegree;
        table.mappingPeriodDegree = period > 0 && period <= kMaxMappedDegree ? period : n;
        table.firstKey = std::clamp (mapping->firstKey, 0, 127);
        table.lastKey = std::clamp (mapping->lastKey, 0, 127);
    }
    return table;
}

bool keySemitones (const TuningTable& table, int steps, int key, double& semitones)
{
    // This check comes before the empty-table case, so a key outside 0 to 127 is refused even with
    // the default table.
    if (key < table.firstKey || key > table.lastKey)
        return false;
    // The counts are clamped again so that a table filled by hand cannot index
    // outside its arrays.
    const int n = std::min (table.numDegrees, kMaxScaleDegrees);
    if (n <= 0)
    {
        semitones = static_cast<double> (steps);
        return true;
    }

    long long degree = steps;
    const int size = std::min (table.mappingSize, kMaxMappingSize);
    if (size > 0)
    {
        const auto entry = table.mappingDegrees[static_cast<std::size_t> (floorMod (steps, size))];
        if (entry < 0)
            return false;
        const int period = table.mappingPeriodDegree > 0 ? table.mappingPeriodDegree : n;
        // With a 12-key pattern spanning 7 degrees, step -1 reads entry 11. If that holds degree
        // 6, the result is 6 - 7 = -1, which in a 7-note scale is degree 6 one period down.
        degree = entry + floorDiv (steps, size) * period;
    }

    const auto index = static_cast<std::size_t> (floorMod (degree, n));
    const auto periods = static_cast<double> (floorDiv (degree, n));
    semitones = table.degreeSemitones[index] + periods * table.periodSemitones;
    return true;
}

} // namespace halvorin
