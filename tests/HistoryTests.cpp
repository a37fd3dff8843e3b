/*
 * Checks undo and redo at two levels: through a HalvorinProcessor, with its parameters, presets,
 * shuffles and host notices, and on a bare SoundHistory fed with made-up sounds. Opening an edit
 * captures the sound, and closing it records one step if the sound has changed by then. Edits can
 * nest, and undo and redo do nothing until the outermost one has closed. The processor's parameter
 * gestures are edits of this kind that also tell the host when a drag begins and ends.
 */
#include "SoundTestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace testing_tools;

namespace
{
// GoogleTest builds a new fixture for each test, so each begins with an empty history and starting
// values. Numbers such as 0.18 for coupling, 0.12 for drive and feedback or 0.35 for mix are those
// starting values; changing a default means changing them here too.
struct History : ::testing::Test
{
    HalvorinProcessor processor;

    float plain (const juce::String& id) { return processor.getParameterValue (id); }

    // Goes through the undoable setter, so a call that changes the lock adds a step of its own. A
    // test that counts steps has to read the count after its locks are set.
    void lockString (int index, bool locked)
    {
        processor.setParameterValueWithUndo (HalvorinProcessor::stringParameterId (index, "lock"),
                                             locked ? 1.0f : 0.0f);
    }
};
} // namespace

TEST_F (History, DragIsOneStepAndOneHostGesture)
{
    GestureCounter host (*processor.getValueTreeState().getParameter ("coupling"));

    processor.beginParameterGesture ("coupling");
    // The values run from 0.23 to 0.80 and none repeats, so the host has to see all 20, while the
    // history keeps only the way from 0.18 to 0.80.
    for (int i = 1; i <= 20; ++i)
        processor.setParameterValueWithUndo ("coupling", 0.2f + 0.03f * (float) i);
    processor.endParameterGesture ("coupling");

    EXPECT_EQ (processor.getSoundHistory().undoSteps(), 1u);
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (host.valueChanges, 20);
    EXPECT_NEAR (plain ("coupling"), 0.8f, 1.0e-6f);

    processor.undo();
    EXPECT_NEAR (plain ("coupling"), 0.18f, 1.0e-6f);
    EXPECT_TRUE (processor.canRedo());
    EXPECT_FALSE (processor.canUndo());
}

TEST_F (History, NothingChangedRecordsNothing)
{
    GestureCounter host (*processor.getValueTreeState().getParameter ("drive"));

    // A value set to itself: no gesture, no step.
    processor.setParameterValueWithUndo ("drive", 0.12f);
    EXPECT_EQ (host.begins, 0);
    EXPECT_FALSE (processor.getSoundHistory().canUndo());

    // A drag that comes back to where it began.
    processor.beginParameterGesture ("drive");
    processor.setParameterValueWithUndo ("drive", 0.5f);
    processor.setParameterValueWithUndo ("drive", 0.12f);
    processor.endParameterGesture ("drive");
    EXPECT_FALSE (processor.getSoundHistory().canUndo());
    // The host still gets its begin and end, because the gesture opens before it is known that the
    // drag will return to 0.12. Only the history can drop the drag, by comparing the sounds at its
    // two ends.
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (processor.getSoundHistory().openEdits(), 0);
}

TEST_F (History, UndoAndRedoWaitForAnOpenEdit)
{
    // Two steps and one undo leave a step on each side. If either call got through during the drag
    // below, mix would show it: 0.35 after an undo, 0.7 after a redo.
    processor.setParameterValueWithUndo ("mix", 0.9f);
    processor.setParameterValueWithUndo ("mix", 0.7f);
    processor.undo();
    ASSERT_FLOAT_EQ (plain ("mix"), 0.9f);

    processor.beginParameterGesture ("feedback");
    processor.setParameterValueWithUndo ("feedback", 0.6f);
    processor.undo();
    processor.redo();
    EXPECT_FLOAT_EQ (plain ("mix"), 0.9f);
    EXPECT_EQ (processor.getSoundHistory().undoSteps(), 1u);
    EXPECT_EQ (processor.getSoundHistory().redoSteps(), 1u);

    // Closing the drag records it as the newest step, so the first undo takes back feedback and
    // only the second one reaches mix.
    processor.endParameterGesture ("feedback");
    processor.undo();
    EXPECT_FLOAT_EQ (plain ("feedback"), 0.12f);
    processor.undo();
    EXPECT_FLOAT_EQ (plain ("mix"), 0.35f);
}

TEST_F (History, KeepsTheNewest128Steps)
{
    // Detune climbs from 0.5 to 65.0, a different value each time, so each of the 130 calls
    // records a step and two more are made than the history holds.
    for (int step = 1; step <= 130; ++step)
        processor.setParameterValueWithUndo ("detune", (float) step * 0.5f);

    EXPECT_EQ (processor.getSoundHistory().undoSteps(), 128u);

    for (int i = 0; i < 128; ++i)
    {
        ASSERT_TRUE (processor.canUndo());
        processor.undo();
    }

    // Steps 1 and 2 were dropped, so the oldest sound left is after step 2.
    EXPECT_FLOAT_EQ (plain ("detune"), 1.0f);
    EXPECT_FALSE (processor.canUndo());
    // One undo too many must leave both the sound and the 128 redo steps as they are.
    processor.undo();
    EXPECT_FLOAT_EQ (plain ("detune"), 1.0f);
    EXPECT_EQ (processor.getSoundHistory().redoSteps(), 128u);
}

TEST_F (History, ANewStepEmptiesRedo)
{
    processor.setParameterValueWithUndo ("spread", 0.1f);
    processor.setParameterValueWithUndo ("spread", 0.2f);
    processor.undo();
    processor.redo();
    EXPECT_FLOAT_EQ (plain ("spread"), 0.2f);
    processor.undo();
    ASSERT_TRUE (processor.canRedo());

    // This edit starts from spread at 0.1, with the step to 0.2 waiting in redo. Keeping that step
    // would let a redo bring back a sound that never had the new material, so recording has to
    // drop it.
    processor.setParameterValueWithUndo ("material", 0.9f);
    EXPECT_FALSE (processor.canRedo());
    processor.redo();
    EXPECT_FLOAT_EQ (plain ("spread"), 0.1f);
    EXPECT_FLOAT_EQ (plain ("material"), 0.9f);
}

TEST_F (History, AStepCoversSwitchesAndThePresetNameButNotThePalette)
{
    processor.getValueTreeState().state.setProperty ("palette", 2, nullptr);
    processor.applyFactoryPreset (1);
    processor.setParameterValueWithUndo ("bypass", 1.0f);
    // The palette changes from 2 to 4 after the steps were recorded. If a step held the palette,
    // undoing past the preset would bring back 2.
    processor.getValueTreeState().state.setProperty ("palette", 4, nullptr);

    processor.undo(); // bypass
    EXPECT_FLOAT_EQ (plain ("bypass"), 0.0f);
    processor.undo(); // the preset
    EXPECT_EQ (processor.getPresetName(), "Beautiful / Unstable");
    EXPECT_FALSE (processor.isPresetModified());
    EXPECT_EQ ((int) processor.getValueTreeState().state.getProperty ("palette"), 4);

    processor.redo();
    EXPECT_EQ (processor.getPresetName(), "Glass Garden");
    EXPECT_FALSE (processor.isPresetModified());
}

TEST_F (History, UndoAndRedoTellTheHostOnlyThatStateChanged)
{
    processor.setParameterValueWithUndo ("trouble", 0.5f);

    // Attached after the edit, so that it records only what undo and redo send: one call for each.
    HostDisplayRecorder host (processor);
    processor.undo();
    processor.redo();
    EXPECT_EQ (host.calls.size(), 2u);
    EXPECT_TRUE (host.onlyNonParameterStateChanges());
}

TEST_F (History, CloseOpenEditsRecordsThePendingStepAndEndsTheGesture)
{
    GestureCounter host (*processor.getValueTreeState().getParameter ("coupling"));

    processor.beginParameterGesture ("coupling");
    processor.setParameterValueWithUndo ("coupling", 0.7f);
    // A second edit inside the drag, so closeOpenEdits has two levels to close. They must still
    // give a single step, and the host must get the end of the gesture it was told about.
    processor.beginSoundEdit();
    processor.closeOpenEdits();

    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (processor.getSoundHistory().openEdits(), 0);
    EXPECT_TRUE (processor.getGestureParameterId().isEmpty());
    EXPECT_EQ (processor.getSoundHistory().undoSteps(), 1u);

    // A stray end for the finished drag changes nothing.
    processor.endParameterGesture ("coupling");
    EXPECT_EQ (host.ends, 1);
}

TEST_F (History, IgnoresUnknownIdsNaNAndUnmatchedEnds)
{
    // Taken before the three calls that must do nothing: a set on an unknown ID, a set to NaN, and
    // an end with no edit open. The last must not push the count of open edits below zero, or
    // later edits would no longer match up.
    const auto before = Observable::of (processor);

    processor.setParameterValueWithUndo ("nonexistent", 1.0f);
    processor.setParameterValueWithUndo ("mix", std::nanf (""));
    processor.endSoundEdit();
    EXPECT_EQ (processor.getSoundHistory().openEdits(), 0);
    expectSame (before, Observable::of (processor));

    // A gesture on an unknown ID still counts its edit, so undo waits for it.
    processor.setParameterValueWithUndo ("mix", 0.6f);
    processor.beginParameterGesture ("nonexistent");
    // The open gesture belongs to another ID, so this end is not its own and leaves the edit open;
    // the undo below therefore waits. The matching end closes the edit without a step, since no
    // value moved, and the next undo reaches mix.
    processor.endParameterGesture ("mix");
    processor.undo();
    EXPECT_FLOAT_EQ (plain ("mix"), 0.6f);
    processor.endParameterGesture ("nonexistent");
    processor.undo();
    EXPECT_FLOAT_EQ (plain ("mix"), 0.35f);
}

TEST_F (History, OutOfRangeValuesAreLimitedAndSnapped)
{
    // Values are given in plain units. 40 is held at the top of the range, 6; 1.234 lands on the
    // nearest step, 1.23; and 3 is already a legal root and passes unchanged.
    processor.setParameterValueWithUndo ("output", 40.0f);
    EXPECT_FLOAT_EQ (plain ("output"), 6.0f);
    processor.setParameterValueWithUndo ("string3_pitch", 1.234f);
    EXPECT_NEAR (plain ("string3_pitch"), 1.23f, 1.0e-5f);
    processor.setParameterValueWithUndo ("root", 3.0f);
    EXPECT_FLOAT_EQ (plain ("root"), 3.0f);
}

TEST_F (History, ResetOffsetsLeavesLockedStringsAlone)
{
    // Offsets run from 1.5 to 8.5, none of them zero, so a string the reset missed cannot look as
    // if it had been reset. The locked indices 2 and 5 must keep 3.5 and 7.5 less one, that is 3.5
    // and 6.5.
    for (int i = 0; i < 8; ++i)
        processor.setParameterValueWithUndo (HalvorinProcessor::stringParameterId (i, "pitch"), (float) i + 1.5f);
    lockString (2, true);
    lockString (5, true);
    const auto steps = processor.getSoundHistory().undoSteps();

    processor.resetPitchOffsets();

    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (plain (HalvorinProcessor::stringParameterId (i, "pitch")),
                         (i == 2 || i == 5) ? (float) i + 1.5f : 0.0f)
            << "string " << i + 1;
    EXPECT_EQ (processor.getSoundHistory().undoSteps(), steps + 1);
}

TEST_F (History, ShuffleTuningDrawsWholeSemitonesForUnlockedStringsOnly)
{
    // With every string locked the shuffle has nothing to draw for, so the whole observable state
    // must stay equal.
    for (int i = 0; i < 8; ++i)
        lockString (i, true);
    const auto allLocked = Observable::of (processor);
    processor.shuffleSound (true);
    expectSame (allLocked, Observable::of (processor));

    // Indices count from zero but the IDs from one: unlocking 2 to 7 leaves string1 and string2
    // locked. A lock does not stop a direct set, so both can still be given offsets below. These
    // are fractional, which a whole-semitone draw could not produce by chance.
    for (int i = 2; i < 8; ++i)
        lockString (i, false);
    processor.setParameterValueWithUndo ("string1_pitch", 3.5f);
    processor.setParameterValueWithUndo ("string2_pitch", -7.25f);

    std::set<int> drawn;
    for (int round = 0; round < 40; ++round)
    {
        const auto steps = processor.getSoundHistory().undoSteps();
        processor.shuffleSound (true);
        // At most one step, not exactly one: a draw that happens to repeat all six current offsets
        // changes nothing and so records nothing.
        EXPECT_LE (processor.getSoundHistory().undoSteps(), steps + 1);

        EXPECT_FLOAT_EQ (plain ("string1_pitch"), 3.5f);
        EXPECT_FLOAT_EQ (plain ("string2_pitch"), -7.25f);

        for (int i = 2; i < 8; ++i)
        {
            const auto offset = plain (HalvorinProcessor::stringParameterId (i, "pitch"));
            EXPECT_EQ (offset, std::round (offset));
            EXPECT_GE (offset, -24.0f);
            EXPECT_LE (offset, 24.0f);
            drawn.insert ((int) offset);
        }
    }

    // 240 draws from 49 values: a fixed or narrow result would be a fault.
    EXPECT_GT (drawn.size(), 30u);
}

TEST_F (History, ShuffleTextureKeepsSpreadMixOutputAndTheTuning)
{
    processor.setParameterValueWithUndo ("spread", 0.9f);
    processor.setParameterValueWithUndo ("mix", 0.8f);
    processor.setParameterValueWithUndo ("output", -12.0f);
    processor.setParameterValueWithUndo ("string4_pitch", 5.0f);

    const juce::StringArray untouched { "spread", "mix",       "output",        "freeze",        "bypass",     "root",
                                        "scale",  "keepTails", "string4_pitch", "string4_level", "string4_pan" };
    std::vector<float> kept;
    for (const auto& id : untouched)
        kept.push_back (plain (id));

    // Both start outside the allowed 0.5 to 25.5, so the first round replaces them.
    float lowestDecay = 100.0f, highestDecay = 0.0f;

    for (int round = 0; round < 60; ++round)
    {
        const auto steps = processor.getSoundHistory().undoSteps();
        processor.shuffleSound (false);
        // Four edits and 60 shuffles make 64 steps, so the limit of 128 is not reached here and
        // each shuffle has to add exactly one.
        EXPECT_EQ (processor.getSoundHistory().undoSteps(), std::min<size_t> (steps + 1, 128));

        for (int i = 0; i < untouched.size(); ++i)
            EXPECT_EQ (plain (untouched[i]), kept[(size_t) i]) << untouched[i];

        const auto decay = plain ("decay");
        EXPECT_GE (decay, 0.5f);
        EXPECT_LE (decay, 25.5f);
        EXPECT_GE (plain ("detune"), 0.0f);
        EXPECT_LE (plain ("detune"), 75.0f);
        lowestDecay = std::min (lowestDecay, decay);
        highestDecay = std::max (highestDecay, decay);
    }

    // The bounds inside the loop would also pass for a constant decay. These two ask that 60
    // rounds reach both the short and the long part of the range.
    EXPECT_LT (lowestDecay, 8.0f);
    EXPECT_GT (highestDecay, 18.0f);

    // One undo takes back one whole shuffle. A float parameter keeps its
    // plain value, so a normalised value set on a skewed range (decay) may
    // read back a rounding step away: about one time in a hundred here.
    const auto afterShuffles = normalisedValues (processor);
    processor.shuffleSound (false);
    processor.undo();
    const auto undone = normalisedValues (processor);
    ASSERT_EQ (undone.size(), afterShuffles.size());
    for (size_t i = 0; i < undone.size(); ++i)
        EXPECT_NEAR (undone[i], afterShuffles[i], 1.0e-6f) << "parameter " << i;
}

// The history on its own, with sounds told apart by their preset names.
namespace
{
// Everything but the name is fixed, so two of these sounds differ exactly when their names do.
SoundSnapshot sound (const char* name) { return { { 0.5f }, name, {} }; }
// The history takes a function that makes the sound, not the sound itself, so it can skip the
// capture when it needs none. The lambda keeps only the pointer, which is enough for the string
// literals used here.
auto capture (const char* name)
{
    return [name] { return sound (name); };
}
} // namespace

TEST (SoundHistoryAlone, AnEditOpenAcrossARestoreRecordsItsChangeFromTheRestoredSound)
{
    struct Case
    {
        const char* soundAtEnd;
        size_t steps;
    };

    // The edit ends either on the restored sound, which is no change and gives no step, or on
    // another one, which gives one step.
    for (const auto& c : { Case { "restored", 0 }, Case { "moved", 1 } })
    {
        SoundHistory history;
        history.beginEdit (capture ("old"));
        history.endEdit (capture ("older step"));
        history.beginEdit (capture ("old"));
        // Drops the step recorded above but keeps the edit open, and takes "restored" as its new
        // starting point. With "old" kept instead, the first case would record a step, and undo
        // would lead back to a sound from before the restore.
        history.restartAfterRestore (capture ("restored"));

        EXPECT_EQ (history.undoSteps(), 0u) << c.soundAtEnd;
        EXPECT_EQ (history.openEdits(), 1) << c.soundAtEnd;

        history.endEdit (capture (c.soundAtEnd));
        EXPECT_EQ (history.undoSteps(), c.steps) << c.soundAtEnd;

        if (c.steps == 1)
        {
            const auto back = history.stepBack();
            ASSERT_TRUE (back.has_value());
            EXPECT_EQ (back->presetName, "restored");
        }
    }
}

TEST (SoundHistoryAlone, NestedEditsCaptureOnlyAtTheOutermostAndStepsWaitForThemToClose)
{
    SoundHistory history;
    int captures = 0;
    const auto counted = [&captures]
    {
        ++captures;
        return sound ("a");
    };

    history.endEdit (capture ("b")); // nothing open: nothing happens
    EXPECT_EQ (history.openEdits(), 0);
    EXPECT_EQ (history.undoSteps(), 0u);

    // True marks the outermost begin, the only one that captures. The inner begin and the inner
    // end leave the count of captures at 1.
    EXPECT_TRUE (history.beginEdit (counted));
    EXPECT_FALSE (history.beginEdit (counted));
    history.endEdit (counted);
    EXPECT_EQ (captures, 1);
    EXPECT_EQ (history.undoSteps(), 0u);

    history.endEdit (capture ("b"));
    EXPECT_EQ (history.undoSteps(), 1u);

    // A step is there to take, yet stepBack gives nothing while this edit is open. Closing it on
    // the same "b" adds no step, so the one from "a" to "b" is still the newest.
    history.beginEdit (capture ("b"));
    EXPECT_FALSE (history.stepBack().has_value());
    history.endEdit (capture ("b"));

    const auto back = history.stepBack();
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->presetName, "a");
    const auto forward = history.stepForward();
    ASSERT_TRUE (forward.has_value());
    EXPECT_EQ (forward->presetName, "b");
    EXPECT_FALSE (history.stepForward().has_value());
}

TEST (SoundHistoryAlone, CopiedStepsPutBackAreTheSameSteps)
{
    SoundHistory history;
    history.beginEdit (capture ("a"));
    history.endEdit (capture ("b"));
    history.beginEdit (capture ("b"));
    history.endEdit (capture ("c"));
    // Leaves the history between its two steps, at "b", so that the copy has one on each side.
    history.stepBack();

    auto copy = history.copySteps();
    history.restartAfterRestore (capture ("x"));
    EXPECT_FALSE (history.canUndo());
    EXPECT_FALSE (history.canRedo());

    // The sounds come back as "c", "b" and "a", never "x": the steps carry both ends of their
    // change and do not depend on the sound current when they are put back.
    history.replaceSteps (std::move (copy));
    EXPECT_EQ (history.undoSteps(), 1u);
    EXPECT_EQ (history.redoSteps(), 1u);
    EXPECT_EQ (history.stepForward()->presetName, "c");
    EXPECT_EQ (history.stepBack()->presetName, "b");
    EXPECT_EQ (history.stepBack()->presetName, "a");
}
