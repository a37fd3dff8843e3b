// The compensated length against the loop it describes, written out independently: the loop's
// characteristic function solved for its pole near the string's frequency, by a plain Newton
// search in z with std::complex, must put that pole at the frequency. The audio table in
// InTuneTest checks the same from the rendered sound; this one covers freeze, decay and
// feedback, which change the loop's gain and therefore its pole radius.

#include "engine/dsp/DcBlocker.h"
#include "engine/dsp/LoopTuning.h"
#include "engine/reference/StringVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace halvorin
{
namespace
{

using Complex = std::complex<double>;

// 1 − g H(z) z^(−L) for the loop: linear interpolation over the fractional part of L, damping
// low-pass, material blend (both bypassed by freeze), DC blocker.
Complex characteristic (Complex z, double length, const LoopFilters& f)
{
    const double whole = std::floor (length);
    const double d = length - whole;
    const Complex e = 1.0 / z;
    const double a = f.lowpassPole, b = f.materialShare, fz = f.freezeAmount, p = f.dcPole;
    const Complex interp = (1.0 - d) + d * e;
    const Complex lowpass = (1.0 - a) / (1.0 - a * e);
    const Complex blend = (1.0 - b) + b * e;
    const Complex shaped = fz + (1.0 - fz) * blend * (fz + (1.0 - fz) * lowpass);
    const Complex dc = static_cast<double> (f.dcGain) * (1.0 - e) / (1.0 - p * e);
    return 1.0 - static_cast<double> (f.loopGain) * interp * shaped * dc * std::pow (e, whole);
}

double poleAngleNear (double w, double length, const LoopFilters& f)
{
    Complex z = std::polar (std::pow (static_cast<double> (f.loopGain), 1.0 / length), w);
    for (int i = 0; i < 50; ++i)
    {
        const Complex h = z * 1e-7;
        const Complex slope = (characteristic (z + h, length, f) - characteristic (z - h, length, f)) / (2.0 * h);
        z -= characteristic (z, length, f) / slope;
    }
    EXPECT_LT (std::abs (characteristic (z, length, f)), 1e-9);
    return std::arg (z);
}

TEST (LoopTuning, PutsTheLoopsPoleOnTheStringsFrequency)
{
    double worst = 0.0;
    for (float rate : { 44100.0f, 96000.0f, 192000.0f })
        for (float damping : { 0.0f, 0.42f, 1.0f })
            for (float material : { 0.0f, 1.0f })
                for (float freeze : { 0.0f, 0.5f, 1.0f })
                    for (float decay : { 0.1f, 4.8f })
                        for (float feedback : { 0.0f, 1.0f })
                            for (float note = 20.0f; note <= 100.0f; note += 8.0f)
                            {
                                const float f = 440.0f * std::pow (2.0f, (note - 69.0f) / 12.0f);
                                const auto dc = DcBlocker::forCutoff (kDcBlockerCutoffHz, rate);
                                LoopFilters filters;
                                filters.lowpassPole = StringVoice::lowpassCoefficient (damping, 0.0f, rate);
                                filters.materialShare = 0.48f * material;
                                filters.freezeAmount = freeze;
                                filters.dcPole = dc.pole;
                                filters.dcGain = dc.gain;
                                filters.loopGain = StringVoice::loopGain (rate / f, rate, decay, feedback, freeze);

                                const double length = compensatedDelayLength (f, rate, filters);
                                const double w = 6.283185307179586 * f / rate;
                                const double cents = 1200.0 * std::log2 (poleAngleNear (w, length, filters) / w);
                                worst = std::max (worst, std::abs (cents));
                                ASSERT_NEAR (cents, 0.0, 0.01)
                                    << "note " << note << " at " << rate << " damping " << damping << " material "
                                    << material << " freeze " << freeze << " decay " << decay << " feedback "
                                    << feedback;
                            }
    RecordProperty ("worstCents", std::to_string (worst));
}

TEST (LoopTuning, StaysFiniteAndNearAPeriodWhereAStringHardlyRings)
{
    // At the top frequency bound under full damping and the shortest decay the loop loses
    // nearly everything in one pass; the length must still be a usable one.
    for (float rate : { 22050.0f, 48000.0f, 192000.0f })
        for (float damping : { 0.9f, 1.0f })
            for (float material : { 0.5f, 1.0f })
            {
                const float f = 0.22f * rate;
                const auto dc = DcBlocker::forCutoff (kDcBlockerCutoffHz, rate);
                LoopFilters filters;
                filters.lowpassPole = StringVoice::lowpassCoefficient (damping, 0.0f, rate);
                filters.materialShare = 0.48f * material;
                filters.dcPole = dc.pole;
                filters.dcGain = dc.gain;
                filters.loopGain = StringVoice::loopGain (rate / f, rate, 0.1f, 0.0f, 0.0f);
                const float length = compensatedDelayLength (f, rate, filters);
                ASSERT_TRUE (std::isfinite (length));
                EXPECT_GT (length, 0.25f * rate / f);
                EXPECT_LT (length, 1.25f * rate / f);
            }
}

} // namespace
} // namespace halvorin
