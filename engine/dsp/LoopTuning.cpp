#include "engine/dsp/LoopTuning.h"

#include "engine/dsp/OnePole.h"

#include <algorithm>
#include <cmath>

namespace halvorin
{

namespace
{
constexpr int kNewtonSteps = 3; // from the phase condition alone, exact to thousandths of a cent

// Phasors written out by hand: std::complex arithmetic goes through library calls that guard
// against infinities, which never arise here, at several times the cost.
struct Phasor
{
    double re = 0.0;
    double im = 0.0;
};

Phasor operator+ (Phasor x, Phasor y) { return { x.re + y.re, x.im + y.im }; }

Phasor operator- (Phasor x, Phasor y) { return { x.re - y.re, x.im - y.im }; }

Phasor operator* (Phasor x, Phasor y) { return { x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re }; }

Phasor operator* (double k, Phasor x) { return { k * x.re, k * x.im }; }

Phasor operator/ (Phasor x, Phasor y)
{
    const double n = y.re * y.re + y.im * y.im;
    return { (x.re * y.re + x.im * y.im) / n, (x.im * y.re - x.re * y.im) / n };
}

Phasor operator+ (double k, Phasor x) { return { k + x.re, x.im }; }

double argOf (Phasor x) { return std::atan2 (x.im, x.re); }

double normOf (Phasor x) { return x.re * x.re + x.im * x.im; }
} // namespace

float compensatedDelayLength (float frequency, float sampleRate, const LoopFilters& filters)
{
    // Double precision: a DC blocker pole of 0.99988 against ω of 0.0007 (20 Hz at 192 kHz)
    // cancels too many digits in single precision. It runs once per control block, not per sample.
    const double period = static_cast<double> (sampleRate) / static_cast<double> (frequency);
    const double w = kTwoPiDouble / period;
    const double cosW = std::cos (w);
    const double sinW = std::sin (w);
    const double a = static_cast<double> (filters.lowpassPole);
    const double b = static_cast<double> (filters.materialShare);
    const double fz = static_cast<double> (filters.freezeAmount);
    const double p = static_cast<double> (filters.dcPole);
    const double logGain = std::log (static_cast<double> (filters.loopGain) * static_cast<double> (filters.dcGain));

    struct Evaluation
    {
        double phaseLength; // the length that meets the phase condition at this σ
        double residualRe, residualIm;
        Phasor bySigma, byLength; // the condition's derivatives
    };
    auto evaluate = [&] (double sigma, double length)
    {
        const double radius = std::exp (-sigma);
        const Phasor e { radius * cosW, -radius * sinW }; // z⁻¹ at the pole
        const double whole = std::max (std::floor (length), 1.0);
        const double d = std::clamp (length - whole, 0.0, 1.0);

        const Phasor interp = (1.0 - d) + d * e;
        const Phasor lowpassDen = 1.0 + (-a) * e;
        const Phasor lowpass = Phasor { 1.0 - a, 0.0 } / lowpassDen;
        const Phasor blend = (1.0 - b) + b * e;
        const Phasor inner = fz + (1.0 - fz) * lowpass; // freeze bypasses the low-pass ...
        const Phasor shaped = fz + (1.0 - fz) * (blend * inner); // ... and the blend
        const Phasor dcZero = 1.0 + (-1.0) * e;
        const Phasor dcPole = 1.0 + (-p) * e;

        // Each factor's phase on its own: their sum may pass ±π where a single product would wrap.
        const double phase = argOf (interp) + argOf (shaped) + argOf (dcZero) - argOf (dcPole);
        const double logMagnitude =
            0.5 * std::log (normOf (interp) * normOf (shaped) * normOf (dcZero) / normOf (dcPole));

        // d/ds of each factor's logarithm (de/ds = −e); ∂/∂L acts through the fraction d.
        const Phasor dLowpass = (-1.0) * (lowpass * (a * e) / lowpassDen);
        const Phasor dShaped = (1.0 - fz) * ((-b) * e * inner + blend * ((1.0 - fz) * dLowpass));
        const Phasor dLog = ((-d) * e) / interp + dShaped / shaped + e / dcZero - (p * e) / dcPole;

        Evaluation r;
        r.phaseLength = period + phase / w + d;
        r.residualRe = logGain + logMagnitude - whole * sigma;
        r.residualIm = phase - whole * w + kTwoPiDouble;
        r.bySigma = dLog + Phasor { -whole, 0.0 };
        r.byLength = (e + Phasor { -1.0, 0.0 }) / interp;
        return r;
    };

    // First the phase condition alone, at the radius the loop gain gives: within a few cents
    // for any string that rings. Then Newton's method on the whole pole condition,
    // ln(gain) + ln H(e^s) − ⌊L⌋ s + 2πj = 0 at s = σ + jω, in the unknowns σ and L.
    double sigma = logGain / period;
    const double phaseOnly = evaluate (sigma, period).phaseLength;
    double length = phaseOnly;
    for (int step = 0; step < kNewtonSteps; ++step)
    {
        const Evaluation r = evaluate (sigma, length);
        const double det = r.bySigma.re * r.byLength.im - r.byLength.re * r.bySigma.im;
        if (! (std::abs (det) > 0.0))
            break;
        sigma -= (r.residualRe * r.byLength.im - r.byLength.re * r.residualIm) / det;
        length -= (r.bySigma.re * r.residualIm - r.residualRe * r.bySigma.im) / det;
    }

    // A string at the top of the range under the heaviest damping loses nearly everything in a
    // pass and has hardly a pitch to speak of; there Newton's method may wander, and the phase
    // condition alone is the better answer.
    if (! (length > 0.25 * period && length < 1.25 * period))
        length = phaseOnly;
    return static_cast<float> (length);
}

} // namespace halvorin
