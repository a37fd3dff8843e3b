// The vector bank's maths in lanes: powers, sines and tanh rounded as the reference's float
// functions round them, and the loop tuning (LoopTuning.cpp) for the strings of one vector.
// A Highway header: VectorBank.cpp includes it once per instruction set, so it has no
// ordinary include guard but the per-target toggle below.

#include "engine/StringBankParams.h"
#include "engine/dsp/OnePole.h"

#include <cstddef>
#include <cstdint>

#if defined(HALVORIN_ENGINE_VECTOR_VECTOR_MATHS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef HALVORIN_ENGINE_VECTOR_VECTOR_MATHS_INL_H_
#undef HALVORIN_ENGINE_VECTOR_VECTOR_MATHS_INL_H_
#else
#define HALVORIN_ENGINE_VECTOR_VECTOR_MATHS_INL_H_
#endif

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace halvorin::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

inline constexpr double kPiDouble = 3.141592653589793;

using DF = hn::CappedTag<float, kNumStrings>; // up to eight strings per float vector
using DD = hn::CappedTag<double, kNumStrings>; // up to eight strings per double vector
using DFD = hn::Rebind<float, DD>; // floats at the double vector's lane count
using DI = hn::Rebind<std::int32_t, DF>;
using VD = hn::Vec<DD>;

// ---- Double-precision transcendentals, rounded once to float ------------------------------

// 2^z rounded once to float, for |z| up to a few hundred. The fraction's power is the Taylor
// series of e^(f ln 2) to the 11th power, within 1e-14 over |f| <= 1/2: far closer than float
// rounding needs, so the result is the correctly rounded one, as the C library's float
// functions give it, except in the rarest ties. It is summed in Estrin's scheme, whose chain of
// dependent steps is five long rather than Horner's twelve: a string's pitch and loop gain are
// worked out again whenever its length moves, so this sits on the strings' path every frame of
// a glide.
HWY_INLINE hn::Vec<DFD> exp2ToFloat (VD z)
{
    const DD dd;
    const DFD dfd;
    const hn::RebindToSigned<DD> di64;
    const VD bounded = hn::Min (hn::Max (z, hn::Set (dd, -1000.0)), hn::Set (dd, 1000.0));
    const VD k = hn::Round (bounded);
    const VD f = hn::Sub (bounded, k);
    // Estrin's scheme: pairs, then pairs of pairs, so the chain is five steps, not twelve.
    const VD f2 = hn::Mul (f, f);
    const VD f4 = hn::Mul (f2, f2);
    const VD f8 = hn::Mul (f4, f4);
    const VD c01 = hn::MulAdd (hn::Set (dd, 0.69314718055994529), f, hn::Set (dd, 1.0));
    const VD c23 = hn::MulAdd (hn::Set (dd, 0.055504108664821583), f, hn::Set (dd, 0.24022650695910072));
    const VD c45 = hn::MulAdd (hn::Set (dd, 0.0013333558146428443), f, hn::Set (dd, 0.0096181291076284769));
    const VD c67 = hn::MulAdd (hn::Set (dd, 1.5252733804059841e-05), f, hn::Set (dd, 0.00015403530393381609));
    const VD c89 = hn::MulAdd (hn::Set (dd, 1.01780860092397e-07), f, hn::Set (dd, 1.321548679014431e-06));
    const VD c1011 = hn::MulAdd (hn::Set (dd, 4.4455382718708116e-10), f, hn::Set (dd, 7.0549116208011234e-09));
    const VD c03 = hn::MulAdd (c23, f2, c01);
    const VD c47 = hn::MulAdd (c67, f2, c45);
    const VD c811 = hn::MulAdd (c1011, f2, c89);
    const VD c07 = hn::MulAdd (c47, f4, c03);
    const VD p = hn::MulAdd (c811, f8, c07);
    // Times 2^k, by adding k to the exponent field; 1.5 × 2^52 moves k into the low bits.
    const VD magic = hn::Set (dd, 6755399441055744.0);
    const auto kBits = hn::Sub (hn::BitCast (di64, hn::Add (k, magic)), hn::BitCast (di64, magic));
    const VD scaled = hn::BitCast (dd, hn::Add (hn::BitCast (di64, p), hn::ShiftLeft<52> (kBits)));
    return hn::DemoteTo (dfd, hn::IfThenElse (hn::IsNaN (z), z, scaled));
}

// out = base^x for the eight strings, given log2(base).
HWY_INLINE void powToFloat (const float* x, double log2Base, float* out)
{
    const DD dd;
    const DFD dfd;
    for (std::size_t g = 0; g < kNumStrings; g += hn::Lanes (dd))
    {
        const auto z = hn::Mul (hn::PromoteTo (dd, hn::LoadU (dfd, x + g)), hn::Set (dd, log2Base));
        hn::StoreU (exp2ToFloat (z), dfd, out + g);
    }
}

// out = tanh(x), for `count` values (a multiple of the float vector's lane count).
HWY_INLINE void tanhRounded (const float* x, float* out, int count)
{
    const DD dd;
    const DFD dfd;
    for (std::size_t g = 0; g < static_cast<std::size_t> (count); g += hn::Lanes (dd))
    {
        const auto v = hn::PromoteTo (dd, hn::LoadU (dfd, x + g));
        hn::StoreU (hn::DemoteTo (dfd, hn::Tanh (dd, v)), dfd, out + g);
    }
}

// tanh(x) / width in single precision, with width >= 0.35 and 1 / width given: a rational
// function of x fitted to tanh over |x| < 9.02 (relative error 2e-9 before rounding, within 5
// ulp after), and ±1 / width beyond 9, where tanh rounds to 1. The division by the width shares
// the rational function's division. Its few ulps move neither the strings' loops nor the output
// measurably: the loss per pass is set by the loop gain, not by the saturator's rounding.
HWY_INLINE hn::Vec<DF> tanhOver (hn::Vec<DF> x, hn::Vec<DF> width, hn::Vec<DF> inverseWidth)
{
    const DF df;
    const auto edge = hn::Set (df, 9.02f);
    const auto xc = hn::Min (hn::Max (x, hn::Neg (edge)), edge);
    const auto t = hn::Mul (xc, xc);
    const auto t2 = hn::Mul (t, t);
    const auto t4 = hn::Mul (t2, t2);
    // Numerator and denominator in Estrin's scheme: shorter chains than Horner's.
    const auto n01 = hn::MulAdd (hn::Set (df, 0.13085179173370481f), t, hn::Set (df, 0.999999997472096f));
    const auto n23 = hn::MulAdd (hn::Set (df, 1.1166024356654773e-05f), t, hn::Set (df, 0.0031052126591419016f));
    const auto n45 = hn::MulAdd (hn::Set (df, 5.291968078443892e-11f), t, hn::Set (df, -2.0264047809631348e-08f));
    const auto n46 = hn::MulAdd (hn::Set (df, -8.513232890807254e-14f), t2, n45);
    const auto n = hn::MulAdd (n46, t4, hn::MulAdd (n23, t2, n01));
    const auto d01 = hn::MulAdd (hn::Set (df, 0.4641850807160892f), t, hn::Set (df, 1.0f));
    const auto d23 = hn::MulAdd (hn::Set (df, 0.000254789162693059f), t, hn::Set (df, 0.024500318981775418f));
    const auto d = hn::MulAdd (d23, t2, d01);
    const auto r =
        hn::Min (hn::Max (hn::Div (hn::Mul (n, xc), hn::Mul (d, width)), hn::Neg (inverseWidth)), inverseWidth);
    const auto saturated = hn::CopySignToAbs (inverseWidth, x);
    const auto y = hn::IfThenElse (hn::Ge (hn::Abs (x), hn::Set (df, 9.0f)), saturated, r);
    return hn::IfThenElse (hn::IsNaN (x), x, y);
}

HWY_INLINE void tanhSingle (const float* x, float* out, int count)
{
    const DF df;
    for (std::size_t g = 0; g < static_cast<std::size_t> (count); g += hn::Lanes (df))
        hn::Store (tanhOver (hn::Load (df, x + g), hn::Set (df, 1.0f), hn::Set (df, 1.0f)), df, out + g);
}

// sin(phase) for the eight oscillator phases, each in [0, 2π], rounded once to float: folded
// onto [−π/2, π/2] and summed as the Taylor series to the 17th power, in double (within 5e-14).
// Instability bends notes by up to 2.5 semitones, so a sine a few ulps off would move the
// rounding of the notes, and with them the pitch, away from the reference.
HWY_INLINE void sinOfPhases (const float* phase, float* out)
{
    const DD dd;
    const DFD dfd;
    for (std::size_t g = 0; g < kNumStrings; g += hn::Lanes (dd))
    {
        const VD p = hn::PromoteTo (dd, hn::LoadU (dfd, phase + g));
        // sin(p) = sin(π − p) over the middle half-turn and sin(p − 2π) over the last quarter.
        const VD folded = hn::IfThenElse (
            hn::Gt (p, hn::Set (dd, 4.71238898038469)), hn::Sub (p, hn::Set (dd, kTwoPiDouble)),
            hn::IfThenElse (hn::Gt (p, hn::Set (dd, 1.5707963267948966)), hn::Sub (hn::Set (dd, kPiDouble), p), p));
        const VD t = hn::Mul (folded, folded);
        VD q = hn::Set (dd, 2.8114572543455206e-15);
        q = hn::MulAdd (q, t, hn::Set (dd, -7.6471637318198164e-13));
        q = hn::MulAdd (q, t, hn::Set (dd, 1.6059043836821613e-10));
        q = hn::MulAdd (q, t, hn::Set (dd, -2.505210838544172e-08));
        q = hn::MulAdd (q, t, hn::Set (dd, 2.7557319223985893e-06));
        q = hn::MulAdd (q, t, hn::Set (dd, -0.00019841269841269841));
        q = hn::MulAdd (q, t, hn::Set (dd, 0.0083333333333333332));
        q = hn::MulAdd (q, t, hn::Set (dd, -0.16666666666666666));
        q = hn::MulAdd (q, t, hn::Set (dd, 1.0));
        hn::StoreU (hn::DemoteTo (dfd, hn::Mul (q, folded)), dfd, out + g);
    }
}

// ---- Complex arithmetic on double vectors, for the loop tuning ----------------------------

struct CVec
{
    VD re, im;
};

HWY_INLINE CVec cadd (CVec x, CVec y) { return { hn::Add (x.re, y.re), hn::Add (x.im, y.im) }; }
HWY_INLINE CVec csub (CVec x, CVec y) { return { hn::Sub (x.re, y.re), hn::Sub (x.im, y.im) }; }
HWY_INLINE CVec cmul (CVec x, CVec y)
{
    return { hn::Sub (hn::Mul (x.re, y.re), hn::Mul (x.im, y.im)),
             hn::Add (hn::Mul (x.re, y.im), hn::Mul (x.im, y.re)) };
}
HWY_INLINE CVec cscale (VD k, CVec x) { return { hn::Mul (k, x.re), hn::Mul (k, x.im) }; }
HWY_INLINE CVec cshift (VD k, CVec x) { return { hn::Add (k, x.re), x.im }; }
HWY_INLINE CVec cdiv (CVec x, CVec y)
{
    // One division for both parts: the tuning is rounded to float in the end, far coarser
    // than the rounding this moves.
    const VD inv = hn::Div (hn::Set (DD(), 1.0), hn::Add (hn::Mul (y.re, y.re), hn::Mul (y.im, y.im)));
    return { hn::Mul (hn::Add (hn::Mul (x.re, y.re), hn::Mul (x.im, y.im)), inv),
             hn::Mul (hn::Sub (hn::Mul (x.im, y.re), hn::Mul (x.re, y.im)), inv) };
}
HWY_INLINE VD cnorm (CVec x) { return hn::Add (hn::Mul (x.re, x.re), hn::Mul (x.im, x.im)); }

// atan2 from atan: the quotient's angle, moved into the right half-turn.
HWY_INLINE VD atan2Of (VD y, VD x)
{
    const DD dd;
    const VD zero = hn::Zero (dd);
    const VD pi = hn::Set (dd, kPiDouble);
    const VD base = hn::Atan (dd, hn::Div (y, x));
    const VD turn = hn::IfThenElse (hn::Ge (y, zero), pi, hn::Neg (pi));
    const VD away = hn::Add (base, turn);
    const VD onAxis = hn::IfThenElse (hn::Gt (y, zero), hn::Set (dd, 0.5 * kPiDouble),
                                      hn::IfThenElse (hn::Lt (y, zero), hn::Set (dd, -0.5 * kPiDouble), zero));
    return hn::IfThenElse (hn::Gt (x, zero), base, hn::IfThenElse (hn::Lt (x, zero), away, onAxis));
}

HWY_INLINE VD argOf (CVec x) { return atan2Of (x.im, x.re); }

// The loop tuning for the strings in one double vector: compensatedDelayLength (LoopTuning.cpp)
// written for lanes, step for step.
struct LoopTuningLanes
{
    VD frequency, sampleRate, lowpassPole, materialShare, freezeAmount, dcPole, dcGain, loopGain;
};

HWY_INLINE VD compensatedDelayLengths (const LoopTuningLanes& in)
{
    const DD dd;
    const VD one = hn::Set (dd, 1.0);
    const VD zero = hn::Zero (dd);
    const VD twoPi = hn::Set (dd, kTwoPiDouble);

    const VD period = hn::Div (in.sampleRate, in.frequency);
    const VD w = hn::Div (twoPi, period);
    const VD cosW = hn::Cos (dd, w);
    const VD sinW = hn::Sin (dd, w);
    const VD a = in.lowpassPole;
    const VD b = in.materialShare;
    const VD fz = in.freezeAmount;
    const VD p = in.dcPole;
    const VD logGain = hn::Log (dd, hn::Mul (in.loopGain, in.dcGain));
    const VD thaw = hn::Sub (one, fz);

    struct Evaluation
    {
        VD phaseLength, residualRe, residualIm;
        CVec bySigma, byLength;
    };
    auto evaluate = [&] (VD sigma, VD length)
    {
        const VD radius = hn::Exp (dd, hn::Neg (sigma));
        const CVec e { hn::Mul (radius, cosW), hn::Neg (hn::Mul (radius, sinW)) };
        const VD whole = hn::Max (hn::Floor (length), one);
        const VD d = hn::Min (hn::Max (hn::Sub (length, whole), zero), one);

        const CVec interp = cshift (hn::Sub (one, d), cscale (d, e));
        const CVec lowpassDen = cshift (one, cscale (hn::Neg (a), e));
        const CVec lowpass = cdiv (CVec { hn::Sub (one, a), zero }, lowpassDen);
        const CVec blend = cshift (hn::Sub (one, b), cscale (b, e));
        const CVec inner = cshift (fz, cscale (thaw, lowpass));
        const CVec shaped = cshift (fz, cscale (thaw, cmul (blend, inner)));
        const CVec dcZero = cshift (one, cscale (hn::Set (dd, -1.0), e));
        const CVec dcPoleTerm = cshift (one, cscale (hn::Neg (p), e));

        const VD phase =
            hn::Sub (hn::Add (hn::Add (argOf (interp), argOf (shaped)), argOf (dcZero)), argOf (dcPoleTerm));
        const VD logMagnitude = hn::Mul (
            hn::Set (dd, 0.5),
            hn::Log (dd,
                     hn::Div (hn::Mul (hn::Mul (cnorm (interp), cnorm (shaped)), cnorm (dcZero)), cnorm (dcPoleTerm))));

        const CVec dLowpass = cscale (hn::Set (dd, -1.0), cdiv (cmul (lowpass, cscale (a, e)), lowpassDen));
        const CVec dShaped =
            cscale (thaw, cadd (cmul (cscale (hn::Neg (b), e), inner), cmul (blend, cscale (thaw, dLowpass))));
        const CVec dLog =
            csub (cadd (cadd (cdiv (cscale (hn::Neg (d), e), interp), cdiv (dShaped, shaped)), cdiv (e, dcZero)),
                  cdiv (cscale (p, e), dcPoleTerm));

        Evaluation r;
        r.phaseLength = hn::Add (hn::Add (period, hn::Div (phase, w)), d);
        r.residualRe = hn::Sub (hn::Add (logGain, logMagnitude), hn::Mul (whole, sigma));
        r.residualIm = hn::Add (hn::Sub (phase, hn::Mul (whole, w)), twoPi);
        r.bySigma = cadd (dLog, CVec { hn::Neg (whole), zero });
        r.byLength = cdiv (cadd (e, CVec { hn::Set (dd, -1.0), zero }), interp);
        return r;
    };

    VD sigma = hn::Div (logGain, period);
    const VD phaseOnly = evaluate (sigma, period).phaseLength;
    VD length = phaseOnly;
    auto active = hn::Eq (zero, zero);
    for (int step = 0; step < 3; ++step)
    {
        const Evaluation r = evaluate (sigma, length);
        const VD det = hn::Sub (hn::Mul (r.bySigma.re, r.byLength.im), hn::Mul (r.byLength.re, r.bySigma.im));
        // A lane whose determinant vanishes stops where it is, as the scalar loop breaks.
        active = hn::And (active, hn::Gt (hn::Abs (det), zero));
        const VD inverseDet = hn::Div (one, det);
        const VD dSigma = hn::Mul (
            hn::Sub (hn::Mul (r.residualRe, r.byLength.im), hn::Mul (r.byLength.re, r.residualIm)), inverseDet);
        const VD dLength =
            hn::Mul (hn::Sub (hn::Mul (r.bySigma.re, r.residualIm), hn::Mul (r.residualRe, r.bySigma.im)), inverseDet);
        sigma = hn::IfThenElse (active, hn::Sub (sigma, dSigma), sigma);
        length = hn::IfThenElse (active, hn::Sub (length, dLength), length);
        // Newton's method converges quadratically here: once every string's second step has
        // moved its length by less than 1e-6 samples, the third would move it by about 1e-11,
        // a millionth of the float rounding of the result, so it is left out.
        if (step == 1 && hn::AllTrue (dd, hn::Or (hn::Not (active), hn::Lt (hn::Abs (dLength), hn::Set (dd, 1.0e-6)))))
            break;
    }

    const auto plausible = hn::And (hn::Gt (length, hn::Mul (hn::Set (dd, 0.25), period)),
                                    hn::Lt (length, hn::Mul (hn::Set (dd, 1.25), period)));
    return hn::IfThenElse (plausible, length, phaseOnly);
}

} // namespace halvorin::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // per-target include guard
