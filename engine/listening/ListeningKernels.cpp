// Compiled once per instruction set: Highway's foreach_target re-includes this file, each time
// with that set's code generation switched on, and the functions at the bottom call the best.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/listening/ListeningKernels.cpp"
#include <hwy/foreach_target.h> // must come before highway.h

#include <hwy/highway.h>

#include "engine/listening/ListeningKernels.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Every compiler the plug-in is built with spells it so; elsewhere it is only a hint lost.
#ifndef HALVORIN_RESTRICT
#if defined(__GNUC__) || defined(_MSC_VER)
#define HALVORIN_RESTRICT __restrict
#else
#define HALVORIN_RESTRICT
#endif
#endif

HWY_BEFORE_NAMESPACE();
namespace halvorin::listening::HWY_NAMESPACE
{
// One output's eight sums, Rows rows of eight taps (Rows known at compile time for the common
// rates' lengths, 0 for any other), four outputs `step` inputs apart at once so the taps are read
// once for all four.
template <int Rows>
void lowPassRows (const float* HALVORIN_RESTRICT t, int numTaps, const float* HALVORIN_RESTRICT x, int step, int count,
                  float* HALVORIN_RESTRICT out)
{
    const int n = Rows > 0 ? 8 * Rows : numTaps;
    auto total = [] (const std::array<float, 8>& s)
    { return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7])); };
    int m = 0;
    for (; m + 3 < count; m += 4)
    {
        std::array<std::array<float, 8>, 4> sums {};
        const float* from = x + m * step;
        for (int i = 0; i < n; i += 8)
            for (int o = 0; o < 4; ++o)
                for (int j = 0; j < 8; ++j)
                    sums[static_cast<std::size_t> (o)][static_cast<std::size_t> (j)] +=
                        t[i + j] * from[o * step + i + j];
        for (int o = 0; o < 4; ++o)
            out[m + o] = total (sums[static_cast<std::size_t> (o)]);
    }
    for (; m < count; ++m)
    {
        std::array<float, 8> sums {};
        const float* from = x + m * step;
        for (int i = 0; i < n; i += 8)
            for (int j = 0; j < 8; ++j)
                sums[static_cast<std::size_t> (j)] += t[i + j] * from[i + j];
        out[m] = total (sums);
    }
}

void lowPassRun (const float* taps, int numTaps, const float* x, int step, int count, float* out)
{
    // 40 taps up to 48 kHz, 80 up to 96 kHz.
    switch (numTaps)
    {
        case 40:
            lowPassRows<5> (taps, numTaps, x, step, count, out);
            break;
        case 80:
            lowPassRows<10> (taps, numTaps, x, step, count, out);
            break;
        default:
            lowPassRows<0> (taps, numTaps, x, step, count, out);
            break;
    }
}

// One radix-2 pass over a run: a[k] and b[k] = a[k + span] combined with twiddle w[k], in
// vectors of d's lanes (span a multiple of them).
template <class D>
HWY_INLINE void butterflies (D d, float* HALVORIN_RESTRICT ar, float* HALVORIN_RESTRICT ai,
                             const float* HALVORIN_RESTRICT wr, const float* HALVORIN_RESTRICT wi, int span)
{
    namespace hn = hwy::HWY_NAMESPACE;
    float* HALVORIN_RESTRICT br = ar + span;
    float* HALVORIN_RESTRICT bi = ai + span;
    const auto lanes = static_cast<int> (hn::Lanes (d));
    for (int k = 0; k < span; k += lanes)
    {
        const auto cr = hn::LoadU (d, wr + k), ci = hn::LoadU (d, wi + k);
        const auto xr = hn::LoadU (d, br + k), xi = hn::LoadU (d, bi + k);
        const auto yr = hn::LoadU (d, ar + k), yi = hn::LoadU (d, ai + k);
        const auto tr = hn::Sub (hn::Mul (cr, xr), hn::Mul (ci, xi));
        const auto ti = hn::Add (hn::Mul (cr, xi), hn::Mul (ci, xr));
        hn::StoreU (hn::Sub (yr, tr), d, br + k);
        hn::StoreU (hn::Sub (yi, ti), d, bi + k);
        hn::StoreU (hn::Add (yr, tr), d, ar + k);
        hn::StoreU (hn::Add (yi, ti), d, ai + k);
    }
}

// The same with the widest vectors that fit the span: a span shorter than the machine's vectors
// (4 and 8 on the widest) would otherwise run a lane at a time.
HWY_INLINE void butterflies (float* ar, float* ai, const float* wr, const float* wi, int span)
{
    namespace hn = hwy::HWY_NAMESPACE;
    const hn::ScalableTag<float> wide;
    const hn::CappedTag<float, 8> eight;
    const hn::CappedTag<float, 4> four;
    const hn::CappedTag<float, 1> one;
    if (span % static_cast<int> (hn::Lanes (wide)) == 0)
        butterflies (wide, ar, ai, wr, wi, span);
    else if (span % static_cast<int> (hn::Lanes (eight)) == 0)
        butterflies (eight, ar, ai, wr, wi, span);
    else if (span % static_cast<int> (hn::Lanes (four)) == 0)
        butterflies (four, ar, ai, wr, wi, span);
    else
        butterflies (one, ar, ai, wr, wi, span);
}

// The passes after the input is in place, in bit-reversed order.
HWY_INLINE void transformPasses (int half, const float* stageCos, const float* stageSin, float* zr, float* zi)
{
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
    // Real and imaginary parts apart, twiddles in order, so a run of butterflies is whole vectors.
    for (int span = firstSpan; span < half; span *= 2)
        for (int start = 0; start < half; start += 2 * span)
            butterflies (zr + start, zi + start, stageCos + span, stageSin + span, span);
}

void complexTransform (const float* input, const float* window, int half, const int* bitReversed, const float* stageCos,
                       const float* stageSin, float* zr, float* zi)
{
    // Windowed in order first, in lanes; then, bit reversal being its own inverse, each vector of
    // outputs gathers its inputs from the bit-reversed places, instead of each input being stored
    // to its place one at a time.
    namespace hn = hwy::HWY_NAMESPACE;
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype (d)> di;
    const auto lanes = static_cast<int> (hn::Lanes (d));
    constexpr int kMostPoints = 1024;
    if (half % lanes == 0 && 2 * half <= kMostPoints)
    {
        HWY_ALIGN float windowed[kMostPoints];
        const float* from = input;
        if (window != nullptr)
        {
            for (int i = 0; i < 2 * half; i += lanes)
                hn::Store (hn::Mul (hn::LoadU (d, input + i), hn::LoadU (d, window + i)), d, windowed + i);
            from = windowed;
        }
        for (int i = 0; i < half; i += lanes)
        {
            const auto even = hn::ShiftLeft<1> (hn::LoadU (di, bitReversed + i));
            hn::StoreU (hn::GatherIndex (d, from, even), d, zr + i);
            hn::StoreU (hn::GatherIndex (d, from + 1, even), d, zi + i);
        }
    }
    else
        for (int i = 0; i < half; ++i)
        {
            const int j = bitReversed[i];
            zr[j] = window != nullptr ? input[2 * i] * window[2 * i] : input[2 * i];
            zi[j] = window != nullptr ? input[2 * i + 1] * window[2 * i + 1] : input[2 * i + 1];
        }
    transformPasses (half, stageCos, stageSin, zr, zi);
}

void splitPowers (const float* HALVORIN_RESTRICT zr, const float* HALVORIN_RESTRICT zi,
                  const float* HALVORIN_RESTRICT tr, const float* HALVORIN_RESTRICT ti, int half, int first, int last,
                  float* HALVORIN_RESTRICT power)
{
    // Bin k from the even and odd samples' spectra, the odd one turned by the twiddle, as
    // RealFft::forward splits it, then squared as std::norm squares it.
    for (int k = first; k <= last; ++k)
    {
        const float ar = zr[k], ai = zi[k];
        const float br = zr[half - k], bi = -zi[half - k];
        const float evenRe = 0.5f * (ar + br), evenIm = 0.5f * (ai + bi);
        const float oddRe = 0.5f * (ai - bi), oddIm = -0.5f * (ar - br);
        const float re = evenRe + tr[k] * oddRe - ti[k] * oddIm;
        const float im = evenIm + tr[k] * oddIm + ti[k] * oddRe;
        power[k] = re * re + im * im;
    }
}

void templateScores (const float* HALVORIN_RESTRICT shapes, const float* HALVORIN_RESTRICT bassShapes, int qualities,
                     const float* HALVORIN_RESTRICT x, const float* HALVORIN_RESTRICT bass,
                     float* HALVORIN_RESTRICT out)
{
    // A quality's twelve roots summed in registers, pitch class after pitch class; a pitch class
    // not heard adds exactly zero, so no test is needed to skip it. At most four lanes, so the
    // twelve roots are whole vectors on every instruction set.
    namespace hn = hwy::HWY_NAMESPACE;
    const hn::CappedTag<float, 4> d;
    const auto lanes = static_cast<int> (hn::Lanes (d));
    for (int q = 0; q < qualities; ++q)
    {
        const float* tmpl = shapes + q * 24;
        const float* low = bassShapes + q * 24;
        for (int r = 0; r < 12; r += lanes)
        {
            auto sum = hn::Zero (d);
            for (int pc = 0; pc < 12; ++pc)
            {
                const int from = (12 - pc) % 12 + r;
                const auto term = hn::Add (hn::Mul (hn::Set (d, x[pc]), hn::LoadU (d, tmpl + from)),
                                           hn::Mul (hn::Set (d, bass[pc]), hn::LoadU (d, low + from)));
                sum = hn::Add (sum, term);
            }
            hn::StoreU (sum, d, out + q * 12 + r);
        }
    }
}

int firstLargest (const float* HALVORIN_RESTRICT v, int n)
{
    // The largest value first, in lanes (a maximum is exact in any order), then the first place
    // that holds it.
    namespace hn = hwy::HWY_NAMESPACE;
    const hn::ScalableTag<float> d;
    const auto lanes = static_cast<int> (hn::Lanes (d));
    auto top = hn::Set (d, v[0]);
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        top = hn::Max (top, hn::LoadU (d, v + i));
    float largest = hn::GetLane (hn::MaxOfLanes (d, top));
    for (; i < n; ++i)
        largest = v[i] > largest ? v[i] : largest;
    i = 0;
    for (; i + lanes <= n; i += lanes)
    {
        const intptr_t at = hn::FindFirstTrue (d, hn::Eq (hn::LoadU (d, v + i), hn::Set (d, largest)));
        if (at >= 0)
            return i + static_cast<int> (at);
    }
    for (; i < n; ++i)
        if (v[i] == largest)
            return i;
    return 0;
}
} // namespace halvorin::listening::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace halvorin::listening
{
HWY_EXPORT (lowPassRun);
HWY_EXPORT (complexTransform);
HWY_EXPORT (splitPowers);
HWY_EXPORT (templateScores);
HWY_EXPORT (firstLargest);

void lowPassRun (const float* taps, int numTaps, const float* x, int step, int count, float* out) noexcept
{
    HWY_DYNAMIC_DISPATCH (lowPassRun) (taps, numTaps, x, step, count, out);
}

void complexTransform (const float* input, const float* window, int half, const int* bitReversed, const float* stageCos,
                       const float* stageSin, float* zr, float* zi) noexcept
{
    HWY_DYNAMIC_DISPATCH (complexTransform) (input, window, half, bitReversed, stageCos, stageSin, zr, zi);
}

void splitPowers (const float* zr, const float* zi, const float* splitCos, const float* splitSin, int half, int first,
                  int last, float* power) noexcept
{
    HWY_DYNAMIC_DISPATCH (splitPowers) (zr, zi, splitCos, splitSin, half, first, last, power);
}

void templateScores (const float* shapes, const float* bassShapes, int qualities, const float* x, const float* bass,
                     float* out) noexcept
{
    HWY_DYNAMIC_DISPATCH (templateScores) (shapes, bassShapes, qualities, x, bass, out);
}

int firstLargest (const float* v, int n) noexcept { return HWY_DYNAMIC_DISPATCH (firstLargest) (v, n); }
} // namespace halvorin::listening
#endif
