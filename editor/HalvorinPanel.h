#pragma once

#include "editor/FlatLook.h"
#include "editor/LevelMeter.h"
#include "editor/Palette.h"
#include "editor/PresetComboBox.h"
#include "editor/StringView.h"
#include "engine/StringBankParams.h"
#include "processor/Parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class HalvorinProcessor;

namespace halvorin
{
class AboutOverlay;
}

// The one panel of the editor, laid out once in a fixed 1200 x 800 design
// space that the editor scales to the window. It keeps no listeners: a 30 Hz
// timer polls the processor and pushes values into the controls without
// notification, and every user action goes back through the processor's
// sound-edit operations.
//
// Drawing costs little when little changes: what never moves (background,
// ornament, rules, titles, the string view's grid and lines, the meter's
// scale) is drawn once per palette, mode and window size into an image that
// every paint copies from, and each tick repaints only the parts that moved.
class HalvorinPanel final : public juce::Component, public juce::Timer
{
public:
    static constexpr int designWidth = 1200;
    static constexpr int designHeight = 800;

    HalvorinPanel (HalvorinProcessor& processor, const juce::File& userPresetFolder);
    ~HalvorinPanel() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    // Copies parameter values and display state into the controls, without
    // notification: it never records a sound edit.
    void syncFromProcessor();
    // Applies curated palette index (clamped to 0..5); does not store it.
    void applyPalette (int index);
    // Shows the strings table (true) or the string view (false).
    void setTuningOpen (bool open);

    int getPaletteIndex() const noexcept { return paletteIndex; }
    const halvorin::Palette& getPalette() const noexcept { return palette; }
    bool isTuningOpen() const noexcept { return tuningOpen; }
    float getWavePhase() const noexcept { return wavePhase; }
    halvorin::StringView& getStringView() noexcept { return stringView; }
    halvorin::LevelMeter& getLevelMeter() noexcept { return levelMeter; }
    // The picture of everything that never moves, at the scale it was last
    // painted at; empty until the first paint after a change of palette or mode.
    const juce::Image& getFixedLayer() const noexcept { return fixedLayer; }
    const juce::File& getUserPresetFolder() const noexcept { return userPresetFolder; }
    // The strings table's label of string i as last updated ("1  F#3 +2c");
    // empty until the table has been open.
    juce::String tableNameText (int string) const;

    // --- Preset controls ---
    // Rebuilds the preset box's items from the factory presets and the user
    // presets folder, and shows the current sound's name.
    void refreshPresetList();
    // Opens the asynchronous save (true) or load (false) dialog.
    void choosePresetFile (bool save);
    // Where the dialog opens: a file named after the sound for save, the
    // user presets folder for load.
    juce::File presetDialogStart (bool save) const;
    // What happens when a dialog closes with the chosen file (empty when
    // cancelled); does nothing when the panel is gone.
    static void finishPresetDialog (juce::Component::SafePointer<HalvorinPanel> panel, bool save,
                                    const juce::File& chosen);
    // Makes sure a copy of the preset file is in the folder.
    static juce::Result addToUserPresets (const juce::File& folder, const juce::File& file);
    const juce::Array<juce::File>& getUserPresetFiles() const noexcept { return userPresetFiles; }

    // Shows a failed operation's message; by default in a non-blocking
    // warning box titled "Halvorin".
    std::function<void (const juce::String& message)> showWarning;
    // Asks whether an existing preset file may be replaced, and answers later
    // (true to replace); by default in a non-blocking box titled "Halvorin".
    std::function<void (const juce::File& file, std::function<void (bool replace)> answer)> askToReplace;

    // --- Tuning controls ---
    // What the tuning box shows: the loaded tuning's name, or "12-TET".
    juce::String tuningText() const;
    // Opens the asynchronous dialog for a .scl file, or for a .kbm keyboard
    // mapping to go with the scale loaded last.
    void chooseTuningFile (bool mapping);
    // What happens when a tuning dialog closes with the chosen file (empty
    // when cancelled); does nothing when the panel is gone.
    static void finishTuningDialog (juce::Component::SafePointer<HalvorinPanel> panel, bool mapping,
                                    const juce::File& chosen);
    // Whether a keyboard mapping can be added: a scale is loaded, from here,
    // a project or a preset.
    bool canLoadMapping() const;

    // --- About overlay ---
    // Opens the overlay, creating it on first use.
    void showAbout();
    halvorin::AboutOverlay* getAboutOverlay() const noexcept { return aboutOverlay.get(); }

private:
    struct Knob
    {
        juce::Slider slider;
        juce::Label label;
    };

    struct SliderBinding
    {
        juce::Slider* slider = nullptr;
        halvorin::ParamId parameter;
    };

    struct ToggleBinding
    {
        juce::Button* button = nullptr;
        halvorin::ParamId parameter;
    };

    // The sixteen text buttons, in this order.
    enum ButtonIndex
    {
        freezeButton,
        pluckButton,
        tuningButton,
        bypassButton,
        shuffleTuningButton,
        shuffleTextureButton,
        resetOffsetsButton,
        shuffleColorsButton,
        resetColorsButton,
        keepTailsButton,
        saveButton,
        loadButton,
        undoButton,
        redoButton,
        clearButton,
        clipButton,
        numButtons
    };

    static constexpr int numStringColumns = 4;

    // The strings table's rows: the top of string i's row, and the area of
    // its "1  C3" label at the row's left.
    static constexpr int tableRowTop (int string) noexcept { return 136 + 30 * string; }
    static juce::Rectangle<int> tableNameArea (int string) noexcept { return { 35, tableRowTop (string), 94, 26 }; }

    void addKnob (halvorin::ParamId parameter, const juce::String& caption, int x, int y, int w, int h, int accent,
                  const juce::String& tooltip);
    void bindSlider (juce::Slider& slider, halvorin::ParamId parameter);
    void bindToggle (juce::Button& button, halvorin::ParamId parameter);
    void buildButtons();
    void buildStringRows();
    void storePalette (int index);
    int storedPaletteIndex() const;
    void drawLabel (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h, float fontHeight,
                    bool bold, juce::Justification justification) const;
    void paintFixedLayer (juce::Graphics& g) const;
    bool fixedLayerFitsPixelGrid (float physicalScale) const;
    void updateMovingParts();
    void updateTableNames (const std::array<float, halvorin::kNumStrings>& notes);
    void presetChosen();
    void buildTuningControls();
    // What the heard label says for the tuning source chosen: empty unless it listens.
    juce::String heardText (int sourceIndex) const;
    void tuningActionChosen();
    void tuningDialogFinished (bool mapping, const juce::File& chosen);
    void presetDialogFinished (bool save, const juce::File& chosen);
    // Opens an asynchronous file dialog kept in chooser (replacing one open
    // there) and hands its answer, File() when cancelled, to finished with
    // the panel held weakly: the host may close the editor while a dialog is open.
    using DialogFinished = std::function<void (juce::Component::SafePointer<HalvorinPanel>, const juce::File& chosen)>;
    void launchFileDialog (std::unique_ptr<juce::FileChooser>& chooser, const juce::String& title,
                           const juce::File& start, const juce::String& patterns, int browserFlags,
                           DialogFinished finished);
    void savePresetOrLoad (bool save, const juce::File& file);

    halvorin::Palette palette;
    HalvorinProcessor& processor;
    // Added first, so that they lie under every control.
    halvorin::StringView stringView;
    halvorin::LevelMeter levelMeter;
    halvorin::FlatLook look;
    juce::TooltipWindow tooltipWindow;
    juce::OwnedArray<Knob> knobs;
    std::array<std::array<juce::Slider, numStringColumns>, halvorin::kNumStrings> stringSliders;
    std::array<juce::TextButton, halvorin::kNumStrings> lockButtons;
    juce::ComboBox rootBox;
    juce::ComboBox scaleBox;
    halvorin::PresetComboBox presetBox;
    juce::ComboBox tuningSourceBox;
    // What a listening source hears: a chord or a key, shown only while one is chosen.
    juce::Label heardLabel;
    // Shows the tuning's name; its items are the actions on it.
    halvorin::PresetComboBox tuningBox;
    juce::File userPresetFolder;
    juce::Array<juce::File> userPresetFiles;
    int shownRootIndex = -1;
    int shownScaleIndex = -1;
    juce::String shownPresetText;
    int shownTuningSourceIndex = -1;
    juce::String shownHeardText;
    juce::String shownTuningText;
    // The tuning file last loaded here: the next chooser opens in its folder.
    juce::File lastTuningFile;
    juce::HyperlinkButton studioLink;
    juce::TextButton aboutButton;
    std::array<juce::TextButton, numButtons> buttons;
    std::vector<SliderBinding> sliderBindings;
    std::vector<ToggleBinding> toggleBindings;
    int paletteIndex = -1;
    bool tuningOpen = false;
    float wavePhase = 0.0f;
    // The strings table's "1  C3" labels as last drawn, with the cents
    // apart (they are drawn smaller) and the width of the rest.
    struct TableName
    {
        juce::String name, cents;
        float nameWidth = 0.0f;
    };
    std::array<TableName, halvorin::kNumStrings> tableNames;
    static constexpr float tableNameHeight = 15.0f;
    static constexpr float tableCentsHeight = 12.0f;
    juce::Image fixedLayer;
    float fixedLayerScale = 0.0f;
    // Declared last, destroyed first: both may call back into the panel.
    std::unique_ptr<juce::FileChooser> presetChooser;
    std::unique_ptr<juce::FileChooser> tuningChooser;
    std::unique_ptr<halvorin::AboutOverlay> aboutOverlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvorinPanel)
};
