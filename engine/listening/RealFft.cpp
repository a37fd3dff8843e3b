#include "engine/listening/RealFft.h"

#include "engine/listening/ListeningKernels.h"

#include <cmath>
#include <utility>

namespace halvorin
{
void RealFft::prepare (int order)
{
    order = order < 2 ? 2 : (order > 16 ? 16 : order);
    n = 1 << order;
    const int half = n / 2;
    splitCos.resize (static_cast<std::size_t> (half));
    splitSin.resize (static_cast<std::size_t> (half));
    for (int k = 0; k < half; ++k)
    {
        const double angle = -2.0 * M_PI * k / n;
        splitCos[static_cast<std::size_t> (k)] = static_cast<float> (std::cos (angle));
        splitSin[static_cast<std::size_t> (k)] = static_cast<float> (std::sin (angle));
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

namespace
{
// Bin k (0 < k < half) of the real input's spectrum, split out of the half-size complex
// transform z: its even and odd samples' spectra, the odd one turned by the twiddle t.
inline void splitBin (const float* zr, const float* zi, const float* tr, const float* ti, int half, int k, float& re,
                      float& im) noexcept
{
    const float ar = zr[k], ai = zi[k];
    const float br = zr[half - k], bi = -zi[half - k];
    const float evenRe = 0.5f * (ar + br), evenIm = 0.5f * (ai + bi);
    const float oddRe = 0.5f * (ai - bi), oddIm = -0.5f * (ar - br);
    re = evenRe + tr[k] * oddRe - ti[k] * oddIm;
    im = evenIm + tr[k] * oddIm + ti[k] * oddRe;
}
} // namespace

void RealFft::transform (const float* input, const float* window) noexcept
{
    // Even samples as the real parts and odd ones as the imaginary parts of an n/2-point
    // complex transform, then one pass that splits the two spectra apart.
    listening::complexTransform (input, window, n / 2, bitReversed.data(), stageCos.data(), stageSin.data(), re.data(),
                                 im.data());
}

void RealFft::forward (const float* input, std::complex<float>* spectrum) noexcept
{
    transform (input, nullptr);
    const int half = n / 2;
    const float* zr = re.data();
    const float* zi = im.data();
    // Plain floats (a complex number is two of them in a row): the std::complex arithmetic
    // compiled to partial stores that stalled this loop.
    float* out = reinterpret_cast<float*> (spectrum);
    const float* tr = splitCos.data();
    const float* ti = splitSin.data();
    out[0] = zr[0] + zi[0];
    out[1] = 0.0f;
    out[2 * half] = zr[0] - zi[0];
    out[2 * half + 1] = 0.0f;
    for (int k = 1; k < half; ++k)
        splitBin (zr, zi, tr, ti, half, k, out[2 * k], out[2 * k + 1]);
}

void RealFft::powers (const float* input, float* power, int firstBin, int lastBin) noexcept
{
    windowedPowers (input, nullptr, power, firstBin, lastBin);
}

void RealFft::windowedPowers (const float* input, const float* window, float* power, int firstBin, int lastBin) noexcept
{
    // The bins of forward(), each squared as std::norm squares it, and only those asked for.
    transform (input, window);
    const int half = n / 2;
    const float* zr = re.data();
    const float* zi = im.data();
    if (firstBin <= 0)
        power[0] = (zr[0] + zi[0]) * (zr[0] + zi[0]);
    if (lastBin >= half)
        power[half] = (zr[0] - zi[0]) * (zr[0] - zi[0]);
    const int first = firstBin < 1 ? 1 : firstBin;
    const int last = lastBin > half - 1 ? half - 1 : lastBin;
    if (first <= last)
        listening::splitPowers (zr, zi, splitCos.data(), splitSin.data(), half, first, last, power);
}
} // namespace halvorin
