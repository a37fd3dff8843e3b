#include "editor/HalvorinPanel.h"

#include "processor/FactorySounds.h"
#include "processor/HalvorinProcessor.h"
#include "processor/RegularFile.h"

// The editor's side of presets: the preset box's item list, the save and load
// dialogs, and keeping every saved or loaded preset in the user presets folder.

namespace
{
constexpr int firstUserPresetId = 1000;
const juce::String presetExtension { ".halvorin" };
const juce::String presetPattern { "*.halvorin" };
} // namespace

void HalvorinPanel::refreshPresetList()
{
    const auto text = processor.getPresetName() + (processor.isPresetModified() ? " *" : "");

    auto files = userPresetFolder.findChildFiles (juce::File::findFiles, false, presetPattern);
    // A named pipe or a device is no preset, and reading one could wait for ever.
    files.removeIf ([] (const juce::File& file) { return ! halvorin::isRegularFile (file); });
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareNatural (b.getFileName(), false) < 0; });
    userPresetFiles = std::move (files);

    presetBox.clear (juce::dontSendNotification);

    // The factory sounds under their groups' headings; a sound's item ID is its index + 1.
    const auto& sounds = halvorin::factorySounds();
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        if (i == 0 || juce::String (sounds[i].group) != sounds[i - 1].group)
            presetBox.addSectionHeading (sounds[i].group);
        presetBox.addItem (sounds[i].name, (int) i + 1);
    }

    if (! userPresetFiles.isEmpty())
    {
        presetBox.addSeparator();
        presetBox.addSectionHeading ("User Presets");
        for (int k = 0; k < userPresetFiles.size(); ++k)
            presetBox.addItem (userPresetFiles.getReference (k).getFileNameWithoutExtension(), firstUserPresetId + k);
    }

    presetBox.setText (text, juce::dontSendNotification);
    shownPresetText = text;
}

void HalvorinPanel::presetChosen()
{
    const auto id = presetBox.getSelectedId();

    if (id >= 1 && id <= factoryPresetNames.size())
    {
        processor.applyFactoryPreset (id - 1);
        return;
    }

    if (id >= firstUserPresetId && id < firstUserPresetId + userPresetFiles.size())
        if (const auto result = processor.loadPresetFile (userPresetFiles[id - firstUserPresetId]); result.failed())
            showWarning (result.getErrorMessage());
}

juce::File HalvorinPanel::presetDialogStart (bool save) const
{
    if (! save)
        return userPresetFolder;

    // The sound's name may come from a file: only a legal name is proposed,
    // and never an empty one (it would make a hidden ".halvorin" file).
    auto name = juce::File::createLegalFileName (processor.getPresetName()).trim();
    if (name.isEmpty())
        name = "Untitled";
    return userPresetFolder.getChildFile (name + presetExtension);
}

void HalvorinPanel::choosePresetFile (bool save)
{
    if (const auto result = userPresetFolder.createDirectory(); result.failed())
    {
        showWarning (result.getErrorMessage());
        return;
    }

    using Browser = juce::FileBrowserComponent;
    const auto browserFlags = save ? Browser::saveMode | Browser::canSelectFiles | Browser::warnAboutOverwriting
                                   : Browser::openMode | Browser::canSelectFiles;

    launchFileDialog (presetChooser, save ? "Save Halvorin preset" : "Load Halvorin preset", presetDialogStart (save),
                      presetPattern, browserFlags,
                      [save] (juce::Component::SafePointer<HalvorinPanel> panel, const juce::File& chosen)
                      { finishPresetDialog (panel, save, chosen); });
}

void HalvorinPanel::finishPresetDialog (juce::Component::SafePointer<HalvorinPanel> panel, bool save,
                                        const juce::File& chosen)
{
    if (auto* p = panel.getComponent())
        p->presetDialogFinished (save, chosen);
}

void HalvorinPanel::presetDialogFinished (bool save, const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    if (! save)
    {
        savePresetOrLoad (false, chosen);
        return;
    }

    // The dialog asked about the name as typed; the extension added here may
    // name another file, which is replaced only when the user says so.
    const auto file = chosen.withFileExtension ("halvorin");

    if (file != chosen && file.existsAsFile())
    {
        askToReplace (file,
                      [safePanel = juce::Component::SafePointer<HalvorinPanel> (this), file] (bool replace)
                      {
                          if (auto* p = safePanel.getComponent(); p != nullptr && replace)
                              p->savePresetOrLoad (true, file);
                      });
        return;
    }

    savePresetOrLoad (true, file);
}

void HalvorinPanel::savePresetOrLoad (bool save, const juce::File& file)
{
    auto result = save ? processor.savePresetFile (file) : processor.loadPresetFile (file);

    if (result.wasOk())
        result = addToUserPresets (userPresetFolder, file);

    if (result.failed())
        showWarning (result.getErrorMessage());
    else
        refreshPresetList();

    syncFromProcessor();
}

juce::Result HalvorinPanel::addToUserPresets (const juce::File& folder, const juce::File& file)
{
    if (auto result = folder.createDirectory(); result.failed())
        return result;

    // Only ".halvorin" files are listed, so a preset loaded from a file with
    // another extension is kept under a ".halvorin" name.
    const auto listable = file.hasFileExtension (presetExtension);

    if (listable && file.getParentDirectory() == folder)
        return juce::Result::ok();

    auto target = folder.getChildFile (file.getFileNameWithoutExtension() + presetExtension);

    if (halvorin::isRegularFile (target) && target.hasIdenticalContentTo (file))
        return juce::Result::ok();

    if (target.exists())
        target = folder.getNonexistentChildFile (file.getFileNameWithoutExtension(), presetExtension, true);

    if (file.copyFileTo (target))
        return juce::Result::ok();

    return juce::Result::fail ("Could not add the preset to User Presets.");
}
