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
    stageCos.assign (static_cast<std::size_t> (half), 0.0f);
    stageSin.assign (static_cast<std::size_t> (half), 0.0f);
    for (int span = 1; span < half; span *= 2)
        for (int k = 0; k < span; ++k)
        {
            const double angle = -M_PI * k / span;
            stageCos[static_cast<std::size_t> (span + k)] = static_cast<float> (std::cos (angle));
            stageSin[static_cast<std::size_t> (span + k)] = static_cast<float> (std::sin (angle));
        }
    re.assign (static_cast<std::size_t> (half), 0.0f);
    im.assign (static_cast<std::size_t> (half), 0.0f);
}

void RealFft::forward (const float* input, std::complex<float>* spectrum) noexcept
{
    // Even samples as the real parts and odd ones as the imaginary parts of an n/2-point
    // complex transform, then one pass that splits the two spectra apart.
    const int half = n / 2;
    float* zr = re.data();
    float* zi = im.data();
    for (int i = 0; i < half; ++i)
    {
        const int j = bitReversed[static_cast<std::size_t> (i)];
        zr[j] = input[2 * i];
        zi[j] = input[2 * i + 1];
    }
    // Real and imaginary parts apart, twiddles in order: the inner loop vectorises.
    for (int span = 1; span < half; span *= 2)
    {
        const float* wr = stageCos.data() + span;
        const float* wi = stageSin.data() + span;
        for (int start = 0; start < half; start += 2 * span)
        {
            float* ar = zr + start;
            float* ai = zi + start;
            float* br = zr + start + span;
            float* bi = zi + start + span;
            for (int k = 0; k < span; ++k)
            {
                const float tr = wr[k] * br[k] - wi[k] * bi[k];
                const float ti = wr[k] * bi[k] + wi[k] * br[k];
                br[k] = ar[k] - tr;
                bi[k] = ai[k] - ti;
                ar[k] = ar[k] + tr;
                ai[k] = ai[k] + ti;
            }
        }
    }
    spectrum[0] = { zr[0] + zi[0], 0.0f };
    spectrum[half] = { zr[0] - zi[0], 0.0f };
    for (int k = 1; k < half; ++k)
    {
        const std::complex<float> a { zr[k], zi[k] };
        const std::complex<float> b { zr[half - k], -zi[half - k] };
        const std::complex<float> even { 0.5f * (a.real() + b.real()), 0.5f * (a.imag() + b.imag()) };
        const std::complex<float> odd { 0.5f * (a.imag() - b.imag()), -0.5f * (a.real() - b.real()) };
        const std::complex<float> w = twiddles[static_cast<std::size_t> (k)];
        spectrum[k] = { even.real() + w.real() * odd.real() - w.imag() * odd.imag(),
                        even.imag() + w.real() * odd.imag() + w.imag() * odd.real() };
    }
}
} // namespace halvorin
