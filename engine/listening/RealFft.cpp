#include "engine/listening/RealFft.h"

#include <cmath>
#include <utility>

namespace halvorin
{
void RealFft::prepare (int order)
{
    order = order < 2 ? 2 : (order > 16 ? 16 : order);
    n = 1 << order;
    const int half = n / 2;
    twiddles.resize (static_cast<std::size_t> (half));
    for (int k = 0; k < half; ++k)
    {
        const double angle = -2.0 * M_PI * k / n;
        twiddles[static_cast<std::size_t> (k)] = { static_cast<float> (std::cos (angle)),
                                                   static_cast<float> (std::sin (angle)) };
    }
    bitReversed.resize (static_cast<std::size_t> (half));
    int bits = 0;
    while ((1 << bits) < half)
        ++bits;
    for (int i = 0; i < half; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        bitReversed[static_cast<std::size_t> (i)] = r;
    }
    work.assign (static_cast<std::size_t> (half), {});
}

void RealFft::forward (const float* input, std::complex<float>* spectrum) noexcept
{
    // Even samples as the real parts and odd ones as the imaginary parts of an n/2-point
    // complex transform, then one pass that splits the two spectra apart.
    const int half = n / 2;
    auto* z = work.data();
    for (int i = 0; i < half; ++i)
    {
        const int j = bitReversed[static_cast<std::size_t> (i)];
        z[j] = { input[2 * i], input[2 * i + 1] };
    }
    for (int span = 1; span < half; span *= 2)
    {
        const int step = half / span; // twiddles of the n/2-point transform are every second one
        for (int start = 0; start < half; start += 2 * span)
            for (int k = 0; k < span; ++k)
            {
                const std::complex<float> w = twiddles[static_cast<std::size_t> (k * step)];
                const std::complex<float> a = z[start + k];
                const std::complex<float> b = z[start + k + span];
                const std::complex<float> t { w.real() * b.real() - w.imag() * b.imag(),
                                              w.real() * b.imag() + w.imag() * b.real() };
                z[start + k] = { a.real() + t.real(), a.imag() + t.imag() };
                z[start + k + span] = { a.real() - t.real(), a.imag() - t.imag() };
            }
    }
    spectrum[0] = { z[0].real() + z[0].imag(), 0.0f };
    spectrum[half] = { z[0].real() - z[0].imag(), 0.0f };
    for (int k = 1; k < half; ++k)
    {
        const std::complex<float> a = z[k];
        const std::complex<float> b = std::conj (z[half - k]);
        const std::complex<float> even { 0.5f * (a.real() + b.real()), 0.5f * (a.imag() + b.imag()) };
        const std::complex<float> odd { 0.5f * (a.imag() - b.imag()), -0.5f * (a.real() - b.real()) };
        const std::complex<float> w = twiddles[static_cast<std::size_t> (k)];
        spectrum[k] = { even.real() + w.real() * odd.real() - w.imag() * odd.imag(),
                        even.imag() + w.real() * odd.imag() + w.imag() * odd.real() };
    }
}
} // namespace halvorin
