// halvorin-render: runs the real Halvorin processor over audio, block by block
// as a host does, and writes the result as a WAV file.
#include "MidiFileReader.h"
#include "Spectrogram.h"
#include "processor/FactorySounds.h"
#include "processor/HalvorinProcessor.h"
#include "processor/NumberText.h"
#include "processor/Parameters.h"
#include "processor/RegularFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace
{
// Printed by main for --help. The limits that are enforced are those in parseOptions, so the two
// have to be changed together.
const char* const usage =
    "usage: halvorin-render [options] [INPUT.wav|INPUT.aiff] OUTPUT.wav\n"
    "  Without INPUT, a built-in demo phrase is rendered.\n"
    "  --preset NAME         start from a factory preset, by name or index (see --list-presets)\n"
    "  --list-presets        print the factory presets: index, group, name and tuning source, and exit\n"
    "  --preset-file FILE    start from a .halvorin preset file\n"
    "  --set ID=VALUE        set a parameter (plain value, or as the panel shows it: 100%, 4.8 s, -6 dB, L 40;\n"
    "                        choices by index or name; on/off for switches), applied after any preset\n"
    "  --save-preset FILE    write the sound that was rendered as a .halvorin preset\n"
    "  --pluck-at SECONDS    pluck the strings at that time (repeatable)\n"
    "  --block-size N        samples per block (default 512)\n"
    "  --sample-rate HZ      rate of the built-in demo input (default 48000)\n"
    "  --tail SECONDS        silence appended after the input, to hear the strings ring out (default 0)\n"
    "  --format wav24|wav32f output sample format (default wav24)\n"
    "  --save-input FILE     also write the input as rendered (with its tail)\n"
    "  --spectrogram FILE    write a PNG spectrogram of input and output\n"
    "  --midi FILE.mid       drive the tuning from a standard MIDI file's notes (all tracks);\n"
    "                        sets tuningSource to \"MIDI chord\" unless --set gives it\n"
    "  --scala FILE.scl      tune the strings to a Scala scale\n"
    "  --kbm FILE.kbm        with --scala, the scale's keyboard mapping\n"
    "  --print-chords        with tuningSource \"Input chord\" or \"Input key\", print each chord (or key)\n"
    "                        as it is heard: time in seconds, its name, the eight strings' notes\n";

// Thrown by any step that cannot go on, and caught in main, which prints the message and exits
// with 1. An empty message is a request for the usage text, and exits with 0.
struct Failure
{
    juce::String message;
};

// A file left as juce::File() means that its option was not given; run tests for exactly that.
// With an input file, sampleRate has no effect, since the file's own rate replaces it.
struct Options
{
    juce::File input;
    juce::File output;
    juce::File savedInput;
    juce::File spectrogram;
    juce::String factoryPreset;
    juce::File presetFile;
    juce::File savedPreset;
    juce::File midiFile;
    juce::File scalaFile;
    juce::File mappingFile;
    std::vector<std::pair<juce::String, juce::String>> settings;
    std::vector<double> plucks;
    int blockSize = 512;
    double sampleRate = 48000.0;
    double tail = 0.0;
    bool float32 = false;
    bool listPresets = false;
    bool printChords = false;
};

// Checks only that the text can be read as a number; `what` names the option in the message.
// Ranges, and whether a fraction is allowed, are left to the caller.
double parseNumber (const juce::String& text, const juce::String& what)
{
    const auto value = halvorin::readWholeNumber (text.toStdString());
    if (! value.has_value())
        throw Failure { what + " is not a number: \"" + text + "\"" };
    return *value;
}

juce::File fileArgument (const juce::String& path)
{
    // A relative path is taken from the working directory, while getChildFile returns an absolute
    // path as it stands.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Options and file names may be mixed in any order. A repeated option replaces its earlier value,
// except --set and --pluck-at, which add up. A lone "-" counts as a file name. The first bad
// argument ends the parse.
Options parseOptions (const juce::StringArray& args)
{
    Options options;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Takes the next argument and moves i past it, so the loop does not read it again as an
        // option. It is taken even if it starts with a dash: "--tail -1" reaches the range check
        // instead of being reported as an unknown option.
        const auto value = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                throw Failure { arg + " needs a value" };
            return args[++i];
        };

        if (arg == "--help" || arg == "-h")
            throw Failure { {} };
        if (arg == "--list-presets")
        {
            options.listPresets = true;
            continue;
        }
        if (arg == "--print-chords")
        {
            options.printChords = true;
            continue;
        }
        if (arg == "--set")
        {
            const auto setting = value();
            if (! setting.containsChar ('='))
                throw Failure { "--set expects ID=VALUE, got \"" + setting + "\"" };
            // Split at the first "=", so the value may itself contain one. Both sides are trimmed:
            // "decay = 4.8 s" gives "decay" and "4.8 s". Whether the ID exists is checked later,
            // in applySetting, which needs the processor.
            options.settings.emplace_back (setting.upToFirstOccurrenceOf ("=", false, false).trim(),
                                           setting.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (arg == "--pluck-at")
        {
            const double at = parseNumber (value(), "--pluck-at");
            if (at < 0.0)
                throw Failure { "--pluck-at must not be negative" };
            options.plucks.push_back (at);
        }
        else if (arg == "--block-size")
        {
            const double size = parseNumber (value(), "--block-size");
            // Checked while still a double, so the conversion to int below is exact; 512.5 is
            // refused rather than cut to 512.
            if (size < 1.0 || size > 65536.0 || size != std::floor (size))
                throw Failure { "--block-size must be a whole number from 1 to 65536" };
            options.blockSize = (int) size;
        }
        else if (arg == "--sample-rate")
        {
            options.sampleRate = parseNumber (value(), "--sample-rate");
            if (options.sampleRate < 8000.0 || options.sampleRate > 384000.0)
                throw Failure { "--sample-rate must be from 8000 to 384000" };
        }
        else if (arg == "--tail")
        {
            options.tail = parseNumber (value(), "--tail");
            if (options.tail < 0.0 || options.tail > 600.0)
                throw Failure { "--tail must be from 0 to 600 seconds" };
        }
        else if (arg == "--format")
        {
            const auto format = value();
            if (format != "wav24" && format != "wav32f")
                throw Failure { "--format must be wav24 or wav32f" };
            options.float32 = format == "wav32f";
        }
        else if (arg == "--preset")
            options.factoryPreset = value();
        else if (arg == "--preset-file")
            options.presetFile = fileArgument (value());
        else if (arg == "--save-preset")
            options.savedPreset = fileArgument (value());
        else if (arg == "--save-input")
            options.savedInput = fileArgument (value());
        else if (arg == "--spectrogram")
            options.spectrogram = fileArgument (value());
        else if (arg == "--midi")
            options.midiFile = fileArgument (value());
        else if (arg == "--scala")
            options.scalaFile = fileArgument (value());
        else if (arg == "--kbm")
            options.mappingFile = fileArgument (value());
        else if (arg.startsWith ("-") && arg.length() > 1)
            throw Failure { "unknown option " + arg };
        else
            positional.add (arg);
    }

    // Checked after the loop, so --kbm may come before --scala on the command line.
    if (options.mappingFile != juce::File() && options.scalaFile == juce::File())
        throw Failure { "--kbm needs --scala" };

    // Listing needs no output file, so it leaves before the file arguments are counted.
    if (options.listPresets)
        return options;

    // A single file name is the output, not the input; options.input stays empty and run renders
    // the demo phrase.
    if (positional.size() == 1)
        options.output = fileArgument (positional[0]);
    else if (positional.size() == 2)
    {
        options.input = fileArgument (positional[0]);
        options.output = fileArgument (positional[1]);
    }
    else
        throw Failure { positional.isEmpty() ? "no output file given" : "too many file arguments" };

    return options;
}

// Plain values, checked against the parameter's own range.
void applySetting (HalvorinProcessor& processor, const juce::String& id, const juce::String& text)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    if (parameter == nullptr)
        throw Failure { "unknown parameter ID \"" + id + "\"" };

    float plain = 0.0f;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        // Names are tried before indices, ignoring case, so a choice whose name is made of digits
        // is found by that name.
        const int named = choice->choices.indexOf (text, true);
        if (named >= 0)
            plain = (float) named;
        else
        {
            const auto trimmed = text.trim();
            // Only digits are accepted, which shuts out signs and fractions, and at most three of
            // them, so getIntValue cannot overflow. "2" is index 2; "-1" and "0002" are refused.
            const bool isIndex = trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789");
            const int index = isIndex && trimmed.length() < 4 ? trimmed.getIntValue() : -1;
            if (index < 0 || index >= choice->choices.size())
                throw Failure { id + " must be one of " + choice->choices.joinIntoString (", ")
                                + " or an index from 0 to " + juce::String (choice->choices.size() - 1) + ", got \""
                                + text + "\"" };
            plain = (float) index;
        }
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
        const auto lower = text.toLowerCase();
        if (lower == "1" || lower == "on" || lower == "true")
            plain = 1.0f;
        else if (lower == "0" || lower == "off" || lower == "false")
            plain = 0.0f;
        else
            throw Failure { id + " must be on or off (1 or 0), got \"" + text + "\"" };
    }
    else
    {
        // A plain number, or the value as the panel shows it; compared with
        // the limits as the table writes them, so "decay=0.1" is in range.
        const auto* info = halvorin::findParameter (id);
        // The plain reading comes first; the panel's form is tried only when that fails and the
        // parameter has a table entry.
        auto read = halvorin::readWholeNumber (text.toStdString());
        if (! read.has_value() && info != nullptr)
            read = halvorin::valueFromShownText (info->text, text);
        if (! read.has_value())
            throw Failure { id + " is not a number: \"" + text + "\"" };
        const double value = *read;
        // A parameter without a table entry is refused here, before the right-hand side could
        // dereference info. That is also why limitToRange below can use *info unchecked.
        if (info == nullptr || ! halvorin::isWithinRange (*info, value))
            throw Failure { id + " must be from " + juce::String (parameter->getNormalisableRange().start) + " to "
                            + juce::String (parameter->getNormalisableRange().end) + ", got " + text };
        plain = (float) halvorin::limitToRange (*info, value);
    }

    // JUCE passes parameter values as 0 to 1, so the plain value is converted first. For a choice
    // of five, index 2 becomes 0.5.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

int factoryPresetIndex (const juce::String& nameOrIndex)
{
    // A negative index stands for "not found" and becomes a Failure here, so callers can use the
    // result as it is.
    if (const auto index = halvorin::factorySoundIndex (nameOrIndex); index >= 0)
        return index;

    throw Failure { "unknown factory preset \"" + nameOrIndex + "\"; --list-presets names them" };
}

// One line a preset, tab-separated; a preset that leaves the tuning source as it is says so.
void listPresets()
{
    const auto& sounds = halvorin::factorySounds();
    // A null tuning source must not reach printf's %s, hence the replacement text.
    for (size_t i = 0; i < sounds.size(); ++i)
        std::printf ("%d\t%s\t%s\t%s\n", (int) i, sounds[i].group, sounds[i].name,
                     sounds[i].tuningSource != nullptr ? sounds[i].tuningSource : "(as it is)");
}

// The note events of every track of a standard MIDI file, at their sample
// positions for the rate, in time order; those at or past the end are left out.
std::vector<std::pair<int, juce::MidiMessage>> readMidiNotes (const juce::File& file, double rate, int length)
{
    if (! file.exists())
        throw Failure { "MIDI file not found: " + file.getFullPathName() };

    juce::MemoryBlock bytes;
    // The size limit is passed to the read itself, so a file that is too large fails here and
    // never reaches the parser.
    if (! halvorin::readRegularFile (file, halvorin::render::kMaxMidiFileBytes, bytes))
        throw Failure { "cannot read " + file.getFullPathName() + " as a MIDI file of at most 16 MB" };

    const auto read =
        halvorin::render::readMidiFile (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
    if (! read.ok())
        throw Failure { file.getFullPathName() + " " + juce::String (read.error) };

    std::vector<std::pair<int, juce::MidiMessage>> events;
    for (const auto& e : read.events)
    {
        // Compared before the conversion: a time far beyond the input fits no int.
        const auto at = std::round (e.seconds * rate);
        // Written as "not less than" so that a NaN also ends the loop. Stopping at the first late
        // event relies on the events being in time order. With a length of 24000 samples at 48
        // kHz, a note at 0.5 s rounds to 24000 and is left out, as the last valid position is
        // 23999.
        if (! (at < (double) length))
            break;
        events.emplace_back ((int) at, juce::MidiMessage (e.status, e.data1, e.data2));
    }
    return events;
}

// A short phrase of plucked tones around F# minor, then silence for the strings' tail.
juce::AudioBuffer<float> demoInput (double rate)
{
    // MIDI note numbers, 69 being A4 at 440 Hz.
    const float notes[] = { 54.0f, 57.0f, 61.0f, 64.0f, 66.0f, 61.0f, 59.0f, 54.0f };
    const double noteSeconds = 0.32;
    const double silenceSeconds = 3.5;
    // Eight notes of 0.32 s, 0.6 s for the last one to fade and 3.5 s of silence: 2.56 + 0.6 + 3.5
    // = 6.66 s, about 319,680 samples at 48 kHz.
    const int length = (int) std::ceil ((noteSeconds * std::size (notes) + 0.6 + silenceSeconds) * rate);

    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    for (size_t n = 0; n < std::size (notes); ++n)
    {
        const int start = (int) (noteSeconds * (double) n * rate);
        // Twelve semitones double the frequency: note 57 is 12 below 69, so 220 Hz.
        const double hz = 440.0 * std::pow (2.0, (notes[n] - 69.0f) / 12.0);
        // Alternate notes lean left and right. At 0.35 the gains are 1.3 on the left and 0.7 on
        // the right; the two always add up to 2.
        const float pan = n % 2 == 0 ? 0.35f : 0.65f;
        // A note sounds for 0.9 s but the next starts after 0.32 s, so up to three overlap. That
        // is why samples are added to the buffer rather than set. The second condition guards the
        // end of the buffer.
        for (int i = 0; i < (int) (0.9 * rate) && start + i < length; ++i)
        {
            const double t = i / rate;
            // An exponential decay under a 4 ms linear rise, which keeps the start of each note
            // from clicking. By 0.9 s the envelope is down to about 0.011, so cutting the note
            // there is barely heard.
            const double envelope = std::exp (-t * 5.0) * std::min (1.0, t / 0.004);
            double tone = 0.0;
            // Five harmonics weighted 1, 1/4, 1/9, 1/16 and 1/25, which add up to at most 1.46.
            // One note therefore peaks below 0.22 x 1.46 x 1.3, about 0.42, and leaves room for
            // the overlap.
            for (int h = 1; h <= 5; ++h)
                tone += std::sin (2.0 * juce::MathConstants<double>::pi * hz * h * t) / (h * h);
            const auto sample = (float) (0.22 * envelope * tone);
            buffer.addSample (0, start + i, sample * (1.0f - pan) * 2.0f);
            buffer.addSample (1, start + i, sample * pan * 2.0f);
        }
    }
    return buffer;
}

// Replaces `rate` with the file's own rate, so the caller must not work out anything from the rate
// before this returns.
juce::AudioBuffer<float> readInput (const juce::File& file, double& rate)
{
    if (! file.existsAsFile())
        throw Failure { "input file not found: " + file.getFullPathName() };

    juce::AudioFormatManager formats;
    // The manager takes ownership of both formats.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw Failure { "cannot read audio from " + file.getFullPathName() + " (WAV or AIFF expected)" };
    // The limit is an hour at 384 kHz: 1,382,400,000 samples, which still fits the int that
    // AudioBuffer takes as its length.
    if (reader->lengthInSamples > (juce::int64) 3600 * 384000 || reader->numChannels < 1)
        throw Failure { "input is too long or has no channels: " + file.getFullPathName() };

    rate = reader->sampleRate;
    // Only the first two channels of a file with more are rendered.
    const int channels = (int) juce::jmin (2u, reader->numChannels);
    juce::AudioBuffer<float> buffer (channels, (int) reader->lengthInSamples);
    if (! reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, channels > 1))
        throw Failure { "cannot read audio from " + file.getFullPathName() };
    return buffer;
}

// Written to a temporary file and moved into place, so a failed run never leaves a partial file.
void writeWav (const juce::File& target, const juce::AudioBuffer<float>& audio, double rate, bool float32)
{
    // The inner scope matters: the writer, and with it the stream, must be closed before the file
    // is moved over the target. If a Failure is thrown, the temporary file is deleted as this
    // object goes out of scope.
    juce::TemporaryFile temporary (target);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            throw Failure { "cannot write " + target.getFullPathName() };

        // JUCE's WAV writer stores 32-bit samples as floating point.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), float32 ? 32 : 24, {}, 0));
        // When no writer could be made, `stream` still owns the stream and frees it; release is
        // called only after this check, or the stream would leak.
        if (writer == nullptr)
            throw Failure { "cannot write " + target.getFullPathName() };
        stream.release(); // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) || ! writer->flush())
            throw Failure { "cannot write " + target.getFullPathName() };
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "cannot write " + target.getFullPathName() };
}

void writePng (const juce::File& target, const juce::Image& image)
{
    // As in writeWav, the stream is closed by the end of the inner scope before the move.
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream stream (temporary.getFile());
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            throw Failure { "cannot write " + target.getFullPathName() };
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "cannot write " + target.getFullPathName() };
}

// Draws a bar on stderr, and only when that is a terminal, so redirected output gets no control
// characters and stdout stays free for results.
class Progress
{
public:
    Progress() : shown (isatty (STDERR_FILENO) != 0) {}

    void update (double proportion)
    {
        // The bar is redrawn only when the whole percentage changes, however many blocks there
        // are. Starting from -1 makes 0% count as a change. The proportion must stay within 0 to
        // 1: 50% fills 20 of the 40 places, and more than 100% would make the count of dots
        // negative.
        const int percent = (int) (proportion * 100.0);
        if (! shown || percent == lastPercent)
            return;
        lastPercent = percent;
        const int filled = percent * 40 / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (40 - filled), '.').c_str(), percent);
        std::fflush (stderr);
    }

    // Ends the bar's line. As a destructor it also runs when a Failure leaves the render loop, so
    // the error message starts on a line of its own.
    ~Progress()
    {
        if (shown && lastPercent >= 0)
            std::fprintf (stderr, "\n");
    }

private:
    bool shown;
    int lastPercent = -1;
};

// A note as its name and octave (60 is C4), with the cents from the nearest
// semitone where it lies between two: "A2", "E3+14".
juce::String noteName (float note)
{
    // For 52.14 the nearest semitone is 52 and the rest is 14 cents; 52 % 12 = 4 is E and 52 / 12
    // rounds down to 4, less 1 gives octave 3: "E3+14".
    const auto nearest = std::lround (note);
    const auto cents = std::lround (((double) note - (double) nearest) * 100.0);
    // In C++ the remainder of a negative number is negative, so 12 is added before the second
    // remainder: note -1 gives 11, not -1. The octave uses floor for the same reason.
    const auto pitchClass = (int) (((nearest % 12) + 12) % 12);
    const auto octave = (int) std::floor ((double) nearest / 12.0) - 1;
    juce::String name = juce::String (halvorin::kPitchClassNames[(size_t) pitchClass]) + juce::String (octave);
    // A negative number brings its own minus sign, so only the plus has to be added.
    if (cents != 0)
        name << (cents > 0 ? "+" : "") << juce::String ((int) cents);
    return name;
}

// Prints the listener's decisions since `printed` that change what the source
// follows: the chord for "Input chord", the key for "Input key".
void printDecisions (const HalvorinProcessor& processor, std::uint64_t& printed)
{
    const auto& listener = processor.getInputListener();
    const auto source = halvorin::tuningSourceFromValue (processor.getParameterValue (halvorin::ParamId::tuningSource));
    const bool keys = source == halvorin::TuningSource::inputKey;
    // A listener started afresh counts from 0 again.
    if (listener.decisionCount() < printed)
        printed = 0;
    // `printed` belongs to the caller and moves on past decisions that are skipped as well, so
    // none is looked at twice. The caller must call often enough that the entries from `printed`
    // onwards are still in the log.
    for (; printed < listener.decisionCount(); ++printed)
    {
        const auto& decision = listener.decision (printed);
        if (! (keys ? decision.keyChanged : decision.chordChanged))
            continue;
        // The time comes from the decision's own sample position, not from the block being
        // rendered: sample 72000 at 48 kHz prints as 1.500.
        juce::String line = juce::String ((double) decision.sample / listener.sampleRate(), 3) + "  "
            + (keys ? halvorin::keyName (decision.key) : halvorin::slashChordName (decision.chord).c_str()) + " ";
        for (const float note : processor.getStringMidiNotesFor (decision))
            line << " " << noteName (note);
        std::printf ("%s\n", line.toRawUTF8());
    }
    // Stdout is usually fully buffered when piped, so without this the lines would appear only in
    // bursts.
    std::fflush (stdout);
}

// One figure over all channels together. The sum is kept in double so that long files do not lose
// small samples to rounding; an empty buffer gives 0 rather than a division by zero.
float rms (const juce::AudioBuffer<float>& audio)
{
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            sum += (double) audio.getSample (c, i) * audio.getSample (c, i);
    const auto count = (double) audio.getNumChannels() * audio.getNumSamples();
    return count > 0 ? (float) std::sqrt (sum / count) : 0.0f;
}

int run (const juce::StringArray& args)
{
    const auto options = parseOptions (args);
    if (options.listPresets)
    {
        listPresets();
        return 0;
    }

    HalvorinProcessor processor;
    // The sound is built up in a fixed order, whatever the order on the command line: factory
    // preset, preset file, Scala tuning, the tuning source implied by --midi, then each --set. A
    // later step can override an earlier one, so moving one changes which value wins.
    if (options.factoryPreset.isNotEmpty())
        processor.applyFactoryPreset (factoryPresetIndex (options.factoryPreset));
    if (options.presetFile != juce::File())
        if (const auto loaded = processor.loadPresetFile (options.presetFile); loaded.failed())
            throw Failure { options.presetFile.getFileName() + ": " + loaded.getErrorMessage() };
    if (options.scalaFile != juce::File())
        if (const auto loaded = processor.loadTuningFiles (options.scalaFile, options.mappingFile); loaded.failed())
            throw Failure { options.scalaFile.getFileName() + ": " + loaded.getErrorMessage() };

    // The implied source is left out altogether when --set names tuningSource. The ID has to match
    // exactly, including case.
    const bool sourceGiven = std::any_of (options.settings.begin(), options.settings.end(),
                                          [] (const auto& setting) { return setting.first == "tuningSource"; });
    if (options.midiFile != juce::File() && ! sourceGiven)
        applySetting (processor, "tuningSource", "MIDI chord");

    for (const auto& [id, value] : options.settings)
        applySetting (processor, id, value);

    // Checked only now because a preset may have chosen the tuning source, not just --set.
    if (options.printChords
        && ! halvorin::listensToInput (
            halvorin::tuningSourceFromValue (processor.getParameterValue (halvorin::ParamId::tuningSource))))
        throw Failure { "--print-chords needs tuningSource \"Input chord\" or \"Input key\"" };

    // readInput may change this, so the tail, the pluck times and the note positions are all
    // worked out after the next line.
    double rate = options.sampleRate;
    auto input = options.input == juce::File() ? demoInput (rate) : readInput (options.input, rate);

    // The rendered input: the file or demo, then the requested tail of silence.
    const int tailSamples = (int) std::ceil (options.tail * rate);
    juce::AudioBuffer<float> source (input.getNumChannels(), input.getNumSamples() + tailSamples);
    source.clear();
    for (int c = 0; c < input.getNumChannels(); ++c)
        source.copyFrom (c, 0, input, c, 0, input.getNumSamples());

    const int channels = source.getNumChannels();
    const int total = source.getNumSamples();
    // The processor gets as many inputs and outputs as the source has channels, one or two. The
    // layout has to be set before prepareToPlay. The block size is an upper limit: the last block,
    // and the pieces used for --print-chords, may be shorter.
    processor.setPlayConfigDetails (channels, channels, rate, options.blockSize);
    processor.prepareToPlay (rate, options.blockSize);

    const auto midiNotes = options.midiFile != juce::File() ? readMidiNotes (options.midiFile, rate, total)
                                                            : std::vector<std::pair<int, juce::MidiMessage>> {};
    size_t nextNote = 0;

    std::vector<int> pluckSamples;
    // A time at or past the end falls into no block, so that pluck is passed over without a
    // message.
    for (double at : options.plucks)
        pluckSamples.push_back ((int) std::llround (at * rate));

    // Copied from the source to get its size; the loop overwrites every sample.
    juce::AudioBuffer<float> output (source);
    juce::AudioBuffer<float> block (channels, options.blockSize);
    juce::MidiBuffer midi, pieceMidi;
    constexpr int printPiece = halvorin::InputListener::kDecisionLogSize * 2 * halvorin::PitchClassAnalyser::kHop;
    std::uint64_t printedDecisions = 0;
    Progress progress;
    const auto started = std::chrono::steady_clock::now();

    for (int start = 0; start < total; start += options.blockSize)
    {
        const int length = juce::jmin (options.blockSize, total - start);
        // requestPluck takes no position, so the block is as fine as the timing gets from here. At
        // 48 kHz with blocks of 512, a pluck at 1 s is sample 48000 and is requested before the
        // block that starts at 47616.
        for (int at : pluckSamples)
            if (at >= start && at < start + length)
                processor.requestPluck();

        midi.clear();
        // nextNote only moves forward, which works because the events are sorted. Positions become
        // relative to the block: an event at 1000 in the block starting at 512 is added at 488.
        for (; nextNote < midiNotes.size() && midiNotes[nextNote].first < start + length; ++nextNote)
            midi.addEvent (midiNotes[nextNote].second, midiNotes[nextNote].first - start);

        // The listener's log holds the last 16 decisions, at most one a hop: a
        // block long enough for more is run as pieces of the same block, which
        // sound the same (the processor cuts its work where the listener
        // decides), and the log is read after each.
        const int piece = options.printChords ? juce::jmin (length, printPiece) : length;
        for (int at = 0; at < length; at += piece)
        {
            const int pieceLength = juce::jmin (piece, length - at);
            pieceMidi.clear();
            // Picks the events from `at` up to the end of the piece and shifts them back by `at`,
            // so each piece counts from 0 as processBlock expects.
            pieceMidi.addEvents (midi, at, pieceLength, -at);
            // The buffer must be exactly as long as the piece, since its length is what tells
            // processBlock how much to render. The last argument reuses the memory already held,
            // so shrinking and growing within the block size allocates nothing.
            block.setSize (channels, pieceLength, false, false, true);
            for (int c = 0; c < channels; ++c)
                block.copyFrom (c, 0, source, c, start + at, pieceLength);
            // Works in place: the block goes in as input and comes back as output. Without
            // --print-chords there is a single piece, the whole block, so its events need no copy.
            processor.processBlock (block, options.printChords ? pieceMidi : midi);
            for (int c = 0; c < channels; ++c)
                output.copyFrom (c, start + at, block, c, 0, pieceLength);
            if (options.printChords)
                printDecisions (processor, printedDecisions);
        }

        progress.update ((double) (start + length) / total);
    }

    // Covers the render loop alone, with its printing; reading the input and writing the files are
    // not counted. A minute of audio rendered in 2 s is reported as 30x.
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    const double seconds = total / rate;

    // Nothing is written until the whole render has finished, so a Failure before this point
    // leaves an existing output file as it was.
    writeWav (options.output, output, rate, options.float32);
    // Saved with the tail and in the same sample format as the output, so the two files line up
    // sample for sample.
    if (options.savedInput != juce::File())
        writeWav (options.savedInput, source, rate, options.float32);
    if (options.savedPreset != juce::File())
        if (const auto saved = processor.savePresetFile (options.savedPreset); saved.failed())
            throw Failure { saved.getErrorMessage() };
    if (options.spectrogram != juce::File())
        writePng (
            options.spectrogram,
            halvorin::render::drawSpectrograms ({ { "Input", &source }, { "Output (Halvorin)", &output } }, rate));

    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
        peak = juce::jmax (peak, output.getMagnitude (c, 0, total));

    std::printf ("wrote %s\n", options.output.getFullPathName().toRawUTF8());
    std::printf ("duration %.3f s, %d channel(s) at %.0f Hz\n", seconds, channels, rate);
    // The floor of -200 dB gives silence a finite figure to print, where the logarithm of 0 would
    // be minus infinity.
    std::printf ("peak %.2f dBFS, RMS %.2f dBFS\n", juce::Decibels::gainToDecibels (peak, -200.0f),
                 juce::Decibels::gainToDecibels (rms (output), -200.0f));
    std::printf ("speed %.1fx real time\n", elapsed > 0.0 ? seconds / elapsed : 0.0);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // JUCE's message manager has to exist before the processor is created and until it is gone.
    // The processor lives inside run, so this object outlives it, also when a Failure unwinds.
    juce::ScopedJuceInitialiser_GUI juce;
    // Starts at 1 to skip the program's name. The arguments are read as UTF-8, so file and preset
    // names outside ASCII survive.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const Failure& failure)
    {
        if (failure.message.isEmpty())
        {
            std::fputs (usage, stdout);
            return 0;
        }
        std::fprintf (stderr, "halvorin-render: %s\n", failure.message.toRawUTF8());
        return 1;
    }
}
