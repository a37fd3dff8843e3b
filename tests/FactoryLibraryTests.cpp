// The factory library: every sound loads as designed, over a sound that set
// everything a preset may touch; the tunings it carries reach the strings; and
// every picture the manual shows exists. Loudness, peak and processing cost
// are measured on renders by tools/library/measure.py (the factory_library
// tests in CTest).
#include "engine/tuning/TuningTable.h"
#include "engine/dsp/TroubleMacro.h"
#include "engine/tuning/Tuning.h"
#include "processor/FactorySounds.h"
#include "processor/HalvorinProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

namespace
{
using halvorin::ParamId;
using halvorin::StringParam;

constexpr int lockedString = 1;
constexpr float lockedOffset = 5.0f;

// Everything a factory sound may set, set otherwise first: a MIDI source, a
// Scala tuning, a locked string, and each string's own controls moved.
void setEverythingElse (HalvorinProcessor& p)
{
    p.setParameterValueWithUndo (ParamId::tuningSource, 2.0f);
    ASSERT_TRUE (p.setTuningText (halvorin::embeddedTuningText ("slendro.scl"), {}, "elsewhere").wasOk());
    p.setParameterValueWithUndo (ParamId::freeze, 1.0f);
    for (int i = 0; i < halvorin::kNumStrings; ++i)
    {
        p.setParameterValueWithUndo (halvorin::stringParam (i, StringParam::pitch), -7.0f);
        p.setParameterValueWithUndo (halvorin::stringParam (i, StringParam::level), 0.25f);
        p.setParameterValueWithUndo (halvorin::stringParam (i, StringParam::damp), 0.3f);
        p.setParameterValueWithUndo (halvorin::stringParam (i, StringParam::pan), 0.9f);
    }
    p.setParameterValueWithUndo (halvorin::stringParam (lockedString, StringParam::pitch), lockedOffset);
    p.setParameterValueWithUndo (halvorin::stringParam (lockedString, StringParam::lock), 1.0f);
}
} // namespace

TEST (FactoryLibrary, NamesAreUniqueAndGroupsContiguous)
{
    const auto& sounds = halvorin::factorySounds();
    ASSERT_EQ ((int) sounds.size(), factoryPresetNames.size());

    std::set<juce::String> names, closedGroups;
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        EXPECT_TRUE (names.insert (juce::String (sounds[i].name).toLowerCase()).second) << sounds[i].name;
        // The box shows each group once: its sounds must follow one another.
        if (i > 0 && juce::String (sounds[i].group) != sounds[i - 1].group)
        {
            closedGroups.insert (sounds[i - 1].group);
            EXPECT_EQ (closedGroups.count (sounds[i].group), 0u) << sounds[i].name;
        }
        EXPECT_EQ (halvorin::factorySoundIndex (sounds[i].name), (int) i);
        EXPECT_EQ (halvorin::factorySoundIndex (juce::String ((int) i)), (int) i);
    }
    EXPECT_EQ (halvorin::factorySoundIndex ("Loud Room"), -1);
    EXPECT_EQ (halvorin::factorySoundIndex (juce::String ((int) sounds.size())), -1);
}

TEST (FactoryLibrary, EverySoundLoadsAsDesigned)
{
    const auto& choices = halvorin::info (ParamId::tuningSource).choices;

    for (int index = 0; index < halvorin::numFactorySounds(); ++index)
    {
        const auto& sound = halvorin::factorySounds()[(size_t) index];
        SCOPED_TRACE (sound.name);
        HalvorinProcessor p;
        setEverythingElse (p);
        const auto steps = p.getSoundHistory().undoSteps();

        p.applyFactoryPreset (index);

        EXPECT_EQ (p.getPresetName(), sound.name);
        EXPECT_EQ ((int) p.getValueTreeState().state.getProperty ("lastPreset"), index);
        EXPECT_FALSE (p.isPresetModified());
        EXPECT_EQ (p.getSoundHistory().undoSteps(), steps + 1);
        EXPECT_EQ (p.getParameterValue (ParamId::freeze), 0.0f);

        for (size_t column = 0; column < halvorin::factoryColumns.size(); ++column)
        {
            const auto id = halvorin::factoryColumns[column];
            const auto& range = p.getParameterObject (id).getNormalisableRange();
            // Inside its range, so the value is the one designed and not a clamp of it.
            EXPECT_GE (sound.values[column], range.start) << halvorin::idOf (id);
            EXPECT_LE (sound.values[column], range.end) << halvorin::idOf (id);
            EXPECT_NEAR (p.getParameterValue (id), sound.values[column], 1.0e-4f) << halvorin::idOf (id);
        }

        for (int i = 0; i < halvorin::kNumStrings; ++i)
        {
            const auto at = (size_t) i;
            const auto pitch = i == lockedString ? lockedOffset : sound.pitch[at];
            EXPECT_NEAR (p.getParameterValue (halvorin::stringParam (i, StringParam::pitch)), pitch, 1.0e-5f) << i;
            EXPECT_NEAR (p.getParameterValue (halvorin::stringParam (i, StringParam::level)), sound.level[at], 1.0e-5f);
            EXPECT_EQ (p.getParameterValue (halvorin::stringParam (i, StringParam::damp)), 0.0f);
            EXPECT_NEAR (p.getParameterValue (halvorin::stringParam (i, StringParam::pan)),
                         halvorin::defaultStringPan (i), 1.0e-5f);
        }

        const auto tuning = p.getTuningTexts();
        if (sound.tuningSource == nullptr)
        {
            // The first five leave the tuning source and the Scala tuning as they were.
            EXPECT_EQ (p.getParameterValue (ParamId::tuningSource), 2.0f);
            EXPECT_EQ (tuning.name, "elsewhere");
            continue;
        }

        // A source this build does not offer yet plays as "Scale".
        const auto source = juce::jmax (0, choices.indexOf (sound.tuningSource));
        EXPECT_EQ (p.getParameterValue (ParamId::tuningSource), (float) source);

        if (sound.scala == nullptr)
        {
            EXPECT_TRUE (tuning.scala.isEmpty());
            EXPECT_FALSE (p.hasTuning());
            continue;
        }

        EXPECT_TRUE (tuning.scala.isNotEmpty());
        EXPECT_EQ (tuning.mapping.isNotEmpty(), sound.mapping != nullptr);
        EXPECT_TRUE (halvorin::readTuning (tuning.scala.toStdString(), tuning.mapping.toStdString()).ok());
        EXPECT_EQ (tuning.name + ".scl", sound.scala);
    }
}

// The carried tunings reach the strings: root C, so string 1 is C2 (note 36),
// and a string's note is 36 plus the degree's cents above it.
TEST (FactoryLibrary, CarriedTuningsSetTheStringsNotes)
{
    const auto cents = [] (double ratio) { return 1200.0 * std::log2 (ratio); };

    struct Case
    {
        const char* sound;
        int string; // zero-based
        double centsAboveC2;
    } const cases[] = {
        // Major, key 16: the just major third an octave up.
        { "Just Major", 3, 1200.0 + cents (5.0 / 4.0) },
        { "Just Major", 1, cents (3.0 / 2.0) },
        // Minor, key 22: the harmonic seventh an octave up; key 15: the septimal minor third.
        { "Harmonic Seventh Drone", 5, 1200.0 + cents (7.0 / 4.0) },
        { "Harmonic Seventh Drone", 3, 1200.0 + cents (7.0 / 6.0) },
        // Quarter-comma meantone keeps the major third pure.
        { "Harpsichord Meantone", 3, 1200.0 + cents (5.0 / 4.0) },
        // Pelog's degrees on a major scale's places: key 7 plays degree 4, key 16 degree 2 an octave up.
        { "Pelog Gamelan", 1, 670.0 },
        { "Pelog Gamelan", 3, 1200.0 + 270.0 },
        // Slendro's on a minor pentatonic's: key 7 plays degree 3, key 17 degree 2 an octave up.
        { "Slendro Bells", 1, 720.0 },
        { "Slendro Bells", 4, 1200.0 + 480.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ", string " + juce::String (c.string + 1));
        const auto index = halvorin::factorySoundIndex (c.sound);
        ASSERT_GE (index, 0);
        HalvorinProcessor p;
        p.applyFactoryPreset (index);
        p.setParameterValueWithUndo (ParamId::root, 0.0f);
        const auto offset = halvorin::factorySounds()[(size_t) index].pitch[(size_t) c.string];
        EXPECT_NEAR (p.getStringMidiNote (c.string), 36.0 + offset + c.centsAboveC2 / 100.0, 0.001);
    }
}

namespace
{
// The highest note the strings can reach: spread and detune bend each note,
// and the sound's whole effective instability can bend it further up.
float highestNote (const HalvorinProcessor& p)
{
    const auto get = [&p] (ParamId id) { return p.getParameterValue (id); };
    const auto effective =
        halvorin::applyTrouble (get (ParamId::coupling), get (ParamId::instability), get (ParamId::feedback),
                                get (ParamId::drive), get (ParamId::trouble));
    const auto bend = halvorin::instabilitySemitones (juce::MathConstants<float>::halfPi, effective.instability);
    const auto notes = p.getStringMidiNotes();
    float highest = -1.0e9f;
    for (int i = 0; i < halvorin::kNumStrings; ++i)
        highest = std::max (
            highest,
            halvorin::effectiveNote (i, notes[(size_t) i], get (ParamId::spread), get (ParamId::detune), bend));
    return highest;
}
} // namespace

// What a sound can change of the processor's work, checked without a clock.
// Every sound runs the same eight strings, but the vector kernel skips work a
// sound may not need: the instability sine and the loop gains of every frame
// when nothing bends the strings, one of the two loop-gain terms when the other
// always wins, and its reads ahead when a string is shorter than its chunk.
// The benchmark times each sound beside "Nobody Home", the budget, in one run
// (bench/, ProcessBlock/FactorySound/...), at the default root. The root is
// the user's, and it moves the strings' lengths: so here no factory sound may
// reach above the budget's highest string at any root. A Scala tuning and the
// tuning source cost once per block, not per frame.
TEST (FactoryLibrary, NoSoundAsksMoreWorkThanTheBudget)
{
    const auto budget = halvorin::factorySoundIndex ("Nobody Home");
    ASSERT_GE (budget, 0);

    for (int root = 0; root < 12; ++root)
    {
        HalvorinProcessor reference;
        reference.applyFactoryPreset (budget);
        reference.setParameterValueWithUndo (ParamId::root, (float) root);
        const auto ceiling = highestNote (reference);

        for (int index = 0; index < halvorin::numFactorySounds(); ++index)
        {
            HalvorinProcessor p;
            p.applyFactoryPreset (index);
            p.setParameterValueWithUndo (ParamId::root, (float) root);
            EXPECT_LE (highestNote (p), ceiling) << factoryPresetNames[index] << ", root " << root;
        }
    }
}

// Every picture the manual links is in the tree, so a fresh clone shows them.
TEST (Manual, EveryLinkedPictureExists)
{
    const auto docs = juce::File (HALVORIN_SOURCE_DIR).getChildFile ("docs");
    const auto manual = docs.getChildFile ("manual.md");
    ASSERT_TRUE (manual.existsAsFile());

    const auto text = manual.loadFileAsString().toStdString();
    const std::regex image (R"(!\[[^\]]*\]\(([^)\s]+)\))");
    int pictures = 0;
    for (auto it = std::sregex_iterator (text.begin(), text.end(), image); it != std::sregex_iterator(); ++it)
    {
        const auto path = juce::String ((*it)[1].str());
        ++pictures;
        EXPECT_FALSE (path.contains ("://")) << path << " must be in the tree";
        EXPECT_TRUE (docs.getChildFile (path).existsAsFile()) << path;
    }
    EXPECT_GT (pictures, 0);
}

// The manual lists every factory sound by name, so it cannot fall behind the library.
TEST (Manual, NamesEveryFactorySound)
{
    const auto text = juce::File (HALVORIN_SOURCE_DIR).getChildFile ("docs/manual.md").loadFileAsString();
    for (const auto& sound : halvorin::factorySounds())
        EXPECT_TRUE (text.contains (juce::String ("| ") + sound.name + " |")) << sound.name;
}
