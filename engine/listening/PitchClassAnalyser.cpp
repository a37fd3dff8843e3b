#include "engine/listening/PitchClassAnalyser.h"

#include "engine/listening/ListeningKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace halvorin
{
namespace
{
constexpr double kLowestHz = 41.2; // a bass guitar's low E, so its partials can be taken out
constexpr double kHighestHz = 1000.0; // above it, mostly partials: they blur a chord more than they show it
constexpr double kTrebleNote = 48.0; // the chroma holds the bass and the peaks from C3 up
constexpr double kLowNoteTop = 45.0; // notes below A2, whose partials are taken out of the chroma
constexpr double kLowChordToneNote = 43.0; // from here to C3, strong notes that are no partial count
constexpr float kLowChordToneDb = 6.0f; // below the strongest peak
// A low note's partials that are no octave of it (3, 5, 6 and 7 times its frequency, in
// semitones above it), and the share of its amplitude taken from each.
struct LowPartial
{
    double semitones;
    float share;
};
constexpr LowPartial kLowPartials[] = { { 19.0196, 0.5f }, { 27.8631, 0.5f }, { 31.0196, 0.5f }, { 33.6883, 0.25f } };
// From A2 to G3 (a piano's left hand, a guitar's low strings) the fifth and seventh partials still
// fall below 1 kHz, a third and a flat seventh the chord may not hold: a lone C3 reads as C7, an E5's
// low E as E. Their twelfths are left: they fall on the chord's fifth, which is played too.
constexpr double kMidNoteTop = 56.0;
constexpr LowPartial kMidPartials[] = { { 27.8631, 0.5f }, { 33.6883, 0.25f } };
constexpr double kOffGridPartial = 0.1; // semitones: a partial this far off the grid can be told apart
constexpr double kOffGridMatch = 0.02; // and a peak this near where it falls is it
constexpr double kBassCeilingNote = 60.0; // the bass is looked for below middle C
constexpr float kProminenceDb = 15.0f; // above the spectrum beside it: a partial, not noise
constexpr float kPeakRangeDb = 40.0f; // peaks this far below the strongest are left out
constexpr float kDipDb = 6.0f; // a peak this far above the lowest bin within three on each side is clear too
constexpr float kBassRangeDb = 24.0f; // the lowest peak within this of the strongest is the bass
// A low peak with one this much stronger within this far above it is no bass.
constexpr double kMaskSemitones = 5.5;
constexpr float kMaskDb = 3.0f;
constexpr double kTuningSeconds = 3.0;
constexpr float kTuningTonality = 0.4f;

// std::round without a call into the maths library (the baseline instruction set has no
// rounding instruction): halves away from zero, exact for |x| < 2^52, which notes are.
inline double roundHalfAway (double x) noexcept
{
    const double towardZero = static_cast<double> (static_cast<std::int64_t> (x));
    const double fraction = x - towardZero; // exact
    return fraction >= 0.5 ? towardZero + 1.0 : (fraction <= -0.5 ? towardZero - 1.0 : towardZero);
}

struct Peak
{
    double note; // MIDI note number, fractional
    float amplitude;
    float levelDb;
};
} // namespace

void PitchClassAnalyser::prepare (double sampleRate)
{
    inputRate = sampleRate > 1000.0 ? sampleRate : 1000.0;
    decimation = std::max (1, static_cast<int> (std::lround (inputRate / kFirstStageRate)));
    const double rate = analysisRate();

    // The first stage, to about 6 kHz: a Hamming-windowed sinc cut at that rate's Nyquist, five
    // taps per sample kept, evaluated only at the samples kept. It passes 1 kHz, and what it lets
    // fold back lands above 1 kHz, where the half-band takes it out. A multiple of eight taps,
    // so the sum runs in eight lanes.
    numTaps = (5 * decimation + 7) / 8 * 8;
    taps.assign (static_cast<std::size_t> (numTaps), 0.0f);
    auto windowedSinc = [] (double cutoff, int length, std::vector<double>& shape)
    {
        const double middle = 0.5 * (length - 1);
        double gain = 0.0;
        shape.assign (static_cast<std::size_t> (length), 0.0);
        for (int i = 0; i < length; ++i)
        {
            const double x = i - middle;
            const double sinc = x == 0.0 ? 2.0 * cutoff : std::sin (2.0 * M_PI * cutoff * x) / (M_PI * x);
            const double w = 0.54 - 0.46 * std::cos (2.0 * M_PI * (i + 0.5) / length);
            shape[static_cast<std::size_t> (i)] = sinc * w;
            gain += sinc * w;
        }
        for (double& v : shape)
            v /= gain;
    };
    std::vector<double> shape;
    windowedSinc (0.5 / decimation, numTaps, shape);
    for (int i = 0; i < numTaps; ++i)
        taps[static_cast<std::size_t> (i)] = static_cast<float> (shape[static_cast<std::size_t> (i)]);
    line.assign (static_cast<std::size_t> (numTaps + kLineRun), 0.0f);

    // The half-band, from about 6 kHz to about 3 kHz: flat to 1 kHz, and nothing from above 2 kHz
    // folds back below 1 kHz. Cut at a quarter of its rate, every other tap is zero.
    windowedSinc (0.25, kHalfBandTaps, shape);
    for (std::size_t j = 0; j < halfBandSide.size(); ++j)
        halfBandSide[j] = static_cast<float> (shape[kHalfBandTaps / 2 + 2 * j + 1]);
    halfBandMiddle = static_cast<float> (shape[kHalfBandTaps / 2]);

    fft.prepare (kFftOrder);
    history.assign (2 * kFftSize, 0.0f);
    window.resize (kFftSize);
    for (int i = 0; i < kFftSize; ++i)
        window[static_cast<std::size_t> (i)] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * M_PI * i / kFftSize));
    power.assign (kFftSize / 2 + 1, 0.0f);

    const double binHz = rate / kFftSize;
    lowBin = std::max (6, static_cast<int> (std::floor (kLowestHz / binHz)));
    highBin = std::min (kFftSize / 2 - 8, static_cast<int> (std::ceil (std::min (kHighestHz, 0.45 * rate) / binHz)));
    // A full-scale sine's power summed over its Hann main lobe: the peak bin is (N/4)^2, the two
    // beside it a quarter of that each.
    fullScalePower = 1.5f * static_cast<float> (kFftSize / 4) * static_cast<float> (kFftSize / 4);
    tuningLeak = std::exp (-hopSeconds() / kTuningSeconds);
    peakFloorRatio = std::pow (10.0f, -0.1f * kPeakRangeDb);
    dipRatio = std::pow (10.0f, 0.1f * kDipDb);
    prominenceRatio = std::pow (10.0, 0.3 * static_cast<double> (kProminenceDb)); // three powers' worth
    reset();
}

void PitchClassAnalyser::reset() noexcept
{
    std::fill (line.begin(), line.end(), 0.0f);
    lineEnd = numTaps;
    phase = 0;
    halfBandLine.fill (0.0f);
    halfBandPhase = 0;
    std::fill (history.begin(), history.end(), 0.0f);
    writeIndex = 0;
    sinceFrame = 0;
    tuningCos = tuningSin = 0.0;
    current = {};
}

int PitchClassAnalyser::pushSome (const float* left, const float* right, int numFrames, bool& frameDone) noexcept
{
    // Up to the sample that completes the next frame, in pieces that fit the line: each piece is
    // mixed in at once, then the first stage is evaluated at the samples kept in it.
    frameDone = false;
    const int wanted = std::min (numFrames, samplesUntilFrame());
    int taken = 0;
    while (taken < wanted)
    {
        if (lineEnd == numTaps + kLineRun)
        {
            std::copy (line.end() - numTaps, line.end(), line.begin());
            lineEnd = numTaps;
        }
        const int count = std::min (wanted - taken, numTaps + kLineRun - lineEnd);
        float* to = line.data() + lineEnd;
        const float* l = left + taken;
        if (right != nullptr)
        {
            const float* r = right + taken;
            for (int i = 0; i < count; ++i)
                to[i] = 0.5f * (l[i] + r[i]);
        }
        else
            std::copy (l, l + count, to);

        frameDone = keepSome (to, count);
        phase = (phase + count) % decimation;
        lineEnd += count;
        taken += count;
    }
    return taken;
}

bool PitchClassAnalyser::keepSome (const float* to, int count) noexcept
{
    // The (decimation - phase)th sample of the piece, and every decimation-th after, through the
    // first stage into the half-band's line; then every other one of those through the half-band
    // into the history. Each filter reads only its line, so all of a piece's outputs are worked
    // out at once; only the last can complete a frame, as a piece ends at the sample that does.
    const int first = decimation - phase - 1;
    if (first >= count)
        return false;
    const int kept = (count - 1 - first) / decimation + 1;
    constexpr int kept0 = kHalfBandTaps - 1; // where the piece's outputs start in the line
    float* line = halfBandLine.data();
    listening::lowPassRun (taps.data(), numTaps, to + first + 1 - numTaps, decimation, kept, line + kept0);

    // The half-band's outputs fall on the first-stage outputs that bring its phase back to 0,
    // each the middle of the last kHalfBandTaps.
    bool frameDone = false;
    for (int m = halfBandPhase == 0 ? 1 : 0; m < kept; m += 2)
    {
        const float* x = line + kept0 + m - kHalfBandTaps / 2;
        float sum = halfBandMiddle * x[0];
        for (std::size_t j = 0; j < halfBandSide.size(); ++j)
        {
            const int d = 2 * static_cast<int> (j) + 1;
            sum += halfBandSide[j] * (x[-d] + x[d]);
        }
        history[static_cast<std::size_t> (writeIndex)] = sum;
        history[static_cast<std::size_t> (writeIndex + kFftSize)] = sum;
        writeIndex = (writeIndex + 1) & (kFftSize - 1);
        if (++sinceFrame == kHop)
        {
            sinceFrame = 0;
            analyse();
            frameDone = true;
        }
    }
    halfBandPhase = (halfBandPhase + kept) & 1;
    std::copy (line + kept, line + kept + kept0, line); // the last kHalfBandTaps - 1, for the next piece
    return frameDone;
}

void PitchClassAnalyser::analyse() noexcept
{
    // The history from its oldest sample, in one run, windowed as the transform reads it.
    fft.windowedPowers (history.data() + writeIndex, window.data(), power.data(), lowBin - 6, highBin + 6);

    // The floor added to every bin first, then the band's sum and peak in four running sums
    // each, so the additions do not wait on one another.
    float* pw = power.data();
    for (int k = lowBin - 6; k <= highBin + 6; ++k)
        pw[k] += 1.0e-20f;
    std::array<double, 4> sums {};
    std::array<float, 4> tops {};
    int k = lowBin;
    for (; k + 3 <= highBin; k += 4)
        for (std::size_t j = 0; j < 4; ++j)
        {
            sums[j] += static_cast<double> (pw[k + static_cast<int> (j)]);
            tops[j] = std::max (tops[j], pw[k + static_cast<int> (j)]);
        }
    for (; k <= highBin; ++k)
    {
        sums[0] += static_cast<double> (pw[k]);
        tops[0] = std::max (tops[0], pw[k]);
    }
    const double bandPower = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    const float strongest = std::max (std::max (tops[0], tops[1]), std::max (tops[2], tops[3]));

    PitchClassFrame out;
    out.levelDb = static_cast<float> (10.0 * std::log10 (bandPower / static_cast<double> (fullScalePower) + 1.0e-20));
    const float strongestDb = 10.0f * std::log10 (strongest);

    // Clear peaks: local maxima well above the spectrum a few bins away on both sides. The tests
    // run on powers (a mean of levels in dB is a geometric mean of powers), so only the peaks
    // found need a logarithm.
    const float floorPower = strongest * peakFloorRatio;
    std::array<Peak, kMaxPeaks> peaks; // only the first numPeaks are read
    int numPeaks = 0;
    double peakPower = 0.0;
    const double binHz = analysisRate() / kFftSize;
    for (int k = lowBin; k <= highBin && numPeaks < kMaxPeaks; ++k)
    {
        const float pc = pw[k];
        if (pc < floorPower || ! (pc > pw[k - 1] && pc >= pw[k + 1]))
            continue;
        const double cube = static_cast<double> (pc) * static_cast<double> (pc) * static_cast<double> (pc);
        const double left =
            static_cast<double> (pw[k - 3]) * static_cast<double> (pw[k - 4]) * static_cast<double> (pw[k - 5]);
        const double right =
            static_cast<double> (pw[k + 3]) * static_cast<double> (pw[k + 4]) * static_cast<double> (pw[k + 5]);
        // One clear side is enough: a partial beside a much louder one stands clear only away from it.
        // Or a dip on both sides: between notes under five bins apart (a minor third below D#3, a tone
        // below A#3) the spectrum a few bins away is their main lobes, not the floor.
        const bool dipped = pc > dipRatio * std::min ({ pw[k - 1], pw[k - 2], pw[k - 3] })
            && pc > dipRatio * std::min ({ pw[k + 1], pw[k + 2], pw[k + 3] });
        if (cube < prominenceRatio * std::min (left, right) && ! dipped)
            continue;
        const float c = 10.0f * std::log10 (pc);
        const float l = 10.0f * std::log10 (pw[k - 1]);
        const float r = 10.0f * std::log10 (pw[k + 1]);
        const float curve = l - 2.0f * c + r;
        const float offset = curve < 0.0f ? std::clamp (0.5f * (l - r) / curve, -0.5f, 0.5f) : 0.0f;
        const float peakDb = c - 0.25f * (l - r) * offset;
        const double hz = (k + static_cast<double> (offset)) * binHz;
        auto& p = peaks[static_cast<std::size_t> (numPeaks++)];
        p.note = 69.0 + 12.0 * std::log2 (hz / 440.0);
        p.levelDb = peakDb;
        p.amplitude = std::pow (10.0f, 0.05f * (peakDb - strongestDb));
        peakPower += static_cast<double> (pw[k - 1] + pc + pw[k + 1]);
    }
    out.numPeaks = numPeaks;
    out.tonality = bandPower > 0.0 ? static_cast<float> (std::min (1.0, peakPower / bandPower)) : 0.0f;

    // Fold this frame's deviations into the tuning estimate, then read the chroma with it.
    if (out.tonality >= kTuningTonality)
    {
        double c = 0.0, s = 0.0;
        for (int i = 0; i < numPeaks; ++i)
        {
            const auto& p = peaks[static_cast<std::size_t> (i)];
            const double angle = 2.0 * M_PI * (p.note - roundHalfAway (p.note));
            c += static_cast<double> (p.amplitude) * std::cos (angle);
            s += static_cast<double> (p.amplitude) * std::sin (angle);
        }
        tuningCos = tuningCos * tuningLeak + c;
        tuningSin = tuningSin * tuningLeak + s;
    }
    const double tuning =
        (tuningCos != 0.0 || tuningSin != 0.0) ? std::atan2 (tuningSin, tuningCos) / (2.0 * M_PI) : 0.0;
    out.tuningCents = static_cast<float> (100.0 * tuning);

    // The non-octave partials of a low note (its twelfth, seventeenth...) are not harmony: a bass
    // on the fifth would otherwise bring the ninth and the major seventh into the chord. Each low
    // peak takes its share out of the peaks where those partials fall.
    std::array<float, kMaxPeaks> weights; // likewise
    for (int i = 0; i < numPeaks; ++i)
        weights[static_cast<std::size_t> (i)] = peaks[static_cast<std::size_t> (i)].amplitude;
    auto takeOut = [&] (int j, double partial, float share, bool unlessOctaveBelow)
    {
        const double target = peaks[static_cast<std::size_t> (j)].note + partial;
        // The fifth and seventh partials fall well off the tempered grid (14 and 31 cents
        // flat); a peak off it by just that much is the partial alone, not a note played there.
        const double offGrid = partial - roundHalfAway (partial);
        // The peaks rise in pitch, so the search ends at the first beyond the partial.
        for (int i = j + 1; i < numPeaks; ++i)
        {
            const double note = peaks[static_cast<std::size_t> (i)].note;
            const double above = note - target;
            if (above >= 0.35)
                break;
            if (-above >= 0.35)
                continue;
            if (unlessOctaveBelow)
            {
                bool octave = false;
                for (int o = j + 1; o < i && ! octave; ++o)
                {
                    const double below = note - peaks[static_cast<std::size_t> (o)].note;
                    octave = std::abs (below - 12.0) < 0.35 || std::abs (below - 24.0) < 0.35;
                }
                if (octave)
                    continue;
            }
            const double deviation = note - tuning - roundHalfAway (note - tuning);
            const bool alone = std::abs (offGrid) > kOffGridPartial && std::abs (deviation - offGrid) < kOffGridMatch;
            weights[static_cast<std::size_t> (i)] = alone
                ? 0.0f
                : std::max (0.0f,
                            weights[static_cast<std::size_t> (i)]
                                - share * peaks[static_cast<std::size_t> (j)].amplitude);
        }
    };
    for (int j = 0; j < numPeaks && peaks[static_cast<std::size_t> (j)].note < kMidNoteTop; ++j)
    {
        if (peaks[static_cast<std::size_t> (j)].note < kLowNoteTop)
            for (const auto& [partial, share] : kLowPartials)
                takeOut (j, partial, share, false);
        else
            for (const auto& [partial, share] : kMidPartials)
                takeOut (j, partial, share, true);
    }

    // A low peak with a clearly stronger one just above it is a thump (a strum's knock on the
    // body) or rumble, not the bass: a bass sounds one note, its next partial an octave up.
    auto masked = [&] (int i)
    {
        const auto& low = peaks[static_cast<std::size_t> (i)];
        for (int j = i + 1; j < numPeaks && peaks[static_cast<std::size_t> (j)].note < low.note + kMaskSemitones; ++j)
            if (peaks[static_cast<std::size_t> (j)].levelDb > low.levelDb + kMaskDb)
                return true;
        return false;
    };
    // Between the bass and C3 a strong peak that is no octave or twelfth of a lower one is a note
    // of the chord: a guitar's power chord (E2 B2 E3) has its fifth there alone.
    auto lowChordTone = [&] (int i)
    {
        const auto& p = peaks[static_cast<std::size_t> (i)];
        if (out.bass < 0 || p.note < kLowChordToneNote || p.levelDb < strongestDb - kLowChordToneDb)
            return false;
        for (int j = 0; j < i; ++j)
            for (const double interval : { 12.0, kLowPartials[0].semitones, 24.0 })
                if (std::abs (p.note - peaks[static_cast<std::size_t> (j)].note - interval) < 0.35)
                    return false;
        return true;
    };
    for (int i = 0; i < numPeaks; ++i)
    {
        const auto& p = peaks[static_cast<std::size_t> (i)];
        const double note = p.note - tuning;
        const double nearest = roundHalfAway (note);
        const double distance = 2.0 * (note - nearest); // -1 to 1 semitone halves
        const int pc = ((static_cast<int> (nearest) % 12) + 12) % 12;
        // Below C3 only the bass and the strong notes that are no partial are harmony; the rest
        // there is partials and rumble.
        const bool isBass =
            out.bass < 0 && note < kBassCeilingNote && p.levelDb >= strongestDb - kBassRangeDb && ! masked (i);
        if (note >= kTrebleNote || isBass || lowChordTone (i))
        {
            const auto nearness = static_cast<float> (1.0 - distance * distance);
            out.chroma[static_cast<std::size_t> (pc)] += weights[static_cast<std::size_t> (i)] * nearness;
            out.wholeChroma[static_cast<std::size_t> (pc)] += p.amplitude * nearness;
        }
        if (isBass)
            out.bass = pc;
    }
    current = out;
}
} // namespace halvorin
