#pragma once

// Measurement helpers for the engine tests: period and level estimates of rendered signals.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace halvorin::test
{

// Normalised autocorrelation of x at an integer lag, over all samples where both ends exist.
inline double normalisedCorrelation(const std::vector<float>& x, std::size_t lag)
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
    return (xx > 0.0 && yy > 0.0) ? xy / std::sqrt(xx * yy) : 0.0;
}

// Period in samples: the strongest autocorrelation peak between minLag and maxLag, refined by
// a parabola through the peak and its neighbours. Returns 0 for a silent signal.
inline double estimatePeriod(const std::vector<float>& x, double minLag, double maxLag)
{
    const auto lo = static_cast<std::size_t>(std::max(2.0, std::floor(minLag)));
    const auto hi = static_cast<std::size_t>(std::ceil(maxLag));
    std::size_t best = 0;
    double bestValue = -2.0;
    for (std::size_t lag = lo; lag <= hi; ++lag)
    {
        const double c = normalisedCorrelation(x, lag);
        if (c > bestValue)
        {
            bestValue = c;
            best = lag;
        }
    }
    if (best == 0 || bestValue <= 0.0)
        return 0.0;

    const double l = normalisedCorrelation(x, best - 1);
    const double r = normalisedCorrelation(x, best + 1);
    const double denom = l - 2.0 * bestValue + r;
    const double offset = denom != 0.0 ? 0.5 * (l - r) / denom : 0.0;
    return static_cast<double>(best) + std::clamp(offset, -0.5, 0.5);
}

inline double toDb(double gain)
{
    return 20.0 * std::log10(gain);
}

inline double midiToHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

} // namespace halvorin::test
