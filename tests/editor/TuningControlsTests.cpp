#include "EditorTestTools.h"

#include "editor/PresetComboBox.h"
#include "tests/engine/ListeningSignals.h"

// The tuning source box, the Scala tuning box and the completion of its
// dialogs, and the notes the string rows show: in cents where a tuning or
// MIDI puts a string between semitones.

using editortest::EditorFixture;

namespace
{
// Twelve-note 5-limit just intonation: its degrees lie up to 18 cents off
// equal temperament.
const char* const justIntonation = "! just.scl\n"
                                   "!\n"
                                   "5-limit just intonation\n"
                                   " 12\n"
                                   "!\n"
                                   " 16/15\n 9/8\n 6/5\n 5/4\n 4/3\n 45/32\n 3/2\n 8/5\n 5/3\n 9/5\n 15/8\n 2/1\n";

// Every key of the octave on its own degree.
const char* const chromaticMapping = "! chromatic.kbm\n"
                                     "12\n0\n127\n60\n69\n440.0\n12\n"
                                     "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n";

// C minor puts the strings 0, 7, 12, 15, 19, 22, 26 and 27 steps above C2.
const juce::StringArray equalMinor { "C2", "G2", "C3", "D#3", "G3", "A#3", "D4", "D#4" };
const juce::StringArray justMinor { "C2", "G2 +2c", "C3", "D#3 +16c", "G3 +2c", "A#3 +18c", "D4 +4c", "D#4 +16c" };

enum TuningItem
{
    loadScalaItem = 1,
    loadMappingItem,
    clearTuningItem
};

class TuningControls : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        folder = juce::File::createTempFile ("halvorin-tunings");
        ASSERT_TRUE (folder.createDirectory());
        panel->showWarning = [this] (const juce::String& message) { warnings.add (message); };

        setBehindEditorsBack ("root", 0.0f);
        setBehindEditorsBack ("scale", 0.0f);
        for (int i = 0; i < halvorin::kNumStrings; ++i)
            setBehindEditorsBack (HalvorinProcessor::stringParameterId (i, "pitch"), 0.0f);
        panel->timerCallback();
    }

    void TearDown() override
    {
        EditorFixture::TearDown();
        folder.deleteRecursively();
    }

    juce::File write (const juce::String& name, const juce::String& text)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // What the dialog does when it closes on a file, then one refresh tick.
    void choose (bool mapping, const juce::File& file)
    {
        HalvorinPanel::finishTuningDialog (panel, mapping, file);
        panel->timerCallback();
    }

    halvorin::PresetComboBox& tuningBox()
    {
        auto* found = dynamic_cast<halvorin::PresetComboBox*> (&box ("tuning"));
        if (found == nullptr)
            throw std::runtime_error ("the tuning box does not prepare its items");
        return *found;
    }

    // The eight rows' notes as one text, so a failure reads as the panel shows them.
    std::string viewNotes()
    {
        juce::StringArray notes;
        for (int i = 0; i < halvorin::kNumStrings; ++i)
            notes.add (panel->getStringView().shownNote (i));
        return joined (notes);
    }

    std::string tableNotes()
    {
        juce::StringArray notes;
        for (int i = 0; i < halvorin::kNumStrings; ++i)
            notes.add (panel->tableNameText (i));
        return joined (notes);
    }

    static std::string joined (const juce::StringArray& notes) { return notes.joinIntoString (" | ").toStdString(); }

    static std::string numbered (const juce::StringArray& notes)
    {
        juce::StringArray rows;
        for (int i = 0; i < notes.size(); ++i)
            rows.add (juce::String (i + 1) + "  " + notes[i]);
        return joined (rows);
    }

    juce::File folder;
    juce::StringArray warnings;
};
} // namespace

TEST_F (TuningControls, SourceBoxFollowsTheParameterBothWays)
{
    auto& source = box ("tuningSource");
    ASSERT_EQ (source.getNumItems(), 5);
    EXPECT_EQ (source.getItemText (0), "Scale");
    EXPECT_EQ (source.getItemText (1), "MIDI root");
    EXPECT_EQ (source.getItemText (2), "MIDI chord");
    EXPECT_EQ (source.getItemText (3), "Input chord");
    EXPECT_EQ (source.getItemText (4), "Input key");
    EXPECT_EQ (source.getText(), "Scale");

    const auto before = steps();
    source.setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (value ("tuningSource"), 2.0f);
    EXPECT_EQ (steps(), before + 1) << "a choice in the box is one sound edit";

    setBehindEditorsBack ("tuningSource", 1.0f);
    panel->timerCallback();
    EXPECT_EQ (source.getText(), "MIDI root");
    EXPECT_EQ (steps(), before + 1) << "the refresh records nothing";

    processor.undo();
    panel->timerCallback();
    EXPECT_EQ (source.getText(), "Scale") << "undo shows in the box";
}

TEST_F (TuningControls, ALoadedScalaFileShowsItsNameAndTheRowsShowCents)
{
    EXPECT_EQ (box ("tuning").getText(), "12-TET");
    EXPECT_EQ (viewNotes(), joined (equalMinor));

    choose (false, write ("just-5-limit.scl", justIntonation));

    EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("; ");
    EXPECT_EQ (box ("tuning").getText(), "just-5-limit");
    EXPECT_EQ (viewNotes(), joined (justMinor));

    panel->setTuningOpen (true);
    EXPECT_EQ (tableNotes(), numbered (justMinor));

    // A tuning that arrives without the panel (a project, a preset) shows too.
    processor.clearTuning();
    panel->timerCallback();
    EXPECT_EQ (box ("tuning").getText(), "12-TET");
    EXPECT_EQ (tableNotes(), numbered (equalMinor));
    ASSERT_TRUE (processor.setTuningText (justIntonation, {}, "From the project").wasOk());
    panel->timerCallback();
    EXPECT_EQ (box ("tuning").getText(), "From the project");
    EXPECT_EQ (tableNotes(), numbered (justMinor));
}

TEST_F (TuningControls, AFileThatFailsToLoadWarnsAndChangesNothingShown)
{
    struct Case
    {
        const char* what;
        bool mapping;
        std::function<juce::File()> file;
    };
    const Case cases[] {
        { "words, no count", false, [this] { return write ("words.scl", "just words\nand no count of notes\n"); } },
        { "fewer notes than promised", false,
          [this] { return write ("short.scl", "! short.scl\nthree promised\n 3\n 100.0\n"); } },
        { "an empty file", false, [this] { return write ("empty.scl", ""); } },
        { "a missing file", false, [this] { return folder.getChildFile ("missing.scl"); } },
        { "a malformed mapping", true, [this] { return write ("words.kbm", "not a keyboard mapping\n"); } },
    };

    // With no tuning, then with one loaded: either stays as it was.
    for (const auto loaded : { false, true })
    {
        if (loaded)
            choose (false, write ("just.scl", justIntonation));

        for (const auto& c : cases)
        {
            if (c.mapping && ! loaded)
                continue;

            const auto name = box ("tuning").getText();
            const auto notes = viewNotes();
            warnings.clear();

            choose (c.mapping, c.file());

            ASSERT_EQ (warnings.size(), 1) << c.what;
            EXPECT_TRUE (warnings[0].isNotEmpty()) << c.what;
            EXPECT_EQ (box ("tuning").getText(), name) << c.what;
            EXPECT_EQ (viewNotes(), notes) << c.what;
            EXPECT_EQ (processor.hasTuning(), loaded) << c.what;
        }
    }

    EXPECT_EQ (box ("tuning").getText(), "just");
    EXPECT_EQ (viewNotes(), joined (justMinor));
}

TEST_F (TuningControls, TheBoxOffersOnlyTheActionsThatApply)
{
    auto& box = tuningBox();
    const auto offered = [&box]
    {
        box.onBeforePopup();
        return std::tuple { box.isItemEnabled (loadScalaItem), box.isItemEnabled (loadMappingItem),
                            box.isItemEnabled (clearTuningItem) };
    };

    EXPECT_EQ (offered(), std::tuple (true, false, false)) << "nothing to map or clear";

    const auto scala = write ("just.scl", justIntonation);
    choose (false, scala);
    EXPECT_EQ (offered(), std::tuple (true, true, true));

    // A mapping is read with the scale loaded here; the name stays the scale's.
    choose (true, write ("chromatic.kbm", chromaticMapping));
    EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("; ");
    EXPECT_EQ (box.getText(), "just");
    EXPECT_EQ (offered(), std::tuple (true, true, true));

    // A tuning from elsewhere (a project, a preset) takes a mapping too.
    ASSERT_TRUE (processor.setTuningText (justIntonation, {}, "From the project").wasOk());
    panel->timerCallback();
    EXPECT_EQ (offered(), std::tuple (true, true, true));
    const auto mapping = write ("chromatic.kbm", chromaticMapping);
    choose (true, mapping);
    EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("; ");
    EXPECT_EQ (box.getText(), "From the project");
    EXPECT_EQ (processor.getTuningTexts().mapping, mapping.loadFileAsString());

    // Clearing goes back to equal steps, and the box shows a name, not the action.
    const auto before = steps();
    box.setSelectedId (clearTuningItem, juce::sendNotificationSync);
    EXPECT_FALSE (processor.hasTuning());
    EXPECT_EQ (box.getText(), "12-TET");
    EXPECT_EQ (box.getSelectedId(), 0);
    panel->timerCallback();
    EXPECT_EQ (viewNotes(), joined (equalMinor));
    EXPECT_EQ (offered(), std::tuple (true, false, false));
    EXPECT_EQ (steps(), before) << "a tuning is not a sound edit of the parameters";
}

TEST_F (TuningControls, MidiNotesRetuneTheRowsWithoutAnyParameterMoving)
{
    setBehindEditorsBack ("tuningSource", 2.0f); // MIDI chord
    panel->setTuningOpen (true);
    panel->timerCallback();
    const auto before = steps();

    // The held keys, lowest first, one per string, an octave up on each round.
    editortest::playNotes (processor, { 57, 50 });
    panel->timerCallback();
    const juce::StringArray chord { "D3", "A3", "D4", "A4", "D5", "A5", "D6", "A6" };
    EXPECT_EQ (tableNotes(), numbered (chord));

    // Through just intonation from C: D is 9/8 (+4 cents), A 5/3 (-16 cents).
    choose (false, write ("just.scl", justIntonation));
    const juce::StringArray justChord { "D3 +4c", "A3 -16c", "D4 +4c", "A4 -16c",
                                        "D5 +4c", "A5 -16c", "D6 +4c", "A6 -16c" };
    EXPECT_EQ (tableNotes(), numbered (justChord));

    panel->setTuningOpen (false);
    EXPECT_EQ (viewNotes(), joined (justChord));
    EXPECT_EQ (steps(), before);
}

// Beside the source box, what a listening source hears; nothing for the other sources.
TEST_F (TuningControls, TheHeardLabelShowsTheChordWhileASourceListens)
{
    auto* label = editortest::findChild<juce::Label> (*panel, [] (juce::Label& l) { return l.getName() == "heard"; });
    ASSERT_NE (label, nullptr);

    // Am7 with A in the bass, through the processor as a host plays it.
    auto am7 = halvorin::test::silence (1.5);
    halvorin::test::addChord (am7, { 45, 57, 60, 64, 67 }, 0.0, 1.5);
    const auto hear = [&]
    {
        processor.setPlayConfigDetails (2, 2, halvorin::test::kListenRate, 512);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        for (size_t start = 0; start + 512 <= am7.size(); start += 512)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, am7.data() + start, 512);
            processor.processBlock (block, midi);
        }
    };
    processor.prepareToPlay (halvorin::test::kListenRate, 512);

    struct Step
    {
        const char* label;
        float source;
        bool play;
        const char* shown; // nullptr: hidden
    };
    const Step steps[] {
        { "Scale shows nothing", 0.0f, false, nullptr },
        { "before the first chord", 3.0f, false, "listening" },
        { "a chord heard", 3.0f, true, "Am7" },
        { "a MIDI source shows nothing", 2.0f, false, nullptr },
        { "chosen anew, nothing heard yet", 3.0f, false, "listening" },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.label);
        setBehindEditorsBack ("tuningSource", step.source);
        if (step.play)
            hear();
        else
        {
            // One block, so the audio thread sees the source chosen.
            juce::AudioBuffer<float> quiet (2, 64);
            quiet.clear();
            juce::MidiBuffer none;
            processor.processBlock (quiet, none);
        }
        panel->timerCallback();
        EXPECT_EQ (label->isVisible(), step.shown != nullptr);
        if (step.shown != nullptr)
        {
            EXPECT_EQ (label->getText(), step.shown);
        }
    }
}
