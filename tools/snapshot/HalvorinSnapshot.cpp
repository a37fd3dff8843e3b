// halvorin-snapshot: builds the real processor and editor offscreen and
// writes the editor window as a PNG image. No display is needed.
#include "editor/HalvorinEditor.h"
#include "editor/HalvorinPanel.h"
#include "processor/HalvorinProcessor.h"
#include "processor/NumberText.h"

#include <iostream>
#include <optional>

namespace
{
const char* const usage =
    "usage: halvorin-snapshot OUT.png [--palette N] [--tuning-open] [--about] [--width W] [--scale S] [--still]\n"
    "  --palette N     curated palette 0 to 5 (default 0)\n"
    "  --tuning-open   show the strings table instead of the string view\n"
    "  --about         show the about overlay over the panel\n"
    "  --width W       window width in pixels, 900 to 1800 (default 1200); the height keeps 3:2\n"
    "  --scale S       the desktop's scale, 1 to 4 (default 1): the picture is W x S pixels wide,\n"
    "                  drawn at that resolution as a scaled desktop draws the window\n"
    "  --still         leave the strings unplucked, as in a program with no audio running\n";

struct Options
{
    juce::File output;
    int palette = 0;
    bool tuningOpen = false;
    bool about = false;
    int width = 1200;
    float scale = 1.0f;
    bool still = false;
};

std::optional<int> wholeNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 6)
        return std::nullopt;
    return trimmed.getIntValue();
}

// Fills options, or returns the message that explains what is wrong.
juce::String parse (const juce::StringArray& args, Options& options)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (arg == "--tuning-open")
        {
            options.tuningOpen = true;
        }
        else if (arg == "--about")
        {
            options.about = true;
        }
        else if (arg == "--still")
        {
            options.still = true;
        }
        else if (arg == "--scale")
        {
            const auto value = i + 1 < args.size() ? halvorin::readWholeNumber (args[++i].toStdString()) : std::nullopt;
            if (! value || *value < 1.0 || *value > 4.0)
                return "--scale must be a number from 1 to 4";
            options.scale = (float) *value;
        }
        else if (arg == "--palette" || arg == "--width")
        {
            if (i + 1 >= args.size())
                return arg + " needs a value";

            const auto value = wholeNumber (args[++i]);

            if (arg == "--palette")
            {
                if (! value || *value >= halvorin::numCuratedPalettes)
                    return "--palette must be a whole number from 0 to 5";
                options.palette = *value;
            }
            else
            {
                if (! value || *value < HalvorinEditor::minimumWidth || *value > HalvorinEditor::maximumWidth)
                    return "--width must be a whole number from 900 to 1800";
                options.width = *value;
            }
        }
        else if (arg.startsWith ("--"))
        {
            return "unknown option " + arg;
        }
        else
        {
            positional.add (arg);
        }
    }

    if (positional.size() != 1)
        return positional.isEmpty() ? "no output file given" : "too many file arguments";

    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    return {};
}

// A short pluck, so that the string view and the meter show something alive.
void ringStrings (HalvorinProcessor& processor)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    processor.requestPluck();

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 12; ++block)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
}

juce::String writeSnapshot (const Options& options)
{
    HalvorinProcessor processor;
    processor.setPaletteIndex (options.palette);
    if (! options.still)
        ringStrings (processor);

    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* halvorinEditor = dynamic_cast<HalvorinEditor*> (editor.get());
    if (halvorinEditor == nullptr || halvorinEditor->getPanel() == nullptr)
        return "the processor did not create its editor";

    editor->setSize (options.width, juce::roundToInt (options.width / 1.5));

    auto& panel = *halvorinEditor->getPanel();
    panel.setTuningOpen (options.tuningOpen);

    // A few refresh ticks: the waves move on and the Trouble rings appear.
    for (int tick = 0; tick < 8; ++tick)
        panel.timerCallback();

    if (options.about)
        panel.showAbout();

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, options.scale);

    // Written beside the target and moved into place, so a failed run leaves no partial file.
    juce::TemporaryFile temporary (options.output);
    {
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk())
            return "cannot write " + options.output.getFullPathName();

        juce::PNGImageFormat png;
        if (! png.writeImageToStream (image, stream) || ! stream.getStatus().wasOk())
            return "cannot write " + options.output.getFullPathName();
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return "cannot write " + options.output.getFullPathName();

    return {};
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }

    Options options;
    if (const auto problem = parse (args, options); problem.isNotEmpty())
    {
        std::cerr << "halvorin-snapshot: " << problem << "\n" << usage;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;

    if (const auto problem = writeSnapshot (options); problem.isNotEmpty())
    {
        std::cerr << "halvorin-snapshot: " << problem << "\n";
        return 1;
    }

    return 0;
}
