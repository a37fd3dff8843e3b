/*
 * Checks that choosing, saving and loading presets leave the box, the processor and the files on
 * disk in agreement. The fixture builds a real processor and editor over a temporary folder, and
 * replaces the panel's warning and replace-confirmation hooks with recorders. Tests then either
 * select an ID in the box or call the static dialog completion function with a chosen file, so no
 * dialog has to open. Results are read back from the box's menu, the processor's name and undo
 * history, and the folder's contents. The box's list is a snapshot, so tests that change files
 * behind the panel must refresh it before expecting new entries.
 */
#include "EditorTestTools.h"
#include "processor/FactorySounds.h"

#include <sys/stat.h>

// The preset box, the dialog completion logic and the user presets folder,
// driven through a panel whose user presets folder is a temporary one.

namespace
{
// A user file's ID is this plus its index in getUserPresetFiles(). Factory IDs are index + 1, so
// the two ranges stay apart while there are fewer than 1000 factory sounds.
constexpr int firstUserId = 1000;

// A comparable copy of the menu item properties these tests check, so a whole list can be compared
// in one expectation.
struct BoxItem
{
    int id;
    juce::String text;
    bool isHeading;
    bool isSeparator;

    bool operator== (const BoxItem&) const = default;
};

// GoogleTest uses this to print items when a list comparison fails.
std::ostream& operator<< (std::ostream& os, const BoxItem& item)
{
    return os << "{" << item.id << " '" << item.text << "'" << (item.isHeading ? " heading" : "")
              << (item.isSeparator ? " separator" : "") << "}";
}

// Reads the box's root menu directly, without opening the popup. The iterator stays on the top
// level, so entries inside submenus would not be listed.
std::vector<BoxItem> itemsOf (juce::ComboBox& box)
{
    std::vector<BoxItem> items;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isSectionHeader, item.isSeparator });
    }
    return items;
}

// Each group's heading, then its sounds, whose IDs are their indices + 1.
std::vector<BoxItem> factoryItems()
{
    std::vector<BoxItem> items;
    juce::String group;
    for (int i = 0; i < factoryPresetNames.size(); ++i)
    {
        // A heading is added whenever the group differs from the previous sound's, so a group
        // split in two would get two headings. The names and the sounds are matched by index and
        // must keep the same order.
        if (const auto& sound = halvorin::factorySounds()[(size_t) i]; sound.group != group)
        {
            group = sound.group;
            // Headings and separators have ID 0, which a combo box reserves for "nothing
            // selected".
            items.push_back ({ 0, group, true, false });
        }
        items.push_back ({ i + 1, factoryPresetNames[i], false, false });
    }
    return items;
}

class PresetControls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This only picks an unused path; the directory itself is created on the next line.
        root = juce::File::createTempFile ("halvorin-presets");
        ASSERT_TRUE (root.createDirectory());
        // Named but deliberately not created: several tests depend on the folder being absent at
        // the start.
        folder = root.getChildFile ("User Presets");
        elsewhere = root.getChildFile ("Elsewhere");
        ASSERT_TRUE (elsewhere.createDirectory());
        openEditor();
    }

    void TearDown() override
    {
        // The editor goes first, so nothing is still using the folder when it is deleted.
        editor.reset();
        root.deleteRecursively();
    }

    // The panel belongs to the editor, so the raw pointer is valid only until editor.reset(). The
    // hooks are set on this panel instance and would have to be set again on a new one.
    void openEditor()
    {
        editor = std::make_unique<HalvorinEditor> (processor, folder);
        panel = editor->getPanel();
        panel->showWarning = [this] (const juce::String& message) { warnings.add (message); };
        panel->askToReplace = [this] (const juce::File& file, std::function<void (bool)> answer)
        {
            askedToReplace.add (file.getFileName());
            // The answer is kept, not called, so a test decides what the user replies and when,
            // even after the editor has closed.
            answers.push_back (std::move (answer));
        };
    }

    juce::ComboBox& presetBox()
    {
        auto* box =
            editortest::findChild<juce::ComboBox> (*panel, [] (juce::ComboBox& b) { return b.getName() == "presets"; });
        // A throw is used because ASSERT macros need a void function and there is no box to return
        // a reference to. GoogleTest reports the exception as a failure of the running test.
        if (box == nullptr)
            throw std::runtime_error ("no preset box");
        return *box;
    }

    // A valid preset file holding the current sound, written by the processor.
    juce::File savedPreset (const juce::File& file)
    {
        const auto result = processor.savePresetFile (file);
        // EXPECT, since ASSERT cannot be used in a function that returns a value. A failed save is
        // reported here, but the test goes on with the file.
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        return file;
    }

    // Lists files of any extension, so a stray "Pad.txt" would show up too. Sorting is needed
    // because the order of a directory scan is not guaranteed.
    juce::Array<juce::File> folderFiles() const
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
        files.sort();
        return files;
    }

    // Declared before the editor so that it is built first and destroyed last; the editor is
    // constructed on this processor.
    HalvorinProcessor processor;
    std::unique_ptr<HalvorinEditor> editor;
    HalvorinPanel* panel = nullptr;
    juce::File root, folder, elsewhere;
    juce::StringArray warnings;
    juce::StringArray askedToReplace;
    std::vector<std::function<void (bool)>> answers;
};
} // namespace

// --- The item list -------------------------------------------------------------

TEST_F (PresetControls, AnEmptyOrMissingFolderListsExactlyTheFiveFactoryPresets)
{
    ASSERT_FALSE (folder.exists());
    panel->refreshPresetList();
    EXPECT_EQ (itemsOf (presetBox()), factoryItems());

    ASSERT_TRUE (folder.createDirectory());
    // Neither a subfolder nor a file of another kind is a user preset.
    ASSERT_TRUE (folder.getChildFile ("Sub.halvorin").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("x"));
    panel->refreshPresetList();
    EXPECT_EQ (itemsOf (presetBox()), factoryItems());
    EXPECT_TRUE (panel->getUserPresetFiles().isEmpty());
}

TEST_F (PresetControls, UserFilesFollowAHeadingInNaturalCaseInsensitiveOrder)
{
    ASSERT_TRUE (folder.createDirectory());
    // Saved in an order unlike the expected one. Plain text order would put "Pad 10" before "pad
    // 2", because '1' sorts before '2'.
    for (const auto* name : { "Pad 10", "pad 2", "Beta" })
        savedPreset (folder.getChildFile (juce::String (name) + ".halvorin"));

    panel->refreshPresetList();

    auto expected = factoryItems();
    expected.push_back ({ 0, {}, false, true });
    expected.push_back ({ 0, "User Presets", true, false });
    expected.push_back ({ firstUserId, "Beta", false, false });
    expected.push_back ({ firstUserId + 1, "pad 2", false, false });
    expected.push_back ({ firstUserId + 2, "Pad 10", false, false });
    EXPECT_EQ (itemsOf (presetBox()), expected);

    const auto& files = panel->getUserPresetFiles();
    ASSERT_EQ (files.size(), 3);
    // Index 1 here matches ID firstUserId + 1 in the box. Choosing an entry loads the right file
    // only while both follow the same order.
    EXPECT_EQ (files[1], folder.getChildFile ("pad 2.halvorin"));
}

TEST_F (PresetControls, OpeningTheBoxListsAFileAddedBehindThePanelsBack)
{
    ASSERT_TRUE (folder.createDirectory());
    // The file is written elsewhere and copied by the file system, so the panel is never told
    // about it. The next check confirms that the list is still the old one.
    savedPreset (elsewhere.getChildFile ("Dropped.halvorin")).copyFileTo (folder.getChildFile ("Dropped.halvorin"));
    EXPECT_EQ (itemsOf (presetBox()).size(), factoryItems().size());

    // What the box does just before its popup opens.
    auto& box = dynamic_cast<halvorin::PresetComboBox&> (presetBox());
    ASSERT_TRUE (box.onBeforePopup);
    // Calling the hook directly runs the refresh without showing a popup.
    box.onBeforePopup();

    const auto items = itemsOf (box);
    ASSERT_FALSE (items.empty());
    EXPECT_EQ (items.back(), (BoxItem { firstUserId, "Dropped", false, false }));
}

TEST_F (PresetControls, TheBoxShowsTheSoundsNameMarkedOnceModified)
{
    processor.applyFactoryPreset (2);
    panel->refreshPresetList();
    EXPECT_EQ (presetBox().getText(), factoryPresetNames[2]);
    // Factory index 2 has ID 3, since IDs start at 1.
    EXPECT_EQ (presetBox().getSelectedId(), 3);

    // Moving one parameter to the end of its range makes the sound differ from the preset,
    // provided the preset's decay is not already there.
    processor.setParameterValueWithUndo ("decay", processor.getValueTreeState().getParameterRange ("decay").end);
    panel->refreshPresetList();
    EXPECT_EQ (presetBox().getText(), factoryPresetNames[2] + " *");
    // The marked name matches no list entry, so the selection is cleared to 0 while the text stays
    // visible.
    EXPECT_EQ (presetBox().getSelectedId(), 0);
}

// --- Choosing from the box -------------------------------------------------------

TEST_F (PresetControls, ChoosingAFactoryPresetIsOneUndoStep)
{
    const auto before = processor.getSoundHistory().undoSteps();
    // Synchronous notification runs the box's change handler before this call returns, so the
    // checks below need no message loop. ID 4 is factory index 3.
    presetBox().setSelectedId (4, juce::sendNotificationSync);

    EXPECT_EQ (processor.getPresetName(), factoryPresetNames[3]);
    EXPECT_FALSE (processor.isPresetModified());
    EXPECT_EQ (processor.getSoundHistory().undoSteps(), before + 1);
    EXPECT_TRUE (warnings.isEmpty());
}

TEST_F (PresetControls, ChoosingAUserFileLoadsItAndAFailedLoadWarnsAndChangesNothing)
{
    ASSERT_TRUE (folder.createDirectory());
    processor.applyFactoryPreset (1);
    savedPreset (folder.getChildFile ("Good.halvorin"));
    ASSERT_TRUE (folder.getChildFile ("Junk.halvorin").replaceWithText ("not a preset"));
    ASSERT_TRUE (folder.getChildFile ("Vanished.halvorin").replaceWithText ("x"));
    // Switching to another sound first means that loading "Good" has a visible effect.
    processor.applyFactoryPreset (0);
    panel->refreshPresetList();
    // Alphabetical order gives Good ID 1000, Junk 1001 and Vanished 1002; the cases below rely on
    // it.
    ASSERT_EQ (panel->getUserPresetFiles().size(), 3); // Good, Junk, Vanished

    presetBox().setSelectedId (firstUserId, juce::sendNotificationSync);
    EXPECT_EQ (processor.getPresetName(), "Good");
    EXPECT_TRUE (warnings.isEmpty());

    struct Case
    {
        int id;
        const char* message;
    };
    // Deleted only after the refresh, so the box still offers an ID whose file no longer exists.
    ASSERT_TRUE (folder.getChildFile ("Vanished.halvorin").deleteFile());
    const Case cases[] { { firstUserId + 1, "This file is not a supported Halvorin preset." },
                         // Gone since the list was built.
                         { firstUserId + 2, "This is not a readable Halvorin preset." } };

    for (const auto& c : cases)
    {
        const auto history = processor.getSoundHistory().undoSteps();
        warnings.clear();
        presetBox().setSelectedId (c.id, juce::sendNotificationSync);

        // Joining the warnings checks the text and the count at once: a second message would add a
        // "|" and fail.
        EXPECT_EQ (warnings.joinIntoString ("|"), juce::String (c.message)) << c.id;
        EXPECT_EQ (processor.getPresetName(), "Good") << c.id;
        EXPECT_EQ (processor.getSoundHistory().undoSteps(), history) << c.id;
        // A failed load neither copies nor rebuilds the list.
        EXPECT_EQ (panel->getUserPresetFiles().size(), 3) << c.id;
    }
}

// --- The dialogs -------------------------------------------------------------------

TEST_F (PresetControls, SaveProposesALegalNameInTheUserFolderAndLoadStartsThere)
{
    processor.setPresetName ("Beautiful / Unstable");
    const auto proposed = panel->presetDialogStart (true);
    EXPECT_EQ (proposed.getParentDirectory(), folder);
    // The slash in the preset name would act as a path separator, so the proposal has to go
    // through the legal-name conversion.
    EXPECT_EQ (proposed.getFileName(), juce::File::createLegalFileName ("Beautiful / Unstable") + ".halvorin");
    EXPECT_FALSE (proposed.getFileName().containsChar ('/'));

    // A name with nothing legal in it still proposes a visible file.
    processor.setPresetName ("///");
    // Removing the slashes leaves an empty name, which would otherwise propose just ".halvorin", a
    // hidden file on Unix systems.
    EXPECT_EQ (panel->presetDialogStart (true).getFileName(), "Untitled.halvorin");

    EXPECT_EQ (panel->presetDialogStart (false), folder);
}

TEST_F (PresetControls, SavingThroughTheDialogForcesTheExtensionAndKeepsOneCopyInTheFolder)
{
    struct Case
    {
        const char* label;
        juce::File chosen;
        juce::File savedAs;
        juce::StringArray inFolder;
    };
    ASSERT_TRUE (folder.createDirectory());
    // The rows build on each other: Mine.halvorin, copied into the folder by the first, is still
    // there in the second. The expected names are sorted because folderFiles() sorts.
    const Case cases[] {
        { "txt elsewhere",
          elsewhere.getChildFile ("Mine.txt"),
          elsewhere.getChildFile ("Mine.halvorin"),
          { "Mine.halvorin" } },
        { "no extension in the folder",
          folder.getChildFile ("Direct"),
          folder.getChildFile ("Direct.halvorin"),
          { "Direct.halvorin", "Mine.halvorin" } },
    };

    for (const auto& c : cases)
    {
        HalvorinPanel::finishPresetDialog (panel, true, c.chosen);

        EXPECT_TRUE (warnings.isEmpty()) << c.label << ": " << warnings.joinIntoString ("; ");
        EXPECT_TRUE (c.savedAs.existsAsFile()) << c.label;
        // No file may be left under the name as typed, such as Mine.txt.
        EXPECT_FALSE (c.chosen.existsAsFile() && c.chosen != c.savedAs) << c.label;
        juce::StringArray names;
        for (const auto& f : folderFiles())
            names.add (f.getFileName());
        EXPECT_EQ (names, c.inFolder) << c.label;
        EXPECT_EQ (processor.getPresetName(), c.savedAs.getFileNameWithoutExtension()) << c.label;
        // The list is rebuilt after a successful save.
        EXPECT_EQ (panel->getUserPresetFiles().size(), c.inFolder.size()) << c.label;
    }
}

// The dialog warns about the name as typed; the ".halvorin" added to it may
// name another preset, which must survive unless the user says to replace it.
TEST_F (PresetControls, SavingUnderAnAddedExtensionAsksBeforeReplacingAnotherPreset)
{
    struct Case
    {
        const char* typed;
        bool asked;
        bool replace;
    };
    // "Pad" and "Pad.txt" both end up as Pad.halvorin, a name the user never confirmed, so the
    // panel has to ask. In the last row the typed name is already final, so no second question
    // comes and the file is replaced.
    const Case cases[] {
        { "Pad", true, false },
        { "Pad.txt", true, false },
        { "Pad", true, true },
        { "Pad.txt", true, true },
        // The dialog itself asked about this name.
        { "Pad.halvorin", false, true },
    };
    ASSERT_TRUE (folder.createDirectory());
    const auto pad = folder.getChildFile ("Pad.halvorin");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.typed) + (c.replace ? ", replace" : ", keep"));
        // Known text is written back before each row, since a row that replaces the file would
        // otherwise affect the next one.
        ASSERT_TRUE (pad.replaceWithText ("the old preset"));
        processor.setPresetName ("Before");
        askedToReplace.clear();
        answers.clear();

        HalvorinPanel::finishPresetDialog (panel, true, folder.getChildFile (c.typed));

        EXPECT_EQ (askedToReplace, c.asked ? juce::StringArray ("Pad.halvorin") : juce::StringArray());
        // Runs zero times when nothing was asked; the save must then have finished inside
        // finishPresetDialog.
        for (auto& answer : answers)
            answer (c.replace);

        // The old text must survive exactly when the user chose to keep it.
        EXPECT_EQ (pad.loadFileAsString() == "the old preset", ! c.replace);
        EXPECT_EQ (processor.getPresetName(), c.replace ? "Pad" : "Before");
        EXPECT_FALSE (folder.getChildFile ("Pad.txt").exists());
        EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("; ");
    }

    // An answer that comes after the editor closed does nothing.
    ASSERT_TRUE (pad.replaceWithText ("the old preset"));
    answers.clear();
    HalvorinPanel::finishPresetDialog (panel, true, folder.getChildFile ("Pad"));
    // Stops the test before answers[0] is read if no question was asked.
    ASSERT_EQ (answers.size(), 1u);
    editor.reset();
    // The stored callback outlives the panel it came from, so it has to notice that the panel is
    // gone before touching it or the file.
    answers[0](true);
    EXPECT_EQ (pad.loadFileAsString(), "the old preset");
}

TEST_F (PresetControls, ANamedPipeInTheFolderIsNotListed)
{
    ASSERT_TRUE (folder.createDirectory());
    savedPreset (folder.getChildFile ("Real.halvorin"));
    // The name has the right extension, so only the file type can rule it out. Opening a pipe for
    // reading normally blocks until something writes to it, which could freeze the editor.
    ASSERT_EQ (mkfifo (folder.getChildFile ("Pipe.halvorin").getFullPathName().toRawUTF8(), 0600), 0);

    panel->refreshPresetList();

    EXPECT_EQ (panel->getUserPresetFiles(), juce::Array<juce::File> (folder.getChildFile ("Real.halvorin")));
}

TEST_F (PresetControls, LoadingThroughTheDialogCopiesIntoTheFolderUnlessAlreadyThere)
{
    ASSERT_TRUE (folder.createDirectory());
    processor.applyFactoryPreset (1);
    const auto outside = savedPreset (elsewhere.getChildFile ("Shared.halvorin"));

    // With false the same completion function loads instead of saving. The source lies outside the
    // folder, so a successful load also leaves a copy inside.
    HalvorinPanel::finishPresetDialog (panel, false, outside);
    EXPECT_TRUE (warnings.isEmpty());
    EXPECT_EQ (folderFiles(), juce::Array<juce::File> (folder.getChildFile ("Shared.halvorin")));

    // The identical copy is already there: nothing more.
    HalvorinPanel::finishPresetDialog (panel, false, outside);
    EXPECT_EQ (folderFiles().size(), 1);

    // A failed load shows its message and copies nothing.
    const auto junk = elsewhere.getChildFile ("Junk.halvorin");
    // Well-formed XML with none of a preset's contents, so the load has to fail on what is
    // missing, not on parsing.
    ASSERT_TRUE (junk.replaceWithText ("<HalvorinPreset/>"));
    const auto name = processor.getPresetName();
    HalvorinPanel::finishPresetDialog (panel, false, junk);
    ASSERT_EQ (warnings.size(), 1);
    // Any of these messages is accepted, so the test does not depend on which check rejects the
    // file first.
    const juce::StringArray loadMessages { "This is not a readable Halvorin preset.",
                                           "This file is not a supported Halvorin preset.",
                                           "The preset contains invalid parameter data.", "The preset is incomplete." };
    EXPECT_TRUE (loadMessages.contains (warnings[0])) << warnings[0];
    EXPECT_EQ (folderFiles().size(), 1);
    EXPECT_EQ (processor.getPresetName(), name);
}

TEST_F (PresetControls, ACancelledDialogDoesNothing)
{
    const auto history = processor.getSoundHistory().undoSteps();
    const auto name = processor.getPresetName();

    for (const auto save : { true, false })
        HalvorinPanel::finishPresetDialog (panel, save, juce::File());

    EXPECT_TRUE (warnings.isEmpty());
    // Cancelling must not even create the user folder.
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (processor.getPresetName(), name);
    EXPECT_EQ (processor.getSoundHistory().undoSteps(), history);
}

TEST_F (PresetControls, ADialogFinishingAfterThePanelIsGoneIsSafe)
{
    // A SafePointer becomes null when its component is deleted, which lets a late callback find
    // out that the panel has gone.
    const juce::Component::SafePointer<HalvorinPanel> weak (panel);
    const auto target = elsewhere.getChildFile ("Late.halvorin");
    editor.reset();
    // Confirms that the panel really was destroyed; otherwise the call below would be an ordinary
    // save.
    ASSERT_EQ (weak.getComponent(), nullptr);

    HalvorinPanel::finishPresetDialog (weak, true, target);

    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (warnings.isEmpty());
}

TEST_F (PresetControls, AFolderThatCannotBeCreatedIsReportedBeforeAnyDialog)
{
    // A plain file where the folder should be.
    ASSERT_TRUE (folder.replaceWithText ("in the way"));
    // The folder is checked before any file chooser appears, so the call returns with a warning
    // and the test never waits on a dialog.
    panel->choosePresetFile (true);
    ASSERT_EQ (warnings.size(), 1);
    // Only the presence of a message is checked, not its wording.
    EXPECT_TRUE (warnings[0].isNotEmpty());

    // After a successful save the failure to keep a copy is reported, and the save stays done.
    warnings.clear();
    const auto target = elsewhere.getChildFile ("Kept.halvorin");
    HalvorinPanel::finishPresetDialog (panel, true, target);
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (processor.getPresetName(), "Kept");
    // One warning, for the failed copy alone. The save itself succeeded, so the target exists and
    // the processor has taken its name.
    EXPECT_EQ (warnings.size(), 1);
}

// --- Keeping a copy in the folder ----------------------------------------------------

TEST_F (PresetControls, AddToUserPresetsCopiesOnlyWhatIsMissing)
{
    const auto original = savedPreset (elsewhere.getChildFile ("Pad.halvorin"));

    // A folder that does not exist yet is created.
    ASSERT_TRUE (HalvorinPanel::addToUserPresets (folder, original).wasOk());
    // Compared by content, since a file of the right name could still be empty or cut short.
    EXPECT_TRUE (folder.getChildFile ("Pad.halvorin").hasIdenticalContentTo (original));

    // A file already in the folder, and an identical copy present: nothing added.
    ASSERT_TRUE (HalvorinPanel::addToUserPresets (folder, folder.getChildFile ("Pad.halvorin")).wasOk());
    // Loading the same outside file repeatedly must not pile up numbered copies.
    ASSERT_TRUE (HalvorinPanel::addToUserPresets (folder, original).wasOk());
    EXPECT_EQ (folderFiles().size(), 1);

    // A different file of the same name gets a bracket-numbered copy.
    processor.applyFactoryPreset (4);
    const auto different = savedPreset (root.getChildFile ("Pad.halvorin"));
    ASSERT_TRUE (HalvorinPanel::addToUserPresets (folder, different).wasOk());
    // The framework writes the number without a space.
    const auto numbered = folder.getChildFile ("Pad(2).halvorin");
    EXPECT_TRUE (numbered.hasIdenticalContentTo (different));
    // The first Pad.halvorin stays beside the numbered one; a name clash never overwrites it.
    EXPECT_EQ (folderFiles().size(), 2);

    // A preset read from a file of another extension is kept as a listable preset.
    const auto xml = elsewhere.getChildFile ("Exported.xml");
    ASSERT_TRUE (original.copyFileTo (xml));
    ASSERT_TRUE (HalvorinPanel::addToUserPresets (folder, xml).wasOk());
    // The content equals Pad.halvorin, yet a new file is still expected: a copy counts as already
    // present only under its own name.
    EXPECT_TRUE (folder.getChildFile ("Exported.halvorin").hasIdenticalContentTo (xml));
}

TEST_F (PresetControls, AddToUserPresetsReturnsTheFailures)
{
    const auto original = savedPreset (elsewhere.getChildFile ("Pad.halvorin"));

    // The folder cannot be created: its failure is returned.
    const auto blocked = root.getChildFile ("Blocked");
    // A plain file at this path makes creating the directory fail.
    ASSERT_TRUE (blocked.replaceWithText ("a file, not a folder"));
    EXPECT_TRUE (HalvorinPanel::addToUserPresets (blocked, original).failed());

    // The copy fails (the source vanished).
    const auto missing = elsewhere.getChildFile ("Missing.halvorin");
    // The folder does not exist yet but can be created, so this failure can only come from the
    // copy step. The fixed message below tells it apart from a folder failure.
    const auto result = HalvorinPanel::addToUserPresets (folder, missing);
    ASSERT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "Could not add the preset to User Presets.");
}
