/*
 * Exercises the open panel in both directions. Using a control writes its parameter in the
 * processor and adds steps to the sound history; a change made on the processor's side reaches the
 * controls at the next refresh and adds none. No message loop runs here, so the refresh happens
 * when a test calls timerCallback itself, and many checks depend on that call coming between a
 * change and the reading. Palettes and window size are kept by the processor outside the sound
 * history, which lets them outlive the editor.
 */
#include "EditorTestTools.h"

#include "processor/StateIds.h"

#include <set>

using editortest::click;
using editortest::EditorFixture;
using editortest::mouseEvent;

namespace
{
// A slider's text box is an unnamed Label child, so it is found by type. Throws if there is none,
// as when the slider's style has no text box.
juce::Label& textBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;
    throw std::runtime_error ("slider has no text box");
}

// Counts the host notifications that only say non-parameter state changed.
struct HostListener final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged && ! details.parameterInfoChanged && ! details.programChanged)
            ++nonParameterChanges;
    }
    int nonParameterChanges = 0;
};
} // namespace

// --- Knobs, sliders, toggles and boxes ---------------------------------------

using PanelControls = EditorFixture;

TEST_F (PanelControls, KnobTextBoxesReadAndShowTheKnobsUnit)
{
    struct Case
    {
        const char* id;
        const char* typed;
        float expected;
    };
    // Percent knobs take the number with or without its sign, so 60 means 0.6. The exponent
    // 4294967296 is 2 to the power 32: held in 32 bits it would wrap to 0 and the text would read
    // as 0.5 instead of stopping at 36.
    const Case cases[] {
        { "spread", "60", 0.6f },
        { "spread", "60%", 0.6f },
        { "decay", "2.5", 2.5f },
        { "output", "-3", -3.0f },
        // A number beyond any double stops at the end of the range, in a knob and in a row slider.
        { "decay", "1e99999999999", 40.0f },
        { "string3_pitch", "1e99999999999", 36.0f },
        { "string3_pitch", "0.5e4294967296", 36.0f },
    };

    for (const auto& c : cases)
    {
        // Starts from the low end of the range, which is no case's expected value. Without this
        // the second spread case would begin at 0.6 already and typing would change nothing.
        setBehindEditorsBack (c.id, processor.getValueTreeState().getParameterRange (c.id).start);
        panel->timerCallback();
        const auto before = steps();

        // The synchronous notification runs the whole chain from label to slider to parameter
        // before setText returns, so the value can be read on the next line.
        textBoxOf (slider (c.id)).setText (c.typed, juce::sendNotificationSync);

        EXPECT_NEAR (value (c.id), c.expected, 1.0e-4f) << c.id << " " << c.typed;
        EXPECT_EQ (steps(), before + 1) << "typing a value is one sound edit";
    }

    setBehindEditorsBack ("spread", 0.6f);
    panel->timerCallback();
    EXPECT_EQ (textBoxOf (slider ("spread")).getText(), "60%");
    // Still the -3 typed in the loop above; no later case touches the output.
    EXPECT_EQ (textBoxOf (slider ("output")).getText(), "-3.0 dB");
}

TEST_F (PanelControls, DoubleClickReturnsToTheDefaultAsOneEdit)
{
    for (const auto* id : { "decay", "trouble", "string3_pan", "string5_pitch" })
    {
        auto* parameter = processor.getValueTreeState().getParameter (id);
        // JUCE reports the default in the normalised 0 to 1 range, so it is converted before being
        // compared with a plain value.
        const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        const auto range = processor.getValueTreeState().getParameterRange (id);
        // Moves the parameter away from its default first, so that the reset is a real change and
        // can be recorded.
        setBehindEditorsBack (id, range.end);
        panel->timerCallback();
        const auto before = steps();

        auto& s = slider (id);
        const auto centre = s.getLocalBounds().getCentre().toFloat();
        s.mouseDoubleClick (mouseEvent (s, centre, centre, {}, 2));

        EXPECT_NEAR (value (id), defaultValue, 1.0e-5f) << id;
        EXPECT_EQ (steps(), before + 1) << id;

        // The range end was set from the host's side and never recorded as a step. Undo still
        // returns to it, so an edit must remember the value found when it began.
        processor.undo();
        EXPECT_NEAR (value (id), range.end, 1.0e-5f) << id << ": the step undoes to the value before";
    }
}

TEST_F (PanelControls, TogglesSetTheirParameterOneStepPerClick)
{
    // The lock buttons belong to the strings table, which stays hidden until Tuning is clicked.
    click (button ("Tuning"));
    ASSERT_TRUE (panel->isTuningOpen());

    struct Case
    {
        juce::Button* button;
        const char* id;
    };
    // Searched by component name, because the fixture's button() goes by the text shown.
    auto* lock = editortest::findChild<juce::TextButton> (
        *panel, [] (juce::TextButton& b) { return b.getName() == "string4_lock"; });
    ASSERT_NE (lock, nullptr);
    const Case cases[] { { &button ("Freeze"), "freeze" },
                         { &button ("Bypass"), "bypass" },
                         { &button ("Keep tails"), "keepTails" },
                         { lock, "string4_lock" } };

    for (const auto& c : cases)
    {
        const auto before = steps();
        click (*c.button);
        EXPECT_EQ (value (c.id), 1.0f) << c.id;
        EXPECT_TRUE (c.button->getToggleState()) << c.id;
        click (*c.button);
        EXPECT_EQ (value (c.id), 0.0f) << c.id;
        // Switching on and switching off are two separate steps, so each can be undone alone.
        EXPECT_EQ (steps(), before + 2) << c.id;
    }
}

TEST_F (PanelControls, RootAndScaleBoxesSetTheirParameterOneStepEach)
{
    const auto before = steps();
    // The item index is the parameter value itself: the root counts semitones from C, so 9 is A
    // and, in a later test, 2 is D.
    box ("root").setSelectedItemIndex (9, juce::sendNotificationSync); // A
    box ("scale").setSelectedItemIndex (3, juce::sendNotificationSync); // Whole tone

    EXPECT_EQ (value ("root"), 9.0f);
    EXPECT_EQ (value ("scale"), 3.0f);
    EXPECT_EQ (steps(), before + 2);

    // The refresh writes the parameters back into the boxes. If that sent change notifications,
    // each tick could be taken for a user's choice and add a step.
    panel->timerCallback();
    EXPECT_EQ (steps(), before + 2) << "the refresh records nothing";
    EXPECT_EQ (box ("root").getText(), "A");
}

TEST_F (PanelControls, PushButtonsRaiseTheirRequests)
{
    click (button ("Pluck"));
    click (button ("Clear"));
    click (button ("CLIP"));
    // No audio block is processed in this test, so the requests are still pending when they are
    // read.
    EXPECT_TRUE (processor.isPluckRequested());
    EXPECT_TRUE (processor.isClearRequested());
    EXPECT_TRUE (processor.isMeterResetRequested());
    EXPECT_FALSE (button ("CLIP").getToggleState()) << "a click resets the meter; only the processor lights CLIP";
}

TEST_F (PanelControls, ShuffleAndResetButtonsAreOneStepEach)
{
    click (button ("Shuffle texture"));
    click (button ("Tuning"));
    // Gives the reset an offset to remove. This host change and the click on Tuning add no step,
    // which leaves one for the shuffle and one for the reset.
    setBehindEditorsBack ("string2_pitch", 5.0f);
    click (button ("Reset offsets"));
    EXPECT_EQ (value ("string2_pitch"), 0.0f);
    EXPECT_EQ (steps(), 2u);
}

// --- Drag retuning in the string view ----------------------------------------

// Positions are in panel (design) units; the string view receives them in its own.
class DragRetuning : public EditorFixture
{
protected:
    // Shifts panel positions into the view by subtracting the view's corner. getPosition is
    // relative to the parent, so this relies on the view being a direct child of the panel.
    juce::MouseEvent viewEvent (juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {})
    {
        auto& view = panel->getStringView();
        const auto origin = view.getPosition().toFloat();
        return mouseEvent (view, at - origin, down - origin, mods);
    }
    void press (juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        panel->getStringView().mouseDown (viewEvent (at, at, mods));
    }
    void moveTo (juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {})
    {
        panel->getStringView().mouseDrag (viewEvent (at, down, mods));
    }
    void release (juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {})
    {
        panel->getStringView().mouseUp (viewEvent (at, down, mods));
    }

    // Press at (x, y), drag dx units to the right, release.
    void drag (float x, float y, float dx, juce::ModifierKeys mods = {})
    {
        const juce::Point<float> down { x, y };
        const juce::Point<float> to { x + dx, y };
        press (down, mods);
        // With dx 0 no drag event is sent at all, which makes a plain press and release.
        if (dx != 0.0f)
            moveTo (to, down, mods);
        release (to, down, mods);
    }

    // Returns the one string whose pitch offset is not zero, -1 if there is none and -2 if there
    // are several. After -2 the value can't return to an index, because just -1 is replaced by i.
    int changedString() const
    {
        int changed = -1;
        for (int i = 0; i < halvorin::kNumStrings; ++i)
            if (std::abs (value (HalvorinProcessor::stringParameterId (i, "pitch"))) > 1.0e-3f)
                changed = (changed == -1 ? i : -2);
        return changed;
    }
};

TEST_F (DragRetuning, PressSelectsTheNearestStringHalvesToEven)
{
    // Rows lie 34 units apart from y 116. So 133 is row 0.5 and goes to 0, 167 is 1.5 and goes to
    // 2, and 99 is -0.5 and goes to 0. 377 is about 7.7, which would round to 8 and is held at the
    // last string, 7.
    const std::pair<float, int> cases[] { { 133.0f, 0 }, { 167.0f, 2 }, { 99.0f, 0 }, { 377.0f, 7 }, { 150.0f, 1 } };

    for (const auto& [y, row] : cases)
    {
        // Clears the previous case's offset; otherwise changedString would see two strings and
        // return -2.
        processor.resetPitchOffsets();
        drag (600.0f, y, 100.0f);
        EXPECT_EQ (changedString(), row) << "y " << y;
        // 100 units at 0.08 semitones per unit.
        EXPECT_NEAR (value (HalvorinProcessor::stringParameterId (row, "pitch")), 8.0f, 1.0e-4f) << "y " << y;
    }
}

TEST_F (DragRetuning, PressesOutsideTheBandOrWithTheTableOpenDoNothing)
{
    // The heights 98 and 378 lie one unit beyond 99 and 377, which the test above accepts, so the
    // band includes both of those.
    const juce::Point<float> outside[] {
        { 149.0f, 200.0f }, { 1106.0f, 200.0f }, { 600.0f, 98.0f }, { 600.0f, 378.0f }
    };

    for (const auto point : outside)
    {
        drag (point.x, point.y, 100.0f);
        EXPECT_EQ (changedString(), -1) << point.toString();
    }

    panel->setTuningOpen (true);
    // This press would select row 2 with the table closed, since (200 - 116) / 34 is about 2.5 and
    // just under it. Only the open table stops it.
    drag (600.0f, 200.0f, 100.0f);
    EXPECT_EQ (changedString(), -1);
    EXPECT_EQ (steps(), 0u);
}

TEST_F (DragRetuning, StepScalesTheWholeDistanceAndStopsAtTheRange)
{
    const auto pitch = HalvorinProcessor::stringParameterId (3, "pitch");
    const auto y = 116.0f + 34.0f * 3.0f;

    // Shift makes the step eight times finer, 0.01 per unit, so 100 units give 1.
    drag (600.0f, y, 100.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (value (pitch), 1.0f, 1.0e-4f);

    processor.resetPitchOffsets();
    // -500 x 0.08 would be -40, so the pitch stops at the range's lower end.
    drag (600.0f, y, -500.0f);
    EXPECT_NEAR (value (pitch), -36.0f, 1.0e-4f);

    // Shift pressed mid-drag rescales the whole movement.
    processor.resetPitchOffsets();
    const juce::Point<float> down { 600.0f, y };
    press (down);
    moveTo (down.translated (50.0f, 0.0f), down);
    EXPECT_NEAR (value (pitch), 4.0f, 1.0e-4f);
    // 50 units at 0.01 give 0.5 and replace the 4 reached before. Each move is thus worked out
    // from the press position and the offset at the press, not added to the last result.
    moveTo (down.translated (50.0f, 30.0f), down, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (value (pitch), 0.5f, 1.0e-4f) << "vertical movement is ignored";
    release (down.translated (50.0f, 30.0f), down);
}

TEST_F (DragRetuning, OneDragIsOneStepAndAPressWithoutMovementRecordsNothing)
{
    const auto y = 116.0f + 34.0f * 5.0f;

    // A press may select a string, but without movement it must leave no step, no open gesture and
    // no unfinished edit behind.
    drag (600.0f, y, 0.0f);
    EXPECT_EQ (steps(), 0u);
    EXPECT_TRUE (processor.getGestureParameterId().isEmpty());
    EXPECT_EQ (processor.getSoundHistory().openEdits(), 0);

    const juce::Point<float> down { 600.0f, y };
    press (down);
    // Three moves set the pitch three times inside one gesture, and the step is counted once. The
    // last distance decides the value: 35 x 0.08 is 2.8.
    for (const float dx : { 10.0f, 20.0f, 35.0f })
        moveTo (down.translated (dx, 0.0f), down);
    release (down.translated (35.0f, 0.0f), down);

    EXPECT_EQ (steps(), 1u);
    EXPECT_NEAR (value (HalvorinProcessor::stringParameterId (5, "pitch")), 2.8f, 1.0e-4f);
}

TEST_F (DragRetuning, ASecondPressDuringADragLeavesNoGestureOpen)
{
    // The two presses are on rows 0 and 3. The drag must stay with string 0, and after two
    // releases for one drag no gesture or edit may be left open.
    const juce::Point<float> first { 600.0f, 116.0f };
    const juce::Point<float> second { 600.0f, 218.0f };
    press (first);
    press (second);
    moveTo (first.translated (25.0f, 0.0f), first);
    release (second, second);
    release (first.translated (25.0f, 0.0f), first);

    EXPECT_TRUE (processor.getGestureParameterId().isEmpty());
    EXPECT_EQ (processor.getSoundHistory().openEdits(), 0);
    EXPECT_EQ (steps(), 1u);
    EXPECT_EQ (changedString(), 0);
}

TEST_F (DragRetuning, ClosingTheEditorMidDragEndsTheGestureAndKeepsTheEdit)
{
    const juce::Point<float> down { 600.0f, 116.0f };
    press (down);
    moveTo (down.translated (25.0f, 0.0f), down);
    // Makes sure a gesture really is open; without it the checks after closing would pass
    // trivially.
    ASSERT_FALSE (processor.getGestureParameterId().isEmpty());

    // No mouse release ever arrives, so destroying the editor has to end the gesture. The panel
    // pointer is invalid from here on, and the checks below ask the processor alone.
    editor.reset();

    EXPECT_TRUE (processor.getGestureParameterId().isEmpty());
    EXPECT_EQ (processor.getSoundHistory().openEdits(), 0);
    EXPECT_EQ (steps(), 1u);
}

// --- Refresh --------------------------------------------------------------------

using PanelRefresh = EditorFixture;

TEST_F (PanelRefresh, HostChangesShowAfterOneTickWithoutRecordingAnEdit)
{
    panel->setTuningOpen (true);
    setBehindEditorsBack ("spread", 0.25f);
    setBehindEditorsBack ("string3_pan", -0.75f);
    setBehindEditorsBack ("string2_lock", 1.0f);
    setBehindEditorsBack ("freeze", 1.0f);
    setBehindEditorsBack ("root", 2.0f);
    setBehindEditorsBack ("scale", 4.0f);

    // One tick must pick up all six changes, whether they show in a slider, a toggle or a box.
    panel->timerCallback();

    EXPECT_NEAR (slider ("spread").getValue(), 0.25, 1.0e-6);
    EXPECT_NEAR (slider ("string3_pan").getValue(), -0.75, 1.0e-6);
    EXPECT_TRUE (button ("Freeze").getToggleState());
    auto* lock = editortest::findChild<juce::TextButton> (
        *panel, [] (juce::TextButton& b) { return b.getName() == "string2_lock"; });
    EXPECT_TRUE (lock->getToggleState());
    EXPECT_EQ (box ("root").getText(), "D");
    EXPECT_EQ (box ("scale").getText(), "Chromatic");

    EXPECT_EQ (steps(), 0u);
    EXPECT_FALSE (processor.canUndo());
}

TEST_F (PanelRefresh, TroubleRaisedKnobsShowTheirEffectiveValue)
{
    // The look draws its extra ring from this property, so a knob without it has no ring.
    ASSERT_FALSE (slider ("coupling").getProperties().contains ("effective")) << "absent until the first tick";

    setBehindEditorsBack ("trouble", 1.0f);
    setBehindEditorsBack ("coupling", 0.5f);
    setBehindEditorsBack ("drive", 0.5f);
    panel->timerCallback();
    EXPECT_DOUBLE_EQ ((double) slider ("coupling").getProperties()["effective"], 1.0);
    EXPECT_DOUBLE_EQ ((double) slider ("drive").getProperties()["effective"], 1.0) << "drive is clamped for display";

    // A second round with lower settings shows that the property is worked out again on a tick and
    // not left at its earlier value. Here feedback 0.3 shows as 0.45.
    setBehindEditorsBack ("trouble", 0.2f);
    setBehindEditorsBack ("feedback", 0.3f);
    panel->timerCallback();
    EXPECT_NEAR ((double) slider ("feedback").getProperties()["effective"], 0.45, 1.0e-6);

    for (const auto* id : { "spread", "decay", "trouble", "mix" })
        EXPECT_FALSE (slider (id).getProperties().contains ("effective")) << id;
    EXPECT_EQ (steps(), 0u);
}

// The waves move 0.075 per tick; the phase wraps where both lines complete
// whole cycles, so a long session neither jumps nor loses float precision.
TEST_F (PanelRefresh, WavePhaseAdvancesAndWrapsSeamlessly)
{
    // At 20 pi a wave of speed 1 has completed 10 cycles and one of speed 1.3 has completed 13, so
    // both are back at their start. Another speed would need this length checked again.
    const auto wrap = 20.0 * juce::MathConstants<double>::pi;
    double unwrapped = 0.0;

    // 2000 ticks add up to 150, and one wrap is about 62.8, so the phase wraps twice and ends near
    // 24.3.
    for (int tick = 0; tick < 2000; ++tick)
    {
        panel->timerCallback();
        unwrapped += 0.075;
    }

    const auto phase = (double) panel->getWavePhase();
    EXPECT_LT (phase, wrap);
    EXPECT_GE (phase, 0.0);
    // Comparing sines ignores whole cycles, so a wrap at the wrong place would show up as a jump
    // in at least one line.
    for (const double speed : { 1.0, 1.3 })
        EXPECT_NEAR (std::sin (speed * phase), std::sin (speed * unwrapped), 0.01) << speed;
}

TEST_F (PanelRefresh, UndoAndRedoEnableWithTheHistory)
{
    EXPECT_FALSE (button ("Undo").isEnabled());
    EXPECT_FALSE (button ("Redo").isEnabled());

    slider ("mix").setValue (0.8, juce::sendNotificationSync);
    // The buttons' enabled state is refreshed on the tick after an edit, whereas the Undo and Redo
    // clicks below are expected to show their result without one.
    panel->timerCallback();
    EXPECT_TRUE (button ("Undo").isEnabled());
    EXPECT_FALSE (button ("Redo").isEnabled());

    click (button ("Undo"));
    EXPECT_NEAR (slider ("mix").getValue(), 0.35, 1.0e-6) << "the undo click shows the restored value at once";
    EXPECT_FALSE (button ("Undo").isEnabled());
    EXPECT_TRUE (button ("Redo").isEnabled());

    click (button ("Redo"));
    EXPECT_NEAR (slider ("mix").getValue(), 0.8, 1.0e-6);
}

TEST_F (PanelRefresh, ClipFollowsTheProcessor)
{
    ProcessorTestAccess::setClipped (processor, true);
    panel->timerCallback();
    EXPECT_TRUE (button ("CLIP").getToggleState());
    // The light also goes out by itself when the processor's flag does, with no click involved.
    ProcessorTestAccess::setClipped (processor, false);
    panel->timerCallback();
    EXPECT_FALSE (button ("CLIP").getToggleState());
}

TEST_F (PanelRefresh, PresetBoxShowsTheNameAndMarksChanges)
{
    EXPECT_EQ (box ("presets").getText(), "Beautiful / Unstable");
    // A change from the host's side marks the preset as well, not just an edit made in the panel.
    // Loading another preset drops the mark along with the old name.
    setBehindEditorsBack ("decay", 12.0f);
    panel->timerCallback();
    EXPECT_EQ (box ("presets").getText(), "Beautiful / Unstable *");
    processor.applyFactoryPreset (2);
    panel->timerCallback();
    EXPECT_EQ (box ("presets").getText(), factoryPresetNames[2]);
}

TEST_F (PanelRefresh, TuningToggleShowsAndHidesTheStringsTable)
{
    // Counts four sliders and a lock for each of the 8 strings, 40 in all, so a partly shown table
    // gives neither 0 nor 40. isVisible reads a component's own flag and ignores its parents, so
    // hiding just a surrounding container would still count as visible.
    const auto tableVisible = [&]
    {
        int visible = 0;
        for (int i = 0; i < halvorin::kNumStrings; ++i)
            for (const auto* suffix : { "pitch", "level", "damp", "pan" })
                visible += slider (HalvorinProcessor::stringParameterId (i, suffix)).isVisible() ? 1 : 0;
        for (int i = 0; i < halvorin::kNumStrings; ++i)
            visible += editortest::findChild<juce::TextButton> (
                           *panel,
                           [i] (juce::TextButton& b)
                           { return b.getName() == HalvorinProcessor::stringParameterId (i, "lock"); })
                           ->isVisible()
                ? 1
                : 0;
        return visible;
    };

    EXPECT_EQ (tableVisible(), 0);
    EXPECT_FALSE (button ("Reset offsets").isVisible());

    click (button ("Tuning"));
    EXPECT_EQ (tableVisible(), 40);
    EXPECT_TRUE (button ("Reset offsets").isVisible());
    EXPECT_TRUE (button ("Close tuning").isVisible());

    click (button ("Close tuning"));
    EXPECT_EQ (tableVisible(), 0);
    EXPECT_FALSE (button ("Reset offsets").isVisible());
    for (const auto* text : { "Shuffle tuning", "Shuffle texture", "Shuffle colors", "Reset colors" })
        EXPECT_TRUE (button (text).isVisible()) << text;
}

// --- Palettes ---------------------------------------------------------------------

class Palettes : public EditorFixture
{
protected:
    // The listener is added once the editor is open, so a notification sent while opening is not
    // counted.
    void SetUp() override
    {
        EditorFixture::SetUp();
        processor.addListener (&host);
    }
    // The listener is a member of this class and is destroyed before the processor in the base
    // class, so it has to be removed here.
    void TearDown() override
    {
        processor.removeListener (&host);
        EditorFixture::TearDown();
    }
    // -1 means that no palette has been stored, which differs from a stored 0 although both show
    // the default.
    int stored() const { return processor.getValueTreeState().state.getProperty (halvorin::stateIds::palette, -1); }

    HostListener host;
};

TEST_F (Palettes, ShuffleNeverGivesTheCurrentPaletteStoresAndNotifies)
{
    std::set<int> seen;

    for (int n = 0; n < 60; ++n)
    {
        const auto current = panel->getPaletteIndex();
        const auto notified = host.nonParameterChanges;
        click (button ("Shuffle colors"));

        EXPECT_NE (panel->getPaletteIndex(), current);
        EXPECT_EQ (stored(), panel->getPaletteIndex());
        EXPECT_EQ (host.nonParameterChanges, notified + 1);
        seen.insert (panel->getPaletteIndex());
    }

    // Chance decides here, but a miss is very unlikely: if the five other palettes are equally
    // probable, a given one stays unseen through 60 clicks with probability 0.8 to the power 60,
    // about 0.0000015.
    EXPECT_EQ (seen.size(), 6u);
    EXPECT_EQ (steps(), 0u) << "colours are not sound edits";
}

TEST_F (Palettes, StoredIndexOutOfRangeShowsTheNearestAndShuffleStartsThere)
{
    processor.getValueTreeState().state.setProperty (halvorin::stateIds::palette, 9, nullptr);
    panel->timerCallback();
    EXPECT_EQ (panel->getPaletteIndex(), 5);
    EXPECT_EQ (panel->getPalette().background, halvorin::curatedPalette (5).background);
    EXPECT_EQ (stored(), 9) << "the clamped index is not written back";

    click (button ("Shuffle colors"));
    // The shuffle must exclude the palette on show, 5, and not the stored 9. Leaving out 9 would
    // exclude nothing and 5 could come up again.
    EXPECT_GE (stored(), 0);
    EXPECT_LE (stored(), 4);

    processor.getValueTreeState().state.setProperty (halvorin::stateIds::palette, -3, nullptr);
    panel->timerCallback();
    EXPECT_EQ (panel->getPaletteIndex(), 0);
}

TEST_F (Palettes, ResetFromTheDefaultStillWritesAndNotifies)
{
    ASSERT_EQ (stored(), -1) << "a new instance has no stored palette";
    // Palette 0 is showing already, so a reset that returned early when the index is unchanged
    // would store nothing.
    click (button ("Reset colors"));
    EXPECT_EQ (stored(), 0);
    EXPECT_EQ (host.nonParameterChanges, 1);
    EXPECT_EQ (panel->getPaletteIndex(), 0);
}

TEST_F (Palettes, AStateRestoreRecoloursWithinOneTick)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    // Alters one attribute in the processor's own saved state, so that the rest of the block is
    // restored exactly as it was written.
    xml->setAttribute (halvorin::stateIds::palette, 3);
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    panel->timerCallback();
    EXPECT_EQ (panel->getPaletteIndex(), 3);
    // Looks at a control's colour too, since the index alone could change without anything being
    // recoloured.
    EXPECT_EQ (button ("Pluck").findColour (juce::TextButton::buttonColourId), halvorin::curatedPalette (3).accentWarm);
}

TEST_F (Palettes, OpeningTheEditorAppliesTheStoredPalette)
{
    editor.reset();
    // Stored while no editor exists, and no tick follows the opening, so the constructor path
    // itself has to apply it.
    processor.getValueTreeState().state.setProperty (halvorin::stateIds::palette, 4, nullptr);
    openEditor();
    EXPECT_EQ (panel->getPaletteIndex(), 4);
    EXPECT_EQ (slider ("trouble").findColour (juce::Slider::rotarySliderFillColourId),
               halvorin::curatedPalette (4).primary);
    EXPECT_EQ (slider ("string3_level").findColour (juce::Slider::trackColourId),
               halvorin::curatedPalette (4).accentWarm);
}

// --- Window size -----------------------------------------------------------------

using EditorWindow = EditorFixture;

TEST_F (EditorWindow, SizeIsStoredOnResizeAndUsedWhenTheEditorOpensAgain)
{
    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), 800);

    editor->setSize (1500, 1000);
    EXPECT_EQ (processor.getEditorWidth(), 1500);
    EXPECT_EQ (processor.getEditorHeight(), 1000);
    // 1500 / 1200 is 1.25. The panel keeps its 1200 x 800 layout and is scaled by its transform,
    // which is why its bounds don't change.
    EXPECT_FLOAT_EQ (panel->getTransform().mat00, 1.25f);
    EXPECT_FLOAT_EQ (panel->getTransform().mat11, 1.25f);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 1200, 800));

    editor.reset();
    openEditor();
    EXPECT_EQ (editor->getWidth(), 1500);
    EXPECT_EQ (editor->getHeight(), 1000);
}

TEST_F (EditorWindow, ResizingKeepsThreeToTwoWithinTheLimits)
{
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    struct Case
    {
        juce::Rectangle<int> requested;
        int width, height;
    };
    // Requests below and above the limits are brought to 900 x 600 and 1800 x 1200, and the limits
    // themselves pass unchanged.
    const Case cases[] { { { 0, 0, 500, 300 }, 900, 600 },
                         { { 0, 0, 3000, 2000 }, 1800, 1200 },
                         { { 0, 0, 1800, 1200 }, 1800, 1200 },
                         { { 0, 0, 900, 600 }, 900, 600 } };

    for (const auto& c : cases)
    {
        // The flags stand for top, left, bottom and right, so this acts like dragging the lower
        // right corner.
        constrainer->setBoundsForComponent (editor.get(), c.requested, false, false, true, true);
        EXPECT_EQ (editor->getWidth(), c.width) << c.requested.toString();
        EXPECT_EQ (editor->getHeight(), c.height) << c.requested.toString();
        EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 1.5, 0.01);
        EXPECT_FLOAT_EQ (panel->getTransform().mat00, (float) c.width / 1200.0f);
    }
}
