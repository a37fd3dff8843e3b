// halvorin-snapshot: builds the real processor and editor offscreen and
// writes the editor window as a PNG image. No display is needed.
#include "editor/HalvorinEditor.h"
#include "editor/HalvorinPanel.h"
#include "processor/FactorySounds.h"
#include "processor/HalvorinProcessor.h"
#include "processor/NumberText.h"

#include <iostream>
#include <optional>

namespace
{
// Goes to standard output for --help and to standard error after a bad command line. The limits
// are written out here and in parse's messages, while parse tests palette, width and crop against
// constants, so a changed constant needs new text in both places.
const char* const usage =
    "usage: halvorin-snapshot OUT.png [--palette N] [--tuning-open] [--about] [--width W] [--scale S] [--still]\n"
    "                         [--preset NAME] [--labels] [--crop X,Y,W,H]\n"
    "  --palette N     curated palette 0 to 5 (default 0)\n"
    "  --tuning-open   show the strings table instead of the string view\n"
    "  --about         show the about overlay over the panel\n"
    "  --width W       window width in pixels, 900 to 1800 (default 1200); the height keeps 3:2\n"
    "  --scale S       the desktop's scale, 1 to 4 (default 1): the picture is W x S pixels wide,\n"
    "                  drawn at that resolution as a scaled desktop draws the window\n"
    "  --still         leave the strings unplucked, as in a program with no audio running\n"
    "  --preset NAME   start from a factory sound, by name or index\n"
    "  --labels        number the window's parts, as the manual's tour does\n"
    "  --crop X,Y,W,H  keep only this rectangle, in the 1200 x 800 design space\n";

// The defaults stand for whatever the command line leaves out, and have to agree with the usage
// text.
struct Options
{
    juce::File output;
    int palette = 0;
    bool tuningOpen = false;
    bool about = false;
    bool labels = false;
    int width = 1200;
    // Empty keeps the sound the processor starts with.
    juce::String preset;
    // Empty means the whole window. parse refuses an empty rectangle from the user, so the two
    // cannot be confused.
    juce::Rectangle<int> crop;
    float scale = 1.0f;
    bool still = false;
};

// Accepts digits only, with spaces around them allowed: " 12 " gives 12, while "-5" and "1.5" give
// nothing. The limit of six digits keeps the conversion within an int.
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
    // Collects whatever is not an option, so the output file may stand anywhere among the options.
    // An option given twice keeps its last value.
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
        else if (arg == "--labels")
        {
            options.labels = true;
        }
        else if (arg == "--preset" || arg == "--crop")
        {
            if (i + 1 >= args.size())
                return arg + " needs a value";

            // Moves i past the value, so the loop does not read it as an argument of its own. arg
            // still refers to the option's name.
            const auto value = args[++i];

            if (arg == "--preset")
            {
                // Checked here so that writeSnapshot can look the name up again without a test.
                if (halvorin::factorySoundIndex (value) < 0)
                    return "unknown factory preset \"" + value + "\"";
                options.preset = value;
            }
            else
            {
                juce::StringArray numbers;
                numbers.addTokens (value, ",", {});
                std::array<int, 4> edges {};
                for (int k = 0; k < 4; ++k)
                {
                    const auto number = k < numbers.size() ? wholeNumber (numbers[k]) : std::nullopt;
                    // Testing the count inside the loop refuses a fifth number on the first round,
                    // and a missing one never gets indexed.
                    if (numbers.size() != 4 || ! number)
                        return "--crop expects X,Y,W,H in whole design units";
                    edges[(size_t) k] = *number;
                }
                options.crop = { edges[0], edges[1], edges[2], edges[3] };
                // Refuses a zero width or height, and any rectangle that is not wholly inside:
                // 1000,700,300,100 would reach x = 1300.
                if (options.crop.isEmpty()
                    || ! juce::Rectangle<int> (HalvorinPanel::designWidth, HalvorinPanel::designHeight)
                             .contains (options.crop))
                    return "--crop must lie inside the 1200 x 800 design space";
            }
        }
        else if (arg == "--still")
        {
            options.still = true;
        }
        else if (arg == "--scale")
        {
            // A missing value and an unreadable one both end in the message below; i moves on only
            // if there is something to read.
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
                // wholeNumber never returns a negative value, so the upper limit is the only one
                // to test.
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

    // A relative name is taken from the working directory, an absolute path as it stands.
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    return {};
}

// A short pluck, so that the string view and the meter show something alive.
void ringStrings (HalvorinProcessor& processor)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    // The processor has to know its rate and block size before it is prepared, and be prepared
    // before it gets a block, as in a host. The pluck is requested ahead of the blocks; twelve of
    // 512 samples at 48 kHz make 128 ms of sound.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    processor.requestPluck();

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 12; ++block)
    {
        // The same buffer carries input and output, so without this each block's output would be
        // the next one's input.
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
}

// The parts the manual's tour of the window numbers, each found by its
// component's name or its button's text, in the tour's order; the disc's
// centre lies (dx, dy) design units from the part's top left. The three
// section titles are drawn by the panel, not components: their discs sit
// after the titles, at fixed places.
struct Label
{
    int number;
    const char* name; // nullptr: (dx, dy) is the place itself
    float dx, dy;
};

// The names must match the components exactly: a part that is renamed loses its disc without any
// message.
constexpr Label tourLabels[] {
    { 1, "presets", -6, -4 },        { 2, "Save", -2, -2 },
    { 3, "Undo", -2, -2 },           { 4, "Bypass", -2, -2 },
    { 5, "string view", 14, 12 },    { 6, "tuningSource", -4, -9 },
    { 7, "tuning", -4, -9 },         { 8, "Shuffle tuning", -2, -4 },
    { 9, "Shuffle colors", -2, -4 }, { 10, nullptr, 140, 438 },
    { 11, nullptr, 404, 438 },       { 12, nullptr, 840, 438 },
    { 13, "Freeze", -2, -2 },        { 14, "mix", -2, 0 },
    { 15, "level meter", -4, 0 },
};

// Searches depth first and returns the first match that is visible, or nullptr. Only a component's
// own visible flag is tested, so a hidden match is passed over, but its children are still
// searched.
juce::Component* findPart (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
    {
        const auto* button = dynamic_cast<juce::Button*> (child);
        // Buttons also match by their text, and the string view and level meter by their type,
        // whatever their component names are.
        const bool matches = child->getName() == name || (button != nullptr && button->getButtonText() == name)
            || (name == "string view" && dynamic_cast<halvorin::StringView*> (child) != nullptr)
            || (name == "level meter" && dynamic_cast<halvorin::LevelMeter*> (child) != nullptr);
        if (matches && child->isVisible())
            return child;
        if (auto* found = findPart (*child, name))
            return found;
    }
    return nullptr;
}

// A numbered disc at the top left of each part, in colours that read on every palette.
void drawLabels (juce::Image& image, juce::Component& editor, HalvorinPanel& panel)
{
    juce::Graphics g (image);
    // A picture drawn at a desktop's scale carries its labels at the same scale.
    g.addTransform (juce::AffineTransform::scale ((float) image.getWidth() / (float) editor.getWidth()));
    // Turns design units into editor pixels: a window 900 wide gives 0.75 and a radius of 8.25.
    // The desktop's scale is left out here, because the transform above already adds it.
    const auto scale = (float) editor.getWidth() / (float) HalvorinPanel::designWidth;
    const auto radius = 11.0f * scale;

    for (const auto& label : tourLabels)
    {
        auto centre = juce::Point<float> (label.dx, label.dy) * scale;
        if (label.name != nullptr)
        {
            auto* part = findPart (panel, label.name);
            // A part that is absent or hidden just goes without its disc; the others keep their
            // numbers.
            if (part == nullptr)
                continue;
            // Converts from the part's own coordinates to the editor's, however deeply it is
            // nested; the scaled offset is added to that corner.
            centre += editor.getLocalArea (part, part->getLocalBounds()).toFloat().getTopLeft();
        }

        // Pushed back inside the window if the offset would let part of the disc fall off its
        // edge.
        const auto disc = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f)
                              .withCentre (centre)
                              .constrainedWithin (editor.getLocalBounds().toFloat());

        g.setColour (juce::Colour (0xfff5d547));
        g.fillEllipse (disc);
        g.setColour (juce::Colour (0xff1a1a1a));
        g.drawEllipse (disc, 1.5f * scale);
        g.setFont (juce::FontOptions (13.0f * scale, juce::Font::bold));
        g.drawText (juce::String (label.number), disc, juce::Justification::centred, false);
    }
}

juce::String writeSnapshot (const Options& options)
{
    // Declared before the editor and so destroyed after it, since the editor works on this
    // processor. The preset is applied before the pluck, so the strings ring with the chosen
    // sound.
    HalvorinProcessor processor;
    processor.setPaletteIndex (options.palette);
    if (options.preset.isNotEmpty())
        processor.applyFactoryPreset (halvorin::factorySoundIndex (options.preset));
    if (! options.still)
        ringStrings (processor);

    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* halvorinEditor = dynamic_cast<HalvorinEditor*> (editor.get());
    // The cast gives nullptr for any other kind of editor; the panel is tested too, as everything
    // below draws on it.
    if (halvorinEditor == nullptr || halvorinEditor->getPanel() == nullptr)
        return "the processor did not create its editor";

    // Keeps the window at 3:2, so a width of 900 gives a height of 600.
    editor->setSize (options.width, juce::roundToInt (options.width / 1.5));

    auto& panel = *halvorinEditor->getPanel();
    // Set before the ticks, so they run on the view that will be drawn. The timer is called by
    // hand because main runs no message loop to fire it.
    panel.setTuningOpen (options.tuningOpen);

    // A few refresh ticks: the waves move on and the Trouble rings appear.
    for (int tick = 0; tick < 8; ++tick)
        panel.timerCallback();

    if (options.about)
        panel.showAbout();

    // The scale multiplies the pixels, not the layout: a window of 1200 x 800 at scale 2 becomes a
    // picture of 2400 x 1600.
    auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, options.scale);

    // Has to come before the crop: drawLabels works out its scale from the picture's full width
    // and places the discs in whole-window coordinates.
    if (options.labels)
        drawLabels (image, *editor, panel);

    if (! options.crop.isEmpty())
    {
        // From design units to picture pixels: scale 2 at a width of 900 gives 2 * 900 / 1200 =
        // 1.5, so a crop of 100,100,200,100 becomes 150,150,300,150.
        const auto scale = options.scale * (float) editor->getWidth() / (float) HalvorinPanel::designWidth;
        // Rounding outward keeps pixels that are only partly covered; the intersection then
        // removes any that rounding put beyond the picture.
        image = image.getClippedImage (options.crop.toFloat()
                                           .transformedBy (juce::AffineTransform::scale (scale))
                                           .getSmallestIntegerContainer()
                                           .getIntersection (image.getBounds()));
    }

    // Written beside the target and moved into place, so a failed run leaves no partial file.
    juce::TemporaryFile temporary (options.output);
    {
        // The inner block closes the stream before the file is moved, so that everything is
        // written out and the file is no longer held open.
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk())
            return "cannot write " + options.output.getFullPathName();

        juce::PNGImageFormat png;
        // The stream's own status is asked as well, to catch a write error, such as a full disk,
        // that the encoder did not report.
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

    // Help wins over everything else on the line, even options that parse would refuse.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }

    Options options;
    if (const auto problem = parse (args, options); problem.isNotEmpty())
    {
        std::cerr << "halvorin-snapshot: " << problem << "\n" << usage;
        // 2 marks a wrong command line and 1 a snapshot that failed, so a script can tell them
        // apart.
        return 2;
    }

    // JUCE's GUI side must be up before a component is created and stay up until the last is gone.
    // The editor lives and dies inside writeSnapshot, well within this object's life.
    juce::ScopedJuceInitialiser_GUI juce;

    if (const auto problem = writeSnapshot (options); problem.isNotEmpty())
    {
        std::cerr << "halvorin-snapshot: " << problem << "\n";
        return 1;
    }

    return 0;
}
