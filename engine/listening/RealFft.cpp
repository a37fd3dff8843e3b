#include "engine/listening/RealFft.h"

#include <cmath>
#include <utility>

// Every compiler the plug-in is built with spells it so; elsewhere it is only a hint lost.
#if defined(__GNUC__) || defined(_MSC_VER)
#define HALVORIN_RESTRICT __restrict
#else
#define HALVORIN_RESTRICT
#endif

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
// One radix-2 pass over a run: a[k] and b[k] = a[k + span] combined with twiddle w[k].
void butterflies (float* HALVORIN_RESTRICT ar, float* HALVORIN_RESTRICT ai, const float* HALVORIN_RESTRICT wr,
                  const float* HALVORIN_RESTRICT wi, int span) noexcept
{
    float* HALVORIN_RESTRICT br = ar + span;
    float* HALVORIN_RESTRICT bi = ai + span;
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

void RealFft::transform (const float* input) noexcept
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
    // The first two stages at once, as radix-4 butterflies: their twiddles are 1 and -i, so they
    // need no multiplication, and their inner loops would be too short to vectorise.
    int firstSpan = 1;
    if (half >= 4)
    {
        for (int start = 0; start < half; start += 4)
        {
            float* r = zr + start;
            float* i = zi + start;
            const float r0 = r[0] + r[1], i0 = i[0] + i[1];
            const float r1 = r[0] - r[1], i1 = i[0] - i[1];
            const float r2 = r[2] + r[3], i2 = i[2] + i[3];
            const float r3 = r[2] - r[3], i3 = i[2] - i[3];
            r[0] = r0 + r2;
            i[0] = i0 + i2;
            r[2] = r0 - r2;
            i[2] = i0 - i2;
            r[1] = r1 + i3;
            i[1] = i1 - r3;
            r[3] = r1 - i3;
            i[3] = i1 + r3;
        }
        firstSpan = 4;
    }
    // Real and imaginary parts apart, twiddles in order: the inner loop vectorises once the
    // compiler is told that the halves of a butterfly and the twiddles do not overlap.
    for (int span = firstSpan; span < half; span *= 2)
        for (int start = 0; start < half; start += 2 * span)
            butterflies (zr + start, zi + start, stageCos.data() + span, stageSin.data() + span, span);
}

void RealFft::forward (const float* input, std::complex<float>* spectrum) noexcept
{
    transform (input);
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
    // The bins of forward(), each squared as std::norm squares it, and only those asked for.
    transform (input);
    const int half = n / 2;
    const float* zr = re.data();
    const float* zi = im.data();
    const float* tr = splitCos.data();
    const float* ti = splitSin.data();
    if (firstBin <= 0)
        power[0] = (zr[0] + zi[0]) * (zr[0] + zi[0]);
    if (lastBin >= half)
        power[half] = (zr[0] - zi[0]) * (zr[0] - zi[0]);
    const int first = firstBin < 1 ? 1 : firstBin;
    const int last = lastBin > half - 1 ? half - 1 : lastBin;
    for (int k = first; k <= last; ++k)
    {
        float outRe, outIm;
        splitBin (zr, zi, tr, ti, half, k, outRe, outIm);
        power[k] = outRe * outRe + outIm * outIm;
    }
}
} // namespace halvorin
