// The eight strings in SIMD lanes. This file is compiled once per instruction set (Highway's
// foreach_target re-includes it); the class at the bottom calls the best one the machine runs.
//
// Every step mirrors StringBank and StringVoice operation for operation, in the same order and
// without fused multiply-adds, so the two differ only where a transcendental function is
// involved. Those that set pitch and loss (the powers, the oscillators' sine, the input's tanh)
// run in double precision and are rounded once to float: they land on the correctly rounded
// value, which the C library's float functions also give almost always. The saturators' tanh is
// a fitted rational function, a few ulps off, which moves nothing measurable. Values that stay
// the same while their inputs do (filter poles, loop gains, pitches, the coupling rotation, the
// output gain) are kept with those inputs and recomputed only when one moves.
//
// The maths in lanes (powers, sines, tanh, the loop tuning) is in VectorMaths-inl.h; below are
// the pieces of one frame and the six passes a chunk of frames goes through (processChunk).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/vector/VectorBank.cpp"
#include <hwy/foreach_target.h> // must come before highway.h

#include <hwy/highway.h>

#include "engine/StringConstants.h"
#include "engine/dsp/CouplingNetwork.h"
#include "engine/dsp/DcBlocker.h"
#include "engine/dsp/LoopTuning.h"
#include "engine/dsp/OnePole.h"
#include "engine/dsp/Smoothing.h"
#include "engine/dsp/TroubleMacro.h"
#include "engine/tuning/Tuning.h"
#include "engine/vector/VectorBank.h"
#include "engine/vector/VectorMaths-inl.h"

#include <algorithm>
#include <cmath>
#include <limits>

#ifndef HALVORIN_VECTOR_BANK_CONSTANTS
#define HALVORIN_VECTOR_BANK_CONSTANTS
namespace halvorin::vectorbank
{
inline constexpr int kChunk = kBankChunk;

// Whether every smoothed value sits on its target, so that smoothing would change nothing.
inline bool smoothingSettled (const VectorBankState& s, const StringBankParams& t)
{
    return s.smoothed == t && s.freezeAmount == (t.freeze ? 1.0f : 0.0f) && s.bypassAmount == (t.bypass ? 1.0f : 0.0f);
}

// An int index as the size_t that std::array takes.
inline std::size_t asIndex (int i) { return static_cast<std::size_t> (i); }

// Base-2 logarithms, in double, of the bases the engine raises to a power: the float nearest
// 0.001 (a 60 dB fall), which is what std::pow(0.001f, x) raises, and e.
inline constexpr double kLog2SixtyDecibels = -9.9657842161377506;
inline constexpr double kLog2E = 1.4426950408889634;
} // namespace halvorin::vectorbank
#endif

HWY_BEFORE_NAMESPACE();
namespace halvorin::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;
using namespace halvorin::vectorbank;

// ---- Pieces of one frame --------------------------------------------------------------------

// StringVoice::loopGain for the given loop lengths: min(cap, fall + feedback share), blended
// towards the frozen gain, where cap = 0.001^(length / (40 s × rate)) and
// fall = 0.001^(length / (decay × rate)). Both powers every time: in lanes they run side by
// side, and deciding first which of them is the smaller cost more than the second power.
HWY_INLINE void loopGains (const Lanes& length, float decay, float sampleRate, float feedbackEffective, float fz,
                           Lanes& gain)
{
    const DF df;
    const float capSpan = kMaxDecaySeconds * sampleRate;
    const float fallSpan = std::max (decay, kMinDecaySeconds) * sampleRate;
    const auto share = hn::Set (df, kFeedbackPerPass * feedbackEffective);
    // The exponents are divided exactly, as StringVoice::loopGain divides them.
    alignas (32) float capExponent[kNumStrings];
    alignas (32) float fallExponent[kNumStrings];
    for (std::size_t g = 0; g < kNumStrings; g += hn::Lanes (df))
    {
        const auto l = hn::Load (df, length.data() + g);
        hn::Store (hn::Div (l, hn::Set (df, capSpan)), df, capExponent + g);
        hn::Store (hn::Div (l, hn::Set (df, fallSpan)), df, fallExponent + g);
    }
    alignas (32) float cap[kNumStrings];
    alignas (32) float fall[kNumStrings];
    powToFloat (capExponent, kLog2SixtyDecibels, cap);
    powToFloat (fallExponent, kLog2SixtyDecibels, fall);
    for (std::size_t g = 0; g < kNumStrings; g += hn::Lanes (df))
    {
        const auto g0 = hn::Min (hn::Load (df, cap + g), hn::Add (hn::Load (df, fall + g), share));
        hn::Store (hn::Add (hn::Mul (g0, hn::Set (df, 1.0f - fz)), hn::Set (df, kFrozenLoopGain * fz)), df,
                   gain.data() + g);
    }
}

// The per-sample gains, kept until a loop length or a control they depend on moves.
HWY_INLINE void refreshLoopGains (VectorBankState& s, const Lanes& length, float decay, float feedbackEffective,
                                  float fz)
{
    const DF df;
    bool same = decay == s.gainKeyDecay && s.sampleRate == s.gainKeySampleRate && feedbackEffective == s.gainKeyFeedback
        && fz == s.gainKeyFreeze;
    for (std::size_t g = 0; same && g < kNumStrings; g += hn::Lanes (df))
        same = hn::AllTrue (df, hn::Eq (hn::Load (df, length.data() + g), hn::Load (df, s.gainKeyLength.data() + g)));
    if (same)
        return;
    loopGains (length, decay, s.sampleRate, feedbackEffective, fz, s.loopGain);
    s.gainKeyLength = length;
    s.gainKeyDecay = decay;
    s.gainKeySampleRate = s.sampleRate;
    s.gainKeyFeedback = feedbackEffective;
    s.gainKeyFreeze = fz;
}

// StringVoice::lowpassCoefficient for every string, kept until the damping or an offset moves.
HWY_INLINE void refreshLowpassPoles (VectorBankState& s, float damping, const float* dampOffset)
{
    const DF df;
    bool same = true;
    for (std::size_t g = 0; same && g < kNumStrings; g += hn::Lanes (df))
        same = hn::AllTrue (
            df,
            hn::And (hn::Eq (hn::Load (df, s.lowpassKeyDamping.data() + g), hn::Set (df, damping)),
                     hn::Eq (hn::Load (df, s.lowpassKeyOffset.data() + g), hn::LoadU (df, dampOffset + g))));
    if (same)
        return;

    alignas (32) float exponent[kNumStrings];
    for (std::size_t g = 0; g < kNumStrings; g += hn::Lanes (df))
    {
        const auto d =
            hn::Min (hn::Max (hn::Add (hn::Set (df, damping), hn::LoadU (df, dampOffset + g)), hn::Zero (df)),
                     hn::Set (df, 1.0f));
        const auto open = hn::Sub (hn::Set (df, 1.0f), d);
        const auto cutoff = hn::Min (
            hn::Add (hn::Set (df, kDampedCutoffHz), hn::Mul (hn::Set (df, kOpenCutoffSpanHz), hn::Mul (open, open))),
            hn::Set (df, kMaxCutoffRatio * s.sampleRate));
        hn::Store (hn::Div (hn::Mul (hn::Set (df, -kTwoPi), cutoff), hn::Set (df, s.sampleRate)), df, exponent + g);
        hn::Store (hn::Set (df, damping), df, s.lowpassKeyDamping.data() + g);
        hn::Store (hn::LoadU (df, dampOffset + g), df, s.lowpassKeyOffset.data() + g);
    }
    powToFloat (exponent, kLog2E, s.lowpassPole.data());
}

// Tuning's noteToFrequency and stringFrequency for every string, and the period in samples,
// kept until a note moves.
HWY_INLINE void refreshFrequencies (VectorBankState& s, const Lanes& note)
{
    const DF df;
    bool same = true;
    for (std::size_t g = 0; same && g < kNumStrings; g += hn::Lanes (df))
        same = hn::AllTrue (df, hn::Eq (hn::Load (df, note.data() + g), hn::Load (df, s.frequencyKeyNote.data() + g)));
    if (same)
        return;

    alignas (32) float octaves[kNumStrings];
    for (std::size_t g = 0; g < kNumStrings; g += hn::Lanes (df))
        hn::Store (hn::Div (hn::Sub (hn::Load (df, note.data() + g), hn::Set (df, 69.0f)), hn::Set (df, 12.0f)), df,
                   octaves + g);
    alignas (32) float ratio[kNumStrings];
    powToFloat (octaves, 1.0, ratio);
    const auto high = hn::Set (df, kMaxFrequencyRatio * s.sampleRate);
    const auto low = hn::Set (df, kMinFrequency);
    for (std::size_t g = 0; g < kNumStrings; g += hn::Lanes (df))
    {
        const auto f = hn::Mul (hn::Set (df, 440.0f), hn::Load (df, ratio + g));
        const auto bounded = hn::IfThenElse (hn::Gt (f, high), high, hn::IfThenElse (hn::Lt (f, low), low, f));
        hn::Store (bounded, df, s.frequency.data() + g);
        hn::Store (hn::Div (hn::Set (df, s.sampleRate), bounded), df, s.period.data() + g);
    }
    s.frequencyKeyNote = note;
}

// StringVoice::retune for all strings at once, from one sample's pitches and controls.
HWY_INLINE void retuneStrings (const VectorBankState& s, const Lanes& frequency, const Lanes& pole,
                               const VectorBankScratch::Controls& c, Lanes& loopDelay)
{
    const DF df;
    const DD dd;
    const DFD dfd;
    const float sr = s.sampleRate;

    Lanes period;
    for (std::size_t g = 0; g < kNumStrings; g += hn::Lanes (df))
        hn::Store (hn::Div (hn::Set (df, sr), hn::Load (df, frequency.data() + g)), df, period.data() + g);

    // The loop gain over one bare period, as StringVoice::retune asks for it.
    Lanes gain;
    loopGains (period, c.decay, sr, c.feedback, c.freeze, gain);

    const float materialShare = kMaterialTap * c.material;
    alignas (32) float length[kNumStrings];
    for (std::size_t g = 0; g < kNumStrings; g += hn::Lanes (dd))
    {
        LoopTuningLanes in;
        in.frequency = hn::PromoteTo (dd, hn::LoadU (dfd, frequency.data() + g));
        in.sampleRate = hn::Set (dd, static_cast<double> (sr));
        in.lowpassPole = hn::PromoteTo (dd, hn::LoadU (dfd, pole.data() + g));
        in.materialShare = hn::Set (dd, static_cast<double> (materialShare));
        in.freezeAmount = hn::Set (dd, static_cast<double> (c.freeze));
        in.dcPole = hn::Set (dd, static_cast<double> (s.stringDc.pole));
        in.dcGain = hn::Set (dd, static_cast<double> (s.stringDc.gain));
        in.loopGain = hn::PromoteTo (dd, hn::LoadU (dfd, gain.data() + g));
        hn::StoreU (hn::DemoteTo (dfd, compensatedDelayLengths (in)), dfd, length + g);
    }
    for (std::size_t g = 0; g < kNumStrings; g += hn::Lanes (df))
    {
        const auto delay = hn::Sub (hn::Load (df, period.data() + g), hn::Load (df, length + g));
        // A non-finite delay would reach the read position; the plain period is the safe answer.
        hn::Store (hn::IfThenElseZero (hn::IsFinite (delay), delay), df, loopDelay.data() + g);
    }
}

// The coupling network's three butterfly stages on the eight loop signals.
template <class D>
HWY_INLINE void couple ([[maybe_unused]] D d, float* v, float c, float sn)
{
#if HWY_TARGET != HWY_SCALAR
    constexpr std::size_t N = hn::MaxLanes (D());
    if constexpr (N == 8 || N == 4)
    {
        const auto vc = hn::Set (d, c);
        const auto vs = hn::Set (d, sn);
        // One rotation stage: a-lanes take c·a + s·b, b-lanes c·b − s·a (the partner negated).
        auto rotate = [&] (auto x, auto partner, auto bLanes)
        {
            const auto sp = hn::Mul (vs, partner);
            return hn::Add (hn::Mul (vc, x), hn::IfThenElse (bLanes, hn::Neg (sp), sp));
        };
        const hn::RebindToSigned<D> di;
        const auto lane = hn::Iota (di, 0);
        const auto odd = hn::RebindMask (d, hn::Ne (hn::And (lane, hn::Set (di, 1)), hn::Zero (di)));
        const auto upperPair = hn::RebindMask (d, hn::Ne (hn::And (lane, hn::Set (di, 2)), hn::Zero (di)));
        if constexpr (N == 8)
        {
            auto x = hn::LoadU (d, v);
            x = rotate (x, hn::Shuffle2301 (x), odd);
            x = rotate (x, hn::Shuffle1032 (x), upperPair);
            const auto upperHalf = hn::RebindMask (d, hn::Ne (hn::And (lane, hn::Set (di, 4)), hn::Zero (di)));
            x = rotate (x, hn::SwapAdjacentBlocks (x), upperHalf);
            hn::StoreU (x, d, v);
        }
        else
        {
            auto x0 = hn::LoadU (d, v);
            auto x1 = hn::LoadU (d, v + 4);
            x0 = rotate (x0, hn::Shuffle2301 (x0), odd);
            x1 = rotate (x1, hn::Shuffle2301 (x1), odd);
            x0 = rotate (x0, hn::Shuffle1032 (x0), upperPair);
            x1 = rotate (x1, hn::Shuffle1032 (x1), upperPair);
            const auto y0 = hn::Add (hn::Mul (vc, x0), hn::Mul (vs, x1));
            const auto y1 = hn::Sub (hn::Mul (vc, x1), hn::Mul (vs, x0));
            hn::StoreU (y0, d, v);
            hn::StoreU (y1, d, v + 4);
        }
        return;
    }
#endif
    {
        std::array<float, kNumStrings> a {};
        std::copy (v, v + kNumStrings, a.begin());
        applyCouplingNetwork (a, c, sn);
        std::copy (a.begin(), a.end(), v);
    }
}

// StringBank::smoothControls, for one sample.
HWY_INLINE void smoothAll (VectorBankState& s, const StringBankParams& t)
{
    const float c = s.smoothingCoeff;
    smoothAllTowards (s.smoothed, t, c);
    const float freezeTarget = t.freeze ? 1.0f : 0.0f;
    const float bypassTarget = t.bypass ? 1.0f : 0.0f;
    s.freezeAmount = smoothTowards (s.freezeAmount, freezeTarget, c);
    s.bypassAmount = smoothTowards (s.bypassAmount, bypassTarget, c);
    s.settled = smoothingSettled (s, t);
}

// ---- The passes of one chunk ----------------------------------------------------------------
//
// A chunk of up to kChunk frames goes through six passes, each over all its frames before the
// next begins, so that the work that does not go round the strings' loops runs side by side:
// 1. the controls, 2. the pitches, 3. the read positions, 4. the loop gains, 5. the loops
// themselves, 6. the output. Each leaves its results in the scratch for the ones after it.

// What the passes tell one another about a chunk, besides the scratch.
struct ChunkPlan
{
    int count = 0; // frames
    int padded = 0; // frames rounded up to whole float vectors, for the functions of many frames
    int stride = 1; // 0 once smoothing has settled: the first frame's controls serve them all
    int retuneAt = 0; // the frame that brings the loop delays up to date; count for none
    bool readsAhead = false; // every frame reads from behind the chunk's first write
};

// The input, before the passes: the dry samples (a non-finite one as silence), the fade, and the
// soft-limited mono sum the strings hear. The sum does not depend on them, so the whole chunk
// goes through tanh at once.
HWY_INLINE void readInput (VectorBankScratch& x, const BankBlock& b, int offset, const ChunkPlan& plan)
{
    for (int j = 0; j < plan.count; ++j)
    {
        const float l = b.inL[offset + j];
        const float r = b.inR[offset + j];
        x.dryL[asIndex (j)] = std::isfinite (l) ? l : 0.0f;
        x.dryR[asIndex (j)] = std::isfinite (r) ? r : 0.0f;
        x.fade[asIndex (j)] = b.fadeGain != nullptr ? b.fadeGain[offset + j] : 1.0f;
        x.excitation[asIndex (j)] = (x.dryL[asIndex (j)] + x.dryR[asIndex (j)]) * 0.5f;
    }
    for (int j = plan.count; j < plan.padded; ++j)
        x.excitation[asIndex (j)] = 0.0f;
    tanhRounded (x.excitation.data(), x.excitation.data(), plan.padded);
}

// The values the loops and the output stage take from the smoothed controls, for one frame.
HWY_INLINE void controlsNow (VectorBankState& s, VectorBankScratch::Controls& c)
{
    const SmoothedControls& m = s.smoothed;
    const EffectiveControls eff = applyTrouble (m.coupling, m.instability, m.feedback, m.drive, m.trouble);
    c.freeze = s.freezeAmount;
    c.blend = kMaterialTap * m.material;
    c.driveWidth = kDriveWidthBase + kDriveWidthPerDrive * eff.drive;
    c.inverseDriveWidth = 1.0f / c.driveWidth;
    c.feedback = eff.feedback;
    c.decay = m.decay;
    c.material = m.material;
    c.damping = m.damping;
    if (eff.coupling != s.couplingKey)
    {
        const float theta = kMaxCouplingAngle * eff.coupling;
        s.couplingCos = std::cos (theta);
        s.couplingSin = std::sin (theta);
        s.couplingKey = eff.coupling;
    }
    c.couplingCos = s.couplingCos;
    c.couplingSin = s.couplingSin;
    c.spreadFactor = 0.25f + 1.25f * m.spread;
    c.detune = m.detune;
    c.instabilityScale = eff.instability * eff.instability;
    if (m.output != s.outputKey)
    {
        s.outputGain = std::pow (10.0f, m.output / 20.0f);
        s.outputKey = m.output;
    }
    c.mix = m.mix;
    c.outputGain = s.outputGain;
    c.saturation = 1.0f + kOutputSaturationPerDrive * eff.drive;
    c.bypass = s.bypassAmount;
}

// Constant-power pan: the gains each string's read is multiplied by, for frame j.
HWY_INLINE void panGainsNow (VectorBankState& s, int j)
{
    const DF df;
    constexpr std::size_t N = hn::MaxLanes (DF());
    const SmoothedControls& m = s.smoothed;
    VectorBankScratch& x = s.scratch;
    for (std::size_t g = 0; g < kNumStrings; g += N)
    {
        const auto p = hn::Min (hn::Max (hn::LoadU (df, m.pan.data() + g), hn::Set (df, -1.0f)), hn::Set (df, 1.0f));
        const auto level = hn::LoadU (df, m.level.data() + g);
        const auto half = hn::Set (df, 0.5f);
        const auto one = hn::Set (df, 1.0f);
        hn::Store (hn::Mul (hn::Sqrt (hn::Mul (hn::Sub (one, p), half)), level), df, x.panLeft[asIndex (j)].data() + g);
        hn::Store (hn::Mul (hn::Sqrt (hn::Mul (hn::Add (one, p), half)), level), df,
                   x.panRight[asIndex (j)].data() + g);
    }
}

// 1. The controls, frame by frame: smoothing, Trouble, the noise burst and the values the loops
//    and the output stage take from them. Once smoothing has settled they are the same for every
//    frame but the excitation, the noise and the retuning.
HWY_INLINE void controlsPass (VectorBankState& s, const StringBankParams& t, ChunkPlan& plan)
{
    VectorBankScratch& x = s.scratch;
    const bool steady = s.settled;
    plan.stride = steady ? 0 : 1;
    if (steady)
    {
        controlsNow (s, x.controls[0]);
        panGainsNow (s, 0);
    }
    plan.retuneAt = plan.count; // a chunk is no longer than a control block, so it retunes at most once
    static_assert (kChunk <= kRetuneInterval);
    for (int j = 0; j < plan.count; ++j)
    {
        if (! steady)
        {
            smoothAll (s, t);
            controlsNow (s, x.controls[asIndex (j)]);
            panGainsNow (s, j);
        }
        x.excitation[asIndex (j)] =
            x.excitation[asIndex (j)] * (1.0f - x.controls[asIndex (j * plan.stride)].freeze) * x.fade[asIndex (j)];
        x.noise[asIndex (j)] = s.burst.next (x.fade[asIndex (j)]);
        if (s.samplesToRetune == 0)
            plan.retuneAt = j;
        s.samplesToRetune = s.samplesToRetune == 0 ? kRetuneInterval - 1 : s.samplesToRetune - 1;
    }
}

// Each string's note bent by spread and detune, before the instability.
HWY_INLINE void bendNotes (const VectorBankScratch::Controls& c, const StringBankParams& t, Lanes& bent)
{
    const DF df;
    const DI di;
    constexpr std::size_t N = hn::MaxLanes (DF());
    const auto laneIndex = hn::Iota (di, 0);
    for (std::size_t g = 0; g < kNumStrings; g += N)
    {
        const auto index = hn::ConvertTo (df, hn::Add (laneIndex, hn::Set (di, static_cast<std::int32_t> (g))));
        const auto detuneShare = hn::Div (hn::Mul (hn::Sub (index, hn::Set (df, 3.5f)), hn::Set (df, c.detune)),
                                          hn::Set (df, kDetuneDivisor));
        const auto b0 = hn::Add (hn::Mul (hn::Sub (hn::LoadU (df, t.note.data() + g), hn::Set (df, kSpreadPivotNote)),
                                          hn::Set (df, c.spreadFactor)),
                                 hn::Set (df, kSpreadPivotNote));
        hn::Store (hn::Add (b0, detuneShare), df, bent.data() + g);
    }
}

// 2. Pitch: the instability oscillators, then spread, detune and instability, and the
//    frequencies and loop filters' poles they give. Recurrences run string group by string
//    group, so each carries its state in a register.
HWY_INLINE void pitchPass (VectorBankState& s, const StringBankParams& t, const ChunkPlan& plan)
{
    const DF df;
    constexpr std::size_t N = hn::MaxLanes (DF());
    VectorBankScratch& x = s.scratch;
    const int count = plan.count;
    for (std::size_t g = 0; g < kNumStrings; g += N)
    {
        auto phase = hn::Load (df, s.instabilityPhase.data() + g);
        const auto step = hn::Load (df, s.instabilityStep.data() + g);
        for (int j = 0; j < count; ++j)
        {
            phase = hn::Add (phase, step);
            phase = hn::IfThenElse (hn::Gt (phase, hn::Set (df, kTwoPi)), hn::Sub (phase, hn::Set (df, kTwoPi)), phase);
            hn::Store (phase, df, x.phase[asIndex (j)].data() + g);
        }
        hn::Store (phase, df, s.instabilityPhase.data() + g);
    }
    // The bent notes are the same for the whole chunk once settled.
    Lanes bent;
    if (plan.stride == 0)
        bendNotes (x.controls[0], t, bent);
    for (int j = 0; j < count; ++j)
    {
        const auto& c = x.controls[asIndex (j * plan.stride)];
        if (plan.stride != 0)
            bendNotes (c, t, bent);
        alignas (32) float sine[kNumStrings] = {};
        // With no instability the bend is exactly zero, and so needs no sine.
        if (c.instabilityScale != 0.0f)
            sinOfPhases (x.phase[asIndex (j)].data(), sine);
        for (std::size_t g = 0; g < kNumStrings; g += N)
        {
            const auto instabilityBend = hn::Mul (hn::Mul (hn::Load (df, sine + g), hn::Set (df, c.instabilityScale)),
                                                  hn::Set (df, kInstabilityDepth));
            hn::Store (hn::Add (hn::Load (df, bent.data() + g), instabilityBend), df, x.note[asIndex (j)].data() + g);
        }
    }
    for (int j = 0; j < count; ++j)
    {
        refreshFrequencies (s, x.note[asIndex (j)]);
        x.frequency[asIndex (j)] = s.frequency;
        x.period[asIndex (j)] = s.period;
        refreshLowpassPoles (s, x.controls[asIndex (j * plan.stride)].damping, t.dampOffset.data());
        x.pole[asIndex (j)] = s.lowpassPole;
    }
}

// 3. Loop delays (once per control block), the glide and the read positions; the frames before
//    the retuning use the old loop delays.
HWY_INLINE void readPositionsPass (VectorBankState& s, ChunkPlan& plan)
{
    const DF df;
    const DI di;
    constexpr std::size_t N = hn::MaxLanes (DF());
    VectorBankScratch& x = s.scratch;
    const int n = s.memoryLength;
    const int count = plan.count;
    const int retuneAt = plan.retuneAt;

    const Lanes delayBefore = s.loopDelay;
    if (retuneAt < count)
        retuneStrings (s, x.frequency[asIndex (retuneAt)], x.pole[asIndex (retuneAt)],
                       x.controls[asIndex (retuneAt * plan.stride)], s.loopDelay);

    const auto laneIndex = hn::Iota (di, 0);
    const float maxLength = static_cast<float> (n - 3);
    auto shortest = hn::Set (df, std::numeric_limits<float>::infinity());
    for (std::size_t g = 0; g < kNumStrings; g += N)
    {
        auto length = hn::Load (df, s.delayLength.data() + g);
        const auto lane = hn::Add (laneIndex, hn::Set (di, static_cast<std::int32_t> (g)));
        for (int j = 0; j < count; ++j)
        {
            const auto delay = hn::Load (df, (j < retuneAt ? delayBefore : s.loopDelay).data() + g);
            auto target = hn::Sub (hn::Load (df, x.period[asIndex (j)].data() + g), delay);
            target = hn::IfThenElse (
                hn::Gt (target, hn::Set (df, maxLength)), hn::Set (df, maxLength),
                hn::IfThenElse (hn::Lt (target, hn::Set (df, kMinLength)), hn::Set (df, kMinLength), target));
            const auto glided = hn::Add (hn::Mul (hn::Sub (target, length), hn::Set (df, s.smoothingCoeff)), length);
            length = hn::IfThenElse (hn::Eq (glided, length), target, glided);
            shortest = hn::Min (shortest, length);
            hn::Store (hn::Add (length, delay), df, x.loopLength[asIndex (j)].data() + g);

            // Read before this sample's write, so a value written now returns exactly delayLength later.
            const int writeIndex = s.writeIndex + j < n ? s.writeIndex + j : s.writeIndex + j - n;
            const auto r = hn::Sub (hn::Set (df, static_cast<float> (writeIndex)), length);
            const auto rFloor = hn::Floor (r);
            auto k = hn::ConvertTo (di, rFloor);
            hn::Store (hn::Sub (r, rFloor), df, x.frac[asIndex (j)].data() + g);
            k = hn::IfThenElse (hn::Lt (k, hn::Zero (di)), hn::Add (k, hn::Set (di, n)), k);
            auto k1 = hn::Add (k, hn::Set (di, 1));
            k1 = hn::IfThenElse (hn::Eq (k1, hn::Set (di, n)), hn::Zero (di), k1);
            hn::StoreU (hn::Add (hn::ShiftLeft<3> (k), lane), di, x.index0[asIndex (j)].data() + g);
            hn::StoreU (hn::Add (hn::ShiftLeft<3> (k1), lane), di, x.index1[asIndex (j)].data() + g);
        }
        hn::Store (length, df, s.delayLength.data() + g);
    }
    // Frame j reads up to one sample past j − length, so with every length above the chunk's
    // frame count all its reads lie behind the chunk's first write (NaN lengths fail the test).
    plan.readsAhead = hn::AllTrue (df, hn::Gt (shortest, hn::Set (df, static_cast<float> (count))));
}

// 4. The gain per pass, from the decay time over the loop's true period.
HWY_INLINE void loopGainsPass (VectorBankState& s, const ChunkPlan& plan)
{
    VectorBankScratch& x = s.scratch;
    for (int j = 0; j < plan.count; ++j)
    {
        const auto& c = x.controls[asIndex (j * plan.stride)];
        refreshLoopGains (s, x.loopLength[asIndex (j)], c.decay, c.feedback, c.freeze);
        x.gain[asIndex (j)] = s.loopGain;
    }
}

// Frame j's interpolated read of the strings in lanes g onwards.
HWY_INLINE hn::Vec<DF> readAt (const VectorBankScratch& x, const float* memory, int j, std::size_t g)
{
    const DF df;
    const DI di;
    const auto x0 = hn::GatherIndex (df, memory, hn::LoadU (di, x.index0[asIndex (j)].data() + g));
    const auto x1 = hn::GatherIndex (df, memory, hn::LoadU (di, x.index1[asIndex (j)].data() + g));
    return hn::Add (x0, hn::Mul (hn::Sub (x1, x0), hn::Load (df, x.frac[asIndex (j)].data() + g)));
}

// 5. The strings' loops themselves, sample by sample: read, filter, couple, saturate, write.
//    When every string is longer than the chunk, no frame reads what another frame of the chunk
//    writes, and all the reads are done first: the loops are then left with the work that truly
//    goes round them. The filters' states are copied out for the chunk, so they can stay in
//    registers.
HWY_INLINE void loopsPass (VectorBankState& s, const ChunkPlan& plan)
{
    const DF df;
    constexpr std::size_t N = hn::MaxLanes (DF());
    VectorBankScratch& x = s.scratch;
    const int n = s.memoryLength;
    const int count = plan.count;
    float* const memory = s.memory;
    if (plan.readsAhead)
        for (int j = 0; j < count; ++j)
            for (std::size_t g = 0; g < kNumStrings; g += N)
                hn::Store (readAt (x, memory, j, g), df, x.read[asIndex (j)].data() + g);

    Lanes lowpass = s.loopLowpass, lastFiltered = s.lastFiltered, dcIn = s.dcIn, dcOut = s.dcOut;
    for (int j = 0; j < count; ++j)
    {
        const auto& c = x.controls[asIndex (j * plan.stride)];
        alignas (32) float loop[kNumStrings];
        for (std::size_t g = 0; g < kNumStrings; g += N)
        {
            hn::Vec<DF> read;
            if (plan.readsAhead)
                read = hn::Load (df, x.read[asIndex (j)].data() + g);
            else
            {
                read = readAt (x, memory, j, g);
                hn::Store (read, df, x.read[asIndex (j)].data() + g);
            }

            const auto a = hn::Load (df, x.pole[asIndex (j)].data() + g);
            auto lp = hn::Load (df, lowpass.data() + g);
            lp = hn::Add (hn::Mul (hn::Sub (hn::Set (df, 1.0f), a), hn::Sub (read, lp)), lp);
            hn::Store (lp, df, lowpass.data() + g);

            // Freeze bypasses both filters so a held chord keeps its colour.
            const auto thaw = hn::Set (df, 1.0f - c.freeze);
            const auto frozen = hn::Mul (hn::Set (df, c.freeze), read);
            const auto filtered = hn::Add (hn::Mul (lp, thaw), frozen);
            const auto mixed = hn::Add (hn::Mul (hn::Set (df, c.blend), hn::Load (df, lastFiltered.data() + g)),
                                        hn::Mul (hn::Set (df, 1.0f - c.blend), filtered));
            hn::Store (hn::Add (hn::Mul (mixed, thaw), frozen), df, loop + g);
            hn::Store (filtered, df, lastFiltered.data() + g);
        }

        couple (df, loop, c.couplingCos, c.couplingSin);

        // Unit gain for small signals at any drive; the output is bounded by 1 / driveWidth.
        float* const slot = memory + static_cast<std::size_t> (s.writeIndex) * kNumStrings;
        const auto width = hn::Set (df, c.driveWidth);
        const auto inverseWidth = hn::Set (df, c.inverseDriveWidth);
        for (std::size_t g = 0; g < kNumStrings; g += N)
        {
            const auto into =
                hn::Add (hn::Add (hn::Mul (hn::Load (df, x.gain[asIndex (j)].data() + g), hn::Load (df, loop + g)),
                                  hn::Set (df, kExcitationGain * x.excitation[asIndex (j)])),
                         hn::Set (df, x.noise[asIndex (j)]));
            const auto u = tanhOver (hn::Mul (into, width), width, inverseWidth);
            // DcBlocker::process, lane by lane.
            const auto y =
                hn::Add (hn::Mul (hn::Sub (u, hn::Load (df, dcIn.data() + g)), hn::Set (df, s.stringDc.gain)),
                         hn::Mul (hn::Set (df, s.stringDc.pole), hn::Load (df, dcOut.data() + g)));
            hn::Store (u, df, dcIn.data() + g);
            hn::Store (y, df, dcOut.data() + g);
            hn::StoreU (hn::IfThenElseZero (hn::IsFinite (y), y), df, slot + g);
        }
        s.writeIndex = s.writeIndex + 1 == n ? 0 : s.writeIndex + 1;
    }
    s.loopLowpass = lowpass;
    s.lastFiltered = lastFiltered;
    s.dcIn = dcIn;
    s.dcOut = dcOut;
}

// 6. What the reads give the display and the output: the activity, and the strings' taps,
//    panned from the raw read before the loop filters, through the output stage.
HWY_INLINE void outputPass (VectorBankState& s, const BankBlock& b, int offset, const ChunkPlan& plan)
{
    const DF df;
    constexpr std::size_t N = hn::MaxLanes (DF());
    VectorBankScratch& x = s.scratch;
    const int count = plan.count;
    Lanes activity = s.activity;
    for (int j = 0; j < count; ++j)
    {
        const auto& c = x.controls[asIndex (j * plan.stride)];
        alignas (32) float left[kNumStrings];
        alignas (32) float right[kNumStrings];
        for (std::size_t g = 0; g < kNumStrings; g += N)
        {
            const auto read = hn::Load (df, x.read[asIndex (j)].data() + g);
            const auto act =
                hn::Max (hn::Mul (hn::Load (df, activity.data() + g), hn::Set (df, kActivityRelease)), hn::Abs (read));
            hn::Store (act, df, activity.data() + g);
            hn::Store (hn::Mul (hn::Load (df, x.panLeft[asIndex (j * plan.stride)].data() + g), read), df, left + g);
            hn::Store (hn::Mul (hn::Load (df, x.panRight[asIndex (j * plan.stride)].data() + g), read), df, right + g);
        }
        // Summed string by string, in the reference's order.
        float leftSum = 0.0f;
        float rightSum = 0.0f;
        for (std::size_t i = 0; i < kNumStrings; ++i)
        {
            leftSum += left[i];
            rightSum += right[i];
        }
        x.wetL[asIndex (j)] = s.outDcL.process (kOutputTapGain * leftSum) * c.saturation;
        x.wetR[asIndex (j)] = s.outDcR.process (kOutputTapGain * rightSum) * c.saturation;
    }
    s.activity = activity;

    for (int j = count; j < plan.padded; ++j)
    {
        x.wetL[asIndex (j)] = 0.0f;
        x.wetR[asIndex (j)] = 0.0f;
    }
    tanhSingle (x.wetL.data(), x.wetL.data(), plan.padded);
    tanhSingle (x.wetR.data(), x.wetR.data(), plan.padded);
    // The output level applies to dry and wet alike; the fade touches only the wet part; bypass
    // crossfades to the dry input while the strings keep running.
    for (int j = 0; j < count; ++j)
    {
        const auto& c = x.controls[asIndex (j * plan.stride)];
        const float dl = x.dryL[asIndex (j)];
        const float dr = x.dryR[asIndex (j)];
        const float fade = x.fade[asIndex (j)];
        b.outL[offset + j] =
            ((x.wetL[asIndex (j)] * fade * c.mix + (1.0f - c.mix) * dl) * c.outputGain) * (1.0f - c.bypass)
            + c.bypass * dl;
        b.outR[offset + j] =
            ((x.wetR[asIndex (j)] * fade * c.mix + (1.0f - c.mix) * dr) * c.outputGain) * (1.0f - c.bypass)
            + c.bypass * dr;
    }
}

void processChunk (VectorBankState& s, const StringBankParams& t, const BankBlock& b, int offset, int count)
{
    const int step = static_cast<int> (hn::Lanes (DF()));
    ChunkPlan plan;
    plan.count = count;
    plan.padded = (count + step - 1) / step * step;

    readInput (s.scratch, b, offset, plan);
    controlsPass (s, t, plan);
    pitchPass (s, t, plan);
    readPositionsPass (s, plan);
    loopGainsPass (s, plan);
    loopsPass (s, plan);
    outputPass (s, b, offset, plan);
}

void processBlock (VectorBankState& s, const StringBankParams& t, const BankBlock& b)
{
    for (int done = 0; done < b.numFrames;)
    {
        const int count = std::min (kChunk, b.numFrames - done);
        processChunk (s, t, b, done, count);
        done += count;
    }
}

const char* chosenTargetName() { return hwy::TargetName (HWY_TARGET); }

} // namespace halvorin::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace halvorin
{

HWY_EXPORT (processBlock);
HWY_EXPORT (chosenTargetName);

using vectorbank::asIndex;

namespace
{
void invalidateCaches (VectorBankState& s)
{
    const float never = std::numeric_limits<float>::quiet_NaN();
    s.lowpassKeyDamping.v.fill (never);
    s.lowpassKeyOffset.v.fill (never);
    s.frequencyKeyNote.v.fill (never);
    s.gainKeyLength.v.fill (never);
    s.gainKeyDecay = never;
    s.gainKeySampleRate = never;
    s.gainKeyFeedback = never;
    s.gainKeyFreeze = never;
    s.couplingKey = never;
    s.outputKey = never;
}
} // namespace

VectorBank::VectorBank()
{
    state_.smoothed = target;
    invalidateCaches (state_);
    updateRateConstants();
}

void VectorBank::updateRateConstants()
{
    VectorBankState& s = state_;
    s.burst.prepare (s.sampleRate);
    s.stringDc = DcBlocker::forCutoff (kDcBlockerCutoffHz, s.sampleRate);
    s.outDcL = DcBlocker::unscaledForCutoff (kDcBlockerCutoffHz, s.sampleRate);
    s.outDcR = s.outDcL;
    for (int i = 0; i < kNumStrings; ++i)
        s.instabilityStep[i] =
            (kInstabilityBaseHz + kInstabilityStepHz * static_cast<float> (i)) * kTwoPi / s.sampleRate;
}

void VectorBank::prepare (double sampleRate)
{
    VectorBankState& s = state_;
    s.sampleRate = static_cast<float> (sampleRate);
    s.smoothingCoeff = smoothingCoefficientFor (s.sampleRate);
    updateRateConstants();

    const int length = stringMemoryLength (s.sampleRate);
    memory_.assign (asIndex (length) * kNumStrings, 0.0f);
    s.memory = memory_.data();
    s.memoryLength = length;
    s.writeIndex = 0;

    for (int i = 0; i < kNumStrings; ++i)
    {
        s.delayLength[i] = startDelayLength (target.note[asIndex (i)], s.sampleRate, length);
        s.loopDelay[i] = 0.0f;
        s.instabilityPhase[i] = kInstabilityStartSpread * static_cast<float> (i);
    }
    s.loopLowpass = {};
    s.lastFiltered = {};
    s.dcIn = {};
    s.dcOut = {};
    s.activity = {};
    invalidateCaches (s);

    s.samplesToRetune = 0; // the first sample tunes the strings for the new rate
    s.smoothed = target; // settled on the record's smoothed controls
    s.freezeAmount = target.freeze ? 1.0f : 0.0f;
    s.bypassAmount = target.bypass ? 1.0f : 0.0f;
    s.outDcL.reset();
    s.outDcR.reset();
    s.burst.silence();

    // The first dispatch picks the instruction set; let that happen here, not on the audio thread.
    (void) targetName();
}

void VectorBank::clear()
{
    VectorBankState& s = state_;
    std::fill (memory_.begin(), memory_.end(), 0.0f);
    s.loopLowpass = {};
    s.lastFiltered = {};
    s.dcIn = {};
    s.dcOut = {};
    s.activity = {};
    s.outDcL.reset();
    s.outDcR.reset();
    s.burst.silence();
}

void VectorBank::process (const BankBlock& block)
{
    if (block.numFrames <= 0)
        return;
    if (state_.memory == nullptr)
    {
        // Not prepared yet: the strings have no memory, so the input passes through untouched.
        std::copy (block.inL, block.inL + block.numFrames, block.outL);
        std::copy (block.inR, block.inR + block.numFrames, block.outR);
        return;
    }
    // The record may have changed since the last block: look again whether smoothing is idle.
    state_.settled = vectorbank::smoothingSettled (state_, target);
    HWY_DYNAMIC_DISPATCH (processBlock) (state_, target, block);
}

const char* VectorBank::targetName() { return HWY_DYNAMIC_DISPATCH (chosenTargetName)(); }

} // namespace halvorin
#endif
