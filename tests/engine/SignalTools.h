#pragma once

// Measurement helpers for the engine tests: period and level estimates of rendered signals.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace halvorin::test
{

// Normalised autocorrelation of x at an integer lag, over all samples where both ends exist.
inline double normalisedCorrelation (const std::vector<float>& x, std::size_t lag)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (std::size_t n = 0; n + lag < x.size(); ++n)
    {
        const double a = x[n];
        const double b = x[n + lag];
        xy += a * b;
        xx += a * a;
        yy += b * b;
    }
    return (xx > 0.0 && yy > 0.0) ? xy / std::sqrt (xx * yy) : 0.0;
}

// Period in samples: the strongest autocorrelation peak between minLag and maxLag, refined by
// a parabola through the peak and its neighbours. Returns 0 for a silent signal.
inline double estimatePeriod (const std::vector<float>& x, double minLag, double maxLag)
{
    const auto lo = static_cast<std::size_t> (std::max (2.0, std::floor (minLag)));
    const auto hi = static_cast<std::size_t> (std::ceil (maxLag));
    std::size_t best = 0;
    double bestValue = -2.0;
    for (std::size_t lag = lo; lag <= hi; ++lag)
    {
        const double c = normalisedCorrelation (x, lag);
        if (c > bestValue)
        {
            bestValue = c;
            best = lag;
        }
    }
    if (best == 0 || bestValue <= 0.0)
        return 0.0;

    const double l = normalisedCorrelation (x, best - 1);
    const double r = normalisedCorrelation (x, best + 1);
    const double denom = l - 2.0 * bestValue + r;
    const double offset = denom != 0.0 ? 0.5 * (l - r) / denom : 0.0;
    return static_cast<double> (best) + std::clamp (offset, -0.5, 0.5);
}

// Frequency in Hz of the ringing partial nearest `expectedHz`: how far the phase of the signal's
// spectrum at the expected frequency advances from one expected period to the next. A decaying
// partial advances by exactly its frequency per period however fast it decays, which a peak
// search over a decaying spectrum would not give.
//
// The signal is first differenced twice across half an expected period: that short filter leaves
// every partial's frequency as it was, doubles the fundamental twice over, and takes out the
// even harmonics and slow components such as the sub-audio mode that a DC blocker inside a
// short loop gives, without lifting the upper partials the way a sample-to-sample difference
// would. Each spectrum is then taken through a Blackman-Harris window six expected
// periods long: the other harmonics, slightly out of tune with the expected note as a string's
// partials are, and the partial's own negative-frequency image lie six bins away or more, far
// down its sidelobes, where a shorter or plainer window lets them pull the phase by tenths of a
// cent. Upper partials that die faster than the fundamental still leak through while
// they are loud, so frames count only once the ringing has fallen `settle` below its loudest
// frame (if it ever does), and only down to `floor` below it.
inline double ringingFrequency (const std::vector<float>& x, double sampleRate, double expectedHz, double settle = 0.1,
                                double floor = 1e-4)
{
    constexpr double twoPi = 6.283185307179586;
    const double period = sampleRate / expectedHz;
    const auto hop = static_cast<std::size_t> (std::max (1.0, std::round (period)));
    const auto width = static_cast<std::size_t> (std::max (8.0, std::round (6.0 * period)));
    const double w = twoPi * expectedHz / sampleRate;

    const auto half = static_cast<std::size_t> (std::max (1.0, std::round (0.5 * period)));
    std::vector<double> differenced;
    for (std::size_t n = 2 * half; n < x.size(); ++n)
        differenced.push_back (static_cast<double> (x[n]) - 2.0 * static_cast<double> (x[n - half])
                               + static_cast<double> (x[n - 2 * half]));

    std::vector<std::complex<double>> frames;
    for (std::size_t start = 0; start + width <= differenced.size(); start += hop)
    {
        std::complex<double> c;
        for (std::size_t m = 0; m < width; ++m)
        {
            const double phase = twoPi * static_cast<double> (m) / static_cast<double> (width);
            const double window = 0.35875 - 0.48829 * std::cos (phase) + 0.14128 * std::cos (2.0 * phase)
                - 0.01168 * std::cos (3.0 * phase);
            c += window * differenced[start + m] * std::polar (1.0, -w * static_cast<double> (start + m));
        }
        frames.push_back (c);
    }
    if (frames.size() < 2)
        return 0.0;

    std::size_t loudest = 0;
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (std::abs (frames[i]) > std::abs (frames[loudest]))
            loudest = i;
    const double peak = std::abs (frames[loudest]);
    std::size_t first = loudest;
    while (first < frames.size() && std::abs (frames[first]) > settle * peak)
        ++first;
    if (first + 1 >= frames.size())
        first = loudest; // a long ring that never fell that far: its partials decay alike

    std::complex<double> advance;
    int pairs = 0;
    for (std::size_t i = first; i + 1 < frames.size(); ++i)
    {
        if (std::abs (frames[i + 1]) <= floor * peak || std::abs (frames[i]) <= floor * peak)
            break;
        advance += frames[i + 1] * std::conj (frames[i]);
        ++pairs;
    }
    if (pairs == 0)
        return 0.0;
    return (w + std::arg (advance) / static_cast<double> (hop)) * sampleRate / twoPi;
}

inline double centsBetween (double measuredHz, double expectedHz)
{
    return 1200.0 * std::log2 (measuredHz / expectedHz);
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

inline double midiToHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

} // namespace halvorin::test
