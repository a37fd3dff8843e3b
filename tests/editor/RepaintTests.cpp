#include "DirtyRegion.h"
#include "EditorTestTools.h"

#include "processor/StateIds.h"

// What a refresh tick asks to repaint, as a window's peer would receive it,
// and that painting only that region gives the picture a full paint gives.

namespace
{
// The most any channel of any pixel differs, and how many pixels differ.
struct Difference
{
    int largest = 0;
    int pixels = 0;
};

Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto ca = pa.getPixelColour (x, y);
            const auto cb = pb.getPixelColour (x, y);
            const auto largest =
                juce::jmax (std::abs (ca.getRed() - cb.getRed()), std::abs (ca.getGreen() - cb.getGreen()),
                            std::abs (ca.getBlue() - cb.getBlue()));
            d.largest = juce::jmax (d.largest, largest);
            d.pixels += largest > 0 ? 1 : 0;
        }
    return d;
}

// An open editor whose repaint requests are collected rather than sent to a
// window, with the strings and the meter as a processor would publish them.
class Repaints : public editortest::EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        editor->setVisible (true);
        dirty = new DirtyRegion (*editor);
        editor->setCachedComponentImage (dirty); // owned by the editor
        // The sound already differs from its preset, so the preset box's
        // " *" does not join the first change a test makes.
        setBehindEditorsBack ("spread", 0.3f);
        settle();
    }

    // Two ticks with nothing new: whatever the first picture needed is asked for.
    void settle()
    {
        panel->timerCallback();
        panel->timerCallback();
        dirty->region.clear();
    }

    juce::RectangleList<int> tick()
    {
        dirty->region.clear();
        panel->timerCallback();
        return dirty->region;
    }

    // The region as the panel sees it: design units, at any window size.
    juce::Rectangle<int> inPanel (juce::Rectangle<int> area) const { return panel->getLocalArea (editor.get(), area); }

    void setActivity (int string, float value) { ProcessorTestAccess::setStringActivity (processor, string, value); }

    DirtyRegion* dirty = nullptr;
};

// String i's band in the string view: its line at 116 + 34 i and all it draws.
juce::Rectangle<int> stringBand (int i) { return { 0, 116 + 34 * i - 20, 1200, 40 }; }
} // namespace

TEST_F (Repaints, ATickWithNothingNewRepaintsNothing)
{
    for (int t = 0; t < 5; ++t)
        EXPECT_TRUE (tick().isEmpty()) << "tick " << t << ": " << dirty->region.getBounds().toString();

    // Trouble raises four rings; once shown, they stay put.
    setBehindEditorsBack ("trouble", 0.5f);
    EXPECT_FALSE (tick().isEmpty());
    EXPECT_TRUE (tick().isEmpty());

    // The same with the strings table open.
    panel->setTuningOpen (true);
    settle();
    EXPECT_TRUE (tick().isEmpty());
}

TEST_F (Repaints, AChangeRepaintsOnlyWhereItShows)
{
    const auto knobArea = [this] (const char* id) { return slider (id).getBoundsInParent(); };

    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::function<juce::Rectangle<int>()> within;
    };
    const Case cases[] {
        { "a knob's value", [this] { setBehindEditorsBack ("decay", 9.0f); }, [&] { return knobArea ("decay"); } },
        { "trouble and its rings", [this] { setBehindEditorsBack ("trouble", 0.8f); },
          [&]
          {
              return knobArea ("trouble")
                  .getUnion (knobArea ("coupling"))
                  .getUnion (knobArea ("drive"))
                  .getUnion (knobArea ("instability"))
                  .getUnion (knobArea ("feedback"));
          } },
        { "a string starts ringing", [this] { setActivity (3, 0.05f); }, [] { return stringBand (3); } },
        { "a string's offset", [this] { setBehindEditorsBack ("string6_pitch", 7.0f); },
          [] { return stringBand (5); } },
        { "the left meter", [this] { ProcessorTestAccess::setMeterLevel (processor, 0, 0.5f); },
          [this] { return panel->getLevelMeter().getBoundsInParent(); } },
        { "the peak", [this] { ProcessorTestAccess::setPeakHold (processor, 0.25f); },
          [this] { return panel->getLevelMeter().getBoundsInParent(); } },
    };

    for (const auto& c : cases)
    {
        c.change();
        const auto region = tick();
        ASSERT_FALSE (region.isEmpty()) << c.what;
        EXPECT_TRUE (c.within().contains (inPanel (region.getBounds())))
            << c.what << ": " << inPanel (region.getBounds()).toString() << " outside " << c.within().toString();

        for (int i = 0; i < halvorin::kNumStrings; ++i)
            setActivity (i, 0.0f);
        settle();
    }
}

TEST_F (Repaints, ARingingStringRepaintsEveryTickUntilItFallsSilent)
{
    setActivity (0, 0.02f);
    for (int t = 0; t < 3; ++t)
    {
        const auto region = tick();
        EXPECT_TRUE (stringBand (0).contains (inPanel (region.getBounds()))) << region.getBounds().toString();
        // The wave itself, end to end, moves with the phase.
        EXPECT_TRUE (inPanel (region.getBounds()).contains (juce::Rectangle<int> (160, 110, 935, 12))) << t;
    }

    setActivity (0, 0.0f);
    EXPECT_FALSE (tick().isEmpty()) << "the wave is drawn flat once more";
    EXPECT_TRUE (tick().isEmpty());

    // Too small to see: drawn flat, and no longer repainted.
    setActivity (0, 1.0e-6f);
    EXPECT_TRUE (tick().isEmpty());
}

TEST_F (Repaints, ADraggedDotRepaintsWhereItWasAndWhereItIs)
{
    const auto before = processor.getStringMidiNote (2);
    setBehindEditorsBack ("string3_pitch", 12.0f);
    const auto region = tick();

    // The dot moves by 12 of the 84 semitones the view spans.
    const auto dotX = [] (float note) { return 160.0f + 935.0f * juce::jlimit (0.0f, 1.0f, (note - 24.0f) / 84.0f); };
    const auto c = 116 + 34 * 2;
    for (const auto x : { dotX (before), dotX (processor.getStringMidiNote (2)) })
    {
        const auto dot = editor->getLocalArea (
            panel, juce::Rectangle<float> (x - 7.0f, (float) c - 7.0f, 14.0f, 14.0f).toNearestInt());
        EXPECT_TRUE (region.containsRectangle (dot)) << x;
    }
}

TEST_F (Repaints, WithTheTableOpenARetunedStringRepaintsItsNameAndItsSlider)
{
    panel->setTuningOpen (true);
    settle();

    setBehindEditorsBack ("string3_pitch", 5.0f);
    const auto region = tick();

    const juce::Rectangle<int> name { 35, 136 + 30 * 2, 94, 26 };
    const auto slider = this->slider ("string3_pitch").getBoundsInParent();
    EXPECT_TRUE (region.containsRectangle (editor->getLocalArea (panel, name)));
    EXPECT_TRUE (name.expanded (2).getUnion (slider).contains (inPanel (region.getBounds())))
        << inPanel (region.getBounds()).toString();
}

TEST_F (Repaints, NotesSetByMidiRepaintTheirStringsOnlyWhenTheyChange)
{
    // Notes that follow the held MIDI chord through a tuning off the semitones.
    ASSERT_TRUE (
        processor.setTuningText ("! stretched.scl\nstretched\n 2\n 350.0\n 1210.0\n", {}, "stretched").wasOk());
    setBehindEditorsBack ("tuningSource", 2.0f);
    settle();

    for (const auto tableOpen : { false, true })
    {
        panel->setTuningOpen (tableOpen);
        settle();
        EXPECT_TRUE (tick().isEmpty()) << tableOpen << ": no note moved";

        editortest::playNotes (processor, { tableOpen ? 50 : 52, 57 });
        const auto region = tick();
        ASSERT_FALSE (region.isEmpty()) << tableOpen;
        const auto rows = tableOpen ? juce::Rectangle<int> (33, 134, 98, 242) : halvorin::StringView::panelArea();
        EXPECT_TRUE (rows.contains (inPanel (region.getBounds())))
            << tableOpen << ": " << inPanel (region.getBounds()).toString();
        EXPECT_TRUE (tick().isEmpty()) << tableOpen << ": the chord is held, nothing new";
    }
}

// Painting only what each tick asks for must leave the same picture as
// painting everything, pixel for pixel: whatever moved was asked for, where
// it was and where it is, and no region's edge cuts through a shape (which
// would shift its antialiasing).
TEST_F (Repaints, PaintingOnlyTheDirtyRegionGivesTheFullPicture)
{
    for (const auto width : { 1200, 1800, 1034 })
    {
        editor->setSize (width, juce::roundToInt (width / 1.5));
        juce::Image frame (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        // One tick, then what was asked for since the last paint, as a peer does it.
        const auto step = [&]
        {
            panel->timerCallback();
            {
                juce::Graphics g (frame);
                g.reduceClipRegion (dirty->region);
                editor->paintEntireComponent (g, true);
            }
            dirty->region.clear();
        };
        const auto expectTheFullPicture = [&] (const char* when)
        {
            const auto full = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            const auto difference = compare (frame, full);
            EXPECT_EQ (difference.pixels, 0)
                << width << ", " << when << ": up to " << difference.largest << " levels apart";
        };

        dirty->invalidateAll();
        step();

        // Strings start, stop and fade, dots move, the meter rises and falls.
        juce::Random random (width);
        for (int t = 0; t < 40; ++t)
        {
            for (int i = 0; i < halvorin::kNumStrings; ++i)
                setActivity (i, (t / 5 + i) % 3 == 0 ? 0.0f : 0.12f * random.nextFloat());
            ProcessorTestAccess::setMeterLevel (processor, t % 2, random.nextFloat());
            ProcessorTestAccess::setPeakHold (processor, 0.1f * (float) (t / 10));
            if (t % 7 == 0)
                setBehindEditorsBack (HalvorinProcessor::stringParameterId (t % 8, "pitch"), (float) (t % 13) - 6.0f);
            if (t == 20)
                setBehindEditorsBack ("trouble", 0.6f);

            step();
        }

        // Silent strings whose dots move: nothing else repaints where they were.
        for (int i = 0; i < halvorin::kNumStrings; ++i)
            setActivity (i, 0.0f);
        for (const auto& [string, offset] : { std::pair { 1, 9.0f }, std::pair { 4, -11.0f }, std::pair { 6, 3.5f } })
        {
            step();
            setBehindEditorsBack (HalvorinProcessor::stringParameterId (string, "pitch"), offset);
        }
        step();
        expectTheFullPicture ("string view");

        // The strings table: its note names follow the strings' tuning.
        panel->setTuningOpen (true);
        step();
        for (const auto& [string, offset] : { std::pair { 0, 2.0f }, std::pair { 5, -7.0f }, std::pair { 3, 0.37f } })
        {
            setBehindEditorsBack (HalvorinProcessor::stringParameterId (string, "pitch"), offset);
            step();
        }
        setBehindEditorsBack ("root", 9.0f);
        step();
        expectTheFullPicture ("strings table");

        panel->setTuningOpen (false);
        setBehindEditorsBack ("root", 0.0f);
        processor.resetPitchOffsets();
        settle();
    }
}

TEST_F (Repaints, TheFixedLayerIsRedrawnOnlyForANewPaletteModeOrSize)
{
    const auto paint = [this] { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); };
    // Copies share the layer's pixels and keep them alive, so a new layer
    // can never take an old one's place unseen.
    paint();
    const auto first = panel->getFixedLayer();
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getWidth(), 1200);

    // Ticks and paints with things moving reuse it.
    setActivity (1, 0.05f);
    setBehindEditorsBack ("decay", 3.0f);
    tick();
    paint();
    EXPECT_EQ (panel->getFixedLayer(), first);

    // A new palette: drawn again, in the new colours (the right margin is background).
    processor.getValueTreeState().state.setProperty (halvorin::stateIds::palette, 3, nullptr);
    tick();
    paint();
    EXPECT_NE (panel->getFixedLayer(), first);
    EXPECT_EQ (panel->getFixedLayer().getPixelAt (1190, 300).getARGB(),
               halvorin::curatedPalette (3).background.getARGB());
    const auto second = panel->getFixedLayer();

    // The strings table brings its own titles instead of the grid.
    panel->setTuningOpen (true);
    paint();
    EXPECT_NE (panel->getFixedLayer(), second);
    const auto third = panel->getFixedLayer();

    // A larger window: drawn again at its size.
    editor->setSize (1800, 1200);
    paint();
    EXPECT_NE (panel->getFixedLayer(), third);
    EXPECT_EQ (panel->getFixedLayer().getWidth(), 1800);
    EXPECT_EQ (panel->getFixedLayer().getHeight(), 1200);
}
