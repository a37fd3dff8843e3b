#pragma once

#include <complex>
#include <vector>

// A radix-2 FFT of real input, sized once in prepare() and allocation-free after it.
//
// Why our own and not a library: the listener needs one fixed power-of-two size (512
// points, some fifty times a second), which a plain radix-2 does in well under a percent of a
// core. KissFFT (BSD, in Debian as libkissfft-dev) would do the same without allocating after
// its config is made, but Debian ships it only as a shared library, and a VST3 or LV2 bundle
// that needs libkissfft-float.so.131 beside the host no longer loads on a machine without it.
// FFTW is GPL (the plug-in is not) and its plans allocate. JUCE's FFT is off limits to the
// engine. Written here, the transform is the same arithmetic on every machine (its loops are
// compiled per instruction set in ListeningKernels, each giving the same bits), so decisions
// taken from it are bit-identical wherever the tests run.
namespace halvorin
{
class RealFft
{
public:
    // Allocates the tables for 2^order points (order 2 to 16).
    void prepare (int order);
    int size() const noexcept { return n; }

    // The first size()/2 + 1 bins of the spectrum of size() real samples; `input` is left as
    // it was. No allocation, no branch on the data.
    void forward (const float* input, std::complex<float>* spectrum) noexcept;
    // The same spectrum's powers |X_k|^2 for bins firstBin to lastBin only, into power[k].
    void powers (const float* input, float* power, int firstBin, int lastBin) noexcept;
    // powers() of input[i] * window[i], the window applied inside the transform, so a caller
    // keeps no windowed copy of its frame.
    void windowedPowers (const float* input, const float* window, float* power, int firstBin, int lastBin) noexcept;

private:
    int n = 0;
    // The n/2-point complex transform of input (times window, unless null), into re and im.
    void transform (const float* input, const float* window) noexcept;
    // The n/2-point complex transform's twiddles, stage by stage: the stage of span s keeps its s
    // twiddles at [s, 2s), so its inner loop reads them in order.
    std::vector<float> stageCos, stageSin;
    std::vector<float> splitCos, splitSin; // e^{-2 pi i k / n}, k < n/2, for the split
    std::vector<int> bitReversed; // of the n/2-point complex transform
    std::vector<float> re, im;
};
} // namespace halvorin
