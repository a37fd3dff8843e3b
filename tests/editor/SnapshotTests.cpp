#include "editor/Palette.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

// Runs the real halvorin-snapshot tool. The pictures of palettes 0 and 2 in
// both modes stay in the build folder for a person to look at.

namespace
{
const juce::File snapshotDir { HALVORIN_SNAPSHOT_DIR };

struct Run
{
    int exitCode = -1;
    juce::String output;
};

Run runSnapshot (const juce::StringArray& arguments)
{
    juce::StringArray command { HALVORIN_SNAPSHOT_PATH };
    command.addArray (arguments);

    juce::ChildProcess process;
    if (! process.start (command))
        return {};

    Run run;
    run.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (60000))
        run.exitCode = (int) process.getExitCode();
    else
        process.kill();
    return run;
}
} // namespace

TEST (Snapshot, PalettesZeroAndTwoInBothModesShowThePanel)
{
    ASSERT_TRUE (snapshotDir.createDirectory());

    struct Case
    {
        const char* file;
        int palette;
        bool tuningOpen;
    };
    const Case cases[] { { "palette0-strings.png", 0, false },
                         { "palette0-tuning.png", 0, true },
                         { "palette2-strings.png", 2, false },
                         { "palette2-tuning.png", 2, true } };

    for (const auto& c : cases)
    {
        const auto file = snapshotDir.getChildFile (c.file);
        file.deleteFile();

        juce::StringArray arguments { file.getFullPathName(), "--palette", juce::String (c.palette) };
        if (c.tuningOpen)
            arguments.add ("--tuning-open");
        const auto run = runSnapshot (arguments);
        ASSERT_EQ (run.exitCode, 0) << c.file << ": " << run.output;

        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid()) << c.file;
        EXPECT_EQ (image.getWidth(), 1200);
        EXPECT_EQ (image.getHeight(), 800);

        // The margin right of the rules is plain background.
        const auto background = halvorin::curatedPalette (c.palette).background;
        EXPECT_EQ (image.getPixelAt (1190, 5).getARGB(), background.getARGB()) << c.file;
        EXPECT_EQ (image.getPixelAt (1190, 300).getARGB(), background.getARGB()) << c.file;

        // Not blank: plenty of the picture differs from the background, in many colours.
        int drawn = 0, samples = 0;
        std::set<juce::uint32> colours;
        for (int y = 0; y < image.getHeight(); y += 4)
            for (int x = 0; x < image.getWidth(); x += 4, ++samples)
            {
                const auto pixel = image.getPixelAt (x, y);
                colours.insert (pixel.getARGB());
                drawn += pixel != background ? 1 : 0;
            }
        EXPECT_GT (drawn, samples / 5) << c.file;
        EXPECT_GT (colours.size(), 200u) << c.file;
    }
}

TEST (Snapshot, WidthScalesTheWindowAtThreeToTwo)
{
    ASSERT_TRUE (snapshotDir.createDirectory());
    const auto file = snapshotDir.getChildFile ("palette0-900.png");
    const auto run = runSnapshot ({ file.getFullPathName(), "--width", "900" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 900);
    EXPECT_EQ (image.getHeight(), 600);
}

// The manual's pictures: a factory sound, its parts numbered, a part of the
// window. The crop is in design units, so at twice the width it is twice as large.
TEST (Snapshot, PresetLabelsAndCropForTheManual)
{
    ASSERT_TRUE (snapshotDir.createDirectory());
    const auto whole = snapshotDir.getChildFile ("pelog-labelled.png");
    auto run = runSnapshot ({ whole.getFullPathName(), "--preset", "Pelog Gamelan", "--labels" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto labelled = juce::ImageFileFormat::loadFrom (whole);
    ASSERT_EQ (labelled.getWidth(), 1200);

    const auto plain = snapshotDir.getChildFile ("pelog-plain.png");
    run = runSnapshot ({ plain.getFullPathName(), "--preset", "Pelog Gamelan" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The first label's disc sits just before the preset box's top left corner.
    const auto at = juce::Point<int> (413, 21);
    EXPECT_NE (labelled.getPixelAt (at.x, at.y), juce::ImageFileFormat::loadFrom (plain).getPixelAt (at.x, at.y));

    const auto part = snapshotDir.getChildFile ("crop.png");
    run = runSnapshot ({ part.getFullPathName(), "--width", "1800", "--crop", "20,90,1160,336" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto cropped = juce::ImageFileFormat::loadFrom (part);
    EXPECT_EQ (cropped.getWidth(), 1740);
    EXPECT_EQ (cropped.getHeight(), 504);
}

TEST (Snapshot, BadArgumentsFailWithoutWritingAFile)
{
    ASSERT_TRUE (snapshotDir.createDirectory());
    const auto file = snapshotDir.getChildFile ("never-written.png");

    const juce::StringArray bad[] {
        { file.getFullPathName(), "--palette", "6" },
        { file.getFullPathName(), "--palette", "-1" },
        { file.getFullPathName(), "--width", "800" },
        { file.getFullPathName(), "--width" },
        { file.getFullPathName(), "--colour" },
        {},
        { file.getFullPathName(), "second.png" },
        { file.getFullPathName(), "--preset", "Loud Room" },
        { file.getFullPathName(), "--crop", "0,0,1201,10" },
        { file.getFullPathName(), "--crop", "10,10,0,5" },
        { file.getFullPathName(), "--crop", "1,2,3" },
    };

    for (const auto& arguments : bad)
    {
        const auto run = runSnapshot (arguments);
        EXPECT_EQ (run.exitCode, 2) << arguments.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains ("usage:")) << run.output;
        EXPECT_FALSE (file.exists()) << arguments.joinIntoString (" ");
    }
}

TEST (Snapshot, AboutShowsTheOverlayCardOverTheDimmedPanel)
{
    ASSERT_TRUE (snapshotDir.createDirectory());

    for (const auto palette : { 0, 2 })
    {
        const auto file = snapshotDir.getChildFile ("about-palette" + juce::String (palette) + ".png");
        file.deleteFile();
        const auto run = runSnapshot ({ file.getFullPathName(), "--about", "--palette", juce::String (palette) });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());
        const auto p = halvorin::curatedPalette (palette);

        // Inside the card, an empty spot is the palette's background; outside,
        // the panel's background is darkened by the dimming.
        EXPECT_EQ (image.getPixelAt (700, 580).getARGB(), p.background.getARGB()) << palette;
        const auto dimmed = image.getPixelAt (1190, 300);
        EXPECT_LT (dimmed.getPerceivedBrightness(), p.background.getPerceivedBrightness() - 0.1f) << palette;
    }
}
