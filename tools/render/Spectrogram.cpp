/*
 * Draws one spectrogram panel per signal, stacked from top to bottom in a single image. For each
 * panel, drawPanel gets a decibel spectrum per plot column from spectra, which runs windowed
 * frames through fft, then finds each pixel row's frequency and colours it with heat. The grid and
 * its labels go on top. The frequency limits serve both the pixels and the grid lines, and floorDb
 * both the spectra and the colour scale, so each pair stays in step.
 */
#include "Spectrogram.h"

#include <cmath>
#include <complex>
#include <vector>

namespace halvorin::render
{
namespace
{
// At 48 kHz, 4096 samples last about 85 ms and put the bins about 11.7 Hz apart. A higher order
// separates low partials better but blurs their timing.
constexpr int fftOrder = 12;
constexpr int fftSize = 1 << fftOrder;
constexpr float lowestHz = 30.0f;
constexpr float highestHz = 16000.0f;
constexpr float floorDb = -110.0f;
constexpr int margin = 56;

// In-place radix-2 FFT; offline only, so clarity beats speed.
void fft (std::vector<std::complex<float>>& data)
{
    // Must be a power of two. The first loop puts the data in bit-reversed order, with j counting
    // in reversed bits; for eight values, index 1 (001) swaps with 4 (100). Testing i < j swaps
    // each pair once, not back again.
    const size_t n = data.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (data[i], data[j]);
    }

    // Each pass joins neighbouring spectra of half the length into one, until a single spectrum
    // covers all the data.
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const float angle = -2.0f * juce::MathConstants<float>::pi / (float) length;
        const std::complex<float> step (std::cos (angle), std::sin (angle));
        for (size_t start = 0; start < n; start += length)
        {
            std::complex<float> w (1.0f, 0.0f);
            for (size_t k = 0; k < length / 2; ++k)
            {
                // Both values are taken out first, since the two lines after them overwrite their
                // places.
                const auto even = data[start + k];
                const auto odd = data[start + k + length / 2] * w;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                w *= step;
            }
        }
    }
}

// Magnitude spectra in dB, one per image column.
std::vector<std::vector<float>> spectra (const juce::AudioBuffer<float>& audio, int columns)
{
    const int length = audio.getNumSamples();
    std::vector<float> mono ((size_t) length, 0.0f);
    // Dividing by the channel count makes this an average, so a signal that is the same in both
    // channels keeps its level.
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < length; ++i)
            mono[(size_t) i] += audio.getSample (c, i) / (float) audio.getNumChannels();

    std::vector<float> window (fftSize);
    float windowSum = 0.0f;
    for (int i = 0; i < fftSize; ++i)
    {
        window[(size_t) i] =
            0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / (float) fftSize);
        // The sum is the window's gain for a steady signal, divided out again when the magnitudes
        // are taken.
        windowSum += window[(size_t) i];
    }

    std::vector<std::vector<float>> result ((size_t) columns);
    std::vector<std::complex<float>> frame (fftSize);
    for (int x = 0; x < columns; ++x)
    {
        // Keep the analysis window inside the signal, so its edges draw no false broadband line.
        const int first = juce::jmin (fftSize / 2, length / 2);
        // With 48000 samples the centres run from 2048 to 45952. A signal shorter than the window
        // gets first == last, and all columns show the same frame.
        const int last = juce::jmax (first, length - fftSize / 2);
        const int centre = first + (int) ((double) x / juce::jmax (1, columns - 1) * (last - first));
        for (int i = 0; i < fftSize; ++i)
        {
            const int index = centre - fftSize / 2 + i;
            // Only a signal shorter than the window reaches outside itself; the gap is read as
            // silence.
            const float sample = index >= 0 && index < length ? mono[(size_t) index] : 0.0f;
            frame[(size_t) i] = { sample * window[(size_t) i], 0.0f };
        }
        fft (frame);

        auto& column = result[(size_t) x];
        // The input is real, so the upper half of the spectrum mirrors the lower and is left out.
        column.resize (fftSize / 2);
        for (int bin = 0; bin < fftSize / 2; ++bin)
        {
            // A sine splits its energy between a bin and its mirror, hence the factor 2: one of
            // amplitude 1, centred on a bin, comes out at 0 dB.
            const float magnitude = 2.0f * std::abs (frame[(size_t) bin]) / windowSum;
            column[(size_t) bin] = juce::jmax (floorDb, juce::Decibels::gainToDecibels (magnitude, floorDb));
        }
    }
    return result;
}

juce::Colour heat (float proportion)
{
    // Dark blue through violet and orange to pale yellow.
    const juce::Colour stops[] = { juce::Colour (0xff05060f), juce::Colour (0xff2a1b5c), juce::Colour (0xff8a2a6b),
                                   juce::Colour (0xffe0572f), juce::Colour (0xfff6d66b), juce::Colour (0xfffffbe6) };
    // Six stops leave five gaps. 0.5 becomes 2.5, halfway from the third colour to the fourth;
    // capping index at 4 lets 1.0 end on the last colour without reading past it.
    const float scaled = juce::jlimit (0.0f, 1.0f, proportion) * 5.0f;
    const int index = juce::jmin (4, (int) scaled);
    return stops[index].interpolatedWith (stops[index + 1], scaled - (float) index);
}

// Equal steps down the plot divide the frequency by equal factors: 0 gives 16000 Hz, 1 gives 30 Hz
// and 0.5 about 693 Hz.
float frequencyAt (float proportionFromTop) { return highestHz * std::pow (lowestHz / highestHz, proportionFromTop); }

void drawPanel (juce::Graphics& g, juce::Image& image, juce::Rectangle<int> area, const SpectrogramPanel& panel,
                double sampleRate)
{
    const auto plot = area.reduced (margin, 28).withTrimmedBottom (8);
    const auto columns = spectra (*panel.audio, plot.getWidth());
    const float binHz = (float) sampleRate / (float) fftSize;

    for (int x = 0; x < plot.getWidth(); ++x)
    {
        const auto& column = columns[(size_t) x];
        for (int y = 0; y < plot.getHeight(); ++y)
        {
            // A fractional bin: at 48 kHz, 1000 Hz falls on 85.33, which mixes two thirds of bin
            // 85 with one third of bin 86.
            const float bin = frequencyAt ((float) y / (float) (plot.getHeight() - 1)) / binHz;
            // Stopping at the last bin but one keeps lower + 1 inside the column, also when 16 kHz
            // lies above half the sample rate.
            const int lower = juce::jlimit (0, (int) column.size() - 2, (int) bin);
            const float t = juce::jlimit (0.0f, 1.0f, bin - (float) lower);
            const float db = column[(size_t) lower] * (1.0f - t) + column[(size_t) lower + 1] * t;
            // Maps -110 dB to 0 and 0 dB to 1; heat clamps anything louder.
            image.setPixelAt (plot.getX() + x, plot.getY() + y, heat ((db - floorDb) / -floorDb));
        }
    }

    g.setColour (juce::Colours::white);
    g.setFont (juce::FontOptions (16.0f, juce::Font::bold));
    g.drawText (panel.title, area.getX() + margin, area.getY() + 4, 400, 20, juce::Justification::centredLeft);

    g.setFont (juce::FontOptions (12.0f));
    for (float hz : { 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f })
    {
        // The inverse of frequencyAt, so a line falls on the row that shows its frequency: 1000 Hz
        // lies about 0.44 of the way down.
        const float proportion = std::log (hz / highestHz) / std::log (lowestHz / highestHz);
        const int y = plot.getY() + juce::roundToInt (proportion * (float) (plot.getHeight() - 1));
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.drawHorizontalLine (y, (float) plot.getX(), (float) plot.getRight());
        g.setColour (juce::Colours::lightgrey);
        const auto text = hz >= 1000.0f ? juce::String (hz / 1000.0f) + "k" : juce::String ((int) hz);
        g.drawText (text, area.getX(), y - 7, margin - 6, 14, juce::Justification::centredRight);
    }

    const double seconds = panel.audio->getNumSamples() / sampleRate;
    const double tick = seconds > 20.0 ? 5.0 : 1.0;
    for (double t = 0.0; t <= seconds; t += tick)
    {
        const int x = plot.getX() + juce::roundToInt (t / seconds * (plot.getWidth() - 1));
        g.setColour (juce::Colours::lightgrey);
        g.drawText (juce::String (t, 0) + " s", x - 20, plot.getBottom() + 2, 40, 14, juce::Justification::centred);
    }
}
} // namespace

juce::Image drawSpectrograms (const std::vector<SpectrogramPanel>& panels, double sampleRate, int width,
                              int panelHeight)
{
    juce::Image image (juce::Image::RGB, width, panelHeight * (int) panels.size(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff101216));

    for (size_t i = 0; i < panels.size(); ++i)
        drawPanel (g, image, { 0, (int) i * panelHeight, width, panelHeight }, panels[i], sampleRate);

    return image;
}
} // namespace halvorin::render
