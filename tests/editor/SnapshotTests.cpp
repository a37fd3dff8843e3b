#include "EditorTestTools.h"
#include "editor/Palette.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

// Runs the real halvorin-snapshot tool. The pictures of palettes 0 and 2 in
// both modes stay in the build folder for a person to look at.

namespace
{
const juce::File snapshotDir { HALVORIN_SNAPSHOT_DIR };

// CTest runs these cases in processes side by side, and they share the folder: one that loses the
// race to create it finds it made, which is as good.
bool makeSnapshotDir() { return snapshotDir.createDirectory().wasOk() || snapshotDir.isDirectory(); }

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
    ASSERT_TRUE (makeSnapshotDir());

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
    ASSERT_TRUE (makeSnapshotDir());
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
    ASSERT_TRUE (makeSnapshotDir());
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
    ASSERT_TRUE (makeSnapshotDir());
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
        { file.getFullPathName(), "--scale", "0.5" },
        { file.getFullPathName(), "--scale", "x" },
        { file.getFullPathName(), "--scale", "5" },
        { file.getFullPathName(), "--scale" },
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
    ASSERT_TRUE (makeSnapshotDir());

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

// A host that reports a display scale (VST3's content scale, LV2's
// ui:scaleFactor) has JUCE's wrappers call setScaleFactor on the editor. The
// editor keeps its layout and the size it saves, fills the scale's number of
// pixels, and draws at that resolution: the same picture the snapshot tool
// draws offscreen at that scale, not an enlarged small one.
TEST (Snapshot, EditorAtAHostsScaleDrawsAsTheSnapshotToolAtThatScale)
{
    ASSERT_TRUE (makeSnapshotDir());

    for (const auto scale : { 1.5f, 2.0f })
    {
        const auto name = "offscreen-scale-" + juce::String (scale).replaceCharacter ('.', '_') + ".png";
        SCOPED_TRACE (name.toStdString());
        const auto file = snapshotDir.getChildFile (name);
        const auto run = runSnapshot ({ file.getFullPathName(), "--still", "--scale", juce::String (scale) });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto offscreen = juce::ImageFileFormat::loadFrom (file);
        ASSERT_EQ (offscreen.getWidth(), juce::roundToInt (1200 * scale));
        ASSERT_EQ (offscreen.getHeight(), juce::roundToInt (800 * scale));

        HalvorinProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* halvorinEditor = dynamic_cast<HalvorinEditor*> (editor.get());
        ASSERT_NE (halvorinEditor, nullptr);

        // The host's window, as the wrappers hold the editor.
        juce::Component window;
        window.addAndMakeVisible (*editor);
        editor->setScaleFactor (scale);
        window.setSize (editor->getBoundsInParent().getWidth(), editor->getBoundsInParent().getHeight());
        for (int tick = 0; tick < 8; ++tick)
            halvorinEditor->getPanel()->timerCallback();

        EXPECT_EQ (editor->getWidth(), 1200) << "the layout is the same at every scale";
        EXPECT_EQ (editor->getHeight(), 800);
        EXPECT_EQ (window.getWidth(), offscreen.getWidth());
        EXPECT_EQ (window.getHeight(), offscreen.getHeight());
        EXPECT_EQ (processor.getEditorWidth(), 1200) << "the size the editor saves is its own, not the host's";

        const auto hosted = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        ASSERT_EQ (hosted.getWidth(), offscreen.getWidth());
        ASSERT_EQ (hosted.getHeight(), offscreen.getHeight());

        // Pixels more than 48 levels apart in a channel: next to none against
        // the snapshot at this scale, many against the picture at 1200 x 800
        // enlarged.
        const auto differing = [] (const juce::Image& a, const juce::Image& b)
        {
            int count = 0;
            for (int y = 0; y < a.getHeight(); ++y)
                for (int x = 0; x < a.getWidth(); ++x)
                {
                    const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                    const auto level =
                        std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                    std::abs (p.getBlue() - q.getBlue()) });
                    count += level > 48 ? 1 : 0;
                }
            return (double) count / (a.getWidth() * a.getHeight());
        };
        const auto small = halvorinEditor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f)
                               .rescaled (hosted.getWidth(), hosted.getHeight(), juce::Graphics::highResamplingQuality);
        const auto againstOffscreen = differing (hosted, offscreen), againstSmall = differing (hosted, small);
        std::printf ("scale %.2g: %.4f%% of the pixels beyond 48 levels against the snapshot, %.4f%% against the "
                     "small picture enlarged\n",
                     (double) scale, againstOffscreen * 100.0, againstSmall * 100.0);
        EXPECT_LE (againstOffscreen, 0.001);
        EXPECT_GT (againstSmall, 10.0 * againstOffscreen + 0.002);
    }
}
